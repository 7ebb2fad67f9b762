#pragma once
// What the fuzzers of the framer share: timed chunks read from the fuzzer's input,
// and a byte-at-a-time model of how a timed stream must be framed.

#include <VantorVoltshell/Packet.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace voltshell::fuzzing {

using namespace std::chrono_literals;

struct TimedChunk {
    std::chrono::nanoseconds at;
    Bytes bytes;
};

// Each chunk: one control byte (low nibble: 1 to 16 bytes follow; high nibble: the
// silence before them, around the partial-packet limit), then its bytes.
inline std::vector<TimedChunk> timedChunks(std::span<const std::uint8_t> input)
{
    static constexpr std::chrono::nanoseconds gaps[16] = {
        0ns, 1us, 1ms, 5ms, 50ms, 100ms, 249ms, 249999999ns, 250ms, 250000001ns, 251ms, 300ms, 1s, 3s, 60s, 0ns};
    std::vector<TimedChunk> chunks;
    std::chrono::nanoseconds now{0};
    for (std::size_t at = 0; at < input.size();) {
        const std::uint8_t control = input[at++];
        now += gaps[control >> 4];
        const std::size_t n = std::min<std::size_t>(std::size_t(control & 0x0F) + 1, input.size() - at);
        if (n == 0)
            break;  // a port read always brings bytes
        chunks.push_back({now, Bytes(input.begin() + std::ptrdiff_t(at), input.begin() + std::ptrdiff_t(at + n))});
        at += n;
    }
    return chunks;
}

// The framing rules taken one byte at a time: a partial packet whose first byte came
// more than the limit before the next byte is dropped; a byte that opens no packet is
// dropped; a packet is cut as soon as its last byte is in.
struct ModelFramer {
    std::vector<Bytes> packets;
    std::uint64_t dropped = 0;
    std::deque<std::uint8_t> partial;
    std::chrono::nanoseconds partialSince{0};

    void add(std::uint8_t byte, std::chrono::nanoseconds at)
    {
        if (!partial.empty() && at - partialSince > PacketFramer::kPartialPacketTimeout) {
            dropped += partial.size();
            partial.clear();
        }
        if (partial.empty())
            partialSince = at;
        partial.push_back(byte);
        for (;;) {
            if (partial.empty())
                return;
            const Bytes head(partial.begin(), partial.end());
            const auto length = receivedPacketLength(head);
            if (length.invalid) {
                // Not a packet's first byte: drop it and look again at what follows, which
                // came no earlier than now.
                ++dropped;
                partial.pop_front();
                partialSince = at;
                continue;
            }
            if (!length.length || *length.length > head.size())
                return;
            packets.emplace_back(head.begin(), head.begin() + std::ptrdiff_t(*length.length));
            partial.erase(partial.begin(), partial.begin() + std::ptrdiff_t(*length.length));
            partialSince = at;
        }
    }
};

}  // namespace voltshell::fuzzing
