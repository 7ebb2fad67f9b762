// Feeds arbitrary bytes to the second case's receiving side and to the firmware image
// loader (the first byte picks which, and the read size).
//
// Received bytes: reads of any size frame the same packets as one read; every packet
// has its header's length and decodes; no byte is lost or invented.
// Images: a load either fails or every record it keeps has R = n + 10, 1..128 data
// bytes and an address in the flash, the records are the file's bytes after the
// header back to back, and the data add up to the header's length; progress never
// leaves 0..1 and never goes back.

#include "../../VantorVoltshell/fuzz/TimedFramer.h"

#include <VantorZentrix/FirmwareImage.h>
#include <VantorZentrix/FuelGauge.h>
#include <VantorZentrix/Packet.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

using namespace zentrix;

namespace {
void framing(std::span<const std::uint8_t> stream, unsigned step)
{
    const auto expected = voltshell::fuzzing::framedAlikeInPieces(makePacketFramer, stream, step, kMaxReceivedPacketLength);
    for (const auto &packet : expected) {
        const auto length = receivedPacketLength(packet);
        if (length.invalid || !length.length || *length.length != packet.size())
            std::abort();
        switch (packet[0]) {
        case 0xC2: {
            const auto reply = decodeCaseResponse(packet);
            if (!reply)
                std::abort();
            if (reply->command == AppCommandByte::FuelGague) {
                (void)fuelgauge::averageCurrent(reply->data);
                (void)fuelgauge::stateOfCharge(reply->data);
            }
            if (reply->command == AppCommandByte::RequestFirmareRev && !decodeFirmwareRevision(reply->data))
                std::abort();
            break;
        }
        case 0xC6: {
            const auto items = decodeCaseStatus(packet);
            if (!items || items->size() > packet[1])
                std::abort();
            break;
        }
        case 0xC3:
            (void)decodeShutterChange(packet);
            break;
        default:
            break;
        }
    }
}

void image(std::span<const std::uint8_t> bytes)
{
    float last = 0.0f;
    const auto loaded = FirmwareLoader::load(bytes, [&](float p) {
        if (!(p >= last && p <= 1.0f))
            std::abort();
        last = p;
    });
    if (!loaded)
        return;
    std::size_t at = FirmwareLoader::kHeaderSize;
    std::uint64_t total = 0;
    for (const auto &line : loaded->binLines()) {
        const std::size_t n = line.at(9);
        const std::uint32_t address = line[1] | line[2] << 8 | line[3] << 16 | std::uint32_t(line[4]) << 24;
        if (line.size() != n + 10 || line[0] != line.size() || n < 1 || n > 128
            || address < FirmwareLoader::kFirstAddress || address > FirmwareLoader::kLastAddress
            || !std::equal(line.begin(), line.end(), bytes.begin() + std::ptrdiff_t(at)))
            std::abort();
        at += line.size();
        total += n;
    }
    const auto &length = loaded->fwLength();
    if (at != bytes.size() || total != (length[0] | length[1] << 8 | length[2] << 16 | std::uint64_t(length[3]) << 24))
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] & 0x80)
        image(rest);
    else
        framing(rest, data[0] % 32 + 1);
    return 0;
}
