// The camera's capture entry points over the simulated phone: photos and bursts
// through the photo pipeline, recordings through the recording pipeline (on a
// scripted writer), pausing the frame stream, the thumbnail size and the movie
// items of the capture metadata.

#include "CameraFixture.h"
#include "ScriptedWriter.h"

#include <Camera/PhotoCapture.h>
#include <Camera/VideoCapture.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

namespace {

using namespace camera_test;
namespace fs = std::filesystem;

// Gives each test its own output directory and replaces the movie writer with a scripted one that
// the test can inspect. The helpers move simulated time and flush the queues that the pipelines
// use, so results can be read without sleeping.
class CaptureEntryPoints : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Process id and test name keep runs in parallel apart. The directory is only cleared
        // here, not created, so whoever writes the files has to make it.
        dir_ = fs::temp_directory_path() / ("vantor-entry-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir_);
        // Each recording gets a new writer with an empty script, and the fixture keeps the latest
        // one. The lock is there because the factory may be called from another thread than the
        // one that reads writer_.
        setRecordingWriterFactory([this](const fs::path &) {
            std::lock_guard lock(writerMutex_);
            writer_ = std::make_shared<ScriptedWriter>(ScriptedWriter::Script{});
            return std::expected<std::shared_ptr<RecordingWriter>, platform::media::WriterFailure>(writer_);
        });
    }
    void TearDown() override
    {
        // The camera goes first, while the factory and the directory still exist. The factory
        // captures this fixture, so it must be reset before the fixture is destroyed; the files go
        // last, when the camera is gone.
        CameraTest::TearDown();
        setRecordingWriterFactory(nullptr);
        fs::remove_all(dir_);
    }
    // A started photo session on the smallest format, photos of 320 x 180.
    void startSmall()
    {
        ASSERT_FALSE(start());
        auto device = camera_->currentDevice();
        // The format is changed on the camera queue and between lock and unlock, so it cannot
        // interleave with the camera's own work there.
        ASSERT_TRUE(queues::camera()->sync([&] {
            ASSERT_TRUE(device->lockForConfiguration());
            ASSERT_TRUE(device->setActiveFormat(device->formats().front()));
            device->unlockForConfiguration();
        }));
        settle();
        // Set after the format has settled, so the request matches what the active format offers.
        camera_->setPreferredPhotoDimensions(platform::media::VideoDimensions{320, 180});
    }
    // Runs frames until the recording pipeline has seen one.
    void nextFrames(int count)
    {
        for (int i = 0; i < count; ++i) {
            // 34 ms is just over the 33.3 ms between frames at 30 per second, so one step is long
            // enough for one frame at that rate.
            clock_->advance(std::chrono::milliseconds(34));
            // The order matters: the backend first finishes delivering, then the empty block waits
            // behind whatever that delivery put on the video queue.
            backend_->waitUntilIdle();
            ASSERT_TRUE(queues::renderVideo()->sync([] {}));
        }
    }
    void drainAll()
    {
        // Work can hop from the asset file queue to the queues that settle() covers and back
        // again. One pass would miss a later hop, so three are made.
        for (int i = 0; i < 3; ++i) {
            (void)queues::assetFile()->sync([] {});
            settle();
        }
    }
    std::shared_ptr<ScriptedWriter> writer()
    {
        // Returns a shared copy taken under the lock, which stays valid if a later recording
        // replaces the writer. Null until a recording has asked for one.
        std::lock_guard lock(writerMutex_);
        return writer_;
    }

    fs::path dir_;
    std::mutex writerMutex_;
    std::shared_ptr<ScriptedWriter> writer_;
};

