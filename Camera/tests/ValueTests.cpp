/*
 * Pins down the behaviour of the camera library's small value types: resolutions, photo codecs,
 * video formats, shutter speeds, capture defaults and the texts shown for them. Many tests walk a
 * table of inputs and expected results, while the others build a few values and check them one by
 * one. Some go there and back, as with raw values and format differences, so a change to one
 * direction alone fails here. The tests share no state and can run alone or in any order.
 */
#include <Camera/CaptureConfiguration.h>
#include <Camera/Descriptions.h>
#include <Camera/PhotoCodec.h>
#include <Camera/Resolution.h>
#include <Camera/VideoFormatDescription.h>

#include <gtest/gtest.h>

using namespace camera;
using platform::capture::ColorSpace;
using platform::media::fourCC;
using platform::media::Time;
using Mod = VideoFormatDescription::Modification;

// An exact preset size is matched first. The other positive sizes in the table follow the
// whole-number quotient of width and height: 2560/1440 gives 1 and is max, while 3840/1600 gives 2
// and 1080/1920 gives 0, and both are custom. A zero in either place is max, although 0/1080 would
// also give 0, so zeros need a rule of their own.
TEST(Resolution, PresetAndText)
{
    struct Case {
        std::int32_t w, h;
        ResolutionPreset preset;
        const char *text;
    };
    // The pair INT32_MIN and -1 covers a quotient that does not fit in 32 bits; dividing the two
    // as 32-bit integers is undefined behaviour in C++. The row 1280x721 shows that one line more
    // than p720 is enough to lose that preset.
    const Case cases[] = {
        {1280, 720, ResolutionPreset::p720, "720P"},   {1920, 1080, ResolutionPreset::p1080, "1080P"},
        {3840, 2160, ResolutionPreset::p2160, "4K"},   {1080, 1920, ResolutionPreset::custom, ""},
        {0, 0, ResolutionPreset::max, "MAX"},          {1920, 0, ResolutionPreset::max, "MAX"},
        {0, 1080, ResolutionPreset::max, "MAX"},       {1920, 1440, ResolutionPreset::max, "MAX"},
        {4032, 3024, ResolutionPreset::max, "MAX"},    {2560, 1440, ResolutionPreset::max, "MAX"},
        {1000, 1000, ResolutionPreset::max, "MAX"},    {3840, 1600, ResolutionPreset::custom, ""},
        {1280, 721, ResolutionPreset::max, "MAX"},     {INT32_MIN, -1, ResolutionPreset::custom, ""},
    };
    for (const auto &c : cases) {
        // Puts the size into a failure message, since the rows share the same two checks.
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Resolution r(c.w, c.h);
        EXPECT_EQ(r.preset(), c.preset);
        EXPECT_EQ(r.string(), c.text);
    }
}

TEST(ResolutionPreset, TableAndRawValues)
{
    using namespace resolution_preset;
    EXPECT_EQ(asResolution(ResolutionPreset::p720), Resolution(1280, 720));
    EXPECT_EQ(asResolution(ResolutionPreset::p1080), Resolution(1920, 1080));
    EXPECT_EQ(asResolution(ResolutionPreset::p2160), Resolution(3840, 2160));
    // The preset max is written as 0x0, which is a marker and not a real size, and preset() must
    // turn that marker back into max.
    EXPECT_EQ(asResolution(ResolutionPreset::max), Resolution(0, 0));
    EXPECT_EQ(asResolution(ResolutionPreset::max)->preset(), ResolutionPreset::max);
    // A custom resolution has no fixed size, so the conversion is empty. The single dimension is
    // empty for max as well, although asResolution gives 0x0 there, so a caller asking for a width
    // does not receive the marker zero.
    EXPECT_FALSE(asResolution(ResolutionPreset::custom));
    EXPECT_FALSE(width(ResolutionPreset::max));
    EXPECT_EQ(height(ResolutionPreset::p2160), 2160);
    // Raw values run from 0 to 4 without a gap. The dereference relies on fromRawValue accepting
    // each of them; 5 and -1 are the nearest values outside the range.
    for (std::int64_t raw = 0; raw < 5; ++raw)
        EXPECT_EQ(rawValue(*fromRawValue(raw)), raw);
    EXPECT_FALSE(fromRawValue(5));
    EXPECT_FALSE(fromRawValue(-1));
    const auto presets = Resolution::allResolutionPresets();
    EXPECT_EQ(presets[0], Resolution(1280, 720));
    EXPECT_EQ(presets[2], Resolution(3840, 2160));
}

