/*
 * Simulates Bluetooth in memory: a World holds Devices, and each SimCentral sees them through its
 * own SimPeripheral objects. Client requests become jobs on the world's queue, where the device
 * side acts; results go through SimCentral::deliver() to the central's own queue, where client
 * objects are updated and delegates called. One recursive lock guards the links and device data
 * across both queues. Each posted step bumps a counter, which World::settle() watches to learn
 * when activity has died down. LegacyDfuDevice builds a firmware-update state machine on top, with
 * its own mutex that is taken after the simulation lock.
 */
#include <Platform/Bluetooth/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>

#include <algorithm>
#include <atomic>
#include <set>

namespace platform::bluetooth::simulated {

namespace {

// One lock for the whole simulation: devices, links and centrals.
std::recursive_mutex &simMutex()
{
    // Recursive because locked methods call one another: World::add() holds it while
    // peripheralFor() and setAdvertising() lock it again.
    static std::recursive_mutex m;
    return m;
}

Error notConnectedError()
{
    return Error{"Bluetooth", 6, "The device is not connected."};
}

}  // namespace

class SimCentral;

// One central's view of one device. The central owns it through its map, so it refers back weakly
// to avoid a cycle. `linked` is the simulation's truth and changes at once, while the state a
// client reads may follow later, when the matching callback runs on the central's queue.
class SimPeripheral final : public Peripheral {
public:
    SimPeripheral(UUID id, std::weak_ptr<SimCentral> central, std::weak_ptr<Device> device)
        : Peripheral(id), central_(std::move(central)), device_(std::move(device))
    {
    }

    void discoverServices(std::optional<std::vector<UUID>> uuids) override;
    void discoverCharacteristics(std::optional<std::vector<UUID>> uuids, const std::shared_ptr<Service> &service) override;
    void readValue(const std::shared_ptr<Characteristic> &characteristic) override;
    void writeValue(const Bytes &data, const std::shared_ptr<Characteristic> &characteristic, WriteType type) override;
    void setNotifyValue(bool enabled, const std::shared_ptr<Characteristic> &characteristic) override;
    void readRSSI() override;

    using Peripheral::setName;
    using Peripheral::setServices;
    using Peripheral::setState;

    std::weak_ptr<SimCentral> central_;
    std::weak_ptr<Device> device_;
    // Guarded by simMutex().
    bool linked = false;
    // Set from connect() until the request succeeds, fails or is cancelled. It has no timeout and
    // survives an unreachable device. It is cleared before `linked` is set, so the two are not
    // true together.
    bool pending = false;
    // Characteristics with notifications on. Subscriptions belong to a link, so the set is emptied
    // both when a link is made and when it drops.
    std::set<UUID> subscribed;

private:
    // Runs `work` on the world's queue while connected; else reports `notConnected`.
    void operation(std::function<void(Device &, SimCentral &)> work, std::function<void(SimCentral &)> notConnected);
};

// Holds one SimPeripheral per device identifier, so a client gets the same object from scanning,
// retrieval and reconnecting. It must be owned by a shared_ptr, since callbacks and timers take
// weak references to it.
class SimCentral final : public CentralManager, public std::enable_shared_from_this<SimCentral> {
public:
    SimCentral(std::weak_ptr<World> world, std::weak_ptr<CentralManagerDelegate> delegate, std::shared_ptr<dispatch::Queue> queue)
        : CentralManager(std::move(delegate), std::move(queue)), world_(std::move(world))
    {
    }
    // The timer's handler refers to the central only weakly, so it does not keep the central
    // alive. Cancelling stops the ticks that would otherwise find nobody.
    ~SimCentral() override
    {
        if (timer_)
            timer_->cancel();
    }

    void scanForPeripherals(std::optional<std::vector<UUID>> services) override;
    void stopScan() override;
    void connect(const std::shared_ptr<Peripheral> &peripheral) override;
    void cancelPeripheralConnection(const std::shared_ptr<Peripheral> &peripheral) override;
    std::vector<std::shared_ptr<Peripheral>> retrieveConnectedPeripherals(const std::vector<UUID> &services) override;
    std::vector<std::shared_ptr<Peripheral>> retrievePeripherals(const std::vector<UUID> &identifiers) override;

    // Delivers `work` on this central's queue, holding it weakly.
    void deliver(std::function<void(SimCentral &, CentralManagerDelegate *)> work);
    std::shared_ptr<SimPeripheral> peripheralFor(const std::shared_ptr<Device> &device);
    void tryConnect(const std::shared_ptr<SimPeripheral> &p);
    void linkDropped(const std::shared_ptr<SimPeripheral> &p, std::optional<Error> error);
    void advertise();
    void stateChanged(ManagerState s);
    // The requests still pending try again (Bluetooth is back on).
    void retryPending();

    std::weak_ptr<World> world_;
    // Guarded by simMutex().
    std::map<UUID, std::shared_ptr<SimPeripheral>> peripherals_;
    // nullopt reports every advertising device, while an empty list matches none.
    std::optional<std::vector<UUID>> filter_;
    // Non-null only while a scan runs. advertise() uses that to drop a tick that arrives after the
    // scan has stopped.
    std::shared_ptr<dispatch::Timer> timer_;
};

struct World::Impl {
    std::vector<std::shared_ptr<Device>> devices;
    std::vector<std::weak_ptr<SimCentral>> centrals;
    ManagerState state = ManagerState::poweredOn;
    // Goes up before each piece of work is posted, and never down. settle() compares two readings
    // of it.
    std::atomic<std::uint64_t> submitted{0};

