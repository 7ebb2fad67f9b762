// Feeds arbitrary bytes to the PNG reader: it never crashes, and what it reads it
// writes and reads back as the same pixels.
#include <Platform/Image/PNG.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const platform::media::Bytes bytes(data, data + size);
    const auto image = platform::image::decodePNG(bytes);
    if (!image)
        return 0;
    const auto written = platform::image::encodePNG(*image);
    if (!written)
        std::abort();
    const auto again = platform::image::decodePNG(*written);
    if (!again || again->rgba() != image->rgba())
        std::abort();
    return 0;
}
