#pragma once
// The folder of the app's content files: the page lists ("<name>.plist"), the
// release notes of each version ("5_7_1.plist") and their images ("images/<name>.png",
// the new-feature pages' "images/<name>@2x.jpg", the tutorial's photos "images/<name>.jpg"). In order: the folder a test set with
// setContentResourcesDirectory, the one VANTOR_CONTENT_DIR names, the one installed
// beside the program (`<prefix>/share/vantor-capture/content` for `<prefix>/bin`),
// else the source tree's.
//
// Thread rules: the main thread.

#include <filesystem>
#include <optional>
#include <string_view>

namespace app {

std::filesystem::path contentResourcesDirectory();
// Replaces the folder (none: back to the environment's or the installed one).
void setContentResourcesDirectory(std::optional<std::filesystem::path> directory);

// The installed folder for a program at `executable`, when it exists.
std::optional<std::filesystem::path> installedContentDirectory(const std::filesystem::path &executable);

// The path of the image named `name` in the folder, when such a file exists: the
// first of "<name>.png", "<name>@2x.png", "<name>@3x.png", then the same in ".jpg".
std::optional<std::filesystem::path> contentImage(std::string_view name);

}  // namespace app