    // Call with simMutex() held. Expired entries are pruned here, and the strong references
    // returned keep the centrals alive while the caller loops.
    std::vector<std::shared_ptr<SimCentral>> liveCentrals()
    {
        std::vector<std::shared_ptr<SimCentral>> out;
        std::erase_if(centrals, [](auto &w) { return w.expired(); });
        for (auto &w : centrals)
            if (auto c = w.lock())
                out.push_back(c);
        return out;
    }
};

// Internal access used by the central and peripheral of the simulation.
struct SimAccess {
    static World::Impl &impl(World &w) { return *w.d; }
    static std::vector<Device::ServiceEntry> &services(Device &d) { return d.services_; }
    // A device held by another program accepts connections even when it is not advertising.
    static bool connectable(Device &d) { return d.advertising_ || d.otherProgram_; }
    // Uses up one planned failure per call. With failNextConnects(2, e), the first two attempts
    // that reach the device fail with e and the third links.
    static bool takeConnectFailure(Device &d, Error &out)
    {
        if (d.failConnects_ <= 0)
            return false;
        --d.failConnects_;
        out = d.connectError_;
        return true;
    }
    static std::optional<Error> write(Device &d, const UUID &c, const Bytes &data, WriteType type)
    {
        // Logged before the outcome is known, so writes() also lists writes that were refused.
        d.writes_.push_back({c, data, type});
        // A planned error needs an answer to travel in, so it applies only to writes with response
        // and leaves the device untouched. A write without response goes on to handleWrite() even
        // when an error is set.
        if (auto *e = d.find(c); e && e->writeError && type == WriteType::withResponse)
            return e->writeError;
        return d.handleWrite(c, data, type);
    }
    static std::optional<Error> readError(Device &d, const UUID &c)
    {
        auto *e = d.find(c);
        return e ? e->readError : std::optional<Error>(Error{"ATT", 10, "Attribute not found."});
    }
    static const AdvertisementData &advertisement(Device &d) { return d.advertisement_; }
    static int rssi(Device &d) { return d.rssi_; }
};

// --- World --------------------------------------------------------------------------

World::World(Timing timing)
    : d(std::make_unique<Impl>()), timing_(timing), queue_(dispatch::Queue::makeSerial("com.vantor.bluetooth.simulated"))
{
}

World::~World() = default;

std::shared_ptr<World> World::make(Timing timing)
{
    return std::shared_ptr<World>(new World(timing));
}

// Adding the same device twice does not duplicate it. Every live central gets its peripheral
// object here, because setAdvertising() only looks at peripherals already in the map when it
// retries pending requests.
void World::add(const std::shared_ptr<Device> &device)
{
    std::lock_guard lock(simMutex());
    device->world_ = weak_from_this();
    if (std::find(d->devices.begin(), d->devices.end(), device) == d->devices.end())
        d->devices.push_back(device);
    for (auto &c : d->liveCentrals())
        c->peripheralFor(device);
    // The flag does not change. The call is repeated for its side effect: connect requests still
    // pending for this device can now find it.
    if (device->advertising_)
        device->setAdvertising(true);
}

void World::remove(const std::shared_ptr<Device> &device)
{
    // Links go first, so clients hear of the disconnection. The centrals keep their peripheral
    // objects after the device has left the list.
    device->dropLinks(Error{"Bluetooth", 7, "The specified device has disconnected from us."});
    std::lock_guard lock(simMutex());
    std::erase(d->devices, device);
}

std::vector<std::shared_ptr<Device>> World::devices() const
{
    std::lock_guard lock(simMutex());
    return d->devices;
}

void World::setState(ManagerState state)
{
    std::vector<std::shared_ptr<SimCentral>> centrals;
    {
        std::lock_guard lock(simMutex());
        d->state = state;
        // A snapshot, so the lock is released before links are dropped and state changes are
        // posted.
        centrals = d->liveCentrals();
    }
    // Dropping links before announcing the state posts each disconnect callback ahead of the state
    // update. Pending connect requests are left alone and retried when the state returns to
    // poweredOn.
    if (state != ManagerState::poweredOn)
        for (auto &dev : devices())
            dev->dropLinks(Error{"Bluetooth", 8, "Bluetooth is powered off."});
    for (auto &c : centrals)
        c->stateChanged(state);
}

void World::removeAdapter()
{
    setState(ManagerState::unsupported);
}

void World::addAdapter()
{
    setState(ManagerState::poweredOn);
}

// Drops the links at once through the resetting state, then powers on after downTime. The delayed
// job holds the world weakly, so a world destroyed in the meantime stays destroyed.
void World::restartDaemon(dispatch::Duration downTime)
{
    setState(ManagerState::resetting);
    d->submitted++;
    std::weak_ptr<World> weak = weak_from_this();
    queue_->asyncAfter(downTime, [weak] {
        if (auto self = weak.lock())
            self->setState(ManagerState::poweredOn);
    });
}

ManagerState World::state() const
{
    std::lock_guard lock(simMutex());
    return d->state;
}

// Flushes the world's queue and then the centrals' queues, and repeats until a whole round adds no
// work. A read pending at count 5 shows the pattern: round one runs it, its callback raises the
// count to 6, and round two sees 6 unchanged and returns. The limit of 1000 rounds stops the loop
// if work keeps arriving, as with delegates that keep issuing requests.
void World::settle()
{
    for (int round = 0; round < 1000; ++round) {
        const auto before = d->submitted.load();
        std::vector<std::shared_ptr<dispatch::Queue>> queues{queue_};
        {
            std::lock_guard lock(simMutex());
            // The list is rebuilt each round because centrals can come and go. Centrals on the
            // main queue are left out, so their callbacks are not waited for.
            for (auto &c : d->liveCentrals())
                if (c->queue() != dispatch::Queue::main())
                    queues.push_back(c->queue());
        }
        for (auto &q : queues)
            (void)q->syncBarrier([] {});
        if (d->submitted.load() == before)
            return;
    }
}

std::shared_ptr<CentralManager> World::makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate,
                                                          std::shared_ptr<dispatch::Queue> queue, const CentralOptions &)
{
    // The options are ignored. The first state has to be posted from here and not from the
    // constructor, because deliver() calls shared_from_this(), which needs an owning shared_ptr to
    // exist.
    auto c = std::make_shared<SimCentral>(weak_from_this(), std::move(delegate), std::move(queue));
    {
        std::lock_guard lock(simMutex());
        d->centrals.push_back(c);
        for (auto &dev : d->devices)
            c->peripheralFor(dev);
    }
    // Like the platform, the first state arrives shortly after creation.
    c->stateChanged(state());
    return c;
}

// --- SimCentral ---------------------------------------------------------------------

void SimCentral::deliver(std::function<void(SimCentral &, CentralManagerDelegate *)> work)
{
    auto world = world_.lock();
    // Counted before posting, so settle() cannot see the work finished without also seeing the
    // count move. If the world is gone the work is still posted, just not counted.
    if (world)
        SimAccess::impl(*world).submitted++;
    std::weak_ptr<SimCentral> weak = shared_from_this();
    queue()->async([weak, work = std::move(work)] {
        if (auto self = weak.lock()) {
            // The delegate is looked up when the work runs, not when it is posted, and is held for
            // the length of the call. The raw pointer may be null and must not be kept by `work`.
            auto delegate = self->delegate();
            work(*self, delegate.get());
        }
    });
}

