// Projects: their stored record, the clip folder, the picture properties.

#include <VantorAppKit/EditedVideo.h>

#include <cmath>
#include <fstream>
#include <limits>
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

const std::string kGolden =
    R"({"fullEdit":{"startTime":{"value":0,"timescale":1,"flags":1,"epoch":0},)"
    R"("endTime":{"value":3000,"timescale":600,"flags":1,"epoch":0},"slowMoRange":null,"mute":false,)"
    R"("transform":null,"previewScale":1,"previewTranslation":[0,0],"cropSize":[2400,1000],)"
    R"("filter":{"name":"Sepia","identifier":"0F8FAD5B-D9CB-469F-A165-70867728950E","intensity":0.75,"isPreapplied":false}},)"
    R"("editMap":{"b.mov":{"startTime":{"value":600,"timescale":600,"flags":1,"epoch":0},)"
    R"("endTime":{"value":1800,"timescale":600,"flags":1,"epoch":0},)"
    R"("slowMoRange":{"start":{"value":900,"timescale":600,"flags":1,"epoch":0},"end":{"value":1200,"timescale":600,"flags":1,"epoch":0}},)"
    R"("mute":true,"transform":[1,0,0,1,0,0],"previewScale":2.5,"previewTranslation":[10,-4.5],"cropSize":null,)"
    R"("filter":null,"url":"file:///videos/b.mov"}},)"
    R"("urls":["a.mov","b.mov"],"orientation":[0,1,-1,0,0,0],"captureDate":787500000.25,)"
    R"("identifier":"project-1","hasWatermark":true})";

// A failed read is recorded with EXPECT, which does not stop the caller, and then gives null.
// Callers therefore need their own ASSERT_TRUE before using the result. Text that is not JSON
// throws from Json::parse instead.
std::shared_ptr<EditedVideo> read(const std::string &text, const std::filesystem::path &folder = "/videos")
{
    auto video = editedVideoFromJson(Json::parse(text), folder);
    EXPECT_TRUE(video.has_value()) << (video ? "" : video.error().description());
    return video ? *video : nullptr;
}

TEST(ProjectRecord, GoldenProjectReadsAndWritesByteExact)
{
    const auto video = read(kGolden);
    ASSERT_TRUE(video);
    ASSERT_EQ(video->assets().size(), 2u);
    EXPECT_EQ(video->clips()[0], "/videos/a.mov");
    EXPECT_EQ(video->clips()[1], "/videos/b.mov");
    // Two clips but one edit: a clip missing from editMap gets no entry here.
    ASSERT_EQ(video->edits().size(), 1u);
    const auto edit = video->editForAsset(*video->assets()[1]);
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->mute());
    // This compares pointers, so an asset that merely has an equal path would fail.
    EXPECT_EQ(edit->asset(), video->assets()[1]);  // the clip in the folder, not what the record named
    ASSERT_TRUE(video->fullClipEdit());
    EXPECT_EQ(video->fullClipEdit()->filter()->name, "Sepia");
    EXPECT_EQ(video->identifier(), "project-1");
    EXPECT_TRUE(video->hasWatermark());
    const auto written = toJsonText(*video);
    ASSERT_TRUE(written.has_value()) << written.error().description();
    EXPECT_EQ(*written, kGolden);
}

TEST(ProjectRecord, ClipsArePlacedInTheFolderWhereverTheirEditsSayTheyWere)
{
    Json record = Json::parse(kGolden);
    // Only the url inside the edit changes; the key stays b.mov. The key gives the file name and
    // the folder argument gives the place, so /elsewhere must not show up in the result.
    record["editMap"]["b.mov"]["url"] = "file:///elsewhere/b.mov";
    const auto video = read(record.dump(), "/data/EditedVideos");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->clips()[1], "/data/EditedVideos/b.mov");
    // Edits are looked up by full path in the folder, not by the bare name used as the key in the
    // record.
    EXPECT_TRUE(video->edits().contains("/data/EditedVideos/b.mov"));
}

