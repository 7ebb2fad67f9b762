#pragma once
// The app's one object for the battery case: watches the accessory port, opens and
// closes the session, publishes connection, shutter, battery and charging state,
// sends the case's commands with one completion each, polls cases whose firmware
// does not report by itself, checks the firmware file server for newer firmware and
// uploads verified firmware.
//
// Firmware comes over HTTPS only; an image goes to the case only when its SHA-256
// matches the signed manifest of the firmware information (FirmwareSignature.h),
// the manifest names this case's model and a release newer than the installed one,
// and every Intel-hex record checks out. Anything else is refused before the first
// byte goes to the case, with a FirmwareRefusal the app can show.
//
// The firmware information is fetched and decoded off the main thread and may hold
// at most kMaxFirmwareInfoBytes.
//
// Thread rules: main thread. Reports, completions, timers and HTTP answers arrive
// there; calls made elsewhere are moved there.

#include <VantorVoltshell/CaseValues.h>
#include <VantorVoltshell/FirmwareImage.h>
#include <VantorVoltshell/Packet.h>
#include <VantorVoltshell/SessionManager.h>

#include <Platform/Defaults/Suite.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::accessory {
class AccessoryManager;
class Accessory;
}  // namespace platform::accessory
namespace platform::net {
class Client;
}
namespace platform::dispatch {
class Timer;
}

namespace voltshell {

class AccessoryWatch;

// Why a firmware image was refused before any of it was sent to the case.
struct FirmwareRefusal {
    enum class Kind : std::uint8_t {
        noManifest,        // no entry of the firmware information names the file
        manifestTooLarge,  // the firmware information is larger than a manifest can be
        invalidManifest,   // the firmware information is no JSON object
        wrongModel,        // the file is built for another case model
        notNewer,          // the release is not newer than the installed firmware
        downloadFailed,    // the image could not be fetched
        signature,         // the image does not match its signed manifest (detail says how)
        invalidImage,      // the image is no valid Intel-hex image (detail names the line)
    };
    Kind kind;
    std::string detail;
    // The message shown to the user.
    std::string text() const;
};

// Largest firmware information file that is read.
inline constexpr std::size_t kMaxFirmwareInfoBytes = 64 * 1024;

class VoltshellDelegate {
public:
    virtual ~VoltshellDelegate() = default;
    virtual void voltshellDidChangeConnectionState(ConnectionState) {}
    virtual void voltshellDidChangeShutterState(ShutterButtonState) {}
    virtual void voltshellDidChangeFirmwareUpdateState(FirmwareUpdateState) {}
    virtual void voltshellDidUpdateFirmwareProgress(float) {}
    virtual void voltshellDidUpdateVoltages(const CaseVoltages &) {}
    virtual void voltshellDidChangeBatteryLevel(BatteryLevel) {}
    virtual void voltshellDidUpdateBatteryPercent(float) {}
    virtual void voltshellDidUpdateCaseState(const CaseState &) {}
    // A firmware image or the firmware information was refused (the update state
    // becomes UpdateFailed for an image).
    virtual void voltshellDidRefuseFirmware(const FirmwareRefusal &) {}
};

// Settings of the facade. Keys of the settings suite that override defaults:
// <keyPrefix>.firmware.server (base address) and <keyPrefix>.firmware.publicKey (hex).
struct VoltshellConfig {
    std::shared_ptr<platform::defaults::Suite> defaults;                      // null: in memory
    std::shared_ptr<platform::accessory::AccessoryManager> accessoryManager;  // null: the process's
    std::string protocolString = "com.vantor.voltshell";
    std::string keyPrefix = "com.vantor.voltshell";
    std::string firmwareServer = "https://firmware.vantor.com/";
    std::uint16_t usbVendorId = 0x1209;
    std::uint16_t usbProductId = 0x5643;
    std::shared_ptr<const platform::net::Client> httpClient;  // null: HTTPS-only default client
    std::chrono::milliseconds requestTimeout{3000};
    BatterySmoothing *smoothing = nullptr;  // null: the process's
    std::string modelName;                  // empty: the device's
    // The accessory protocols the app declares (its information entry
    // "UISupportedExternalAccessoryProtocols"); none: the app declares none.
    std::optional<std::vector<std::string>> declaredProtocols;
};

class Voltshell : public DeviceStateDelegate, public std::enable_shared_from_this<Voltshell> {
public:
    static std::shared_ptr<Voltshell> shared();
    // The settings of the process's facade (the app's standard defaults suite, …);
    // used by the first shared(), so the app calls it before.
    static void configureShared(VoltshellConfig config);
    static std::shared_ptr<Voltshell> make(VoltshellConfig config);
    ~Voltshell() override;

    std::weak_ptr<VoltshellDelegate> delegate;
    bool isInDebugMode = false;
    const std::string protocolString;

    void connect();
    void disconnect();
    void logMessage(const std::string &message);