void SimCentral::stateChanged(ManagerState s)
{
    deliver([s](SimCentral &self, CentralManagerDelegate *delegate) {
        // The visible state changes on the central's queue, so a client sees it in step with its
        // other callbacks. Until this runs, state() returns the old value even though the world
        // has moved on.
        self.setState(s);
        // Leaving poweredOn ends a scan for good: the later return to poweredOn retries
        // connections but does not restart scanning, so the client has to scan again.
        if (s != ManagerState::poweredOn && self.isScanning()) {
            std::lock_guard lock(simMutex());
            if (self.timer_)
                self.timer_->cancel();
            self.timer_.reset();
            self.setScanning(false);
        }
        if (delegate)
            delegate->centralManagerDidUpdateState();
        // Runs after the delegate has been told, and after setState(), because tryConnect()
        // refuses to start unless state() is already poweredOn.
        if (s == ManagerState::poweredOn)
            self.retryPending();
    });
}

void SimCentral::retryPending()
{
    std::vector<std::shared_ptr<SimPeripheral>> pending;
    {
        std::lock_guard lock(simMutex());
        for (auto &[id, p] : peripherals_)
            if (p->pending)
                pending.push_back(p);
    }
    for (auto &p : pending)
        tryConnect(p);
}

std::shared_ptr<SimPeripheral> SimCentral::peripheralFor(const std::shared_ptr<Device> &device)
{
    std::lock_guard lock(simMutex());
    // For an unknown identifier, operator[] inserts an empty slot, which is filled below. An
    // existing peripheral is returned as it is, so its name may be older than the device's until
    // the next connection refreshes it.
    auto &p = peripherals_[device->identifier()];
    if (!p) {
        p = std::make_shared<SimPeripheral>(device->identifier(), weak_from_this(), device);
        p->setName(device->name());
    }
    return p;
}

void SimCentral::scanForPeripherals(std::optional<std::vector<UUID>> services)
{
    auto world = world_.lock();
    // A scan requested before poweredOn is dropped silently and not remembered. Clients should
    // wait for the state update.
    if (!world || state() != ManagerState::poweredOn)
        return;
    std::lock_guard lock(simMutex());
    filter_ = std::move(services);
    // Calling again during a scan replaces the filter and leaves the running timer alone, so its
    // rhythm is not disturbed.
    if (!timer_) {
        timer_ = dispatch::Timer::make(world->queue());
        std::weak_ptr<SimCentral> weak = shared_from_this();
        // A strong capture would form a cycle, since the central owns the timer and the timer owns
        // this handler.
        timer_->setEventHandler([weak] {
            if (auto self = weak.lock())
                self->advertise();
        });
        // The first reports come one full interval after the scan starts, not at once.
        timer_->schedule(world->timing().advertisingInterval, world->timing().advertisingInterval);
        timer_->resume();
    }
    setScanning(true);
}

void SimCentral::stopScan()
{
    std::lock_guard lock(simMutex());
    if (timer_)
        timer_->cancel();
    timer_.reset();
    if (isScanning())
        setScanning(false);
}

// Runs on the world's queue at each tick and reports every matching device again each time.
// Repeats are not filtered, so delegates must expect the same peripheral many times.
void SimCentral::advertise()
{
    auto world = world_.lock();
    if (!world)
        return;
    std::lock_guard lock(simMutex());
    // The scan may have been stopped while this tick was waiting for the lock.
    if (!timer_)
        return;
    for (auto &dev : SimAccess::impl(*world).devices) {
        if (!dev->isAdvertising())
            continue;
        const auto &adv = SimAccess::advertisement(*dev);
        // One shared UUID is enough: filter {180D, 180F} accepts a device advertising {180F}. The
        // test uses the advertisement data, not the device's real service table, so a device that
        // advertises no service list fails any filter.
        if (filter_) {
            std::vector<UUID> advertised;
            if (auto it = adv.find(advertisement_key::serviceUUIDs); it != adv.end())
                if (auto *list = std::get_if<std::vector<UUID>>(&it->second))
                    advertised = *list;
            const bool match = std::any_of(filter_->begin(), filter_->end(), [&](const UUID &u) {
                return std::find(advertised.begin(), advertised.end(), u) != advertised.end();
            });
            if (!match)
                continue;
        }
        auto p = peripheralFor(dev);
        // Copied because the callback runs later on another queue, after the device's
        // advertisement may have changed.
        const AdvertisementData data = adv;
        const int rssi = SimAccess::rssi(*dev);
        deliver([p, data, rssi](SimCentral &self, CentralManagerDelegate *delegate) {
            // Checked again at delivery, so a report already queued when the scan stops is
            // discarded.
            if (delegate && self.isScanning())
                delegate->didDiscover(p, data, rssi);
        });
    }
}

void SimCentral::connect(const std::shared_ptr<Peripheral> &peripheral)
{
    auto p = std::dynamic_pointer_cast<SimPeripheral>(peripheral);
    // A peripheral from another backend is ignored without a callback.
    if (!p)
        return;
    {
        std::lock_guard lock(simMutex());
        // A repeated request is ignored, so one request does not lead to two sets of callbacks.
        if (p->linked || p->pending)
            return;
        p->pending = true;
        p->setState(PeripheralState::connecting);
    }
    tryConnect(p);
}

// Tries to serve a pending request, and is called again whenever conditions may have improved:
// from connect(), on power-on and when a device starts advertising. Calling it without a pending
// request is harmless.
void SimCentral::tryConnect(const std::shared_ptr<SimPeripheral> &p)
{
    auto world = world_.lock();
    if (!world)
        return;
    std::lock_guard lock(simMutex());
    auto dev = p->device_.lock();
    if (!p->pending || !dev || state() != ManagerState::poweredOn || !SimAccess::connectable(*dev))
        return;  // stays pending until the device is reachable
    std::weak_ptr<SimCentral> weak = shared_from_this();
    std::weak_ptr<SimPeripheral> weakP = p;
    SimAccess::impl(*world).submitted++;
    world->queue()->asyncAfter(world->timing().connectLatency, [weak, weakP] {
        auto self = weak.lock();
        auto p = weakP.lock();
        if (!self || !p)
            return;
        std::lock_guard lock(simMutex());
        auto dev = p->device_.lock();
        // Several attempts can be in flight, for example when the device starts advertising again
        // during the latency. The first to get here clears `pending` and the later ones stop at
        // this check, as does one whose request was cancelled.
        if (!p->pending || !dev)
            return;
        if (!SimAccess::connectable(*dev) || self->state() != ManagerState::poweredOn)
            return;  // went away meanwhile: still pending
        // Cleared before the failure check, so a failed attempt ends the request. The client has
        // to call connect() again.
        p->pending = false;
        Error error;
        if (SimAccess::takeConnectFailure(*dev, error)) {
            p->setState(PeripheralState::disconnected);
            self->deliver([p, error](SimCentral &, CentralManagerDelegate *delegate) {
                if (delegate)
                    delegate->didFailToConnect(p, error);
            });
            return;
        }
        // Operations on the world's queue work from this point, while the client sees `connected`
        // only when the callback below runs.
        p->linked = true;
        p->subscribed.clear();
        // A name learnt on connecting that differs from the one known is reported to
        // the peripheral's delegate, as the system does when it reads the device name.
        const bool renamed = p->name() != std::optional<std::string>(dev->name());
        p->setName(dev->name());
        self->deliver([p, renamed](SimCentral &, CentralManagerDelegate *delegate) {
            {
                std::lock_guard lock(simMutex());
                // If the link dropped before this callback ran, didConnect is skipped and the
                // client hears only of the disconnection.
                if (!p->linked)
                    return;
            }
            if (renamed)
                if (auto d = p->delegate())
                    d->peripheralDidUpdateName(p);
            // Set before didConnect, so the delegate finds the peripheral connected. The lock has
            // been released by now, so the delegate calls here run without it.
            p->setState(PeripheralState::connected);
            if (delegate)
                delegate->didConnect(p);
        });
    });
}

