// Timeline arithmetic of projects and the compositions built from their clips,
// on clips made by ffmpeg.

#include <VantorAppKit/EditedVideo.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Clips.h"
#include "support/Times.h"

namespace appkit {
namespace {

using testing::sec;
using testing::span;
using testing::trimmed;

// One expected piece of a track. For an empty piece, a gap that just takes up time, the source is
// not compared and may be left as {}.
struct Segment {
    bool empty;
    TimeRange source;
    TimeRange target;
};

// Compares a track with the expected pieces in order. The function returns void because the ASSERT
// macros need that; a failed ASSERT leaves only this helper, and the calling test goes on.
void expectSegments(const CompositionTrack &track, const std::vector<Segment> &expected)
{
    const auto &segments = track.segments();
    // Must come before the loop, which indexes the track's segments by the length of the expected
    // list.
    ASSERT_EQ(segments.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "segment " << i);
        EXPECT_EQ(segments[i].isEmpty(), expected[i].empty);
        if (!expected[i].empty) {
            EXPECT_EQ(segments[i].source, expected[i].source) << segments[i].source.start.seconds();
        }
        EXPECT_EQ(segments[i].target, expected[i].target) << segments[i].target.start.seconds();
    }
}

// Gives the first track of the type, or null if there is none. The tests dereference the result
// directly, so they ask only for types that the composition must have.
std::shared_ptr<CompositionTrack> trackOf(const Composition &composition, platform::media::FourCharCode type)
{
    for (const auto &track : composition.compositionTracks())
        if (track->mediaType() == type)
            return track;
    return nullptr;
}

// Gives each test two freshly loaded clips: fast, 2 s at 120 fps without sound, and withSound, 4 s
// at 30 fps with sound. Expected times in the tests are worked out from these lengths.
class Timeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        fast = URLAsset::make(testing::clip(testing::kClip120));
        withSound = URLAsset::make(testing::clip(testing::kClip30WithSine));
        // A fatal failure in SetUp keeps the test body from running, so a clip that cannot be
        // loaded is reported here and not as a row of wrong durations.
        ASSERT_FALSE(fast->loadError()) << fast->loadError()->description();
        ASSERT_FALSE(withSound->loadError()) << withSound->loadError()->description();
    }

    // Builds a project from clips in timeline order, with the edits looked up by asset; a clip
    // without an entry plays whole. value() throws if the project is refused, so a test that
    // expects a refusal calls EditedVideo::make itself.
    std::shared_ptr<EditedVideo> project(std::vector<std::shared_ptr<URLAsset>> clips, const AssetEdits &edits,
                                         std::shared_ptr<Edit> fullClipEdit = nullptr)
    {
        return EditedVideo::make(std::move(clips), edits, {}, std::move(fullClipEdit),
                                 std::chrono::system_clock::now(), "id", false).value();
    }

    std::shared_ptr<URLAsset> fast, withSound;
};

TEST_F(Timeline, ProbedClipsReportTheirTracks)
{
    EXPECT_EQ(fast->duration(), MediaTime::make(2, 1));
    EXPECT_EQ(withSound->duration(), MediaTime::make(4, 1));
    EXPECT_FLOAT_EQ(EditedVideo::nominalFrameRate(*fast).value(), 120.0f);
    EXPECT_FLOAT_EQ(EditedVideo::nominalFrameRate(*withSound).value(), 30.0f);
    EXPECT_FALSE(fast->firstTrack(media_type::audio));
    ASSERT_TRUE(withSound->firstTrack(media_type::audio));
    // The parentheses around the size are needed: the preprocessor does not see braces as grouping
    // and would split the macro argument at the comma.
    EXPECT_EQ(fast->firstTrack(media_type::video)->naturalSize, (Size{64, 48}));
    // Making an asset from a missing file does not fail. The asset has zero length and no tracks,
    // and the reason is kept in loadError.
    const auto missing = URLAsset::make("/nowhere/clip.mov");
    EXPECT_EQ(missing->duration(), MediaTime::zero());
    EXPECT_TRUE(missing->tracks().empty());
    EXPECT_EQ(missing->loadError()->code, AssetError::fileNotFound);
}

