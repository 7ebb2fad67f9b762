#pragma once
// The firmware-update model of one case: the update manager's state shaped for an
// update screen, and the command that starts (or retries) an update.
//
// Thread rules: outputs change on the main thread, except obs_retryUpdateReady,
// which changes on the thread that set the manager's step.

#include <VantorCaseConnector/FirmwareManager.h>

#include <Platform/Reactive/Reactive.h>

#include <memory>
#include <optional>

namespace caseconnector {

class VantorCase;

enum class SimpleFirmwareUpdateStep { notUpdating, preparing, uploading, finishingUp, finished, needsRepairing, error };
SimpleFirmwareUpdateStep simpleStep(FirmwareUpdateStep step);

class VantorFirmware : public std::enable_shared_from_this<VantorFirmware> {
public:
    static constexpr float latestFirmwareVersion = 1.3f;

    static std::shared_ptr<VantorFirmware> make(std::shared_ptr<FirmwareManager> firmwareManager,
                                                platform::reactive::Property<bool> peripheralConnected);
    ~VantorFirmware();

    std::weak_ptr<VantorCase> vantorCase;
    std::optional<platform::reactive::Command> obs_beginFirmwareUpdateCommand;
    platform::reactive::Property<bool> obs_isUpdating{false};
    platform::reactive::MutableProperty<bool> obs_isStartUpdateButtonEnabled{false};
    platform::reactive::MutableProperty<bool> obs_isProgressViewHidden{true};
    platform::reactive::MutableProperty<float> obs_uploadProgress{0.0f};
    platform::reactive::MutableProperty<bool> obs_isInBootloader{false};
    platform::reactive::MutableProperty<bool> obs_retryUpdateReady{false};
    platform::reactive::MutableProperty<SimpleFirmwareUpdateStep> obs_update_step{SimpleFirmwareUpdateStep::notUpdating};
    platform::reactive::Property<FirmwareUpdateError> obs_updateError{FirmwareUpdateError{}};

private:
    VantorFirmware() = default;
    void setupActions();
    void setupBindings(const platform::reactive::Property<bool> &peripheralConnected);
    std::shared_ptr<FirmwareManager> manager_;
    platform::reactive::Lifetime lifetime_;
};

}  // namespace caseconnector