// The single path by which a link ends, whichever side ends it. Without a link nothing happens, so
// dropping twice gives one callback, and a request that is merely pending is not touched.
void SimCentral::linkDropped(const std::shared_ptr<SimPeripheral> &p, std::optional<Error> error)
{
    std::lock_guard lock(simMutex());
    if (!p->linked)
        return;
    // Cleared at once, so operations already queued behind this one report "not connected" instead
    // of reaching the device.
    p->linked = false;
    p->subscribed.clear();
    deliver([p, error](SimCentral &, CentralManagerDelegate *delegate) {
        p->setState(PeripheralState::disconnected);
        // Subscriptions ended with the link, so the visible flags are reset before the delegate is
        // told. The discovered services stay in place and discoverServices() can reuse them.
        if (auto services = p->services())
            for (auto &s : *services)
                if (auto cs = s->characteristics())
                    for (auto &c : *cs)
                        c->setNotifying(false);
        if (delegate)
            delegate->didDisconnectPeripheral(p, error);
    });
}

void SimCentral::cancelPeripheralConnection(const std::shared_ptr<Peripheral> &peripheral)
{
    auto p = std::dynamic_pointer_cast<SimPeripheral>(peripheral);
    if (!p)
        return;
    std::lock_guard lock(simMutex());
    // Withdraws a request that has not linked yet. The client still gets didDisconnectPeripheral,
    // without an error, and an attempt already in its latency stops when it finds `pending`
    // cleared.
    if (p->pending) {
        p->pending = false;
        deliver([p](SimCentral &, CentralManagerDelegate *delegate) {
            p->setState(PeripheralState::disconnected);
            if (delegate)
                delegate->didDisconnectPeripheral(p, std::nullopt);
        });
        return;
    }
    if (p->linked) {
        p->setState(PeripheralState::disconnecting);
        linkDropped(p, std::nullopt);
    }
}

// Lists devices linked to any central of this world, or held by another program, that really
// contain one of the services. An empty service list gives an empty result. The peripherals
// returned belong to this central and may not be linked to it, so the client still has to call
// connect().
std::vector<std::shared_ptr<Peripheral>> SimCentral::retrieveConnectedPeripherals(const std::vector<UUID> &services)
{
    auto world = world_.lock();
    std::vector<std::shared_ptr<Peripheral>> out;
    if (!world)
        return out;
    std::lock_guard lock(simMutex());
    for (auto &dev : SimAccess::impl(*world).devices) {
        bool linkedHere = false;
        for (auto &c : SimAccess::impl(*world).liveCentrals())
            if (auto it = c->peripherals_.find(dev->identifier()); it != c->peripherals_.end() && it->second->linked)
                linkedHere = true;
        if (!linkedHere && !dev->isConnectedByOtherProgram())
            continue;
        if (std::any_of(services.begin(), services.end(), [&](const UUID &u) { return dev->hasService(u); }))
            out.push_back(peripheralFor(dev));
    }
    return out;
}

std::vector<std::shared_ptr<Peripheral>> SimCentral::retrievePeripherals(const std::vector<UUID> &identifiers)
{
    auto world = world_.lock();
    std::vector<std::shared_ptr<Peripheral>> out;
    if (!world)
        return out;
    std::lock_guard lock(simMutex());
    // Results follow the order of the request. Unknown identifiers are skipped, and one given
    // twice appears twice.
    for (auto &id : identifiers)
        for (auto &dev : SimAccess::impl(*world).devices)
            if (dev->identifier() == id)
                out.push_back(peripheralFor(dev));
    return out;
}

// --- SimPeripheral ------------------------------------------------------------------

void SimPeripheral::operation(std::function<void(Device &, SimCentral &)> work, std::function<void(SimCentral &)> notConnected)
{
    // If the central or the world is already gone, the request ends here and neither callback
    // runs.
    auto central = central_.lock();
    if (!central)
        return;
    auto world = central->world_.lock();
    if (!world)
        return;
    SimAccess::impl(*world).submitted++;
    std::weak_ptr<SimPeripheral> weak = std::static_pointer_cast<SimPeripheral>(shared_from_this());
    world->queue()->async([weak, work = std::move(work), notConnected = std::move(notConnected)] {
        auto self = weak.lock();
        if (!self)
            return;
        auto central = self->central_.lock();
        if (!central)
            return;
        // Held while either callback runs, so the device and its link cannot change halfway
        // through. The callbacks therefore hand results to deliver() and do not call delegates
        // themselves.
        std::lock_guard lock(simMutex());
        auto dev = self->device_.lock();
        // The link is judged when the job runs, not when the client asked. A request made just
        // before a disconnection is answered with the error.
        if (!dev || !self->linked) {
            if (notConnected)
                notConnected(*central);
            return;
        }
        work(*dev, *central);
    });
}

