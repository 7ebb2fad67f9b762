/*
 * Reads and writes color space tags kept in the comments of a cube file, and loads such a file as
 * a GPU texture. Reading takes the first comment that starts with the tag and parses the trimmed
 * rest; writing holds the file's lock during the rewrite. loadLUTTexture reads the file once and
 * takes the texture and both tags from that one cube.
 */
#include <App/LutLibrary/LUTColorSpaceTags.h>

#include "FileLocks.h"

#include <Lutrix/Cube.h>
#include <Lutrix/FastLUTFileModifier.h>
#include <Lutrix/FastLutrix.h>
#include <Patinor/MetalCore.h>
#include <Platform/GPU/Device.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace app {

namespace {

// Unicode white space and line breaks trimmed from both ends.
std::string_view trimmed(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        // next is a trial position: start moves on only after the character proves to be white
        // space, so the first other one is kept whole.
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // Malformed UTF-8 gives a negative c and ends the trimming.
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        start = next;
    }
    std::int32_t end = length;
    // For text of only white space start has already reached length, so this loop does not run and
    // the result is empty.
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

std::optional<patinor::PixelBufferColorSpace> colorSpaceTag(const lutrix::Cube &cube, std::string_view tag)
{
    for (const std::string &comment : cube.comments()) {
        if (!std::string_view(comment).starts_with(tag))
            continue;
        // The first comment with the tag decides, even when its value gives no color space; later
        // ones are not tried.
        return patinor::PixelBufferColorSpace::fromColorTriple(trimmed(std::string_view(comment).substr(tag.size())));
    }
    return std::nullopt;
}

std::optional<patinor::PixelBufferColorSpace> inputColorSpace(const lutrix::Cube &cube)
{
    return colorSpaceTag(cube, kInputColorSpaceTag);
}

std::optional<patinor::PixelBufferColorSpace> outputColorSpace(const lutrix::Cube &cube)
{
    return colorSpaceTag(cube, kOutputColorSpaceTag);
}

bool setCommentTag(std::string_view tag, const std::optional<std::string> &value, const std::filesystem::path &lutFile)
{
    // The modifier writes a temporary copy beside the file and renames it over the
    // file; the lock keeps a second rewrite from starting on the old contents.
    const auto lock = detail::fileLock(lutFile);
    std::lock_guard guard(*lock);
    // A regular file itself: a link is not followed to what it names.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(lutFile, ec)))
        return false;
    return lutrix::FastLUTFileModifier::modifyLUTFile(lutFile, lutFile, tag, value);
}

LUTTextureLoadResult loadLUTTexture(const std::filesystem::path &lutFile)
{
    // A failed load carries only the reason, with no texture.
    const auto failed = [](std::string why) {
        LUTTextureLoadResult result;
        result.failure = std::move(why);
        return result;
    };
    const auto &device = patinor::MetalCore::shared().device();
    if (!device)
        return failed("no GPU device");
    // Without filtering of 32-bit floats the GPU could not interpolate between table entries of
    // such a texture, so half floats are used there.
    const bool useHalfFloat = !device->supports32BitFloatFiltering();
    auto cube = lutrix::FastLutrix(lutFile).read(false);
    if (!cube)
        return failed(cube.error().message());
    auto texture = cube->asMetalTexture(device, useHalfFloat, true);
    if (!texture)
        return failed("the table cannot be made into a texture");
    return {std::move(texture), inputColorSpace(*cube), outputColorSpace(*cube), {}};
}

}  // namespace app
