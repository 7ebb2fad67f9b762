// The composition model: inserting, gaps, scaling and volume ramps, over a
// stand-in asset with one video track of 0-10 s.

#include <VantorAppKit/Composition.h>

#include <vector>

#include <gtest/gtest.h>

#include "support/Times.h"

namespace appkit {
namespace {

using testing::sec;
using testing::span;

// The track's range of 0-10 s matches the duration; the cases that reach past the source depend on
// that limit of 10.
class TenSeconds final : public Asset {
public:
    MediaTime duration() const override { return sec(10); }
    std::vector<AssetTrack> tracks() const override
    {
        AssetTrack track;
        track.trackID = 1;
        track.mediaType = media_type::video;
        track.naturalSize = Size{640, 480};
        track.nominalFrameRate = 60;
        track.timeRange = span(0, 10);
        return {track};
    }
};

// A segment flattened to plain seconds, so that expected results can be written as short tables.
struct Piece {
    bool empty;
    double sourceFrom, sourceTo, targetFrom, targetTo;
};

std::vector<Piece> pieces(const CompositionTrack &track)
{
    std::vector<Piece> result;
    // The source times of an empty segment are replaced by 0, so a gap is always written {true, 0,
    // 0, from, to}.
    for (const auto &s : track.segments())
        result.push_back({s.isEmpty(), s.isEmpty() ? 0 : s.source.start.seconds(),
                          s.isEmpty() ? 0 : s.source.end().seconds(), s.target.start.seconds(),
                          s.target.end().seconds()});
    return result;
}

void expectPieces(const CompositionTrack &track, const std::vector<Piece> &expected)
{
    const auto actual = pieces(track);
    // Checked first because the loop indexes both lists. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "segment " << i);
        EXPECT_EQ(actual[i].empty, expected[i].empty);
        EXPECT_DOUBLE_EQ(actual[i].sourceFrom, expected[i].sourceFrom);
        EXPECT_DOUBLE_EQ(actual[i].sourceTo, expected[i].sourceTo);
        EXPECT_DOUBLE_EQ(actual[i].targetFrom, expected[i].targetFrom);
        EXPECT_DOUBLE_EQ(actual[i].targetTo, expected[i].targetTo);
    }
}

// Each case runs its steps in order on a fresh track. In the middle case, inserting source 8-9 at
// 1 cuts the piece 0-4 into 0-1 and 1-4, and the second part moves from target 1-4 to 2-5. In the
// case beyond the source, 9-12 has material only up to 10, so one second is filled and the other
// two become a gap, keeping the full three seconds.
TEST(CompositionTrack, InsertsShiftGapsFillAndRefusalsChangeNothing)
{
    const auto source = std::make_shared<TenSeconds>();
    const AssetTrack track = source->tracks()[0];
    struct Step {
        TimeRange range;
        double at;
        bool accepted;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<Piece> result;
    };
    const std::vector<Case> cases = {
        {"end to end", {{span(0, 2), 0, true}, {span(5, 6), 2, true}}, {{false, 0, 2, 0, 2}, {false, 5, 6, 2, 3}}},
        {"past the end leaves a gap", {{span(0, 1), 3, true}}, {{true, 0, 0, 0, 3}, {false, 0, 1, 3, 4}}},
        {"in the middle splits and shifts",
         {{span(0, 4), 0, true}, {span(8, 9), 1, true}},
         {{false, 0, 1, 0, 1}, {false, 8, 9, 1, 2}, {false, 1, 4, 2, 5}}},
        {"beyond the source: the missing part is a gap", {{span(9, 12), 0, true}},
         {{false, 9, 10, 0, 1}, {true, 0, 0, 1, 3}}},
        {"wholly outside the source is refused", {{span(11, 12), 0, false}}, {}},
        {"a negative length is refused", {{TimeRange{sec(1), sec(-1)}, 0, false}}, {}},
        {"no length inserts nothing", {{span(1, 1), 0, true}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CompositionTrack composed(1, media_type::video);
        // Acceptance is checked apart from the result, because an insert of no length and a
        // refused one both leave the track without segments.
        for (const auto &step : c.steps)
            EXPECT_EQ(composed.insertTimeRange(step.range, source, track, sec(step.at)).has_value(), step.accepted);
        expectPieces(composed, c.result);
    }
}

TEST(CompositionTrack, ScalingStretchesTheRangeAndShiftsWhatFollows)
{
    const auto source = std::make_shared<TenSeconds>();
    const AssetTrack track = source->tracks()[0];
    CompositionTrack composed(1, media_type::video);
    ASSERT_TRUE(composed.insertTimeRange(span(0, 3), source, track, sec(0)).has_value());
    ASSERT_TRUE(composed.insertTimeRange(span(6, 8), source, track, sec(3)).has_value());
    // Target 2-4 holds the last second of the first piece and the first second of the next.
    // Stretching 2 s to 8 s makes each of them 4 s long, at 2-6 and 6-10, and the untouched rest
    // moves from 4-5 to 10-11.
    ASSERT_TRUE(composed.scaleTimeRange(span(2, 4), sec(8)).has_value());  // over the boundary, four times
    expectPieces(composed, {{false, 0, 2, 0, 2}, {false, 2, 3, 2, 6}, {false, 6, 7, 6, 10}, {false, 7, 8, 10, 11}});
    EXPECT_EQ(composed.end(), sec(11));
    // The segment under a time, half-open.
    EXPECT_DOUBLE_EQ(composed.segment(sec(6))->source.start.seconds(), 6);
    // The last segment covers 10-11 without its end, so nothing lies at 11.
    EXPECT_EQ(composed.segment(sec(11)), nullptr);
    // Splitting a stretched segment keeps source and target in proportion.
    ASSERT_TRUE(composed.insertTimeRange(span(9, 10), source, track, sec(4)).has_value());
    // Time 4 is halfway through target 2-6, which plays source 2-3, so the cut falls at source
    // 2.5. Each half keeps 2 s of target, and all that follows the inserted second moves one
    // second later.
    expectPieces(composed, {{false, 0, 2, 0, 2},
                            {false, 2, 2.5, 2, 4},
                            {false, 9, 10, 4, 5},
                            {false, 2.5, 3, 5, 7},
                            {false, 6, 7, 7, 11},
                            {false, 7, 8, 11, 12}});
    // A range reaching past the end scales only its part inside, in proportion.
    ASSERT_TRUE(composed.scaleTimeRange(span(11, 13), sec(1)).has_value());
    // Only 11-12 of the range 11-13 lies inside the track. That is half of it, so it gets half of
    // the new second, and the end becomes 11 + 0.5.
    EXPECT_EQ(composed.end(), sec(11.5));
    EXPECT_FALSE(composed.scaleTimeRange(span(1, 2), MediaTime::invalid()).has_value());
}

TEST(Composition, TracksTakeTheFirstSourceAndTheLongestTrackIsTheDuration)
{
    const auto source = std::make_shared<TenSeconds>();
    auto composition = Composition::make();
    auto video = composition->addMutableTrack(media_type::video);
    auto sound = composition->addMutableTrack(media_type::audio);
    EXPECT_EQ(video->trackID(), 1);
    EXPECT_EQ(sound->trackID(), 2);
    // Identifier 2 already went to the sound track, so asking for it explicitly yields no track.
    EXPECT_EQ(composition->addMutableTrack(media_type::audio, 2), nullptr);  // identifier taken
    ASSERT_TRUE(video->insertTimeRange(span(0, 4), source, source->tracks()[0], sec(1)).has_value());
    // Four seconds inserted at 1 end at 5, with a gap before them; the empty sound track adds
    // nothing.
    EXPECT_EQ(composition->duration(), sec(5));
    const auto info = composition->firstTrack(media_type::video);
    ASSERT_TRUE(info);
    // The size and frame rate come from the source track, although the composed track begins with
    // a gap.
    EXPECT_EQ(info->naturalSize, (Size{640, 480}));
    EXPECT_FLOAT_EQ(info->nominalFrameRate, 60);
}

TEST(AudioMix, RampsAreHalfOpenAndReplaceWhatTheyOverlap)
{
    AudioMixInputParameters input(1);
    EXPECT_EQ(input.volume(sec(3)), 1.0f);  // no ramp: full volume
    input.setVolumeRamp(0, 0, span(0, 2));
    input.setVolumeRamp(1, 1, span(2, 4));
    input.setVolumeRamp(0, 1, span(4, 6));
    // The first two ramps meet at 2: just before it the first one applies, and at 2 itself the
    // second does.
    EXPECT_EQ(input.volume(sec(1.999)), 0.0f);
    EXPECT_EQ(input.volume(sec(2)), 1.0f);
    // Halfway through 4-6, a ramp from 0 to 1 has reached 0.5.
    EXPECT_FLOAT_EQ(input.volume(sec(5)), 0.5f);
    EXPECT_EQ(input.volume(sec(7)), 1.0f);  // the last ramp's end volume holds
    input.setVolumeRamp(0.25f, 0.25f, span(1, 3));
    // The new ramp over 1-3 overlaps both 0-2 and 2-4, and they are removed whole, not trimmed. It
    // and the ramp over 4-6 are the two left.
    ASSERT_EQ(input.volumeRamps().size(), 2u);
    // With 0-2 gone, 0.5 lies before the first ramp and is back at full volume.
    EXPECT_EQ(input.volume(sec(0.5)), 1.0f);
    EXPECT_EQ(input.volume(sec(2.5)), 0.25f);
}

}  // namespace
}  // namespace appkit
