// Reading an Intel-hex firmware image into records and their firmware-write payloads.

#include "HexLine.h"

#include <VantorVoltshell/FirmwareImage.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace voltshell;
using Reason = FirmwareUpdateError::Line;
using Bytes8 = std::vector<std::uint8_t>;

using testdata::hexLine;

TEST(IntelHexLine, ReadsRecordsAndVerifiesEachOne)
{
    struct Case {
        const char *name;
        std::string line;
        std::optional<Reason> error;  // none: reads
        Bytes8 payload;
    };
    const std::vector<Case> cases = {
        {"data record", ":0300300002337A1E", std::nullopt, {0x00, 0x30, 0x03, 0x02, 0x33, 0x7A}},
        {"lower-case digits", ":0300300002337a1e", std::nullopt, {0x00, 0x30, 0x03, 0x02, 0x33, 0x7A}},
        {"carriage return at the end", ":0300300002337A1E\r", std::nullopt, {0x00, 0x30, 0x03, 0x02, 0x33, 0x7A}},
        {"empty data record", hexLine(0x1234, 0, {}), std::nullopt, {0x12, 0x34, 0x00}},
        {"16 data bytes at the top of the range", hexLine(0xFFF0, 0, Bytes8(16, 0xA5)), std::nullopt,
         [] { Bytes8 p{0xFF, 0xF0, 16}; p.insert(p.end(), 16, 0xA5); return p; }()},
        {"end of file without check values", ":00000001FF", std::nullopt, {0x00, 0x00, 0x02, 0xFE, 0xED}},
        {"checksum off by one", ":0300300002337A1F", Reason::checksum, {}},
        {"a data byte changed", ":0300300002347A1E", Reason::checksum, {}},
        {"end of file with bad checksum", ":00000001FE", Reason::checksum, {}},
        {"checksum missing", ":0300300002337A", Reason::checksum, {}},
        {"checksum not hexadecimal", ":0300300002337AXY", Reason::checksum, {}},
        {"count longer than the line", ":0300300002337", Reason::data, {}},
        {"data not hexadecimal", ":03003000023G7A1E", Reason::data, {}},
        {"characters after the checksum", ":0300300002337A1E00", Reason::trailing, {}},
        {"count shorter than the data", ":0200300002337A1E", Reason::checksum, {}},
        {"address not hexadecimal", ":03003G0002337A1E", Reason::address, {}},
        {"count not hexadecimal", ":0Z00300002337A1E", Reason::numBytes, {}},
        {"no start code", "X0300300002337A1E", Reason::startCode, {}},
        {"too short for a record type", ":0300", Reason::recordType, {}},
        {"record type not hexadecimal", ":030030Q002337A1E", Reason::recordType, {}},
        {"extended segment address", hexLine(0, 2, {0x12, 0x00}), Reason::unsupported, {}},
        {"extended linear address", hexLine(0, 4, {0x00, 0x01}), Reason::unsupported, {}},
        {"start linear address", hexLine(0, 5, {0, 0, 0x01, 0x00}), Reason::unsupported, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = FirmwareLoader::iHexLine::parse(c.line);
        if (c.error) {
            ASSERT_FALSE(record);
            EXPECT_EQ(record.error().reason, *c.error);
            EXPECT_EQ(record.error().line, c.line);
            EXPECT_EQ(record.error().text(), "Invalid ihx file");
        } else {
            ASSERT_TRUE(record) << record.error().lineText();
            EXPECT_EQ(record->toPayload(), c.payload);
            EXPECT_EQ(record->numBytes, record->data.size());
        }
    }
}

TEST(IntelHexLine, EndOfFileCarriesTheFileCheckValues)
{
    const auto both = FirmwareLoader::iHexLine::parse(":00000001FF", 0xBEEF, 0x1234);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->toPayload(), (Bytes8{0x00, 0x00, 0x06, 0xBE, 0xEF, 0x12, 0x34, 0xFE, 0xED}));
    for (auto [crc, length] : {std::pair<std::optional<std::uint16_t>, std::optional<std::uint16_t>>{0xBEEF, {}},
                               {{}, 0x1234}}) {
        const auto one = FirmwareLoader::iHexLine::parse(":00000001FF", crc, length);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->toPayload(), (Bytes8{0x00, 0x00, 0x02, 0xFE, 0xED}));
    }
}

TEST(FirmwareLoader, LoadsAnImageWithProgress)
{
    const std::string image = hexLine(0x0000, 0, {0x01, 0x02, 0x03}) + "\n\n" + hexLine(0x0003, 0, {0x04}) + "\r\n"
                              + hexLine(0x0004, 0, {0x05, 0x06}) + "\n:00000001FF\n";
    std::vector<float> progress;
    const auto loader = FirmwareLoader::load(image, 0x0102, 6, [&](float p) { progress.push_back(p); });
    ASSERT_TRUE(loader) << loader.error().lineText();
    ASSERT_EQ(loader->lines().size(), 4u);
    EXPECT_EQ(loader->lines()[0].toPayload(), (Bytes8{0x00, 0x00, 0x03, 0x01, 0x02, 0x03}));
    EXPECT_EQ(loader->lines()[1].toPayload(), (Bytes8{0x00, 0x03, 0x01, 0x04}));
    EXPECT_EQ(loader->lines()[2].toPayload(), (Bytes8{0x00, 0x04, 0x02, 0x05, 0x06}));
    EXPECT_EQ(loader->lines()[3].toPayload(), (Bytes8{0x00, 0x00, 0x06, 0x01, 0x02, 0x00, 0x06, 0xFE, 0xED}));
    EXPECT_EQ(progress, (std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f}));

    const auto empty = FirmwareLoader::load("\n\n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->lines().empty());
}

TEST(FirmwareLoader, FirstFailedRecordAbortsTheLoad)
{
    struct Case {
        std::string image;
        std::size_t lineIndex;
        Reason reason;
        std::size_t progressCalls;  // lines read before the failure
    };
    const std::string good = hexLine(0x0000, 0, {0x01, 0x02});
    const std::vector<Case> cases = {
        {good + "\n:0300300002337A1F\n" + good + "\n:00000001FF\n", 1, Reason::checksum, 1},
        {":0300300002337A1F\n" + hexLine(0, 4, {0, 1}) + "\n", 0, Reason::checksum, 0},
        {good + "\n" + good + "\n" + hexLine(0, 4, {0, 1}) + "\n:00000001FF", 2, Reason::unsupported, 2},
        {good + "\n\n" + good + "\n:0000", 2, Reason::recordType, 2},
        // Exactly one end-of-file record, and last: it carries the image's check value.
        {good + "\n" + good + "\n", 1, Reason::noEndOfFile, 2},
        {good + "\n:00000001FF\n" + good + "\n", 2, Reason::afterEndOfFile, 2},
        {good + "\n:00000001FF\n:00000001FF\n", 2, Reason::afterEndOfFile, 2},
        {":00000001FF\n" + good + "\n:00000001FF\n", 1, Reason::afterEndOfFile, 1},
    };
    for (const auto &c : cases) {
        std::size_t calls = 0;
        const auto loader = FirmwareLoader::load(c.image, {}, {}, [&](float) { ++calls; });
        ASSERT_FALSE(loader) << c.image;
        EXPECT_EQ(loader.error().lineIndex, c.lineIndex);
        EXPECT_EQ(loader.error().reason, c.reason);
        EXPECT_EQ(calls, c.progressCalls);
    }
}
