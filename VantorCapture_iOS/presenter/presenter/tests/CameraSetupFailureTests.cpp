// A camera that cannot be set up: on a simulated machine that lists no camera the
// photo mode's start fails with a readable error, nothing is installed or hangs, and
// the user gets the no-camera alert; other failures name the camera's error.
#include "PresenterFixture.h"

#include <App/Presenter/CameraSetupFailure.h>

#include <Platform/Capture/Simulated.h>

namespace app_test {
namespace {

using platform::capture::CaptureError;
using platform::capture::simulated::SimulatedBackend;

// A machine without cameras: the simulated backend's data lists no device at all.
constexpr const char *kNoCameraPhone = R"({"phones": [{"model": "NoCamera", "name": "No Camera",
    "formatSets": {}, "devices": []}]})";

// Stands in for the screen that shows alerts. Each AlertAction is reduced to its title, so what a
// button would do is not kept and a test can compare plain strings after the presenter has made
// its call.
struct AlertRecorder : CameraPresenterHeaderMessagingDelegate {
    struct Alert {
        std::string title, message;
        std::vector<std::string> buttons;
    };
    std::vector<Alert> alerts;
    void presentAlert(const std::string &title, const std::string &message, std::vector<AlertAction> actions) override
    {
        Alert alert{title, message, {}};
        for (const auto &action : actions)
            alert.buttons.push_back(action.title);
        alerts.push_back(std::move(alert));
    }
};

class CameraSetupFailureTest : public CameraPresenterTest {
protected:
    void useMachineWithoutCameras()
    {
        auto none = SimulatedBackend::makeFromJson(kNoCameraPhone, "NoCamera");
        // ASSERT_TRUE leaves this helper alone, not the test that called it, and it has to come
        // before the dereference below because the result holds an error instead of a backend when
        // the JSON is refused.
        ASSERT_TRUE(none) << none.error();
        backend_ = *none;
        platform::capture::setBackend(backend_);
    }
};

TEST_F(CameraSetupFailureTest, APhotoModeWithoutACameraTellsTheUserAndKeepsNothingHalfBuilt)
{
    useMachineWithoutCameras();
    // Stops the test if the helper above gave up early and a backend with cameras is still
    // installed; a start that succeeds would make the checks below meaningless.
    ASSERT_EQ(availableCameraCount(), 0u);
    makePresenter(CaptureModeType::photo);
    auto alerts = std::make_shared<AlertRecorder>();
    presenter_->setHeaderMessagingDelegate(alerts);

    // The app's first start, then the user picking the photo mode again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // A new Switch for each attempt, so the first attempt's done flag and error cannot satisfy
        // the wait and the checks of the second.
        Switch s;
        presenter_->reloadCurrentCaptureMode(completion(s));
        ASSERT_TRUE(waitFor(s.done)) << "the failed start answers";
        settle();
        ASSERT_TRUE(s.error.has_value());
        // The error is a variant. get_if gives null when it holds another alternative, which would
        // mean the switch was turned down before the camera was tried.
        const auto *setup = std::get_if<ConfigurationError>(&*s.error);
        ASSERT_NE(setup, nullptr) << "a camera failure, not a refused switch";
        const auto text = description(*s.error);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("no description"), std::string::npos) << text;
        EXPECT_FALSE(presenter_->cameraModel()->camera()->captureSession()) << "no half-built session is kept";
        // The recorder is not cleared between attempts, so the count must be 1 and then 2: one
        // alert for each failed start, neither swallowed nor doubled.
        ASSERT_EQ(alerts->alerts.size(), std::size_t(attempt + 1));
        EXPECT_EQ(alerts->alerts.back().title, "No Camera Available");
        EXPECT_EQ(alerts->alerts.back().message,
                  "No camera was found on this device. Connect a camera and open the app again.");
        EXPECT_EQ(alerts->alerts.back().buttons, std::vector<std::string>{"OK"});
    }
    EXPECT_TRUE(screen_->modes.empty()) << "no mode was installed";
    const auto lines = cameraLogLines();
    // Both pieces of text must stand on the same log line, so that the reason is logged together
    // with the failed change and not somewhere else.
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string &line) {
        return line.starts_with("Error changing capture mode to") &&
               line.find("No capture device of the requested type and position is available") != std::string::npos;
    }));
}

TEST_F(CameraSetupFailureTest, WhatTheUserIsToldOfEachFailure)
{
    using camera::CameraError;
    using camera::CameraSettingsError;
    const std::string locked =
        "The camera could not be set up: Unable to lock the capture device for configuration: in use";
    // The same error can lead to different alerts, so the camera count is part of the input:
    // unsupportedCaptureDevice with 0 cameras gives the no-camera text, with 2 cameras the general
    // title and the error's own description. An empty alert means that the user is told nothing.
    const struct Case {
        const char *name;
        ConfigurationError error;
        std::size_t cameras;
        std::optional<CameraSetupAlert> alert;
    } cases[] = {
        {"no camera at all", camera::Error(CameraSettingsError::unsupportedCaptureDevice()), 0,
         CameraSetupAlert{kNoCameraTitle, kNoCameraMessage}},
        {"the model found none", CameraModelError::failedToFindTheDevice, 0,
         CameraSetupAlert{kNoCameraTitle, kNoCameraMessage}},
        {"a camera of another kind only", camera::Error(CameraSettingsError::unsupportedCaptureDevice()), 2,
         CameraSetupAlert{kCameraSetupFailedTitle, "The camera could not be set up: No capture device of the "
                                                   "requested type and position is available"}},
        {"a camera another program holds",
         camera::Error(CameraSettingsError::unableToLockDeviceForConfiguration(
             CaptureError{CaptureError::Code::deviceLocked, "in use"})),
         1, CameraSetupAlert{kCameraSetupFailedTitle, locked}},
        {"access refused: the permission screen says so", camera::Error(CameraError::authorization()), 0,
         std::nullopt},
        {"overtaken by a later configuration", CameraModelError::busy, 1, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing optionals checks presence and content at once: an empty one equals another
        // empty one, and otherwise title and message have to match.
        EXPECT_EQ(cameraSetupAlert(c.error, c.cameras), c.alert);
    }
}

}  // namespace
}  // namespace app_test
