/*
 * Drives scanning and connecting through one CentralManager and turns the peripherals it reports
 * into a list with one VantorCase per peripheral. Scan results and new connections both pass
 * through addPeripheral, which finds or creates the case under a lock. The connected case is
 * published in obs_connectedPeripheral, and obs_connected follows that case until
 * endConnectedBinding cuts it off. Each of the three terminating signals ends one subscription so
 * that another can take its place. Closures hold the manager weakly, so a running scan or command
 * does not keep it alive.
 */
#include <VantorCaseConnector/VantorCaseManager.h>

#include <VantorCaseConnector/Connector.h>
#include <VantorCaseConnector/Log.h>

#include <algorithm>
#include <utility>

namespace caseconnector {

namespace rx = platform::reactive;

const std::shared_ptr<VantorCaseManager> &VantorCaseManager::sharedManager()
{
    static const std::shared_ptr<VantorCaseManager> manager = make();
    return manager;
}

std::shared_ptr<VantorCaseManager> VantorCaseManager::make()
{
    // The order matters: both setup functions need the owning shared_ptr for weak_from_this, and
    // setupBindings subscribes to central_, which must exist by then.
    auto m = std::shared_ptr<VantorCaseManager>(new VantorCaseManager());
    m->central_ = CentralManager::make();
    m->setupCommands();
    m->setupBindings();
    return m;
}

VantorCaseManager::~VantorCaseManager()
{
    connectedTerminating_.second.sendCompleted();
    allDevicesTerminating_.second.sendCompleted();
    connectedCaseTerminating_.second.sendCompleted();
}

void VantorCaseManager::setupCommands()
{
    std::weak_ptr<VantorCaseManager> weak = weak_from_this();
    // This command and the next take obs_bluetoothPoweredOn as their condition. The enabled
    // command takes none, so it does not depend on the Bluetooth state.
    obs_scanToggleCommand.emplace(obs_bluetoothPoweredOn.view(), [weak] {
        if (auto self = weak.lock())
            self->toggleScanning();
    });
    obs_scanAndConnectCommand.emplace(obs_bluetoothPoweredOn.view(), [weak] {
        if (auto self = weak.lock())
            self->scanAndConnect();
    });
    obs_enabledCommand.emplace([weak] {
        if (auto self = weak.lock())
            self->setEnabled(!self->enabled());
    });
}

void VantorCaseManager::setupBindings()
{
    std::weak_ptr<VantorCaseManager> weak = weak_from_this();
    central_->isScanning.producer().start(lifetime_, [weak](const bool &on) {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto d = self->delegate.lock())
            d->caseManagerDidChangeScanning(on);
    });
    central_->bleState.producer().start(lifetime_, [weak](const VantorCentralManagerState &s) {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto d = self->delegate.lock())
            d->caseManagerDidChangeBluetoothState(s);
    });
    // Every state other than poweredOn counts as off.
    obs_bluetoothPoweredOn.bind(central_->bleState.producer().map(
        [](const VantorCentralManagerState &s) { return s == VantorCentralManagerState::poweredOn; }));
    // This mapping does more than convert. For each new peripheral it also ends the old
    // obs_connected binding, starts a new one and informs the delegate; the returned case is then
    // what obs_connectedPeripheral receives.
    obs_connectedPeripheral.bind(central_->connectedPeripheral.producer().map(
        [weak](const std::shared_ptr<VantorPeripheral> &p) -> std::shared_ptr<VantorCase> {
            auto self = weak.lock();
            if (!self)
                return nullptr;
            if (!p) {
                self->endConnectedBinding();
                return nullptr;
            }
            // Reuses the case from the list if a scan already found this peripheral, so observers
            // of that object see it connect.
            auto model = self->addPeripheral(p);
            LogVerbose("obs_connectedPeripheral found viewmodel!");
            // Has to come before the bind below. The new binding ends on the same signal, so
            // sending it afterwards would cut the new binding instead of the old one.
            self->endConnectedBinding();
            LogInfo("obs_connected started");
            self->connectedBound_ = true;
            self->obs_connected.bind(model->obs_connected().producer().map([](const bool &c) {
                                         LogInfo(std::string("obs_connected is connected ") + (c ? "true" : "false"));
                                         return c;
                                     }),
                                     std::optional(self->connectedTerminating_.first));
            // The delegate runs before the mapping returns, so during this call
            // obs_connectedPeripheral does not hold the new case yet. The delegate should use the
            // case it is given.
            if (auto d = self->delegate.lock())
                d->caseManagerDidConnectCase(model);
            return model;
        }));
}

void VantorCaseManager::endConnectedBinding()
{
    // Sent even if nothing is bound. connectedBound_ affects only the log, and the exchange resets
    // it so that each binding is reported as ended once.
    connectedTerminating_.second.send(rx::Unit{});
    if (std::exchange(connectedBound_, false))
        LogDebug("_connectedTerminatingSig sent terminating event");
}

void VantorCaseManager::scanAndConnect()
{
    // Works as a toggle: a running scan is stopped, and only otherwise is automatic connection
    // attempted.
    if (central_->isScanning.value())
        central_->stopScan();
    else
        central_->beginAutoConnectionIfEnabled();
}

