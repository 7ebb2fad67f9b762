#pragma once
// The colour spaces a `.cube` file declares in its header comments
// ("#INPUT_COLOR_SPACE 9-2-9", "# OUTPUT_COLOR_SPACE 1-1-1"), rewriting one such tag
// in a file, and loading a LUT file as a 3-D texture with its colour spaces.
//
// Thread rules: every function may run on any thread. Rewrites of one file are
// serialised within the process, so two rewrites at once both take effect.

#include <Patinor/PixelBufferColorSpace.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lutrix {
class Cube;
}
namespace platform::gpu {
class Texture;
}

namespace app {

inline constexpr std::string_view kInputColorSpaceTag = "INPUT_COLOR_SPACE";
inline constexpr std::string_view kOutputColorSpaceTag = "OUTPUT_COLOR_SPACE";

// The first header comment that begins with the tag decides; its value (trimmed)
// must be one of the four colour triples, else none. No such comment gives none.
std::optional<patinor::PixelBufferColorSpace> colorSpaceTag(const lutrix::Cube &cube, std::string_view tag);
std::optional<patinor::PixelBufferColorSpace> inputColorSpace(const lutrix::Cube &cube);
std::optional<patinor::PixelBufferColorSpace> outputColorSpace(const lutrix::Cube &cube);

// Rewrites the file with the tag set to `value` (or every line of the tag removed
// when none). Every other line stays byte for byte. The file is replaced in one step:
// on false it is unchanged. Only a regular file is rewritten: a symbolic link gives
// false (LUTFileManager::setCommentTag rewrites a library LUT wherever its links lead
// inside the library).
bool setCommentTag(std::string_view tag, const std::optional<std::string> &value, const std::filesystem::path &lutFile);

struct LUTTextureLoadResult {
    std::shared_ptr<platform::gpu::Texture> texture;  // null: the file gave no table or no texture
    std::optional<patinor::PixelBufferColorSpace> inputColorSpace;
    std::optional<patinor::PixelBufferColorSpace> outputColorSpace;
    // Without a texture: why there is none (the reader's message, for the user).
    std::string failure;
};

// Parses the whole file and makes a private 3-D texture on the frame engine's device
// (16-bit floats when the device cannot filter 32-bit float textures). Without a
// texture both colour spaces are none. This is the one loader of LUT tables for the
// camera: the LUT model calls it whenever a LUT is put on.
LUTTextureLoadResult loadLUTTexture(const std::filesystem::path &lutFile);

}  // namespace app
