#include <VantorCaseConnector/CentralManager.h>

#include <VantorCaseConnector/Connector.h>
#include <VantorCaseConnector/Environment.h>
#include <VantorCaseConnector/Log.h>

#include <algorithm>

#include <fmt/format.h>

namespace caseconnector {

namespace bt = platform::bluetooth;
namespace rx = platform::reactive;

std::optional<VantorCentralManagerState> centralManagerStateFromRaw(int raw)
{
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return VantorCentralManagerState(raw);
}

const char *description(VantorCentralManagerState state)
{
    switch (state) {
    case VantorCentralManagerState::unknown: return "Unknown";
    case VantorCentralManagerState::resetting: return "Resetting";
    case VantorCentralManagerState::unsupported: return "Unsupported";
    case VantorCentralManagerState::unauthorized: return "Unauthorized";
    case VantorCentralManagerState::poweredOff: return "Off";
    case VantorCentralManagerState::poweredOn: return "On";
    }
    return "Unknown";
}

std::string centralManagerEnabledStateKey()
{
    return "__" + std::string(kMakerIdentifierPrefix) + ".caseconnector.CentralManagerEnabledStateKey";
}

bool isVantorCaseName(const std::string &name)
{
    return name == "Vantor Case" || name == "VntrBl";
}

std::chrono::milliseconds reconnectDelay(int failuresInARow)
{
    std::chrono::milliseconds d{1000};
    for (int i = 1; i < failuresInARow && d < std::chrono::seconds(60); ++i)
        d *= 2;
    return std::min<std::chrono::milliseconds>(d, std::chrono::seconds(60));
}

namespace {

std::string ids(const std::vector<std::shared_ptr<VantorPeripheral>> &list)
{
    std::string s = "[";
    for (auto &p : list)
        s += (s.size() > 1 ? ", " : "") + p->cbPeripheral()->identifier().fullString();
    return s + "]";
}

VantorCentralManagerState fromPlatform(bt::ManagerState s)
{
    return centralManagerStateFromRaw(int(s)).value_or(VantorCentralManagerState::unknown);
}

}  // namespace

CentralManager::CentralManager() = default;

std::shared_ptr<CentralManager> CentralManager::make()
{
    auto m = std::shared_ptr<CentralManager>(new CentralManager());
    const bool enabled = standardDefaults()->boolean(centralManagerEnabledStateKey()).value_or(false);
    m->enabled_ = enabled;
    m->caseConnectionEnabledProperty.set(enabled);
    // Made on the connector queue, so that the platform's first report (delivered there)
    // finds the central in place.
    auto create = [&] { m->central_ = bt::makeCentralManager(m, connectorQueue(), bt::CentralOptions{.showPowerAlert = false}); };
    if (isOnConnectorQueue())
        create();
    else
        (void)connectorQueue()->sync(create);
    m->bleState.set(fromPlatform(m->central_->state()));
    m->setupBindings();
    return m;
}

CentralManager::~CentralManager()
{
    LogVerbose("[DEINIT]");
}

void CentralManager::setupBindings()
{
    std::weak_ptr<CentralManager> weak = weak_from_this();
    application::didBecomeActiveSignal().start(lifetime_, [weak](const rx::Unit &) {
        if (auto self = weak.lock())
            self->beginAutoConnectionIfEnabled();
    });
    central_->isScanningProperty().producer().observeOnMain().start(lifetime_, [weak](const bool &on) {
        auto self = weak.lock();
        if (!self)
            return;
        self->isScanning.set(on);
        if (!on)
            self->onScanningEnded();
    });
}

std::vector<std::shared_ptr<VantorPeripheral>> CentralManager::allConnections() const
{
    return allConnections_;
}

PeripheralStore &CentralManager::store()
{
    if (!store_) {
        store_.emplace();
        store_->loadPeripherals();
    }
    return *store_;
}

void CentralManager::setConnected(std::shared_ptr<VantorPeripheral> p)
{
    std::weak_ptr<CentralManager> weak = weak_from_this();
    runOnMainThread([weak, p] {
        if (auto self = weak.lock())
            self->connectedPeripheral.set(p);
    });
    connected_ = std::move(p);
}

void CentralManager::setBleStateValue(VantorCentralManagerState s)
{
    std::weak_ptr<CentralManager> weak = weak_from_this();
    runOnMainThread([weak, s] {
        if (auto self = weak.lock())
            self->bleState.set(s);
    });
}

void CentralManager::setShutterPressRequested(bool on)
{
    std::weak_ptr<CentralManager> weak = weak_from_this();
    runOnMainThread([weak, on] {
        if (auto self = weak.lock())
            self->shutterButtonPressRequested.set(on);
    });
}

void CentralManager::setCaseConnectionEnabled(bool enabled)
{
    enabled_ = enabled;
    caseConnectionEnabledProperty.set(enabled);
    if (auto r = standardDefaults()->set(centralManagerEnabledStateKey(), platform::defaults::Value(enabled)); !r)
        LogError("could not store the enabled flag: " + r.error().text());
    if (!enabled)
        disconnectedFromAllPeripherals();
}

void CentralManager::beginAutoConnectionIfEnabled()
{
    if (!enabled_)
        return;
    std::weak_ptr<CentralManager> weak = weak_from_this();
    runOnConnectorQueue([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->central_->state() == bt::ManagerState::poweredOn)
            self->attemptConnectedPeripheralsConnection();
        else
            LogInfo("skipping auto case connection");
    });
}

