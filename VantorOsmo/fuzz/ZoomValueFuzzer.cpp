// Feeds arbitrary values of the zoom characteristic to the decoder and checks each
// outcome against the byte rules read straight from the value: a state only from a
// gimbal prefix with the bytes it needs, "truncated" only when such a byte is
// missing, never a read past the end.

#include <VantorOsmo/Decoding.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

using namespace osmo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> value(data, size);
    if (hex(value).size() != 2 * size)
        std::abort();
    static const std::uint8_t two[] = {0x55, 0x11, 0x04, 0x92, 0x09, 0x02}, three[] = {0x55, 0x11, 0x04, 0x92, 0xE5, 0x02};
    const bool prefix = size >= 6 && (std::memcmp(data, two, 6) == 0 || std::memcmp(data, three, 6) == 0);
    const bool held = size >= 12 && data[11] == 1;
    const bool complete = size >= 12 && (!held || size >= 14);
    const auto result = decodeZoomValue(value);
    if (!prefix) {
        if (result || result.error() != ZoomValueError::unknownPrefix)
            std::abort();
        return 0;
    }
    if (!complete) {
        if (result || result.error() != ZoomValueError::truncated)
            std::abort();
        return 0;
    }
    if (!result)
        std::abort();
    const ZoomButton expected = !held ? ZoomButton::none : data[13] == 1 ? ZoomButton::up : ZoomButton::down;
    if (*result != expected)
        std::abort();
    return 0;
}
