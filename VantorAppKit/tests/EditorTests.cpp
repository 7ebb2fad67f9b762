// The video editor over clips made by ffmpeg, and first-frame thumbnails.

#include <VantorAppKit/VideoEditor.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Clips.h"
#include "support/Scratch.h"
#include "support/Times.h"

namespace appkit {
namespace {

using testing::sec;
using testing::span;

// A look that paints every pixel one colour, or gives nothing.
class PaintLook final : public Filter {
public:
    // With `renders` false, outputImage() returns null. `preapplied` changes nothing in the
    // painting and is only reported through info().
    PaintLook(std::string name, bool renders, bool preapplied = false)
        : name_(std::move(name)), renders_(renders), preapplied_(preapplied)
    {
    }
    UUID identifier() const override { return id_; }
    std::string name() const override { return name_; }
    double intensity() const override { return intensity_; }
    void setIntensity(double intensity) override { intensity_ = intensity; }
    // Giving no composition leaves outputImage() as the one way this look can change a picture.
    std::optional<VideoComposition> videoComposition(const std::shared_ptr<Asset> &, std::optional<AffineTransform>,
                                                     const Image &, const EditedVideo &,
                                                     std::optional<MediaTime>) override
    {
        return std::nullopt;
    }
    Image outputImage(const Image &image) override
    {
        if (!renders_)
            return nullptr;
        // The copy has the input's size but is 32-bit BGRA whatever the input's format, so the
        // loop can store each pixel as one word and isRed() can compare that same word. Rows are
        // fetched one by one through row(), which also holds where a row has padding after its
        // last pixel.
        auto out = platform::media::PixelBuffer::make(image->width(), image->height(),
                                                      platform::media::pixel_format::bgra32);
        for (int y = 0; y < out->height(); ++y)
            for (int x = 0; x < out->width(); ++x)
                reinterpret_cast<std::uint32_t *>(out->row(0, y))[x] = 0xff0000ffu;  // red
        return out;
    }
    FilterInfo info() const override { return FilterInfo{name_, id_, intensity_, preapplied_}; }
    std::vector<std::shared_ptr<WatermarkElement>> watermarks() const override { return {}; }
    void setRenderSpeed(float) override {}

private:
    UUID id_ = UUID::random();
    std::string name_;
    bool renders_;
    bool preapplied_;
    double intensity_ = 1;
};

// Answers by name alone and ignores the identifier, so a reference without one still finds the
// look: with a look named "Red", "Red" gives it and "Blue" gives null. An unset look gives null
// too.
class Provider final : public FilterProvider {
public:
    std::shared_ptr<Filter> look;
    std::shared_ptr<Filter> filter(const FilterInfo &info) override
    {
        return look && look->name() == info.name ? look : nullptr;
    }
};

// Samples only the middle pixel (row 160, column 90 of a 180 x 320 picture) and reads it as a
// 32-bit word. A null image counts as not red, so a false result alone does not prove that there
// was a picture.
bool isRed(const Image &image)
{
    return image && reinterpret_cast<const std::uint32_t *>(image->row(0, image->height() / 2))[image->width() / 2] ==
                        0xff0000ffu;
}

// The clips of 2, 4 and 4 s give an untrimmed project() a length of 10 s, the figure full-clip
// edits are checked against. Changes name a clip by position (a is 0, b is 1, c is 2), while edits
// are looked up by asset.
class Editor : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = URLAsset::make(testing::clip(testing::kClip120));                // 2 s
        b = URLAsset::make(testing::clip(testing::kClip30WithSine));         // 4 s
        c = URLAsset::make(testing::clip(testing::kClip30WithSineCopy));     // 4 s
    }
    // Without arguments the project has no edits of either kind, so an edit found later was made
    // by the editor.
    std::shared_ptr<EditedVideo> project(std::shared_ptr<Edit> fullClipEdit = nullptr, AssetEdits edits = {})
    {
        return EditedVideo::make({a, b, c}, edits, {}, std::move(fullClipEdit), std::chrono::system_clock::now(),
                                 "project", true).value();
    }
    std::shared_ptr<URLAsset> a, b, c;
};

TEST_F(Editor, TakesTheProjectAndBuildsNewOnes)
{
    const auto clipEdit = Edit::make(b);
    const auto source = project(nullptr, {{b, clipEdit}});
    VideoEditor editor(*source);
    EXPECT_EQ(editor.assets(), source->assets());
    EXPECT_EQ(editor.videoIdentifier(), "project");
    EXPECT_TRUE(editor.hasWatermark());
    EXPECT_EQ(editor.edit(b), clipEdit);
    // Clip 0 has no edit in the source, so the mute has to create one; the source still having
    // none afterwards shows that the editor works on its own set.
    editor.mute(true, 0);
    const auto built = editor.editedVideo();
    EXPECT_NE(built, source);
    EXPECT_TRUE(built->editForAsset(*a)->mute());
    EXPECT_FALSE(source->editForAsset(*a));  // the source project is never written to
    EXPECT_EQ(built->identifier(), "project");
}