void SimPeripheral::discoverServices(std::optional<std::vector<UUID>> uuids)
{
    auto self = std::static_pointer_cast<SimPeripheral>(shared_from_this());
    operation(
        [self, uuids](Device &dev, SimCentral &central) {
            std::vector<std::shared_ptr<Service>> found;
            // Service objects found earlier are reused by UUID, so pointers a client kept stay
            // valid across a new discovery, together with their characteristics.
            auto old = self->services();
            for (auto &s : SimAccess::services(dev)) {
                if (uuids && std::find(uuids->begin(), uuids->end(), s.uuid) == uuids->end())
                    continue;
                std::shared_ptr<Service> service;
                if (old)
                    for (auto &o : *old)
                        if (o->uuid() == s.uuid)
                            service = o;
                found.push_back(service ? service : std::make_shared<Service>(s.uuid, self));
            }
            central.deliver([self, found](SimCentral &, CentralManagerDelegate *) {
                // Replaces the whole list: after finding A and B, a discovery limited to B leaves
                // only B. When the device is not connected, the old list is left as it was.
                self->setServices(found);
                if (auto delegate = self->delegate())
                    delegate->didDiscoverServices(self, std::nullopt);
            });
        },
        [self](SimCentral &central) {
            central.deliver([self](SimCentral &, CentralManagerDelegate *) {
                if (auto delegate = self->delegate())
                    delegate->didDiscoverServices(self, notConnectedError());
            });
        });
}

void SimPeripheral::discoverCharacteristics(std::optional<std::vector<UUID>> uuids, const std::shared_ptr<Service> &service)
{
    auto self = std::static_pointer_cast<SimPeripheral>(shared_from_this());
    operation(
        [self, uuids, service](Device &dev, SimCentral &central) {
            // Unlike services, characteristics are created anew each time. Notifications update
            // the objects currently listed in the service, so a client should switch to the new
            // ones after rediscovery. A service the device no longer has gives an empty list
            // without an error.
            std::vector<std::shared_ptr<Characteristic>> found;
            for (auto &s : SimAccess::services(dev)) {
                if (s.uuid != service->uuid())
                    continue;
                for (auto &c : s.characteristics)
                    if (!uuids || std::find(uuids->begin(), uuids->end(), c.uuid) != uuids->end())
                        found.push_back(std::make_shared<Characteristic>(c.uuid, c.properties, service));
            }
            central.deliver([self, service, found](SimCentral &, CentralManagerDelegate *) {
                service->setCharacteristics(found);
                if (auto delegate = self->delegate())
                    delegate->didDiscoverCharacteristics(self, service, std::nullopt);
            });
        },
        [self, service](SimCentral &central) {
            central.deliver([self, service](SimCentral &, CentralManagerDelegate *) {
                if (auto delegate = self->delegate())
                    delegate->didDiscoverCharacteristics(self, service, notConnectedError());
            });
        });
}

void SimPeripheral::readValue(const std::shared_ptr<Characteristic> &characteristic)
{
    auto self = std::static_pointer_cast<SimPeripheral>(shared_from_this());
    // One callback shape for success, a device error and a missing link. On error the value is
    // absent and the characteristic keeps the last one it had.
    auto report = [self, characteristic](SimCentral &central, std::optional<Bytes> value, std::optional<Error> error) {
        central.deliver([self, characteristic, value, error](SimCentral &, CentralManagerDelegate *) {
            if (value)
                characteristic->setValue(value);
            if (auto delegate = self->delegate())
                delegate->didUpdateValue(self, characteristic, error);
        });
    };
    operation(
        [characteristic, report](Device &dev, SimCentral &central) {
            if (auto error = SimAccess::readError(dev, characteristic->uuid()))
                report(central, std::nullopt, error);
            else
                report(central, dev.value(characteristic->uuid()), std::nullopt);
        },
        [report](SimCentral &central) { report(central, std::nullopt, notConnectedError()); });
}

void SimPeripheral::writeValue(const Bytes &data, const std::shared_ptr<Characteristic> &characteristic, WriteType type)
{
    auto self = std::static_pointer_cast<SimPeripheral>(shared_from_this());
    auto report = [self, characteristic, type](SimCentral &central, std::optional<Error> error) {
        // A write without response gets no callback, even when the device is not connected.
        if (type != WriteType::withResponse)
            return;
        central.deliver([self, characteristic, error](SimCentral &, CentralManagerDelegate *) {
            if (auto delegate = self->delegate())
                delegate->didWriteValue(self, characteristic, error);
        });
    };
    operation(
        [characteristic, data, type, report](Device &dev, SimCentral &central) {
            auto error = SimAccess::write(dev, characteristic->uuid(), data, type);
            report(central, error);
        },
        [report](SimCentral &central) { report(central, notConnectedError()); });
}

void SimPeripheral::setNotifyValue(bool enabled, const std::shared_ptr<Characteristic> &characteristic)
{
    auto self = std::static_pointer_cast<SimPeripheral>(shared_from_this());
    // Takes the resulting state separately from the error: a refusal reports false, while a
    // missing link reports the flag the characteristic already had.
    auto report = [self, characteristic](SimCentral &central, bool on, std::optional<Error> error) {
        central.deliver([self, characteristic, on, error](SimCentral &, CentralManagerDelegate *) {
            characteristic->setNotifying(on);
            if (auto delegate = self->delegate())
                delegate->didUpdateNotificationState(self, characteristic, error);
        });
    };
    operation(
        [self, characteristic, enabled, report](Device &dev, SimCentral &central) {
            // Decided from the device's current table and not from the client's object, which may
            // date from before a restart that changed the services.
            bool canNotify = false;
            for (auto &s : SimAccess::services(dev))
                for (auto &c : s.characteristics)
                    if (c.uuid == characteristic->uuid())
                        canNotify = (c.properties & CharacteristicProperty::notify) != 0;
            if (!canNotify) {
                report(central, false, Error{"ATT", 3, "Writing is not permitted."});
                return;
            }
            // Subscriptions are kept by UUID, so they still apply after the client's
            // characteristic objects are replaced. Device::notify() reads this set to choose its
            // receivers.
            if (enabled)
                self->subscribed.insert(characteristic->uuid());
            else
                self->subscribed.erase(characteristic->uuid());
            report(central, enabled, std::nullopt);
        },
        [characteristic, report](SimCentral &central) { report(central, characteristic->isNotifying(), notConnectedError()); });
}

void SimPeripheral::readRSSI()
{
    auto self = std::static_pointer_cast<SimPeripheral>(shared_from_this());
    operation(
        [self](Device &dev, SimCentral &central) {
            const int rssi = SimAccess::rssi(dev);
            central.deliver([self, rssi](SimCentral &, CentralManagerDelegate *) {
                if (auto delegate = self->delegate())
                    delegate->didReadRSSI(self, rssi, std::nullopt);
            });
        },
        [self](SimCentral &central) {
            central.deliver([self](SimCentral &, CentralManagerDelegate *) {
                // The 0 is only a filler beside the error, not a signal strength.
                if (auto delegate = self->delegate())
                    delegate->didReadRSSI(self, 0, notConnectedError());
            });
        });
}

// --- Device ---------------------------------------------------------------------------