TEST_F(CaptureEntryPoints, PhotoGoesToThePipelineWithTheCurrentConfiguration)
{
    startSmall();
    int willCapture = 0;
    // Results are collected rather than checked in place, so the callback's thread is kept beside
    // its data and both can be checked after the wait.
    std::vector<std::pair<std::optional<PhotoCaptureOutputData>, bool>> results;  // data, on main
    camera_->capturePhoto(
        std::nullopt, [&] { ++willCapture; },
        [&](std::optional<PhotoCaptureOutputData> data, std::optional<PhotoError> error) {
            EXPECT_FALSE(error.has_value());
            results.emplace_back(std::move(data), MainQueue::isMainThread());
        });
    ASSERT_TRUE(MainQueue::runUntil([&] { return !results.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(willCapture, 1);
    ASSERT_TRUE(results.front().first.has_value());
    EXPECT_TRUE(results.front().second);
    EXPECT_EQ(results.front().first->codec.type(), PhotoCodecType::jpeg);
    ASSERT_TRUE(results.front().first->processedImageData.has_value());
    const auto &jpeg = *results.front().first->processedImageData;
    // Guards the index reads below. 0xFF 0xD8 is the start-of-image marker that opens a JPEG file.
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
}

TEST_F(CaptureEntryPoints, BracketSettingsAndBracketedPhotos)
{
    startSmall();
    // The count of 4 is refused first, then the range 0 to 2, which is given with a count of 3
    // that the accepted setting below also uses. The two errors tell the causes apart.
    EXPECT_EQ(camera_->setBracketedExposureSettings(BracketedCaptureConfiguration{{-2, 2}, 4}),
              std::unexpected(BracketingError::invalidExposureCount));
    EXPECT_EQ(camera_->setBracketedExposureSettings(BracketedCaptureConfiguration{{0, 2}, 3}),
              std::unexpected(BracketingError::invalidMinMax));
    EXPECT_FALSE(camera_->evBracket().has_value()) << "nothing stored by a refusal";
    ASSERT_TRUE(camera_->setBracketedExposureSettings(BracketedCaptureConfiguration{{-1, 1}, 3}));
    EXPECT_EQ(camera_->evBracket(), (BracketedCaptureConfiguration::EVBracket{-1, 1}));
    EXPECT_EQ(camera_->bracketedExposureCount(), 3);
    // Without room for three photos in one bracket, the count expected below could not be reached.
    ASSERT_GE(camera_->photoOutput()->maxBracketedCapturePhotoCount(), 3);

    // A set drops duplicates, so a size of 3 after three results proves that the numbers differ.
    // One capture call reports once for each photo of the bracket.
    std::set<int> evs;
    int results = 0;
    camera_->capturePhoto(std::nullopt, {}, [&](std::optional<PhotoCaptureOutputData> data, std::optional<PhotoError> e) {
        EXPECT_FALSE(e.has_value());
        ++results;
        if (data && data->bracketedEV)
            evs.insert(*data->bracketedEV);
    });
    ASSERT_TRUE(MainQueue::runUntil([&] { return results >= 3; }, std::chrono::seconds(60)));
    EXPECT_EQ(evs.size(), 3u) << "three photos, each with its own number";

    camera_->disableBracketedExposure();
    EXPECT_FALSE(camera_->evBracket().has_value());
    EXPECT_FALSE(camera_->bracketedExposureCount().has_value());
    // Starts the count again for the plain photo; with the bracket disabled, one call must give
    // one result.
    results = 0;
    camera_->capturePhoto(std::nullopt, {},
                          [&](std::optional<PhotoCaptureOutputData>, std::optional<PhotoError>) { ++results; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return results >= 1; }, std::chrono::seconds(60)));
    // The wait ends at the first result, so a surplus one still queued would go unseen without
    // this.
    MainQueue::drain();
    EXPECT_EQ(results, 1);
}

TEST_F(CaptureEntryPoints, BurstWritesFilesAndEndsOnce)
{
    startSmall();
    std::vector<int> counts;
    std::vector<fs::path> saved;
    // The first callback tells the index of a captured photo, the second the file it was saved to.
    // Saving lags behind capturing, which is why the two lists are compared only at the end.
    camera_->startBurstPhotoCapture(
        dir_, std::nullopt, [&](int index) { counts.push_back(index); },
        [&](std::optional<fs::path> file, std::optional<PhotoError> error) {
            EXPECT_FALSE(error.has_value());
            if (file)
                saved.push_back(*file);
        });
    EXPECT_TRUE(camera_->isCapturingBurst());
    ASSERT_TRUE(MainQueue::runUntil([&] { return counts.size() >= 2; }, std::chrono::seconds(60)));
    int ended = 0;
    camera_->stopBurstPhotoCapture([&] { ++ended; });
    EXPECT_EQ(ended, 1) << "called before the stop returns";
    EXPECT_FALSE(camera_->isCapturingBurst());
    // Stopping does not drop photos already under way: they still finish and are saved, so the
    // lists must reach equal length once nothing is in flight.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return camera_->photoCapture()->inFlightRequestCount() == 0 && saved.size() == counts.size(); },
        std::chrono::seconds(60)));
    MainQueue::drain();
    // The name holds eight upper-case hex digits and then a decimal number, as in
    // VNTR_BURST_0A1B2C3D_2.JPG.
    const std::regex name(R"(VNTR_BURST_[0-9A-F]{8}_\d+\.JPG)");
    for (const auto &file : saved) {
        EXPECT_TRUE(std::regex_match(file.filename().string(), name)) << file;
        EXPECT_TRUE(fs::exists(file));
    }
    // Checked again after the remaining photos have landed, since their completion must not report
    // the end a second time.
    EXPECT_EQ(ended, 1);
}