void VantorCaseManager::toggleScanning()
{
    if (central_->isScanning.value()) {
        central_->stopScan();
        return;
    }
    std::weak_ptr<VantorCaseManager> weak = weak_from_this();
    central_->startScan([weak](std::shared_ptr<VantorPeripheral> p) {
        // Moves the discovery to the main queue before the list changes. The weak pointer is
        // locked only there, so a queued block does not prolong the manager's life.
        platform::dispatch::Queue::main()->async([weak, p] {
            if (auto self = weak.lock())
                self->addPeripheral(p);
        });
    });
}

void VantorCaseManager::startScanning()
{
    std::weak_ptr<VantorCaseManager> weak = weak_from_this();
    // Differs from toggleScanning in two ways: it does not check for a running scan, and it adds
    // the peripheral directly on the thread that reports it. The lock in addPeripheral covers the
    // second.
    central_->startScan([weak](std::shared_ptr<VantorPeripheral> p) {
        if (auto self = weak.lock())
            self->addPeripheral(p);
    });
}

void VantorCaseManager::stopScanning()
{
    central_->stopScan();
}

// Returns the existing case for this peripheral or a new one, never null.
std::shared_ptr<VantorCase> VantorCaseManager::addPeripheral(const std::shared_ptr<VantorPeripheral> &peripheral)
{
    std::shared_ptr<VantorCase> model;
    bool created = false;
    {
        // Discoveries arrive on the connector queue, the other callers on the main
        // thread: the read-change-write of the list happens under one lock.
        std::lock_guard lock(listMutex_);
        // Works on a copy, which is published as a whole by set.
        auto list = obs_allPeripherals.value();
        for (auto &c : list)
            if (c->vantorPeripheral()->cbPeripheral() == peripheral->cbPeripheral())
                model = c;
        // The list is set only when a case was added, so finding a known peripheral again does not
        // notify the list's observers.
        if (!model) {
            model = VantorCase::make(peripheral);
            list.push_back(model);
            created = true;
            obs_allPeripherals.set(list);
        }
    }
    // Logged after the lock is released, which keeps the text building out of the locked part.
    LogInfo((created ? "addPeripheral created new vantor case: " : "addPeripheral found existing vantor case for peripheral: ") +
            peripheral->cbPeripheral()->description());
    return model;
}

void VantorCaseManager::purgeDiscoveredPeripheralList()
{
    // Takes the same lock as addPeripheral, so a case added meanwhile cannot slip between reading
    // the list and replacing it.
    std::lock_guard lock(listMutex_);
    auto connected = obs_connectedPeripheral.value();
    std::vector<std::shared_ptr<VantorCase>> kept;
    // Keeps just the entry that wraps the connected peripheral. With nothing connected, the list
    // becomes empty.
    if (connected)
        for (auto &c : obs_allPeripherals.value())
            if (*c == *connected)
                kept.push_back(c);
    obs_allPeripherals.set(kept);
}

void VantorCaseManager::setDeviceListUpdatedHandler(std::function<void(std::vector<std::shared_ptr<VantorCase>>)> handler)
{
    // Ends the earlier subscription before the handler is replaced. Subscriptions call whatever
    // onAllDevices_ holds at that moment, so a leftover one would make the new handler run twice
    // per change. An empty handler stops here and simply unsubscribes.
    allDevicesTerminating_.second.send(rx::Unit{});
    onAllDevices_ = std::move(handler);
    if (!onAllDevices_)
        return;
    std::weak_ptr<VantorCaseManager> weak = weak_from_this();
    obs_allPeripherals.producer().takeUntil(allDevicesTerminating_.first).start(
        lifetime_,
        [weak](const std::vector<std::shared_ptr<VantorCase>> &list) {
            if (auto self = weak.lock(); self && self->onAllDevices_)
                self->onAllDevices_(list);
        },
        [] { LogDebug("_allDevicesFetchHandlerSig sent terminating event"); });
}

void VantorCaseManager::setOnConnectedDeviceHandler(std::function<void(std::shared_ptr<VantorCase>)> handler)
{
    // Same order as in setDeviceListUpdatedHandler and for the same reason: the old subscription
    // must be gone before onConnectedCase_ changes.
    connectedCaseTerminating_.second.send(rx::Unit{});
    onConnectedCase_ = std::move(handler);
    if (!onConnectedCase_)
        return;
    std::weak_ptr<VantorCaseManager> weak = weak_from_this();
    // The filter drops the null published on a disconnect, so this handler hears of connections
    // only.
    obs_connectedPeripheral.producer()
        .filter([](const std::shared_ptr<VantorCase> &c) { return c != nullptr; })
        .takeUntil(connectedCaseTerminating_.first)
        .start(
            lifetime_,
            [weak](const std::shared_ptr<VantorCase> &c) {
                if (auto self = weak.lock(); self && self->onConnectedCase_)
                    self->onConnectedCase_(c);
            },
            [] { LogDebug("_connectedCaseFetchHandlerSig sent terminating event"); });
}

}  // namespace caseconnector
