#pragma once
// The case's firmware update over the legacy DFU service: the image cut into
// 20-byte packets, and the sequence that drives the case through it.
//
// Thread rules: see the source; observers of the four outputs get their values on
// the main thread, except where a step is set on the connector queue.

#include <VantorCaseConnector/Characteristic.h>
#include <VantorCaseConnector/FirmwareProtocol.h>

#include <Platform/Reactive/Reactive.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace platform::dispatch {
class WorkItem;
}  // namespace platform::dispatch

namespace caseconnector {

class VantorPeripheral;

class FirmwareFile {
public:
    static constexpr std::size_t kPacketSize = 20;
    // Loads "application_case.bin" from the resource folder and restarts the packets;
    // the callback gets the image or nothing (also for an empty image).
    void loadBinFile(FirmwareUpdateType type, const std::function<void(const std::optional<Bytes> &)> &callback);
    static std::optional<Bytes> loadDatFile(FirmwareUpdateType type);
    std::optional<Bytes> nextBinDataPacket();

    std::optional<Bytes> binData;
    std::optional<int> numberOfPackets;
    std::optional<std::uint8_t> bytesInLastPacket;
    int currentPacket = 0;
    bool lastPacketWritten = false;
    std::size_t binFileSize = 0;
    int percentComplete = 0;
};

// How long each step may wait for the case before the update fails.
struct FirmwareWatchdogs {
    std::chrono::milliseconds step{std::chrono::seconds(10)};
    // Steps that wait for the case to restart (into or out of its bootloader).
    std::chrono::milliseconds restart{std::chrono::seconds(60)};
};

class FirmwareManager : public std::enable_shared_from_this<FirmwareManager> {
public:
    static constexpr int kPacketsPerReceipt = 4;

    // Null when the DFU service lacks its control point or packet characteristic.
    static std::shared_ptr<FirmwareManager> make(std::weak_ptr<VantorPeripheral> peripheral,
                                                 const std::shared_ptr<BaseService> &dfuService);
    ~FirmwareManager();

    platform::reactive::MutableProperty<FirmwareUpdateError> firmwareUpdateError{FirmwareUpdateError{}};
    platform::reactive::MutableProperty<bool> isUpdateInProgress{false};
    platform::reactive::MutableProperty<int> uploadProgress{0};
    platform::reactive::MutableProperty<FirmwareUpdateStep> updateStep{FirmwareUpdateStep::notUpdating};

    void enableNotifyOnControlPointCharacteristic();
    void onFirmwareResponse(const FirmwareResponse &response);
    void onFirmwareUpdateFailed(FirmwareUpdateError error);
    // The case's link was lost. In a step that needs the link the update ends at once:
    // nothing more is written, and replies that still come in are ignored.
    void handleDisconnection();
    void sendResetSystemOnControlPointCharacteristic();

    void setWatchdogs(FirmwareWatchdogs w);
    const FirmwareFile &firmwareFile() const { return file_; }

private:
    FirmwareManager() = default;
    void setupBindings();
    void setStep(FirmwareUpdateStep step);
    void handleBootloaderConnection();
    void sendStartDfuOnControlPointCharacteristic();
    void sendFirmwareFileSizeOnPacketCharacteristic();
    void sendStartInitializeDfuPacketOnControlPointCharacteristic();
    void sendInitializePacketDataOnPacketCharacteristic();
    void sendEndInitializeDfuPacketOnControlPointCharacteristic();
    void sendEnablePacketNotificationOnControlPointCharacteristic();
    void sendReceiveFirmwareImageOnControlPointCharacteristic();
    void sendFilePacketOnPacketCharacteristic();
    void sendValidateFirmwareOnControlPointCharacteristic();
    void sendActivateAndResetOnControlPointCharacteristic();
    // A with-response write whose completion counts only while `step` is still current.
    void writeControlPoint(const Bytes &payload, FirmwareUpdateStep step,
                           std::function<void(const std::optional<BluetoothError> &)> onDone);
    void armWatchdog(FirmwareUpdateStep step);

    FirmwareFile file_;
    std::weak_ptr<VantorPeripheral> peripheral_;
    std::weak_ptr<Characteristic> controlPointChar_;
    std::weak_ptr<Characteristic> packetChar_;
    std::atomic<std::uint64_t> stepGeneration_{0};
    FirmwareWatchdogs watchdogs_;
    std::shared_ptr<platform::dispatch::WorkItem> watchdog_;
    std::mutex watchdogMutex_;
    std::pair<platform::reactive::Stream<platform::reactive::Unit>, platform::reactive::Input<platform::reactive::Unit>> deinit_ =
        platform::reactive::pipe<platform::reactive::Unit>();
    platform::reactive::Lifetime lifetime_;
    // Set the moment the case's link is lost in a step that needs it: from then on the
    // update writes nothing and ignores late replies, until it begins again.
    std::atomic<bool> linkLost_{false};
};

}  // namespace caseconnector