void CentralManager::attemptConnectedPeripheralsConnection()
{
    if (central_->state() != bt::ManagerState::poweredOn) {
        LogWarn("invoked before bluetooth powered on");
        return;
    }
    appendLogMessage("begin searching for connected cases");
    std::vector<std::shared_ptr<VantorPeripheral>> connectedToPhone;
    for (auto &p : central_->retrieveConnectedPeripherals({BluetoothUUID::of("0x180A")}))
        if (isVantorCaseName(p->name().value_or("")))
            connectedToPhone.push_back(getVantorPeripheral(p));
    auto contains = [](auto &list, auto &p) { return std::find(list.begin(), list.end(), p) != list.end(); };
    if (connected_ && contains(connectedToPhone, connected_)) {
        LogVerbose("already connected and discovered. aborting connection");
        appendLogMessage("already connected and discovered. aborting connection");
        return;
    }
    const auto storedIds = store().UUIDs();
    std::string idList;
    for (auto &id : storedIds)
        idList += (idList.empty() ? "" : ", ") + id.fullString();
    LogInfo("has stored Ids: [" + idList + "]");
    std::vector<std::shared_ptr<VantorPeripheral>> known;
    for (auto &p : central_->retrievePeripherals(storedIds))
        known.push_back(getVantorPeripheral(p));
    std::vector<std::shared_ptr<VantorPeripheral>> shared;
    for (auto &p : known)
        if (contains(connectedToPhone, p))
            shared.push_back(p);
    if (!shared.empty()) {
        LogVerbose("found case already connected to our app");
        appendLogMessage("found case already connected to our app");
        for (auto &p : shared) {
            connectToPeripheral(p);
            LogVerbose("attempting connection on " + p->cbPeripheral()->description());
        }
        return;
    }
    if (connectedToPhone.empty()) {
        for (auto &p : known) {
            connectToPeripheral(p);
            LogVerbose("attempting connection on " + p->cbPeripheral()->description());
            shutterButtonPressRequested.set(true);
            appendLogMessage("[INFO] found previously connected vantor case");
            appendLogMessage("[WARN] vantor case not advertising. press shutter button!");
            if (auto cb = std::exchange(discoveryCallback_, nullptr))
                runOnMainThread([cb, p] { cb(p); });
        }
        scanAndConnect();
        return;
    }
    // Cases linked to the phone by other programs, none of them ours: take one. The
    // links of the others belong to those programs and are left alone.
    appendLogMessage("found case that is connected to phone, but not to the app");
    connectToPeripheral(connectedToPhone.front());
}

void CentralManager::scanAndConnect()
{
    std::weak_ptr<CentralManager> weak = weak_from_this();
    runOnConnectorQueue([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->setShutterPressRequested(true);
        self->appendLogMessage("[WARN] shutter button press may be required to connect");
        self->connectOnFirst_ = true;
        self->startScanningWatchdog();
        self->startScan(nullptr);
    });
}

void CentralManager::startScanningWatchdog()
{
    std::weak_ptr<CentralManager> weak = weak_from_this();
    connectorQueue()->asyncAfter(kScanWatchdog, [weak] {
        auto self = weak.lock();
        if (!self || !self->central_->isScanning())
            return;
        if (self->discoveryCallback_)
            return;
        self->central_->stopScan();
        // The scan gave up: a later scan (a listing one included) must not connect the
        // first case it happens to see.
        self->connectOnFirst_ = false;
        if (self->connected_) {
            const auto s = self->connected_->cbPeripheral()->state();
            if (s != bt::PeripheralState::connected && s != bt::PeripheralState::connecting) {
                LogInfo("no connection detected after 20 seconds. giving up");
                self->appendLogMessage("[ERROR] no connection detected after 20 seconds. giving up");
            }
        }
    });
}

