// The ISO 6709 location parser over arbitrary text.
#include <App/Metadata/AssetMetadata.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // No coordinate is a valid answer to unreadable text. A NaN or infinite value aborts, which
    // the fuzzer records as a crash with its input.
    if (auto c = app::AssetMetadata::parseISO6709(text))
        if (!std::isfinite(c->latitude) || !std::isfinite(c->longitude))
            std::abort();
    return 0;
}
