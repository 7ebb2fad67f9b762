#pragma once
// The app's one object for the second case: watches the accessory port, opens and
// closes the session, publishes connection, shutter, charger and firmware-update
// state to one delegate, sends the case's commands with one completion each, reads
// the battery from the case's fuel gauge (every 300 s while the session is open),
// checks the firmware file server for newer firmware and uploads a verified image
// into the slot the case does not run.
//
// Firmware comes over HTTPS only; an image goes to the case only when its digest and
// signature match the stored firmware information for this case's USB id and for the
// slot it is written to (the one the case does not run, as the case reports it now),
// and the release is newer than the firmware the case runs. Anything else is refused
// before the first byte goes to the case (`zentrixDidRefuseFirmware`, completion
// false). A signed image that holds no record is refused too, but ends the update
// without a completion, as the case would: nothing further happens, and the update
// state goes back to None (nothing to install).
//
// Thread rules: main thread. Reports, completions, timers and HTTP answers arrive
// there; requests are queued on the main queue.

#include <VantorZentrix/CommandThrottler.h>
#include <VantorZentrix/FirmwareManifest.h>
#include <VantorZentrix/Packet.h>
#include <VantorZentrix/SessionManager.h>

#include <Platform/Defaults/Suite.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::accessory {
class AccessoryManager;
}
namespace platform::net {
class Client;
}
namespace voltshell {
class AccessoryWatch;
}
namespace platform::device {
class DeviceState;
}

namespace zentrix {

class ZentrixDelegate {
public:
    virtual ~ZentrixDelegate() = default;
    virtual void zentrixDidChangeConnectionState(ConnectionState) {}
    virtual void zentrixDidChangeShutterState(ShutterButtonState) {}
    virtual void zentrixDidChangeFirmwareUpdateState(FirmwareUpdateState) {}
    virtual void zentrixDidDetectQiCharger(bool) {}
    virtual void zentrixDidDetectUSBCharger(bool) {}
    virtual void zentrixDidUpdateBatteryLevel(float) {}
    virtual void zentrixShouldRefreshPhoneCharging() {}
    virtual void zentrixDidChangePhoneCharging(bool) {}
    virtual void zentrixDidReceiveStatus() {}
    // A firmware image or the firmware information was refused before anything was sent.
    virtual void zentrixDidRefuseFirmware(const std::string & /*reason*/) {}
};

struct ZentrixConfig {
    std::shared_ptr<platform::defaults::Suite> defaults;                      // null: in memory
    std::shared_ptr<platform::accessory::AccessoryManager> accessoryManager;  // null: the process's
    std::shared_ptr<platform::device::DeviceState> device;                    // null: the process's
    std::string protocolString = "com.vantor.voltshell2";
    // The accessory protocols the app declares (its information entry
    // "UISupportedExternalAccessoryProtocols"); none: the app declares none.
    std::optional<std::vector<std::string>> declaredProtocols;
    std::string keyPrefix = "com.vantor.zentrix";      // installed, available, file information
    std::string familyKeyPrefix = "com.vantor.cases";  // the available firmware's description
    std::string firmwareServer = "https://firmware.vantor.com/";
    std::uint16_t usbVendorId = 0x1209;
    std::uint16_t usbProductId = 0x5644;
    std::shared_ptr<const platform::net::Client> httpClient;  // null: HTTPS-only default client
    std::optional<voltshell::Ed25519PublicKey> publicKey;      // null: the built-in key
    SessionSettings session;
};

class Zentrix : public SessionManagerDelegate, public std::enable_shared_from_this<Zentrix> {
public:
    static constexpr auto kBatteryInterval = std::chrono::seconds(300);

    static std::shared_ptr<Zentrix> shared();
    static void configureShared(ZentrixConfig config);
    static std::shared_ptr<Zentrix> make(ZentrixConfig config);
    ~Zentrix() override;

