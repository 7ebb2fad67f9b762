/*
 * Finds, connects and reconnects gimbals, with the module queue as the one place where scan and
 * link state change. Platform callbacks are delivered there, outside requests hop there through
 * runOnDispatchQueue, and toMain carries reports to the delegate on the main queue.
 * getVantorPeripheral gives one Peripheral per platform object, so the rest can compare pointers.
 * A connection makes a gimbal remembered, and remembered gimbals are the ones the automatic paths
 * connect to. mutex_ guards the fields that the accessors read from other threads.
 */
#include <VantorOsmo/CentralManager.h>

#include <VantorOsmo/Environment.h>
#include <VantorOsmo/ModuleQueue.h>

#include <algorithm>

namespace osmo {

namespace bt = platform::bluetooth;
namespace dispatch = platform::dispatch;

// The match is case-sensitive and at the start of the name: "OM3-12" passes, "om3-12" and a
// missing name do not.
bool passesGimbalNameTest(const std::optional<std::string> &name)
{
    return name && (name->starts_with("OsmoM") || name->starts_with("OM3"));
}

namespace {

bool advertisesZoomService(const bt::AdvertisementData &data)
{
    auto it = data.find(bt::advertisement_key::serviceUUIDs);
    if (it == data.end())
        return false;
    // An entry holding another type than a UUID list counts as not advertising the service.
    const auto *list = std::get_if<std::vector<bt::UUID>>(&it->second);
    return list && std::find(list->begin(), list->end(), cbuuid(OsmoServiceType::ZoomService)) != list->end();
}

std::optional<std::string> advertisedName(const bt::Peripheral &cb, const bt::AdvertisementData &data)
{
    // The name the platform already holds wins; the advertised local name is the fallback for a
    // gimbal that has none yet.
    if (auto name = cb.name())
        return name;
    if (auto it = data.find(bt::advertisement_key::localName); it != data.end())
        if (const auto *s = std::get_if<std::string>(&it->second))
            return *s;
    return std::nullopt;
}

// Compares pointers, which identifies a gimbal only because getVantorPeripheral returns the same
// object for the same platform peripheral.
bool contains(const std::vector<std::shared_ptr<Peripheral>> &list, const std::shared_ptr<Peripheral> &p)
{
    return std::find(list.begin(), list.end(), p) != list.end();
}

}  // namespace

// Doubles from the first delay and clips at the maximum: 3 failures double twice, giving 4 s; 7
// failures reach 64 s and are cut to 60 s. The loop also ends once the maximum is reached, so a
// large failure count can neither overflow the duration nor cost time.
dispatch::Duration CentralManager::reconnectDelay(int failuresSinceConnected)
{
    if (failuresSinceConnected <= 0)
        return dispatch::Duration::zero();
    dispatch::Duration delay = kFirstRetryDelay;
    for (int i = 1; i < failuresSinceConnected && delay < kMaxRetryDelay; ++i)
        delay *= 2;
    return std::min<dispatch::Duration>(delay, kMaxRetryDelay);
}

CentralManager::CentralManager(Config config)
    : zoomHandler_(config.zoomHandler ? config.zoomHandler : ZoomEventHandler::shared()),
      peripheralStore_(config.defaults ? config.defaults : standardDefaults()),
      serviceUUIDs_{cbuuid(OsmoServiceType::DeviceInformation), cbuuid(OsmoServiceType::ZoomService)}
{
}

// Two steps, because the platform manager needs a shared pointer to its delegate, and none exists
// while the constructor is still running.
std::shared_ptr<CentralManager> CentralManager::make(Config config)
{
    auto manager = std::shared_ptr<CentralManager>(new CentralManager(std::move(config)));
    manager->cbCentralManager_ = bt::makeCentralManager(manager, dispatchQueue(), bt::CentralOptions{.showPowerAlert = false});
    return manager;
}

CentralManager::~CentralManager() = default;

void CentralManager::setDelegate(std::weak_ptr<osmo::CentralManagerDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<osmo::CentralManagerDelegate> CentralManager::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

// The delegate is looked up when the call runs, not when it is posted, so a delegate replaced in
// between gets the report. With the manager or the delegate gone, the report is dropped.
void CentralManager::toMain(std::function<void(osmo::CentralManagerDelegate &)> call)
{
    dispatch::Queue::main()->async([weak = weak_from_this(), call = std::move(call)] {
        auto self = weak.lock();
        auto d = self ? self->delegate() : nullptr;
        if (d)
            call(*d);
    });
}

bt::ManagerState CentralManager::state() const
{
    return cbCentralManager_->state();
}

bool CentralManager::poweredOn() const
{
    return state() == bt::ManagerState::poweredOn;
}

std::vector<std::shared_ptr<Peripheral>> CentralManager::allConnections() const
{
    std::lock_guard lock(mutex_);
    return allConnections_;
}

std::shared_ptr<Peripheral> CentralManager::connectedPeripheral() const
{
    std::lock_guard lock(mutex_);
    return connectedPeripheral_;
}

// --- Scanning ---------------------------------------------------------------------------

void CentralManager::setScanning(bool on)
{
    isScanning_ = on;
    // Reads the flag at delivery: after two quick changes both reports may carry the latest value.
    toMain([weak = weak_from_this()](osmo::CentralManagerDelegate &d) {
        if (auto self = weak.lock())
            d.isScanning(self->isScanning_);
    });
}

void CentralManager::scanForAllAvailableOsmoPeripherals()
{
    runOnDispatchQueue([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->poweredOn())
            self->startScan();
    });
}

void CentralManager::startScan()
{
    // A request during a running scan changes nothing; that scan keeps its own deadline.
    if (!poweredOn() || isScanning_)
        return;
    setScanning(true);
    {
        std::lock_guard lock(mutex_);
        connectOnFirstDiscoveredPeripheral_ = false;
    }
    startScanningWatchdog();
    // A gimbal already connected to the system usually stops advertising, so the scan alone would
    // miss it.
    checkPeripheralsCurrentlyConnected();
    cbCentralManager_->scanForPeripherals(serviceUUIDs_);
}

void CentralManager::startScanningWatchdog()
{
    // Example: scan 1 starts at 0 s and is stopped at 5 s, scan 2 starts at 6 s. The first timer
    // fires at 15 s, finds generation 2 instead of 1 and does nothing; scan 2 runs until 21 s.
    const auto generation = ++scanGeneration_;
    dispatchQueue()->asyncAfter(kScanDuration, [weak = weak_from_this(), generation] {
        // Stops only the scan it was started with: a later scan gets its own 15 s.
        if (auto self = weak.lock(); self && self->isScanning_ && self->scanGeneration_ == generation)
            self->stopScanning();
    });
}

void CentralManager::stopScanning()
{
    runOnDispatchQueue([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->isScanning_)
            return;
        self->setScanning(false);
        self->cbCentralManager_->stopScan();
    });
}

