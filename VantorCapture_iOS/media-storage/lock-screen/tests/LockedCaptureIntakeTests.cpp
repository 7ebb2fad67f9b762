/*
 * Builds session folders on disk the way a locked-screen capture leaves them, runs them through
 * the intake handler and checks where the photos and time-lapses end up. The fixture gives each
 * test its own temporary root. Results are read from rows in the library index, the recovery and
 * time-lapse folders, the recorded analytics events and whether the session folder still exists.
 * Some tests hand a folder straight to the handler; others start it, let the manager offer
 * folders, and must wait for queued work before checking. The last test also reads the process log
 * to see why a folder was refused.
 */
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
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <Platform/Log/Log.h>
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

// Names only, not recursive, and sorted by the set, so comparisons don't depend on directory
// order. A folder that is missing or can't be opened gives an empty set, because the error code
// turns the iterator into the end iterator; an empty result therefore doesn't prove that the
// folder exists.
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
        // A new logger for each test, so the event counts start from zero.
        analytics_ = std::make_shared<RecordingAnalyticsLogger>();
        OutsideServices::setAnalytics(analytics_);
        fs::create_directories(content());
        manager_ = std::make_shared<FolderLockedCameraCaptureManager>(content());
        handler_ = LockedCameraCaptureSessionContentHandler::make(
            manager_, CameraRollFilenameFormat::standardiOS, {recovery(), timelapses()}, cameraRoll_);
    }
    void TearDown() override
    {
        // Queued intake work has to finish before the services are reset, or it could still be
        // logging while the recorder is taken away.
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
        // Every photo gets the same kJpeg bytes; a test that needs real pixels overwrites the
        // files afterwards.
        for (const auto &name : photos)
            writeFile(folder / "media" / name, kJpeg);
        // For example {"Timelapse_1", 5} gives timelapses/Timelapse_1/frame_0.jpg to frame_4.jpg.
        // Without groups no "timelapses" folder is made.
        for (const auto &[group, frames] : groups)
            for (int i = 0; i < frames; ++i)
                writeFile(folder / "timelapses" / group / ("frame_" + std::to_string(i) + ".jpg"), kJpeg);
        return folder;
    }
    long long libraryRows()
    {
        // Counts in the index file itself, not through the library's own interface. The total
        // covers the whole test, so a test that takes in several sessions compares against an
        // earlier count.
        const std::string out = photos_test::sqlite(temp_.root() / "Library" / ".library" / "index.sqlite",
                                                    "SELECT COUNT(*) FROM assets;");
        // stoll ignores the newline after the number and throws when there is no number, so a
        // failed query fails the test and can't pass for zero rows.
        return std::stoll(out);
    }
    int sessionEvents() const
    {
        int n = 0;
        // The comparison adds 1 for a matching event and 0 for any other.
        for (const auto &e : analytics_->events())
            n += e.name == "lockscreen_session_occurred";
        return n;
    }
    void waitForIntake()
    {
        // The callback is queued behind the work already there, so once it has run, that work is
        // done. Work queued later is not covered. The time limit turns a stuck intake into a
        // failure, not an endless wait.
        std::promise<void> done;
        handler_->afterQueuedWork([&] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }

    // Declared first because cameraRoll_ below is initialised from it, and members are built in
    // declaration order. For the same reason it is destroyed last, after the handler and manager
    // that work inside its root.
    photos::TemporaryLibrary temp_;
    // Shares recovery() with the handler made in SetUp, so both name the same folder.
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
    // Lies directly in "timelapses", not inside a group: it must be neither exported nor keep the
    // folder from being released.
    writeFile(folder / "timelapses" / "stray.txt", {1});
    // The checks follow without waitForIntake, so the tests that call this directly rely on the
    // intake being finished when it returns.
    handler_->handleSessionContent(folder);

    EXPECT_EQ(libraryRows(), 2);
    EXPECT_EQ(entriesOf(timelapses() / "Timelapse_1").size(), 5u);
    EXPECT_FALSE(fs::exists(timelapses() / "stray.txt")) << "plain files are not time-lapses";
    EXPECT_FALSE(fs::exists(folder)) << "taken in completely: released";
    EXPECT_TRUE(entriesOf(recovery()).empty());
    // One event for the session, not one for each of its two photos and its time-lapse.
    EXPECT_EQ(sessionEvents(), 1);
}

TEST_F(IntakeTest, AnEmptySessionCountsAsTakenIn)
{
    // Made by hand because session() would add a "media" folder; here neither subfolder exists,
    // and that must not count as a failure.
    const fs::path folder = content() / "empty";
    fs::create_directories(folder);
    handler_->handleSessionContent(folder);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(sessionEvents(), 1);
}

