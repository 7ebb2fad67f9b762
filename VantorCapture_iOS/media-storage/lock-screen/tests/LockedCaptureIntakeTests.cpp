#include <App/LockScreen/LockedCameraCaptureManager.h>
#include <App/LockScreen/LockedCameraCaptureSessionContentHandler.h>

#include <App/MediaStorage/CameraRollData.h>
#include <App/MediaStorage/StorageProviders.h>
#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>
#include <Platform/Photos/Photos.h>

#include "TestFiles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstdlib>
#include <future>
#include <set>
#include <Testing/OffscreenApplication.h>

namespace fs = std::filesystem;
namespace photos = platform::photos;
using namespace app;

namespace {

using photos_test::kJpeg;
using photos_test::readAll;
using photos_test::writeFile;

std::set<std::string> entriesOf(const fs::path &folder)
{
    std::set<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        out.insert(e.path().filename().string());
    return out;
}

// A temporary library, recovery and time-lapse folders, and the content folders of
// captures made on the locked screen, with the intake over them.
class IntakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        analytics_ = std::make_shared<RecordingAnalyticsLogger>();
        OutsideServices::setAnalytics(analytics_);
        fs::create_directories(content());
        manager_ = std::make_shared<FolderLockedCameraCaptureManager>(content());
        handler_ = LockedCameraCaptureSessionContentHandler::make(
            manager_, CameraRollFilenameFormat::standardiOS, {recovery(), timelapses()}, cameraRoll_);
    }
    void TearDown() override
    {
        waitForIntake();
        OutsideServices::reset();
    }
    fs::path content() const { return temp_.root() / "LockedCapture" / "content"; }
    fs::path recovery() const { return temp_.root() / "Recovered Media"; }
    fs::path timelapses() const { return temp_.root() / "Documents"; }
    // A session's folder as a capture leaves it: photos in "media", time-lapse groups of frames.
    fs::path session(const std::string &id, std::vector<std::string> photos,
                     std::vector<std::pair<std::string, int>> groups = {})
    {
        const fs::path folder = content() / id;
        fs::create_directories(folder / "media");
        for (const auto &name : photos)
            writeFile(folder / "media" / name, kJpeg);
        for (const auto &[group, frames] : groups)
            for (int i = 0; i < frames; ++i)
                writeFile(folder / "timelapses" / group / ("frame_" + std::to_string(i) + ".jpg"), kJpeg);
        return folder;
    }
    long long libraryRows()
    {
        const std::string out = photos_test::sqlite(temp_.root() / "Library" / ".library" / "index.sqlite",
                                                    "SELECT COUNT(*) FROM assets;");
        return std::stoll(out);
    }
    int sessionEvents() const
    {
        int n = 0;
        for (const auto &e : analytics_->events())
            n += e.name == "lockscreen_session_occurred";
        return n;
    }
    void waitForIntake()
    {
        std::promise<void> done;
        handler_->afterQueuedWork([&] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }

    photos::TemporaryLibrary temp_;
    std::shared_ptr<CameraRollData> cameraRoll_ =
        CameraRollData::make([lib = temp_.library()] { return lib; }, recovery());
    std::shared_ptr<RecordingAnalyticsLogger> analytics_;
    std::shared_ptr<FolderLockedCameraCaptureManager> manager_;
    std::shared_ptr<LockedCameraCaptureSessionContentHandler> handler_;
};

}  // namespace

TEST_F(IntakeTest, ASessionsPhotosAndTimeLapsesAreTakenInAndItsFolderReleased)
{
    const fs::path folder = session("A", {"IMG_0001.JPG", "IMG_0002.JPG"}, {{"Timelapse_1", 5}});
    writeFile(folder / "timelapses" / "stray.txt", {1});
    handler_->handleSessionContent(folder);

    EXPECT_EQ(libraryRows(), 2);
    EXPECT_EQ(entriesOf(timelapses() / "Timelapse_1").size(), 5u);
    EXPECT_FALSE(fs::exists(timelapses() / "stray.txt")) << "plain files are not time-lapses";
    EXPECT_FALSE(fs::exists(folder)) << "taken in completely: released";
    EXPECT_TRUE(entriesOf(recovery()).empty());
    EXPECT_EQ(sessionEvents(), 1);
}