// --- Discovery ----------------------------------------------------------------------------

std::shared_ptr<Peripheral> CentralManager::getVantorPeripheral(const std::shared_ptr<bt::Peripheral> &cb,
                                                                const bt::AdvertisementData *advertisementData)
{
    {
        // Lookup and insertion take the lock separately, with the new object made in between. No
        // duplicate can arise as long as callers stay on the serial module queue; a call from
        // another thread could add the same gimbal twice. Advertisement data counts only when the
        // object is first made.
        std::lock_guard lock(mutex_);
        for (const auto &p : allConnections_)
            if (p->cbPeripheral() == cb)
                return p;
    }
    auto p = Peripheral::make(cb, weak_from_this(), zoomHandler_, advertisementData);
    p->setDelegate(weak_from_this());
    std::lock_guard lock(mutex_);
    allConnections_.push_back(p);
    return p;
}

void CentralManager::handlePeripheralDiscovered(const std::shared_ptr<Peripheral> &peripheral)
{
    toMain([peripheral](osmo::CentralManagerDelegate &d) { d.didDiscoverPeripheral(peripheral); });
    bool connectNow = false;
    {
        // The flag is tested and cleared under one lock, so one request leads to at most one
        // automatic connection. connect() follows after the lock is released, since mutex_ must
        // not be held while calling into other objects that may come back here.
        std::lock_guard lock(mutex_);
        // Automatic connections go to remembered gimbals only, never to a stranger's.
        if (connectOnFirstDiscoveredPeripheral_ && peripheralStore_.containsUUID(peripheral->cbPeripheral()->identifier())) {
            connectOnFirstDiscoveredPeripheral_ = false;
            connectNow = true;
        }
    }
    if (connectNow)
        peripheral->connect();
}

