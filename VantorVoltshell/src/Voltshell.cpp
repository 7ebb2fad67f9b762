/*
 * Connects an app to a battery case: it follows the accessory, opens and closes the session, sends
 * commands and installs firmware. Accessory notices open a session in SessionManager, whose
 * reports return here, update the stored state and go on to the delegate. Commands pass through
 * serialRequest to the main thread, and their answers come back in callbacks. A firmware update
 * runs from the stored manifest through download, signature check and parsing to the records, each
 * sent after the reply to the one before. Objects come from make, since setUp and the callbacks
 * take weak references to them.
 */
#include <VantorVoltshell/Voltshell.h>

#include <VantorVoltshell/AccessoryWatch.h>
#include <VantorVoltshell/FileName.h>
#include <VantorVoltshell/Version.h>

#include <VantorVoltshell/API.h>
#include <VantorVoltshell/FirmwareSignature.h>
#include <VantorVoltshell/Log.h>

#include <Platform/Accessory/Accessory.h>
#include <Platform/Device/Device.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Net/Http.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <mutex>

namespace voltshell {

namespace dispatch = platform::dispatch;
using platform::defaults::Value;

namespace {

// Also the wait before the first poll, as the timer is scheduled with this value for both delay
// and interval.
constexpr auto kPollingInterval = std::chrono::seconds(5);
// How long a closed session goes unreported, so that a reconnection within this time can cancel
// the notice.
constexpr auto kConnectionDelay = std::chrono::milliseconds(500);

// Runs the work at once on the main thread and queues it from any other, so a caller elsewhere
// cannot count on it being done when this returns.
void onMain(std::function<void()> work)
{
    if (dispatch::MainQueue::isMainThread())
        work();
    else
        dispatch::Queue::main()->async(std::move(work));
}

// Converts recursively and gives nullopt for null. Containers leave such members out, so [1, null,
// 2] becomes an array of two and {"a": null, "b": 1} keeps only b.
std::optional<Value> jsonToValue(const nlohmann::json &j)
{
    if (j.is_string()) return Value(j.get<std::string>());
    if (j.is_boolean()) return Value(j.get<bool>());
    if (j.is_number_integer() || j.is_number_unsigned()) return Value(j.get<std::int64_t>());
    if (j.is_number_float()) return Value(j.get<double>());
    if (j.is_array()) {
        Value::Array array;
        for (const auto &e : j)
            if (auto v = jsonToValue(e))
                array.push_back(std::move(*v));
        return Value(std::move(array));
    }
    if (j.is_object()) {
        Value::Dictionary dict;
        for (const auto &[k, e] : j.items())
            if (auto v = jsonToValue(e))
                dict.emplace(k, std::move(*v));
        return Value(std::move(dict));
    }
    return std::nullopt;
}

// The whole text must be a number that fits an int: "10" gives 10, while "4b", an empty part and
// an overflowing one give nullopt.
std::optional<int> decimal(std::string_view part)
{
    int value = 0;
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || ptr != part.data() + part.size() || part.empty())
        return std::nullopt;
    return value;
}

}  // namespace

namespace {
// Guards sharedConfig between configureShared and the one-time creation in shared().
std::mutex sharedConfigMutex;
VoltshellConfig sharedConfig;
}  // namespace

// Has to come before the first call of shared(); the instance copies the configuration when it is
// made and does not look at it again.
void Voltshell::configureShared(VoltshellConfig config)
{
    std::lock_guard lock(sharedConfigMutex);
    sharedConfig = std::move(config);
}

std::shared_ptr<Voltshell> Voltshell::shared()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // there is a single shared instance.
    static const std::shared_ptr<Voltshell> instance = [] {
        std::lock_guard lock(sharedConfigMutex);
        return make(sharedConfig);
    }();
    return instance;
}

std::shared_ptr<Voltshell> Voltshell::make(VoltshellConfig config)
{
    // Two steps are needed because weak_from_this gives an empty reference inside the constructor;
    // setUp relies on the shared owner already being there.
    auto self = std::shared_ptr<Voltshell>(new Voltshell(std::move(config)));
    self->setUp();
    return self;
}

// Members are initialised in the order of their declaration, so protocolString must stay declared
// before config_: it copies from config, which is then moved from.
Voltshell::Voltshell(VoltshellConfig config) : protocolString(config.protocolString), config_(std::move(config)) {}

Voltshell::~Voltshell()
{
    if (pollingTimer_)
        pollingTimer_->cancel();
    if (connectionTimer_)
        connectionTimer_->cancel();
}

// The stored defaults come first, because the smoothing object and the session settings are both
// given them. The watch needs the manager, so it follows that one.
void Voltshell::setUp()
{
    LogDebug("Init Voltshell");
    logDeclaredProtocol(config_.declaredProtocols, protocolString);
    defaults_ = config_.defaults ? config_.defaults : std::make_shared<platform::defaults::MemorySuite>();
    if (config_.smoothing)
        config_.smoothing->setDefaults(defaults_);
    else
        BatterySmoothing::shared().setDefaults(defaults_);
    manager_ = config_.accessoryManager ? config_.accessoryManager : platform::accessory::AccessoryManager::shared();
    platform::accessory::AccessoryModel model;
    model.vendorId = config_.usbVendorId;
    model.productId = config_.usbProductId;
    model.name = "Battery Case";
    model.manufacturer = "Vantor";
    model.protocolStrings = {protocolString};
    manager_->addModel(model);
    watch_ = std::make_unique<AccessoryWatch>(manager_, protocolString);
    if (config_.httpClient) {
        http_ = config_.httpClient;
    } else {
        platform::net::ClientOptions options;
        // Applies to the client made here; one passed in the configuration keeps its own options.
        options.httpsOnly = true;
        http_ = std::make_shared<platform::net::Client>(options);
    }
    connState_ = ConnectionState::Disconnected;
    shutterButtonState_ = ShutterButtonState::None;
    fwUpdateState_ = FirmwareUpdateState::None;
    SessionSettings settings;
    settings.defaults = defaults_;
    settings.keyPrefix = config_.keyPrefix;
    settings.requestTimeout = config_.requestTimeout;
    settings.smoothing = config_.smoothing;
    std::weak_ptr<Voltshell> weak = weak_from_this();
    // The session manager is created on the main thread. When make is called elsewhere,
    // sessionManager_ is still null on return and stays so until the main queue has run this
    // block, which is why its users test it first.
    onMain([weak, settings] {
        auto self = weak.lock();
        if (!self)
            return;
        self->sessionManager_ = std::make_shared<SessionManager>(self->protocolString, settings);
        // The manager gets a weak reference as its delegate; a shared one would form a cycle,
        // since this object owns the manager.
        self->sessionManager_->setDelegate(weak);
    });
}