TEST(PhotoCodec, TypesTable)
{
    struct Case {
        PhotoCodecType type;
        const char *description, *extension;
        bool raw;
    };
    // RAW and ProRAW share the extension DNG, so a file extension alone does not give the codec
    // type back.
    const Case cases[] = {{PhotoCodecType::jpeg, "JPEG", "JPG", false},
                          {PhotoCodecType::heif, "HEIF", "HEIC", false},
                          {PhotoCodecType::tiff, "TIFF", "TIF", false},
                          {PhotoCodecType::raw, "RAW", "DNG", true},
                          {PhotoCodecType::proRaw, "ProRAW", "DNG", true}};
    for (const auto &c : cases) {
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
        // addresses.
        EXPECT_STREQ(description(c.type), c.description);
        EXPECT_STREQ(fileExtension(c.type), c.extension);
        EXPECT_EQ(isRaw(c.type), c.raw);
    }
    EXPECT_FALSE(photo_codec_type::fromRawValue(5));
}

TEST(PhotoCodec, ConversionFromStoredChoice)
{
    // In these cases the second argument supplies the counterpart's type, and the third decides
    // whether there is one: heif with jpeg gives HEIF, while jpeg with nullopt below gives no
    // counterpart.
    const auto raw = asPhotoCodec(PhotoCodecType::raw, PhotoCodecType::heif, PhotoCodecType::jpeg);
    EXPECT_EQ(raw.type(), PhotoCodecType::raw);
    EXPECT_EQ(raw.processedCounterpartType(), PhotoCodecType::heif);
    EXPECT_EQ(raw.stringDescription(), "RAW+HEIF");
    EXPECT_TRUE(raw.includesProcessedPhotoCounterpart());
    EXPECT_TRUE(raw.isRaw());

    const auto proRaw = asPhotoCodec(PhotoCodecType::proRaw, PhotoCodecType::jpeg, std::nullopt);
    EXPECT_EQ(proRaw.stringDescription(), "ProRAW");
    EXPECT_FALSE(proRaw.includesProcessedPhotoCounterpart());

    // A processed type such as TIFF drops the counterpart even when both arguments name one, so
    // the description stays "TIFF" without a plus sign.
    const auto tiff = asPhotoCodec(PhotoCodecType::tiff, PhotoCodecType::jpeg, PhotoCodecType::jpeg);
    EXPECT_FALSE(tiff.processedCounterpartType());
    EXPECT_FALSE(tiff.supportsCompression());
    EXPECT_EQ(tiff.stringDescription(), "TIFF");

    EXPECT_TRUE(PhotoCodec::jpeg().supportsCompression());
    EXPECT_TRUE(PhotoCodec::heif().supportsCompression());
    EXPECT_FALSE(PhotoCodec::raw(std::nullopt).supportsCompression());

    // The setter follows the same rule as the conversion: ProRAW takes the counterpart, while JPEG
    // ignores the call and stays without one.
    auto changed = PhotoCodec::proRaw(std::nullopt);
    changed.setProcessedCounterpartType(PhotoCodecType::jpeg);
    EXPECT_EQ(changed.stringDescription(), "ProRAW+JPEG");
    auto jpeg = PhotoCodec::jpeg();
    jpeg.setProcessedCounterpartType(PhotoCodecType::heif);
    EXPECT_FALSE(jpeg.processedCounterpartType());
}

