#pragma once
// The presenter over the simulated phone: its own camera model (refusals can be
// injected), in-memory settings, the crash reporter and analytics recorded, and a
// screen that records what the capture area and the bottom toolbar are told.

#include <App/Presenter/CameraPresenter.h>

#include <App/Services/RecordingServices.h>
#include <App/Settings/KeyValueStore.h>

#include "CameraModelFixture.h"
#include "PresenterEnvironment.h"

namespace app_test {
namespace {

using platform::capture::DevicePosition;
using platform::capture::DeviceType;

// The screen's capture area as the presenter drives it.
class RecordingScreen : public CameraPresenterCaptureDelegate, public CameraPresenterBottomToolbarDelegate {
public:
    std::vector<CaptureModeType> modes;
    std::vector<double> scales;
    std::vector<std::string> calls;
    void captureModeDidChange(const std::shared_ptr<CaptureMode> &mode) override
    {
        modes.push_back(mode->captureModeType());
    }
    void showCameraLoading() override { calls.push_back("showCameraLoading"); }
    void cameraDidFinishLoading() override { calls.push_back("cameraDidFinishLoading"); }
    void scaleCaptureButtonInnerCircle(double scale) override { scales.push_back(scale); }
    void setCaptureButtonInnerCirclePressed(bool pressed) override
    {
        calls.push_back(pressed ? "innerPressed" : "innerReleased");
    }
    void resetCaptureButtonInnerCircle() override { calls.push_back("innerReset"); }
    void startCaptureButtonPulse() override { calls.push_back("pulse"); }
    void endCaptureButtonPulse() override { calls.push_back("endPulse"); }
    void setButtonDimmed(const AdjustmentControlType &c, bool dimmed) override
    {
        calls.push_back(fmt::format("dim {} {}", c.description(), dimmed));
    }
};

class CameraPresenterTest : public CameraModelTest {
protected:
    void SetUp() override
    {
        CameraModelTest::SetUp();
        // The presenter makes its own camera model.
        model_.reset();
        operations_.reset();
        settle();
        store_ = std::make_shared<InMemoryKeyValueStore>();
        settings_ = std::make_shared<AppSettingsProvider>(store_);
        crashReporter_ = std::make_shared<RecordingCrashReporter>();
        analytics_ = std::make_shared<RecordingAnalyticsLogger>();
        OutsideServices::setCrashReporter(crashReporter_);
        OutsideServices::setAnalytics(analytics_);
        screen_ = std::make_shared<RecordingScreen>();
    }
    void TearDown() override
    {
        presenter_.reset();
        settle();
        OutsideServices::reset();
        IntentRoutingEntry::setCaptureIntentsDelegate({});
        model_ = CameraModel::make();  // the base fixture stops its camera
        CameraModelTest::TearDown();
    }

    CameraPresenter::Environment environment(std::string device = "iPhone 13 Pro Max")
    {
        return presenterEnvironment(refusingModels(), std::move(device));
    }
    void makePresenter(CaptureModeType type = CaptureModeType::photo, CameraPresenter::Environment env = {})
    {
        if (!env.makeCameraModel)
            env = environment();
        presenter_ = CameraPresenter::make(type, settings_, std::make_shared<CameraRollStorageProvider>(), env);
        presenter_->setCaptureDelegate(screen_);
        presenter_->setBottomToolbarDelegate(screen_);
    }

    struct Switch {
        bool done = false;
        std::optional<CaptureModeChangeError> error;
    };
    CaptureModeChangeCompletion completion(Switch &s)
    {
        return [&s](std::optional<CaptureModeChangeError> error) {
            EXPECT_FALSE(s.done) << "a switch answers once";
            s.done = true;
            s.error = std::move(error);
        };
    }
    void change(CaptureModeType type, Switch &s)
    {
        presenter_->changeCaptureMode(type, completion(s));
        ASSERT_TRUE(waitFor(s.done));
        settle();
    }
    static bool is(const std::optional<CaptureModeChangeError> &e, CaptureModeSwitchError which)
    {
        const auto *own = e ? std::get_if<CaptureModeSwitchError>(&*e) : nullptr;
        return own && *own == which;
    }
    // Photos of 320 x 240 from the running photo mode, for a case that never looks at
    // the photo its shutter takes: one of the default format is seconds of rendering
    // and encoding in a checked build, which the program otherwise spends waiting for
    // it at exit. A mode that starts anew asks for its own size again.
    void smallPhotos()
    {
        presenter_->cameraModel()->camera()->setPreferredPhotoDimensions(platform::media::VideoDimensions{320, 240});
    }
    void passQuickPressWindow()
    {
        clock_->advance(std::chrono::milliseconds(200));
        MainQueue::drain();
    }

    std::shared_ptr<InMemoryKeyValueStore> store_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<RecordingCrashReporter> crashReporter_;
    std::shared_ptr<RecordingAnalyticsLogger> analytics_;
    std::shared_ptr<RecordingScreen> screen_;
    std::shared_ptr<CameraPresenter> presenter_;
};

}  // namespace
}  // namespace app_test
