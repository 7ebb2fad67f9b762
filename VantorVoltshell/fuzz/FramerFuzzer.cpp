// Feeds arbitrary bytes to the packet framer in reads of varying sizes (the first
// input byte picks them) and checks that the packets come out the same as when the
// bytes arrive in one read; that every packet has its header's length; that no
// byte is lost or invented; and that each packet's decoder copes with it.

#include "TimedFramer.h"

#include <VantorVoltshell/CaseValues.h>
#include <VantorVoltshell/Packet.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

using namespace voltshell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned step = data[0] % 16 + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    const auto expected = fuzzing::framedAlikeInPieces([] { return PacketFramer(); }, stream, step,
                                                       kMaxReceivedPacketLength);

    BatterySmoothing smoothing;
    for (const auto &packet : expected) {
        const auto length = receivedPacketLength(packet);
        if (length.invalid || !length.length || *length.length != packet.size())
            std::abort();
        const auto body = std::span<const std::uint8_t>(packet).subspan(1);
        switch (packet[0]) {
        case 0xC2:
            if (!decodeCaseResponse(packet))
                std::abort();
            break;
        case 0xC1:
            if (!decodeGeneralStatus(packet))
                std::abort();
            break;
        case 0x01:
            if (!decodeStatusVersion(packet))
                std::abort();
            break;
        case 0xC4:
            (void)CaseState::decode(body);
            break;
        case 0xC5:
            if (auto v = CaseVoltages::decode(body, smoothing)) {
                const float pct = v->BAT_PCT(smoothing, "iPhone 8 Plus");
                if (!(pct >= 0.0f && pct <= 1.0f))
                    std::abort();
            } else {
                std::abort();
            }
            break;
        default:
            break;
        }
    }
    return 0;
}