TEST_F(CaptureEntryPoints, ThumbnailSizeFollowsTheActiveFormatElseTheScreen)
{
    // No session has been started, so there is no active format and the screen size is the answer.
    EXPECT_EQ(camera_->maxSupportedThumbDimensions(), Camera::mainScreenNativeSize());
    Camera::setMainScreenNativeSize({1170, 2532});
    EXPECT_EQ(camera_->maxSupportedThumbDimensions(), (Size{1170, 2532}));
    // The size is static and outlives this camera, so the odd value is not left behind. The format
    // now takes over from it anyway.
    Camera::setMainScreenNativeSize({1920, 1080});
    ASSERT_FALSE(start());
    const auto format = camera_->currentDevice()->activeFormat();
    ASSERT_FALSE(format->supportedMaxPhotoDimensions.empty());
    // The first listed size is the one used, not the largest.
    const auto first = format->supportedMaxPhotoDimensions.front();
    EXPECT_EQ(camera_->maxSupportedThumbDimensions(), (Size{double(first.width), double(first.height)}));
}

TEST_F(CaptureEntryPoints, PauseStopsAndResumesTheFrameStream)
{
    camera_->pauseVideoConnection(true);  // no session: nothing happens
    ASSERT_FALSE(start());
    auto connection = camera_->videoDataOutput()->connection(MediaType::video);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->isEnabled());
    camera_->pauseVideoConnection(true);
    EXPECT_FALSE(connection->isEnabled());
    camera_->pauseVideoConnection(false);
    EXPECT_TRUE(connection->isEnabled());
}

// --- Recordings ------------------------------------------------------------------------

struct RecordingAnswers {
    std::vector<std::pair<bool, bool>> began;  // answer, on the camera queue
    int beganSaving = 0;
    // One entry for each finish callback, so the vector's size shows how often it was called; an
    // empty optional stands for a recording without a file.
    std::vector<std::optional<fs::path>> finished;
};