TEST_F(Editor, TrimCreatesAnEditOrReplacesItAndResetsTheFullClipTrim)
{
    EditFields full;
    // A trim of 1 to 5 s differs from the untrimmed 0 to 10 s, so the later reset shows. The crop
    // and the look are there to prove that the reset touches nothing but the trim.
    full.start = sec(1);
    full.end = sec(5);
    full.cropSize = Size{100, 100};
    full.filter = FilterInfo{"Whole", std::nullopt, 1, false};
    VideoEditor editor(*project(Edit::make(nullptr, full)));
    const auto fullBefore = editor.fullClipEdit();

    editor.trim(std::nullopt, sec(1.5), 0);  // no edit yet: a new one, the full-clip edit untouched
    EXPECT_EQ(editor.edit(a)->start(), MediaTime::zero());
    EXPECT_EQ(editor.edit(a)->end(), sec(1.5));
    EXPECT_EQ(editor.fullClipEdit(), fullBefore);

    editor.applySlowMo(span(0.5, 1), 0);
    // A missing end keeps the edit's 1.5 s instead of going back to the clip's 2 s.
    editor.trim(sec(0.25), std::nullopt, 0);  // an edit exists: its other fields stay
    const auto edit = editor.edit(a);
    EXPECT_EQ(edit->start(), sec(0.25));
    EXPECT_EQ(edit->end(), sec(1.5));
    EXPECT_EQ(edit->slowMoRange(), span(0.5, 1));
    EXPECT_EQ(edit->asset(), a);
    EXPECT_EQ(editor.fullClipEdit()->start(), MediaTime::zero());
    EXPECT_EQ(editor.fullClipEdit()->end(), sec(10));  // every clip's untrimmed length
    EXPECT_EQ(editor.fullClipEdit()->cropSize(), full.cropSize);
    EXPECT_EQ(editor.fullClipEdit()->filter(), full.filter);

    // The composition clamps that trim: the whole of the trimmed clips plays.
    const auto built = editor.editedVideo();
    // Clip a plays from 0.25 to 1.5 s, which is 1.25 s, and b and c play whole: 9.25 s in all,
    // short of the full-clip end of 10 s. The slow-motion range adds nothing here, as
    // prepareForExport() was not called.
    EXPECT_EQ(built->composition()->duration(), sec(1.25 + 4 + 4));
}

TEST_F(Editor, ChangesWithoutAClipGoToTheFullClipEdit)
{
    // No index, one past the last clip and a negative one all mean the whole project here, whereas
    // moveClip() and remove() answer out-of-range indices with an error.
    for (const std::optional<std::ptrdiff_t> index : {std::optional<std::ptrdiff_t>{}, std::optional<std::ptrdiff_t>{3},
                                                      std::optional<std::ptrdiff_t>{-1}}) {
        VideoEditor editor(*project());
        editor.mute(true, index);
        ASSERT_TRUE(editor.fullClipEdit());
        EXPECT_TRUE(editor.fullClipEdit()->mute());
        // The full-clip edit belongs to a composition of all the clips, not to a file, and looking
        // it up by that asset has to give the same edit back.
        EXPECT_TRUE(dynamic_cast<const Composition *>(editor.fullClipEdit()->asset().get()));
        EXPECT_EQ(editor.fullClipEdit()->end(), sec(10));
        EXPECT_EQ(editor.edit(editor.fullClipEdit()->asset()), editor.fullClipEdit());
        // Muted as a whole, the project is silent.
        const auto built = editor.editedVideo();
        // Clip b spans 2 to 6 s of the project, so 3 s lies in a clip that has sound to silence.
        EXPECT_EQ(built->audioMix().inputParameters.at(0)->volume(sec(3)), 0.0f);
    }
}

