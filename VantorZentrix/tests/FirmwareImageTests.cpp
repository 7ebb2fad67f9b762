// Reading the second case's binary firmware images: every field checked against the
// bytes that are really there.

#include <VantorZentrix/FirmwareImage.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace zentrix;
using B = std::vector<std::uint8_t>;
using ImageKind = FirmwareImageError::Kind;

namespace {
B cat(std::initializer_list<B> parts)
{
    B all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
// "vantor " 0x18, length 4, checksum DE AD BE EF.
const B kHeader4{'v', 'a', 'n', 't', 'o', 'r', ' ', 0x18, 0x04, 0x00, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF};
// Four data bytes at 0x08000000.
const B kRecord4{0x0E, 0x00, 0x00, 0x00, 0x08, 0xA1, 0xA2, 0xA3, 0xA4, 0x04, 0x01, 0x02, 0x03, 0x04};

B header(std::uint32_t length)
{
    B h = kHeader4;
    h[8] = std::uint8_t(length);
    h[9] = std::uint8_t(length >> 8);
    h[10] = std::uint8_t(length >> 16);
    h[11] = std::uint8_t(length >> 24);
    return h;
}
B record(std::uint32_t address, std::size_t n, std::size_t r = 0)
{
    B rec{std::uint8_t(r ? r : n + 10), std::uint8_t(address), std::uint8_t(address >> 8),
          std::uint8_t(address >> 16), std::uint8_t(address >> 24), 0x11, 0x22, 0x33, 0x44, std::uint8_t(n)};
    for (std::size_t i = 0; i < n; ++i)
        rec.push_back(std::uint8_t(i));
    return rec;
}
}  // namespace

TEST(ZentrixFirmwareImage, RefusesEveryFaultyField)
{
    struct Case {
        const char *name;
        B image;
        std::optional<FirmwareImageError> error;  // none: loads
    };
    B badMagic = cat({kHeader4, kRecord4});
    badMagic[7] = 0x17;
    B upperCase = cat({kHeader4, kRecord4});
    upperCase[0] = 'V';
    B recordLength15 = cat({kHeader4, kRecord4});
    recordLength15[16] = 0x0F;
    const std::vector<Case> cases = {
        {"one record", cat({kHeader4, kRecord4}), std::nullopt},
        {"no record, length 0", header(0), std::nullopt},
        {"last address", cat({kHeader4, record(0x08012D00, 4)}), std::nullopt},
        {"128 data bytes", cat({header(128), record(0x08000000, 128)}), std::nullopt},
        {"0x17 after the text", badMagic, FirmwareImageError{ImageKind::InvalidBinHeader, 0, false}},
        {"other text", upperCase, FirmwareImageError{ImageKind::InvalidBinHeader, 0, false}},
        {"empty file", {}, FirmwareImageError{ImageKind::InvalidBinHeader, 0, true}},
        {"header cut short", B(kHeader4.begin(), kHeader4.begin() + 15), FirmwareImageError{ImageKind::InvalidBinHeader, 0, true}},
        {"R = 15 for n = 4", recordLength15, FirmwareImageError{ImageKind::InvalidBinRecordLen, 16, false}},
        {"n = 129", cat({header(129), record(0x08000000, 129)}), FirmwareImageError{ImageKind::InvalidBinRecordLen, 16, false}},
        {"n = 0", cat({header(0), record(0x08000000, 0)}), FirmwareImageError{ImageKind::InvalidBinRecordLen, 16, false}},
        {"record cut inside its head", cat({kHeader4, B(kRecord4.begin(), kRecord4.begin() + 9)}),
         FirmwareImageError{ImageKind::InvalidBinRecordLen, 16, true}},
        {"record cut inside its data", cat({kHeader4, B(kRecord4.begin(), kRecord4.end() - 1)}),
         FirmwareImageError{ImageKind::InvalidBinRecordLen, 16, true}},
        {"second record cut", cat({header(8), kRecord4, B(kRecord4.begin(), kRecord4.begin() + 3)}),
         FirmwareImageError{ImageKind::InvalidBinRecordLen, 30, true}},
        {"address past the flash", cat({kHeader4, record(0x08012D01, 4)}), FirmwareImageError{ImageKind::InvalidBinRecordAddr, 16, false}},
        {"address before the flash", cat({kHeader4, record(0x07FFFFFF, 4)}), FirmwareImageError{ImageKind::InvalidBinRecordAddr, 16, false}},
        {"length 5 for 4 bytes", cat({header(5), kRecord4}), FirmwareImageError{ImageKind::InvalidBinFirmwareLen, 0, false}},
        {"length 0 with a record", cat({header(0), kRecord4}), FirmwareImageError{ImageKind::InvalidBinFirmwareLen, 0, false}},
        {"length with no record", header(4), FirmwareImageError{ImageKind::InvalidBinFirmwareLen, 0, false}},
    };
    for (const auto &c : cases) {
        const auto loaded = FirmwareLoader::load(c.image);
        if (!c.error) {
            EXPECT_TRUE(loaded) << c.name << ": " << loaded.error().text();
            continue;
        }
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error(), *c.error) << c.name << ": " << loaded.error().text();
    }
    EXPECT_EQ((FirmwareImageError{ImageKind::InvalidBinRecordAddr}).text(), "Invalid bin record address");
}