Device::Device(std::string name, UUID identifier) : identifier_(identifier), name_(std::move(name)) {}
Device::~Device() = default;

std::shared_ptr<Device> Device::make(std::string name, UUID identifier)
{
    return std::shared_ptr<Device>(new Device(std::move(name), identifier));
}

std::string Device::name() const
{
    std::lock_guard lock(simMutex());
    return name_;
}

void Device::setName(std::string name)
{
    std::lock_guard lock(simMutex());
    name_ = std::move(name);
}

void Device::setAdvertisement(AdvertisementData data)
{
    std::lock_guard lock(simMutex());
    advertisement_ = std::move(data);
}

// Switching on retries pending connect requests, and does so even if the device was already
// advertising. Switching off affects discovery and new connections but keeps existing links.
void Device::setAdvertising(bool on)
{
    std::lock_guard lock(simMutex());
    advertising_ = on;
    if (!on)
        return;
    if (auto w = world_.lock())
        for (auto &c : SimAccess::impl(*w).liveCentrals())
            if (auto it = c->peripherals_.find(identifier_); it != c->peripherals_.end())
                c->tryConnect(it->second);
}

bool Device::isAdvertising() const
{
    std::lock_guard lock(simMutex());
    return advertising_;
}

void Device::setRSSI(int rssi)
{
    std::lock_guard lock(simMutex());
    rssi_ = rssi;
}

void Device::setConnectedByOtherProgram(bool on)
{
    std::lock_guard lock(simMutex());
    otherProgram_ = on;
    if (on)
        setAdvertising(advertising_);
}

bool Device::isConnectedByOtherProgram() const
{
    std::lock_guard lock(simMutex());
    return otherProgram_;
}

// Counts links from this world's centrals only. A device held by another program is reported by
// isConnectedByOtherProgram().
bool Device::isConnected() const
{
    std::lock_guard lock(simMutex());
    auto w = world_.lock();
    if (!w)
        return false;
    for (auto &c : SimAccess::impl(*w).liveCentrals())
        if (auto it = c->peripherals_.find(identifier_); it != c->peripherals_.end() && it->second->linked)
            return true;
    return false;
}

void Device::clearServices()
{
    std::lock_guard lock(simMutex());
    // Values and planned read or write errors live in the entries, so they vanish with them.
    services_.clear();
}

void Device::addService(const UUID &service)
{
    std::lock_guard lock(simMutex());
    services_.push_back({service, {}});
}

// The service must have been added first, otherwise the call does nothing. If a service UUID was
// added twice, the first one receives the characteristic.
void Device::addCharacteristic(const UUID &service, const UUID &characteristic, std::uint32_t properties, Bytes value)
{
    std::lock_guard lock(simMutex());
    for (auto &s : services_)
        if (s.uuid == service) {
            s.characteristics.push_back({characteristic, properties, std::move(value), {}, {}});
            return;
        }
}

bool Device::hasService(const UUID &service) const
{
    std::lock_guard lock(simMutex());
    return std::any_of(services_.begin(), services_.end(), [&](auto &s) { return s.uuid == service; });
}

// Call with simMutex() held. It returns the first match over all services, or null, and the
// pointer stays valid only until services or characteristics are added or cleared.
Device::CharacteristicEntry *Device::find(const UUID &characteristic)
{
    for (auto &s : services_)
        for (auto &c : s.characteristics)
            if (c.uuid == characteristic)
                return &c;
    return nullptr;
}

const Device::CharacteristicEntry *Device::find(const UUID &characteristic) const
{
    return const_cast<Device *>(this)->find(characteristic);
}

// Changes what later reads return without telling subscribers; notify() does both.
void Device::setValue(const UUID &characteristic, Bytes value)
{
    std::lock_guard lock(simMutex());
    if (auto *c = find(characteristic))
        c->value = std::move(value);
}

std::optional<Bytes> Device::value(const UUID &characteristic) const
{
    std::lock_guard lock(simMutex());
    if (auto *c = find(characteristic))
        return c->value;
    return std::nullopt;
}

bool Device::isSubscribed(const UUID &characteristic) const
{
    std::lock_guard lock(simMutex());
    auto w = world_.lock();
    if (!w)
        return false;
    for (auto &c : SimAccess::impl(*w).liveCentrals())
        if (auto it = c->peripherals_.find(identifier_); it != c->peripherals_.end() && it->second->subscribed.count(characteristic))
            return true;
    return false;
}

// Stores the value, then sends it to each linked central that subscribed. A device that is not in
// a world does nothing here, not even storing the value.
void Device::notify(const UUID &characteristic, Bytes value)
{
    auto w = world_.lock();
    if (!w)
        return;
    SimAccess::impl(*w).submitted++;
    std::weak_ptr<Device> weak = shared_from_this();
    // Through the world's queue, so that a notification sent while a write is being
    // handled arrives after that write's answer.
    w->queue()->async([weak, characteristic, value = std::move(value)] {
        auto self = weak.lock();
        auto w = self ? self->world_.lock() : nullptr;
        if (!w)
            return;
        std::lock_guard lock(simMutex());
        // Updated even when nobody is subscribed, so a later read returns the notified value.
        if (auto *entry = self->find(characteristic))
            entry->value = value;
        for (auto &c : SimAccess::impl(*w).liveCentrals()) {
            auto it = c->peripherals_.find(self->identifier_);
            if (it == c->peripherals_.end() || !it->second->linked || !it->second->subscribed.count(characteristic))
                continue;
            auto p = it->second;
            c->deliver([p, characteristic, value](SimCentral &, CentralManagerDelegate *) {
                // The value goes into the client's own characteristic object. If the client has
                // not discovered it, there is no object to update and the notification is lost
                // without a callback.
                auto services = p->services();
                if (!services)
                    return;
                for (auto &s : *services)
                    if (auto cs = s->characteristics())
                        for (auto &ch : *cs)
                            if (ch->uuid() == characteristic) {
                                ch->setValue(value);
                                if (auto delegate = p->delegate())
                                    delegate->didUpdateValue(p, ch, std::nullopt);
                                return;
                            }
            });
        }
    });
}

std::vector<Device::Write> Device::writes() const
{
    std::lock_guard lock(simMutex());
    return writes_;
}

void Device::clearWrites()
{
    std::lock_guard lock(simMutex());
    writes_.clear();
}

void Device::failNextConnects(int count, Error error)
{
    std::lock_guard lock(simMutex());
    // A new call replaces the count and the error left from an earlier one; a count of 0 removes
    // them.
    failConnects_ = count;
    connectError_ = std::move(error);
}