void CentralManager::checkPeripheralsCurrentlyConnected()
{
    for (const auto &cb : cbCentralManager_->retrieveConnectedPeripherals({cbuuid(OsmoServiceType::ZoomService)}))
        if (passesGimbalNameTest(cb->name()))
            handlePeripheralDiscovered(getVantorPeripheral(cb));
}

void CentralManager::didDiscover(const std::shared_ptr<bt::Peripheral> &cb, const bt::AdvertisementData &advertisementData, int)
{
    // The scan asks for two services, and on the platform a match on either is enough. A device
    // with only the device information service can therefore arrive here and is turned away.
    if (!passesGimbalNameTest(advertisedName(*cb, advertisementData)) || !advertisesZoomService(advertisementData))
        return;
    handlePeripheralDiscovered(getVantorPeripheral(cb, &advertisementData));
}

// --- Connections ----------------------------------------------------------------------------

void CentralManager::connectToPeripheral(const std::shared_ptr<Peripheral> &peripheral)
{
    // Already on the module queue, this runs before the call returns; otherwise the captured
    // shared pointer keeps the peripheral alive until it runs.
    runOnDispatchQueue([weak = weak_from_this(), peripheral] {
        auto self = weak.lock();
        if (!self)
            return;
        peripheral->linkRequested_ = true;
        self->cbCentralManager_->connect(peripheral->cbPeripheral());
    });
}

void CentralManager::disconnectFromPeripheral(const std::shared_ptr<Peripheral> &peripheral)
{
    runOnDispatchQueue([weak = weak_from_this(), peripheral] {
        auto self = weak.lock();
        // Only a link (or pending request) of this process is cancelled; another
        // program's link to the gimbal is not ours to end.
        if (!self || !peripheral->linkRequested_)
            return;
        // This flag does not prevent a reconnect: if a disconnect callback follows,
        // handlePeriphalDisconnect decides by autoReconnectOnDisconnect alone.
        peripheral->linkRequested_ = false;
        self->cbCentralManager_->cancelPeripheralConnection(peripheral->cbPeripheral());
    });
}

void CentralManager::unpairPeripheral(const std::shared_ptr<Peripheral> &peripheral)
{
    runOnDispatchQueue([weak = weak_from_this(), peripheral] {
        auto self = weak.lock();
        if (!self)
            return;
        // Forgets the gimbal first and regardless of any link, so the automatic paths no longer
        // pick it from the store.
        self->peripheralStore_.remove(*peripheral);
        if (peripheral->linkRequested_) {
            peripheral->linkRequested_ = false;
            self->cbCentralManager_->cancelPeripheralConnection(peripheral->cbPeripheral());
        }
        if (auto d = self->delegate())
            d->peripheralUnpaired(peripheral);
    });
}

void CentralManager::didConnect(const std::shared_ptr<bt::Peripheral> &cb)
{
    handlePeriphalConnected(getVantorPeripheral(cb));
}

void CentralManager::handlePeriphalConnected(const std::shared_ptr<Peripheral> &peripheral)
{
    // Runs inline here, so the scan has ended before services are discovered.
    if (isScanning_)
        stopScanning();
    peripheral->setDelegate(weak_from_this());
    // A count of zero makes the first reconnect after this link is lost immediate.
    peripheral->failuresSinceConnected_ = 0;
    peripheral->discoverServices();
    {
        std::lock_guard lock(mutex_);
        connectedPeripheral_ = peripheral;
    }
    // Saved on each connection, so the store holds gimbals that connected at least once and
    // follows a changed name.
    peripheralStore_.save(*peripheral);
    toMain([peripheral](osmo::CentralManagerDelegate &d) { d.connectedToPeripheral(peripheral, true); });
}

void CentralManager::didFailToConnect(const std::shared_ptr<bt::Peripheral> &cb, const std::optional<bt::Error> &)
{
    handlePeriphalDisconnect(cb);
}

void CentralManager::didDisconnectPeripheral(const std::shared_ptr<bt::Peripheral> &cb, const std::optional<bt::Error> &)
{
    handlePeriphalDisconnect(cb);
}

