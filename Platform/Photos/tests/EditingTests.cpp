// Content edits of photos the library already holds: the editing input (with and
// without an adjustment the editor can handle), the rendition that replaces an
// earlier one while the original stays, the thumbnail made from it, and edits that
// fail leaving the photo as it was. The index is read back with the sqlite3 tool.
#include <Platform/Photos/Photos.h>

#include "TestFiles.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <filesystem>
#include <functional>
#include <future>

namespace {

namespace fs = std::filesystem;
using namespace platform::photos;
using photos_test::readAll;
using photos_test::sqlite;

// A JPEG of one colour.
Bytes editingJpeg(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // Three bytes per pixel with no padding between rows, so 64 x 48 takes 9216 bytes. Each factor
    // is widened before the product, which keeps the multiplication out of int.
    std::vector<std::uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    tjhandle tj = tjInitCompress();
    // Null and zero make TurboJPEG allocate the buffer itself. It has to be released with tjFree,
    // and only after the bytes are copied into `out`.
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    // Pitch 0 means rows of exactly w * 3 bytes. Quality 95 without chroma subsampling keeps the
    // flat colour close to the one asked for, but not exact, so the tests compare decoded pixels
    // with thresholds.
    EXPECT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0), 0);
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

// Each test gets its own library holding one red photo. `asset_` is fetched once in SetUp and
// stays usable after edits, because an edit keeps the asset's identifier.
class ContentEditing : public ::testing::Test {
protected:
    void SetUp() override
    {
        original_ = editingJpeg(64, 48, 250, 0, 0);  // red
        ASSERT_TRUE(temp_->performChangesAndWait([&](ChangeRequests &c) {
            auto &request = c.creationRequestForAsset();
            request.addResource(ResourceType::photo, original_);
            // The stored thumbnail starts out red, so a later blue or green one can only come from
            // an edit.
            request.setThumbnail(*makeJpegThumbnail(original_, 16));
        }));
        asset_ = *temp_->fetchAssets()->firstObject();
    }
    // Edits the photo to a picture of one colour with `adjustment`.
    std::expected<void, PhotosError> edit(const Bytes &rendered, std::optional<AdjustmentData> adjustment,
                                          std::string identifier = {})
    {
        // Empty options pass no check for adjustments, so this never asks to continue an earlier
        // edit; the caller's `rendered` replaces the picture whole.
        const auto input = temp_->contentEditingInput(asset_, {});
        EXPECT_TRUE(input);
        auto output = temp_->contentEditingOutput(*input);
        // The file has to be in place before the change is performed: a change whose output was
        // never written fails with invalidRequest.
        photos_test::writeFile(output.renderedContentURL, rendered);
        output.adjustmentData = std::move(adjustment);
        return temp_->performChangesAndWait([&](ChangeRequests &c) {
            // The output is always made from `asset_`; a non-empty `identifier` only redirects the
            // change, which lets a test aim it at an asset the library does not hold.
            c.setContentEditingOutput(identifier.empty() ? asset_.localIdentifier : identifier, output);
        });
    }
    std::vector<AssetResource> resourcesOf(ResourceType type)
    {
        // Asked afresh on every call, since an edit changes the files. The entries are copies, so
        // a URL taken earlier still names the old file.
        std::vector<AssetResource> out;
        for (const auto &r : temp_->assetResources(asset_))
            if (r.type == type)
                out.push_back(r);
        return out;
    }

    TemporaryLibrary temp_;
    Bytes original_;
    Asset asset_;
};

