// The fast reader on arbitrary bytes: a full read gives exactly N^3 (N of 1 to 256)
// finite entries with alpha 1.0 and the same header as a header-only read, or no table.
#include <Lutrix/FastLutrix.h>

#include "FuzzFile.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const lutrix::FastLutrix reader(lutrix::fuzz::fuzzFile(data, size));
    const auto header = reader.parse(true);
    if (!header || !header->values().empty())
        std::abort();
    const auto full = reader.read(false);
    if (!full)
        return 0;
    const std::uint64_t n = full->size3D().value_or(~0ull);
    if (n == 0 || n > lutrix::FastLutrix::kMaxSize || full->values().size() != n * n * n)
        std::abort();
    for (const lutrix::RGB &rgb : full->values())
        if (rgb.alpha() != 1.0f || !std::isfinite(rgb.red()) || !std::isfinite(rgb.green()) ||
            !std::isfinite(rgb.blue()))
            std::abort();
    if (full->title() != header->title() || full->comments() != header->comments() ||
        full->size3D() != header->size3D())
        std::abort();
    return 0;
}
