// Feeds arbitrary text to the Intel-hex reader: a load either fails naming a line
// that exists, or every record it yields is consistent and, written back as a line
// with its checksum, reads back the same, and the image ends with its one
// end-of-file record.

#include "../tests/HexLine.h"

#include <VantorVoltshell/FirmwareImage.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace voltshell;


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::size_t lines = 0;
    const auto loader = FirmwareLoader::load(text, 0x1234, 0x5678, [&](float p) {
        if (!(p >= 0.0f && p <= 1.0f))
            std::abort();
        ++lines;
    });
    if (!loader) {
        // A missing end-of-file record is found after the last line was read.
        const std::size_t read = loader.error().reason == FirmwareUpdateError::Line::noEndOfFile ? lines - 1 : lines;
        if (loader.error().lineIndex != read || loader.error().line.empty())
            std::abort();
        (void)loader.error().lineText();
        return 0;
    }
    const auto &records = loader->lines();
    const FirmwareLoader::iHexLine end{.address = 0, .numBytes = 6, .data = {0x12, 0x34, 0x56, 0x78, 0xFE, 0xED}};
    if (!records.empty() && records.back() != end)
        std::abort();
    for (const auto &record : records) {
        if (record.numBytes != record.data.size() || record.toPayload().size() != 3u + record.numBytes)
            std::abort();
        const bool endOfFile = record.address == 0 && record.data.size() == 6 && record.data[4] == 0xFE
                               && record.data[5] == 0xED && record.data[0] == 0x12;
        if (endOfFile)
            continue;
        const auto again = FirmwareLoader::iHexLine::parse(testdata::hexLine(record.address, 0x00, record.data));
        if (!again || *again != record)
            std::abort();
    }
    return 0;
}