TEST(VideoFormatDescription, ModificationsAndDifference)
{
    const VideoFormatDescription base(Resolution(3840, 2160), 120, ColorSpace::sRGB, ChromaSubsamplingType::s420);
    EXPECT_EQ(base.applyingModifications({}), base);
    // Modifications are applied in list order and a later one of the same kind wins, so 60
    // followed by 30 ends at 30.
    EXPECT_EQ(base.applyingModifications({Mod::frameRate(60), Mod::frameRate(30)}).frameRate, 30);
    // A colour space modification holding nullopt clears the field; it does not mean "leave as it
    // is".
    const auto noColor = base.applyingModifications({Mod::colorSpace(std::nullopt)});
    EXPECT_FALSE(noColor.colorSpace);
    EXPECT_NE(noColor, base);

    EXPECT_TRUE(base.difference(base).empty());
    const VideoFormatDescription other(Resolution(3840, 2160), 30, ColorSpace::sRGB, ChromaSubsamplingType::s422);
    // The difference carries the values of the object it is called on, for the fields where the
    // argument differs. Applied to the argument it therefore rebuilds the object: other at 30 fps
    // and s422 becomes base at 120 fps and s420.
    const auto diff = base.difference(other);
    // The assertion ends the test on a wrong size, so the two index accesses below stay within the
    // list. Their order is fixed too, with the frame rate before the chroma.
    ASSERT_EQ(diff.size(), 2u);
    EXPECT_EQ(diff[0].kind(), Mod::Kind::frameRate);
    EXPECT_EQ(diff[1].kind(), Mod::Kind::chromaSubsampling);
    EXPECT_EQ(other.applyingModifications(diff), base);

    // Here all four fields differ, and two of them are empty on one side, so the difference must
    // also be able to fill in an absent value.
    const VideoFormatDescription all(Resolution(1280, 720), 24, std::nullopt, std::nullopt);
    EXPECT_EQ(all.applyingModifications(base.difference(all)), base);
    EXPECT_EQ(base.difference(all).size(), 4u);
}

TEST(VideoFormatDescription, Text)
{
    EXPECT_EQ(VideoFormatDescription(Resolution(1920, 1080), 30, ColorSpace::sRGB, ChromaSubsamplingType::s420)
                  .description(),
              "1920x1080, 30 fps, color space: sRGB, chroma: s420");
    EXPECT_EQ(VideoFormatDescription(Resolution(3840, 2160), 60, std::nullopt, std::nullopt).description(),
              "3840x2160, 60 fps, color space: nil, chroma: nil");
    // The value 7 has no name in the enumeration, so the text falls back to showing the number.
    EXPECT_EQ(VideoFormatDescription(Resolution(1, 2), 3, ColorSpace(7), ChromaSubsamplingType::s422).description(),
              "1x2, 3 fps, color space: unknown (7), chroma: s422");
}

TEST(ChromaSubsampling, PixelFormatTable)
{
    for (auto code : {"420v", "420f", "f420", "y420", "x420", "xf20"})
        EXPECT_EQ(chromaSubsampling(platform::media::fourCCFromText(code)), ChromaSubsamplingType::s420) << code;
    for (auto code : {"422v", "422f", "x422", "xf22"})
        EXPECT_EQ(chromaSubsampling(platform::media::fourCCFromText(code)), ChromaSubsamplingType::s422) << code;
    // The whole code has to match: "v420" holds the same characters as "420v" but gives no result.
    for (auto code : {"BGRA", "yuvs", "444f", "v420"})
        EXPECT_FALSE(chromaSubsampling(platform::media::fourCCFromText(code))) << code;
}

