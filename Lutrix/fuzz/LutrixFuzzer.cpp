// The tolerant parser on arbitrary bytes, from a file and from memory: both refuse
// alike (the same reason) or give the same table, and a table's text reads back to
// as many entries.
#include <Lutrix/Lutrix.h>

#include "FuzzFile.h"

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
    // NaN entries compare unequal: compare the written text instead.
    if (fromString->string() != fromFile->string() || fromString->title() != fromFile->title())
        std::abort();

    const auto back = lutrix::Lutrix::fromString(fromString->string()).read();
    if (!back || back->values().size() != fromString->values().size() || back->size3D() != fromString->size3D())
        std::abort();
    return 0;
}
