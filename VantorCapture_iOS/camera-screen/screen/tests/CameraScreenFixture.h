#pragma once
// The camera screen over a simulated phone on a manual clock, on the offscreen
// platform, its photos and movies in a library of the test's own: the load task,
// camera steps that drive the GPU and the viewfinder, and the wait for a painted frame.

#include <App/CameraScreen/CameraViewController.h>
#include <App/Theme/Animator.h>
#include <App/CaptureModes/PhotoCaptureMode.h>
#include <App/CaptureModes/VideoCaptureMode.h>
#include <App/MediaStorage/CameraRollData.h>
#include <App/MediaStorage/FileStorage.h>
#include <App/Settings/KeyValueStore.h>

#include <Patinor/MetalCore.h>
#include <Platform/Capture/Device.h>
#include <Platform/GPU/Commands.h>
#include <Platform/Log/Log.h>
#include <Platform/Photos/Photos.h>
#include <Platform/UI/Animation.h>

#include "CameraModelFixture.h"
#include "PresenterEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <climits>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace app_test {
namespace {

namespace layout = platform::capture::simulated::scene_layout;
namespace photos = platform::photos;
namespace fs = std::filesystem;

// The device turned to landscape right, to landscape left, and back to portrait: the
// orientation's number and the interface's angle for it.
struct DeviceTurn {
    int orientation;
    double angle;
};
constexpr DeviceTurn kTurns[] = {{4, -M_PI / 2}, {3, M_PI / 2}, {1, 0}};

class CameraScreenTest : public CameraModelTest {
protected:
    // The device turned to `orientation`, and the screen's controls through their
    // 0.3 s turn to `angle`.
    void turnDevice(int orientation, double angle)
    {
        OrientationManager::shared().deviceOrientation = orientation;
        screen_->rotateInterface(angle);
        QCoreApplication::processEvents();
        frames_->runFor(0.5);
    }
    void SetUp() override
    {
        CameraModelTest::SetUp();
        photos::Library::setShared(library_.library());
        model_->camera()->stop();
        model_.reset();
        operations_.reset();
        settle();
        platform::ui::setFrameClock(frames_);
        auto scene = backend_->scene();
        scene.movingObject = true;
        backend_->setScene(scene);
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        // A returning user on the presenters' version: the onboarding puts nothing in
        // front of the screen (the onboarding tests clear it for a first run).
        settings_->general().setLastAppVersion(FotaroVersion(presenterVersion_.empty() ? "5.0.0" : presenterVersion_));
        // ... who has seen the time-lapse and slow-shutter pages already.
        settings_->general().setTimelapseOnboardingSeen(true);
        settings_->general().setSlowShutterOnboardingSeen(true);
        // Files on their way to the library wait in a folder of the test's own.
        root_ = fs::temp_directory_path() / ("vantor-camera-screen-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        storage_ = std::make_unique<FileStorage>(StorageFolders::under(root_));
        makeScreen();
    }
    // A camera screen (a new presenter and camera each time) over the test's settings
    // and storage: what a launch of the app makes.
    void makeScreen()
    {
        screen_ = std::make_unique<CameraViewController>(
            settings_, std::make_shared<CameraRollStorageProvider>(*storage_),
            [this](CaptureModeType mode, std::shared_ptr<AppSettingsProvider> settings,
                   std::shared_ptr<MediaStorageProvider> storage) {
                ++presentersMade_;
                auto env = presenterEnvironment(refusingModels(), "iPhone 13 Pro");
                if (!presenterVersion_.empty())
                    env.appVersion = presenterVersion_;
                env.bluetoothDevices = bluetoothDevices_;
                return CameraPresenter::make(mode, std::move(settings), std::move(storage), env);
            });
        screen_->resize(375, 812);
    }
    // Showing runs the event loop, and with it the screen's load task.
    void show()
    {
        screen_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen_.get()));
    }
    // The screen and its camera gone, as when the app quits.
    void closeScreen()
    {
        if (auto presenter = screen_ ? screen_->cameraPresenter() : nullptr) {
            // A movie stopped by the test may still be on its way to the library:
            // let it arrive before the library and the folders go.
            if (auto video = std::dynamic_pointer_cast<VideoCaptureMode>(presenter->currentCaptureMode())) {
                EXPECT_TRUE(MainQueue::runUntil(
                    [&] { return !video->isCapturing() && video->movieSavesAnswered() == video->moviesHandedToLibrary(); },
                    std::chrono::seconds(30)))
                    << "the recording's movie was not saved";
            }
            presenter->cameraModel()->camera()->stop();
        }
        settle();
        screen_.reset();
        settle();
        frames_->runFor(2);
    }
    // The running version the presenters see (empty: the environment's 5.0.0).
    std::string presenterVersion_;
    // The gimbals' device manager the presenters get (null: the process's).
    std::shared_ptr<BluetoothDeviceManager> bluetoothDevices_;
    void TearDown() override
    {
        closeScreen();
        platform::ui::setFrameClock(nullptr);
        photos::Library::setShared(nullptr);
        fs::remove_all(root_);
        model_ = CameraModel::make();
        CameraModelTest::TearDown();
    }
    // Steps the camera's clock a frame at a time until `done` (at most `seconds`
    // of camera time); the GPU and the viewfinder work on their own threads.
    bool runCamera(const std::function<bool()> &done, double seconds = 5)
    {
        for (int i = 0; i < int(seconds * 30); ++i) {
            if (done())
                return true;
            clock_->advance(std::chrono::microseconds(33'333));
            frames_->advance(1.0 / 30);
            backend_->waitUntilIdle();
            (void)flushedWithin(camera::queues::camera());
            MainQueue::drain();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
        return done();
    }
    // Until the viewfinder has painted one more frame than `before`.
    bool waitForPaint(std::size_t before)
    {
        return runCamera([&] {
            // The drawing finishes on the GPU queue; give it the real time it needs.
            for (int k = 0; k < 50 && screen_->metalViewfinder()->paintedFrames() <= before; ++k)
                QTest::qWait(2);
            return screen_->metalViewfinder()->paintedFrames() > before;
        });
    }
    // Until the recording asked for at `since` has its first frame in the movie (the
    // writer's session starts with it), at most 30 s of camera time. The writer gets
    // ready on its own threads and the frame engine makes ready for the new session's
    // frames with the first of them, seconds on a loaded machine, while the camera
    // drops the frames that come meanwhile: camera time stepped on before that passes
    // without a frame, and a stop then ends the recording before its first frame.
    bool waitForFirstRecordedFrame(std::chrono::system_clock::time_point since)
    {
        return runCamera(
            [&] {
                const auto written = platform::log::LogStore::currentProcess().entries(
                    since, [](const platform::log::Entry &e) { return e.message.starts_with("Started AssetWriter session"); });
                return written && !written->empty();
            },
            30);
    }
    // Lets the frames in flight finish (no new ones come while the camera clock
    // stands still) and paints the last one.
    void settleViewfinder()
    {
        auto engine = screen_->cameraPresenter()->imageProcessingModel()->viewfinderEngine();
        for (int i = 0; i < 2; ++i) {
            backend_->waitUntilIdle();
            ASSERT_TRUE(flushedWithin(engine->viewfinderQueue()));
            for (const auto &queue : {patinor::MetalCore::shared().preprocessQueue(),
                                      patinor::MetalCore::shared().postprocessQueue()}) {
                auto cb = queue->makeCommandBuffer();
                ASSERT_TRUE(cb->commit().has_value());
                cb->waitUntilCompleted();
            }
            QCoreApplication::processEvents();
        }
        screen_->metalViewfinder()->repaint();
    }
    // Photos in the test's library; waits (real time, 200 s at most) until there are
    // at least `n`.
    std::size_t libraryAssets()
    {
        const auto fetched = library_->fetchAssets();
        return fetched ? fetched->count() : 0u;
    }
    bool waitForLibraryAssets(std::size_t n)
    {
        watchdog_ = std::make_unique<HangWatchdog>(std::chrono::seconds(240));
        QElapsedTimer bound;
        bound.start();
        while (libraryAssets() < n && bound.elapsed() < 200'000) {
            MainQueue::drain();
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
        return libraryAssets() >= n;
    }
    // The movies in the test's library folder.
    std::vector<fs::path> movies() const
    {
        std::vector<fs::path> out;
        for (const auto &e : fs::directory_iterator(library_.library()->folder()))
            if (e.path().extension() == ".MOV")
                out.push_back(e.path());
        return out;
    }
    // Photos of 320 x 240 from the running photo mode, for a case that counts its
    // photos or times them and never looks at their pixels or size: a photo of the
    // default format is seconds of rendering in a checked build. A mode that starts
    // anew asks for its own size again.
    void smallPhotos()
    {
        screen_->cameraPresenter()->cameraModel()->camera()->setPreferredPhotoDimensions(
            platform::media::VideoDimensions{320, 240});
    }
    bool loadAndWaitForMode()
    {
        show();
        screen_->runLoadTask();
        const bool loaded = runCamera([&] { return screen_->captureMode() != nullptr && screen_->cameraLoaded(); });
        frames_->runFor(0.5);  // the loading cover fades out
        return loaded && screen_->loadingView()->isHidden();
    }
    // Video mode from the loaded screen, the new session's frames flowing (the
    // recorder takes its format from them).
    void switchToVideoMode()
    {
        ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::video));
        ASSERT_TRUE(runCamera([&] {
            return screen_->captureMode()->captureModeType() == CaptureModeType::video && screen_->cameraLoaded();
        }));
        frames_->runFor(0.5);
        runCamera([] { return false; }, 0.5);
    }
    void startVideoMode()
    {
        ASSERT_TRUE(loadAndWaitForMode());
        switchToVideoMode();
    }

    // The photos the shutter takes go to a library of their own.
    photos::TemporaryLibrary library_;
    fs::path root_;
    std::unique_ptr<FileStorage> storage_;
    std::shared_ptr<platform::ui::ManualFrameClock> frames_ = std::make_shared<platform::ui::ManualFrameClock>(1.0);
    std::shared_ptr<AppSettingsProvider> settings_;
    std::unique_ptr<CameraViewController> screen_;
    int presentersMade_ = 0;
};

}  // namespace
}  // namespace app_test
