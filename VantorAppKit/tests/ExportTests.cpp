// Compositions written to movies, read back with ffprobe and ffmpeg.

#include <VantorAppKit/CompositionExport.h>
#include <VantorAppKit/EditedVideo.h>

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/Clips.h"
#include "support/Scratch.h"
#include "support/MovieProbe.h"
#include "support/Numbers.h"
#include "support/Times.h"

namespace appkit {
namespace {

using testing::sec;
using testing::number;
using testing::span;
using testing::trimmed;

// The loudest sample between two times, in dB (-inf reads as -1000).
double maxVolume(const std::filesystem::path &movie, double from, double to)
{
    // Placed before -i, -ss and -t limit what is read to the wanted span. ffmpeg writes the
    // volumedetect report to its error stream, hence 2>&1.
    const std::string output = movietest::run(
        "ffmpeg -nostdin -hide_banner -ss " + std::to_string(from) + " -t " + std::to_string(to - from) + " -i " +
        movietest::shellQuote(movie.string()) + " -vn -af volumedetect -f null - 2>&1");
    // Complete silence is reported as -inf, which becomes -1000 so that a plain "less than -60"
    // check covers it.
    std::smatch match;
    if (std::regex_search(output, match, std::regex("max_volume: (-?[0-9.]+|-inf) dB")))
        return match[1] == "-inf" ? -1000 : std::stod(match[1]);
    // The 0 returned here would pass a "louder than -30" check, so the failure has to be recorded
    // separately.
    ADD_FAILURE() << output;
    return 0;
}

class Export : public ::testing::Test {
protected:
    void SetUp() override
    {
        fast = URLAsset::make(testing::clip(testing::kClip120));
        withSound = URLAsset::make(testing::clip(testing::kClip30WithSine));
        copy = URLAsset::make(testing::clip(testing::kClip30WithSineCopy));
    }
    std::shared_ptr<URLAsset> fast, withSound, copy;
    const testing::ScratchFolder scratch{"appkit-export"};
    // Must stay declared after `scratch`, since members are initialised in the order of their
    // declaration.
    const std::filesystem::path folder = scratch.path();
};

TEST_F(Export, SlowMotionProjectBecomesAMovieOfItsEditedLength)
{
    // The trims leave 1.5 s of the first clip and 3 s of the second, each with a slow-motion range
    // inside it.
    const AssetEdits edits = {{fast, trimmed(fast, 0.5, 2.0, span(1.0, 1.5))},
                              {withSound, trimmed(withSound, 1, 4, span(2, 3))}};
    const auto video = EditedVideo::make({fast, withSound}, edits, {}, nullptr, {}, "p", false).value();
    struct Case {
        const char *name;
        bool forExport;
        double seconds;
    };
    // The preview plays 1.5 + 3 = 4.5 s. For export the first clip's half second of slow motion
    // becomes 2 s, making that clip 3 s, while the 30 fps clip keeps its 3 s: 6 s in all. The
    // preview has to come first, because prepareForExport() changes the project both cases share.
    for (const Case &c : {Case{"preview build", false, 4.5}, Case{"export build", true, 6.0}}) {
        SCOPED_TRACE(c.name);
        if (c.forExport)
            video->prepareForExport();
        const auto movie = folder / (std::string(c.name) + ".mov");
        std::filesystem::remove(movie);
        const auto written = exportComposition(*video->composition(), video->audioMix(), movie);
        ASSERT_TRUE(written.has_value()) << written.error().description();
        const auto probed = movietest::probe(movie);
        const auto *picture = movietest::stream(probed, "video");
        const auto *sound = movietest::stream(probed, "audio");
        ASSERT_TRUE(picture && sound) << probed.dump();
        EXPECT_EQ((*picture)["codec_name"], "h264");
        EXPECT_EQ((*picture)["width"], 64);
        EXPECT_EQ((*picture)["height"], 48);
        // At 30 frames a second this is 135 frames for the preview and 180 for the export.
        EXPECT_EQ(movietest::frameCount(*picture), int(c.seconds * 30));
        EXPECT_NEAR(number(*picture, "duration"), c.seconds, 0.04);
        EXPECT_EQ((*sound)["codec_name"], "aac");
        EXPECT_NEAR(number(*sound, "duration"), c.seconds, 0.05);
        // The first clip has no sound: its span is silent; the sine follows.
        const double firstClip = c.forExport ? 3.0 : 1.5;
        // The margins keep both windows clear of the join between the clips, where a small shift
        // in the sound would blur the result.
        EXPECT_LT(maxVolume(movie, 0.1, firstClip - 0.2), -60);
        EXPECT_GT(maxVolume(movie, firstClip + 0.2, c.seconds - 0.2), -30);
    }
}

TEST_F(Export, MutedClipsStayMutedUnderTheFullClipEdit)
{
    // Two trims of 2 s make 4 s, and the full-clip start of 0.5 s leaves 3.5 s. That cut comes off
    // the muted clip, so it plays until 1.5 s and the other from there on; the volume windows stop
    // at 1.3 s and begin again at 1.7 s.
    const AssetEdits edits = {{withSound, trimmed(withSound, 0, 2, std::nullopt, true)},
                              {copy, trimmed(copy, 0, 2)}};
    EditFields whole;
    whole.start = sec(0.5);
    whole.end = sec(100);  // clamped to the clips
    const auto video = EditedVideo::make({withSound, copy}, edits, {}, Edit::make(nullptr, whole), {}, "p", false).value();
    const auto movie = folder / "muted.mov";
    std::filesystem::remove(movie);
    ASSERT_TRUE(exportComposition(*video->composition(), video->audioMix(), movie).has_value());
    const auto probed = movietest::probe(movie);
    EXPECT_NEAR(number(*movietest::stream(probed, "video"), "duration"), 3.5, 0.04);
    EXPECT_LT(maxVolume(movie, 0.1, 1.3), -60);   // the muted clip
    EXPECT_GT(maxVolume(movie, 1.7, 3.3), -30);   // the other
}

TEST_F(Export, TheOrientationTravelsWithThePicture)
{
    const auto portrait = URLAsset::make(testing::clip(testing::kClipPortrait));
    const auto video = EditedVideo::make({portrait}, {}, portrait->firstTrack(media_type::video)->preferredTransform,
                                         nullptr, {}, "p", false).value();
    const auto movie = folder / "portrait.mov";
    std::filesystem::remove(movie);
    ASSERT_TRUE(exportComposition(*video->composition(), video->audioMix(), movie).has_value());
    const auto probed = movietest::probe(movie);
    const auto *picture = movietest::stream(probed, "video");
    ASSERT_TRUE(picture);
    // The frames are written as stored, 320 x 180, and not turned; the rotation goes along as the
    // stream's metadata.
    EXPECT_EQ((*picture)["width"], 320);
    EXPECT_EQ((*picture)["height"], 180);
    const auto source = movietest::probe(portrait->url());
    const auto *original = movietest::stream(source, "video");
    ASSERT_TRUE(original);
    EXPECT_EQ(movietest::rotation(*picture), movietest::rotation(*original));
    // Without this check, a rotation missing from both movies would count as a match.
    EXPECT_NE(movietest::rotation(*picture), 0);
    // A project with no sound at all gets no audio stream, unlike a silent clip beside one with
    // sound, whose span is filled with silence.
    EXPECT_FALSE(movietest::stream(probed, "audio"));
}

TEST_F(Export, NothingToWriteIsATypedError)
{
    const auto empty = EditedVideo::make({}, {}, {}, nullptr, {}, "p", false).value();
    const auto result = exportComposition(*empty->composition(), empty->audioMix(), folder / "empty.mov");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, ExportError::nothingToExport);
    // The error must not leave an empty movie behind under the requested name.
    EXPECT_FALSE(std::filesystem::exists(folder / "empty.mov"));
}

}  // namespace
}  // namespace appkit
