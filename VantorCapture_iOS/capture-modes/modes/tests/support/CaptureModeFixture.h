#pragma once
// The presenter on the simulated phone in one capture mode, over the test's settings,
// storage provider and temporary photo library: what the tests of the capture modes
// share. The base fixture's own camera model goes at set-up; the presenter makes the
// one the test drives (its session operations are a RefusingOperations).

#include <App/Presenter/CameraPresenter.h>

#include <App/Orientation/OrientationManager.h>

#include <Platform/Photos/Photos.h>

#include "CameraModelFixture.h"
#include "PresenterEnvironment.h"

#include <Camera/CameraQueues.h>

#include <chrono>
#include <memory>

namespace app_test {

class CaptureModeFixture : public CameraModelTest {
protected:
    void SetUp() override
    {
        CameraModelTest::SetUp();
        model_.reset();
        operations_.reset();
        settle();
        library_ = std::make_unique<platform::photos::TemporaryLibrary>();
        platform::photos::Library::setShared(library_->library());
        OrientationManager::shared().deviceOrientation = 1;
    }
    // After the test's own teardown has let its mode go.
    void TearDown() override
    {
        presenter_.reset();
        settle();
        platform::photos::Library::setShared(nullptr);
        library_.reset();
        model_ = CameraModel::make();  // the base fixture stops its camera
        CameraModelTest::TearDown();
    }

    // The presenter, in the photo mode it starts in, over `settings` and `provider`.
    void makePresenter(std::shared_ptr<AppSettingsProvider> settings, std::shared_ptr<MediaStorageProvider> provider)
    {
        auto env = presenterEnvironment(refusingModels());
        presenter_ = CameraPresenter::make(CaptureModeType::photo, std::move(settings), std::move(provider), env);
    }
    // Switches the presenter to `type`; its mode as `Mode` (null when it is not one).
    template<typename Mode>
    std::shared_ptr<Mode> switchTo(CaptureModeType type)
    {
        bool done = false;
        presenter_->changeCaptureMode(type, [&](auto error) {
            EXPECT_FALSE(error);
            done = true;
        });
        EXPECT_TRUE(waitFor(done));
        settle();
        return std::dynamic_pointer_cast<Mode>(presenter_->currentCaptureMode());
    }

    camera::Camera &camera() { return *presenter_->cameraModel()->camera(); }
    // Photos of 320 x 240 (the session's settings leave the size to the output), and
    // the camera's smallest format (1280 x 720 photos for brackets and bursts).
    void smallPhotos()
    {
        camera().setPreferredPhotoDimensions(platform::media::VideoDimensions{320, 240});
        auto device = camera().device();
        ASSERT_TRUE(device);
        ASSERT_TRUE(device->lockForConfiguration());
        ASSERT_TRUE(device->setActiveFormat(device->formats().front()));
        device->unlockForConfiguration();
        settle();
    }
    // Pumps the main queue until `done` holds; with `step`, the dispatch clock runs
    // that much further at each look (timers, frames).
    template<typename Pred>
    bool pumpUntil(Pred done, std::chrono::milliseconds step = std::chrono::milliseconds(0))
    {
        return MainQueue::runUntil(
            [&] {
                if (done())
                    return true;
                if (step.count() > 0)
                    clock_->advance(step);
                return false;
            },
            std::chrono::seconds(120));
    }
    // Runs the clock 30 ms at a time until `done` holds, each step's camera frames
    // through the frame engine before the next (as a phone keeps up in real time), for
    // at most two minutes of the camera's time. The bound is the camera's, not the
    // machine's: a slower machine (a loaded one, the thread sanitizer) takes longer for
    // each step, never fewer steps; a step that never ends is the watchdog's.
    template<typename Pred>
    bool runFrames(Pred done)
    {
        const auto &engine = presenter_->imageProcessingModel()->metalEngine();
        constexpr int kSteps = 4000;
        int steps = 0;
        bool reached = false;
        (void)MainQueue::runUntil(
            [&] {
                reached = done();
                if (reached || steps++ == kSteps)
                    return true;
                clock_->advance(std::chrono::milliseconds(30));
                backend_->waitUntilIdle();
                (void)flushedWithin(camera::queues::renderVideo());
                engine->waitForFrame();
                return false;
            },
            std::chrono::hours(24));
        return reached;
    }
    // Every save handed to the photo library so far has been answered.
    void waitForLibraryChanges()
    {
        for (int i = 0; i < 3; ++i) {
            (void)library_->library()->performChangesAndWait([](platform::photos::ChangeRequests &) {});
            MainQueue::drain();
        }
    }
    std::size_t assetCount() const { return (*library_)->fetchAssets()->count(); }

    std::unique_ptr<platform::photos::TemporaryLibrary> library_;
    std::shared_ptr<CameraPresenter> presenter_;
};

}  // namespace app_test
