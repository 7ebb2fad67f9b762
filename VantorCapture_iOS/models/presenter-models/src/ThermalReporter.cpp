/*
 * Observes the device's thermal state and passes changes to a weakly held delegate. The
 * constructor subscribes first, then reads and reports the starting state; after that each
 * notification reads the state afresh and compares it with the last one stored.
 */
#include <App/PresenterModels/PresenterModels.h>

#include <App/Logging/OSLogging.h>

namespace app {

ThermalReporter::ThermalReporter(std::weak_ptr<ThermalReporterDelegate> delegate,
                                 std::shared_ptr<platform::device::DeviceState> device)
    : device_(std::move(device))
{
    this->delegate.set(std::move(delegate));
    // The handler captures a bare `this`, so the observation is kept as a member and must not
    // outlive the reporter.
    observation_ = device_->observe(platform::device::DeviceNotification::thermalStateDidChange,
                                    [this] { thermalStateDidChange(); });
    const auto state = device_->thermalState();
    OSLogging::general().notice("Initial thermal state: {}", static_cast<long>(state));
    if (state != ThermalState::fair)
        report(state);
}

void ThermalReporter::thermalStateDidChange()
{
    const auto state = device_->thermalState();
    if (state == lastThermalState_)
        return;
    switch (state) {
    case ThermalState::nominal: OSLogging::general().notice("Returned to 'nominal' thermal state"); break;
    case ThermalState::fair: OSLogging::general().notice("Entered 'fair' thermal state"); break;
    case ThermalState::serious: OSLogging::general().notice("Entered 'serious' thermal state"); break;
    case ThermalState::critical: OSLogging::general().notice("Entered 'critical' thermal state"); break;
    }
    // Stored before the report, so a delegate that asks for `lastThermalState` already gets the
    // new value, and the change counts as seen even without a delegate.
    lastThermalState_ = state;
    report(state);
}

void ThermalReporter::report(ThermalState state)
{
    if (auto d = delegate.get())
        d->thermalStateChanged(state);
}

}  // namespace app
