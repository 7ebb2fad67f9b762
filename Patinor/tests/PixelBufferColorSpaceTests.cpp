/*
 * Checks a colour description made of primaries, transfer function, YCbCr matrix and a log flag,
 * from its text forms to its use on buffers. The presets are the fixed points: several cases copy
 * one, change a single field and look at which answers move. The later cases go through media
 * attachments: applyTo writes the value on a pixel buffer, a format description is built from that
 * buffer, and getColorSpaceInfo reads the value back.
 */
#include <Patinor/PixelBufferColorSpace.h>

#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/PixelBuffer.h>

#include <gtest/gtest.h>

using patinor::DisplayColorSpace;
using patinor::PixelBufferColorSpace;

TEST(PixelBufferColorSpace, TriplesRoundTripExactly)
{
    struct Row {
        // Bound inside a braced aggregate, this reference stays valid as long as rows does, even
        // if a preset is returned as a temporary.
        const PixelBufferColorSpace &space;
        const char *triple;
        const char *readable;
    };
    const Row rows[] = {
        {PixelBufferColorSpace::REC_709(), "1-1-1", "Rec.709"},
        {PixelBufferColorSpace::REC_2020(), "9-18-9", "Rec.2020"},
        {PixelBufferColorSpace::DISPLAY_P3(), "12-1-6", "Display P3"},
        {PixelBufferColorSpace::APPLE_LOG(), "9-2-9", "Apple Log"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(row.space.asColorTriple(), row.triple);
        // An empty optional never equals a value, so a failed parse fails here without a separate
        // check.
        EXPECT_EQ(PixelBufferColorSpace::fromColorTriple(row.triple), row.space);
        EXPECT_EQ(row.space.readableString(), row.readable);
    }
    // The whole text has to match: a stray space, a fourth part or a missing part gives no value.
    // "01-1-1" holds the same numbers as Rec.709's "1-1-1" and is still refused, so parsing the
    // parts as integers would break this.
    for (const char *bad : {"9-18-9 ", " 9-18-9", "9-18-9-1", "", "1-1", "01-1-1"})
        EXPECT_EQ(PixelBufferColorSpace::fromColorTriple(bad), std::nullopt) << '"' << bad << '"';
}

TEST(PixelBufferColorSpace, TheLogFlagIsPartOfTheIdentity)
{
    PixelBufferColorSpace rec709Log = PixelBufferColorSpace::REC_709();
    // The three texts are still those of Rec.709, so both equality and the triple lookup have to
    // look at the flag as well.
    rec709Log.isLog = true;
    EXPECT_NE(rec709Log, PixelBufferColorSpace::REC_709());
    EXPECT_EQ(rec709Log.asColorTriple(), std::nullopt);

    PixelBufferColorSpace hlgLog = PixelBufferColorSpace::REC_2020();
    hlgLog.isLog = true;
    EXPECT_EQ(hlgLog.asColorTriple(), std::nullopt);
    // The two display answers part here: the flag turns shouldDisplayEDR off, while
    // getDisplayColorSpaceInformation below still reports HLG with extended range. One cannot
    // stand in for the other.
    EXPECT_FALSE(hlgLog.shouldDisplayEDR());
    EXPECT_TRUE(PixelBufferColorSpace::REC_2020().shouldDisplayEDR());
    const auto display = hlgLog.getDisplayColorSpaceInformation();
    EXPECT_EQ(display.colorSpace, DisplayColorSpace::itur2100HLG);
    EXPECT_TRUE(display.extendedDynamicRange);
}

TEST(PixelBufferColorSpace, ReadableNameOfAppleLogWinsOverPrimaries)
{
    PixelBufferColorSpace s = PixelBufferColorSpace::REC_709();
    // isLog stays false and the primaries stay Rec.709, so the name can only come from the
    // transfer function.
    s.transferFunction = std::string(patinor::appleLogTransferFunction());
    EXPECT_EQ(s.readableString(), "Apple Log");
    s = PixelBufferColorSpace::REC_709();
    s.colorPrimaries = "EBU_3213";
    EXPECT_EQ(s.readableString(), std::nullopt);
}

TEST(PixelBufferColorSpace, DisplayColorSpaceByPrimaries)
{
    struct Row {
        PixelBufferColorSpace space;
        DisplayColorSpace expected;
        bool edr;
    };
    // Primaries without a mapping of their own fall back to itur709 without extended range; there
    // is no failure result to handle.
    PixelBufferColorSpace unknown = PixelBufferColorSpace::REC_709();
    unknown.colorPrimaries = "EBU_3213";
    // Apple Log and Rec.2020 both have triples starting with 9, yet only the second gets HLG and
    // extended range, so the primaries alone do not settle the answer.
    const Row rows[] = {
        {PixelBufferColorSpace::REC_709(), DisplayColorSpace::itur709, false},
        {PixelBufferColorSpace::DISPLAY_P3(), DisplayColorSpace::displayP3, false},
        {PixelBufferColorSpace::APPLE_LOG(), DisplayColorSpace::itur2020, false},
        {PixelBufferColorSpace::REC_2020(), DisplayColorSpace::itur2100HLG, true},
        {unknown, DisplayColorSpace::itur709, false},
    };
    for (const auto &row : rows) {
        const auto info = row.space.getDisplayColorSpaceInformation();
        EXPECT_EQ(info.colorSpace, row.expected) << row.space.colorPrimaries;
        EXPECT_EQ(info.extendedDynamicRange, row.edr) << row.space.colorPrimaries;
    }
}

TEST(PixelBufferColorSpace, LumaWeightsFollowTheMatrix)
{
    using W = std::array<float, 3>;
    // Compared as exact floats, so the weights must be these very constants. Each set adds up to
    // one, for example 0.299 + 0.587 + 0.114.
    EXPECT_EQ(PixelBufferColorSpace::DISPLAY_P3().getLumaWeights(), (W{0.299f, 0.587f, 0.114f}));
    EXPECT_EQ(PixelBufferColorSpace::REC_2020().getLumaWeights(), (W{0.2627f, 0.678f, 0.0593f}));
    EXPECT_EQ(PixelBufferColorSpace::APPLE_LOG().getLumaWeights(), (W{0.2627f, 0.678f, 0.0593f}));
    EXPECT_EQ(PixelBufferColorSpace::REC_709().getLumaWeights(), (W{0.2126f, 0.7152f, 0.0722f}));
    PixelBufferColorSpace other = PixelBufferColorSpace::REC_709();
    // An unlisted matrix gets the Rec.709 weights rather than an error.
    other.yCbCrMatrix = "SMPTE_240M_1995";
    EXPECT_EQ(other.getLumaWeights(), (W{0.2126f, 0.7152f, 0.0722f}));
}

namespace media = platform::media;

TEST(PixelBufferColorSpace, StampingABufferChoosesTheTransferKeyByTheLogFlag)
{
    auto buffer = media::PixelBuffer::make(4, 4, media::pixel_format::yuv420BiPlanarVideoRange);
    // Stamped first so that a plain transfer key is already there; without it, the absence check
    // after the Apple Log stamp would prove nothing.
    PixelBufferColorSpace::REC_709().applyTo(*buffer);
    PixelBufferColorSpace::APPLE_LOG().applyTo(*buffer);
    EXPECT_FALSE(buffer->attachment(media::attachment_key::transferFunction));
    EXPECT_EQ(std::get<std::string>(*buffer->attachment(media::attachment_key::logTransferFunction)),
              patinor::appleLogTransferFunction());
    EXPECT_EQ(std::get<std::string>(*buffer->attachment(media::attachment_key::colorPrimaries)), "ITU_R_2020");
    // What was stamped reads back as the same value, log flag included.
    EXPECT_EQ(patinor::getColorSpaceInfo(media::FormatDescription::forPixelBuffer(*buffer)),
              PixelBufferColorSpace::APPLE_LOG());

    // The same buffer goes back the other way: the log key left by the previous stamp has to be
    // removed, not just outnumbered.
    PixelBufferColorSpace::REC_709().applyTo(*buffer);
    EXPECT_FALSE(buffer->attachment(media::attachment_key::logTransferFunction));
    EXPECT_EQ(std::get<std::string>(*buffer->attachment(media::attachment_key::transferFunction)), "ITU_R_709_2");
    EXPECT_EQ(patinor::getColorSpaceInfo(media::FormatDescription::forPixelBuffer(*buffer)),
              PixelBufferColorSpace::REC_709());
}

TEST(PixelBufferColorSpace, FormatDescriptionNeedsThreeTexts)
{
    media::FormatDescription d;
    d.extensions = {{media::attachment_key::colorPrimaries, std::string("ITU_R_709_2")},
                    {media::attachment_key::yCbCrMatrix, std::string("ITU_R_709_2")}};
    EXPECT_EQ(patinor::getColorSpaceInfo(d), std::nullopt);  // no transfer function
    d.extensions[media::attachment_key::transferFunction] = 2.2;  // not a text
    EXPECT_EQ(patinor::getColorSpaceInfo(d), std::nullopt);
    d.extensions[media::attachment_key::transferFunction] = std::string("ITU_R_709_2");
    EXPECT_EQ(patinor::getColorSpaceInfo(d), PixelBufferColorSpace::REC_709());
    // The other two texts are good at this point, so the refusal shows that the matrix is checked
    // for its type too.
    d.extensions[media::attachment_key::yCbCrMatrix] = std::int64_t{1};
    EXPECT_EQ(patinor::getColorSpaceInfo(d), std::nullopt);
    EXPECT_EQ(patinor::getColorSpaceInfo(media::FormatDescription{}), std::nullopt);
}