TEST(ProjectRecord, AnOlderLookRecordKeepsItsLookOverTwoSaves)
{
    // This form has a look and no fullEdit. The look holds nothing but a name, so the identifier
    // must come out empty and the intensity must fall back to 0.5.
    const std::string older =
        R"({"editMap":{},"urls":[],"orientation":[1,0,0,1,0,0],"look":{"name":"Sepia"},"captureDate":0,)"
        R"("identifier":"old","hasWatermark":false})";
    auto video = read(older);
    ASSERT_TRUE(video);
    std::string previous;
    // The first pass checks what was read from the older form, the second what was read back from
    // the first save. A conversion that worked only once would fail in the second pass.
    for (int save = 0; save < 2; ++save) {
        ASSERT_TRUE(video->fullClipEdit());
        const auto &look = video->fullClipEdit()->filter();
        ASSERT_TRUE(look) << "save " << save;
        EXPECT_EQ(*look, (FilterInfo{"Sepia", std::nullopt, 0.5, false}));
        EXPECT_EQ(video->fullClipEdit()->start(), MediaTime::zero());
        // The older record gives no times, so the full edit made from the look has to span the
        // whole composition, starting at zero.
        EXPECT_EQ(video->fullClipEdit()->end(), video->composition()->duration());
        const auto text = toJsonText(*video);
        ASSERT_TRUE(text.has_value());
        // With the look key gone, the filter can survive the next read only through fullEdit.
        EXPECT_FALSE(Json::parse(*text).contains("look"));
        // The first pass has nothing to compare with. The second requires the same text again, so
        // saving an already converted project changes nothing.
        if (!previous.empty()) {
            EXPECT_EQ(*text, previous);
        }
        previous = *text;
        // This replaces the project that the look reference above points into, so that reference
        // must not be used past this line.
        video = read(*text);
        ASSERT_TRUE(video);
    }
}

TEST(ProjectRecord, AnOlderLookTakesTheTrimAndCropOfAStoredFullEdit)
{
    Json record = Json::parse(kGolden);
    // The doubled braces build an object with one pair; single braces would build the array
    // ["name", "Mono"].
    record["look"] = {{"name", "Mono"}};
    const auto video = read(record.dump());
    ASSERT_TRUE(video);
    const auto &full = video->fullClipEdit();
    // The look replaces the stored filter as a whole: the intensity is the default 0.5, not the
    // 0.75 stored with Sepia, and Sepia's identifier is not carried over.
    EXPECT_EQ(*full->filter(), (FilterInfo{"Mono", std::nullopt, 0.5, false}));
    EXPECT_EQ(full->end(), sec(5));
    EXPECT_EQ(full->cropSize(), (Size{2400, 1000}));
}

