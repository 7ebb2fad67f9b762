/*
 * Offers the case's functions to the app: connection, battery, charging, shutter and firmware
 * update. Commands are posted to the main queue and go out through the session manager; its
 * reports come back to this object, which keeps the last known state and passes changes to the
 * app's delegate. The firmware version is stored when the case reports it, and later choices read
 * it from there: the battery scale, the register set and whether an update is newer. An update
 * runs as a chain from check to download, verification, start and then one record after another,
 * where each step begins only when the one before has succeeded.
 */
#include <VantorZentrix/Zentrix.h>

#include <VantorZentrix/FuelGauge.h>

#include <VantorVoltshell/AccessoryWatch.h>
#include <VantorVoltshell/Log.h>
#include <VantorVoltshell/SessionSupport.h>
#include <VantorVoltshell/Version.h>

#include <Platform/Accessory/Accessory.h>
#include <Platform/Device/DeviceState.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Net/Http.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <mutex>

namespace zentrix {

namespace dispatch = platform::dispatch;
using platform::defaults::Value;
using voltshell::LogDebug;
using voltshell::LogError;
using voltshell::LogPlain;

namespace {

// Guards sharedConfig, which may be set on one thread while another creates the shared instance.
std::mutex sharedConfigMutex;
ZentrixConfig sharedConfig;

// Largest firmware information file that is read (as for the battery case).
constexpr std::size_t kMaxFirmwareInfoBytes = 64 * 1024;

// A missing entry and an entry that isn't a string give the same empty result.
std::optional<std::string> member(const Value::Dictionary &dict, const char *name)
{
    auto it = dict.find(name);
    return it != dict.end() && it->second.string() ? std::optional(*it->second.string()) : std::nullopt;
}

}  // namespace

// Takes effect only before the first call of shared(), which reads the configuration once.
void Zentrix::configureShared(ZentrixConfig config)
{
    std::lock_guard lock(sharedConfigMutex);
    sharedConfig = std::move(config);
}

std::shared_ptr<Zentrix> Zentrix::shared()
{
    // The language runs this initialiser once, even if several threads call at the same time. The
    // lock inside only protects the read of the configuration.
    static const std::shared_ptr<Zentrix> instance = [] {
        std::lock_guard lock(sharedConfigMutex);
        return make(sharedConfig);
    }();
    return instance;
}

std::shared_ptr<Zentrix> Zentrix::make(ZentrixConfig config)
{
    auto self = std::shared_ptr<Zentrix>(new Zentrix(std::move(config)));
    // Set-up can't be part of the constructor: weak_from_this() gives an empty pointer until a
    // shared_ptr owns the object.
    self->setUp();
    return self;
}

Zentrix::Zentrix(ZentrixConfig config) : config_(std::move(config)) {}

Zentrix::~Zentrix()
{
    stopBatteryLevelTimer();
}

void Zentrix::setUp()
{
    voltshell::logDeclaredProtocol(config_.declaredProtocols, config_.protocolString);
    defaults_ = config_.defaults ? config_.defaults : std::make_shared<platform::defaults::MemorySuite>();
    manager_ = config_.accessoryManager ? config_.accessoryManager : platform::accessory::AccessoryManager::shared();
    platform::accessory::AccessoryModel model;
    model.vendorId = config_.usbVendorId;
    model.productId = config_.usbProductId;
    model.name = "Second Case";
    model.manufacturer = "Vantor";
    model.protocolStrings = {config_.protocolString};
    manager_->addModel(model);
    watch_ = std::make_unique<voltshell::AccessoryWatch>(manager_, config_.protocolString);
    // A client handed in is used as it is; only the one made here is limited to HTTPS.
    if (config_.httpClient) {
        http_ = config_.httpClient;
    } else {
        platform::net::ClientOptions options;
        options.httpsOnly = true;
        http_ = std::make_shared<platform::net::Client>(options);
    }
    // The session is set up on the main queue; requests queued after this run after it.
    std::weak_ptr<Zentrix> weak = weak_from_this();
    dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Until this block has run there is no session manager, which is why its users check for
        // null.
        self->sessionManager_ = std::make_shared<SessionManager>(self->config_.protocolString, self->config_.session);
        self->sessionManager_->setDelegate(weak);
    });
}

// The delegate is held weakly and locked for the length of the call; without one the report is
// dropped.
void Zentrix::report(const std::function<void(ZentrixDelegate &)> &call)
{
    if (auto d = delegate.lock())
        call(*d);
}

// ---- the accessory and its connection

std::shared_ptr<platform::accessory::Accessory> Zentrix::getAccessory() { return watch_->find(); }

bool Zentrix::isDeviceConnected()
{
    auto ea = getAccessory();
    if (!ea)
        return false;
    connState_ = ea->isConnected() ? ConnectionState::Connected : ConnectionState::Disconnected;
    return ea->isConnected();
}

