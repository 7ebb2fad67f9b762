// The metadata model's tables: formats and codecs, the sheet's view model, the
// shutter-speed and number texts, the ISO 6709 parse.
#include <App/Metadata/AssetMetadata.h>
#include <App/Metadata/MetadataModel.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace app;
using platform::photos::MediaType;

// Checks the pure parts of the metadata model from tables of inputs and expected results, with no
// photo or movie file involved. Lookups of formats and codecs, the number texts and the location
// parse are called directly; the sheet is tested by building models and applying each to a fresh
// view model. An absent value is a result in its own right throughout, so most tables hold an
// optional.
constexpr std::uint32_t modelFourCC(const char (&c)[5])
{
    // The first character goes into the lowest byte: "avc1" becomes 0x31637661. Going through
    // `uint8_t` first stops a negative char from spreading its sign over the upper bytes.
    return std::uint32_t(std::uint8_t(c[0])) | std::uint32_t(std::uint8_t(c[1])) << 8 |
           std::uint32_t(std::uint8_t(c[2])) << 16 | std::uint32_t(std::uint8_t(c[3])) << 24;
}

TEST(MetadataModel, FileFormatsAreKnownByTheirWholeIdentifier)
{
    for (auto f : {FileFormat::raw, FileFormat::adobeRaw, FileFormat::tiff, FileFormat::jpg, FileFormat::heic, FileFormat::png})
        EXPECT_EQ(fileFormat(rawValue(f)), f);
    // Near misses: a trailing space or different case is enough to be unknown, so the match is
    // exact.
    for (const char *other : {"com.apple.quicktime-movie", "public.heif", "public.jpeg ", "", "PUBLIC.JPEG"})
        EXPECT_EQ(fileFormat(other), std::nullopt) << other;
    // The flag turns `adobeRaw` into "ProRAW", while HEIC keeps its own label even with the flag
    // set.
    EXPECT_EQ(label(FileFormat::adobeRaw, true), "ProRAW");
    EXPECT_EQ(label(FileFormat::raw, false), "RAW");
    EXPECT_EQ(label(FileFormat::heic, true), "HEIF");
}

TEST(MetadataModel, VideoCodecsComeFromTheSixListedCodes)
{
    const std::pair<const char *, std::optional<std::string_view>> rows[] = {
        {"hvc1", "HEVC"},          {"avc1", "H.264"},     {"apch", "ProRes 422 HQ"}, {"apcn", "ProRes 422"},
        {"apcs", "ProRes 422 LT"}, {"apco", "ProRes 422 Proxy"}, {"hev1", std::nullopt},    {"ap4h", std::nullopt},
    };
    for (const auto &[code, name] : rows) {
        // `modelFourCC` takes an array of exactly five chars, which a `const char *` cannot bind
        // to, so the code is copied into one.
        char c[5] = {code[0], code[1], code[2], code[3], 0};
        auto codec = videoCodec(modelFourCC(c));
        EXPECT_EQ(codec ? std::optional(displayName(*codec)) : std::nullopt, name) << code;
    }
}