TEST_F(IntakeTest, AnEmptySessionCountsAsTakenIn)
{
    const fs::path folder = content() / "empty";
    fs::create_directories(folder);
    handler_->handleSessionContent(folder);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(sessionEvents(), 1);
}

TEST_F(IntakeTest, WhatTheLibraryRefusesGoesToTheRecoveryFolder)
{
    const fs::path folder = session("B", {"IMG_0007.JPG"});
    temp_->failNextChanges(1);
    handler_->handleSessionContent(folder);
    EXPECT_EQ(libraryRows(), 0);
    EXPECT_EQ(entriesOf(recovery()), std::set<std::string>{"IMG_0007.JPG"});
    EXPECT_EQ(readAll(recovery() / "IMG_0007.JPG"), kJpeg);
    EXPECT_FALSE(fs::exists(folder));
}

// Names already taken where the items go: the item moves under a numbered name and
// nothing already there is touched, so the folder is released instead of waiting
// for a clash no later start resolves.
TEST_F(IntakeTest, ANameClashMovesTheItemUnderAFreeName)
{
    const std::vector<std::uint8_t> kept = {9, 9, 9};
    writeFile(recovery() / "IMG_0007.JPG", kept);
    writeFile(timelapses() / "Timelapse_1" / "frame_0.jpg", kept);
    const fs::path folder = session("C", {"IMG_0007.JPG"}, {{"Timelapse_1", 2}});
    temp_->failNextChanges(1);
    handler_->handleSessionContent(folder);

    EXPECT_EQ(entriesOf(recovery()), (std::set<std::string>{"IMG_0007.JPG", "IMG_0007_1.JPG"}));
    EXPECT_EQ(readAll(recovery() / "IMG_0007.JPG"), kept);
    EXPECT_EQ(readAll(recovery() / "IMG_0007_1.JPG"), kJpeg);
    EXPECT_EQ(entriesOf(timelapses() / "Timelapse_1"), std::set<std::string>{"frame_0.jpg"});
    EXPECT_EQ(entriesOf(timelapses() / "Timelapse_1_1").size(), 2u);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(sessionEvents(), 1);
}