TEST_F(ContentEditing, ReplacesTheRenditionWithItsAdjustmentAndKeepsTheOriginal)
{
    // The data is the two bytes of "{}", which the CAST below prints as text. sqlite3 separates
    // columns with a bar and ends each row with a newline, so the comparison also proves there is
    // one row.
    const AdjustmentData first{"com.vantor.test", "1.0", {'{', '}'}};
    const auto blue = editingJpeg(64, 48, 0, 0, 250);
    ASSERT_TRUE(edit(blue, first));
    const auto index = temp_->indexPath();
    EXPECT_EQ(sqlite(index, "SELECT format_identifier, format_version, CAST(data AS TEXT) FROM adjustments"),
              "com.vantor.test|1.0|{}\n");
    ASSERT_EQ(resourcesOf(ResourceType::photo).size(), 1u);
    EXPECT_EQ(readAll(resourcesOf(ResourceType::photo)[0].fileURL), original_);
    ASSERT_EQ(resourcesOf(ResourceType::fullSizePhoto).size(), 1u);
    // Kept by value so that the path can still be checked once the second edit has replaced this
    // rendition.
    const auto firstRendition = resourcesOf(ResourceType::fullSizePhoto)[0].fileURL;
    EXPECT_EQ(readAll(firstRendition), blue);
    // The gallery's thumbnail shows the edit: blue, not red.
    const auto thumbnail = temp_->thumbnail(asset_, 16);
    ASSERT_TRUE(thumbnail);
    // Index 2 is the blue byte of the first pixel; any pixel would do in a picture of one colour.
    // Blue was encoded as 250, so 200 leaves room for JPEG loss.
    EXPECT_GT(thumbnail->rgb[2], 200);
    EXPECT_LT(thumbnail->rgb[0], 50);

    // A second edit takes the first one's place; its file goes.
    const auto green = editingJpeg(64, 48, 0, 250, 0);
    ASSERT_TRUE(edit(green, std::nullopt));
    // An edit without an adjustment also drops the earlier one, which would otherwise describe a
    // rendition that is gone.
    EXPECT_EQ(sqlite(index, "SELECT COUNT(*) FROM adjustments"), "0\n");
    ASSERT_EQ(resourcesOf(ResourceType::fullSizePhoto).size(), 1u);
    EXPECT_EQ(readAll(resourcesOf(ResourceType::fullSizePhoto)[0].fileURL), green);
    EXPECT_FALSE(fs::exists(firstRendition));
    EXPECT_EQ(readAll(resourcesOf(ResourceType::photo)[0].fileURL), original_);
    EXPECT_EQ(temp_->fetchAssets()->count(), 1u);
    // A library opened anew sees the same.
    auto again = Library::open(temp_->folder());
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->fetchAssets()->count(), 1u);
    EXPECT_GT((*again)->thumbnail(asset_, 16)->rgb[1], 200);
}

TEST_F(ContentEditing, TheInputStartsFromTheOriginalOnlyWhenTheEditorCanHandleTheAdjustment)
{
    const AdjustmentData stored{"com.vantor.test", "1.0", {'4'}};
    ASSERT_TRUE(edit(editingJpeg(64, 48, 0, 0, 250), stored));
    const auto rendition = resourcesOf(ResourceType::fullSizePhoto)[0].fileURL;
    const auto original = resourcesOf(ResourceType::photo)[0].fileURL;
    struct Row {
        const char *name;
        // May be empty: an editor that gives no check is answered like one that refuses.
        std::function<bool(const AdjustmentData &)> canHandle;
        fs::path fullSize;
        bool adjustment;
    };
    // Only an accepted adjustment comes with the original, so the editor can apply it again.
    // Otherwise the edit is already in the rendition, and the adjustment is withheld.
    const Row rows[] = {
        {"handles", [](const AdjustmentData &d) { return d.data == Bytes{'4'}; }, original, true},
        {"refuses", [](const AdjustmentData &) { return false; }, rendition, false},
        {"asksNothing", nullptr, rendition, false},
    };
    for (const auto &row : rows) {
        // A promise takes one value, so each row needs its own.
        std::promise<std::optional<ContentEditingInput>> answered;
        temp_->requestContentEditingInput(asset_, {row.canHandle, 32}, [&](auto input) { answered.set_value(input); });
        const auto input = answered.get_future().get();
        ASSERT_TRUE(input) << row.name;
        EXPECT_EQ(input->fullSizeImageURL, row.fullSize) << row.name;
        EXPECT_EQ(input->adjustmentData.has_value(), row.adjustment) << row.name;
        ASSERT_TRUE(input->displaySizeImage) << row.name;
        // The original is red and the rendition blue, so this byte tells which file the display
        // picture was made from: near 0 for "handles", near 250 for the other two rows.
        const bool blue = input->displaySizeImage->rgb[2] > 200;
        EXPECT_EQ(blue, !row.adjustment) << row.name;  // the picture of the full-size file
    }
    EXPECT_FALSE(temp_->contentEditingInput(Asset{"nothing/L0/001"}, {}));
}

