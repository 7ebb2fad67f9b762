#pragma once
// What the fuzzers of the framer share: timed chunks read from the fuzzer's input,
// and a byte-at-a-time model of how a timed stream must be framed.

#include <VantorVoltshell/Packet.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

// Frames `stream` in one read and again in reads of `step` bytes with framers from
// `make`; aborts unless both give the same packets, pending and dropped bytes, what
// is pending is shorter than `maxPacketLength`, and every byte is framed, dropped or
// pending. Returns the packets.
template <typename MakeFramer>
std::vector<Bytes> framedAlikeInPieces(MakeFramer make, std::span<const std::uint8_t> stream, unsigned step,
                                       std::size_t maxPacketLength)
{
    PacketFramer whole = make();
    const auto expected = whole.append(stream);
    PacketFramer pieces = make();
    std::vector<Bytes> got;
    for (std::size_t at = 0; at < stream.size(); at += step) {
        auto part = pieces.append(stream.subspan(at, std::min<std::size_t>(step, stream.size() - at)));
        got.insert(got.end(), part.begin(), part.end());
    }
    if (got != expected || pieces.pendingBytes() != whole.pendingBytes()
        || pieces.droppedBytes() != whole.droppedBytes() || whole.pendingBytes() >= maxPacketLength)
        std::abort();
    std::size_t framed = 0;
    for (const auto &packet : expected)
        framed += packet.size();
    if (framed + whole.droppedBytes() + whole.pendingBytes() != stream.size())
        std::abort();
    return expected;
}

}  // namespace voltshell::fuzzing
