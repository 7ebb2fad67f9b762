// Feeds arbitrary peer values to every decoder of the case's characteristics: none
// may read past the value, crash or accept a value of the wrong length.

#include <VantorCaseConnector/Characteristic.h>
#include <VantorCaseConnector/FirmwareProtocol.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

using namespace caseconnector;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> value(data, size);
    if (auto r = FirmwareResponse::parse(value)) {
        if (size < 3 || !r->responseCode || !r->requestCode || !r->responseStatus)
            std::abort();
        (void)r->description();
    }
    if (decode::batteryLevel(value) && size != 1)
        std::abort();
    if (auto s = decode::shutterState(value); s && (size == 0 || size > 8 || int(*s) > 4))
        std::abort();
    if (decode::lensAttached(value) && (size == 0 || size > 8))
        std::abort();
    if (decode::dfuVersion(value) && (size == 0 || size > 2))
        std::abort();
    if (decode::hidEnabled(value) && size != 1)
        std::abort();
    if (auto text = decode::asciiText(value)) {
        if (text->size() != size)
            std::abort();
        (void)decode::parseFirmwareVersion(*text);
        if (auto parts = decode::firmwareVersionComponents(*text))
            (void)decode::isOlderVersion(*parts, {1, 3});
        (void)decode::firmwareBuildDate(*text);
    }
    (void)platform::bluetooth::UUID::parse(std::string(reinterpret_cast<const char *>(data), size));
    return 0;
}