    std::weak_ptr<ZentrixDelegate> delegate;
    // The firmware images' folder: "test" while set, else "release".
    bool isInDebugMode = true;

    void connect();
    void disconnect();

    ConnectionState connectionState() const { return connState_; }
    FirmwareUpdateState fwUpdateState() const { return fwUpdateState_; }
    ShutterButtonState shutterState() const { return shutterState_; }
    bool isDeviceConnected();
    std::optional<std::string> firmwareRevision();
    std::optional<std::string> availableFirmwareRevision();
    std::optional<std::string> availableFirmwareMessage();
    std::optional<platform::defaults::Value::Array> availableFirmwareFilesInfo();
    std::optional<std::uint8_t> firmwareSlot() const { return fwSlot_; }
    bool shutterNativeModeEnabled() const { return shutterNativeModeEnabled_; }
    bool shutterAppLaunchEnabled() const { return shutterAppLaunchEnabled_; }
    bool phoneChargingEnabled() const { return phoneChargingEnabled_; }
    bool batteryTimerRunning() const { return batteryTimer_ != nullptr; }
    const std::shared_ptr<SessionManager> &sessionManager() const { return sessionManager_; }

    // Battery level (0..1), phone charging, installed version; only when both reads answer.
    void requestInitialState(std::function<void(float, bool, std::string)> onComplete = {});
    void requestBatteryLevel(std::function<void(float)> onComplete = {});
    void setShutterMode(bool toNative, bool appLaunchEnabled, std::function<void(bool)> onComplete = {});
    void setPhoneCharging(bool chargePhone, std::function<void(bool)> onComplete = {});
    void requestFirmwareRev(std::function<void(bool, std::optional<std::string>)> onComplete = {});
    void setShippingMode(std::function<void(bool)> onComplete = {});
    // One fuel-gauge register converted as its kind says (none when the read fails).
    void requestFuelGauge(FuelGagueInfo reg, std::function<void(std::optional<float>)> onComplete);
    // Hours until empty; none when a read fails or no current flows.
    void requestTimeToEmpty(std::function<void(std::optional<float>)> onComplete);
    // The fuel gauge's registers one by one, each converted as requestFuelGauge does:
    // state of charge (0..1), capacities in mAh, current in mA, cell voltages in V,
    // time to full in hours, age and cycles as fractions. None when the read fails.
    using FuelGaugeCompletion = std::function<void(std::optional<float>)>;
    void requestRepSOC(FuelGaugeCompletion onComplete) { requestFuelGauge(FuelGagueInfo::RepSOC, std::move(onComplete)); }
    void requestBattRepCap(FuelGaugeCompletion onComplete) { requestFuelGauge(FuelGagueInfo::RepCap, std::move(onComplete)); }
    void requestBattFullCapacity(FuelGaugeCompletion onComplete) { requestFuelGauge(FuelGagueInfo::FullCapacity, std::move(onComplete)); }
    void requestAvgCurrent(FuelGaugeCompletion onComplete) { requestFuelGauge(FuelGagueInfo::AvgCurrent, std::move(onComplete)); }
    void requestTimeToFull(FuelGaugeCompletion onComplete) { requestFuelGauge(FuelGagueInfo::TimeToFull, std::move(onComplete)); }
    void requestAgeForecast(FuelGaugeCompletion onComplete) { requestFuelGauge(FuelGagueInfo::AgeForecast, std::move(onComplete)); }
    void requestAge(FuelGaugeCompletion onComplete) { requestFuelGauge(FuelGagueInfo::Age, std::move(onComplete)); }
    void requestCycles(FuelGaugeCompletion onComplete) { requestFuelGauge(FuelGagueInfo::Cycles, std::move(onComplete)); }
    void requestVFRemCap(FuelGaugeCompletion onComplete) { requestFuelGauge(FuelGagueInfo::VFRemCap, std::move(onComplete)); }
    void requestRepFullCap(FuelGaugeCompletion onComplete) { requestFuelGauge(FuelGagueInfo::RepFullCap, std::move(onComplete)); }
    void requestVCell(FuelGaugeCompletion onComplete) { requestFuelGauge(FuelGagueInfo::VCell, std::move(onComplete)); }
    void requestAvgVCell(FuelGaugeCompletion onComplete) { requestFuelGauge(FuelGagueInfo::AvgVCell, std::move(onComplete)); }

