/*
 * Keeps the application's view of the gimbals: the discovered and paired Osmo records, the
 * observers, and a central manager created on first use. Commands go down from OsmoManager through
 * Osmo to Peripheral. Events come back through the delegate methods, which look up or create the
 * record and hand a call to notify for delivery on the main queue. A record is matched by the
 * Peripheral object it wraps, so both lists can share one record. Managers have to come from make,
 * because queued blocks and the central's delegate rely on weak_from_this.
 */
#include <VantorOsmo/OsmoManager.h>

#include <Platform/Dispatch/Dispatch.h>

#include <algorithm>

namespace osmo {

namespace bt = platform::bluetooth;
namespace dispatch = platform::dispatch;

// Version and name are copied when the record is made, whereas uuid and connected ask the
// peripheral at each call.
Osmo::Osmo(std::shared_ptr<Peripheral> peripheral)
    : version_(peripheral->osmoVersion()), name_(peripheral->name()), peripheral_(std::move(peripheral))
{
}

bt::UUID Osmo::uuid() const
{
    return peripheral_->cbPeripheral()->identifier();
}

bool Osmo::connected() const
{
    return peripheral_->cbPeripheral()->state() == bt::PeripheralState::connected;
}

void Osmo::connect()
{
    peripheral_->connect();
}

void Osmo::disconnect()
{
    peripheral_->disconnect();
}

void Osmo::unpair()
{
    peripheral_->unpair();
}

const std::shared_ptr<OsmoManager> &OsmoManager::sharedManager()
{
    // The pointer is allocated and not deleted, so the manager outlives static destruction and
    // blocks still queued at exit find it intact. The static's initialisation runs once, even with
    // concurrent first callers.
    static const std::shared_ptr<OsmoManager> &manager = *new std::shared_ptr<OsmoManager>(make());
    return manager;
}

std::shared_ptr<OsmoManager> OsmoManager::make(CentralManager::Config config)
{
    return std::shared_ptr<OsmoManager>(new OsmoManager(std::move(config)));
}

// The central is made on the first call that needs it, so a mere state query such as
// bluetoothState or isScanning can bring it up. This cannot move to the constructor:
// weak_from_this is empty until a shared_ptr owns the manager, and the central would get a
// delegate that never answers.
const std::shared_ptr<CentralManager> &OsmoManager::centralManager()
{
    if (!centralManager_) {
        centralManager_ = CentralManager::make(config_);
        centralManager_->setDelegate(weak_from_this());
    }
    return centralManager_;
}

// Searches paired devices only, in the order they were added, and returns null when none is
// connected.
std::shared_ptr<Osmo> OsmoManager::firstConnectedOsmo() const
{
    for (const auto &o : pairedDevices_)
        if (o->connected())
            return o;
    return nullptr;
}

VantorCentralManagerState OsmoManager::bluetoothState()
{
    return asVantorCentralManagerState(int(centralManager()->state()));
}

bool OsmoManager::isScanning()
{
    return centralManager()->isScanning();
}

// The list holds strong references, so an observer lives at least until it is removed. One added
// twice is told twice of each event.
void OsmoManager::addObserver(const std::shared_ptr<OsmoManagerDelegate> &observer)
{
    observers_.push_back(observer);
}

void OsmoManager::removeObserver(const std::shared_ptr<OsmoManagerDelegate> &observer)
{
    // Removes every entry for this observer, including duplicates. A block that already copied the
    // list still calls it.
    std::erase(observers_, observer);
}

void OsmoManager::autoConnectToAnyAvailableOsmos()
{
    centralManager()->connectToAnyAvailablePeripherals();
}

void OsmoManager::toggleScan()
{
    if (centralManager()->isScanning())
        centralManager()->stopScanning();
    else
        centralManager()->scanForAllAvailableOsmoPeripherals();
}

void OsmoManager::startScanning()
{
    centralManager()->scanForAllAvailableOsmoPeripherals();
}

void OsmoManager::stopScanning()
{
    centralManager()->stopScanning();
}

void OsmoManager::unpairOsmo(const std::shared_ptr<Osmo> &osmo)
{
    osmo->unpair();
}

void OsmoManager::toggleConnection(const std::shared_ptr<Osmo> &osmo)
{
    if (osmo->connected())
        osmo->disconnect();
    else
        osmo->connect();
}

void OsmoManager::connect(const std::shared_ptr<Osmo> &osmo)
{
    osmo->connect();
}

void OsmoManager::disconnect(const std::shared_ptr<Osmo> &osmo)
{
    osmo->disconnect();
}

template<typename Call>
void OsmoManager::notify(Call call)
{
    // One main-queue block per event; it tells the observers registered when it runs.
    dispatch::Queue::main()->async([weak = weak_from_this(), call = std::move(call)] {
        auto self = weak.lock();
        if (!self)
            return;
        // The loop runs over a copy, so an observer may add or remove observers from its callback
        // without invalidating the iteration.
        const auto observers = self->observers_;
        for (const auto &o : observers)
            call(*o);
    });
}

// Looks through the paired list before the discovered one, so the paired record wins if both lists
// hold a record for this peripheral. Null means neither has it.
std::shared_ptr<Osmo> OsmoManager::recordOf(const std::shared_ptr<Peripheral> &peripheral) const
{
    for (const auto *list : {&pairedDevices_, &discoveredOsmos_})
        for (const auto &o : *list)
            if (o->peripheral() == peripheral)
                return o;
    return nullptr;
}

void OsmoManager::connectedToPeripheral(const std::shared_ptr<Peripheral> &peripheral, bool connected)
{
    auto record = recordOf(peripheral);
    // A peripheral can connect without having been discovered in a scan, for example through
    // auto-connection; it gets its record here.
    if (!record)
        record = std::make_shared<Osmo>(peripheral);
    const bool paired = std::any_of(pairedDevices_.begin(), pairedDevices_.end(), [&](auto &o) { return o->peripheral() == peripheral; });
    // Only a first connection adds to the paired list. A disconnection leaves the record there, so
    // a reconnection reports the same Osmo object.
    if (connected && !paired)
        pairedDevices_.push_back(record);
    notify([record, connected](OsmoManagerDelegate &o) { o.osmoConnectionChanged(record, connected); });
}

void OsmoManager::centralStateChanged(bt::ManagerState state)
{
    // Auto-connection waits for poweredOn and is asked for again each time that state is reported,
    // if autoConnect is set.
    if (state == bt::ManagerState::poweredOn && autoConnect)
        centralManager()->startAutoConnection();
    const auto linkState = asVantorCentralManagerState(int(state));
    notify([linkState](OsmoManagerDelegate &o) { o.bluetoothStateChanged(linkState); });
}

void OsmoManager::isScanning(bool scanning)
{
    notify([scanning](OsmoManagerDelegate &o) { o.scanningChanged(scanning); });
}

void OsmoManager::osmoZoomValueChanged(ZoomEvent event)
{
    notify([event](OsmoManagerDelegate &o) { o.zoomEvent(event); });
}

void OsmoManager::didDiscoverPeripheral(const std::shared_ptr<Peripheral> &peripheral)
{
    const bool known = std::any_of(discoveredOsmos_.begin(), discoveredOsmos_.end(), [&](auto &o) { return o->peripheral() == peripheral; });
    // A peripheral seen again keeps its existing record, but observers are still notified below.
    if (!known)
        discoveredOsmos_.push_back(std::make_shared<Osmo>(peripheral));
    // The list is read when the block runs, not when the discovery happens. If two gimbals are
    // found before the main queue gets to run, both notifications show both of them.
    notify([weak = weak_from_this()](OsmoManagerDelegate &o) {
        if (auto self = weak.lock())
            o.discoveredOsmosChanged(self->discoveredOsmos_);
    });
}

void OsmoManager::peripheralUnpaired(const std::shared_ptr<Peripheral> &peripheral)
{
    // Called on the module queue: the lists are changed on the main queue only.
    dispatch::Queue::main()->async([weak = weak_from_this(), peripheral] {
        auto self = weak.lock();
        if (!self)
            return;
        // The record is fetched before the erasures: afterwards recordOf could no longer find it,
        // and observers need it in osmoUnpaired. An unknown peripheral ends here without a
        // notification.
        auto record = self->recordOf(peripheral);
        if (!record)
            return;
        const auto name = peripheral->name();
        std::erase_if(self->pairedDevices_, [&](auto &o) { return o->name() == name; });
        std::erase_if(self->discoveredOsmos_, [&](auto &o) { return o->name() == name; });
        // This queues a further block, so observers hear of the unpairing once both lists have
        // been updated.
        self->notify([record](OsmoManagerDelegate &o) { o.osmoUnpaired(record); });
    });
}

}  // namespace osmo
