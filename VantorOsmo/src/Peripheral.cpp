/*
 * Wraps one Bluetooth peripheral and links it to the gimbal's services, the central manager and
 * the zoom handler. Connection requests hop to the module queue and go to the central. Discovery
 * runs in steps: discoverServices leads to didDiscoverServices, which binds each Service and asks
 * for its characteristics, and didDiscoverCharacteristics passes these on to that Service. Values
 * enter at didUpdateValue, presses pass through zoomButtonEvent to the handler, and finished
 * gestures return through zoomEvent to the delegate. The mutex guards the name, the delegate and
 * the last value outcome.
 */
#include <VantorOsmo/Peripheral.h>

#include <VantorOsmo/CentralManager.h>
#include <VantorOsmo/ModuleQueue.h>

namespace osmo {

namespace bt = platform::bluetooth;

// Tells the model from the advertised name by a case-sensitive prefix: "OsmoMobile2" starts with
// "OsmoM" and gives two, while a missing name or any other prefix gives unknown.
OsmoVersion osmoVersion(const std::optional<std::string> &name)
{
    if (name && name->starts_with("OsmoM"))
        return OsmoVersion::two;
    if (name && name->starts_with("OM3"))
        return OsmoVersion::three;
    return OsmoVersion::unknown;
}

// The initialisers read the member cbPeripheral_, since the parameter has been moved from; the
// member must therefore stay declared ahead of those that use it. A nameless device is shown as
// "Unknown", but deviceInformation_ keeps the absence. The osmo:: qualifier picks the free
// function over the member of the same name.
Peripheral::Peripheral(std::shared_ptr<bt::Peripheral> cbPeripheral, std::weak_ptr<CentralManager> centralManager,
                       std::shared_ptr<ZoomEventHandler> zoomButtonHandler)
    : cbPeripheral_(std::move(cbPeripheral)),
      centralManager_(std::move(centralManager)),
      osmoVersion_(osmo::osmoVersion(cbPeripheral_->name())),
      deviceInformation_{cbPeripheral_->name(), std::nullopt},
      zoomButtonHandler_(std::move(zoomButtonHandler)),
      name_(cbPeripheral_->name().value_or("Unknown"))
{
}

// Delegates are set here and not in the constructor, because they need the owning shared_ptr.
// Without a handler of its own the peripheral uses the shared one.
std::shared_ptr<Peripheral> Peripheral::make(std::shared_ptr<bt::Peripheral> cbPeripheral, std::weak_ptr<CentralManager> centralManager,
                                             std::shared_ptr<ZoomEventHandler> zoomButtonHandler, const bt::AdvertisementData *)
{
    auto p = std::shared_ptr<Peripheral>(
        new Peripheral(std::move(cbPeripheral), std::move(centralManager), zoomButtonHandler ? std::move(zoomButtonHandler) : ZoomEventHandler::shared()));
    p->cbPeripheral_->setDelegate(p);
    p->zoomButtonHandler_->setDelegate(p);
    // One Service for each type in kServiceOrder. discoverServices depends on this, as its at()
    // would throw for a type left out.
    for (auto type : kServiceOrder)
        p->servicesDict_.emplace(type, Service::make(type));
    return p;
}

void Peripheral::setDelegate(std::weak_ptr<osmo::PeripheralDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// Returns a strong reference, so the delegate survives the call made on it, and that call runs
// with the mutex released.
std::shared_ptr<osmo::PeripheralDelegate> Peripheral::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

std::string Peripheral::name() const
{
    std::lock_guard lock(mutex_);
    return name_;
}

bool Peripheral::isConnected() const
{
    return cbPeripheral_->state() == bt::PeripheralState::connected;
}

// The identifiers are listed in the order of kServiceOrder, not in the map's own order.
void Peripheral::discoverServices()
{
    std::vector<bt::UUID> uuids;
    for (auto type : kServiceOrder)
        uuids.push_back(servicesDict_.at(type)->uuid());
    cbPeripheral_->discoverServices(uuids);
}

namespace {
// Runs `body` on the module queue with the peripheral and its central manager, while both live.
void onModuleQueue(const std::weak_ptr<Peripheral> &weak, std::function<void(Peripheral &, CentralManager &)> body)
{
    // The queued work holds only a weak reference, so a pending request does not keep the
    // peripheral alive. If the peripheral or its central is gone by then, the request is silently
    // dropped.
    runOnDispatchQueue([weak, body = std::move(body)] {
        auto self = weak.lock();
        auto central = self ? self->centralManager() : nullptr;
        if (central)
            body(*self, *central);
    });
}
}  // namespace

void Peripheral::connect()
{
    onModuleQueue(weak_from_this(), [](Peripheral &self, CentralManager &central) {
        // Set ahead of the request, so that the central already finds the new intent if it
        // consults the flag while connecting.
        self.autoReconnectOnDisconnect = true;
        central.connectToPeripheral(self.shared_from_this());
    });
}

void Peripheral::disconnect()
{
    onModuleQueue(weak_from_this(), [](Peripheral &self, CentralManager &central) {
        // Cleared first, so that a disconnection asked for by the user is not taken for a lost
        // link to be restored.
        self.autoReconnectOnDisconnect = false;
        central.disconnectFromPeripheral(self.shared_from_this());
    });
}

void Peripheral::unpair()
{
    onModuleQueue(weak_from_this(), [](Peripheral &self, CentralManager &central) {
        // Disconnecting first also turns automatic reconnection off before the central forgets the
        // peripheral.
        self.disconnect();  // on the module queue already: runs at once
        central.unpairPeripheral(self.shared_from_this());
    });
}

void Peripheral::zoomButtonEvent(ZoomButton button)
{
    zoomButtonHandler_->handleOsmoZoomButtonEvent(button);
}

void Peripheral::zoomEvent(ZoomEvent event)
{
    if (auto d = delegate())
        d->zoomEvent(event);
}

// The map is keyed by type but callbacks bring only a UUID, hence the linear search. Null means a
// service the link does not use.
std::shared_ptr<Service> Peripheral::findService(const bt::Service &cbService) const
{
    for (const auto &[type, service] : servicesDict_)
        if (service->uuid() == cbService.uuid())
            return service;
    return nullptr;
}

void Peripheral::didDiscoverServices(const std::shared_ptr<bt::Peripheral> &peripheral, const std::optional<bt::Error> &)
{
    // The error argument is ignored; a failed discovery shows as a missing list.
    auto services = peripheral->services();
    if (!services)
        return;
    for (const auto &cb : *services) {
        auto service = findService(*cb);
        if (!service)
            continue;
        // Binding comes first, since discoverCharacteristics does nothing without the bound
        // service and peripheral. After a reconnection this replaces the earlier service object
        // with the new one.
        service->setDiscovered(cb, weak_from_this());
        service->discoverCharacteristics();
    }
}

void Peripheral::didDiscoverCharacteristics(const std::shared_ptr<bt::Peripheral> &, const std::shared_ptr<bt::Service> &cbService,
                                            const std::optional<bt::Error> &)
{
    auto list = cbService->characteristics();
    if (!list || list->empty())
        return;
    if (auto service = findService(*cbService))
        service->updateDiscoveredCharacteristics(*list);
}

void Peripheral::didUpdateValue(const std::shared_ptr<bt::Peripheral> &, const std::shared_ptr<bt::Characteristic> &cb,
                                const std::optional<bt::Error> &error)
{
    auto cbService = cb->service();
    auto service = cbService ? findService(*cbService) : nullptr;
    // Only bound characteristics are found, so a value that arrives before its characteristic was
    // discovered is ignored.
    auto characteristic = service ? service->findCharacteristic(*cb) : nullptr;
    if (!characteristic)
        return;
    // Each known characteristic handles its value, but only readFromOsmo results are kept: reading
    // the manufacturer's name must not overwrite the last zoom outcome. The mutex is taken
    // afterwards, leaving code called from here free to use the locked accessors.
    auto outcome = characteristic->valueUpdated(cb->value(), error);
    if (characteristic->characteristicType() != CharacteristicType::readFromOsmo)
        return;
    std::lock_guard lock(mutex_);
    lastValueOutcome_ = outcome;
}

void Peripheral::peripheralDidUpdateName(const std::shared_ptr<bt::Peripheral> &peripheral)
{
    // A missing name keeps the last known one. The version stays as determined at construction.
    if (auto name = peripheral->name()) {
        std::lock_guard lock(mutex_);
        name_ = *name;
    }
}

// Two layers: an empty optional means no readFromOsmo value has been handled yet, while a present
// one holds either the button or the reason the value was rejected. A released rocker is therefore
// a present ZoomButton::none, not an empty result.
std::optional<std::expected<ZoomButton, ZoomValueError>> Peripheral::lastValueOutcome() const
{
    std::lock_guard lock(mutex_);
    return lastValueOutcome_;
}

}  // namespace osmo
