// Writes the input's timed chunks into a pseudo-terminal whose other end an accessory
// session holds. The session's reader thread stamps each read of the port on a manual
// clock that moves between chunks; the app side takes the bytes with their arrival
// times and frames them. Bytes, order, times and packets must match what was sent and
// a byte-at-a-time model of the framing.

#include "TimedFramer.h"

#include <Platform/Accessory/Accessory.h>
#include <Platform/Dispatch/Dispatch.h>

#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace voltshell;
using namespace voltshell::fuzzing;
namespace accessory = platform::accessory;
namespace dispatch = platform::dispatch;

namespace {

struct Port {
    Port()
    {
        dispatch::setClock(clock);
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            std::abort();
        accessory::AccessoryModel model;
        model.protocolStrings = {"com.vantor.voltshell"};
        accessory::PortDescription description;
        description.devicePath = ptsname(master);
        auto opened = accessory::Session::open(std::make_shared<accessory::Accessory>(1, model, description),
                                               "com.vantor.voltshell");
        if (!opened)
            std::abort();
        session = *opened;
        session->start();
    }
    void write(const Bytes &bytes) const
    {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                std::abort();
            done += std::size_t(n);
        }
    }

    std::shared_ptr<dispatch::ManualClock> clock = std::make_shared<dispatch::ManualClock>();
    int master = -1;
    std::shared_ptr<accessory::Session> session;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Port &port = *new Port;
    const auto chunks = timedChunks(std::span(data, size));
    const auto base = port.clock->now().time_since_epoch();  // the clock only moves on

    PacketFramer framer;
    ModelFramer model;
    std::vector<Bytes> packets;
    for (const auto &chunk : chunks) {
        port.clock->advance(base + chunk.at - port.clock->now().time_since_epoch());
        port.write(chunk.bytes);
        // Take the chunk as the reader thread hands it on (bounded: a reader that
        // stopped is a failure, not a hang).
        Bytes got;
        for (int spins = 0; got.size() < chunk.bytes.size(); ++spins) {
            std::uint8_t buffer[32];
            dispatch::Clock::TimePoint at{};
            const std::size_t n = port.session->read(buffer, at);
            if (n == 0) {
                if (spins > 20'000'000)
                    std::abort();
                std::this_thread::yield();
                continue;
            }
            if (at.time_since_epoch() != base + chunk.at)
                std::abort();
            got.insert(got.end(), buffer, buffer + n);
            auto cut = framer.append(std::span(buffer, n), at.time_since_epoch() - base);
            packets.insert(packets.end(), cut.begin(), cut.end());
        }
        if (got != chunk.bytes)
            std::abort();
        for (const auto b : chunk.bytes)
            model.add(b, chunk.at);
    }
    if (packets != model.packets || framer.droppedBytes() != model.dropped
        || framer.pendingBytes() != model.partial.size())
        std::abort();
    return 0;
}