// The delegate is held weakly, so once it is gone its calls are dropped without notice.
void Voltshell::report(const std::function<void(VoltshellDelegate &)> &call)
{
    if (auto d = delegate.lock())
        call(*d);
}

void Voltshell::logMessage(const std::string &message) { LogManager::shared().logMessage(message); }

std::string Voltshell::modelName() const
{
    // A configured name takes the place of the device's own, and it then also decides the battery
    // calculation and the firmware model.
    return config_.modelName.empty() ? platform::device::modelName() : config_.modelName;
}

// ---- accessory lookup and connection

std::shared_ptr<platform::accessory::Accessory> Voltshell::getAccessory() { return watch_->find(); }

// Writes connState_ directly as well, so neither the timers nor the delegate react to a change
// found here.
bool Voltshell::isDeviceConnected()
{
    auto ea = getAccessory();
    if (!ea)
        return false;
    connState_ = ea->isConnected() ? ConnectionState::Connected : ConnectionState::Disconnected;
    return ea->isConnected();
}

// Each generated getter looks the accessory up anew and gives nullopt when none is found, so no
// value outlives the accessory.
#define VOLTSHELL_ACCESSORY_TEXT(member)                                \
    std::optional<std::string> Voltshell::member()                      \
    {                                                                   \
        auto ea = getAccessory();                                       \
        return ea ? std::optional<std::string>(ea->member()) : std::nullopt; \
    }
VOLTSHELL_ACCESSORY_TEXT(name)
VOLTSHELL_ACCESSORY_TEXT(manufacturer)
VOLTSHELL_ACCESSORY_TEXT(modelNumber)
VOLTSHELL_ACCESSORY_TEXT(serialNumber)
VOLTSHELL_ACCESSORY_TEXT(hardwareRevision)
#undef VOLTSHELL_ACCESSORY_TEXT

std::optional<std::string> Voltshell::firmwareRevision()
{
    // The version is the one stored from the case's last report, not a property of the accessory.
    // It stays in the defaults after a disconnect, and the lookup hides it while no accessory is
    // found.
    return getAccessory() ? defaults_->string(key(".firmwareversion")) : std::nullopt;
}

std::optional<std::string> Voltshell::availableFirmwareRevision()
{
    return getAccessory() ? defaults_->string(key(".available.firmwareversion")) : std::nullopt;
}

std::optional<Value::Array> Voltshell::availableFirmwareFilesInfo()
{
    return watch_->storedFileInfo(*defaults_, key(".available.firmware.fileInfo"));
}

void Voltshell::connect()
{
    LogDebug("starting EA connection monitoring");
    std::weak_ptr<Voltshell> weak = weak_from_this();
    // Observing starts before the lookup, so an accessory that arrives in between is not missed.
    // One that is attached already is handled below by the direct call to openConnection.
    watch_->observe(weak, &Voltshell::accessoryConnected, &Voltshell::accessoryDisconnected);
    if (auto ea = getAccessory()) {
        connState_ = ea->isConnected() ? ConnectionState::Connected : ConnectionState::Disconnected;
        if (ea->isConnected()) {
            LogDebug("device is connected! attempting to open session");
            std::weak_ptr<Voltshell> weak = weak_from_this();
            onMain([weak] {
                if (auto self = weak.lock())
                    self->openConnection();
            });
        }
    }
}

void Voltshell::disconnect()
{
    LogDebug("stopping EA connection monitoring");
    // Observing ends first, so no connect notice can open a new session while this one is being
    // closed.
    watch_->stopObserving();
    // The argument false makes the final state SessionClosed rather than Disconnected.
    closeConnection(false);
    watch_->forget();
}

void Voltshell::openConnection()
{
    auto ea = getAccessory();
    if (!ea) {
        LogError("could not find EAAccessory, cannot open connection");
        return;
    }
    // Calling this again is harmless while a session exists, because openSession returns early in
    // that case.
    if (sessionManager_)
        sessionManager_->openSession(ea);
}

void Voltshell::closeConnection(bool deviceDidDisconnect)
{
    LogDebug("closing EASession");
    watch_->forget();
    // An update in progress is marked as failed before closeSession fails the requests still
    // queued.
    if (fwUpdateState_ == FirmwareUpdateState::Updating)
        firmwareUpdateStateChanged(FirmwareUpdateState::UpdateFailed);
    if (sessionManager_)
        sessionManager_->closeSession(deviceDidDisconnect);
}

void Voltshell::accessoryConnected(const std::shared_ptr<platform::accessory::Accessory> &ea)
{
    // Cancels a pending Disconnected or SessionClosed notice, so a case that returns within the
    // 500 ms delay is not reported as gone.
    stopConnectionTimer();
    if (!ea) {
        LogError("Non-EA notification received");
        return;
    }
    if (!watch_->supports(*ea)) {
        LogError("connected accessory does not support Voltshell protocol");
        return;
    }
    LogDebug("accessory connected");
    // The watch adopts the accessory before openConnection, which asks the watch for it.
    watch_->adopt(ea);
    deviceConnectionStateUpdated(ConnectionState::Connected);
    openConnection();
}

