#pragma once
// The models the camera presenter creates and whose delegate it is, as far as the
// presenter uses them: the onboarding coordinator, the presets, the video event log, the external display,
// the storage manager, the tick values, the device orientation, the thermal
// reporter and the camera-roll data (the announcements' handler is in
// App/Announcements, the cases' models in App/CaseModels, the gimbal's in
// App/Gimbal, the audio model in App/AudioModel). Each keeps what the
// presenter reads and records what it is asked, so that the presenter can be built
// and tested before the subsystems that own them exist; those subsystems replace
// them behind the same names.
//
// Threads: the main thread, except where a member says otherwise.

#include <App/Announcements/AnnouncementHandler.h>
#include <App/AudioModel/AudioModel.h>
#include <App/CaseModels/CaseModels.h>
#include <App/CaseModels/VantorCaseModel.h>
#include <App/CustomStorage/CustomStorageManager.h>
#include <App/MediaStorage/StorageProviders.h>
#include <App/Orientation/OrientationManager.h>
#include <App/PresenterModels/OnboardingCoordinator.h>
#include <App/PresenterModels/VideoEventLog.h>
#include <App/Settings/AppSettingsProvider.h>
#include <Platform/Device/DeviceState.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app {


// `WeakSlot`, the battery-case and second-case models: App/CaseModels/CaseModels.h; the
// Bluetooth photo case's model (over the phone-case connector): App/CaseModels/VantorCaseModel.h.

using ThermalState = platform::device::ThermalState;

class ThermalReporterDelegate {
public:
    virtual ~ThermalReporterDelegate() = default;
    // Main thread: the device's thermal state, as the reporter reports it.
    virtual void thermalStateChanged(ThermalState) {}
};
// Turns the device's thermal-state notifications into delegate calls. On
// construction it logs "Initial thermal state: N" and reports the state at once
// unless it is fair (lastThermalState stays nominal). A notification whose state
// differs from lastThermalState is logged ("Entered 'serious' thermal state", …),
// stored and reported; a repeated state is neither. Main thread; lives as long as
// the presenter.
class ThermalReporter {
public:
    explicit ThermalReporter(std::weak_ptr<ThermalReporterDelegate> delegate,
                             std::shared_ptr<platform::device::DeviceState> device = platform::device::current());
    ThermalReporter(const ThermalReporter &) = delete;
    ThermalReporter &operator=(const ThermalReporter &) = delete;
    // The handler of the thermal-state notification.
    void thermalStateDidChange();
    ThermalState lastThermalState() const { return lastThermalState_; }
    WeakSlot<ThermalReporterDelegate> delegate;

private:
    void report(ThermalState state);
    std::shared_ptr<platform::device::DeviceState> device_;
    ThermalState lastThermalState_ = ThermalState::nominal;
    platform::device::Observation observation_;
};

class CameraRollThumbnailDelegate {
public:
    virtual ~CameraRollThumbnailDelegate() = default;
    // Any thread: the delegate moves to the main queue itself.
    virtual void showThumbnailLoadingSpinner() {}
    virtual void hideThumbnailLoadingSpinner() {}
};
class CameraRollThumbnails {
public:
    static CameraRollThumbnails &shared();
    WeakSlot<CameraRollThumbnailDelegate> delegate;
    // Shows the spinner when asked; loading the newest thumbnail belongs to media
    // saving; the spinner goes 5 s later (on the dispatch clock) in any case.
    void refreshThumbnail(bool showSpinner);
    std::atomic<int> refreshes{0};
};

}  // namespace app
