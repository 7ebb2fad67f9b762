// Feeds the packet framer timed reads (sizes and the silences between them come from
// the input, around the partial-packet limit) and checks the packets, the dropped
// bytes and what is left pending against a model that takes the stream one byte at
// a time; every byte must be framed, dropped or pending.

#include "TimedFramer.h"

#include <cstdlib>

using namespace voltshell;
using namespace voltshell::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto chunks = timedChunks(std::span(data, size));

    PacketFramer framer;
    ModelFramer model;
    std::vector<Bytes> packets;
    std::size_t total = 0;
    for (const auto &chunk : chunks) {
        auto got = framer.append(chunk.bytes, chunk.at);
        packets.insert(packets.end(), got.begin(), got.end());
        for (const auto b : chunk.bytes)
            model.add(b, chunk.at);
        total += chunk.bytes.size();
        if (framer.pendingBytes() != model.partial.size() || framer.pendingBytes() >= kMaxReceivedPacketLength)
            std::abort();
    }
    if (packets != model.packets || framer.droppedBytes() != model.dropped)
        std::abort();

    std::size_t framed = 0;
    for (const auto &packet : packets) {
        const auto length = receivedPacketLength(packet);
        if (length.invalid || !length.length || *length.length != packet.size())
            std::abort();
        framed += packet.size();
    }
    if (framed + framer.droppedBytes() + framer.pendingBytes() != total)
        std::abort();
    return 0;
}