void Voltshell::accessoryDisconnected(const std::shared_ptr<platform::accessory::Accessory> &ea)
{
    if (!ea) {
        LogError("Non-EA notification received");
        return;
    }
    if (!watch_->supports(*ea)) {
        LogError("disconnected accessory does not support Voltshell protocol");
        return;
    }
    LogDebug("Voltshell disconnected!");
    // No state is set here. With a session open, closeSession starts the connection timer, and
    // that reports Disconnected after the delay.
    closeConnection(true);
}

void Voltshell::resetConnection()
{
    LogDebug("resetting EASession");
    // Asks the case to restart by command; the session here is not closed by this call.
    resetCase();
}

// ---- states and timers

void Voltshell::deviceConnectionStateUpdated(ConnectionState state)
{
    // SessionManager reports SessionOpen after many packets. Without this test each one would send
    // another status request and call the delegate again.
    if (state == connState_)
        return;
    LogDebug("Connection State: " + std::string(description(state)));
    connState_ = state;
    switch (state) {
    case ConnectionState::Disconnected:
    case ConnectionState::SessionClosed: stopPollingTimer(); break;
    case ConnectionState::Connected: break;
    case ConnectionState::Bootloader:
        stopPollingTimer();
        stopConnectionTimer();
        // While records are being written, each reply to one reports Bootloader, and a manifest
        // check then would disturb the update.
        if (fwUpdateState_ != FirmwareUpdateState::Updating)
            checkForFirmwareUpdateAvailability();
        break;
    case ConnectionState::SessionOpen:
        // The answer to this request carries the firmware version, which storeFirmwareVersion
        // saves for the polling decision and the update check.
        if (sessionManager_)
            sessionManager_->sendCaseStatusRequest();
        // Decided from the version stored so far, because the answer to the request just sent has
        // not arrived yet.
        if (firmwareIsPolled()) {
            startPollingTimer();
        } else {
            stopPollingTimer();
            stopConnectionTimer();
        }
        break;
    }
    // The delegate is called last, when connState_ and the timers already fit the new state.
    report([state](VoltshellDelegate &d) { d.voltshellDidChangeConnectionState(state); });
}

