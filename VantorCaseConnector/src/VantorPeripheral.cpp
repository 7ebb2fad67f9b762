/*
 * Models one Bluetooth case: callbacks from the platform peripheral become observable properties,
 * and connect, disconnect and HID requests become work on the connector queue. Discovery attaches
 * platform services to records that make() has built beforehand, and later value, write and
 * notification callbacks find their record through route(). publish() carries values from
 * callbacks to the main thread, so closures that cross between threads hold weak references and
 * check them again on arrival. A disconnection clears the readings of that connection, so that the
 * next one starts afresh.
 */
#include <VantorCaseConnector/VantorPeripheral.h>

#include <VantorCaseConnector/CentralManager.h>
#include <VantorCaseConnector/Connector.h>
#include <VantorCaseConnector/Environment.h>
#include <VantorCaseConnector/FirmwareManager.h>
#include <VantorCaseConnector/Log.h>

#include <atomic>
#include <chrono>

#include <fmt/format.h>

namespace caseconnector {

namespace bt = platform::bluetooth;
namespace rx = platform::reactive;
using namespace std::chrono_literals;

namespace {
constexpr auto kHalfPressDelay = 200ms;
}

// Sets a property from a callback by posting the value to the main thread. The closure holds its
// own copy of the property but only a weak reference to the peripheral, so a waiting post does not
// keep the peripheral alive, and the value is dropped if the peripheral has gone by then. T is
// deduced from both arguments, so the value's type must match the property's exactly.
template<typename T>
void VantorPeripheral::publish(const rx::MutableProperty<T> &property, T value)
{
    std::weak_ptr<VantorPeripheral> weak = weak_from_this();
    runOnMainThread([weak, property, value = std::move(value)] {
        if (weak.lock())
            property.set(value);
    });
}

// Members are initialised in the order of their declaration, not of this list. uuid reads the
// parameter that cbPeripheral_ moves from, so uuid has to stay declared before cbPeripheral_.
VantorPeripheral::VantorPeripheral(std::shared_ptr<bt::Peripheral> peripheral, std::weak_ptr<CentralManager> centralManager)
    : uuid(peripheral->identifier().fullString()),
      centralManager_(std::move(centralManager)),
      cbPeripheral_(std::move(peripheral)),
      shutterPipe_(rx::pipe<CaseShutterState>()),
      terminating_(rx::pipe<rx::Unit>())
{
}

// Builds the object in two stages, because weak_from_this() gives an empty pointer until a
// shared_ptr owns the object. Setting the delegate, attaching the records and binding therefore
// happen here and not in the constructor. The records created here are the complete set: discovery
// skips a service that has none.
std::shared_ptr<VantorPeripheral> VantorPeripheral::make(std::shared_ptr<bt::Peripheral> peripheral,
                                                         std::weak_ptr<CentralManager> centralManager,
                                                         const std::optional<bt::AdvertisementData> &, std::optional<int>)
{
    auto p = std::shared_ptr<VantorPeripheral>(new VantorPeripheral(std::move(peripheral), std::move(centralManager)));
    p->cbPeripheral_->setDelegate(p);
    p->services_[ServiceType::BatteryService] = BaseService::make(ServiceType::BatteryService, {CharacteristicType::BatteryLevel});
    p->services_[ServiceType::LensService] =
        BaseService::make(ServiceType::LensService, {CharacteristicType::ShutterButtonHalf, CharacteristicType::ShutterButtonFull,
                                                     CharacteristicType::LensType, CharacteristicType::HIDEnabled});
    p->services_[ServiceType::DeviceInformation] =
        BaseService::make(ServiceType::DeviceInformation, {CharacteristicType::FirmwareRevision, CharacteristicType::HardwareRevision,
                                                           CharacteristicType::SoftwareRevision, CharacteristicType::ManufacturerName});
    p->services_[ServiceType::DFU] =
        BaseService::make(ServiceType::DFU, {CharacteristicType::DFUControlPoint, CharacteristicType::DFUPacket, CharacteristicType::DFUVersion});
    // The records know their peripheral from the start; the platform service comes with discovery.
    for (auto &[type, s] : p->services_)
        s->attach(p, nullptr);
    // Needs the DFU record from above; looking it up with [] before it exists would insert and
    // pass a null pointer.
    p->firmwareManager_ = FirmwareManager::make(p, p->services_[ServiceType::DFU]);
    p->name.set(p->cbPeripheral_->name().value_or("unknown"));
    p->state.set(p->cbPeripheral_->state());
    p->setupBindings();
    return p;
}

VantorPeripheral::~VantorPeripheral()
{
    LogVerbose("[DEINIT]");
    terminating_.second.sendCompleted();
    shutterPipe_.second.sendCompleted();
}

// Gives nullptr for a type that make() did not register. It uses find() because [] would add an
// empty entry, which the loops over services_ would then dereference.
std::shared_ptr<BaseService> VantorPeripheral::service(ServiceType type) const
{
    auto it = services_.find(type);
    return it == services_.end() ? nullptr : it->second;
}

void VantorPeripheral::setupBindings()
{
    std::weak_ptr<VantorPeripheral> weak = weak_from_this();
    // The platform's connection state, copied on the main thread.
    cbPeripheral_->stateProperty().signal().start(lifetime_, [weak](const PeripheralState &s) {
        runOnMainThread([weak, s] {
            if (auto self = weak.lock())
                self->state.set(s);
        });
    });
    // skipRepeats makes onState() run on changes only, so a state reported twice in a row does not
    // reset the values or read the RSSI again.
    state.producer().observeOnMain().skipRepeats().takeUntil(terminating_.first).start(lifetime_, [weak](const PeripheralState &s) {
        if (auto self = weak.lock())
            self->onState(s);
    });
    // skipNil drops the empty value that a disconnection sets, so both version properties keep the
    // last known version while the case is away.
    firmwareVersion.bind(deviceInformation.producer().observeOnMain().skipNil().map(
        [](const DeviceInformation &info) { return decode::firmwareVersion(info.firmwareRevision); }));
    firmwareVersionComponents.bind(deviceInformation.producer().observeOnMain().skipNil().map(
        [](const DeviceInformation &info) { return decode::firmwareVersionComponents(info.firmwareRevision); }));
    shutterState.bind(shutterStateSignal().observeOnMain());
}

// Runs on the main thread for each change of state. In a state that is neither connected nor
// disconnected, both flags are false, so one is not simply the opposite of the other.
void VantorPeripheral::onState(PeripheralState s)
{
    isDisconnected.set(s == PeripheralState::disconnected);
    isConnected.set(s == PeripheralState::connected);
    if (s == PeripheralState::disconnected) {
        resetValuesUponDisconnection();
    } else if (s == PeripheralState::connected) {
        // The value is cleared on disconnection, so this asks once for each new connection unless
        // a reading has already come in.
        if (!RSSI.value())
            cbPeripheral_->readRSSI();
    }
}

void VantorPeripheral::resetValuesUponDisconnection()
{
    // Goes through the raw pipe, so the filter in shutterStateSignal() also cancels a half press
    // still waiting; otherwise it could be delivered after the case has gone.
    sendRawShutterState(CaseShutterState::none);
    isLensAttached.set(false);
    RSSI.set(std::nullopt);
    deviceInformation.set(std::nullopt);
    // What belongs to one connection goes with it: the revision strings and the
    // battery reading the next connection starts from.
    deviceInfoTexts_.clear();
    batteryThisConnection_.reset();
    if (firmwareManager_)
        firmwareManager_->handleDisconnection();
    // Requests still waiting for an answer fail; the next connection starts with empty queues.
    std::weak_ptr<VantorPeripheral> weak = weak_from_this();
    runOnConnectorQueue([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        const BluetoothError error{"VantorCaseConnector", 3, "The case disconnected."};
        for (auto &[type, s] : self->services_)
            for (auto &c : s->characteristics())
                c->failPendingRequests(error);
    });
}

void VantorPeripheral::connect() { changeConnection(true); }

void VantorPeripheral::disconnect() { changeConnection(false); }

// Returns before the connection changes, as the work is handed to the connector queue. The central
// manager is looked up here to avoid useless work and again on the queue, because it or this
// peripheral may have gone in the meantime.
void VantorPeripheral::changeConnection(bool connected)
{
    if (!centralManager())
        return;
    std::weak_ptr<VantorPeripheral> weak = weak_from_this();
    runOnConnectorQueue([weak, connected] {
        auto self = weak.lock();
        auto central = self ? self->centralManager() : nullptr;
        if (!central)
            return;
        // A case the user disconnected is not reconnected when it drops.
        self->autoReconnect_ = connected;
        if (connected)
            central->connectToPeripheral(self);
        else
            central->disconnectFromPeripheral(self);
    });
}

void VantorPeripheral::sendRawShutterState(CaseShutterState s)
{
    shutterPipe_.second.send(s);
}

// Each call creates its own pipe, filter state and subscription, which lasts as long as lifetime_.
// setupBindings() calls it once to feed shutterState; a further caller gets an independent filter
// with its own delays.
rx::Stream<CaseShutterState> VantorPeripheral::shutterStateSignal()
{
    // Half presses reach observers 0.2 s late, so that a half press that turns into a
    // full press within that time is never seen as a half press:
    //   none, down, up: cancel a pending delivery, deliver at once;
    //   halfDown: cancel, deliver 0.2 s later (kept as pending);
    //   halfUp: 0.2 s later when a pending handle was not cancelled, else at once;
    //           then cancel pending, and deliver none 0.2 s later.
    auto out = rx::pipe<CaseShutterState>();
    // Shared by the closures below. The handle is not cleared once its item has run, so a non-null
    // pending means that a halfDown was scheduled at some time, not that it is still to come.
    struct Filter {
        std::shared_ptr<platform::dispatch::WorkItem> pending;
    };
    auto filter = std::make_shared<Filter>();
    auto input = out.second;
    auto later = [input](CaseShutterState s) {
        auto item = std::make_shared<platform::dispatch::WorkItem>([input, s] { input.send(s); });
        platform::dispatch::Queue::main()->asyncAfter(kHalfPressDelay, item);
        return item;
    };
    // Cancelling leaves the handle in place but marked as cancelled, and the halfUp case reads
    // that mark to learn whether a full press came in between.
    auto cancelPending = [filter] {
        if (filter->pending)
            filter->pending->cancel();
    };
    shutterPipe_.first.start(lifetime_, [filter, input, later, cancelPending](const CaseShutterState &s) {
        switch (s) {
        case CaseShutterState::none:
        case CaseShutterState::down:
        case CaseShutterState::up:
            // Example: halfDown at 0 ms is due at 200 ms; down at 120 ms cancels it and is
            // delivered at 120 ms, so observers see only the full press.
            cancelPending();
            input.send(s);
            break;
        case CaseShutterState::halfDown:
            cancelPending();
            filter->pending = later(CaseShutterState::halfDown);
            break;
        case CaseShutterState::halfUp:
            // Must be tested before cancelPending() below, which would make the answer always
            // false. Example: halfDown at 0 ms and halfUp at 500 ms deliver halfDown at 200 ms and
            // halfUp at 700 ms, so both are equally late. If a full press cancelled the handle,
            // halfUp goes out at once.
            if (filter->pending && !filter->pending->isCancelled())
                later(CaseShutterState::halfUp);
            else
                input.send(CaseShutterState::halfUp);
            // Matters for a short tap: with halfDown at 0 ms and halfUp at 50 ms, the halfDown due
            // at 200 ms is dropped, and halfUp and none are both due at 250 ms.
            cancelPending();
            later(CaseShutterState::none);
            break;
        }
    });
    return out.first;
}

void VantorPeripheral::setNeedsUnpairing(bool value)
{
    needsRepairing.set(value);
}

// Example: readings of 80, 82 and 79 publish 80, 80 and 79, and the 82 leaves a warning in the
// log. After a reconnection, a first reading of 95 is published as 95, because
// resetValuesUponDisconnection() has emptied batteryThisConnection_.
void VantorPeripheral::onBatteryLevel(int n)
{
    // Within one connection the published level never rises (readings of a case on
    // the charger jitter); a new connection starts from what the case reports.
    if (!batteryThisConnection_) {
        batteryThisConnection_ = n;
        batteryLevel.set(n);
        return;
    }
    const int p = *batteryThisConnection_;
    if (p < n)
        if (auto central = centralManager())
            central->appendLogMessage(fmt::format("[WARN] most recent battery level ({}) is greater than previous ({})", n, p));
    batteryThisConnection_ = std::min(p, n);
    batteryLevel.set(*batteryThisConnection_);
}

// The revision strings arrive one at a time and in no fixed order, so they are collected by type
// and a repeated type overwrites its earlier text.
void VantorPeripheral::onDeviceInformationText(CharacteristicType type, const std::string &text)
{
    deviceInfoTexts_[type] = text;
    const std::string line = std::string(rawValue(type)) + ": " + text;
    LogVerbose(line);
    if (auto central = centralManager())
        central->appendLogMessage(line);
    auto get = [&](CharacteristicType t) -> const std::string * {
        auto it = deviceInfoTexts_.find(t);
        return it == deviceInfoTexts_.end() ? nullptr : &it->second;
    };
    auto *hw = get(CharacteristicType::HardwareRevision), *mf = get(CharacteristicType::ManufacturerName),
         *fw = get(CharacteristicType::FirmwareRevision), *sw = get(CharacteristicType::SoftwareRevision);
    // Nothing is published until all four texts are there; an empty text counts as present. After
    // that, each further text publishes the whole set again.
    if (hw && mf && fw && sw)
        deviceInformation.set(DeviceInformation{*hw, *mf, *fw, *sw});
}

// Finds the record for a platform characteristic, first by the UUID of its service and then within
// that service. The result is nullptr when the platform characteristic no longer has a service or
// no record matches, so callers must check it.
std::shared_ptr<Characteristic> VantorPeripheral::route(const bt::Characteristic &platform) const
{
    auto platformService = platform.service();
    if (!platformService)
        return nullptr;
    for (auto &[type, s] : services_)
        if (s->uuid() == platformService->uuid())
            return s->findCharacteristic(platform);
    return nullptr;
}

void VantorPeripheral::peripheralDidUpdateName(const std::shared_ptr<bt::Peripheral> &p)
{
    publish(name, p->name().value_or("unknown"));
}

void VantorPeripheral::didModifyServices(const std::shared_ptr<bt::Peripheral> &, const std::vector<std::shared_ptr<bt::Service>> &invalidated)
{
    std::string list;
    for (auto &s : invalidated)
        list += (list.empty() ? "" : ", ") + s->description();
    LogInfo("INVALIDATED SERVICES: [" + list + "]");
}

void VantorPeripheral::didReadRSSI(const std::shared_ptr<bt::Peripheral> &, int rssi, const std::optional<BluetoothError> &)
{
    // Wrapped by hand because publish() deduces T from both arguments, and a plain int would not
    // match the optional that the property holds.
    publish(RSSI, std::optional<int>(rssi));
}

// Second step after connecting: pairs each platform service with its record by UUID and asks for
// just the characteristics that the record lists. A service without a record is logged and passed
// over, and the rest are still handled.
void VantorPeripheral::didDiscoverServices(const std::shared_ptr<bt::Peripheral> &p, const std::optional<BluetoothError> &)
{
    auto services = p->services();
    if (!services)
        return;
    LogVerbose(fmt::format("count {}", services->size()));
    for (auto &s : *services) {
        std::shared_ptr<BaseService> model;
        for (auto &[type, m] : services_)
            if (m->uuid() == s->uuid())
                model = m;
        if (!model) {
            LogWarn("service not found! " + s->description());
            continue;
        }
        // The record gets its platform service before its characteristics are requested, so it is
        // already attached when the answer arrives.
        model->attach(weak_from_this(), s);
        p->discoverCharacteristics(model->characteristicUUIDs(), s);
    }
}

// Hands the discovered characteristics to their record. For the lens service it goes on to check
// for the HID characteristic and, if there is one, to switch HID off on the case.
void VantorPeripheral::didDiscoverCharacteristics(const std::shared_ptr<bt::Peripheral> &, const std::shared_ptr<bt::Service> &s,
                                                  const std::optional<BluetoothError> &)
{
    auto found = s->characteristics();
    if (!found)
        return;
    std::shared_ptr<BaseService> model;
    for (auto &[type, m] : services_)
        if (m->uuid() == s->uuid())
            model = m;
    if (!model)
        return;
    model->updateDiscoveredCharacteristics(*found);
    if (model->serviceType() != ServiceType::LensService)
        return;
    const bool supported = !model->getCharacteristicsWithTypes({CharacteristicType::HIDEnabled}, true).empty();
    hidSupported_ = supported;
    hidSupportedCopy_ = supported;
    if (!supported)
        return;
    if (auto central = centralManager())
        central->appendLogMessage("[INFO] Vantor Case supports HID");
    // Presumes HID to be on, because setHidEnabled() returns early when the stored flag already
    // equals the request. With the flag at false, the call below would send nothing and the case
    // would keep its own setting.
    hidEnabled_ = true;
    publish(hidEnabled, true);
    setHidEnabled(false, nullptr);
}

void VantorPeripheral::didUpdateValue(const std::shared_ptr<bt::Peripheral> &, const std::shared_ptr<bt::Characteristic> &c,
                                      const std::optional<BluetoothError> &error)
{
    if (auto m = route(*c))
        m->onValueUpdated(c->value(), error);
    else
        LogError("failed to find matching characteristic for cbCharacteristic: " + c->description());
}

void VantorPeripheral::didWriteValue(const std::shared_ptr<bt::Peripheral> &, const std::shared_ptr<bt::Characteristic> &c,
                                     const std::optional<BluetoothError> &error)
{
    if (auto m = route(*c))
        m->onDidWriteValue(c->value(), error);
    else
        LogError("failed to find matching characteristic for cbCharacteristic: " + c->description());
}

void VantorPeripheral::didUpdateNotificationState(const std::shared_ptr<bt::Peripheral> &, const std::shared_ptr<bt::Characteristic> &c,
                                                  const std::optional<BluetoothError> &error)
{
    auto m = route(*c);
    if (!m) {
        LogError("could not find characteristic " + c->description());
        return;
    }
    if (error)
        LogError("notification error: " + error->description);
    // Passed on even after an error, so the record follows the state the platform reports and not
    // the one that was asked for.
    m->onNotificationStateUpdated(c->isNotifying());
}

// Writes the HID mode to the case and then reads it back; the value read, not the write, settles
// hidEnabled_. The work runs on the connector queue and the call returns at once. The callback may
// be empty; otherwise it is posted to the main thread, and it carries no result, so a caller has
// to look at hidEnabled for the outcome.
void VantorPeripheral::setHidEnabled(bool enabled, std::function<void()> callback)
{
    std::weak_ptr<VantorPeripheral> weak = weak_from_this();
    runOnConnectorQueue([weak, enabled, callback = std::move(callback)] {
        auto self = weak.lock();
        auto done = [callback] {
            if (callback)
                runOnMainThread(callback);
        };
        if (self && self->hidEnabled_ == enabled) {
            LogWarn(fmt::format("HID Service already set to {}. Igoring update", enabled ? "true" : "false"));
            done();
            return;
        }
        if (!self) {
            done();
            return;
        }
        // The new mode is stored before the case has answered, so a second identical request made
        // meanwhile takes the early return above. The read-back corrects the flag if the case
        // disagrees.
        if (self->hidEnabled_.exchange(enabled) != enabled)
            self->publish(self->hidEnabled, enabled);
        auto lens = self->service(ServiceType::LensService);
        auto chars = lens ? lens->getCharacteristicsWithTypes({CharacteristicType::HIDEnabled}, true)
                          : std::vector<std::shared_ptr<Characteristic>>{};
        if (chars.empty()) {
            LogError("HID Enabled Characteristic Not Found");
            done();
            return;
        }
        auto c = chars.front();
        const bool background = application::isInBackground();
        const char *mode = enabled ? "Enabled" : "Disabled";
        // In the background the app is kept running until the case has answered; the
        // task ends with the read-back, or by itself when the host can wait no longer.
        auto task = std::make_shared<std::atomic<application::BackgroundTask>>(0);
        // Can be called from both the expiry handler and the read-back: exchange gives the stored
        // task to the first caller, and later callers get 0. In the foreground the value is 0 from
        // the start.
        auto endTask = [task] { application::endBackgroundTask(task->exchange(0)); };
        if (background) {
            LogInfo(fmt::format("Will begin setting HID enabled {} in the background", enabled ? "true" : "false"));
            task->store(application::beginBackgroundTask("Setting the case's HID mode", endTask));
        } else if (auto central = self->centralManager()) {
            central->appendLogMessage(std::string("[INFO] Sending HID Service: ") + mode);
        }
        // Held weakly because the completion is handed to the characteristic itself; a strong
        // pointer in it could keep the characteristic alive through its own pending request.
        std::weak_ptr<Characteristic> weakC = c;
        c->writeValue(Bytes{std::uint8_t(enabled ? 1 : 0)}, bt::WriteType::withResponse,
                      [weak, weakC, enabled, background, mode, done, endTask](const std::optional<CharacteristicValue> &,
                                                                              const std::optional<BluetoothError> &) {
                          auto c = weakC.lock();
                          if (!c) {
                              endTask();
                              return;
                          }
                          // The outcome of the write is not examined here, since the value read
                          // back shows what the case really holds.
                          c->readValue([weak, enabled, background, mode, done, endTask](const std::optional<CharacteristicValue> &value,
                                                                                        const std::optional<BluetoothError> &error) {
                              // Null both when no value came and when the value is of another type
                              // than bool; either way the request is reported as failed.
                              const bool *flag = value ? std::get_if<bool>(&*value) : nullptr;
                              auto self = weak.lock();
                              if (flag) {
                                  if (self && self->centralManager()) {
                                      const bool read = *flag;
                                      // Example: after a request for false, the case reads back
                                      // true; exchange returns false, which differs, so true is
                                      // stored and published. When both agree nothing is published
                                      // a second time.
                                      runOnConnectorQueue([weak, read] {
                                          if (auto self = weak.lock())
                                              if (self->hidEnabled_.exchange(read) != read)
                                                  self->publish(self->hidEnabled, read);
                                      });
                                  }
                                  LogInfo(fmt::format("Setting HID {} in {}", mode, background ? "Background" : "Foreground"));
                                  if (!background && self)
                                      if (auto central = self->centralManager())
                                          central->appendLogMessage(std::string("[INFO] Received HID Service ") + mode);
                              } else {
                                  const std::string text = error ? error->description : "Unknown";
                                  const char *verb = enabled ? "enabled" : "disabled";
                                  if (!background && self)
                                      if (auto central = self->centralManager())
                                          central->appendLogMessage(
                                              fmt::format("[ERROR] HID Service could not be {}. Error: {}", verb, text));
                                  LogError(fmt::format("HID Service could not be {}. Error: {} in {}", verb, text,
                                                       background ? "background" : "foreground"));
                              }
                              endTask();
                              done();
                          });
                      });
    });
}

}  // namespace caseconnector