TEST_F(ContentEditing, AFailedEditLeavesThePhotoAsItWas)
{
    const AdjustmentData stored{"com.vantor.test", "1.0", {'1'}};
    ASSERT_TRUE(edit(editingJpeg(64, 48, 0, 0, 250), stored));
    // Ordering by id keeps the two dumps comparable as plain text.
    const auto before = sqlite(temp_->indexPath(), "SELECT type, file FROM resources ORDER BY id; SELECT * FROM adjustments");
    const auto rendition = readAll(resourcesOf(ResourceType::fullSizePhoto)[0].fileURL);

    // The three failures run in a row and the state is compared once after them, so a trace left
    // by any one of them shows up there.
    const auto unknown = edit(editingJpeg(8, 8, 9, 9, 9), std::nullopt, "nothing/L0/001");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), PhotosError::invalidRequest);
    temp_->failNextChanges(1);
    const auto injected = edit(editingJpeg(8, 8, 9, 9, 9), std::nullopt);
    ASSERT_FALSE(injected);
    const auto missing = temp_->performChangesAndWait([&](ChangeRequests &c) {
        // Built by hand because edit() always writes the rendered file.
        auto output = temp_->contentEditingOutput(*temp_->contentEditingInput(asset_, {}));
        c.setContentEditingOutput(asset_.localIdentifier, output);  // nothing written to it
    });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), PhotosError::invalidRequest);

    EXPECT_EQ(sqlite(temp_->indexPath(), "SELECT type, file FROM resources ORDER BY id; SELECT * FROM adjustments"), before);
    EXPECT_EQ(readAll(resourcesOf(ResourceType::fullSizePhoto)[0].fileURL), rendition);
    EXPECT_EQ(readAll(resourcesOf(ResourceType::photo)[0].fileURL), original_);
}

// What a kill between an edit's move of its rendition and its commit leaves: a
// rendition no row names. The next open removes it and keeps the listed one.
TEST_F(ContentEditing, RenditionsOfEditsNeverCommittedGoAtTheNextOpen)
{
    ASSERT_TRUE(edit(editingJpeg(64, 48, 0, 0, 250), std::nullopt));
    const auto listed = resourcesOf(ResourceType::fullSizePhoto)[0].fileURL;
    // The orphan sits beside the listed rendition, so only the index tells the two apart.
    const auto orphan = listed.parent_path() / "killed.edit.render.JPG";
    photos_test::writeFile(orphan, editingJpeg(64, 48, 0, 250, 0));
    const auto before = sqlite(temp_->indexPath(), "SELECT type, file FROM resources ORDER BY id");

    auto reopened = Library::open(temp_.root() / "Library");
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(listed));
    EXPECT_EQ(sqlite(temp_->indexPath(), "SELECT type, file FROM resources ORDER BY id"), before);
    // Exactly one entry remains, the listed rendition, so no other leftovers are in the folder
    // either.
    EXPECT_EQ(std::distance(fs::directory_iterator(listed.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(ContentEditing, ObserversHearOfTheEditedPhotoAsChanged)
{
    // `changed` is filled before the promise is set, so the test can read it without a lock after
    // waiting. A second notification would make set_value throw, so the test makes just one change
    // while registered.
    struct Recorder final : ChangeObserver {
        std::vector<std::string> changed;
        std::promise<void> heard;
        void photoLibraryDidChange(const Change &change) override
        {
            changed = change.changedAssetIdentifiers;
            heard.set_value();
        }
    };
    auto recorder = std::make_shared<Recorder>();
    temp_->registerChangeObserver(recorder);
    ASSERT_TRUE(edit(editingJpeg(64, 48, 0, 0, 250), std::nullopt));
    recorder->heard.get_future().wait();
    // Comparing the whole vector also checks that the identifier is reported once and no other
    // asset is named.
    EXPECT_EQ(recorder->changed, std::vector<std::string>{asset_.localIdentifier});
    temp_->unregisterChangeObserver(recorder);
}

}  // namespace