// Tells whether the stored version is one whose voltages and state are polled. Each part has its
// own limit: 1.1.4 and 0.1.2 are polled, while 1.2.0 is not. No accessory, no stored version or an
// unreadable one means no polling.
bool Voltshell::firmwareIsPolled()
{
    if (!getAccessory())
        return false;
    const auto version = defaults_->string(key(".firmwareversion"));
    if (!version)
        return false;
    std::vector<int> parts;
    std::string_view rest = *version;
    for (;;) {
        // For "1.1.4" the loop reads 1, 1 and 4 and ends when no dot is left. Then dot is npos and
        // substr takes the whole rest; a closing dot leaves an empty part, which decimal refuses.
        const auto dot = rest.find('.');
        const auto part = decimal(rest.substr(0, dot));
        if (!part)
            return false;  // not three decimal parts: a firmware this system did not store
        parts.push_back(*part);
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    return parts.size() == 3 && parts[0] <= 1 && parts[1] <= 1 && parts[2] <= 4;
}

void Voltshell::startConnectionTimer(bool deviceDidDisconnect)
{
    // A timer that is already waiting keeps the deviceDidDisconnect value it was started with.
    if (connectionTimer_)
        return;
    LogDebug("starting connection timer");
    connectionTimer_ = dispatch::Timer::make(nullptr);
    std::weak_ptr<Voltshell> weak = weak_from_this();
    connectionTimer_->setEventHandler([weak, deviceDidDisconnect] {
        auto self = weak.lock();
        if (!self)
            return;
        self->deviceConnectionStateUpdated(deviceDidDisconnect ? ConnectionState::Disconnected
                                                               : ConnectionState::SessionClosed);
        // Clears the pointer after the single firing; otherwise the test at the top would block
        // the next start.
        self->stopConnectionTimer();
    });
    connectionTimer_->schedule(kConnectionDelay);
    connectionTimer_->resume();
}

void Voltshell::stopConnectionTimer()
{
    // Reached from several states, often with no timer running, so a missing timer is normal.
    if (!connectionTimer_)
        return;
    LogDebug("stopping connection timer");
    connectionTimer_->cancel();
    connectionTimer_.reset();
}

void Voltshell::startPollingTimer()
{
    if (pollingTimer_)
        return;
    LogDebug("starting polling timer");
    pollingTimer_ = dispatch::Timer::make(nullptr);
    std::weak_ptr<Voltshell> weak = weak_from_this();
    pollingTimer_->setEventHandler([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // The case state is asked for only after voltages have arrived, so the two requests follow
        // each other. A failed voltage request ends the round, and the next tick begins a new one.
        self->requestVoltages([weak](std::optional<CaseVoltages> voltages) {
            auto self = weak.lock();
            if (!self || !voltages)
                return;
            self->report([&](VoltshellDelegate &d) { d.voltshellDidUpdateVoltages(*voltages); });
            self->requestCaseState([weak](std::optional<CaseState> state) {
                auto self = weak.lock();
                if (self && state)
                    self->report([&](VoltshellDelegate &d) { d.voltshellDidUpdateCaseState(*state); });
            });
        });
    });
    pollingTimer_->schedule(kPollingInterval, kPollingInterval);
    pollingTimer_->resume();
}

void Voltshell::stopPollingTimer()
{
    if (!pollingTimer_)
        return;
    // Stops further ticks only; a request already sent still delivers its answer.
    pollingTimer_->cancel();
    pollingTimer_.reset();
    LogDebug("stopping polling timer");
}

// ---- session reports

void Voltshell::deviceShutterStateUpdated(ShutterButtonState state)
{
    // The delegate is told before the field changes, so during the call shutterButtonState_ still
    // holds the earlier value.
    report([state](VoltshellDelegate &d) { d.voltshellDidChangeShutterState(state); });
    shutterButtonState_ = state;
}

void Voltshell::deviceCaseStateUpdated(const CaseState &state)
{
    // Stored before the rule runs, since applyChargingRule works from the fields and not from
    // arguments.
    caseState_ = state;
    report([&state](VoltshellDelegate &d) { d.voltshellDidUpdateCaseState(state); });
    applyChargingRule();
}

void Voltshell::deviceVoltagesUpdated(const CaseVoltages &voltages)
{
    BatterySmoothing &smoothing = config_.smoothing ? *config_.smoothing : BatterySmoothing::shared();
    // The level and the percentage use the same smoothing object the record was decoded with, and
    // both depend on the model name.
    const BatteryLevel level = voltages.BAT_LEVEL(smoothing, modelName());
    const float percent = voltages.BAT_PCT(smoothing, modelName());
    batteryLevel_ = level;
    report([level](VoltshellDelegate &d) { d.voltshellDidChangeBatteryLevel(level); });
    report([percent](VoltshellDelegate &d) { d.voltshellDidUpdateBatteryPercent(percent); });
    report([&voltages](VoltshellDelegate &d) { d.voltshellDidUpdateVoltages(voltages); });
    applyChargingRule();
}

// Switches phone charging off when the case battery is empty in one of two modes, and on again in
// LIGHTNING_IPHONE. It needs a battery level and a case state, so nothing happens until both have
// been reported once. Reports of either kind run it again.
void Voltshell::applyChargingRule()
{
    if (!batteryLevel_ || !caseState_)
        return;
    // An unknown charging state counts as on for switching off: with CHARGE_IPHONE_OFF, EMPTY and
    // no known state, the off command is sent. Once its success is recorded as false, later
    // reports send nothing more. A failed command leaves the field alone, so the next report tries
    // again.
    const LiPoMode mode = caseState_->lipoMode;
    if ((mode == LiPoMode::NO_LIGHTNING_IPHONE || mode == LiPoMode::CHARGE_IPHONE_OFF)
        && *batteryLevel_ == BatteryLevel::EMPTY && phoneChargingEnabled_.value_or(true)) {
        setPhoneCharging(false);
    } else if (mode == LiPoMode::LIGHTNING_IPHONE && phoneChargingEnabled_ == false) {
        // Sent only when charging is known to be off; an unset optional does not equal false.
        setPhoneCharging(true);
    }
}

// ---- commands

void Voltshell::serialRequest(std::function<void(SessionManager &)> request)
{
    // The session manager is looked up inside the block, on the main thread, because it may not
    // exist yet when the command is given. If there is none, the request is dropped after the log
    // line.
    std::weak_ptr<Voltshell> weak = weak_from_this();
    onMain([weak, request = std::move(request)] {
        auto self = weak.lock();
        if (!self)
            return;
        if (!self->sessionManager_) {
            LogError("no session manager exists!");
            return;
        }
        request(*self->sessionManager_);
    });
}

namespace {
// Adapts callbacks that want a bool to the reply callback and drops the reply's data. onSuccess
// runs before onComplete, so the fields it updates are already right when the caller hears of the
// result.
RxCallback successOnly(std::function<void(bool)> onComplete, std::function<void(bool)> onSuccess = {})
{
    return [onComplete = std::move(onComplete), onSuccess = std::move(onSuccess)](bool success, std::optional<Bytes>) {
        if (success && onSuccess)
            onSuccess(true);
        if (onComplete)
            onComplete(success);
    };
}
}  // namespace

void Voltshell::resetCase()
{
    serialRequest([](SessionManager &s) { s.sendAppCommandPacket(AppCommandByte::Reset); });
}

void Voltshell::setShutterMode(bool toNative, std::function<void(bool)> onComplete)
{
    std::weak_ptr<Voltshell> weak = weak_from_this();
    serialRequest([=](SessionManager &s) {
        // The payload is one byte, 1 for native and 0 otherwise. The field follows only after the
        // case has confirmed, so a refused or timed-out command leaves the known mode as it was.
        s.sendAppCommandPacket(AppCommandByte::Shutter, {std::uint8_t(toNative ? 1 : 0)},
                               successOnly(onComplete, [weak, toNative](bool) {
                                   if (auto self = weak.lock())
                                       self->isShutterFunctionNative_ = toNative;
                               }));
    });
}

void Voltshell::requestVoltages(std::function<void(std::optional<CaseVoltages>)> onComplete)
{
    // A plain pointer is kept until the reply, so a smoothing object given in the configuration
    // must outlive the requests in flight.
    BatterySmoothing *smoothing = config_.smoothing ? config_.smoothing : &BatterySmoothing::shared();
    serialRequest([onComplete, smoothing](SessionManager &s) {
        s.sendAppCommandPacket(AppCommandByte::RequestVoltages, {},
                               [onComplete, smoothing](bool success, std::optional<Bytes> data) {
                                   // A refusal, a time-out and a request replaced by a newer one
                                   // of the same kind all arrive here as false.
                                   if (!success) {
                                       if (onComplete)
                                           onComplete(std::nullopt);
                                       return;
                                   }
                                   // A successful reply without data is treated as a record of the
                                   // wrong size, so one error path covers both.
                                   auto voltages = data ? CaseVoltages::decode(*data, *smoothing)
                                                        : std::unexpected(RecordError{RecordError::Kind::invalidVoltageSize});
                                   if (!voltages) {
                                       LogError("case voltages packet invalid!");
                                       return;
                                   }
                                   if (onComplete)
                                       onComplete(*voltages);
                               });
    });
}

void Voltshell::forceChargeMode(ChargeMode chargeMode, std::function<void(bool)> onComplete)
{
    serialRequest([=](SessionManager &s) {
        // The enum value itself is the single payload byte.
        s.sendAppCommandPacket(AppCommandByte::ChargeMode, {std::uint8_t(chargeMode)}, successOnly(onComplete));
    });
}

void Voltshell::forceLED(LEDForceColor ledColor, std::function<void(bool)> onComplete)
{
    serialRequest([=](SessionManager &s) {
        // The payload is the mode followed by the colour. Forced and normal LED share one command
        // byte, so the newer of two such calls replaces the other if it is still waiting.
        s.sendAppCommandPacket(AppCommandByte::LED, {std::uint8_t(LEDMode::Force), std::uint8_t(ledColor)},
                               successOnly(onComplete));
    });
}

void Voltshell::setLEDNormal(std::function<void(bool)> onComplete)
{
    serialRequest([=](SessionManager &s) {
        // The second byte keeps the payload at two bytes as in forceLED.
        s.sendAppCommandPacket(AppCommandByte::LED, {std::uint8_t(LEDMode::Normal), 0}, successOnly(onComplete));
    });
}

void Voltshell::forceUnplugMode(bool enable, std::function<void(bool)> onComplete)
{
    serialRequest([=](SessionManager &s) {
        s.sendAppCommandPacket(AppCommandByte::UnplugTestMode, {std::uint8_t(enable ? 1 : 0)}, successOnly(onComplete));
    });
}

void Voltshell::setPhoneCharging(bool chargePhone, std::function<void(bool)> onComplete)
{
    std::weak_ptr<Voltshell> weak = weak_from_this();
    serialRequest([=](SessionManager &s) {
        // phoneChargingEnabled_ changes on success only, which applyChargingRule relies on to tell
        // whether a command still has to be sent.
        s.sendAppCommandPacket(AppCommandByte::ChargePhone, {std::uint8_t(chargePhone ? 1 : 0)},
                               successOnly(onComplete, [weak, chargePhone](bool) {
                                   if (auto self = weak.lock())
                                       self->phoneChargingEnabled_ = chargePhone;
                               }));
    });
}

void Voltshell::requestCaseState(std::function<void(std::optional<CaseState>)> onComplete)
{
    std::weak_ptr<Voltshell> weak = weak_from_this();
    // Unlike deviceCaseStateUpdated, which handles states the case sends by itself, this leaves
    // caseState_ alone and does not run the charging rule.
    serialRequest([onComplete, weak](SessionManager &s) {
        s.sendAppCommandPacket(AppCommandByte::RequestCaseState, {},
                               [onComplete, weak](bool success, std::optional<Bytes> data) {
                                   if (!success) {
                                       if (onComplete)
                                           onComplete(std::nullopt);
                                       return;
                                   }
                                   auto state = data ? CaseState::decode(*data)
                                                     : std::unexpected(RecordError{RecordError::Kind::invalidCaseStateSize});
                                   if (!state) {
                                       LogError("case voltages packet invalid!");
                                       return;
                                   }
                                   if (auto self = weak.lock()) {
                                       // The case reports its charging in the state record.
                                       self->phoneChargingEnabled_ = state->phoneIsCharging;
                                       // Both fields are refreshed before onComplete, so a caller
                                       // that reads them from there sees the values of this
                                       // record.
                                       self->isShutterFunctionNative_ = state->shutterModeIsNative;
                                   }
                                   if (onComplete)
                                       onComplete(*state);
                               });
    });
}

void Voltshell::setShippingMode(std::function<void(bool)> onComplete)
{
    serialRequest([=](SessionManager &s) { s.sendAppCommandPacket(AppCommandByte::ShippingMode, {}, successOnly(onComplete)); });
}

void Voltshell::requestBattPct(std::function<void(float)> onComplete)
{
    std::weak_ptr<Voltshell> weak = weak_from_this();
    // onComplete takes a plain float with no room for an error, so a failed request brings no call
    // at all. The percentage is worked out when the reply comes, with the model name of that
    // moment.
    requestVoltages([weak, onComplete](std::optional<CaseVoltages> v) {
        auto self = weak.lock();
        if (!self || !v || !onComplete)
            return;
        onComplete(v->BAT_PCT(self->config_.smoothing ? *self->config_.smoothing : BatterySmoothing::shared(),
                              self->modelName()));
    });
}

void Voltshell::requestBattLevel(std::function<void(BatteryLevel)> onComplete)
{
    std::weak_ptr<Voltshell> weak = weak_from_this();
    // Works like requestBattPct: the level is derived from a fresh voltage record, and a failure
    // brings no call.
    requestVoltages([weak, onComplete](std::optional<CaseVoltages> v) {
        auto self = weak.lock();
        if (!self || !v || !onComplete)
            return;
        onComplete(v->BAT_LEVEL(self->config_.smoothing ? *self->config_.smoothing : BatterySmoothing::shared(),
                                self->modelName()));
    });
}

// ---- firmware

void Voltshell::firmwareUpdateStateChanged(FirmwareUpdateState state)
{
    LogPlain(description(state));
    // The delegate hears of the change before fwUpdateState_ is set, so code it calls still sees
    // the earlier state.
    report([state](VoltshellDelegate &d) { d.voltshellDidChangeFirmwareUpdateState(state); });
    fwUpdateState_ = state;
    // Comes last, after the delegate has been told, as the reset makes the case restart.
    if (state == FirmwareUpdateState::UpdateFinished)
        resetConnection();
}

std::string Voltshell::folderAddress() const
{
    // A server stored in the defaults goes before the configured one. A missing closing slash is
    // added, so both spellings lead to the same folder, and the debug flag picks develop or
    // release.
    std::string server = defaults_->string(key(".firmware.server")).value_or(config_.firmwareServer);
    if (server.empty() || server.back() != '/')
        server += '/';
    return server + (isInDebugMode ? "firmware/develop/" : "firmware/release/");
}

std::string FirmwareRefusal::text() const
{
    std::string base;
    switch (kind) {
    case Kind::noManifest: base = "The firmware file is not listed in the firmware information"; break;
    case Kind::manifestTooLarge: base = "The firmware information is too large"; break;
    case Kind::invalidManifest: base = "The firmware information could not be read"; break;
    case Kind::wrongModel: base = "The firmware is made for another case model"; break;
    case Kind::notNewer: base = "The firmware is not newer than the case's firmware"; break;
    case Kind::downloadFailed: base = "The firmware could not be downloaded"; break;
    case Kind::signature: base = "The firmware is not the signed release"; break;
    case Kind::invalidImage: base = "The firmware image is damaged"; break;
    }
    // The detail is optional: without one the sentence stands alone, with one it follows after a
    // colon, as in "The firmware could not be downloaded: status 404".
    return detail.empty() ? base : base + ": " + detail;
}

std::string Voltshell::firmwareModel() const
{
    // The results must match the manifest's member names in applyFirmwareInfo, since
    // updateFirmware compares the two texts.
    return modelName().find("Plus") != std::string::npos ? "fwIP7Plus" : "fwIP7";
}

void Voltshell::refuse(FirmwareRefusal refusal, const std::function<void(bool)> &onComplete)
{
    LogError("firmware refused: " + refusal.text());
    // Stored before the delegate is called, so that it can be read from within the call.
    lastRefusal_ = refusal;
    report([&refusal](VoltshellDelegate &d) { d.voltshellDidRefuseFirmware(refusal); });
    // A refused update has a caller waiting and becomes UpdateFailed. applyFirmwareInfo passes no
    // callback, so a bad manifest is reported without changing the update state.
    if (onComplete)
        fail(onComplete);
}

void Voltshell::checkForFirmwareUpdateAvailability()
{
    const std::string url = folderAddress() + "FirmwareInfo.json";
    // Tested before any request, because the server text may come from the stored defaults.
    if (!url.starts_with("https://")) {
        LogError("the firmware file server is not an HTTPS address");
        return;
    }
    // A manifest is a few hundred bytes: the transfer stops well before a size that
    // would take the app's time, and the text is decoded away from the main thread.
    platform::net::ClientOptions options = http_->options();
    options.maxResponseBytes = kMaxFirmwareInfoBytes;
    // A client of its own carries the size limit, so the limit does not apply to image downloads
    // through http_.
    auto client = std::make_shared<platform::net::Client>(options);
    std::weak_ptr<Voltshell> weak = weak_from_this();
    const std::string folder = folderAddress();
    // perform returns the answer directly and would hold up the calling thread, hence the
    // background queue.
    dispatch::Queue::global(dispatch::QualityOfService::utility)->async([weak, folder, url, client] {
        using Refusal = FirmwareRefusal;
        platform::net::Request request;
        request.url = url;
        request.timeout = std::chrono::seconds(60);
        const auto response = client->perform(request);
        // Has three outcomes: empty when there is nothing to report, an error for a refusal, and a
        // value for a readable manifest.
        std::optional<std::expected<nlohmann::json, Refusal>> info;
        if (!response) {
            if (response.error().kind == platform::net::NetError::Kind::responseTooLarge)
                info = std::unexpected(Refusal{Refusal::Kind::manifestTooLarge,
                                               fmt::format("more than {} bytes", kMaxFirmwareInfoBytes)});
            else
                LogError("firmware information not fetched: " + response.error().text());
        } else if (response->statusCode == 200) {
            // The last argument turns exceptions off, so broken text gives a discarded value
            // instead of a throw. A valid array or number is refused as well, because members are
            // looked up by name later.
            auto json = nlohmann::json::parse(response->body, nullptr, false);
            if (json.is_discarded() || !json.is_object())
                info = std::unexpected(Refusal{Refusal::Kind::invalidManifest, {}});
            else
                info = std::move(json);
        }
        if (!info)
            return;  // nothing to say: no answer, or not 200
        // Back on the main thread, where the other state changes are made. The object is locked
        // only there, so a check that outlives it ends quietly.
        dispatch::Queue::main()->async([weak, folder, info = std::move(*info)]() mutable {
            if (auto self = weak.lock())
                self->applyFirmwareInfo(std::move(info), folder);
        });
    });
}

void Voltshell::applyFirmwareInfo(std::expected<nlohmann::json, FirmwareRefusal> info, const std::string &folder)
{
    if (!info) {
        // What an earlier check stored stays.
        refuse(info.error(), {});
        return;
    }
    const nlohmann::json &json = *info;
    // Without a revision text the stored version and the update state stay as they are, but the
    // file list below is still replaced.
    if (auto revision = json.find("firmwareRevision"); revision != json.end() && revision->is_string()) {
        const std::string available = revision->get<std::string>();
        (void)defaults_->set(key(".available.firmwareversion"), Value(available));
        std::string installed;
        if (getAccessory())
            installed = defaults_->string(key(".firmwareversion")).value_or("");
        // With no known installed version any release counts as available. Otherwise 1.10.0
        // against 1.9.0 compares as 1 and is offered, while equal versions give None.
        firmwareUpdateStateChanged(installed.empty() || compareVersions(available, installed) > 0
                                       ? FirmwareUpdateState::UpdateAvailable
                                       : FirmwareUpdateState::None);
    }
    // Replaces the stored list as a whole, so entries of an earlier manifest do not stay beside
    // the new ones.
    Value::Array files;
    for (const char *member : {"fwIP7", "fwIP7Plus"}) {
        auto entry = json.find(member);
        // A manifest may list only one of the two models.
        if (entry == json.end() || !entry->is_object())
            continue;
        auto copy = *entry;
        if (auto name = copy.find("fileName"); name != copy.end() && name->is_string()) {
            // Only a plain name becomes an address in the firmware folder; an entry
            // naming anything else is left out (no image can be fetched on its word).
            const auto &fileName = name->get_ref<const std::string &>();
            if (!isPlainFileName(fileName)) {
                LogError(fmt::format("firmware information entry {} names no plain file: left out", member));
                continue;
            }
            // updateFirmware later finds the entry by this exact text, so the path given to it
            // must be taken unchanged from the stored list.
            copy["URL"] = folder + fileName;
        }
        // Set from the member name after the copy, so it overrides a model the entry may state
        // itself.
        copy["model"] = member;  // the case model the entry's image is signed for
        if (auto v = jsonToValue(copy))
            files.push_back(std::move(*v));
    }
    (void)defaults_->set(key(".available.firmware.fileInfo"), Value(std::move(files)));
}

void Voltshell::fail(const std::function<void(bool)> &onComplete)
{
    // The state changes before the callback, so the caller sees UpdateFailed when it is told.
    firmwareUpdateStateChanged(FirmwareUpdateState::UpdateFailed);
    if (onComplete)
        onComplete(false);
}

void Voltshell::updateFirmware(std::optional<std::string> path, std::optional<std::uint16_t> fileCRC,
                               std::optional<std::uint16_t> fileLength, std::function<void(float)> onDownloadProgress,
                               std::function<void(float)> onProgressUpdate, std::function<void(bool)> onComplete)
{
    using Refusal = FirmwareRefusal;
    // Polling requests would compete with the update for the queue, so they stop before anything
    // else is tested.
    stopPollingTimer();
    if (!sessionManager_) {
        LogError("no session manager exists");
        // The early exits up to the manifest lookup only answer false and leave the update state
        // unchanged. onComplete is called without a test, so it must hold a function; the same
        // goes for onProgressUpdate later.
        onComplete(false);
        return;
    }
    // An update may start from the normal session or from a case already in its bootloader.
    if (connState_ != ConnectionState::Bootloader && connState_ != ConnectionState::SessionOpen) {
        LogError("Session is not open!");
        onComplete(false);
        return;
    }
    if (!path) {
        onComplete(false);  // no default image is shipped
        return;
    }
    // The manifest entry of the file: what it is signed for, and its digest and signature.
    std::optional<std::string> entryModel, sha256, signature;
    bool listed = false;
    // Only a file listed in the stored manifest can be installed. The first entry whose URL equals
    // the path wins.
    if (auto files = defaults_->array(key(".available.firmware.fileInfo"))) {
        for (const auto &entry : *files) {
            const auto *dict = entry.dictionary();
            if (!dict)
                continue;
            auto url = dict->find("URL");
            if (url == dict->end() || !url->second.string() || *url->second.string() != *path)
                continue;
            listed = true;
            // A missing member and one that is not text both give nullopt, so the test after the
            // loop covers either case.
            const auto text = [&](const char *name) -> std::optional<std::string> {
                auto it = dict->find(name);
                return it != dict->end() && it->second.string() ? std::optional(*it->second.string()) : std::nullopt;
            };
            entryModel = text("model");
            sha256 = text("sha256");
            signature = text("signature");
            break;
        }
    }
    const std::string version = defaults_->string(key(".available.firmwareversion")).value_or("");
    // Refused before any download, because the image could not be checked without the digest, the
    // signature and the version.
    if (!listed || !sha256 || !signature || version.empty()) {
        refuse({Refusal::Kind::noManifest, {}}, onComplete);
        return;
    }
    // Describes what the signature has to cover. The USB ids are written as four lower-case
    // hexadecimal digits each, so 0x12 and 0xAB become "0012:00ab".
    const FirmwareTarget target{.version = version, .model = firmwareModel(),
                                .usbId = fmt::format("{:04x}:{:04x}", config_.usbVendorId, config_.usbProductId)};
    // An entry without a model differs from any model and is refused too, shown as "?" in the
    // message.
    if (entryModel != target.model) {
        refuse({Refusal::Kind::wrongModel, fmt::format("{} on a {} case", entryModel.value_or("?"), target.model)},
               onComplete);
        return;
    }
    // Never back: a release not newer than the installed one (an old manifest played
    // again) is refused; a downgrade would need the user's explicit choice.
    if (const auto installed = defaults_->string(key(".firmwareversion"));
        installed && !installed->empty() && compareVersions(version, *installed) <= 0) {
        // Equal versions compare as 0, so the installed release is not written a second time.
        refuse({Refusal::Kind::notNewer, fmt::format("{} after {}", version, *installed)}, onComplete);
        return;
    }
    const auto storedKey = defaults_->string(key(".firmware.publicKey"));
    // A stored key that cannot be parsed ends in a refusal; it does not fall back to the built-in
    // key.
    const auto publicKey = storedKey ? parsePublicKey(*storedKey) : std::optional(builtInFirmwarePublicKey());
    if (!publicKey) {
        refuse({Refusal::Kind::signature, FirmwareSignatureError{FirmwareSignatureError::Kind::invalidKey}.text()},
               onComplete);
        return;
    }
    std::weak_ptr<Voltshell> weak = weak_from_this();
    platform::net::Request request;
    request.url = *path;
    request.timeout = std::chrono::seconds(60);
    LogPlain("Loading file: " + *path);
    // The target, digest, signature and key are copied into the block, so a manifest check
    // finishing during the download cannot change what the image is compared with.
    http_->dataTask(request, [=](std::expected<platform::net::Response, platform::net::NetError> response) {
        auto self = weak.lock();
        if (!self) {
            // The caller gets an answer even when the object is gone before the download ends.
            onComplete(false);
            return;
        }
        if (!response || response->statusCode != 200) {
            self->refuse({Refusal::Kind::downloadFailed, response ? fmt::format("status {}", response->statusCode)
                                                                  : response.error().text()},
                         onComplete);
            return;
        }
        // The image must be the one the signed manifest names, for this model.
        if (auto verified = verifyFirmwareImage(response->body, target, *sha256, *signature, *publicKey); !verified) {
            // Nothing of the image is parsed until the signature check has passed.
            self->refuse({Refusal::Kind::signature, verified.error().text()}, onComplete);
            return;
        }
        self->uploadImage(response->body, fileCRC, fileLength, onDownloadProgress, onProgressUpdate, onComplete);
    });
}

void Voltshell::uploadImage(const std::string &image, std::optional<std::uint16_t> fileCRC,
                            std::optional<std::uint16_t> fileLength, std::function<void(float)> onDownloadProgress,
                            std::function<void(float)> onProgressUpdate, std::function<void(bool)> onComplete)
{
    // The optional CRC and length are handed to the loader. An image that parses but holds no
    // records is refused as well, since there would be nothing to send.
    auto loaded = FirmwareLoader::load(image, fileCRC, fileLength, onDownloadProgress);
    if (!loaded || loaded->lines().empty()) {
        // An unsupported record's line went to standard output as it was read.
        if (!loaded && loaded.error().reason != FirmwareUpdateError::Line::unsupported)
            LogError(loaded.error().lineText());
        LogError("Invalid ihx file");
        refuse({FirmwareRefusal::Kind::invalidImage, loaded ? "no records" : loaded.error().lineText()}, onComplete);
        return;
    }
    LogPlain("loading complete!");
    firmwareUpdateStateChanged(FirmwareUpdateState::FirmwareFileLoaded);
    // Tested again because the session may have closed while the download ran.
    if (!sessionManager_ || (connState_ != ConnectionState::Bootloader && connState_ != ConnectionState::SessionOpen)) {
        LogError("Session is not open!");
        fail(onComplete);
        return;
    }
    // One constant copy is shared by the callbacks of all records, so it lives until the last of
    // them is gone.
    auto lines = std::make_shared<const std::vector<FirmwareLoader::iHexLine>>(loaded->lines());
    std::weak_ptr<Voltshell> weak = weak_from_this();
    // Queued requests are failed by this call, and the first record waits for the case to accept
    // the start.
    sessionManager_->sendFirmwareUpdateStart([=](bool success, std::optional<Bytes>) {
        auto self = weak.lock();
        if (!self) {
            onComplete(false);
            return;
        }
        if (!success) {
            LogError("the case refused the firmware update");
            self->fail(onComplete);
            return;
        }
        // The successful reply was reported as SessionOpen just before this callback, which may
        // have started polling again. Returning to Bootloader stops it before the first record
        // goes out.
        self->deviceConnectionStateUpdated(ConnectionState::Bootloader);
        self->firmwareUpdateStateChanged(FirmwareUpdateState::UpdateStarted);
        self->writeFirmwareChunk(lines, 0, onProgressUpdate, onComplete);
        self->firmwareUpdateStateChanged(FirmwareUpdateState::Updating);
        onProgressUpdate(0.0f);
        self->report([](VoltshellDelegate &d) { d.voltshellDidUpdateFirmwareProgress(0.0f); });
    });
}

// Sends one record and, from its reply, calls itself with the next index, so a single record is
// under way at a time. A missing reply arrives as a failure through the request's time-out and
// ends the update.
void Voltshell::writeFirmwareChunk(std::shared_ptr<const std::vector<FirmwareLoader::iHexLine>> lines,
                                   std::size_t lineIdx, std::function<void(float)> onProgressUpdate,
                                   std::function<void(bool)> onComplete)
{
    // Keeps the index within the list.
    if (lineIdx >= lines->size())
        return;
    std::weak_ptr<Voltshell> weak = weak_from_this();
    serialRequest([=](SessionManager &s) {
        s.sendFirmwareChunk((*lines)[lineIdx].toPayload(), [=](bool success, std::optional<Bytes>) {
            auto self = weak.lock();
            if (!self) {
                onComplete(false);
                return;
            }
            const std::size_t n = lines->size();
            if (!success) {
                // A record the case did not take leaves the image incomplete: stop here.
                LogError(fmt::format("firmware record {} of {} failed", lineIdx + 1, n));
                self->fail(onComplete);
                return;
            }
            // The last record ends the chain without a progress call of 1.0; completion is told
            // through onComplete and UpdateFinished.
            if (lineIdx + 1 == n) {
                // The caller is told first, because UpdateFinished goes on to reset the case.
                onComplete(true);
                self->firmwareUpdateStateChanged(FirmwareUpdateState::UpdateFinished);
                return;
            }
            // The next record is queued before progress is reported, so slow progress handlers do
            // not delay it.
            self->writeFirmwareChunk(lines, lineIdx + 1, onProgressUpdate, onComplete);
            self->firmwareUpdateStateChanged(FirmwareUpdateState::Updating);
            // With four records the reported values are 0.25, 0.5 and 0.75, after the 0.0 sent by
            // uploadImage.
            const float progress = float(lineIdx + 1) / float(n);
            onProgressUpdate(progress);
            self->report([progress](VoltshellDelegate &d) { d.voltshellDidUpdateFirmwareProgress(progress); });
        });
    });
}

}  // namespace voltshell