TEST_F(CaptureEntryPoints, RecordingStartsStopsAndCarriesTheMovieItems)
{
    ASSERT_FALSE(start());
    // Shared with the callbacks by value, so a late one still has somewhere to write if an
    // assertion leaves the test early.
    auto reports = std::make_shared<RecordingAnswers>();
    // The pipeline needs to have seen a frame before it can describe the video; without one, it
    // answers no, as the refusal test shows.
    nextFrames(2);
    const auto url = dir_ / "movie.mov";
    Metadata metadata({}, {}, std::nullopt, std::nullopt, "Vantor Anamorphic 1.33x");
    auto onBegan = [reports](bool ok) { reports->began.emplace_back(ok, queues::camera()->isCurrent()); };
    camera_->startVideoRecording(url, metadata, onBegan);
    // The second start is refused at once on the camera queue, before the first answers.
    camera_->startVideoRecording(dir_ / "second.mov", metadata, onBegan);
    // Waits until both requests have been handled on the camera queue. The accepted one answers
    // elsewhere, so the only report so far is the refusal of the second.
    ASSERT_TRUE(queues::camera()->sync([] {}));
    ASSERT_EQ(reports->began.size(), 1u);
    // The pair reads: refused, and told on the camera queue. The refusal leaves the first
    // recording going.
    EXPECT_EQ(reports->began[0], std::make_pair(false, true));
    EXPECT_TRUE(camera_->isRecording());
    // Frames keep coming while the test waits, so a start that depends on video can move on.
    ASSERT_TRUE(MainQueue::runUntil([&] {
        nextFrames(1);
        return reports->began.size() >= 2;
    }));
    EXPECT_EQ(reports->began[1], std::make_pair(true, false));
    EXPECT_TRUE(camera_->isRecording());
    nextFrames(3);

    // The movie's items follow the writer's own: the capture metadata's lens names the maker.
    auto items = writer()->metadata();
    // Takes the first item with the key. A missing key gives a text that cannot equal a real
    // value, so the failure message shows what went wrong.
    auto valueOf = [&](const std::string &key) -> std::string {
        for (const auto &item : items)
            if (item.key == key)
                return std::get<std::string>(item.value);
        return "<absent>";
    };
    EXPECT_EQ(valueOf("make"), "Vantor, Inc");
    EXPECT_EQ(valueOf("model"), "Vantor Anamorphic 1.33x");

    camera_->stopVideoRecording([reports] { ++reports->beganSaving; },
                                [reports](std::optional<fs::path> file, std::optional<std::string>,
                                          std::optional<std::string>) { reports->finished.push_back(file); });
    // A second stop finds no recording: it calls nothing back.
    camera_->stopVideoRecording([reports] { ++reports->beganSaving; },
                                [reports](std::optional<fs::path> file, std::optional<std::string>,
                                          std::optional<std::string>) { reports->finished.push_back(file); });
    // Closing the movie passes through the asset file queue, so each poll flushes that as well as
    // the main queue.
    EXPECT_TRUE(MainQueue::runUntil([&] {
        drainAll();
        return !reports->finished.empty();
    }));
    // Gives a wrong callback from the second stop time to arrive before the counts are read.
    drainAll();
    EXPECT_FALSE(camera_->isRecording());
    EXPECT_EQ(reports->beganSaving, 1);
    ASSERT_EQ(reports->finished.size(), 1u);
    EXPECT_EQ(reports->finished[0], std::optional(url));
}

TEST_F(CaptureEntryPoints, RecordingRefusalsAndPipelineAnswers)
{
    // No session: accepted and recording until the pipeline answers (it has seen no
    // frame, so it cannot describe the video and says no).
    auto reports = std::make_shared<RecordingAnswers>();
    auto onBegan = [reports](bool ok) { reports->began.emplace_back(ok, queues::camera()->isCurrent()); };
    bool recordingWhileAsked = false;
    // Asking from inside the camera queue lets the flag be read in the same turn. This thread is
    // held in sync() meanwhile, so the pipeline's answer on the main thread cannot come first.
    ASSERT_TRUE(queues::camera()->sync([&] {
        camera_->startVideoRecording(dir_ / "a.mov", std::nullopt, onBegan);
        recordingWhileAsked = camera_->isRecording();
    }));
    EXPECT_TRUE(recordingWhileAsked);
    drainAll();
    ASSERT_EQ(reports->began.size(), 1u);
    EXPECT_EQ(reports->began[0], std::make_pair(false, false)) << "the pipeline's answer, on the main thread";
    EXPECT_FALSE(camera_->isRecording());

    // A session that is stopped and cannot be made to run: refused on the camera queue.
    ASSERT_FALSE(start());
    camera_->captureSession()->stopRunning();
    // Armed only after start(), which would otherwise use up the one failure. The recording's own
    // try to run the session meets it instead.
    backend_->failNextSessionStarts(1);
    camera_->startVideoRecording(dir_ / "b.mov", std::nullopt, onBegan);
    settle();
    ASSERT_EQ(reports->began.size(), 2u);
    // Unlike the pipeline's no above, this one is told on the camera queue, because the request
    // never gets as far as the pipeline.
    EXPECT_EQ(reports->began[1], std::make_pair(false, true));
    EXPECT_FALSE(camera_->isRecording());

    // A stop without a recording calls nothing.
    camera_->stopVideoRecording([reports] { ++reports->beganSaving; },
                                [reports](std::optional<fs::path> file, std::optional<std::string>,
                                          std::optional<std::string>) { reports->finished.push_back(file); });
    // Flushes the queues first, so that the zero counts mean no callback rather than one still
    // waiting.
    drainAll();
    EXPECT_EQ(reports->beganSaving, 0);
    EXPECT_TRUE(reports->finished.empty());
}