TEST(ProjectRecord, ClipNamesThatLeaveTheFolderAreRefusedAndNothingIsDeleted)
{
    const testing::ScratchFolder scratch("appkit-escape");
    const auto &root = scratch.path();
    const auto folder = root / "Documents" / "EditedVideos";
    std::filesystem::create_directories(folder);
    // Seen from the clip folder, ../x.mov is this very file, so the cases that use that name point
    // at something that exists.
    std::ofstream(root / "Documents" / "x.mov") << "outside";
    std::ofstream(folder / "a.mov") << "inside";
    struct Case {
        const char *name;
        std::function<void(Json &)> change;
    };
    // A brace list holding plain strings becomes a JSON array, even with a single entry. The last
    // case leaves urls intact, which shows that editMap keys are checked as well as clip names.
    const std::vector<Case> cases = {
        {"../x.mov as a clip", [](Json &r) { r["urls"] = {"a.mov", "../x.mov"}; }},
        {"an absolute path as a clip", [](Json &r) { r["urls"] = {"/etc/passwd"}; }},
        {"a sub-folder as a clip", [](Json &r) { r["urls"] = {"sub/a.mov"}; }},
        {"an empty name", [](Json &r) { r["urls"] = {""}; }},
        {"dot-dot alone", [](Json &r) { r["urls"] = {".."}; }},
        {"../x.mov as an edited clip", [](Json &r) { r["editMap"]["../x.mov"] = r["editMap"]["b.mov"]; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case parses a fresh copy, so the changes do not add up.
        Json record = Json::parse(kGolden);
        c.change(record);
        const auto video = editedVideoFromJson(record, folder);
        ASSERT_FALSE(video.has_value());
        EXPECT_EQ(video.error().code, ProjectError::invalidClipName) << video.error().description();
    }
    EXPECT_TRUE(std::filesystem::exists(root / "Documents" / "x.mov"));
    EXPECT_TRUE(std::filesystem::exists(folder / "a.mov"));
}

TEST(ProjectRecord, BrokenPartsAreDroppedOrFailTheRead)
{
    // The check does nothing by default, so cases that expect an error can leave it out.
    struct Case {
        const char *name;
        std::function<void(Json &)> change;
        std::optional<ProjectError> error;  // none: it reads
        std::function<void(const EditedVideo &)> check = [](const EditedVideo &) {};
    };
    // The parts differ in how strict the read is. One bad clip edit fails the whole project, even
    // when the other edits are sound, while a broken fullEdit leaves the project without a full
    // edit. A broken look falls back to the filter stored in fullEdit, here Sepia.
    const std::vector<Case> cases = {
        {"an unreadable clip edit fails the read",
         [](Json &r) {
             r["editMap"]["a.mov"] = r["editMap"]["b.mov"];
             r["editMap"]["a.mov"].erase("mute");
         },
         ProjectError::corruptRecord},
        {"a clip edit of the wrong type fails the read", [](Json &r) { r["editMap"]["b.mov"]["previewScale"] = "2"; },
         ProjectError::corruptRecord},
        {"a broken fullEdit is ignored", [](Json &r) { r["fullEdit"] = {{"mute", 3}}; }, std::nullopt,
         [](const EditedVideo &v) { EXPECT_FALSE(v.fullClipEdit()); }},
        {"a broken look is ignored", [](Json &r) { r["look"] = {{"title", "x"}}; }, std::nullopt,
         [](const EditedVideo &v) { EXPECT_EQ(v.fullClipEdit()->filter()->name, "Sepia"); }},
        {"no editMap", [](Json &r) { r.erase("editMap"); }, ProjectError::corruptRecord},
        {"no urls", [](Json &r) { r.erase("urls"); }, ProjectError::corruptRecord},
        {"a url that is no string", [](Json &r) { r["urls"] = {1}; }, ProjectError::corruptRecord},
        {"no orientation", [](Json &r) { r.erase("orientation"); }, ProjectError::corruptRecord},
        {"orientation of five numbers", [](Json &r) { r["orientation"] = {1, 0, 0, 1, 0}; }, ProjectError::corruptRecord},
        {"no captureDate", [](Json &r) { r.erase("captureDate"); }, ProjectError::corruptRecord},
        {"a date far out of range", [](Json &r) { r["captureDate"] = 1e300; }, ProjectError::corruptRecord},
        {"no identifier", [](Json &r) { r.erase("identifier"); }, ProjectError::corruptRecord},
        {"no hasWatermark", [](Json &r) { r.erase("hasWatermark"); }, ProjectError::corruptRecord},
        {"not a record", [](Json &r) { r = Json::array(); }, ProjectError::corruptRecord},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json record = Json::parse(kGolden);
        c.change(record);
        const auto video = editedVideoFromJson(record, "/videos");
        if (c.error) {
            ASSERT_FALSE(video.has_value());
            EXPECT_EQ(video.error().code, *c.error) << video.error().description();
        } else {
            ASSERT_TRUE(video.has_value()) << video.error().description();
            // The first star unwraps the result, the second the shared pointer inside it.
            c.check(**video);
        }
    }
}

TEST(ProjectRecord, AFullEditWithoutEndTimeEndsWithTheClips)
{
    // The return value is not needed here; the record below names the clip by its file name within
    // clipFolder().
    testing::clip(testing::kClip120);
    Json record = Json::parse(kGolden);
    record["fullEdit"].erase("endTime");
    record["urls"] = {"clip120.mov"};
    // The b.mov edit from the golden record would otherwise refer to a clip that urls no longer
    // lists.
    record["editMap"] = Json::object();
    const auto video = editedVideoFromJson(record, testing::clipFolder());
    ASSERT_TRUE(video.has_value()) << video.error().description();
    // The 2 s come from the clip, as the stored 5 s end was erased above.
    EXPECT_EQ((*video)->fullClipEdit()->end(), sec(2));
    EXPECT_EQ((*video)->composition()->duration(), sec(2));
    // A full edit applies to the joined clips, so its asset is the composition and not a single
    // clip.
    EXPECT_TRUE(dynamic_cast<const Composition *>((*video)->fullClipEdit()->asset().get()));
}

TEST(ProjectRecord, TheWriterReportsEveryError)
{
    const auto now = std::chrono::system_clock::now();
    const auto a = URLAsset::make("/videos/a.mov");
    // JSON has no form for NaN, and nlohmann::json would write it as null. The writer has to
    // report it, or the value would be lost without notice.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EditFields badScale;
    badScale.previewScale = nan;
    struct Case {
        const char *name;
        std::shared_ptr<EditedVideo> video;
        const char *path;
    };
    // The paths name the exact place of the bad value: orientation.0 is the first number of the
    // transform, and clip edits are listed under their file name.
    const std::vector<Case> cases = {
        {"orientation not finite",
         EditedVideo::make({a}, {}, AffineTransform{nan, 0, 0, 1, 0, 0}, nullptr, now, "id", false).value(), "orientation.0"},
        {"full-clip edit not finite",
         EditedVideo::make({a}, {}, {}, Edit::make(nullptr, badScale), now, "id", false).value(), "fullEdit.previewScale"},
        {"clip edit not finite", EditedVideo::make({a}, {{a, Edit::make(a, badScale)}}, {}, nullptr, now, "id", false).value(),
         "editMap.a.mov.previewScale"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto json = toJson(*c.video);
        ASSERT_FALSE(json.has_value());
        EXPECT_EQ(json.error().code, ProjectError::cannotEncode);
        EXPECT_NE(json.error().detail.find(c.path), std::string::npos) << json.error().detail;
    }
    // The root path has no file name, so there is nothing to store in urls.
    const auto root = EditedVideo::make({URLAsset::make("/")}, {}, {}, nullptr, now, "id", false).value();
    EXPECT_EQ(toJson(*root).error().code, ProjectError::invalidClipName);
    // These bytes are not valid UTF-8. nlohmann::json accepts any bytes in a string and checks
    // them when dumping, so this case goes through toJsonText.
    const auto notText = EditedVideo::make({a}, {}, {}, nullptr, now, "\xff\xfe", false).value();
    EXPECT_EQ(toJsonText(*notText).error().code, ProjectError::cannotEncode);
    // Both paths shorten to b.mov, which would be the same editMap key twice. One edit would
    // overwrite the other, so the writer must refuse.
    const auto b1 = URLAsset::make("/one/b.mov"), b2 = URLAsset::make("/two/b.mov");
    const auto twice = EditedVideo::make({b1, b2}, {{b1, Edit::make(b1)}, {b2, Edit::make(b2)}}, {}, nullptr, now,
                                         "id", false).value();
    EXPECT_EQ(toJson(*twice).error().code, ProjectError::cannotEncode);
}

TEST(ProjectRecord, TheVideosFolderFollowsTheDataFolder)
{
    {
        // The inner block ends this override before the next one for the same variable starts.
        const testing::EnvironmentOverride dataDir("VANTOR_DATA_DIR", "/srv/vantor");
        EXPECT_EQ(EditedVideo::videosFolder(), std::filesystem::path("/srv/vantor/Documents/EditedVideos"));
    }
    const testing::EnvironmentOverride noDataDir("VANTOR_DATA_DIR", std::nullopt);
    const testing::EnvironmentOverride xdg("XDG_DATA_HOME", "/xdg");
    // Under XDG_DATA_HOME an application folder comes before Documents; under VANTOR_DATA_DIR,
    // Documents sits directly below.
    EXPECT_EQ(EditedVideo::videosFolder(), std::filesystem::path("/xdg/com.vantor.capture/Documents/EditedVideos"));
}

TEST(ProjectPicture, SizeAspectRatioAndDesqueeze)
{
    const auto now = std::chrono::system_clock::now();
    const auto clip = testing::clip(testing::kClip24);  // 1280 x 720
    const auto a = URLAsset::make(clip), b = URLAsset::make(clip);
    EditFields wide;
    wide.cropSize = Size{2400, 1000};
    EditFields flat;
    flat.cropSize = Size{2400, 0};
    struct Case {
        const char *name;
        std::vector<std::shared_ptr<URLAsset>> clips;
        AffineTransform orientation;
        std::shared_ptr<Edit> fullClipEdit;
        Size size;
        double aspectRatio;
        bool desqueezed;
    };
    // A crop changes the aspect ratio but not the size: 2400 / 1000 = 2.4 while the size stays
    // 1280 x 720. The quarter turn swaps the sides, giving 720 / 1280 = 0.5625, and both stay
    // positive although the matrix flips a sign. A crop of no height must give 0, not the infinity
    // of 2400 / 0.
    const std::vector<Case> cases = {
        {"landscape", {a, b}, {}, nullptr, {1280, 720}, 1280.0 / 720.0, false},
        {"turned a quarter", {a, b}, AffineTransform{0, 1, -1, 0, 0, 0}, nullptr, {720, 1280}, 0.5625, false},
        {"wide crop", {a}, {}, Edit::make(nullptr, wide), {1280, 720}, 2.4, true},
        {"crop of no height", {a}, {}, Edit::make(nullptr, flat), {1280, 720}, 0, true},
        {"no clips", {}, {}, nullptr, {0, 0}, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto video = EditedVideo::make(c.clips, {}, c.orientation, c.fullClipEdit, now, "id", false).value();
        EXPECT_EQ(video->size(), c.size);
        EXPECT_DOUBLE_EQ(video->aspectRatio(), c.aspectRatio);
        EXPECT_EQ(video->desqueezed(), c.desqueezed);
        // Without clips the size is 0 x 0. The uncropped ratio is then not finite, unlike
        // aspectRatio(), which gives 0.
        if (c.size.height > 0)
            EXPECT_DOUBLE_EQ(video->uncroppedAspectRatio(), c.size.width / c.size.height);
        else
            EXPECT_FALSE(std::isfinite(video->uncroppedAspectRatio()));
    }
}

TEST(ProjectPicture, SlowMotionCountsOnlyClipEdits)
{
    const auto now = std::chrono::system_clock::now();
    const auto a = URLAsset::make("/v/a.mov");
    EditFields slow;
    // The second value is zero on purpose: having a range at all is what counts, as the clip edit
    // below shows.
    slow.slowMoRange = TimeRange{sec(1), MediaTime::zero()};
    // The same fields are used twice, first on the full-clip edit and then on a clip edit, so the
    // place of the edit alone decides the answer.
    EXPECT_FALSE(EditedVideo::make({a}, {}, {}, Edit::make(nullptr, slow), now, "id", false).value()->includesSlowMo());
    EXPECT_TRUE(EditedVideo::make({a}, {{a, Edit::make(a, slow)}}, {}, nullptr, now, "id", false).value()->includesSlowMo());
}

}  // namespace
}  // namespace appkit