    void checkForFirmwareUpdateAvailability();
    // Uploads the image at `path` (HTTPS; none: the stored file information's) after
    // checking it against the stored signed firmware information.
    void updateFirmware(std::optional<std::string> path, bool isBootloader, std::function<void(float)> onDownloadProgress,
                        std::function<void(float)> onProgressUpdate, std::function<void(bool)> onComplete);
    void firmwareUpdateStateChanged(FirmwareUpdateState state);

    // SessionManagerDelegate.
    void connectionStateChanged(ConnectionState connectionState) override;
    void shutterStateChanged(ShutterButtonState shutterState) override;
    void qiChargerDetected(bool detected) override;
    void usbChargerDetected(bool detected) override;
    void firmwareSlotChanged(std::uint8_t slot) override;

private:
    explicit Zentrix(ZentrixConfig config);
    void setUp();
    std::shared_ptr<platform::accessory::Accessory> getAccessory();
    void openConnection();
    void closeConnection();
    void accessoryConnected(const std::shared_ptr<platform::accessory::Accessory> &ea);
    void accessoryDisconnected(const std::shared_ptr<platform::accessory::Accessory> &ea);
    void serialRequest(std::function<void(SessionManager &)> request);
    void readRegister(FuelGagueInfo reg, std::function<void(std::optional<Bytes>)> onData);
    // Reads every register; `done` gets their data in the order asked for, once all answered.
    void readRegisters(std::vector<FuelGagueInfo> regs,
                       std::function<void(const std::vector<std::optional<Bytes>> &)> done);
    void startBatteryLevelTimer();
    void stopBatteryLevelTimer();
    void chargerDetected(bool detected);
    void report(const std::function<void(ZentrixDelegate &)> &call);
    void refuse(const std::string &reason, const std::function<void(bool)> &onComplete);
    std::optional<std::string> installedVersion();
    std::string folderAddress() const;
    std::string key(std::string_view suffix) const { return config_.keyPrefix + std::string(suffix); }
    void uploadImage(std::string image, FirmwareManifest manifest, FirmwareSlot slot, bool isBootloader,
                     std::function<void(float)> onDownloadProgress, std::function<void(float)> onProgressUpdate,
                     std::function<void(bool)> onComplete);
    void writeFirmwareChunk(std::shared_ptr<const std::vector<Bytes>> lines, std::size_t lineIdx,
                            std::function<void(float)> onProgressUpdate, std::function<void(bool)> onComplete);

    ZentrixConfig config_;
    std::shared_ptr<platform::defaults::Suite> defaults_;
    std::shared_ptr<platform::accessory::AccessoryManager> manager_;
    std::shared_ptr<const platform::net::Client> http_;
    std::unique_ptr<voltshell::AccessoryWatch> watch_;
    std::shared_ptr<SessionManager> sessionManager_;
    CommandThrottler commandThrottler_{0.5};
    ConnectionState connState_ = ConnectionState::Disconnected;
    ShutterButtonState shutterState_ = ShutterButtonState::None;
    FirmwareUpdateState fwUpdateState_ = FirmwareUpdateState::None;
    bool shutterNativeModeEnabled_ = false;
    bool shutterAppLaunchEnabled_ = false;
    bool phoneChargingEnabled_ = false;
    std::optional<std::uint8_t> fwSlot_;
    bool qiDetected_ = false;
    bool usbDetected_ = false;
    std::shared_ptr<platform::dispatch::Timer> batteryTimer_;
};

}  // namespace zentrix