TEST(ShutterSpeedLimit, FromExposureDurations)
{
    // The minimum is truncated: 1000000/13 is 76923.07 and becomes 76923. For a maximum whose
    // value is above 1, the denominator is the quotient plus one, so 1000000000/1000000000 gives
    // 1/2.
    const ShutterSpeedLimit limit(Time::make(13, 1000000), Time::make(1000000000, 1000000000));
    EXPECT_EQ(limit.min.value, 1);
    EXPECT_EQ(limit.min.timescale, 76923);
    EXPECT_EQ(limit.max.value, 1);
    EXPECT_EQ(limit.max.timescale, 2);

    // Durations that already have the value 1 pass through unchanged, at both ends.
    const ShutterSpeedLimit kept(Time::make(1, 8000), Time::make(1, 3));
    EXPECT_EQ(kept.min.timescale, 8000);
    EXPECT_EQ(kept.max.timescale, 3);

    // 1/8000 s written in nanoseconds is shown as 1/8000, not 1/7999.
    const ShutterSpeedLimit nanos(Time::make(125000, 1000000000), Time::make(500000000, 1000000000));
    EXPECT_EQ(nanos.min.timescale, 8000);
    EXPECT_EQ(nanos.max.timescale, 3);
    // The slowest speed never exceeds the longest duration.
    EXPECT_LE(nanos.max.seconds(), 0.5);

    // The largest timescales are truncated like the others.
    const ShutterSpeedLimit tiny(Time::make(2, std::numeric_limits<std::int32_t>::max()),
                                 Time::make(2, std::numeric_limits<std::int32_t>::max()));
    EXPECT_EQ(tiny.min.timescale, std::numeric_limits<std::int32_t>::max() / 2);
}

TEST(ShutterSpeedLimit, FastestSpeedLiesInsideTheFormat)
{
    struct Case {
        Time shortest;
        std::int32_t denominator;
    };
    // Truncation makes the speed slightly longer than the shortest duration, never shorter. For
    // 16666667 ns the quotient is 59.99 and the result 59, because 60 * 16666667 is 1000000020 and
    // exceeds the timescale of 1000000000.
    const Case cases[] = {
        {Time::make(14, 1000000), 71428},  // 1/71429 s would be shorter than 14 µs
        {Time::make(13, 1000000), 76923},
        {Time::make(16, 1000000), 62500},
        {Time::make(22, 1000000), 45454},
        {Time::make(125000, 1000000000), 8000},
        {Time::make(16666667, 1000000000), 59},
        {Time::make(2, std::numeric_limits<std::int32_t>::max()), std::numeric_limits<std::int32_t>::max() / 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::media::text(c.shortest));
        const ShutterSpeedLimit limit(c.shortest, Time::make(1, 1));
        EXPECT_EQ(limit.min.value, 1);
        EXPECT_EQ(limit.min.timescale, c.denominator);
        // 1/N >= value/timescale, exactly.
        EXPECT_LE(std::int64_t(limit.min.timescale) * c.shortest.value, std::int64_t(c.shortest.timescale));
    }
}