// A 120 fps clip trimmed to 0.5-2 s, slowed over 1-1.5 s, then a 30 fps clip
// with sound trimmed to 1-4 s, slowed over 2-3 s.
TEST_F(Timeline, TrimmedClipsWithSlowMotionGiveTheirDurationsAndSegments)
{
    // In slow motion the 120 fps clip plays at 120 / 30 = 4 times its length, while the 30 fps
    // clip has factor 1 and keeps its length even where a span is marked.
    const AssetEdits edits = {{fast, trimmed(fast, 0.5, 2.0, span(1.0, 1.5))},
                              {withSound, trimmed(withSound, 1, 4, span(2, 3))}};
    const auto video = project({fast, withSound}, edits);
    // The three lengths differ in what they count: 2 + 4 = 6 s of source, 1.5 + 3 = 4.5 s after
    // trimming, and 3 + 3 = 6 s with slow motion. That the first and the last are equal is chance.
    EXPECT_EQ(video->originalDuration(), sec(6));
    EXPECT_EQ(video->trimmedDuration(0), sec(1.5));
    EXPECT_EQ(video->trimmedDuration(), sec(4.5));
    EXPECT_EQ(video->editedDuration(0), sec(3));  // 1 s + 0.5 s x 4
    EXPECT_EQ(video->editedDuration(1), sec(3));  // factor 1
    EXPECT_EQ(video->editedDuration(), sec(6));
    // The start of the second clip is given on the trimmed timeline, the one the preview uses, and
    // not on the slowed one, where it would be 3 s.
    EXPECT_EQ(video->time(1), sec(1.5));

    // Preview: recorded speed, the trimmed timeline.
    EXPECT_EQ(video->composition()->duration(), sec(4.5));
    expectSegments(*trackOf(*video->composition(), media_type::video),
                   {{false, span(0.5, 2), span(0, 1.5)}, {false, span(1, 4), span(1.5, 4.5)}});
    // The first clip has no sound, so the audio track opens with a gap of its trimmed length.
    // Without the gap the sound of the second clip would start 1.5 s early.
    expectSegments(*trackOf(*video->composition(), media_type::audio),
                   {{true, {}, span(0, 1.5)}, {false, span(1, 4), span(1.5, 4.5)}});

    // Export: the slowed span stretched four times.
    video->prepareForExport();
    // Fetched after prepareForExport, because that call changes what the composition contains; the
    // checks above hold only for the preview.
    const auto &composition = *video->composition();
    EXPECT_EQ(composition.duration(), video->editedDuration());
    // Each clip is cut into the parts before, inside and after its slow span. The source from 1.0
    // to 1.5 s fills 0.5 to 2.5 s of the target, 2 s for 0.5 s. The second clip is cut as well,
    // but with factor 1 its parts keep their lengths.
    expectSegments(*trackOf(composition, media_type::video), {
                                                                 {false, span(0.5, 1.0), span(0, 0.5)},
                                                                 {false, span(1.0, 1.5), span(0.5, 2.5)},
                                                                 {false, span(1.5, 2.0), span(2.5, 3.0)},
                                                                 {false, span(1, 2), span(3, 4)},
                                                                 {false, span(2, 3), span(4, 5)},
                                                                 {false, span(3, 4), span(5, 6)},
                                                             });
    // The gap grows with the picture: the first clip now lasts 3 s, so the sound of the second
    // starts at 3 s and not at 1.5 s.
    expectSegments(*trackOf(composition, media_type::audio), {
                                                                 {true, {}, span(0, 3)},
                                                                 {false, span(1, 2), span(3, 4)},
                                                                 {false, span(2, 3), span(4, 5)},
                                                                 {false, span(3, 4), span(5, 6)},
                                                             });
    // The audio track is made at the first clip with sound: the earlier clip has no ramp.
    ASSERT_EQ(video->audioMix().inputParameters.size(), 1u);
    const auto &ramps = video->audioMix().inputParameters[0]->volumeRamps();
    ASSERT_EQ(ramps.size(), 1u);
    // The ramp follows the export timeline too, covering the second clip at its new place from 3
    // to 6 s.
    EXPECT_EQ(ramps[0].timeRange, span(3, 6));
    EXPECT_EQ(ramps[0].startVolume, 1.0f);
}