// Lasts until it is cleared by passing nullopt, unlike the counted connect failures. The
// characteristic must already exist, so set this after the services are in place.
void Device::failWrites(const UUID &characteristic, std::optional<Error> error)
{
    std::lock_guard lock(simMutex());
    if (auto *c = find(characteristic))
        c->writeError = std::move(error);
}

void Device::failReads(const UUID &characteristic, std::optional<Error> error)
{
    std::lock_guard lock(simMutex());
    if (auto *c = find(characteristic))
        c->readError = std::move(error);
}

// Reports the loss to the centrals that are linked. Pending connect requests survive and can
// complete later.
void Device::dropLinks(std::optional<Error> error)
{
    std::lock_guard lock(simMutex());
    auto w = world_.lock();
    if (!w)
        return;
    for (auto &c : SimAccess::impl(*w).liveCentrals())
        if (auto it = c->peripherals_.find(identifier_); it != c->peripherals_.end())
            c->linkDropped(it->second, error);
}

// The default device simply stores what is written and accepts it, even for an unknown
// characteristic. Overrides run on the world's queue with simMutex() held, and an error they
// return becomes the answer to a write with response.
std::optional<Error> Device::handleWrite(const UUID &characteristic, const Bytes &data, WriteType)
{
    if (auto *c = find(characteristic))
        c->value = data;
    return std::nullopt;
}

void Device::restart(dispatch::Duration downTime, std::function<void()> whileDown)
{
    auto w = world_.lock();
    if (!w)
        return;
    {
        std::lock_guard lock(simMutex());
        // Switched off before the links drop, so a client that reconnects at once does not find
        // the device advertising and its request can wait for the restart to finish.
        advertising_ = false;
    }
    dropLinks(Error{"Bluetooth", 7, "The specified device has disconnected from us."});
    SimAccess::impl(*w).submitted++;
    std::weak_ptr<Device> weak = shared_from_this();
    w->queue()->asyncAfter(downTime, [weak, whileDown = std::move(whileDown)] {
        auto self = weak.lock();
        if (!self)
            return;
        // Runs before advertising resumes, so whatever it changes, such as the service table, is
        // in place when waiting clients connect.
        if (whileDown)
            whileDown();
        self->setAdvertising(true);
    });
}

// --- LegacyDfuDevice ----------------------------------------------------------------

const UUID &LegacyDfuDevice::dfuService()
{
    // Parsed once, on first use. A typo in the text would abort the process, since UUID::of()
    // accepts no malformed input.
    static const UUID u = UUID::of("00001530-1212-EFDE-1523-785FEABCD123");
    return u;
}
const UUID &LegacyDfuDevice::controlPoint()
{
    static const UUID u = UUID::of("00001531-1212-EFDE-1523-785FEABCD123");
    return u;
}
const UUID &LegacyDfuDevice::packet()
{
    static const UUID u = UUID::of("00001532-1212-EFDE-1523-785FEABCD123");
    return u;
}
const UUID &LegacyDfuDevice::version()
{
    static const UUID u = UUID::of("00001534-1212-EFDE-1523-785FEABCD123");
    return u;
}

// Adds no services; the update service appears only when boot() runs.
LegacyDfuDevice::LegacyDfuDevice(std::string name, UUID identifier) : Device(std::move(name), identifier) {}

LegacyDfuDevice::Mode LegacyDfuDevice::mode() const
{
    std::lock_guard lock(mutex_);
    return mode_;
}

void LegacyDfuDevice::setApplicationDfuVersion(std::uint16_t v)
{
    {
        std::lock_guard lock(mutex_);
        appDfuVersion_ = v;
    }
    // mutex_ is released first because mode() takes it again and setValue() takes simMutex(). The
    // lock order is simMutex() before mutex_, as in handleWrite(), and reversing it could
    // deadlock.
    if (mode() == Mode::application)
        setValue(version(), Bytes{std::uint8_t(v & 0xFF), std::uint8_t(v >> 8)});
}

Bytes LegacyDfuDevice::installedImage() const
{
    std::lock_guard lock(mutex_);
    return installed_;
}

Bytes LegacyDfuDevice::receivedInitPacket() const
{
    std::lock_guard lock(mutex_);
    // The packet stored with the last activated image, not one still being received.
    return installedInit_;
}

int LegacyDfuDevice::updatesInstalled() const
{
    std::lock_guard lock(mutex_);
    return updates_;
}

void LegacyDfuDevice::failNextResponse(std::uint8_t requestCode, std::uint8_t status)
{
    std::lock_guard lock(mutex_);
    // Holds for one response to that request code. A second call for the same code replaces the
    // first.
    failures_[requestCode] = status;
}

void LegacyDfuDevice::setUnresponsive(bool silent)
{
    std::lock_guard lock(mutex_);
    // Silences responses and receipts only. Writes are still accepted and still move the state
    // machine on.
    silent_ = silent;
}

void LegacyDfuDevice::setRestartTime(dispatch::Duration t)
{
    std::lock_guard lock(mutex_);
    restartTime_ = t;
}

// Rebuilds the service table for the given mode and forgets which packet was expected. The
// received image data is kept.
void LegacyDfuDevice::boot(Mode mode)
{
    std::uint16_t v;
    {
        std::lock_guard lock(mutex_);
        mode_ = mode;
        expect_ = Expect::nothing;
        // Published low byte first, so the bootloader's 6 reads as 06 00.
        v = mode == Mode::bootloader ? 6 : appDfuVersion_;
    }
    // From here on Device methods take simMutex(), so mutex_ has already been released to keep the
    // lock order.
    clearServices();
    if (mode == Mode::application)
        installApplicationServices();
    addService(dfuService());
    addCharacteristic(dfuService(), controlPoint(), CharacteristicProperty::write | CharacteristicProperty::notify);
    addCharacteristic(dfuService(), packet(), CharacteristicProperty::writeWithoutResponse);
    addCharacteristic(dfuService(), version(), CharacteristicProperty::read, Bytes{std::uint8_t(v & 0xFF), std::uint8_t(v >> 8)});
}

void LegacyDfuDevice::restartInto(Mode mode)
{
    dispatch::Duration t;
    {
        std::lock_guard lock(mutex_);
        t = restartTime_;
    }
    std::weak_ptr<Device> weak = shared_from_this();
    // boot() runs while the device is down, so clients that reconnect meet the new mode's
    // services. The weak reference lets a discarded device go during the wait.
    restart(t, [weak, mode] {
        if (auto self = std::static_pointer_cast<LegacyDfuDevice>(weak.lock()))
            self->boot(mode);
    });
}