TEST(ZentrixFirmwareImage, KeepsRecordsAndHeaderBytesUnchanged)
{
    const B second = record(0x08000080, 64);
    std::vector<float> progress;
    const auto loaded = FirmwareLoader::load(cat({header(192), record(0x08000000, 128), second}),
                                             [&](float p) { progress.push_back(p); });
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->binLines().size(), 2u);
    EXPECT_EQ(loaded->binLines()[0].size(), 138u);
    EXPECT_EQ(loaded->binLines()[1], second);
    EXPECT_EQ(progress, (std::vector<float>{128.0f / 192.0f, 1.0f}));
    EXPECT_EQ(loaded->startPayload(false), (B{0xDE, 0xAD, 0xBE, 0xEF, 0xC0, 0x00, 0x00, 0x00}));
    EXPECT_EQ(loaded->startPayload(true), (B{0xDE, 0xAD, 0xBE, 0xEF, 0xC0, 0x00, 0x00, 0x00, 0xB0, 0x07}));

    progress.clear();
    EXPECT_FALSE(FirmwareLoader::load(cat({header(200), record(0x08000000, 128), second}),
                                      [&](float p) { progress.push_back(p); }));
    EXPECT_EQ(progress.size(), 2u) << "both records were read before the length was found wrong";
    progress.clear();
    EXPECT_FALSE(FirmwareLoader::load(cat({header(1), kRecord4}), [&](float p) { progress.push_back(p); }));
    EXPECT_EQ(progress, std::vector<float>{1.0f}) << "a header that understates the length never takes progress past 1";
}

TEST(ZentrixFirmwareImage, ReadsFilesAndRefusesWhatCannotBeRead)
{
    const auto dir = std::filesystem::temp_directory_path();
    const auto good = dir / "zentrix.bin";
    {
        std::ofstream out(good, std::ios::binary);
        const B image = cat({kHeader4, kRecord4});
        out.write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
    }
    const auto loaded = FirmwareLoader::loadFile(good);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->binLines(), std::vector<B>{kRecord4});

    EXPECT_EQ(FirmwareLoader::loadFile(dir / "missing.bin").error().kind, ImageKind::InvalidBinFile);
    EXPECT_EQ(FirmwareLoader::loadFile(dir).error().kind, ImageKind::InvalidBinFile);
    const auto huge = dir / "huge.bin";
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, FirmwareLoader::kMaxImageBytes + 1);
    EXPECT_EQ(FirmwareLoader::loadFile(huge).error().kind, ImageKind::InvalidBinFile);
}
