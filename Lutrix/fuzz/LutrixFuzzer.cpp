// The tolerant parser on arbitrary bytes, from a file and from memory: both refuse
// alike (the same reason) or give the same table, and a table's text reads back to
// as many entries.
#include <Lutrix/Lutrix.h>

#include "FuzzFile.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto fromString = lutrix::Lutrix::fromString(text).read();
    const auto fromFile = lutrix::Lutrix::fromFileURL(lutrix::fuzz::fuzzFile(data, size)).read();
    if (fromString.has_value() != fromFile.has_value())
        std::abort();
    if (!fromString) {
        if (fromString.error().code != fromFile.error().code)
            std::abort();
        return 0;
    }
    // Tables hold finite values and a size of 1 to 256 (or none).
    for (const lutrix::RGB &rgb : fromString->values())
        if (!std::isfinite(rgb.red()) || !std::isfinite(rgb.green()) || !std::isfinite(rgb.blue()))
            std::abort();
    if (fromString->size3D() && (*fromString->size3D() == 0 || *fromString->size3D() > 256))
        std::abort();
    if (*fromString != *fromFile)
        std::abort();

    const auto back = lutrix::Lutrix::fromString(fromString->string()).read();
    if (!back || back->values().size() != fromString->values().size() || back->size3D() != fromString->size3D())
        std::abort();
    return 0;
}
