#pragma once
// The legacy DFU exchange with the case: control-point requests and their bytes,
// the image-size record, decoded control-point responses, update steps and errors.

#include <VantorCaseConnector/Profile.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace caseconnector {

enum class RequestCode : std::uint8_t {
    startDfu = 0x01,
    initializeDfuParameters = 0x02,
    receiveFirmwareImage = 0x03,
    validateFirmware = 0x04,
    activateAndReset = 0x05,
    resetSystem = 0x06,
    packetReceipt = 0x08,
    packetRequest = 0x50,
    unknown = 0xFF,
};
enum class ResponseCode : std::uint8_t { operation = 0x10, packetReceipt = 0x11, unknown = 0xFF };
enum class ResponseStatus : std::uint8_t {
    packetResponse = 0x00,
    successful = 0x01,
    invalid = 0x02,
    notSupported = 0x03,
    dataSizeExceedsLimit = 0x04,
    crcError = 0x05,
    failed = 0x06,
    unknown = 0xFF,
};
enum class FirmwareUpdateType : std::uint8_t { softDevice = 0x01, bootloader = 0x02, application = 0x04 };

// From a raw byte; a byte that is not listed gives no value.
std::optional<RequestCode> requestCodeFromRaw(std::uint8_t raw);
std::optional<ResponseCode> responseCodeFromRaw(std::uint8_t raw);
std::optional<ResponseStatus> responseStatusFromRaw(std::uint8_t raw);
const char *caseName(RequestCode code);
const char *caseName(ResponseCode code);
const char *caseName(ResponseStatus status);

struct FirmwareRequest {
    RequestCode requestCode;
    FirmwareUpdateType updateType = FirmwareUpdateType::application;
    bool isInitPacketEnd = false;

    // The bytes written to the DFU Control Point.
    Bytes payLoad() const;
    // The 12-byte image-size record (softdevice, bootloader, application sizes, LE32);
    // sizes above 4294967295 are not representable and give no record.
    static std::optional<Bytes> firmwareFileSizePayload(FirmwareUpdateType type, std::uint64_t binFileSize);
};

struct FirmwareResponse {
    std::optional<ResponseCode> responseCode;
    std::optional<RequestCode> requestCode;
    std::optional<ResponseStatus> responseStatus;

    // No value (and an error line) for fewer than 3 bytes; bytes after the third are ignored.
    static std::optional<FirmwareResponse> fromBytes(std::span<const std::uint8_t> bytes);
    // The same decoding without the log line.
    static std::optional<FirmwareResponse> parse(std::span<const std::uint8_t> bytes);
    std::string description() const;
    bool operator==(const FirmwareResponse &) const = default;
};

enum class FirmwareUpdateStep {
    notUpdating,
    waitingForUpdate,
    md5Check,
    enableNotifyControlPoint,
    sendStartDfu,
    sendFirmwareFileSize,
    sendStartInitializeDfuPacket,
    sendInitializeDfuPacketData,
    sendEndInitializeDfuPacket,
    sendEnablePacketNotification,
    sendReceiveFirmwareImage,
    sendFilePackets,
    sendValidateFirmware,
    sendActivateAndReset,
    sendResetSystem,
    needsRepairing,
    finished,
    failed,
};
const char *caseName(FirmwareUpdateStep step);
bool isInProgress(FirmwareUpdateStep step);
bool isDisconnectionUnexpected(FirmwareUpdateStep step);

// The update errors; the first seven carry the error a write reported.
struct FirmwareUpdateError {
    enum class Kind {
        startDfu,
        startInitPacket,
        endInitPacket,
        enablePacketNotification,
        receiveFirmwareImage,
        validateFirmware,
        activateAndReset,
        noError,
        responseDataInvalid,
        controlPointNotify,
        firmwareFileLoad,
        datFileLoad,
        packetCharacteristicMissing,
        disconnectedUnexpectedly,
        // Beyond the protocol's own cases: a step got no answer in time.
        timedOut,
    };
    Kind kind = Kind::noError;
    std::optional<platform::bluetooth::Error> error;

    bool operator==(const FirmwareUpdateError &) const = default;
};
const char *caseName(FirmwareUpdateError::Kind kind);

}  // namespace caseconnector