    // Published state.
    ConnectionState connectionState() const { return connState_; }
    ShutterButtonState shutterState() const { return shutterButtonState_; }
    FirmwareUpdateState firmwareUpdateState() const { return fwUpdateState_; }
    bool isDeviceConnected();
    bool isShutterModeNative() const { return isShutterFunctionNative_.value_or(false); }
    bool isPhoneChargingEnabled() const { return phoneChargingEnabled_.value_or(true); }
    USBPowerSourceState powerSource() const { return USBPowerSourceState::None; }
    USBPowerSourceCurrent powerCurrent() const { return USBPowerSourceCurrent::mA100; }
    std::optional<std::string> name();
    std::optional<std::string> manufacturer();
    std::optional<std::string> modelNumber();
    std::optional<std::string> serialNumber();
    std::optional<std::string> hardwareRevision();
    std::optional<std::string> firmwareRevision();
    std::optional<std::string> availableFirmwareRevision();
    std::optional<platform::defaults::Value::Array> availableFirmwareFilesInfo();
    // The last refusal of a firmware image or of the firmware information.
    const std::optional<FirmwareRefusal> &lastFirmwareRefusal() const { return lastRefusal_; }
    // The firmware information entry this case takes: "fwIP7Plus" on the larger phones, else "fwIP7".
    std::string firmwareModel() const;
    const std::optional<CaseState> &caseState() const { return caseState_; }
    std::optional<BatteryLevel> batteryLevel() const { return batteryLevel_; }
    bool isPolling() const { return pollingTimer_ != nullptr; }
    const std::shared_ptr<SessionManager> &sessionManager() const { return sessionManager_; }

    // Commands (completions on the main thread; see the header of SessionManager
    // for when a request fails).
    void resetCase();
    void setShutterMode(bool toNative, std::function<void(bool)> onComplete = {});
    void requestVoltages(std::function<void(std::optional<CaseVoltages>)> onComplete);
    void forceChargeMode(ChargeMode chargeMode, std::function<void(bool)> onComplete = {});
    void forceLED(LEDForceColor ledColor, std::function<void(bool)> onComplete = {});
    void setLEDNormal(std::function<void(bool)> onComplete = {});
    void forceUnplugMode(bool enable, std::function<void(bool)> onComplete = {});
    void setPhoneCharging(bool chargePhone, std::function<void(bool)> onComplete = {});
    void requestCaseState(std::function<void(std::optional<CaseState>)> onComplete);
    void setShippingMode(std::function<void(bool)> onComplete = {});
    void requestBattPct(std::function<void(float)> onComplete);
    void requestBattLevel(std::function<void(BatteryLevel)> onComplete);

    // DeviceStateDelegate.
    void deviceConnectionStateUpdated(ConnectionState connectionState) override;
    void deviceShutterStateUpdated(ShutterButtonState shutterState) override;
    void deviceCaseStateUpdated(const CaseState &caseState) override;
    void deviceVoltagesUpdated(const CaseVoltages &voltages) override;
    void resetConnection() override;
    void startConnectionTimer(bool deviceDidDisconnect) override;
    void checkForFirmwareUpdateAvailability() override;

    void stopConnectionTimer();
    void firmwareUpdateStateChanged(FirmwareUpdateState state);
    // Downloads `path` (HTTPS), checks it against the signed manifest stored by the
    // availability check, reads its records and uploads them one by one.
    void updateFirmware(std::optional<std::string> path, std::optional<std::uint16_t> fileCRC,
                        std::optional<std::uint16_t> fileLength, std::function<void(float)> onDownloadProgress,
                        std::function<void(float)> onProgressUpdate, std::function<void(bool)> onComplete);

private:
    explicit Voltshell(VoltshellConfig config);
    void setUp();
    std::shared_ptr<platform::accessory::Accessory> getAccessory();
    void openConnection();
    void closeConnection(bool deviceDidDisconnect);
    void accessoryConnected(const std::shared_ptr<platform::accessory::Accessory> &ea);
    void accessoryDisconnected(const std::shared_ptr<platform::accessory::Accessory> &ea);
    void serialRequest(std::function<void(SessionManager &)> request);
    void startPollingTimer();
    void stopPollingTimer();
    bool firmwareIsPolled();
    void applyChargingRule();
    void report(const std::function<void(VoltshellDelegate &)> &call);
    std::string folderAddress() const;
    std::string key(std::string_view suffix) const { return config_.keyPrefix + std::string(suffix); }
    std::string modelName() const;
    void fail(const std::function<void(bool)> &onComplete);
    void refuse(FirmwareRefusal refusal, const std::function<void(bool)> &onComplete);
    void applyFirmwareInfo(std::expected<nlohmann::json, FirmwareRefusal> info, const std::string &folder);
    void uploadImage(const std::string &image, std::optional<std::uint16_t> fileCRC,
                     std::optional<std::uint16_t> fileLength, std::function<void(float)> onDownloadProgress,
                     std::function<void(float)> onProgressUpdate, std::function<void(bool)> onComplete);
    void writeFirmwareChunk(std::shared_ptr<const std::vector<FirmwareLoader::iHexLine>> lines, std::size_t lineIdx,
                            std::function<void(float)> onProgressUpdate, std::function<void(bool)> onComplete);

    VoltshellConfig config_;
    std::shared_ptr<platform::defaults::Suite> defaults_;
    std::shared_ptr<platform::accessory::AccessoryManager> manager_;
    std::shared_ptr<const platform::net::Client> http_;
    std::unique_ptr<AccessoryWatch> watch_;
    std::shared_ptr<SessionManager> sessionManager_;
    ConnectionState connState_ = ConnectionState::Disconnected;
    ShutterButtonState shutterButtonState_ = ShutterButtonState::None;
    FirmwareUpdateState fwUpdateState_ = FirmwareUpdateState::None;
    std::optional<bool> phoneChargingEnabled_;
    std::optional<CaseState> caseState_;
    std::optional<BatteryLevel> batteryLevel_;
    std::optional<bool> isShutterFunctionNative_;
    std::shared_ptr<platform::dispatch::Timer> pollingTimer_;
    std::shared_ptr<platform::dispatch::Timer> connectionTimer_;
    std::optional<FirmwareRefusal> lastRefusal_;
};

}  // namespace voltshell