TEST_F(Editor, CropWithoutTransformKeepsTheOldOneAndLooksStoreTheirReference)
{
    VideoEditor editor(*project());
    const AffineTransform turn{0, 1, -1, 0, 0, 0};
    editor.crop(turn, 1, 2.0, Point{3, 4}, Size{10, 20});
    // A missing transform or crop size keeps the old value, but the preview scale and translation
    // are replaced by each crop.
    editor.crop(std::nullopt, 1, 1.5, Point{-1, 0}, std::nullopt);
    const auto edit = editor.edit(b);
    EXPECT_EQ(edit->transform(), turn);
    EXPECT_EQ(edit->cropSize(), (Size{10, 20}));
    EXPECT_EQ(edit->previewScale(), 1.5);
    EXPECT_EQ(edit->previewTranslation(), (Point{-1, 0}));
    PaintLook look("Red", true);
    // The edit holds the look's info(), not the look itself, so drawing it later takes a provider
    // that can find it again.
    editor.apply(look, 1);
    EXPECT_EQ(editor.edit(b)->filter(), look.info());
    EXPECT_EQ(editor.edit(b)->transform(), turn);
}

TEST_F(Editor, AddKeepsOneOfEachAssetAndTheFirstClipsOrientation)
{
    const auto portrait = URLAsset::make(testing::clip(testing::kClipPortrait));
    VideoEditor editor(*EditedVideo::make({}, {}, {}, nullptr, {}, "empty", false).value());
    editor.add(portrait);
    editor.add(portrait);
    EXPECT_EQ(editor.assets().size(), 1u);
    EXPECT_EQ(editor.orientationTransform(), (AffineTransform{0, -1, 1, 0, 0, 0}));  // as the movie header says
    editor.add(a);
    EXPECT_EQ(editor.assets().size(), 2u);
    EXPECT_EQ(editor.orientationTransform(), (AffineTransform{0, -1, 1, 0, 0, 0}));  // as the movie header says
    // Reading through edit(a) relies on add() having given the new clip an edit.
    EXPECT_FALSE(editor.edit(a)->filter());
    // The stored picture is 320 x 180; the quarter turn swaps its sides.
    EXPECT_EQ(editor.editedVideo()->size(), (Size{180, 320}));
}

TEST_F(Editor, MovesAndDeletesRefuseIndicesThatNameNoClip)
{
    struct Case {
        std::ptrdiff_t from, to;
        bool moves;
        std::vector<int> order;  // of a, b, c
    };
    // `to` is the clip's place after the move: taking a from 0 to 2 gives b, c, a. A move onto
    // itself succeeds and changes nothing, while -1 and 3 are refused on either side because three
    // clips have places 0 to 2.
    const std::vector<Case> cases = {
        {0, 2, true, {1, 2, 0}}, {2, 0, true, {2, 0, 1}}, {1, 1, true, {0, 1, 2}}, {0, 3, false, {0, 1, 2}},
        {0, -1, false, {0, 1, 2}}, {-1, 0, false, {0, 1, 2}}, {3, 0, false, {0, 1, 2}},
    };
    for (const auto &m : cases) {
        SCOPED_TRACE(::testing::Message() << m.from << " -> " << m.to);
        VideoEditor editor(*project());
        editor.mute(true, 0);
        const auto result = editor.moveClip(m.from, m.to);
        EXPECT_EQ(result.has_value(), m.moves);
        const std::vector<std::shared_ptr<URLAsset>> clips = {a, b, c};
        ASSERT_EQ(editor.assets().size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(editor.assets()[i], clips[std::size_t(m.order[i])]);
        EXPECT_TRUE(editor.edit(a)->mute());  // edits stay with their clips
    }
    VideoEditor editor(*project());
    // The second argument asks for the file to go too, so a refused index has to leave both the
    // list and the disk alone.
    for (const std::ptrdiff_t index : {-1, 3, 5})
        EXPECT_EQ(editor.remove(index, true).error(), EditorError::invalidIndex);
    EXPECT_EQ(editor.assets().size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(a->url()));
}

TEST_F(Editor, DeletesFromDiskOnlyInsideTheVideosFolder)
{
    const testing::ScratchFolder scratch("appkit-delete");
    const auto &root = scratch.path();
    // The override must be in place before videosFolder() is asked, so that the folder is made
    // under the scratch folder.
    const testing::EnvironmentOverride dataDir("VANTOR_DATA_DIR", root.string());
    const auto folder = *EditedVideo::videosFolder();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "inside.mov") << "clip";
    std::ofstream(root / "outside.mov") << "clip";
    const auto inside = URLAsset::make(folder / "inside.mov");
    const auto outside = URLAsset::make(root / "outside.mov");
    // This path begins with the folder's own path yet climbs out of it, so comparing the
    // unresolved text would take it for a file inside.
    const auto sneaky = URLAsset::make(folder / ".." / ".." / "outside.mov");
    VideoEditor editor(*EditedVideo::make({outside, sneaky, inside}, {}, {}, nullptr, {}, "p", false).value());
    // Gives the last clip an edit, so that the empty edits() at the end shows remove() dropping a
    // clip's edit along with the clip.
    editor.mute(true, 2);
    // The result tells whether the file was deleted, not whether the clip left the project. Each
    // call takes the clip out, so index 0 names outside, then sneaky, then inside.
    EXPECT_EQ(editor.remove(0, true), false);
    EXPECT_EQ(editor.remove(0, true), false);
    EXPECT_TRUE(std::filesystem::exists(root / "outside.mov"));
    EXPECT_EQ(editor.remove(0, true), true);
    EXPECT_FALSE(std::filesystem::exists(folder / "inside.mov"));
    EXPECT_TRUE(editor.assets().empty());
    EXPECT_TRUE(editor.editedVideo()->edits().empty());
}