// Only the part of the slow span inside the trim from 0.5 to 2 s is stretched. A span over 1.75-3
// s meets it for 0.25 s, which gives 1.25 + 0.25 x 4 = 2.25 s.
TEST_F(Timeline, SlowMotionCountsOnlyWhereItMeetsTheTrim)
{
    struct Case {
        const char *name;
        std::optional<TimeRange> slowMo;
        MediaTime edited;
    };
    // The clip is trimmed to 0.5-2 s (1.5 s).
    const std::vector<Case> cases = {
        {"inside", span(1, 1.5), sec(3)},
        {"over the start", span(0, 1), sec(1 + 0.5 * 4)},
        {"over the end", span(1.75, 3), sec(1.25 + 0.25 * 4)},
        {"outside", span(2.5, 3), sec(1.5)},
        {"of no length", span(1, 1), sec(1.5)},
        {"none", std::nullopt, sec(1.5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto video = project({fast}, {{fast, trimmed(fast, 0.5, 2.0, c.slowMo)}});
        // The length is checked twice, first as computed from the edits and then as built by the
        // export. The two come about in different ways and must agree for each overlap.
        EXPECT_EQ(video->editedDuration(), c.edited);
        video->prepareForExport();
        EXPECT_EQ(video->composition()->duration(), c.edited);
    }
}

// The rate is rounded to a whole number before the division, so 119.88 counts as 120 and gives 4,
// and 23.976 counts as 24 and gives 0.8. A rate of 0 gives factor 0.
TEST(SlowMotion, FactorIsTheRoundedRateOverThirty)
{
    const std::vector<std::pair<float, float>> cases = {{120, 4},    {119.88f, 4}, {240, 8},     {59.94f, 2},
                                                        {60, 2},     {29.97f, 1},  {30, 1},      {24, 0.8f},
                                                        {23.976f, 0.8f}, {25, 25.0f / 30}, {29.5f, 1}, {0, 0}};
    for (const auto &[rate, factor] : cases)
        EXPECT_FLOAT_EQ(EditedVideo::slowMoScaleFactor(rate), factor) << rate;
    // For a clip of 1800/600, which is 3 s, the default slow span runs from 1 s to 2 s, its middle
    // third.
    EXPECT_EQ(EditedVideo::defaultSlowMoStart(MediaTime::make(1800, 600)), MediaTime::make(600, 600));
    EXPECT_EQ(EditedVideo::defaultSlowMoEnd(MediaTime::make(1800, 600)), MediaTime::make(1200, 600));
    // Checked on its own because == ignores how a time is expressed; 2/1 would pass the line
    // above.
    EXPECT_EQ(EditedVideo::defaultSlowMoEnd(MediaTime::make(1800, 600)).timescale, 600);
}

// At a cut, the two kinds of lookup differ on purpose. At 2 s, where the clips meet, index still
// gives clip 0, since its span includes its end, while edit and frame rate already come from clip
// 1.
TEST_F(Timeline, ClipSpansAreClosedForIndexAndHalfOpenForEditAndFrameRate)
{
    const auto fastEdit = trimmed(fast, 0, 2);
    const auto soundEdit = trimmed(withSound, 0, 2);
    const auto video = project({fast, withSound}, {{fast, fastEdit}, {withSound, soundEdit}});
    struct Case {
        double time;
        std::optional<std::size_t> index;
        std::optional<std::size_t> editOf;  // the clip whose edit and frame rate apply
    };
    // The outer edges differ as well. Before zero there is no index, but the first clip's edit
    // applies; at exactly 4 s the index is still 1, but no edit or rate applies any more.
    const std::vector<Case> cases = {{-0.5, std::nullopt, 0}, {0, 0, 0}, {1.999, 0, 0},
                                     {2, 0, 1},  {2.001, 1, 1},  {3, 1, 1},  {3.999, 1, 1},
                                     {4, 1, std::nullopt}, {4.001, std::nullopt, std::nullopt},
                                     {5, std::nullopt, std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.time << " s");
        EXPECT_EQ(video->index(sec(c.time)), c.index);
        const auto edit = video->edit(sec(c.time));
        const auto rate = video->nominalFrameRate(sec(c.time));
        if (!c.editOf) {
            EXPECT_EQ(edit, nullptr);
            EXPECT_FALSE(rate);
        } else {
            // Compares shared pointers, so the project has to hand back the very edit it was given
            // and not an equal copy.
            EXPECT_EQ(edit, *c.editOf == 0 ? fastEdit : soundEdit);
            // value_or turns a missing rate into 0, which fails the comparison without throwing
            // and lets the remaining times run.
            EXPECT_FLOAT_EQ(rate.value_or(0), *c.editOf == 0 ? 120.0f : 30.0f);
        }
    }
    // Negative infinity lies before the first clip and is treated like -0.5 s. Invalid and
    // indefinite times have no place on the timeline and find no edit.
    EXPECT_EQ(video->edit(MediaTime::negativeInfinity()), fastEdit);
    EXPECT_EQ(video->edit(MediaTime::invalid()), nullptr);
    EXPECT_EQ(video->edit(MediaTime::indefinite()), nullptr);
    // A clip of no length at the head is the clip under time zero for the index,
    // and covers no time for the edit.
    const auto emptyEdit = trimmed(fast, 1, 1);
    // The first clip is trimmed from 1 s to 1 s and so lasts zero seconds. Its closed span from 0
    // to 0 still contains time zero, so the index there is 0, and just after it the second clip
    // takes over.
    const auto empty = project({fast, withSound}, {{fast, emptyEdit}});
    EXPECT_EQ(empty->index(MediaTime::zero()), 0u);
    EXPECT_EQ(empty->index(sec(0.001)), 1u);
    EXPECT_EQ(empty->edit(MediaTime::zero()), nullptr);
}

TEST_F(Timeline, IndicesOutsideTheClipsGiveZero)
{
    const auto video = project({fast}, {});
    // With one clip, 0 is the only valid index. The type is signed so that -1 arrives as a
    // negative number; an index out of range gives zero and is not an error.
    for (const std::ptrdiff_t i : {-1, 1, 5}) {
        EXPECT_EQ(video->originalDuration(i), MediaTime::zero());
        EXPECT_EQ(video->trimmedDuration(i), MediaTime::zero());
        EXPECT_EQ(video->editedDuration(i), MediaTime::zero());
        EXPECT_EQ(video->time(i), MediaTime::zero());
    }
    // A project without clips is accepted and has zero length, so its lookups find nothing even at
    // time zero.
    const auto none = project({}, {});
    EXPECT_EQ(none->editedDuration(), MediaTime::zero());
    EXPECT_FALSE(none->index(MediaTime::zero()));
    EXPECT_FALSE(none->filter());
    // No clips: one empty video track, no natural size, no audio, an empty mix.
    ASSERT_EQ(none->composition()->compositionTracks().size(), 1u);
    EXPECT_TRUE(none->composition()->compositionTracks()[0]->segments().empty());
    EXPECT_FALSE(none->composition()->naturalSize());
    EXPECT_TRUE(none->audioMix().inputParameters.empty());
}

// The first clip has no edit and plays its 4 s aloud; the second is trimmed to 3 s and muted, so
// it is silent from 4 to 7 s. At exactly 4 s the volume is already 0, as the cut belongs to the
// later clip.
TEST_F(Timeline, MutedClipsAreSilentOverTheirSpans)
{
    const auto second = URLAsset::make(testing::clip(testing::kClip30WithSineCopy));
    const auto muted = project({withSound, second}, {{second, trimmed(second, 0, 3, std::nullopt, true)}});
    const auto &input = muted->audioMix().inputParameters.at(0);
    EXPECT_EQ(input->volume(sec(1)), 1.0f);
    EXPECT_EQ(input->volume(sec(4)), 0.0f);
    EXPECT_EQ(input->volume(sec(6.9)), 0.0f);
    // One ramp per clip on the shared audio track, the muted one included, which gets a ramp of
    // its own and not a gap.
    ASSERT_EQ(input->volumeRamps().size(), 2u);
    EXPECT_EQ(input->volumeRamps()[1].timeRange, span(4, 7));
}

// The full-clip edit works on the joined timeline after the clips' own edits, so its times count
// from the start of the project. Its mute can silence more, but a value of false does not bring
// back a clip that was muted on its own.
TEST_F(Timeline, TheFullClipEditTrimsClampedAndKeepsMutedClipsMuted)
{
    const auto second = URLAsset::make(testing::clip(testing::kClip30WithSineCopy));
    const AssetEdits edits = {{second, trimmed(second, 0, 3, std::nullopt, true)}};
    struct Case {
        const char *name;
        double start, end;
        bool mute;
        // An invalid duration marks the case in which the project must be refused.
        MediaTime duration;
        std::vector<std::pair<double, float>> volumes;  // time, volume
    };
    // Before the pass: 0-4 s at volume 1, 4-7 s muted.
    const std::vector<Case> cases = {
        {"whole, not muted", 0, 7, false, sec(7), {{1, 1}, {4.5, 0}, {6.5, 0}}},
        {"trimmed from 1 s, end clamped", 1, 100, false, sec(6), {{0.5, 1}, {3.5, 0}}},
        {"muted as a whole", 0, 7, true, sec(7), {{1, 0}, {6, 0}}},
        {"end before start is refused", 5, 2, false, MediaTime::invalid(), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditFields fields;
        fields.start = sec(c.start);
        fields.end = sec(c.end);
        fields.mute = c.mute;
        if (!c.duration.isValid()) {
            // Calls make directly, because the project helper would throw on the refusal. The
            // full-clip edit has no asset, since it applies to the joined clips and to no single
            // one.
            const auto refused = EditedVideo::make({withSound, second}, edits, {}, Edit::make(nullptr, fields),
                                                   std::chrono::system_clock::now(), "id", false);
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error().code, ProjectError::invalidTrim);
            continue;
        }
        const auto video = project({withSound, second}, edits, Edit::make(nullptr, fields));
        EXPECT_EQ(video->composition()->duration(), c.duration) << video->composition()->duration().seconds();
        if (c.volumes.empty())
            continue;
        ASSERT_EQ(video->audioMix().inputParameters.size(), 1u);
        for (const auto &[time, volume] : c.volumes)
            EXPECT_EQ(video->audioMix().inputParameters[0]->volume(sec(time)), volume) << time << " s";
    }
    // The lengths of the timeline do not see the full-clip edit.
    EditFields cut;
    cut.start = sec(1);
    cut.end = sec(2);
    // trimmedDuration still reports 4 + 3 = 7 s although the composition is cut to 1 s, so it must
    // not be used as the playing time once a full-clip edit is set.
    const auto video = project({withSound, second}, edits, Edit::make(nullptr, cut));
    EXPECT_EQ(video->trimmedDuration(), sec(7));
    EXPECT_EQ(video->composition()->duration(), sec(1));
}

// Gathers the clips that depart from the usual pattern: a rate under 30 fps, sound without
// picture, unequal picture sizes and a file that is not there.
TEST_F(Timeline, OtherFrameRatesAndClipsWithoutPicture)
{
    const auto slowRate = URLAsset::make(testing::clip(testing::kClip24));
    const auto sound = URLAsset::make(testing::clip(testing::kAudioOnly));
    // 24 fps: the slowed span is shortened to 0.8 of its length.
    const auto cinema = project({slowRate}, {{slowRate, trimmed(slowRate, 0, 1, span(0, 0.5))}});
    // The factor is 24 / 30 = 0.8, so the edit lasts 0.5 + 0.5 x 0.8 = 0.9 s and is shorter than
    // the trimmed 1 s.
    EXPECT_EQ(cinema->editedDuration(), sec(0.9));
    cinema->prepareForExport();
    EXPECT_EQ(cinema->composition()->duration(), sec(0.9));
    // No picture: counted as 120 fps in its length, not slowed in the export.
    const auto soundOnly = project({sound}, {{sound, trimmed(sound, 0, 1, span(0.5, 1))}});
    // Computed and exported lengths part here: the arithmetic gives 2.5 s, while the export leaves
    // the sound at 1 s. They cannot be taken as equal for a clip without picture.
    EXPECT_EQ(soundOnly->editedDuration(), sec(0.5 + 0.5 * 4));
    soundOnly->prepareForExport();
    EXPECT_EQ(soundOnly->composition()->duration(), sec(1));
    // The smallest width among all clips is the natural size.
    const auto mixed = project({slowRate, fast}, {});
    // The 64 x 48 clip is the second in the list, so the size does not simply come from the first
    // clip.
    EXPECT_EQ(mixed->composition()->naturalSize(), (Size{64, 48}));
    // A missing clip inserts nothing; the others still play.
    const auto missing = URLAsset::make("/nowhere/gone.mov");
    const auto gap = project({fast, missing, withSound}, {});
    // The missing clip counts as zero seconds but keeps its place in the list: 2 + 0 + 4 = 6 s,
    // and the clip at index 2 starts at 2 s.
    EXPECT_EQ(gap->composition()->duration(), sec(6));
    EXPECT_EQ(gap->time(2), sec(2));
}

// A look on a clip's own edit wins over the look of the full-clip edit, which is used when no clip
// has one. In the second project the first clip has no look, so the search goes on to the second
// clip before it falls back.
TEST_F(Timeline, TheProjectLookIsTheFirstClipLook)
{
    EditFields look;
    look.filter = FilterInfo{"Clip", std::nullopt, 1, false};
    EditFields fullLook;
    fullLook.filter = FilterInfo{"Whole", std::nullopt, 1, false};
    const auto plain = project({fast, withSound}, {}, Edit::make(nullptr, fullLook));
    EXPECT_EQ(plain->filter()->name, "Whole");
    const auto second =
        project({fast, withSound}, {{withSound, Edit::make(withSound, look)}}, Edit::make(nullptr, fullLook));
    EXPECT_EQ(second->filter()->name, "Clip");
}

}  // namespace
}  // namespace appkit