TEST(MetadataModel, ApplyWritesTheSheet)
{
    struct Row {
        const char *name;
        MetadataModel model;
        std::vector<std::string> codecs;
        // No value means the sheet has no extra line at all, which is not the same as an empty
        // list.
        std::optional<std::vector<std::string>> extraInfo;
        MediaType type;
    };
    MetadataModel proRaw;
    proRaw.type = MediaType::image;
    proRaw.formats = {FileFormat::adobeRaw, FileFormat::jpg};
    proRaw.isProRAW = true;
    MetadataModel plainRaw = proRaw;
    // Unset rather than false; the row below expects plain "RAW" for it.
    plainRaw.isProRAW.reset();
    MetadataModel proRes;
    proRes.type = MediaType::video;
    proRes.videoCodec = VideoCodec::proRes422;
    proRes.frameRate = "30 FPS";
    proRes.duration = "01:05";
    // The codec is left unset, as for a movie whose code is not in the list, and the sheet then
    // shows no codec.
    MetadataModel otherCodec;
    otherCodec.type = MediaType::video;
    MetadataModel photo;
    photo.type = MediaType::image;
    photo.iso = "ISO 100";
    photo.shutterSpeed = "1/250 s";
    photo.exposureBias = "0 ev";
    photo.lensFocalLength35mm = 26;
    photo.fStop = "ƒ/1.78";
    MetadataModel bare;
    bare.type = MediaType::image;
    // Carries every exposure value of the photo but no type, and is expected to put none of them
    // on the sheet.
    MetadataModel untyped = photo;
    untyped.type.reset();
    const Row rows[] = {
        {"ProRAW pair", proRaw, {"ProRAW", "JPG"}, std::nullopt, MediaType::image},
        {"RAW pair", plainRaw, {"RAW", "JPG"}, std::nullopt, MediaType::image},
        {"ProRes", proRes, {"ProRes 422"}, std::vector<std::string>{"30 FPS", "01:05"}, MediaType::video},
        {"unlisted codec", otherCodec, {}, std::nullopt, MediaType::video},
        {"photo", photo, {}, std::vector<std::string>{"ISO 100", "1/250 s", "0 ev", "26mm", "ƒ/1.78"}, MediaType::image},
        {"no exposure values", bare, {}, std::nullopt, MediaType::image},
        {"no type", untyped, {}, std::nullopt, MediaType::image},
    };
    for (const auto &row : rows) {
        MetadataViewModel sheet;
        // Seeded so that `apply` has to clear old content; with an empty start, the rows expecting
        // no value would pass even if nothing were written.
        sheet.extraInfo = std::vector<std::string>{"stale"};
        row.model.apply(sheet);
        EXPECT_EQ(sheet.codecs, row.codecs) << row.name;
        EXPECT_EQ(sheet.extraInfo, row.extraInfo) << row.name;
        EXPECT_EQ(sheet.type, row.type) << row.name;
        EXPECT_EQ(sheet.filename, "") << row.name;
        EXPECT_EQ(sheet.pixelWidth, 0) << row.name;
        // No model here sets a lens, yet the sheet must still hold a lens text.
        EXPECT_TRUE(sheet.lens.has_value()) << row.name;
    }
}

TEST(MetadataModel, ShutterSpeedTexts)
{
    // Up to one second the text is a fraction with a whole denominator: 0.8 has the reciprocal
    // 1.25, shown as "1/1 s". Above that it is in seconds. 1e-300 is positive, but its reciprocal
    // fits no integer type, so it gives no text, like zero, negatives, infinity and NaN.
    const std::pair<double, std::optional<std::string>> rows[] = {
        {1.0 / 250, "1/250 s"}, {1.0 / 3, "1/3 s"}, {0.5, "1/2 s"}, {1.0, "1/1 s"}, {0.8, "1/1 s"}, {2.0, "2 s"},
        {2.5, "2.5 s"},         {30.0, "30 s"},     {0.0, std::nullopt},         {-1.0, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt}, {std::nan(""), std::nullopt}, {1e-300, std::nullopt},
    };
    for (const auto &[seconds, text] : rows)
        EXPECT_EQ(AssetMetadata::shutterSpeedText(seconds), text) << seconds;
}

TEST(MetadataModel, NumbersHaveAtMostTwoDecimals)
{
    // Trailing zeros go after rounding, so 2.999 becomes "3", and negative zero loses its sign.
    const std::pair<double, const char *> rows[] = {{1.78, "1.78"}, {1.8, "1.8"}, {2, "2"}, {0, "0"}, {-0.0, "0"}, {-0.33, "-0.33"}, {2.999, "3"}};
    for (const auto &[value, text] : rows)
        EXPECT_EQ(AssetMetadata::formatNumber(value), text) << value;
}

TEST(MetadataModel, ISO6709Locations)
{
    // A sign starts the next number, so "+40.7128-074.0060-010.5/" splits into 40.7128, -74.006
    // and an altitude that is dropped. A stray letter, a doubled sign or a doubled slash voids the
    // whole text; half a coordinate is never returned.
    const std::pair<const char *, std::optional<Coordinate>> rows[] = {
        {"+48.8577+002.2950+035.000/", Coordinate{48.8577, 2.295}},
        {"+48.8577+002.2950/", Coordinate{48.8577, 2.295}},  // no altitude: the slash is not part of the longitude
        {"-33.8688+151.2093/", Coordinate{-33.8688, 151.2093}},
        {"+40.7128-074.0060-010.5/", Coordinate{40.7128, -74.006}},
        {"+48.8577 +002.2950", Coordinate{48.8577, 2.295}},  // already spaced: no sign rule
        {"+48.8577", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"+48.8577+002.29x0/", std::nullopt},
        {"++48.8+002.2/", std::nullopt},
        {"+48.8577+002.2950//", std::nullopt},
    };
    for (const auto &[text, coordinate] : rows)
        EXPECT_EQ(AssetMetadata::parseISO6709(text), coordinate) << text;
}

}  // namespace