TEST_F(IntakeTest, WhatTheLibraryRefusesGoesToTheRecoveryFolder)
{
    const fs::path folder = session("B", {"IMG_0007.JPG"});
    // Makes the library refuse the next change, which is the one that would add the only photo.
    temp_->failNextChanges(1);
    handler_->handleSessionContent(folder);
    EXPECT_EQ(libraryRows(), 0);
    EXPECT_EQ(entriesOf(recovery()), std::set<std::string>{"IMG_0007.JPG"});
    EXPECT_EQ(readAll(recovery() / "IMG_0007.JPG"), kJpeg);
    // Media saved to the recovery folder counts as taken in, so the session folder goes although
    // the library has no row.
    EXPECT_FALSE(fs::exists(folder));
}

// Names already taken where the items go: the item moves under a numbered name and
// nothing already there is touched, so the folder is released instead of waiting
// for a clash no later start resolves.
TEST_F(IntakeTest, ANameClashMovesTheItemUnderAFreeName)
{
    // Differs from kJpeg, so an overwritten file would show in the byte comparisons below.
    const std::vector<std::uint8_t> kept = {9, 9, 9};
    writeFile(recovery() / "IMG_0007.JPG", kept);
    writeFile(timelapses() / "Timelapse_1" / "frame_0.jpg", kept);
    const fs::path folder = session("C", {"IMG_0007.JPG"}, {{"Timelapse_1", 2}});
    // The refusal sends the photo to the recovery folder, where its name is taken; the time-lapse
    // meets its own clash without any failure.
    temp_->failNextChanges(1);
    handler_->handleSessionContent(folder);

    // The number goes before the extension: IMG_0007.JPG becomes IMG_0007_1.JPG.
    EXPECT_EQ(entriesOf(recovery()), (std::set<std::string>{"IMG_0007.JPG", "IMG_0007_1.JPG"}));
    EXPECT_EQ(readAll(recovery() / "IMG_0007.JPG"), kept);
    EXPECT_EQ(readAll(recovery() / "IMG_0007_1.JPG"), kJpeg);
    // The clash is settled for the group as a whole. Merging the two groups would have put
    // frame_1.jpg in here; instead both frames go to Timelapse_1_1.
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
    // 4 x 3 pixels of three bytes each, hence the 12 rounds below: 36 bytes in a plain green that
    // can't be mistaken for the red photo.
    photos::Thumbnail kept;
    kept.width = 4;
    kept.height = 3;
    for (int i = 0; i < 12; ++i)
        kept.rgb.insert(kept.rgb.end(), {10, 220, 30});
    std::vector<std::uint8_t> keptFile;
    {
        // Written once through the real writer to get the bytes of a valid thumbnail file, then
        // removed.
        const fs::path scratch = temp_.root() / "scratch.ppm";
        ASSERT_TRUE(photos::writeThumbnailFile(scratch, kept));
        keptFile = readAll(scratch);
        fs::remove(scratch);
    }
    // A photo with pixels (ffmpeg's red frame), and the thumbnail decoded from it.
    const fs::path photo = temp_.root() / "photo.JPG";
    // Needs ffmpeg on the path. Its input comes from /dev/null so that it doesn't read from the
    // terminal running the tests.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=red:s=64x48 -frames:v 1 " + photos_test::quoted(photo) +
                           " </dev/null")
                              .c_str()),
              0);
    const auto photoBytes = readAll(photo);
    const auto decoded = thumbnailOfPhotoFile(photo);
    ASSERT_TRUE(decoded);
    // If the two were equal, the cases below couldn't tell a kept thumbnail from a decoded one.
    ASSERT_NE(decoded->rgb, kept.rgb);
    struct Case {
        std::string what;
        int photos;
        std::optional<std::vector<std::uint8_t>> file;  // each photo's kept thumbnail file
        // A reference to kept or to *decoded, both of which must outlive the cases.
        const photos::Thumbnail &expected;
    };
    const std::vector<Case> cases = {
        {"kept", 45, keptFile, kept},
        {"cut short", 1, std::vector<std::uint8_t>(keptFile.begin(), keptFile.end() - 1), *decoded},
        {"none", 1, std::nullopt, *decoded},
    };
    for (const auto &c : cases) {
        std::vector<std::string> names;
        // Padded to four digits: 7 gives IMG_0007.JPG.
        for (int i = 0; i < c.photos; ++i)
            names.push_back(fmt::format("IMG_{:04}.JPG", i));
        const fs::path folder = session(c.what, names);
        // Replaces session()'s kJpeg with the red photo, which the last two cases need for
        // decoding a thumbnail.
        for (const auto &name : names)
            writeFile(folder / "media" / name, photoBytes);
        // The thumbnail's name is the photo's full name plus ".ppm", as in IMG_0007.JPG.ppm.
        if (c.file)
            for (const auto &name : names)
                writeFile(folder / kLockedCaptureThumbnailFolder / (name + ".ppm"), *c.file);
        // Rows add up over the cases: 45 after the first, then 46 and 47.
        const auto before = libraryRows();
        handler_->handleSessionContent(folder);
        EXPECT_FALSE(fs::exists(folder)) << c.what;
        EXPECT_TRUE(entriesOf(recovery()).empty()) << c.what << ": the thumbnails are no media to recover";
        ASSERT_EQ(libraryRows(), before + c.photos) << c.what;
        // Earlier cases leave their assets in the library, so the fetch is sorted by creation date
        // and capped at this case's number of photos.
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
    // No photos, so the time-lapse is the only thing that can fail.
    const fs::path folder = session("D", {}, {{"Timelapse_2", 1}});
    // The time-lapse folder cannot be made: a plain file stands in its place.
    fs::create_directories(timelapses().parent_path());
    writeFile(timelapses(), {0});
    handler_->handleSessionContent(folder);
    EXPECT_TRUE(fs::exists(folder / "timelapses" / "Timelapse_2"));
    // The event belongs to a completed intake; a folder left for later logs none.
    EXPECT_EQ(sessionEvents(), 0);
}