// The thumbnails a locked capture kept beside its photos go into the library as the
// photos' own (none is decoded); one cut short is made from the photo instead. More
// photos than are prepared at a time, so that the saves go in several batches.
TEST_F(IntakeTest, ThePhotosGetTheThumbnailsTheCaptureKept)
{
    photos::Thumbnail kept;
    kept.width = 4;
    kept.height = 3;
    for (int i = 0; i < 12; ++i)
        kept.rgb.insert(kept.rgb.end(), {10, 220, 30});
    std::vector<std::uint8_t> keptFile;
    {
        const fs::path scratch = temp_.root() / "scratch.ppm";
        ASSERT_TRUE(photos::writeThumbnailFile(scratch, kept));
        keptFile = readAll(scratch);
        fs::remove(scratch);
    }
    // A photo with pixels (ffmpeg's red frame), and the thumbnail decoded from it.
    const fs::path photo = temp_.root() / "photo.JPG";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=red:s=64x48 -frames:v 1 " + photos_test::quoted(photo) +
                           " </dev/null")
                              .c_str()),
              0);
    const auto photoBytes = readAll(photo);
    const auto decoded = thumbnailOfPhotoFile(photo);
    ASSERT_TRUE(decoded);
    ASSERT_NE(decoded->rgb, kept.rgb);
    struct Case {
        std::string what;
        int photos;
        std::optional<std::vector<std::uint8_t>> file;  // each photo's kept thumbnail file
        const photos::Thumbnail &expected;
    };
    const std::vector<Case> cases = {
        {"kept", 45, keptFile, kept},
        {"cut short", 1, std::vector<std::uint8_t>(keptFile.begin(), keptFile.end() - 1), *decoded},
        {"none", 1, std::nullopt, *decoded},
    };
    for (const auto &c : cases) {
        std::vector<std::string> names;
        for (int i = 0; i < c.photos; ++i)
            names.push_back(fmt::format("IMG_{:04}.JPG", i));
        const fs::path folder = session(c.what, names);
        for (const auto &name : names)
            writeFile(folder / "media" / name, photoBytes);
        if (c.file)
            for (const auto &name : names)
                writeFile(folder / kLockedCaptureThumbnailFolder / (name + ".ppm"), *c.file);
        const auto before = libraryRows();
        handler_->handleSessionContent(folder);
        EXPECT_FALSE(fs::exists(folder)) << c.what;
        EXPECT_TRUE(entriesOf(recovery()).empty()) << c.what << ": the thumbnails are no media to recover";
        ASSERT_EQ(libraryRows(), before + c.photos) << c.what;
        auto assets = temp_->fetchAssets(photos::FetchOptions{{}, {{"creationDate", false}}, std::size_t(c.photos), true});
        ASSERT_TRUE(assets && assets->count() == std::size_t(c.photos)) << c.what;
        for (std::size_t i = 0; i < assets->count(); ++i) {
            const auto thumbnail = temp_->thumbnail(assets->objects[i], kThumbnailPixelSize);
            ASSERT_TRUE(thumbnail) << c.what;
            EXPECT_EQ(thumbnail->width, c.expected.width) << c.what;
            EXPECT_EQ(thumbnail->rgb, c.expected.rgb) << c.what;
        }
    }
}

TEST_F(IntakeTest, AFolderThatCannotBeTakenInStaysForTheNextStart)
{
    const fs::path folder = session("D", {}, {{"Timelapse_2", 1}});
    // The time-lapse folder cannot be made: a plain file stands in its place.
    fs::create_directories(timelapses().parent_path());
    writeFile(timelapses(), {0});
    handler_->handleSessionContent(folder);
    EXPECT_TRUE(fs::exists(folder / "timelapses" / "Timelapse_2"));
    EXPECT_EQ(sessionEvents(), 0);
}

TEST_F(IntakeTest, StartTakesInWhatIsThereThenEachFolderThatArrives)
{
    session("early", {"IMG_0001.JPG"});
    // A session still being written is not offered.
    fs::create_directories(content() / ".late" / "media");
    writeFile(content() / ".late" / "media" / "IMG_0002.JPG", kJpeg);
    handler_->start();
    waitForIntake();
    EXPECT_EQ(libraryRows(), 1);
    EXPECT_EQ(sessionEvents(), 1) << "the stream's initial list does not take it in again";
    EXPECT_TRUE(fs::exists(content() / ".late"));

    // The session ends: its folder gets its name.
    fs::rename(content() / ".late", content() / "late");
    manager_->rescan();
    waitForIntake();
    EXPECT_EQ(libraryRows(), 2);
    EXPECT_EQ(sessionEvents(), 2);
    EXPECT_TRUE(entriesOf(content()).empty());
}

// The app watches the content folder: a session that ends while it runs is taken in
// without a rescan from outside.
TEST_F(IntakeTest, AWatchedFolderTakesInASessionThatEndsMeanwhile)
{
    manager_->watch();
    handler_->start();
    waitForIntake();
    session(".ending", {"IMG_0003.JPG"});
    fs::rename(content() / ".ending", content() / "ending");
    QDeadlineTimer deadline(std::chrono::seconds(30));
    while (fs::exists(content() / "ending") && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    waitForIntake();
    EXPECT_FALSE(fs::exists(content() / "ending"));
    EXPECT_EQ(libraryRows(), 1);
}

int main(int argc, char **argv)
{
    testing_support::keepApplication<QCoreApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
