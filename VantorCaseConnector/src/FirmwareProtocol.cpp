/*
 * Converts firmware update messages to and from bytes and gives text names to the codes, steps and
 * errors of an update. Raw bytes become enum values only if they are on the lists in the FromRaw
 * functions; parse relies on those and turns a refused byte into unknown. Outgoing requests are
 * encoded by payLoad, while the image size travels in a separate 12-byte block. Nothing here keeps
 * state, so calls need no order. The step predicates and the name tables work on the numeric
 * values of their enums, so those enums and this code must change together.
 */
#include <VantorCaseConnector/FirmwareProtocol.h>

#include <VantorCaseConnector/Log.h>

#include <fmt/format.h>

namespace caseconnector {

std::optional<RequestCode> requestCodeFromRaw(std::uint8_t raw)
{
    // The cast checks nothing, so this list is the only guard against undefined codes. The codes
    // have a gap: 0x07 yields nullopt although 0x06 and 0x08 are accepted.
    switch (raw) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x08: case 0x50: case 0xFF:
        return RequestCode(raw);
    default:
        return std::nullopt;
    }
}

std::optional<ResponseCode> responseCodeFromRaw(std::uint8_t raw)
{
    switch (raw) {
    case 0x10: case 0x11: case 0xFF:
        return ResponseCode(raw);
    default:
        return std::nullopt;
    }
}

std::optional<ResponseStatus> responseStatusFromRaw(std::uint8_t raw)
{
    // Unlike the two functions above, zero is a valid value here: 0x00 to 0x06 and 0xFF pass, 0x07
    // to 0xFE give nullopt.
    if (raw <= 0x06 || raw == 0xFF)
        return ResponseStatus(raw);
    return std::nullopt;
}

const char *caseName(RequestCode code)
{
    // Without a default label the compiler can warn when an enumerator is added but not named. The
    // return after the switch then serves only values that match no enumerator.
    switch (code) {
    case RequestCode::startDfu: return "startDfu";
    case RequestCode::initializeDfuParameters: return "initializeDfuParameters";
    case RequestCode::receiveFirmwareImage: return "receiveFirmwareImage";
    case RequestCode::validateFirmware: return "validateFirmware";
    case RequestCode::activateAndReset: return "activateAndReset";
    case RequestCode::resetSystem: return "resetSystem";
    case RequestCode::packetReceipt: return "packetReceipt";
    case RequestCode::packetRequest: return "packetRequest";
    case RequestCode::unknown: return "unknown";
    }
    return "unknown";
}

const char *caseName(ResponseCode code)
{
    switch (code) {
    case ResponseCode::operation: return "operation";
    case ResponseCode::packetReceipt: return "packetReceipt";
    case ResponseCode::unknown: return "unknown";
    }
    return "unknown";
}

const char *caseName(ResponseStatus status)
{
    switch (status) {
    case ResponseStatus::packetResponse: return "packetResponse";
    case ResponseStatus::successful: return "successful";
    case ResponseStatus::invalid: return "invalid";
    case ResponseStatus::notSupported: return "notSupported";
    case ResponseStatus::dataSizeExceedsLimit: return "dataSizeExceedsLimit";
    case ResponseStatus::crcError: return "crcError";
    case ResponseStatus::failed: return "failed";
    case ResponseStatus::unknown: return "unknown";
    }
    return "unknown";
}

Bytes FirmwareRequest::payLoad() const
{
    switch (requestCode) {
    // The numeric value of updateType goes out as the second byte, so renumbering that enum
    // changes the message.
    case RequestCode::startDfu: return {0x01, std::uint8_t(updateType)};
    // One request code serves two messages: 02 00 while isInitPacketEnd is false, 02 01 once it is
    // true.
    case RequestCode::initializeDfuParameters: return {0x02, std::uint8_t(isInitPacketEnd ? 0x01 : 0x00)};
    case RequestCode::receiveFirmwareImage: return {0x03, 0x04};
    case RequestCode::validateFirmware: return {0x04, 0x04};
    case RequestCode::activateAndReset: return {0x05, 0x04};
    case RequestCode::resetSystem: return {0x06, 0x04};
    case RequestCode::packetReceipt: return {0x08, 0x04, 0x00};
    // These two have no byte form, so a caller gets an empty payload and not an error.
    case RequestCode::packetRequest:
    case RequestCode::unknown: return {};
    }
    return {};
}