TEST_F(IntakeTest, StartTakesInWhatIsThereThenEachFolderThatArrives)
{
    session("early", {"IMG_0001.JPG"});
    // A session still being written is not offered.
    fs::create_directories(content() / ".late" / "media");
    // The leading dot marks the session as unfinished, although a complete photo is already
    // inside.
    writeFile(content() / ".late" / "media" / "IMG_0002.JPG", kJpeg);
    handler_->start();
    waitForIntake();
    EXPECT_EQ(libraryRows(), 1);
    EXPECT_EQ(sessionEvents(), 1) << "the stream's initial list does not take it in again";
    EXPECT_TRUE(fs::exists(content() / ".late"));

    // The session ends: its folder gets its name.
    fs::rename(content() / ".late", content() / "late");
    // This test doesn't call watch(), so the renamed folder has to be announced by hand.
    manager_->rescan();
    waitForIntake();
    EXPECT_EQ(libraryRows(), 2);
    EXPECT_EQ(sessionEvents(), 2);
    // Both sessions were released, and the rename left no hidden folder behind.
    EXPECT_TRUE(entriesOf(content()).empty());
}

// The app watches the content folder: a session that ends while it runs is taken in
// without a rescan from outside.
TEST_F(IntakeTest, AWatchedFolderTakesInASessionThatEndsMeanwhile)
{
    manager_->watch();
    handler_->start();
    waitForIntake();
    // Filled under a hidden name first, so the rename shows the watcher a finished folder in one
    // step.
    session(".ending", {"IMG_0003.JPG"});
    fs::rename(content() / ".ending", content() / "ending");
    QDeadlineTimer deadline(std::chrono::seconds(30));
    // No event loop runs in this test, so events are processed by hand. The loop ends when the
    // folder is gone or after 30 seconds, and the check below tells which.
    while (fs::exists(content() / "ending") && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    waitForIntake();
    EXPECT_FALSE(fs::exists(content() / "ending"));
    EXPECT_EQ(libraryRows(), 1);
}

int main(int argc, char **argv)
{
    // QCoreApplication::processEvents in the watching test needs an application object. The test
    // defined below main runs too, since TEST_F registers tests before main starts.
    testing_support::keepApplication<QCoreApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// What a locked session never writes: links, FIFOs, devices. A session folder holding
// one is refused whole: nothing of it is read, moved or released, and a folder of the
// test's own behind a link keeps its photo.
TEST_F(IntakeTest, ASessionHoldingALinkFifoOrDeviceIsRefusedAndNothingOfItIsTakenIn)
{
    // Outside the content folder, so a change here could only come from following a link.
    const fs::path own = temp_.root() / "own pictures";
    writeFile(own / "IMG_9000.JPG", kJpeg);
    struct Case {
        const char *name;
        std::function<void(const fs::path &session)> make;
        std::string logged;  // what the refusal names
    };
    // Opening a FIFO for reading blocks until a writer appears, so an intake that opened it would
    // hang.
    const auto fifo = [](const fs::path &p) {
        fs::create_directories(p.parent_path());
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    };
    // Each expected text gives the path relative to the session folder and the kind found there. A
    // link is reported as a link whatever it points to, so the one to /dev/zero is not called a
    // device.
    const Case cases[] = {
        {"media linked to a folder", [&](const fs::path &s) { fs::create_directory_symlink(own, s / "media"); },
         "media is a symbolic link"},
        {"a photo linked to a file", [&](const fs::path &s) {
             fs::create_directories(s / "media");
             fs::create_symlink(own / "IMG_9000.JPG", s / "media" / "IMG_0002.JPG");
         }, "media/IMG_0002.JPG is a symbolic link"},
        {"a FIFO among the photos", [&](const fs::path &s) { fifo(s / "media" / "IMG_0003.JPG"); },
         "media/IMG_0003.JPG is a FIFO"},
        {"a folder among the photos", [&](const fs::path &s) { fs::create_directories(s / "media" / "sub"); },
         "media/sub is a folder"},
        {"a time-lapse linked to a folder", [&](const fs::path &s) {
             fs::create_directories(s / "timelapses");
             fs::create_directory_symlink(own, s / "timelapses" / "Timelapse_9");
         }, "timelapses/Timelapse_9 is a symbolic link"},
        {"a frame linked to a file", [&](const fs::path &s) {
             fs::create_directories(s / "timelapses" / "Timelapse_8");
             fs::create_symlink(own / "IMG_9000.JPG", s / "timelapses" / "Timelapse_8" / "frame_0.jpg");
         }, "timelapses/Timelapse_8/frame_0.jpg is a symbolic link"},
        {"a kept thumbnail that is a FIFO", [&](const fs::path &s) { fifo(s / "thumbnails" / "IMG_0001.JPG.ppm"); },
         "thumbnails/IMG_0001.JPG.ppm is a FIFO"},
        {"a link to a device", [&](const fs::path &s) {
             fs::create_directories(s / "media");
             fs::create_symlink("/dev/zero", s / "media" / "IMG_0004.JPG");
         }, "media/IMG_0004.JPG is a symbolic link"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A device node itself, where this user may make one (the null device's numbers).
    const fs::path probe = temp_.root() / "device-probe";
    // Creating a device node usually needs privileges; where the probe fails, that case is left
    // out and the others still run.
    if (::mknod(probe.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) {
        fs::remove(probe);
        all.push_back({"a device", [&](const fs::path &s) {
                           fs::create_directories(s / "media");
                           ASSERT_EQ(::mknod((s / "media" / "IMG_0005.JPG").c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
                       }, "media/IMG_0005.JPG is a device"});
    }
    int n = 0;
    for (const Case &c : all) {
        SCOPED_TRACE(c.name);
        const std::string id = "S" + std::to_string(n++);
        const fs::path folder = content() / id;
        fs::create_directories(folder);
        c.make(folder);
        // In the case where "media" is itself a link, this write would land in the test's own
        // folder and spoil the check on it. In the others, a good photo beside the bad entry shows
        // that the refusal covers the whole session.
        const bool ownPhoto = !fs::is_symlink(folder / "media");
        if (ownPhoto)
            writeFile(folder / "media" / "IMG_0001.JPG", kJpeg);
        const auto before = entriesOf(folder);
        // One second earlier, to leave room for coarse log times. Entries of the previous case may
        // fall in that span, but the session id in the message keeps them apart.
        const auto start = std::chrono::system_clock::now() - std::chrono::seconds(1);
        handler_->handleSessionContent(folder);
        EXPECT_EQ(libraryRows(), 0);
        EXPECT_TRUE(entriesOf(recovery()).empty());
        EXPECT_TRUE(entriesOf(timelapses()).empty());
        EXPECT_EQ(entriesOf(folder), before) << "left as it was, not released";
        if (ownPhoto)
            EXPECT_EQ(readAll(folder / "media" / "IMG_0001.JPG"), kJpeg);
        EXPECT_EQ(entriesOf(own), std::set<std::string>{"IMG_9000.JPG"});
        EXPECT_EQ(sessionEvents(), 0);
        // The colon right after the id keeps S1 from matching a message about S10.
        const auto logged = platform::log::LogStore::currentProcess().entries(start, [&](const platform::log::Entry &e) {
            return e.subsystem.ends_with(".lockScreen") &&
                   e.message.starts_with(fmt::format("Refused session contents {}: {};", id, c.logged));
        });
        // A log that can't be read counts as no entries and fails here. Exactly one is expected,
        // so a repeated refusal message fails too.
        EXPECT_EQ(logged.value_or(std::vector<platform::log::Entry>{}).size(), 1u);
    }
    // The session folder itself a link: not followed.
    fs::create_directory_symlink(own, content() / "linked");
    handler_->handleSessionContent(content() / "linked");
    EXPECT_EQ(entriesOf(own), std::set<std::string>{"IMG_9000.JPG"});
    EXPECT_EQ(libraryRows(), 0);
}