TEST_F(Editor, SlowMotionClipsAndTheUntrimmedProject)
{
    const auto sound = URLAsset::make(testing::clip(testing::kAudioOnly));
    VideoEditor editor(*EditedVideo::make({a, b, sound}, {}, {}, nullptr, {}, "p", false).value());
    EXPECT_TRUE(editor.clipIsSlowMo(0));
    EXPECT_FALSE(editor.clipIsSlowMo(1));
    EXPECT_FALSE(editor.clipIsSlowMo(2));
    EXPECT_FALSE(editor.clipIsSlowMo(-1));
    EXPECT_FALSE(videoOrientation(*sound));
    // The clip's trim comes first because trimming a clip that already has an edit resets the
    // full-clip trim.
    editor.trim(sec(0.5), sec(1), 0);
    editor.mute(true, std::nullopt);
    // Only the full-clip edit is left out; a clip's own trim stays, and the editor keeps its
    // full-clip edit for the next editedVideo().
    const auto untrimmed = editor.untrimmedEditedVideo();
    EXPECT_FALSE(untrimmed->fullClipEdit());
    EXPECT_EQ(untrimmed->editForAsset(*a)->end(), sec(1));
    EXPECT_TRUE(editor.editedVideo()->fullClipEdit());
}

TEST_F(Editor, ThumbnailsAreUprightFirstFramesWithTheLook)
{
    const auto portrait = URLAsset::make(testing::clip(testing::kClipPortrait));
    const auto plain = thumbnail(*portrait, std::nullopt, std::nullopt, nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width(), 180);
    EXPECT_EQ(plain->height(), 320);
    // The requested size is not the exact output size: 100 x 100 still gives a picture 180 wide.
    const auto sized = thumbnail(*portrait, Size{100, 100}, std::nullopt, nullptr);
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->width(), 180);
    const auto large = thumbnail(*URLAsset::make(testing::clip(testing::kClip24)), std::nullopt, std::nullopt, nullptr);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->width(), 1000);
    // At a width of 1000, a 16:9 picture is 562.5 high, which rounds up to 563.
    EXPECT_EQ(large->height(), 563);

    Provider provider;
    const auto red = std::make_shared<PaintLook>("Red", true);
    provider.look = red;
    struct Case {
        const char *name;
        std::optional<FilterInfo> info;
        bool expectRed;
    };
    // The provider would find "Red" for the pre-applied case as well, so it is the flag that keeps
    // the look from being drawn a second time. A look that cannot be found still leaves the plain
    // frame, not null.
    const std::vector<Case> cases = {
        {"with the look", red->info(), true},
        {"pre-applied", FilterInfo{"Red", std::nullopt, 1, true}, false},
        {"unknown look", FilterInfo{"Blue", std::nullopt, 1, false}, false},
        {"no reference", std::nullopt, false},
    };
    // Inside the loop `c` is the case and hides the fixture's third clip; `a` is still the first
    // clip.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = thumbnail(*a, std::nullopt, c.info, &provider);
        ASSERT_TRUE(image);
        EXPECT_EQ(isRed(image), c.expectRed);
    }
    PaintLook failing("Red", false);
    EXPECT_FALSE(isRed(thumbnail(*a, std::nullopt, failing)));
    // Needed beside the check above, which a null image would also pass: a look that gives nothing
    // must fall back to the plain frame.
    EXPECT_TRUE(thumbnail(*a, std::nullopt, failing));
    EXPECT_FALSE(thumbnail(*URLAsset::make(testing::clip(testing::kAudioOnly)), std::nullopt, std::nullopt, nullptr));

    // The editor's clip thumbnail and the project's.
    VideoEditor editor(*project());
    editor.apply(*red, 1);
    EXPECT_FALSE(isRed(editor.thumbnail(0, &provider)));
    EXPECT_TRUE(isRed(editor.thumbnail(1, &provider)));
    EXPECT_FALSE(editor.thumbnail(3, &provider));
    EXPECT_TRUE(isRed(editor.editedVideo()->thumbnail(&provider)));  // the second clip's look
}

}  // namespace
}  // namespace appkit
