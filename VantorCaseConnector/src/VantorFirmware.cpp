/*
 * Translates a firmware manager's update state into properties and one command that a user
 * interface can bind to. make() takes over the manager's progress and error producers first, then
 * builds the command, then the bindings, because both later stages read the properties set in the
 * first. Steps and percentages flow one way, from manager to properties, while the command flows
 * back to start an update. Without a manager the object still works, but its step and progress
 * properties keep their initial values.
 */
#include <VantorCaseConnector/VantorFirmware.h>

#include <VantorCaseConnector/Log.h>

namespace caseconnector {

namespace rx = platform::reactive;

// Folds the detailed steps into the few that are shown. sendResetSystem counts as an error
// together with failed, and it is also the step that makes obs_retryUpdateReady true. A step not
// listed here, such as enableNotifyControlPoint, shows as preparing.
SimpleFirmwareUpdateStep simpleStep(FirmwareUpdateStep step)
{
    switch (step) {
    case FirmwareUpdateStep::notUpdating:
    case FirmwareUpdateStep::waitingForUpdate:
        return SimpleFirmwareUpdateStep::notUpdating;
    case FirmwareUpdateStep::sendFilePackets:
        return SimpleFirmwareUpdateStep::uploading;
    case FirmwareUpdateStep::sendValidateFirmware:
    case FirmwareUpdateStep::sendActivateAndReset:
        return SimpleFirmwareUpdateStep::finishingUp;
    case FirmwareUpdateStep::sendResetSystem:
    case FirmwareUpdateStep::failed:
        return SimpleFirmwareUpdateStep::error;
    case FirmwareUpdateStep::needsRepairing:
        return SimpleFirmwareUpdateStep::needsRepairing;
    case FirmwareUpdateStep::finished:
        return SimpleFirmwareUpdateStep::finished;
    default:
        return SimpleFirmwareUpdateStep::preparing;
    }
}

std::shared_ptr<VantorFirmware> VantorFirmware::make(std::shared_ptr<FirmwareManager> manager, rx::Property<bool> peripheralConnected)
{
    auto f = std::shared_ptr<VantorFirmware>(new VantorFirmware());
    f->manager_ = std::move(manager);
    // These two replace whole property objects, so this must come before setupActions() and
    // setupBindings(); anything bound earlier would go on watching the old ones.
    if (f->manager_) {
        f->obs_isUpdating = rx::Property<bool>(false, f->manager_->isUpdateInProgress.producer().observeOnMain());
        f->obs_updateError = rx::Property<FirmwareUpdateError>(FirmwareUpdateError{}, f->manager_->firmwareUpdateError.producer().observeOnMain());
    }
    f->setupActions();
    f->setupBindings(peripheralConnected);
    return f;
}

VantorFirmware::~VantorFirmware()
{
    LogVerbose("[DEINIT]");
}

void VantorFirmware::setupActions()
{
    // The command belongs to this object, so its closure holds a weak reference; a strong one
    // would be a cycle that keeps both alive.
    std::weak_ptr<VantorFirmware> weak = weak_from_this();
    rx::Property<bool> enabled(true, obs_isUpdating.producer().map([](const bool &u) { return !u; }));
    obs_beginFirmwareUpdateCommand.emplace(enabled, [weak] {
        auto self = weak.lock();
        // Asks the manager directly, since obs_isUpdating arrives by way of the main thread and
        // may lag behind; a second press in that gap must not start another update.
        if (self && self->manager_ && !self->manager_->isUpdateInProgress.value())
            self->manager_->enableNotifyOnControlPointCharacteristic();
    });
}

void VantorFirmware::setupBindings(const rx::Property<bool> &peripheralConnected)
{
    auto buttonEnabled = obs_isStartUpdateButtonEnabled;
    rx::combineLatest(obs_isUpdating.producer(), peripheralConnected.producer())
        .start(lifetime_, [buttonEnabled](const std::pair<bool, bool> &v) { buttonEnabled.set(!v.first); });
    if (!manager_)
        return;
    const auto &step = manager_->updateStep;
    obs_isInBootloader.bind(step.producer().observeOnMain().map([](const FirmwareUpdateStep &s) {
        return s == FirmwareUpdateStep::waitingForUpdate;
    }).skipRepeats());
    // Repeats are dropped before the mapping, so moving from sendValidateFirmware to
    // sendActivateAndReset delivers finishingUp twice.
    obs_update_step.bind(step.producer().observeOnMain().skipRepeats().map([](const FirmwareUpdateStep &s) { return simpleStep(s); }));
    obs_isProgressViewHidden.bind(manager_->uploadProgress.producer().observeOnMain().map([](const int &p) { return p == 0; }));
    // The manager counts in percent and the property in fractions: 45 becomes 0.45.
    obs_uploadProgress.bind(manager_->uploadProgress.producer().observeOnMain().map([](const int &p) { return float(p) / 100.0f; }).skipRepeats());
    // Steps outside the filter leave the last value standing. After sendResetSystem the value is
    // true and stays so through sendFilePackets, until notUpdating or enableNotifyControlPoint
    // sets it to false.
    obs_retryUpdateReady.bind(step.producer()
                                  .filter([](const FirmwareUpdateStep &s) {
                                      return s == FirmwareUpdateStep::notUpdating || s == FirmwareUpdateStep::enableNotifyControlPoint ||
                                             s == FirmwareUpdateStep::sendResetSystem;
                                  })
                                  .map([](const FirmwareUpdateStep &s) { return s == FirmwareUpdateStep::sendResetSystem; }));
}

}  // namespace caseconnector