std::optional<std::string> Zentrix::installedVersion()
{
    // The version is the one last stored, not a fresh reading, and it counts only while an
    // accessory is found. Without one the battery code treats the version as unknown and an update
    // is refused.
    return getAccessory() ? defaults_->string(key(".firmwareversion")) : std::nullopt;
}

std::optional<std::string> Zentrix::firmwareRevision() { return installedVersion(); }

std::optional<std::string> Zentrix::availableFirmwareRevision()
{
    return getAccessory() ? defaults_->string(key(".available.firmwareversion")) : std::nullopt;
}

std::optional<std::string> Zentrix::availableFirmwareMessage()
{
    return getAccessory() ? defaults_->string(config_.familyKeyPrefix + ".available.firmware.description")
                          : std::nullopt;
}

std::optional<Value::Array> Zentrix::availableFirmwareFilesInfo()
{
    return watch_->storedFileInfo(*defaults_, key(".available.firmware.fileInfo"));
}

void Zentrix::connect()
{
    LogDebug("starting EA connection monitoring");
    std::weak_ptr<Zentrix> weak = weak_from_this();
    watch_->observe(weak, &Zentrix::accessoryConnected, &Zentrix::accessoryDisconnected);
    // The observer is registered first, then an accessory that was already attached is picked up
    // here.
    if (auto ea = getAccessory()) {
        connState_ = ea->isConnected() ? ConnectionState::Connected : ConnectionState::Disconnected;
        if (ea->isConnected()) {
            report([](ZentrixDelegate &d) { d.zentrixDidChangeConnectionState(ConnectionState::Connected); });
            // Opening is queued behind the block from setUp that creates the session manager, so
            // connect() may be called right after make().
            dispatch::Queue::main()->async([weak] {
                if (auto self = weak.lock())
                    self->openConnection();
            });
        }
    }
}

void Zentrix::disconnect()
{
    LogDebug("stopping EA connection monitoring");
    // Observing stops first, so that no connect event opens a session while this one is being
    // closed.
    watch_->stopObserving();
    closeConnection();
}

void Zentrix::openConnection()
{
    auto ea = getAccessory();
    if (!ea) {
        LogError("could not find EAAccessory, cannot open connection");
        return;
    }
    if (sessionManager_)
        sessionManager_->openSession(ea);
}

// How an update ends depends on its state at this point. In Updating, records are still missing
// and it has failed; in Reset, the case has accepted the last record and its going away completes
// the update. The session is closed last, and the Disconnected report comes back from there
// through connectionStateChanged.
void Zentrix::closeConnection()
{
    LogDebug("closing EASession");
    watch_->forget();
    // An update cut short fails here and stays failed: the records' replies, failed
    // with the session, find it so and report nothing twice.
    if (fwUpdateState_ == FirmwareUpdateState::Updating)
        firmwareUpdateStateChanged(FirmwareUpdateState::UpdateFailed);
    else if (fwUpdateState_ == FirmwareUpdateState::Reset)
        report([](ZentrixDelegate &d) { d.zentrixDidChangeFirmwareUpdateState(FirmwareUpdateState::UpdateFinished); });
    if (sessionManager_)
        sessionManager_->closeSession();
}

void Zentrix::accessoryConnected(const std::shared_ptr<platform::accessory::Accessory> &ea)
{
    if (!ea || !watch_->supports(*ea)) {
        LogError("connected accessory does not support Voltshell protocol");
        return;
    }
    // The accessory is adopted first, because openConnection looks it up again through the watch.
    watch_->adopt(ea);
    connectionStateChanged(ConnectionState::Connected);
    openConnection();
}

void Zentrix::accessoryDisconnected(const std::shared_ptr<platform::accessory::Accessory> &ea)
{
    if (!ea || !watch_->supports(*ea)) {
        LogError("disconnected accessory does not support Voltshell protocol");
        return;
    }
    LogDebug("Voltshell disconnected!");
    closeConnection();
}

// ---- session reports

void Zentrix::connectionStateChanged(ConnectionState state)
{
    // Successful replies report SessionOpen again and again. Without this check each of them would
    // restart the battery timer, which might then never run out, and the app would hear of changes
    // that are none.
    if (state == connState_)
        return;
    // The battery is polled only while the session is open in normal mode. Entering Bootloader
    // stops the timer, which keeps register reads out of an update.
    if (state == ConnectionState::SessionOpen)
        startBatteryLevelTimer();
    else
        stopBatteryLevelTimer();
    connState_ = state;
    report([state](ZentrixDelegate &d) { d.zentrixDidChangeConnectionState(state); });
}