// Lost links and failed attempts share this path; the failure count tells them apart. After a link
// that was up the count is 0, so the retry is immediate and the count becomes 1; if that attempt
// fails the wait is 1 s, then 2 s.
void CentralManager::handlePeriphalDisconnect(const std::shared_ptr<bt::Peripheral> &cb)
{
    auto peripheral = getVantorPeripheral(cb);
    toMain([peripheral](osmo::CentralManagerDelegate &d) { d.connectedToPeripheral(peripheral, false); });
    {
        std::lock_guard lock(mutex_);
        // Another gimbal's failed attempt must not clear the one that is connected.
        if (connectedPeripheral_ == peripheral)
            connectedPeripheral_.reset();
    }
    // Without a retry the request is over. When a retry follows, the flag stays set, so
    // disconnectFromPeripheral can still act during the wait.
    if (!peripheral->autoReconnectOnDisconnect) {
        peripheral->linkRequested_ = false;
        return;
    }
    // At once after a link that was up; after failed attempts 1 s, 2 s, 4 s … 60 s.
    const auto delay = reconnectDelay(peripheral->failuresSinceConnected_++);
    // A new number for each disconnect makes a delayed retry left over from an earlier one do
    // nothing.
    const auto generation = ++peripheral->reconnectGeneration_;
    if (delay == dispatch::Duration::zero()) {
        connectToPeripheral(peripheral);
        return;
    }
    dispatchQueue()->asyncAfter(delay, [weak = weak_from_this(), weakPeripheral = std::weak_ptr<Peripheral>(peripheral), generation] {
        auto self = weak.lock();
        auto p = weakPeripheral.lock();
        // Checked again after the wait, in which reconnecting may have been switched off or the
        // link may have come up another way. The weak pointers keep a pending retry from holding
        // either object alive.
        if (self && p && p->reconnectGeneration_ == generation && p->autoReconnectOnDisconnect && !p->isConnected())
            self->connectToPeripheral(p);
    });
}

// --- Finding known gimbals again ---------------------------------------------------------------

void CentralManager::connectToAnyAvailablePeripherals()
{
    runOnDispatchQueue([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->mutex_);
            self->connectOnFirstDiscoveredPeripheral_ = true;
        }
        self->attemptConnectedPeripheralsConnection();
    });
}

void CentralManager::startAutoConnection()
{
    connectToAnyAvailablePeripherals();
}

// Tries three things in order and stops at the first that applies: the current gimbal if the
// system still has it connected, remembered gimbals the system has connected, then all remembered
// ones plus a scan. Example: with A and B connected to the system and B and C remembered, only B
// is connected; C gets no request and no scan starts.
void CentralManager::attemptConnectedPeripheralsConnection()
{
    if (!poweredOn())
        return;
    std::vector<std::shared_ptr<Peripheral>> connected;
    for (const auto &cb : cbCentralManager_->retrieveConnectedPeripherals({cbuuid(OsmoServiceType::ZoomService)}))
        if (passesGimbalNameTest(cb->name()))
            if (auto p = getVantorPeripheral(cb); !contains(connected, p))
                connected.push_back(p);

    if (auto current = connectedPeripheral(); current && contains(connected, current)) {
        if (!current->isConnected())
            current->connect();
        return;
    }

    std::vector<std::shared_ptr<Peripheral>> remembered;
    // Looks the gimbals up by stored identifier, which needs no scan and does not mean that they
    // are in range.
    for (const auto &cb : cbCentralManager_->retrievePeripherals(peripheralStore_.UUIDs()))
        if (auto p = getVantorPeripheral(cb); !contains(remembered, p))
            remembered.push_back(p);

    std::vector<std::shared_ptr<Peripheral>> common;
    for (const auto &p : connected)
        if (contains(remembered, p))
            common.push_back(p);
    if (!common.empty()) {
        // Remembered gimbals the system has connected: use those links. Other gimbals
        // connected to the system are not ours to take or to drop.
        for (const auto &p : common)
            connectToPeripheral(p);
        return;
    }
    for (const auto &p : remembered)
        connectToPeripheral(p);  // pending until the gimbal comes into range
    startScan();
}

// Only reports. No scan or connection starts here when Bluetooth comes on, and the state is read
// at delivery, so it may be newer than the change that caused the call.
void CentralManager::centralManagerDidUpdateState()
{
    toMain([weak = weak_from_this()](osmo::CentralManagerDelegate &d) {
        if (auto self = weak.lock())
            d.centralStateChanged(self->state());
    });
}

void CentralManager::zoomEvent(ZoomEvent event)
{
    // Posted even when already on the main queue, so the delegate does not run inside the caller's
    // own call.
    toMain([event](osmo::CentralManagerDelegate &d) { d.osmoZoomValueChanged(event); });
}

}  // namespace osmo