// --- Movie items of the capture metadata --------------------------------------------------

TEST(CaptureMetadata, MovieItems)
{
    struct Case {
        const char *name;
        std::optional<std::string> lens;
        std::optional<Location> location;
        const char *make, *model;
        const char *where;  // nullptr: no location item
    };
    auto at = [](double latitude, double longitude) {
        Location l;
        l.latitude = latitude;
        l.longitude = longitude;
        return l;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Without a lens, or with the not-attached marker, make and model fall back to the phone's.
    // Latitude is padded to two whole digits and longitude to three, both signed with four
    // decimals: 5.5 and 5.5 give "+05.5000 +005.5000". A coordinate that is not finite, or a
    // latitude above 90, drops the location item and leaves the other five.
    const Case cases[] = {
        {"no lens", std::nullopt, std::nullopt, "Apple", "iPhone Camera", nullptr},
        {"not attached", Metadata::kLensNotAttached, at(47.6062, -122.3321), "Apple", "iPhone Camera",
         "+47.6062 -122.3321"},
        {"lens", "Vantor 1.55x", at(5.5, 5.5), "Vantor, Inc", "Vantor 1.55x", "+05.5000 +005.5000"},
        {"nan latitude", std::nullopt, at(nan, 5), "Apple", "iPhone Camera", nullptr},
        {"infinite longitude", std::nullopt, at(5, inf), "Apple", "iPhone Camera", nullptr},
        {"latitude past the pole", std::nullopt, at(91, 5), "Apple", "iPhone Camera", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Metadata metadata({}, {}, c.location, std::nullopt, c.lens);
        const auto items = metadata.createVideoMetadata(c.lens);
        std::vector<std::string> keys;
        for (const auto &item : items) {
            EXPECT_EQ(item.keySpace, "comn");
            EXPECT_FALSE(item.dataType.has_value());
            keys.push_back(item.key);
        }
        std::vector<std::string> expected{"creationDate", "title", "software", "make", "model"};
        if (c.where)
            expected.push_back("location");
        // Fixes the order as well as the set, and stops here on a mismatch because the checks
        // below read the items by position.
        ASSERT_EQ(keys, expected);
        // Creation time and title are checked by shape only; the time may end in Z or in a signed
        // offset.
        EXPECT_TRUE(std::regex_match(std::get<std::string>(items[0].value),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
            << std::get<std::string>(items[0].value);
        EXPECT_TRUE(std::regex_match(std::get<std::string>(items[1].value), std::regex(R"(VNTR_\d{8}_\d{9})")));
        EXPECT_EQ(std::get<std::string>(items[2].value), Metadata::softwareText());
        EXPECT_EQ(std::get<std::string>(items[3].value), c.make);
        EXPECT_EQ(std::get<std::string>(items[4].value), c.model);
        // Item 5 exists only in the rows that expect a location.
        if (c.where) {
            EXPECT_EQ(std::get<std::string>(items[5].value), c.where);
        }
    }
}

}  // namespace