void CentralManager::onScanningEnded()
{
    std::weak_ptr<CentralManager> weak = weak_from_this();
    runOnConnectorQueue([weak] {
        if (auto self = weak.lock())
            self->discoveryCallback_ = nullptr;
    });
}

void CentralManager::startScan(std::function<void(std::shared_ptr<VantorPeripheral>)> callback)
{
    std::weak_ptr<CentralManager> weak = weak_from_this();
    runOnConnectorQueue([weak, callback = std::move(callback)]() mutable {
        auto self = weak.lock();
        if (!self)
            return;
        self->discoveryCallback_ = std::move(callback);
        self->central_->scanForPeripherals(std::vector<BluetoothUUID>{scanServiceUUID()});
    });
}

void CentralManager::stopScan()
{
    LogVerbose("stop scanning");
    std::weak_ptr<CentralManager> weak = weak_from_this();
    runOnConnectorQueue([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->discoveryCallback_ = nullptr;
        self->central_->stopScan();
    });
}

bool CentralManager::isVantorCase(const bt::AdvertisementData &data)
{
    auto it = data.find(bt::advertisement_key::localName);
    if (it == data.end())
        return false;
    const auto *name = std::get_if<std::string>(&it->second);
    return name && isVantorCaseName(*name);
}

void CentralManager::didDiscover(const std::shared_ptr<bt::Peripheral> &p, const bt::AdvertisementData &data, int rssi)
{
    if (!isVantorCase(data))
        return;
    auto wrapper = getVantorPeripheral(p, data, rssi);
    if (auto it = data.find(bt::advertisement_key::serviceUUIDs); it != data.end())
        if (const auto *list = std::get_if<std::vector<BluetoothUUID>>(&it->second))
            if (std::find(list->begin(), list->end(), hidServiceUUID()) != list->end())
                appendLogMessage("[INFO] Vantor Case is advertising HID");
    if (discoveryCallback_)
        discoveryCallback_(wrapper);
    if (connectOnFirst_) {
        connectOnFirst_ = false;
        wrapper->connect();
    }
}

std::shared_ptr<VantorPeripheral> CentralManager::getVantorPeripheral(const std::shared_ptr<bt::Peripheral> &p,
                                                                      const std::optional<bt::AdvertisementData> &data,
                                                                      std::optional<int> rssi)
{
    for (auto &w : allConnections_)
        if (w->cbPeripheral() == p)
            return w;
    auto w = VantorPeripheral::make(p, weak_from_this(), data, rssi);
    allConnections_.push_back(w);
    return w;
}

void CentralManager::connectToPeripheral(const std::shared_ptr<VantorPeripheral> &peripheral)
{
    std::weak_ptr<CentralManager> weak = weak_from_this();
    runOnConnectorQueue([weak, peripheral] {
        auto self = weak.lock();
        if (!self)
            return;
        self->appendLogMessage("connecting to vantor case");
        if (self->central_->isScanning())
            self->stopScan();
        self->connectToCbPeripheral(peripheral->cbPeripheral());
    });
}

void CentralManager::connectToCbPeripheral(const std::shared_ptr<bt::Peripheral> &p)
{
    std::weak_ptr<CentralManager> weak = weak_from_this();
    runOnConnectorQueue([weak, p] {
        if (auto self = weak.lock())
            self->central_->connect(p);
    });
}

void CentralManager::disconnectFromPeripheral(const std::shared_ptr<VantorPeripheral> &peripheral)
{
    LogVerbose("centralManager disconnectFromPeripheral:  " + peripheral->name.value());
    std::weak_ptr<CentralManager> weak = weak_from_this();
    runOnConnectorQueue([weak, peripheral] {
        auto self = weak.lock();
        if (!self)
            return;
        self->store().set(peripheral->cbPeripheral()->identifier(), std::nullopt);
        self->central_->cancelPeripheralConnection(peripheral->cbPeripheral());
    });
}

void CentralManager::didConnect(const std::shared_ptr<bt::Peripheral> &p)
{
    LogInfo(p->description());
    handlePeriphalConnected(getVantorPeripheral(p));
}

void CentralManager::handlePeriphalConnected(const std::shared_ptr<VantorPeripheral> &p)
{
    failuresInARow_.erase(p.get());
    setShutterPressRequested(false);
    appendLogMessage("[OK] Vantor Case Connected!");
    p->cbPeripheral()->discoverServices(discoverableServices());
    setConnected(p);
    const auto id = p->cbPeripheral()->identifier();
    if (!store().get(id))
        store().set(id, p->name.value());
    if (connectionHandler) {
        auto handler = connectionHandler;
        runOnMainThread([handler, p] { handler(p, nullptr); });
    }
}