void Zentrix::shutterStateChanged(ShutterButtonState state)
{
    // The first report comes before the new state is stored, the second after it, so a delegate
    // that needs the old state can compare in the first.
    report([state](ZentrixDelegate &d) { d.zentrixDidChangeShutterState(state); });
    shutterState_ = state;
    report([](ZentrixDelegate &d) { d.zentrixDidReceiveStatus(); });
}

// Switches phone charging on when a charger appears. phoneChargingEnabled_ changes only once the
// case has confirmed, so further detections can still pass the check in the meantime; the
// throttler keeps them from each sending a command.
void Zentrix::chargerDetected(bool detected)
{
    if (!detected || phoneChargingEnabled_)
        return;
    std::weak_ptr<Zentrix> weak = weak_from_this();
    commandThrottler_.throttle([weak] {
        if (auto self = weak.lock())
            self->setPhoneCharging(true);
    });
}

void Zentrix::qiChargerDetected(bool detected)
{
    qiDetected_ = detected;
    report([detected](ZentrixDelegate &d) { d.zentrixDidDetectQiCharger(detected); });
    chargerDetected(detected);
}

void Zentrix::usbChargerDetected(bool detected)
{
    usbDetected_ = detected;
    report([detected](ZentrixDelegate &d) { d.zentrixDidDetectUSBCharger(detected); });
    chargerDetected(detected);
}

void Zentrix::firmwareSlotChanged(std::uint8_t slot) { fwSlot_ = slot; }

// ---- battery

void Zentrix::startBatteryLevelTimer()
{
    // An earlier timer is cancelled first, so two never poll at once.
    stopBatteryLevelTimer();
    std::weak_ptr<Zentrix> weak = weak_from_this();
    batteryTimer_ = voltshell::startMainTimer(kBatteryInterval, kBatteryInterval, [weak] {
        if (auto self = weak.lock())
            self->requestBatteryLevel();
    });
}

void Zentrix::stopBatteryLevelTimer()
{
    if (!batteryTimer_)
        return;
    batteryTimer_->cancel();
    batteryTimer_.reset();
}

// ---- commands

