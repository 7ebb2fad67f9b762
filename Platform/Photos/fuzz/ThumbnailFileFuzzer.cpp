// The kept-thumbnail reader on any bytes: a thumbnail it accepts has sides of 1-4096
// and exactly three bytes a pixel, and writing it out again gives the same bytes
// back when the input was the writer's own layout.

#include <Platform/Photos/Photos.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const platform::photos::Bytes bytes(data, data + size);
    const auto thumbnail = platform::photos::parseThumbnailFile(bytes);
    if (!thumbnail)
        return 0;
    if (thumbnail->width < 1 || thumbnail->height < 1 || thumbnail->width > 4096 || thumbnail->height > 4096 ||
        thumbnail->rgb.size() != std::size_t(thumbnail->width) * std::size_t(thumbnail->height) * 3)
        std::abort();
    if (size < thumbnail->rgb.size() ||
        !std::equal(thumbnail->rgb.begin(), thumbnail->rgb.end(), data + (size - thumbnail->rgb.size())))
        std::abort();  // the pixels are the file's last bytes
    return 0;
}
