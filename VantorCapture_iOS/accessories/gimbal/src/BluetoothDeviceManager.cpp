/*
 * Joins two gimbal links, the own link (`osmoManager_`) and the maker's SDK (`djiManager_`),
 * behind one device list and one set of observers. Reports from the own link arrive through a
 * forwarder, those from the SDK through the SDK manager's delegate pointer, and both leave through
 * `notify`. Connects and disconnects go the other way, routed by the concrete type of the device.
 * One gimbal can be known to both links, so the lists and `connectedDevice` decide which link
 * speaks for it.
 */
#include <App/Gimbal/BluetoothDeviceManager.h>

#include <App/Logging/OSLogging.h>
#include <App/Settings/KeyValueStore.h>

#include <algorithm>

namespace app {

namespace {
// The slot is allocated once and not destroyed at exit, so code that runs during static
// destruction can still reach it.
std::shared_ptr<BluetoothDeviceManager> &sharedSlot()
{
    static std::shared_ptr<BluetoothDeviceManager> &slot = *new std::shared_ptr<BluetoothDeviceManager>;
    return slot;
}
// Passes the own link's reports to the manager while it lives.
struct OwnLinkForwarder final : osmo::OsmoManagerDelegate {
    // Weak because the manager owns this forwarder through `ownLinkObserver_`; a strong pointer
    // would make a cycle and the manager's destructor would not run.
    std::weak_ptr<BluetoothDeviceManager> manager;
    template<typename F>
    void with(F f)
    {
        if (auto m = manager.lock())
            f(*m);
    }
    void bluetoothStateChanged(osmo::VantorCentralManagerState s) override { with([&](auto &m) { m.bluetoothStateChanged(s); }); }
    void osmoConnectionChanged(const std::shared_ptr<osmo::Osmo> &o, bool c) override
    {
        with([&](auto &m) { m.osmoConnectionChanged(o, c); });
    }
    void scanningChanged(bool s) override { with([&](auto &m) { m.scanningChanged(s); }); }
    void zoomEvent(osmo::ZoomEvent e) override { with([&](auto &m) { m.zoomEvent(e); }); }
    void discoveredOsmosChanged(const std::vector<std::shared_ptr<osmo::Osmo>> &l) override
    {
        with([&](auto &m) { m.discoveredOsmosChanged(l); });
    }
};

bool listedType(const std::shared_ptr<DJIPeripheral> &p)
{
    const int type = p->blePeriph().productType;
    return type == 65 || type == 228;
}
}  // namespace

const std::shared_ptr<BluetoothDeviceManager> &BluetoothDeviceManager::shared()
{
    auto &slot = sharedSlot();
    // The first call makes a default manager, so a custom one has to be installed earlier. The
    // result refers to the slot itself: a later `installShared` changes what a held reference
    // sees.
    if (!slot)
        slot = make({});
    return slot;
}

void BluetoothDeviceManager::installShared(std::shared_ptr<BluetoothDeviceManager> manager)
{
    sharedSlot() = std::move(manager);
}

std::shared_ptr<BluetoothDeviceManager> BluetoothDeviceManager::make(Config config)
{
    // Construction and wiring are separate steps, since the weak links back to the manager need a
    // `shared_ptr` owner, which does not exist inside the constructor.
    auto m = std::shared_ptr<BluetoothDeviceManager>(new BluetoothDeviceManager(std::move(config)));
    auto forwarder = std::make_shared<OwnLinkForwarder>();
    forwarder->manager = m;
    m->ownLinkObserver_ = forwarder;
    m->osmoManager_->addObserver(forwarder);
    m->djiManager_->delegate = m;
    // Takes in what the SDK manager already lists; no observer has joined yet, so nobody is told.
    m->djiPeripheralsDiscovered(m->djiManager_->peripherals());
    // Writes false to both links too, replacing the flag an own link passed in may have carried.
    m->setAutoConnect(false);
    return m;
}

BluetoothDeviceManager::BluetoothDeviceManager(Config config)
    : osmoManager_(config.osmoManager ? std::move(config.osmoManager) : osmo::OsmoManager::sharedManager()),
      standard_(config.standard ? std::move(config.standard) : app::standardDefaults())
{
    // Made in the body because it takes `standard_`, which is initialised by then. An SDK missing
    // from both the config and the process still gives a manager, whose searches and connects do
    // nothing.
    djiManager_ = OsmoSDKManager::make(config.sdk ? std::move(config.sdk) : gimbalsdk::sharedSDK(), standard_,
                                       config.zoomHandler);
}

BluetoothDeviceManager::~BluetoothDeviceManager()
{
    // The own link may be the process-wide one and outlive this manager, so the forwarder is taken
    // out again.
    if (ownLinkObserver_)
        osmoManager_->removeObserver(ownLinkObserver_);
}

template<typename Call>
void BluetoothDeviceManager::notify(Call call)
{
    // A copy: an observer may add or remove observers while it is told.
    const auto observers = observers_;
    // The lock keeps an observer alive during its call. One removed during the round is still told
    // if it lives; one added waits for the next report.
    for (const auto &weak : observers)
        if (auto o = weak.lock())
            call(*o);
}

void BluetoothDeviceManager::addObserver(const std::shared_ptr<BluetoothDeviceManagerDelegate> &observer)
{
    if (!observer)
        return;
    // Drops dead entries only. An observer added twice is told twice, and a single
    // `removeObserver` takes out both entries.
    std::erase_if(observers_, [](const auto &w) { return w.expired(); });
    observers_.push_back(observer);
    if (auto device = connectedDevice())
        observer->deviceConnectionChanged(device, true);
}

// Can be called from an observer's own destructor: its weak pointer has expired by then, so the
// entry goes by the `!o` test, and the address comparison serves observers still alive.
void BluetoothDeviceManager::removeObserver(const BluetoothDeviceManagerDelegate *observer)
{
    std::erase_if(observers_, [observer](const auto &w) {
        auto o = w.lock();
        return !o || o.get() == observer;
    });
}

std::size_t BluetoothDeviceManager::observerCount() const
{
    return std::size_t(std::count_if(observers_.begin(), observers_.end(), [](const auto &w) { return !w.expired(); }));
}

void BluetoothDeviceManager::setAutoConnect(bool value)
{
    autoConnect_ = value;
    osmoManager_->autoConnect = value;
    djiManager_->autoConnect = value;
    // The SDK side connects the first product it knows; with an empty list nothing is connected
    // here. Turning the flag off disconnects nothing.
    if (value && !djiManager_->peripherals().empty())
        djiManager_->connect(djiManager_->peripherals().front());
}

void BluetoothDeviceManager::reconnectIfNeeded()
{
    // With auto-connect off neither link is touched. With it on, the SDK search starts whatever
    // Bluetooth state the own link reports.
    if (!autoConnect_)
        return;
    if (osmoManager_->bluetoothState() == osmo::VantorCentralManagerState::poweredOn)
        osmoManager_->autoConnectToAnyAvailableOsmos();
    // Otherwise the own link connects its remembered gimbals once Bluetooth is on.
    djiManager_->searchProducts();
}

BluetoothDevice BluetoothDeviceManager::deviceOf(const std::shared_ptr<osmo::Osmo> &osmo) const
{
    // A new wrapper at each call, so two devices for the same gimbal differ as pointers; compare
    // their `uuid()` instead.
    return std::make_shared<OsmoDevice>(osmo);
}

std::vector<BluetoothDevice> BluetoothDeviceManager::pairedDevices() const
{
    std::vector<BluetoothDevice> out;
    if (auto p = djiManager_->connectedPeripheral())
        out.push_back(p);
    // Only version two is taken from the own link. A version three gimbal is served by the SDK and
    // would otherwise appear twice.
    for (const auto &o : osmoManager_->pairedDevices())
        if (o->version() == osmo::OsmoVersion::two)
            out.push_back(deviceOf(o));
    return out;
}

std::vector<BluetoothDevice> BluetoothDeviceManager::allDevices() const
{
    std::vector<BluetoothDevice> out(discoveredDJIDevices_.begin(), discoveredDJIDevices_.end());
    for (const auto &o : discoveredOsmoDevices_)
        if (o->version() == osmo::OsmoVersion::two)
            out.push_back(deviceOf(o));
    return out;
}

BluetoothDevice BluetoothDeviceManager::connectedDevice() const
{
    // The SDK is asked first, so a gimbal connected on both links comes back as the SDK's device.
    if (auto p = djiManager_->connectedPeripheral())
        return p;
    if (auto o = osmoManager_->firstConnectedOsmo())
        return deviceOf(o);
    return nullptr;
}

// Both links must be searching: once the SDK search gives up after 20 s this is false, even if the
// own link still scans.
bool BluetoothDeviceManager::isScanning() const { return osmoManager_->isScanning() && djiManager_->isSearching(); }

void BluetoothDeviceManager::connect(const BluetoothDevice &device)
{
    if (auto *own = dynamic_cast<OsmoDevice *>(device.get())) {
        osmoManager_->connect(own->osmo());
        return;
    }
    auto sdk = std::dynamic_pointer_cast<DJIPeripheral>(device);
    // Null and devices of any other type end here without effect.
    if (!sdk)
        return;
    djiManager_->connect(sdk);
    // The parsed identifier is used, not `uuid()`, because `uuid()` may be one made up for a
    // product without a usable identifier and would match nothing on the own link.
    const auto id = sdk->parsedIdentifier();
    if (!id)
        return;
    for (const auto &o : discoveredOsmoDevices_)
        if (o->uuid().bytes == id->bytes) {
            osmoManager_->connect(o);
            return;
        }
}

void BluetoothDeviceManager::disconnect(const BluetoothDevice &device)
{
    if (auto *own = dynamic_cast<OsmoDevice *>(device.get())) {
        osmoManager_->disconnect(own->osmo());
        return;
    }
    if (auto sdk = std::dynamic_pointer_cast<DJIPeripheral>(device))
        djiManager_->disconnect(sdk);
}

void BluetoothDeviceManager::bluetoothStateChanged(osmo::VantorCentralManagerState state)
{
    // Only logged; `reconnectIfNeeded` reads the state from the own link when it needs it.
    OSLogging::general().debug("new bluetooth state {}", osmo::description(state));
}

void BluetoothDeviceManager::osmoConnectionChanged(const std::shared_ptr<osmo::Osmo> &osmo, bool connected)
{
    const auto device = deviceOf(osmo);
    // Observers hear of the own link's connection before the handover below can cause reports from
    // the SDK side.
    notify([&](BluetoothDeviceManagerDelegate &o) { o.deviceConnectionChanged(device, connected); });
    if (!connected || osmo->version() != osmo::OsmoVersion::three)
        return;
    // The SDK serves the Osmo Mobile 3: hand it over.
    djiManager_->autoConnect = true;
    // A product already known is connected at once; the search below runs in either case.
    if (!djiManager_->peripherals().empty())
        djiManager_->connect(djiManager_->peripherals().front());
    djiManager_->searchProducts();
    djiManager_->startScanning();
}

void BluetoothDeviceManager::scanningChanged(bool)
{
    // The argument covers the own link alone, so it is ignored and the state of both links is
    // worked out afresh.
    notify([this](BluetoothDeviceManagerDelegate &o) { o.scanningStateChanged(isScanning()); });
}

void BluetoothDeviceManager::zoomEvent(osmo::ZoomEvent event)
{
    notify([event](BluetoothDeviceManagerDelegate &o) { o.zoomEventReceived(event); });
}

void BluetoothDeviceManager::discoveredOsmosChanged(const std::vector<std::shared_ptr<osmo::Osmo>> &list)
{
    // Stored before the notice, because `allDevices` builds the reported list from this field.
    discoveredOsmoDevices_ = list;
    notifyDevicesChanged();
}

void BluetoothDeviceManager::notifyDevicesChanged()
{
    notify([this](BluetoothDeviceManagerDelegate &o) { o.devicesChanged(allDevices()); });
}

void BluetoothDeviceManager::djiPeripheralsDiscovered(const std::vector<std::shared_ptr<DJIPeripheral>> &list)
{
    // The new list replaces the old one, so a product absent from it disappears from `allDevices`.
    discoveredDJIDevices_.clear();
    std::copy_if(list.begin(), list.end(), std::back_inserter(discoveredDJIDevices_), listedType);
    notifyDevicesChanged();
}

void BluetoothDeviceManager::djiConnectionAttemptStarted()
{
    notify([](BluetoothDeviceManagerDelegate &o) { o.connectionAttemptStarted(); });
}

void BluetoothDeviceManager::djiConnectionAttemptFailed()
{
    notify([](BluetoothDeviceManagerDelegate &o) { o.connectionAttemptFailed(); });
}

void BluetoothDeviceManager::djiPeripheralConnected(const std::shared_ptr<DJIPeripheral> &p)
{
    const BluetoothDevice device = p;
    notify([&](BluetoothDeviceManagerDelegate &o) { o.deviceConnectionChanged(device, true); });
}

void BluetoothDeviceManager::djiPeripheralDisconnected(const std::shared_ptr<DJIPeripheral> &p)
{
    const BluetoothDevice device = p;
    notify([&](BluetoothDeviceManagerDelegate &o) { o.deviceConnectionChanged(device, false); });
}

void BluetoothDeviceManager::djiZoomEvent(osmo::ZoomEvent event)
{
    // The same call as for the own link's zoom events, so observers cannot tell which link an
    // event came from.
    notify([event](BluetoothDeviceManagerDelegate &o) { o.zoomEventReceived(event); });
}

void BluetoothDeviceManager::djiShutterButtonPressed()
{
    notify([](BluetoothDeviceManagerDelegate &o) { o.shutterButtonPressed(); });
}

void BluetoothDeviceManager::djiFunctionButtonPressed(bool value)
{
    notify([value](BluetoothDeviceManagerDelegate &o) { o.functionButtonPressed(value); });
}

}  // namespace app