void Zentrix::serialRequest(std::function<void(SessionManager &)> request)
{
    // Session manager calls are posted to the main queue and keep the order in which they were
    // made. The weak reference means that a request still queued doesn't keep this object alive;
    // once the object is gone, the request isn't run.
    std::weak_ptr<Zentrix> weak = weak_from_this();
    dispatch::Queue::main()->async([weak, request = std::move(request)] {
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

void Zentrix::readRegister(FuelGagueInfo reg, std::function<void(std::optional<Bytes>)> onData)
{
    serialRequest([reg, onData = std::move(onData)](SessionManager &s) {
        s.sendAppCommandPacket(AppCommandByte::FuelGague, {std::uint8_t(reg)},
                               [onData](bool success, std::optional<Bytes> data) {
                                   // What reaches onData is either nothing or at least two bytes.
                                   // The register decoders need no more than that, so callers may
                                   // rely on them giving a value.
                                   onData(success && data && data->size() >= 2 ? std::move(data) : std::nullopt);
                               });
    });
}

namespace {
// Collects the answers of several requests: `done` runs once all have answered,
// each answer in its request's place whatever order the case answered in (replies
// are matched by command and register, not by the order of the requests).
struct Answers : std::enable_shared_from_this<Answers> {
    using Done = std::function<void(const std::vector<std::optional<Bytes>> &)>;
    std::vector<std::optional<Bytes>> data;
    // Counts failed answers too, so one register that can't be read doesn't hold up the others.
    std::size_t answered = 0;
    Done done;

    // n must be at least 1: done runs from an answer, so with no requests it would never run.
    static std::shared_ptr<Answers> make(std::size_t n, Done done)
    {
        auto answers = std::make_shared<Answers>();
        answers->data.resize(n);
        answers->done = std::move(done);
        return answers;
    }
    std::function<void(std::optional<Bytes>)> place(std::size_t i)
    {
        // Each function returned keeps the collector alive, so nobody else has to hold it. It must
        // be called once only, since a second call would be counted as another request's answer.
        // The count has no lock, so answers must not arrive on several threads at once.
        return [self = shared_from_this(), i](std::optional<Bytes> value) {
            self->data[i] = std::move(value);
            // With three requests the first two answers are only stored, and the third one runs
            // done.
            if (++self->answered == self->data.size())
                self->done(self->data);
        };
    }
};
}  // namespace

void Zentrix::readRegisters(std::vector<FuelGagueInfo> regs,
                            std::function<void(const std::vector<std::optional<Bytes>> &)> done)
{
    // The result has the order of regs: entry 0 belongs to regs[0] even if its reply came last.
    auto answers = Answers::make(regs.size(), std::move(done));
    for (std::size_t i = 0; i < regs.size(); ++i)
        readRegister(regs[i], answers->place(i));
}

// Reads charge and firmware version together, since the level can't be scaled without the version.
// The reports, the update check and onComplete follow only when both answers came and could be
// decoded.
void Zentrix::requestInitialState(std::function<void(float, bool, std::string)> onComplete)
{
    std::weak_ptr<Zentrix> weak = weak_from_this();
    auto answers = Answers::make(2, [weak, onComplete](const std::vector<std::optional<Bytes>> &data) {
        auto self = weak.lock();
        if (!self || !data[0] || !data[1])
            return;
        const auto soc = fuelgauge::stateOfCharge(*data[0]);
        const auto version = decodeFirmwareRevision(*data[1]);
        if (!soc || !version)
            return;
        (void)self->defaults_->set(self->key(".firmwareversion"), Value(*version));
        // installedVersion() reads what was stored just above, so the level is scaled for the
        // version the case has now and not for one from an earlier connection.
        const float level = fuelgauge::batteryLevel(*soc, self->installedVersion());
        auto device = self->config_.device ? self->config_.device : platform::device::current();
        // The charging state comes from the phone itself, not from the case. A full battery counts
        // as charging, an unknown state does not.
        const auto battery = device ? device->batteryState() : platform::device::BatteryState::unknown;
        const bool charging = battery == platform::device::BatteryState::charging
                              || battery == platform::device::BatteryState::full;
        self->report([](ZentrixDelegate &d) { d.zentrixDidReceiveStatus(); });
        self->report([level](ZentrixDelegate &d) { d.zentrixDidUpdateBatteryLevel(level); });
        self->report([charging](ZentrixDelegate &d) { d.zentrixDidChangePhoneCharging(charging); });
        // The check compares against the stored version, so it has to come after the version was
        // saved.
        self->checkForFirmwareUpdateAvailability();
        if (onComplete)
            onComplete(level, charging, *version);
    });
    readRegister(FuelGagueInfo::RepSOC, answers->place(0));
    serialRequest([reply = answers->place(1)](SessionManager &s) {
        // The success flag isn't looked at: what counts is whether data came that decodes to a
        // version.
        s.sendAppCommandPacket(AppCommandByte::RequestFirmareRev, {},
                               [reply](bool, std::optional<Bytes> data) { reply(std::move(data)); });
    });
}

void Zentrix::requestBatteryLevel(std::function<void(float)> onComplete)
{
    std::weak_ptr<Zentrix> weak = weak_from_this();
    // From 1.2.0 on, and for an unknown version, the charge register alone gives the level. Older
    // firmware needs two capacities as well, to correct a charge that reads too low.
    if (!fuelgauge::usesCombinedEstimate(installedVersion())) {
        readRegister(FuelGagueInfo::RepSOC, [weak, onComplete](std::optional<Bytes> data) {
            auto self = weak.lock();
            const auto soc = data ? fuelgauge::stateOfCharge(*data) : std::nullopt;
            if (!self || !soc)
                return;
            const float level = fuelgauge::batteryLevel(*soc, self->installedVersion());
            self->report([level](ZentrixDelegate &d) { d.zentrixDidUpdateBatteryLevel(level); });
            if (onComplete)
                onComplete(level);
        });
        return;
    }
    readRegisters({FuelGagueInfo::RepSOC, FuelGagueInfo::VFRemCap, FuelGagueInfo::RepFullCap},
                  [weak, onComplete](const std::vector<std::optional<Bytes>> &data) {
                      auto self = weak.lock();
                      // The estimate needs all three values; a single missing answer leaves the
                      // last reported level standing.
                      if (!self || !data[0] || !data[1] || !data[2])
                          return;
                      // The decoders can be dereferenced here because readRegister passes on no
                      // data shorter than two bytes. With a charge of 0.40 and capacities of 300
                      // and 500, the ratio 0.6 is the larger and becomes the level.
                      const auto level = fuelgauge::combinedEstimate(*fuelgauge::stateOfCharge(*data[0]),
                                                                     *fuelgauge::capacity(*data[1]),
                                                                     *fuelgauge::capacity(*data[2]));
                      // A full capacity of zero gives no estimate, and then nothing is reported.
                      if (!level)
                          return;
                      if (onComplete)
                          onComplete(*level);
                      self->report([level](ZentrixDelegate &d) { d.zentrixDidUpdateBatteryLevel(*level); });
                  });
}

void Zentrix::requestFuelGauge(FuelGagueInfo reg, std::function<void(std::optional<float>)> onComplete)
{
    readRegister(reg, [reg, onComplete](std::optional<Bytes> data) {
        if (!data) {
            onComplete(std::nullopt);
            return;
        }
        switch (reg) {
        case FuelGagueInfo::RepSOC: onComplete(fuelgauge::stateOfCharge(*data)); break;
        case FuelGagueInfo::AvgCurrent: onComplete(fuelgauge::averageCurrent(*data)); break;
        case FuelGagueInfo::VCell:
        case FuelGagueInfo::AvgVCell: onComplete(fuelgauge::cellVoltage(*data)); break;
        case FuelGagueInfo::TimeToFull: onComplete(fuelgauge::timeToFull(*data)); break;
        case FuelGagueInfo::Age: onComplete(fuelgauge::age(*data)); break;
        case FuelGagueInfo::Cycles: onComplete(fuelgauge::cycles(*data)); break;
        case FuelGagueInfo::AgeForecast: onComplete(fuelgauge::ageForecast(*data)); break;
        // Registers not named above are scaled as capacities. A new register with another scale
        // needs a case of its own, or its value is quietly wrong.
        default: onComplete(fuelgauge::capacity(*data)); break;
        }
    });
}

void Zentrix::requestTimeToEmpty(std::function<void(std::optional<float>)> onComplete)
{
    readRegisters({FuelGagueInfo::AvgCurrent, FuelGagueInfo::VFRemCap},
                  [onComplete](const std::vector<std::optional<Bytes>> &data) {
                      const auto current = data[0] ? fuelgauge::averageCurrent(*data[0]) : std::nullopt;
                      const auto remaining = data[1] ? fuelgauge::capacity(*data[1]) : std::nullopt;
                      // Either value missing, or a current of zero, gives an empty result. A
                      // current of -500 with 1500 remaining gives 3 hours.
                      onComplete(current && remaining ? fuelgauge::hoursToEmpty(*current, *remaining) : std::nullopt);
                  });
}

void Zentrix::setShutterMode(bool toNative, bool appLaunchEnabled, std::function<void(bool)> onComplete)
{
    std::weak_ptr<Zentrix> weak = weak_from_this();
    serialRequest([=](SessionManager &s) {
        s.sendAppCommandPacket(AppCommandByte::Shutter, {shutterModeByte(toNative, appLaunchEnabled)},
                               [=](bool success, std::optional<Bytes>) {
                                   // The modes are stored only when the case has accepted them, so
                                   // after a refusal or timeout they still show the last confirmed
                                   // setting.
                                   if (auto self = weak.lock(); self && success) {
                                       self->shutterNativeModeEnabled_ = toNative;
                                       self->shutterAppLaunchEnabled_ = appLaunchEnabled;
                                   }
                                   if (onComplete)
                                       onComplete(success);
                               });
    });
}

void Zentrix::setPhoneCharging(bool chargePhone, std::function<void(bool)> onComplete)
{
    std::weak_ptr<Zentrix> weak = weak_from_this();
    serialRequest([=](SessionManager &s) {
        s.sendAppCommandPacket(AppCommandByte::ChargePhone, {std::uint8_t(chargePhone ? 1 : 0)},
                               [=](bool success, std::optional<Bytes>) {
                                   // As with the shutter, the stored value and the delegate follow
                                   // the case's confirmation. The caller's onComplete, if there is
                                   // one, hears of a failure too.
                                   if (auto self = weak.lock(); self && success) {
                                       self->phoneChargingEnabled_ = chargePhone;
                                       self->report([=](ZentrixDelegate &d) { d.zentrixDidChangePhoneCharging(chargePhone); });
                                   }
                                   if (onComplete)
                                       onComplete(success);
                               });
    });
}

void Zentrix::requestFirmwareRev(std::function<void(bool, std::optional<std::string>)> onComplete)
{
    std::weak_ptr<Zentrix> weak = weak_from_this();
    serialRequest([=](SessionManager &s) {
        s.sendAppCommandPacket(AppCommandByte::RequestFirmareRev, {}, [=](bool success, std::optional<Bytes> data) {
            auto version = data ? decodeFirmwareRevision(*data) : std::nullopt;
            // A version that can be read is stored whatever the status said, while onComplete
            // reports success only if both are good.
            if (auto self = weak.lock(); self && version)
                (void)self->defaults_->set(self->key(".firmwareversion"), Value(*version));
            if (onComplete)
                onComplete(version && success, version);
        });
    });
}

void Zentrix::setShippingMode(std::function<void(bool)> onComplete)
{
    serialRequest([=](SessionManager &s) {
        s.sendAppCommandPacket(AppCommandByte::ShippingMode, {0x01}, [=](bool success, std::optional<Bytes>) {
            if (onComplete)
                onComplete(success);
        });
    });
}

// ---- firmware

void Zentrix::firmwareUpdateStateChanged(FirmwareUpdateState state)
{
    // Repeated states are swallowed, so the delegate hears each change once.
    if (state == fwUpdateState_)
        return;
    LogPlain(description(state));
    report([state](ZentrixDelegate &d) { d.zentrixDidChangeFirmwareUpdateState(state); });
    // Stored after the report: a delegate that reads the state during the call still sees the
    // previous one.
    fwUpdateState_ = state;
}

std::string Zentrix::folderAddress() const
{
    // A server stored in the settings takes precedence over the configured one. A slash is added
    // only if it is missing, so both spellings lead to the same folder.
    std::string server = defaults_->string(key(".firmware.server")).value_or(config_.firmwareServer);
    if (server.empty() || server.back() != '/')
        server += '/';
    return server + "firmware/zentrix/" + (isInDebugMode ? "test/" : "release/");
}

// Common end for an update that is turned down: logged, reported with its reason and completed
// with false. The update state isn't touched, so a caller that wants it changed must do that
// itself.
void Zentrix::refuse(const std::string &reason, const std::function<void(bool)> &onComplete)
{
    LogError("firmware refused: " + reason);
    report([&reason](ZentrixDelegate &d) { d.zentrixDidRefuseFirmware(reason); });
    if (onComplete)
        onComplete(false);
}

void Zentrix::checkForFirmwareUpdateAvailability()
{
    std::string server = defaults_->string(key(".firmware.server")).value_or(config_.firmwareServer);
    if (server.empty() || server.back() != '/')
        server += '/';
    // The small size limit belongs to a client of its own with otherwise equal options. Set on
    // http_, it would also cut off the download of the firmware image.
    platform::net::ClientOptions options = http_->options();
    options.maxResponseBytes = kMaxFirmwareInfoBytes;
    auto client = std::make_shared<platform::net::Client>(options);
    platform::net::Request request;
    request.url = server + "firmware/zentrix/test/FirmwareInfo.json";
    request.timeout = std::chrono::seconds(60);
    std::weak_ptr<Zentrix> weak = weak_from_this();
    // The block holds the client too, which keeps it alive until the answer has come.
    client->dataTask(request, [weak, client](std::expected<platform::net::Response, platform::net::NetError> response) {
        auto self = weak.lock();
        if (!self)
            return;
        // A failed fetch leaves the stored information and the update state as they were, so an
        // update found earlier stays on offer.
        if (!response || response->statusCode != 200) {
            LogError("firmware information not fetched");
            return;
        }
        // Parsing is told not to throw; bad input comes back as a discarded value, which the next
        // line tests.
        const auto json = nlohmann::json::parse(response->body, nullptr, false);
        if (json.is_discarded() || !json.is_object())
            return;
        auto manifest = parseFirmwareManifest(json);
        if (!manifest) {
            // Also the older format, whose one digest could not stand for both slots'
            // files: nothing is offered on its word.
            LogError(manifest.error().text());
            self->firmwareUpdateStateChanged(FirmwareUpdateState::None);
            return;
        }
        auto &d = *self->defaults_;
        (void)d.set(self->key(".available.firmwareversion"), Value(manifest->firmwareRevision));
        (void)d.set(self->config_.familyKeyPrefix + ".available.firmware.description", Value(manifest->description));
        self->firmwareUpdateStateChanged(availability(*manifest, self->installedVersion()));
        Value::Dictionary entry{{"fileNameSlotA", Value(manifest->slotA.fileName)},
                                {"fileNameSlotB", Value(manifest->slotB.fileName)},
                                {"description", Value(manifest->description)},
                                {"firmwareRevision", Value(manifest->firmwareRevision)}};
        // No address without a known slot: an image for the running slot is never offered.
        if (auto slot = targetSlot(self->fwSlot_)) {
            // Address, digest and signature are taken from the same slot, so they describe one and
            // the same file.
            const SlotImage &image = manifest->image(*slot);
            entry.emplace("slot", Value(std::string(slotName(*slot))));
            entry.emplace("sha256", Value(image.sha256));
            entry.emplace("signature", Value(image.signature));
            entry.emplace("URL", Value(self->folderAddress() + image.fileName));
        } else {
            // The entry is stored without an address in this case, and updateFirmware refuses an
            // entry that has none.
            LogError(slot.error().text());
        }
        (void)d.set(self->key(".available.firmware.fileInfo"), Value(Value::Array{Value(std::move(entry))}));
    });
}

void Zentrix::updateFirmware(std::optional<std::string> path, bool isBootloader,
                             std::function<void(float)> onDownloadProgress, std::function<void(float)> onProgressUpdate,
                             std::function<void(bool)> onComplete)
{
    // A battery read answered during the update would report SessionOpen and take the connection
    // out of Bootloader.
    stopBatteryLevelTimer();
    if (!sessionManager_) {
        LogError("no session manager exists");
        onComplete(false);
        return;
    }
    // Bootloader is accepted as well, so an update that broke off there can be started again.
    if (connState_ != ConnectionState::Bootloader && connState_ != ConnectionState::SessionOpen) {
        LogError("Session is not open!");
        onComplete(false);
        return;
    }
    const auto files = availableFirmwareFilesInfo();
    const Value::Dictionary *entry = files && !files->empty() ? (*files)[0].dictionary() : nullptr;
    const auto url = entry ? member(*entry, "URL") : std::nullopt;
    // A path given by the caller selects nothing; it may only repeat the listed address. The
    // download therefore always uses the address that was stored together with its slot, digest
    // and signature.
    if (!url || (path && *path != *url)) {
        refuse("the firmware file is not listed in the firmware information for this case's slot", onComplete);
        return;
    }
    const auto listedSlot = firmwareSlotNamed(member(*entry, "slot").value_or(""));
    if (!listedSlot) {
        refuse(ImageRefusal{ImageRefusal::Kind::signature, "no slot is listed for the file"}.text(), onComplete);
        return;
    }
    // Rebuilds just as much of the manifest as the verification needs, from the stored entry. Only
    // the listed slot is filled in; the other one stays empty.
    FirmwareManifest manifest;
    manifest.firmwareRevision = member(*entry, "firmwareRevision").value_or("");
    SlotImage &image = *listedSlot == FirmwareSlot::A ? manifest.slotA : manifest.slotB;
    image.sha256 = member(*entry, "sha256").value_or("");
    image.signature = member(*entry, "signature").value_or("");
    std::weak_ptr<Zentrix> weak = weak_from_this();
    platform::net::Request request;
    request.url = *url;
    request.timeout = std::chrono::seconds(60);
    LogBare("Loading file: " + *url);
    http_->dataTask(request, [=](std::expected<platform::net::Response, platform::net::NetError> response) {
        auto self = weak.lock();
        // Even when this object is gone, the caller still gets its answer.
        if (!self) {
            onComplete(false);
            return;
        }
        if (!response || response->statusCode != 200) {
            self->refuse("the firmware could not be downloaded", onComplete);
            return;
        }
        self->uploadImage(std::move(response->body), manifest, *listedSlot, isBootloader, onDownloadProgress,
                          onProgressUpdate, onComplete);
    });
}

// Decides whether a downloaded image may be written, then starts the transfer. Slot, key, image
// and version are checked in this order, and nothing is sent to the case before all of them have
// passed. The connection is checked last, right before the first packet.
void Zentrix::uploadImage(std::string image, FirmwareManifest manifest, FirmwareSlot slot, bool isBootloader,
                          std::function<void(float)> onDownloadProgress, std::function<void(float)> onProgressUpdate,
                          std::function<void(bool)> onComplete)
{
    using Refusal = ImageRefusal;
    // Where the image would be written now: the slot the case does not run, as it
    // reports it at this moment (it may have changed since the check).
    const auto writtenTo = targetSlot(fwSlot_);
    // With an image listed for slot A, a case that now takes slot B is refused: the file was built
    // for the other place.
    if (!writtenTo || *writtenTo != slot) {
        refuse(Refusal{Refusal::Kind::wrongSlot,
                       fmt::format("listed for {}, the case takes {}", slotName(slot),
                                   writtenTo ? slotName(*writtenTo) : std::string_view("no image"))}
                   .text(),
               onComplete);
        return;
    }
    const auto storedKey = defaults_->string(key(".firmware.publicKey"));
    // The stored key comes first, then the configured one, then the built-in one. A stored key
    // that can't be parsed ends the update; it doesn't fall back to the others.
    const auto publicKey = storedKey ? voltshell::parsePublicKey(*storedKey)
                                     : std::optional(config_.publicKey.value_or(voltshell::builtInFirmwarePublicKey()));
    if (!publicKey) {
        refuse("the firmware key setting is no key", onComplete);
        return;
    }
    // Four lower-case hex digits each, padded with zeros: 0x12 and 0xAB give "0012:00ab".
    const std::string usbId = fmt::format("{:04x}:{:04x}", config_.usbVendorId, config_.usbProductId);
    // Only a view of the downloaded bytes, so image has to stay unchanged while it is in use.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(image.data()), image.size());
    auto loaded = verifiedImage(bytes, manifest, *writtenTo, usbId, *publicKey);
    if (!loaded && loaded.error().kind == Refusal::Kind::noRecords) {
        // Nothing to write: the update ends here with its refusal, and the release is
        // no update to offer.
        firmwareUpdateStateChanged(FirmwareUpdateState::None);
        refuse(loaded.error().text(), onComplete);
        return;
    }
    if (!loaded) {
        refuse(loaded.error().text(), onComplete);
        return;
    }
    // Never back, and never the same release again: the revision the image is signed
    // for must be newer than the one the case reported, whatever was stored as available.
    const auto installed = installedVersion();
    // Equal counts as not newer: with 1.2.0 installed, 1.2.0 and 1.1.9 are refused and 1.2.1
    // passes. Without a known installed version there is nothing to compare with, so that is
    // refused too.
    if (!installed || installed->empty() || voltshell::compareVersions(manifest.firmwareRevision, *installed) <= 0) {
        refuse(Refusal{Refusal::Kind::notNewer, fmt::format("{} after {}", manifest.firmwareRevision,
                                                            installed.value_or("an unknown version"))}
                   .text(),
               onComplete);
        return;
    }
    // Reported once, after the checks, so 1.0 means downloaded and accepted. No values in between
    // are given.
    if (onDownloadProgress)
        onDownloadProgress(1.0f);
    // Checked again, since the connection may have been lost while the file was loading.
    if (!sessionManager_ || (connState_ != ConnectionState::Bootloader && connState_ != ConnectionState::SessionOpen)) {
        LogError("Session is not open!");
        onComplete(false);
        return;
    }
    // The records are shared read-only along the chain of callbacks, so passing them on copies a
    // pointer and not the image.
    auto lines = std::make_shared<const std::vector<Bytes>>(loaded->binLines());
    std::weak_ptr<Zentrix> weak = weak_from_this();
    LogBare("Sending Start Firmware Update");
    // This also fails whatever requests were still waiting, so the start command has the queue to
    // itself.
    sessionManager_->sendFirmwareUpdateStart(loaded->startPayload(isBootloader), [=](bool success, std::optional<Bytes>) {
        auto self = weak.lock();
        if (!self || !success) {
            LogError("the case refused the firmware update");
            onComplete(false);
            return;
        }
        // The session manager has usually reported Bootloader already from the same reply, and
        // then this call changes nothing.
        self->connectionStateChanged(ConnectionState::Bootloader);
        self->firmwareUpdateStateChanged(FirmwareUpdateState::UpdateStarted);
        if (lines->empty())
            return;  // nothing further (refused above; kept so no record is ever read past the end)
        // The first record is only queued here. The state is therefore Updating before its answer
        // can arrive, which the failure path in writeFirmwareChunk depends on.
        self->writeFirmwareChunk(lines, 0, onProgressUpdate, onComplete);
        LogBare("Starting Firmware Update");
        self->firmwareUpdateStateChanged(FirmwareUpdateState::Updating);
        onProgressUpdate(0.0f);
    });
}

// Sends one record and, once the case has accepted it, calls itself for the next. Records thus
// arrive in order with one outstanding at a time. Each step goes through the main queue, so the
// call stack doesn't grow with the number of records.
void Zentrix::writeFirmwareChunk(std::shared_ptr<const std::vector<Bytes>> lines, std::size_t lineIdx,
                                 std::function<void(float)> onProgressUpdate, std::function<void(bool)> onComplete)
{
    if (lineIdx >= lines->size())
        return;
    std::weak_ptr<Zentrix> weak = weak_from_this();
    serialRequest([=](SessionManager &s) {
        s.sendFirmwareChunk((*lines)[lineIdx], [=](bool success, std::optional<Bytes>) {
            auto self = weak.lock();
            if (!self || !success) {
                // Unanswered in time, refused, or the case went: the update failed, and
                // whoever follows the state hears it (not only the caller).
                LogError("chunk failed");
                // When the connection was closed, closeConnection has already set UpdateFailed,
                // and the state must not be reported again from here.
                if (self && self->fwUpdateState_ == FirmwareUpdateState::Updating)
                    self->firmwareUpdateStateChanged(FirmwareUpdateState::UpdateFailed);
                onComplete(false);
                return;
            }
            const std::size_t n = lines->size();
            if (lineIdx + 1 == n) {
                // Reset is set before the end command goes out, so a case that drops the
                // connection while restarting is seen as finished and not as failed.
                self->firmwareUpdateStateChanged(FirmwareUpdateState::Reset);
                // No callback is given, as the reply to the end command decides nothing.
                if (self->sessionManager_)
                    self->sessionManager_->sendFirmwareUpdateEnd({});
                // True means that the case accepted every record. Whether it came back with the
                // new version shows only when the version is read again.
                onComplete(true);
                return;
            }
            self->writeFirmwareChunk(lines, lineIdx + 1, onProgressUpdate, onComplete);
            LogBare("Starting Firmware Update");
            // With 4 records the answers to the first three give 0.25, 0.5 and 0.75. The last one
            // is announced through onComplete and not as 1.0.
            onProgressUpdate(float(lineIdx + 1) / float(n));
        });
    });
}

}  // namespace zentrix
