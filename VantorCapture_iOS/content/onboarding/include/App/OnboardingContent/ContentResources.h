#pragma once
// The folder of the app's content files: the page lists ("<name>.plist"), the
// release notes of each version ("5_7_1.plist") and their images ("images/<name>.png").
// It is the folder installed with the app; VANTOR_CONTENT_DIR names another, and
// tests set one with setContentResourcesDirectory.
//
// Thread rules: the main thread.

#include <filesystem>
#include <optional>
#include <string_view>

namespace app {

std::filesystem::path contentResourcesDirectory();
// Replaces the folder (none: back to the environment's or the installed one).
void setContentResourcesDirectory(std::optional<std::filesystem::path> directory);

// The path of the image named `name` in the folder, when such a file exists.
std::optional<std::filesystem::path> contentImage(std::string_view name);

}  // namespace app
