#pragma once
// The readers' shared steps: a content file's bytes, its root dictionary, and typed
// reads of its keys that say which key failed.

#include <App/OnboardingContent/ContentReadError.h>

#include <Platform/Defaults/Value.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app::content_files {

using Dictionary = platform::defaults::Value::Dictionary;

// The bytes of "<content folder>/<name>.plist" (missingFile when absent or unreadable,
// or when the name would leave the folder).
std::expected<std::vector<std::uint8_t>, ContentReadError> readResource(std::string_view name);
std::expected<Dictionary, ContentReadError> rootDictionary(std::span<const std::uint8_t> bytes);

std::expected<std::string, ContentReadError> text(const Dictionary &root, std::string_view key);
std::expected<std::vector<std::string>, ContentReadError> texts(const Dictionary &root, std::string_view key);

}  // namespace app::content_files
