// Trims that do not fit their clip, clips that play twice and slowed spans too long
// to count: from the editor, from stored records, and saved again.

#include <VantorAppKit/EditedVideo.h>
#include <VantorAppKit/VideoEditor.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Clips.h"
#include "support/Scratch.h"
#include "support/Times.h"

namespace appkit {
namespace {

using Json = nlohmann::json;
using testing::sec;
using testing::span;
using testing::trimmed;

// Builds stored project records as nested JSON (times inside edits inside a project) and sends
// unfit trims through three entrances: VideoEditor::trim, editedVideoFromJson, and
// EditedVideo::make with setEdits. The editor refuses whatever leaves the clip and changes
// nothing, while the reader and the maker hold an ordered trim to the clip and refuse a reversed
// one with ProjectError::invalidTrim. The fixture copies its clips into a scratch folder, and
// records name them relative to that folder. Projects that pass are measured by their trimmed
// range, the start of the second clip and the composition's length, and some are written and read
// again.
Json timeJson(std::int64_t value, std::int32_t timescale)
{
    return Json{{"value", value}, {"timescale", timescale}, {"flags", 1}, {"epoch", 0}};
}

// Left out, slowMo becomes a JSON null, so the edit has no slowed span. The inner {0, 0} turns
// into an array because its first element is not a string; a pair led by a string would be taken
// as a key and its value.
Json editJson(const Json &start, const Json &end, const Json &slowMo = nullptr)
{
    return Json{{"startTime", start},         {"endTime", end},           {"slowMoRange", slowMo},
                {"mute", false},              {"transform", nullptr},     {"previewScale", 1},
                {"previewTranslation", {0, 0}}, {"cropSize", nullptr},     {"filter", nullptr}};
}

// The keys of editMap are the same file names as in urls. For a project without edits pass
// Json::object(), because an empty Json would be null and not an object.
Json projectJson(const std::vector<std::string> &urls, const Json &editMap)
{
    return Json{{"fullEdit", nullptr}, {"editMap", editMap},  {"urls", urls},
                {"orientation", {1, 0, 0, 1, 0, 0}}, {"captureDate", 0}, {"identifier", "p"},
                {"hasWatermark", false}};
}

// A folder of clips: "fast.mov" (120 fps, 2 s) and "sound.mov" (30 fps, 4 s).
class ClipFolder : public ::testing::Test {
protected:
    // The scratch folder is a member, so it exists before this runs, and each test gets its own
    // copies because gtest makes a new fixture for every test.
    void SetUp() override
    {
        std::filesystem::copy_file(testing::clip(testing::kClip120), scratch / "fast.mov");
        std::filesystem::copy_file(testing::clip(testing::kClip30WithSine), scratch / "sound.mov");
    }
    // For records that are expected to load. A refusal is reported with its description and gives
    // null, so callers assert the pointer before using it.
    std::shared_ptr<EditedVideo> read(const Json &record) const
    {
        auto video = editedVideoFromJson(record, scratch.path());
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns one.
        EXPECT_TRUE(video.has_value()) << (video ? "" : video.error().description());
        return video ? *video : nullptr;
    }
    const testing::ScratchFolder scratch{"appkit-trim"};
};

// The two clips make a 6 s project, so the limits are 2 s for clip 0, 4 s for clip 1 and 6 s for
// the whole.
TEST_F(ClipFolder, TheEditorRefusesTrimsOutsideTheClipAndChangesNothing)
{
    const auto fast = URLAsset::make(scratch / "fast.mov");    // 2 s
    const auto sound = URLAsset::make(scratch / "sound.mov");  // 4 s
    struct Case {
        const char *name;
        std::optional<double> start, end;
        // Index of the clip to trim; without one the trim is of the whole project.
        std::optional<std::ptrdiff_t> clip;
        bool accepted;
    };
    // The limits themselves are accepted (2, 4 and 6 s) and half a second more is refused. Equal
    // start and end are accepted too, so a trim may be empty but not reversed.
    const std::vector<Case> cases = {
        {"the whole clip", 0, 2, 0, true},
        {"inside", 0.5, 1.5, 0, true},
        {"of no length", 1, 1, 0, true},
        {"an end only", std::nullopt, 1.5, 0, true},
        {"reversed", 1.5, 0.5, 0, false},
        {"a start after the clip's end", 3, std::nullopt, 0, false},
        {"a start before zero", -0.5, 1, 0, false},
        {"an end after the clip's end", 0, 2.5, 0, false},
        {"the second clip to its end", 1, 4, 1, true},
        {"the second clip past its end", 1, 4.5, 1, false},
        {"the whole project", 1, 6, std::nullopt, true},
        {"past the whole project", 1, 6.5, std::nullopt, false},
        {"the whole project reversed", 5, 1, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor for each row, because an edit left by an accepted trim would count in the
        // next one.
        VideoEditor editor(*EditedVideo::make({fast, sound}, {}, {}, nullptr, {}, "p", false).value());
        const auto before = editor.editedVideo()->trimmedDuration();
        const auto result = editor.trim(c.start ? std::optional(sec(*c.start)) : std::nullopt,
                                        c.end ? std::optional(sec(*c.end)) : std::nullopt, c.clip);
        EXPECT_EQ(result.has_value(), c.accepted);
        const auto after = editor.editedVideo();
        if (!c.accepted) {
            EXPECT_EQ(result.error(), EditorError::invalidTrim);
            // A refused trim must not leave an edit behind, not even one without effect; the next
            // line checks the same for the rows that trim the whole project.
            EXPECT_TRUE(after->edits().empty());
            EXPECT_FALSE(editor.fullClipEdit());
            EXPECT_EQ(after->trimmedDuration(), before);
        }
        // Holds for refused and accepted rows alike: the first clip's length is never negative,
        // and the second clip starts where the first ends.
        EXPECT_GE(after->trimmedDuration(0), MediaTime::zero());
        EXPECT_EQ(after->time(1), after->trimmedDuration(0));
    }
    // An existing edit's other end counts: its start cannot be moved past its end.
    VideoEditor editor(*EditedVideo::make({fast, sound}, {}, {}, nullptr, {}, "p", false).value());
    ASSERT_TRUE(editor.trim(sec(0.5), sec(1), 0));
    // 1.5 s lies inside the 2 s clip, so only the end at 1 s, kept from the trim before, makes
    // this one reversed. The length stays 1 - 0.5 = 0.5 s.
    EXPECT_EQ(editor.trim(sec(1.5), std::nullopt, 0).error(), EditorError::invalidTrim);
    EXPECT_EQ(editor.editedVideo()->trimmedDuration(0), sec(0.5));
}

TEST_F(ClipFolder, StoredTrimsAreHeldToTheClip)
{
    struct Case {
        const char *name;
        Json start, end;
        std::optional<TimeRange> expected;  // of the fast clip (2 s); none: refused
    };
    // Values are divided by their timescale: 300 / 600 is 0.5 s. Each end is held to 0-2 s by
    // itself, so 5 to 7 s becomes the empty span at 2 s, and 6000 / 600 = 10 s becomes 2 s. An end
    // with no valid time counts as the clip's end.
    const std::vector<Case> cases = {
        {"in order", timeJson(300, 600), timeJson(900, 600), span(0.5, 1.5)},
        {"reversed", timeJson(3, 1), timeJson(1, 1), std::nullopt},
        {"reversed inside the clip", timeJson(1200, 600), timeJson(600, 600), std::nullopt},
        {"a negative start", timeJson(-600, 600), timeJson(600, 600), span(0, 1)},
        {"an end past the clip", timeJson(0, 600), timeJson(6000, 600), span(0, 2)},
        {"both past the clip", timeJson(5, 1), timeJson(7, 1), span(2, 2)},
        {"an end that is no time", timeJson(1, 1), Json{{"value", 0}, {"timescale", 0}, {"flags", 0}, {"epoch", 0}},
         span(1, 2)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json record = projectJson({"fast.mov", "sound.mov"}, {{"fast.mov", editJson(c.start, c.end)}});
        if (!c.expected) {
            const auto refused = editedVideoFromJson(record, scratch.path());
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error().code, ProjectError::invalidTrim) << refused.error().description();
            // The description has to name the clip, since one record can hold edits for several.
            EXPECT_NE(refused.error().description().find("fast.mov"), std::string::npos);
            continue;
        }
        const auto video = read(record);
        ASSERT_TRUE(video);
        const auto edit = video->editForAsset(*video->assets()[0]);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->trimmedRange(), *c.expected);
        // The other clip plays whole, right after this one, in the preview too.
        EXPECT_EQ(video->time(1), c.expected->duration);
        EXPECT_EQ(video->trimmedDuration(), c.expected->duration + sec(4));
        EXPECT_EQ(video->composition()->duration(), c.expected->duration + sec(4));
        // What is written reads back unchanged.
        const auto text = toJsonText(*video);
        ASSERT_TRUE(text.has_value());
        const auto again = read(Json::parse(*text));
        ASSERT_TRUE(again);
        // Compared with the first saved text and not with the record, because a trim that was held
        // is written as held. A failed save gives an empty string here, which shows as a
        // difference.
        EXPECT_EQ(toJsonText(*again).value_or(""), *text);
    }
    // A clip that cannot be read keeps its stored trim when it is in order.
    const auto missing = read(projectJson({"gone.mov"}, {{"gone.mov", editJson(timeJson(4, 1), timeJson(9, 1))}}));
    ASSERT_TRUE(missing);
    // Without a readable file there is no length to hold the trim to, so 4-9 s stays as stored.
    // Its order can still be judged, which the reversed record below shows.
    EXPECT_EQ(missing->editForAsset(*missing->assets()[0])->trimmedRange(), span(4, 9));
    const auto reversed =
        editedVideoFromJson(projectJson({"gone.mov"}, {{"gone.mov", editJson(timeJson(9, 1), timeJson(4, 1))}}),
                            scratch.path());
    ASSERT_FALSE(reversed.has_value());
    EXPECT_EQ(reversed.error().code, ProjectError::invalidTrim);
    // A reversed full-clip trim too; one past the project's end is held to it.
    Json wholeReversed = projectJson({"fast.mov", "sound.mov"}, Json::object());
    // Full-clip times are on the project's timeline of 2 + 4 = 6 s, so 5 and 1 are both within it
    // and only their order is wrong.
    wholeReversed["fullEdit"] = editJson(timeJson(5, 1), timeJson(1, 1));
    const auto refusedWhole = editedVideoFromJson(wholeReversed, scratch.path());
    ASSERT_FALSE(refusedWhole.has_value());
    EXPECT_EQ(refusedWhole.error().code, ProjectError::invalidTrim);
    Json wholeLong = projectJson({"fast.mov", "sound.mov"}, Json::object());
    wholeLong["fullEdit"] = editJson(timeJson(1, 1), timeJson(3600, 1));
    const auto held = read(wholeLong);
    ASSERT_TRUE(held);
    // The end at 3600 s is held to 6 s, which leaves 6 - 1 = 5 s.
    EXPECT_EQ(held->composition()->duration(), sec(5));
}

// Projects made directly (not by the editor or the reader) meet the same checks:
// each row trims the first of two clips (2 s and 4 s); a refused one makes no
// project, a held one plays and exports the clip's part and the other clip whole.
TEST_F(ClipFolder, ProjectsMadeDirectlyCheckTheirTrims)
{
    const auto fast = URLAsset::make(scratch / "fast.mov");    // 2 s
    const auto sound = URLAsset::make(scratch / "sound.mov");  // 4 s
    const MediaTime hour = sec(3600);
    struct Case {
        const char *name;
        MediaTime start, end;
        std::optional<TimeRange> expected;  // none: refused
    };
    // Order is judged on the times as given, not as held: 5 to 3 s would be held to 2 and 2, and
    // -1 to -2 s to 0 and 0, yet both are refused. A time that is no time stands for the clip's
    // own start or end.
    const std::vector<Case> cases = {
        {"the whole clip", sec(0), sec(2), span(0, 2)},
        {"inside", sec(0.5), sec(1.5), span(0.5, 1.5)},
        {"of no length", sec(1), sec(1), span(1, 1)},
        {"reversed", sec(1.5), sec(0.5), std::nullopt},
        {"reversed past the clip", sec(5), sec(3), std::nullopt},
        {"reversed below zero", sec(-1), sec(-2), std::nullopt},
        {"from an infinity back", MediaTime::positiveInfinity(), sec(1), std::nullopt},
        {"a start before zero", sec(-0.5), sec(1), span(0, 1)},
        {"an end an hour past the clip", sec(0.5), hour, span(0.5, 2)},
        {"both past the clip", sec(3), sec(5), span(2, 2)},
        {"to an infinity", sec(1), MediaTime::positiveInfinity(), span(1, 2)},
        {"an end that is no time", sec(1), MediaTime::invalid(), span(1, 2)},
        {"a start that is no time", MediaTime::indefinite(), sec(1.5), span(0, 1.5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditFields fields;
        fields.start = c.start;
        fields.end = c.end;
        const auto made = EditedVideo::make({fast, sound}, {{fast, Edit::make(fast, fields)}}, {}, nullptr, {}, "p",
                                            false);
        if (!c.expected) {
            ASSERT_FALSE(made.has_value());
            EXPECT_EQ(made.error().code, ProjectError::invalidTrim) << made.error().description();
            continue;
        }
        ASSERT_TRUE(made.has_value()) << made.error().description();
        const auto &video = *made;
        EXPECT_EQ(video->editForAsset(*fast)->trimmedRange(), *c.expected);
        EXPECT_EQ(video->time(1), c.expected->duration);
        EXPECT_EQ(video->composition()->duration(), c.expected->duration + sec(4));
        video->prepareForExport();
        // The length is asked for again because preparing for export must not bring back the trim
        // as it was given.
        EXPECT_EQ(video->composition()->duration(), c.expected->duration + sec(4));
    }

    // The full-clip edit: reversed is refused, past the end held to the project.
    auto whole = [&](MediaTime start, MediaTime end) {
        EditFields fields;
        fields.start = start;
        fields.end = end;
        // A full-clip edit belongs to no asset, hence the null. The result is returned unchecked
        // so that the callers can look at its error.
        return EditedVideo::make({fast, sound}, {}, {}, Edit::make(nullptr, fields), {}, "p", false);
    };
    const auto reversed = whole(sec(4), sec(1));
    ASSERT_FALSE(reversed.has_value());
    EXPECT_EQ(reversed.error().code, ProjectError::invalidTrim);
    const auto past = whole(sec(1), hour);
    ASSERT_TRUE(past.has_value());
    EXPECT_EQ((*past)->composition()->duration(), sec(5));

    // Edits set afterwards: a refusal keeps the edits there were.
    const auto video = EditedVideo::make({fast, sound}, {{fast, trimmed(fast, 0.5, 1.5)}}, {}, nullptr, {}, "p", false);
    ASSERT_TRUE(video.has_value());
    // setEdits takes its map by URL, while make takes it by asset.
    const auto refused = (*video)->setEdits({{fast->url(), trimmed(fast, 1.5, 0.5)}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, ProjectError::invalidTrim);
    EXPECT_EQ((*video)->editForAsset(*fast)->trimmedRange(), span(0.5, 1.5));
    ASSERT_TRUE((*video)->setEdits({{sound->url(), trimmed(sound, 1, 60)}}).has_value());
    EXPECT_EQ((*video)->editForAsset(*sound)->trimmedRange(), span(1, 4));
    (*video)->prepareForExport();
    // The new map replaces the old one: the first clip has lost its 0.5-1.5 s trim and plays its
    // whole 2 s, next to 4 - 1 = 3 s of the second. Had the maps been merged, this would be 1 + 3
    // = 4 s.
    EXPECT_EQ((*video)->composition()->duration(), sec(2 + 3));
}

TEST_F(ClipFolder, AClipThatPlaysTwiceSavesLoadsAndSavesAgainTheSame)
{
    // The edit map is keyed by file name, so two plays of one file cannot have different edits.
    // The trim is 0.5-2 s, 1.5 s for each play.
    const Json record = projectJson({"fast.mov", "sound.mov", "fast.mov"},
                                    {{"fast.mov", editJson(timeJson(300, 600), timeJson(1200, 600))}});
    const auto video = read(record);
    ASSERT_TRUE(video);
    // Both plays carry the file's one edit.
    EXPECT_EQ(video->trimmedDuration(), sec(1.5 + 4 + 1.5));
    EXPECT_EQ(video->composition()->duration(), sec(7));
    EXPECT_EQ(video->time(1), sec(1.5));
    const auto first = toJsonText(*video);
    ASSERT_TRUE(first.has_value()) << first.error().description();
    // One entry for the file's edit.
    EXPECT_EQ(Json::parse(*first)["urls"], record["urls"]);
    EXPECT_EQ(Json::parse(*first)["editMap"].size(), 1u);
    const auto loaded = read(Json::parse(*first));
    ASSERT_TRUE(loaded);
    const auto second = toJsonText(*loaded);
    ASSERT_TRUE(second.has_value()) << second.error().description();
    EXPECT_EQ(*second, *first);

    // The same through the editor: a later change is saved, not lost.
    VideoEditor editor(*loaded);
    // Clip 1 is sound.mov, which has no entry in the record, so saving has to add one beside the
    // edit that fast.mov shares between its plays.
    editor.mute(true, 1);
    const auto edited = toJsonText(*editor.editedVideo());
    ASSERT_TRUE(edited.has_value()) << edited.error().description();
    EXPECT_TRUE(Json::parse(*edited)["editMap"]["sound.mov"]["mute"].get<bool>());
    EXPECT_EQ(Json::parse(*edited)["urls"], record["urls"]);
}

// Four times 2^62 is 2^64, whose low 64 bits are all zero, so a product that wrapped could pass
// for an empty clip. Positive infinity keeps it apart from any real length.
TEST_F(ClipFolder, SlowedSpansTooLongToCountSaturate)
{
    // The clip cannot be read: its stored trim stays, and so does a slowed span of
    // 2^62 s, which at four times its length does not fit in 64 bits.
    const Json huge = Json{{"start", timeJson(0, 1)}, {"end", timeJson(std::int64_t(1) << 62, 1)}};
    const auto video = read(projectJson(
        {"gone.mov", "fast.mov"},
        {{"gone.mov", editJson(timeJson(0, 1), timeJson(std::int64_t(1) << 62, 1), huge)},
         {"fast.mov", editJson(timeJson(0, 600), timeJson(1200, 600), {{"start", timeJson(0, 600)},
                                                                       {"end", timeJson(600, 600)}})}}));
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->editedDuration(0).isPositiveInfinity()) << text(video->editedDuration(0));
    // One infinite clip makes the sum infinite as well.
    EXPECT_TRUE(video->editedDuration().isPositiveInfinity()) << text(video->editedDuration());
    // The clip that can be counted still is: 1 s slowed by 4, then 1 s.
    EXPECT_EQ(video->editedDuration(1), sec(5));
    video->prepareForExport();
    // Only that a composition exists is checked, since the first clip has no file to read and no
    // finite edited length.
    EXPECT_TRUE(video->composition());
}

}  // namespace
}  // namespace appkit