void CentralManager::didFailToConnect(const std::shared_ptr<bt::Peripheral> &p, const std::optional<BluetoothError> &error)
{
    LogWarn(p->description() + ". Error: " + (error ? error->description : "nil"));
    handlePeriphalDisconnect(p, error);
}

void CentralManager::didDisconnectPeripheral(const std::shared_ptr<bt::Peripheral> &p, const std::optional<BluetoothError> &error)
{
    LogWarn(p->description() + ". Error: " + (error ? error->description : "nil"));
    handlePeriphalDisconnect(p, error);
}

void CentralManager::handlePeriphalDisconnect(const std::shared_ptr<bt::Peripheral> &p, const std::optional<BluetoothError> &error)
{
    appendLogMessage("[ERROR] case disconnected: " + (error ? error->description : std::string("unknown error")));
    LogInfo(p->identifier().fullString() + " disconnected. CurrentConnection: " +
            (connected_ ? connected_->cbPeripheral()->identifier().fullString() : std::string("nil")) +
            ". AllConnections: " + ids(allConnections_));
    auto wrapper = getVantorPeripheral(p);
    if (wrapper == connected_)
        setConnected(nullptr);
    if (wrapper->autoReconnectOnDisconnection()) {
        // Reconnection backs off: 1 s after a loss, doubling with every failure in a
        // row up to 60 s, so that a case that keeps failing is not hammered.
        const int failures = ++failuresInARow_[wrapper.get()];
        appendLogMessage("attempting auto reconnect");
        std::weak_ptr<CentralManager> weak = weak_from_this();
        std::weak_ptr<VantorPeripheral> weakW = wrapper;
        connectorQueue()->asyncAfter(reconnectDelay(failures), [weak, weakW] {
            auto self = weak.lock();
            auto w = weakW.lock();
            if (self && w && w->autoReconnectOnDisconnection() && self->enabled_)
                self->connectToPeripheral(w);
        });
    } else {
        failuresInARow_.erase(wrapper.get());
        lastDisconnectError.set(error);
        lastDisconnectDate.set(std::chrono::system_clock::now());
        if (connectionHandler) {
            auto handler = connectionHandler;
            runOnMainThread([handler, wrapper] { handler(nullptr, wrapper); });
        }
    }
    LogInfo("Finish Disconnection Handler. AllConnections: " + ids(allConnections_));
}

void CentralManager::centralManagerDidUpdateState()
{
    const auto s = central_->state();
    setBleStateValue(fromPlatform(s));
    switch (s) {
    case bt::ManagerState::resetting:
    case bt::ManagerState::unsupported:
    case bt::ManagerState::unauthorized:
    case bt::ManagerState::poweredOff:
        handleBluetoothPoweredOff();
        break;
    case bt::ManagerState::unknown:
        break;
    case bt::ManagerState::poweredOn:
        appendLogMessage("bluetooth powered on");
        beginAutoConnectionIfEnabled();
        break;
    }
}

void CentralManager::handleBluetoothPoweredOff()
{
    appendLogMessage("bluetooth is disabled");
    if (connected_ && connectionHandler) {
        auto handler = connectionHandler;
        auto current = connected_;
        runOnMainThread([handler, current] { handler(nullptr, current); });
    }
    lastDisconnectDate.set(std::chrono::system_clock::now());
}

void CentralManager::disconnectedFromAllPeripherals()
{
    std::weak_ptr<CentralManager> weak = weak_from_this();
    runOnConnectorQueue([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->connected_) {
            self->store().set(self->connected_->cbPeripheral()->identifier(), std::nullopt);
            self->connected_->disconnect();
        }
        self->setConnected(nullptr);
        for (auto &w : self->allConnections_) {
            self->store().set(w->cbPeripheral()->identifier(), std::nullopt);
            w->disconnect();
        }
    });
}

void CentralManager::appendLogMessage(const std::string &message)
{
    std::weak_ptr<CentralManager> weak = weak_from_this();
    runOnMainThread([weak, message] {
        auto self = weak.lock();
        if (!self)
            return;
        self->logMessage.modify([&](std::vector<std::string> &list) {
            list.push_back(message);
            if (list.size() > kMaxLogMessages)
                list.erase(list.begin());
        });
    });
}

}  // namespace caseconnector