TEST(ShutterSpeed, RoundsToTheNearestDenominator)
{
    struct Case {
        Time duration;
        std::optional<std::int32_t> denominator;
    };
    // Here the quotient is rounded, unlike in the limits above: 16666667 ns gives 60 and not 59,
    // and 3/10 s gives 3.33 and so 3. For 5 s the quotient 0.2 rounds to 0, which is no
    // denominator, so the result is empty, as it is for zero, negative and invalid durations.
    const Case cases[] = {
        {Time::make(1, 60), 60},
        {Time::make(16666667, 1000000000), 60},
        {Time::make(20000000, 1000000000), 50},
        {Time::make(250000, 1000000000), 4000},
        {Time::make(1, 3), 3},
        {Time::make(3, 10), 3},
        {Time::make(1, 1), 1},
        {Time::make(0, 600), std::nullopt},
        {Time::make(-1, 600), std::nullopt},
        {Time::make(5, 1), std::nullopt},
        {Time::invalid(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::media::text(c.duration));
        const auto speed = shutterSpeed(c.duration);
        // Once both sides agree on being present, the expected denominator can be dereferenced
        // inside the if.
        ASSERT_EQ(speed.has_value(), c.denominator.has_value());
        if (speed) {
            EXPECT_EQ(speed->value, 1);
            EXPECT_EQ(speed->timescale, *c.denominator);
        }
    }
}

TEST(Configurations, Defaults)
{
    const VideoConfiguration video;
    EXPECT_EQ(video.videoCodecFormat, platform::capture::VideoCodecType::h264());
    // Value and timescale are checked separately because 30/30 and 1/1 are the same length of time
    // but not the same pair.
    EXPECT_EQ(video.livePhotoFrameRate.value, 30);
    EXPECT_EQ(video.livePhotoFrameRate.timescale, 30);
    EXPECT_FALSE(video.livePhotoEnabled);
    // This constructor takes no codec, so the default must still hold after the other settings are
    // given.
    const VideoConfiguration custom(platform::capture::Size{1920, 1080}, 5000000, true, Time::make(1, 60), 0.5);
    EXPECT_EQ(custom.videoCodecFormat, platform::capture::VideoCodecType::h264());

    const PhotoConfiguration photo;
    EXPECT_EQ(photo.codec, PhotoCodec::jpeg());
    EXPECT_EQ(photo.photoQualityPrioritization, platform::capture::QualityPrioritization::quality);
    EXPECT_EQ(photo.flashMode, platform::capture::FlashMode::off);
    EXPECT_FALSE(photo.overridePhotoQualityPrioritization);

    const BracketedCaptureConfiguration bracket;
    EXPECT_EQ(bracket.evBracket.min, -2);
    EXPECT_EQ(bracket.evBracket.max, 2);
    EXPECT_EQ(bracket.count, 3);
}

TEST(AudioValues, TitlesAndRawValues)
{
    EXPECT_STREQ(displayableTitle(BitDepth::b24), "24 Bit");
    EXPECT_STREQ(displayableTitle(SampleRate::k44_1), "44.1 kHz");
    EXPECT_STREQ(displayableTitle(MicrophoneLocation::bottom), "Bottom");
    EXPECT_STREQ(displayableTitle(MicrophoneLocation::none), "None");
    // Raw values outside the known range give an empty result and are not clamped to the nearest
    // setting.
    EXPECT_FALSE(sample_rate::fromRawValue(2));
    EXPECT_FALSE(bit_depth::fromRawValue(-1));
    EXPECT_EQ(microphone_location::fromRawValue(3), MicrophoneLocation::top);
    EXPECT_FALSE(microphone_location::fromRawValue(5));
}

TEST(Descriptions, FixedTexts)
{
    using namespace platform::capture;
    EXPECT_EQ(description(VideoOrientation::landscapeRight), "AVCaptureVideoOrientation.landscapeRight");
    EXPECT_EQ(description(VideoOrientation::portrait), "AVCaptureVideoOrientation.portrait");
    EXPECT_EQ(description(ImageOrientation::rightMirrored), "UIImageOrientation.rightMirrored");
    EXPECT_EQ(description(ImageOrientation::up), "UIImageOrientation.up");
    EXPECT_EQ(description(FocusMode::continuousAutoFocus), "Continuous");
    EXPECT_EQ(description(ExposureMode::custom), "Custom");
    EXPECT_EQ(description(ColorSpace::HLG_BT2020), "HLG BT.2020");
    EXPECT_EQ(description(ColorSpace::appleLog), "Apple Log");
    EXPECT_EQ(description(ColorSpace::P3_D65), "P3");
    EXPECT_EQ(description(ColorSpace(7)), "unknown (7)");
    // Both 2.0 and 0.5 are exact in binary floating point, so comparing for equality is sound
    // here.
    EXPECT_EQ(zoomValue(DeviceType::builtInTelephotoCamera), 2.0);
    EXPECT_EQ(zoomValue(DeviceType::builtInUltraWideCamera), 0.5);
    // A device type without a zoom step gives an empty value, not 1.0, so callers have to handle
    // its absence.
    EXPECT_FALSE(zoomValue(DeviceType::builtInTrueDepthCamera));
    EXPECT_TRUE(isCompatibleWithRAW(DeviceType::builtInTelephotoCamera));
    EXPECT_TRUE(isCompatibleWithRAW(DeviceType::builtInUltraWideCamera));
    EXPECT_FALSE(isCompatibleWithRAW(DeviceType::builtInTripleCamera));
}