std::optional<Bytes> FirmwareRequest::firmwareFileSizePayload(FirmwareUpdateType type, std::uint64_t binFileSize)
{
    // The size field is 32 bits wide. A larger size would lose its upper bits in the split below
    // and announce a wrong length; 0xFFFFFFFF itself still fits.
    if (binFileSize > 0xFFFFFFFFull)
        return std::nullopt;
    // Three 4-byte slots, for soft device, bootloader and any other type in that order. The slots
    // not chosen stay zero.
    Bytes out(12, 0);
    const std::size_t offset = type == FirmwareUpdateType::softDevice ? 0 : type == FirmwareUpdateType::bootloader ? 4 : 8;
    // Least significant byte first: a bootloader of 0x00012345 bytes puts 45 23 01 00 at positions
    // 4 to 7.
    for (std::size_t i = 0; i < 4; ++i)
        out[offset + i] = std::uint8_t(binFileSize >> (8 * i));
    return out;
}

// Adds logging to parse. The message can blame the length because a short input is the only thing
// parse refuses.
std::optional<FirmwareResponse> FirmwareResponse::fromBytes(std::span<const std::uint8_t> bytes)
{
    auto r = parse(bytes);
    if (!r)
        LogError(fmt::format("FirmwareResponse could not be initialized. Invalid data length: {}", bytes.size()));
    return r;
}

std::optional<FirmwareResponse> FirmwareResponse::parse(std::span<const std::uint8_t> bytes)
{
    // Indexes 0 to 2 are read below. Longer input is accepted and its extra bytes are ignored.
    if (bytes.size() < 3)
        return std::nullopt;
    FirmwareResponse r;
    // Unrecognised bytes do not fail the parse: 10 07 01 gives operation with request code
    // unknown, because 0x07 is not a listed request code.
    r.responseCode = bytes[0] == 0x10 ? ResponseCode::operation : bytes[0] == 0x11 ? ResponseCode::packetReceipt : ResponseCode::unknown;
    r.requestCode = requestCodeFromRaw(bytes[1]).value_or(RequestCode::unknown);
    r.responseStatus = responseStatusFromRaw(bytes[2]).value_or(ResponseStatus::unknown);
    return r;
}

std::string FirmwareResponse::description() const
{
    // Prints a set field as Optional(startDfu) and an unset one as nil. Since parse fills all
    // three fields, nil can appear only in a response made some other way.
    auto opt = [](auto v) { return v ? fmt::format("Optional({})", caseName(*v)) : std::string("nil"); };
    return "FirmwareResponse with responseCode: " + opt(responseCode) + " requestCode: " + opt(requestCode) +
           " responseStatus: " + opt(responseStatus);
}

const char *caseName(FirmwareUpdateStep step)
{
    // Indexed directly by the step's number without a range check, so the order must follow the
    // enum and the value must lie between 0 and 17.
    static const char *const names[] = {"notUpdating", "waitingForUpdate", "md5Check", "enableNotifyControlPoint",
                                        "sendStartDfu", "sendFirmwareFileSize", "sendStartInitializeDfuPacket",
                                        "sendInitializeDfuPacketData", "sendEndInitializeDfuPacket",
                                        "sendEnablePacketNotification", "sendReceiveFirmwareImage", "sendFilePackets",
                                        "sendValidateFirmware", "sendActivateAndReset", "sendResetSystem",
                                        "needsRepairing", "finished", "failed"};
    return names[std::size_t(step)];
}

bool isInProgress(FirmwareUpdateStep step)
{
    const int i = int(step);
    // By the order of the names above, 2 to 13 run from md5Check to sendActivateAndReset and 15 is
    // needsRepairing. sendResetSystem (14), finished and failed therefore do not count as in
    // progress.
    return (i >= 2 && i <= 13) || i == 15;
}

bool isDisconnectionUnexpected(FirmwareUpdateStep step)
{
    const int i = int(step);
    // Covers enableNotifyControlPoint (3) and sendFirmwareFileSize to sendValidateFirmware (5 to
    // 12). Losing the link during sendStartDfu (4) or sendActivateAndReset (13) is not treated as
    // unexpected.
    return i == 3 || (i >= 5 && i <= 12);
}

const char *caseName(FirmwareUpdateError::Kind kind)
{
    // Same indexing rule as for the steps, here with values 0 to 14. noError sits at 7, so a Kind
    // of zero reads as startDfu and not as success.
    static const char *const names[] = {"startDfu", "startInitPacket", "endInitPacket", "enablePacketNotification",
                                        "receiveFirmwareImage", "validateFirmware", "activateAndReset", "noError",
                                        "responseDataInvalid", "controlPointNotify", "firmwareFileLoad", "datFileLoad",
                                        "packetCharacteristicMissing", "disconnectedUnexpectedly", "timedOut"};
    return names[std::size_t(kind)];
}

}  // namespace caseconnector
