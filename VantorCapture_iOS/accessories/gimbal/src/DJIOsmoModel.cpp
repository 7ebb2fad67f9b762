/*
 * Stands between the device manager and the screen's delegate, keeping two flags and asking the
 * manager for everything else. Connection reports settle the pairing record and the flags before
 * the delegate hears the new state; flags and records are kept up even without a delegate. Motion
 * time-lapse calls go straight to the SDK manager, so they concern only gimbals served by the SDK.
 */
#include <App/Gimbal/DJIOsmoModel.h>

#include <App/Settings/StandardDefaultsRecords.h>

namespace app {

std::shared_ptr<DJIOsmoModel> DJIOsmoModel::make(std::shared_ptr<BluetoothDeviceManager> manager)
{
    auto model = std::shared_ptr<DJIOsmoModel>(new DJIOsmoModel(std::move(manager)));
    // With a gimbal already connected, this calls `deviceConnectionChanged` before `make` returns.
    model->manager_->addObserver(model);
    return model;
}

DJIOsmoModel::~DJIOsmoModel() { manager_->removeObserver(this); }

std::optional<std::string> DJIOsmoModel::connectedModelText() const
{
    if (auto d = manager_->connectedDevice())
        return modelText(d->osmoVersion());
    return std::nullopt;
}

bool DJIOsmoModel::hasPaired(const platform::UUID &uuid) const
{
    const auto &suite = manager_->standardDefaults();
    // Without a suite every gimbal counts as not yet paired.
    return suite && hasPairingRecord(*suite, uuid.uuidString());
}

void DJIOsmoModel::rememberPairing(const platform::UUID &uuid)
{
    if (const auto &suite = manager_->standardDefaults())
        savePairingRecord(*suite, HasPairedWithOsmo{uuid.uuidString()});
}

void DJIOsmoModel::deviceConnectionChanged(const BluetoothDevice &device, bool connected)
{
    // Either outcome, connected or disconnected, ends the attempt.
    osmoAttemptingConnection_ = false;
    auto d = delegate.lock();
    if (connected) {
        const auto uuid = device->uuid();
        // Checked before the record is written; the other order would hide every first pairing.
        if (!hasPaired(uuid)) {
            if (d)
                d->newOsmoPaired(device->osmoVersion());
            rememberPairing(uuid);
        }
    }
    // Worked out over all paired devices: if one of two connected gimbals drops, this stays true
    // while the delegate is told false for the one that dropped.
    connected_ = false;
    for (const auto &p : manager_->pairedDevices())
        connected_ = connected_ || p->isConnected();
    if (d)
        d->osmoConnectionStateChanged(connected, device->osmoVersion());
}

void DJIOsmoModel::zoomEventReceived(osmo::ZoomEvent event)
{
    auto d = delegate.lock();
    if (!d)
        return;
    // Any gesture other than a double press is passed on as a single press.
    if (event.gesture == osmo::ZoomGesture::double_)
        d->osmoZoomDoublePressed(event.button);
    else
        d->osmoZoomPressed(event.button);
}

void DJIOsmoModel::shutterButtonPressed()
{
    if (auto d = delegate.lock())
        d->osmoShutterPressed();
}

void DJIOsmoModel::functionButtonPressed(bool value)
{
    if (auto d = delegate.lock())
        d->osmoFunctionButtonPressed(value);
}

void DJIOsmoModel::connectionAttemptFailed()
{
    osmoAttemptingConnection_ = false;
    if (auto d = delegate.lock())
        d->osmoConnectionFailed();
}

void DJIOsmoModel::connectionAttemptStarted()
{
    osmoAttemptingConnection_ = true;
    if (auto d = delegate.lock())
        d->osmoAttemptingConnection();
}

void DJIOsmoModel::disconnect()
{
    // The list is a copy, so a disconnect may change the manager's own lists during the loop.
    for (const auto &p : manager_->pairedDevices())
        if (p->isConnected())
            manager_->disconnect(p);
}

bool DJIOsmoModel::isConnected() const
{
    // Narrower than `connected()`: a version two gimbal on the own link makes that true and leaves
    // this false.
    const auto &sdk = manager_->djiManager()->connectedPeripheral();
    return sdk && sdk->connected;
}

int DJIOsmoModel::pathPositionCount() const { return int(manager_->djiManager()->pathPositions.size()); }

bool DJIOsmoModel::isTimelapseRunning() const { return manager_->djiManager()->timelapseRunning(); }

void DJIOsmoModel::startMotionTimelapse(int durationSeconds, Prepare prepare, Progress progress)
{
    // Only the progress callback is wrapped, to turn the whole percent into a double: 50 arrives
    // as 50.0, not 0.5. An empty one is skipped.
    manager_->djiManager()->startMotionTimelapse(
        durationSeconds, std::move(prepare),
        [progress = std::move(progress)](int percent, bool failed) {
            if (progress)
                progress(double(percent), failed);
        });
}

void DJIOsmoModel::stopMotionTimelapse() { manager_->djiManager()->stopMotionTimelapse(); }

}  // namespace app