// Sends 0x10, the request code and a status as a notification. After failNextResponse(0x04, 0x05),
// the next validation answers 10 04 05 whatever the real result. Call it without mutex_, which it
// takes itself.
void LegacyDfuDevice::respond(std::uint8_t request, std::uint8_t status)
{
    {
        std::lock_guard lock(mutex_);
        // Returns before the planned failures are looked at, so one set while the device is silent
        // waits for the next response actually sent.
        if (silent_)
            return;
        if (auto it = failures_.find(request); it != failures_.end()) {
            status = it->second;
            failures_.erase(it);
        }
    }
    notify(controlPoint(), Bytes{0x10, request, status});
}

std::optional<Error> LegacyDfuDevice::handleWrite(const UUID &characteristic, const Bytes &data, WriteType type)
{
    if (characteristic != controlPoint() && characteristic != packet())
        return Device::handleWrite(characteristic, data, type);
    // A unique_lock, because the branches must release it before calling respond() or other code
    // that takes mutex_ again.
    std::unique_lock lock(mutex_);
    // In application mode only 0x01 on the control point has an effect. Other writes to these two
    // characteristics are accepted and ignored.
    if (mode_ == Mode::application) {
        if (characteristic == controlPoint() && !data.empty() && data[0] == 0x01) {
            lock.unlock();
            // Start DFU in the application: answer the write, then restart into the bootloader.
            auto self = std::static_pointer_cast<LegacyDfuDevice>(shared_from_this());
            if (auto w = world())
                w->queue()->async([self] { self->restartInto(Mode::bootloader); });
        }
        return std::nullopt;
    }
    if (characteristic == packet()) {
        // Packets carry no type of their own. Their meaning depends on the last control command,
        // which set expect_.
        switch (expect_) {
        case Expect::imageSize:
            // The size is read from bytes 8 to 11, low byte first: 00 28 00 00 is 10240. The first
            // eight bytes are not used. A packet of another length is ignored and the device goes
            // on waiting, while a size of zero is answered with status 0x04.
            if (data.size() == 12) {
                imageSize_ = std::uint32_t(data[8]) | std::uint32_t(data[9]) << 8 | std::uint32_t(data[10]) << 16 |
                             std::uint32_t(data[11]) << 24;
                expect_ = Expect::nothing;
                lock.unlock();
                respond(0x01, imageSize_ > 0 ? 0x01 : 0x04);
            }
            break;
        case Expect::initPacket:
            // The init packet may arrive in several writes, which are joined until the control
            // point ends it.
            init_.insert(init_.end(), data.begin(), data.end());
            break;
        case Expect::image: {
            image_.insert(image_.end(), data.begin(), data.end());
            ++packetsSinceReceipt_;
            // Passing the announced size also ends the transfer, but with status 0x04. With a size
            // of 100 and 18-byte packets, the sixth brings the total to 108, which is complete but
            // not equal.
            const bool complete = image_.size() >= imageSize_;
            // An interval of 0 turns receipts off. The last packet gets none, because the final
            // response is sent instead. With an interval of 10 and 20-byte packets, the first
            // receipt reports 200 bytes as 11 C8 00 00 00.
            const bool receipt = receiptInterval_ && packetsSinceReceipt_ >= receiptInterval_ && !complete && !silent_;
            const auto received = std::uint32_t(image_.size());
            if (receipt)
                packetsSinceReceipt_ = 0;
            // Further packets are then ignored until a new command sets what to expect.
            if (complete)
                expect_ = Expect::nothing;
            lock.unlock();
            if (receipt)
                notify(controlPoint(), Bytes{0x11, std::uint8_t(received), std::uint8_t(received >> 8),
                                             std::uint8_t(received >> 16), std::uint8_t(received >> 24)});
            if (complete)
                respond(0x03, received == imageSize_ ? 0x01 : 0x04);
            break;
        }
        case Expect::nothing:
            break;
        }
        return std::nullopt;
    }
    if (data.empty())
        return Error{"ATT", 0x0D, "The value's length is invalid."};
    switch (data[0]) {
    case 0x01:  // Start DFU
        // No response yet: 0x01 is answered only when the size packet has arrived.
        expect_ = Expect::imageSize;
        image_.clear();
        init_.clear();
        break;
    case 0x02:  // Initialize DFU parameters
        // 02 00 opens the init packet without a response. Any other form, even a bare 02, closes
        // it and is answered with success, whatever was received.
        if (data.size() >= 2 && data[1] == 0x00) {
            init_.clear();
            expect_ = Expect::initPacket;
        } else {
            expect_ = Expect::nothing;
            lock.unlock();
            respond(0x02, 0x01);
        }
        break;
    case 0x08:  // packet receipt interval
        // Low byte first, so 0A 00 asks for a receipt every 10 packets. A write too short to hold
        // the number turns receipts off.
        receiptInterval_ = data.size() >= 3 ? std::uint16_t(data[1] | data[2] << 8) : 0;
        break;
    case 0x03:  // receive image
        image_.clear();
        packetsSinceReceipt_ = 0;
        // From here until an activation, a reset leads back to the bootloader, even if the
        // transfer was never finished.
        imageErased_ = true;
        expect_ = Expect::image;
        break;
    case 0x04: {  // validate
        // Compares lengths only; the content is not examined.
        const bool ok = image_.size() == imageSize_ && imageSize_ > 0;
        lock.unlock();
        respond(0x04, ok ? 0x01 : 0x05);
        break;
    }
    case 0x05: {  // activate and reset
        installed_ = image_;
        installedInit_ = init_;
        ++updates_;
        imageErased_ = false;
        // A copy, so the hook below can run without mutex_ held.
        const Bytes image = installed_;
        lock.unlock();
        imageActivated(image);
        auto self = std::static_pointer_cast<LegacyDfuDevice>(shared_from_this());
        // No response notification is sent; the restart follows instead. Posting it to the queue
        // lets the current write be answered before the link drops.
        if (auto w = world())
            w->queue()->async([self] { self->restartInto(Mode::application); });
        break;
    }
    case 0x06: {  // reset system: back to the application unless its image was erased
        const Mode next = imageErased_ ? Mode::bootloader : Mode::application;
        lock.unlock();
        auto self = std::static_pointer_cast<LegacyDfuDevice>(shared_from_this());
        if (auto w = world())
            w->queue()->async([self, next] { self->restartInto(next); });
        break;
    }
    default:
        lock.unlock();
        // Unknown commands are answered with status 0x03 and leave the state as it was.
        respond(data[0], 0x03);
        break;
    }
    return std::nullopt;
}

}  // namespace platform::bluetooth::simulated
