// Feeds arbitrary bytes, in reads of varying sizes (the first input byte picks
// them), to the second case's session with one request of every command waiting,
// and fuel-gauge reads of several registers: every reply is matched with at most
// one request (a fuel-gauge reply only with the read of its register), no callback
// runs twice, reply data have the length of their command's reply, and closing
// the session completes every request still waiting exactly once.

#include <VantorVoltshell/Log.h>
#include <VantorZentrix/SessionManager.h>

#include <Platform/Dispatch/Dispatch.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace zentrix;

namespace {

struct Owner : SessionManagerDelegate {
    void connectionStateChanged(ConnectionState state) override
    {
        // The receiving side reports only these two; Disconnected comes from closing.
        if (state != ConnectionState::SessionOpen && state != ConnectionState::Bootloader
            && state != ConnectionState::Disconnected)
            std::abort();
    }
    void shutterStateChanged(ShutterButtonState state) override
    {
        if (!shutterButtonState(std::uint8_t(state)))
            std::abort();  // a state that is no state
    }
    void qiChargerDetected(bool) override {}
    void usbChargerDetected(bool) override {}
    void firmwareSlotChanged(std::uint8_t) override {}
};

// The fuel-gauge registers the requests read (one is no register the chip has).
constexpr std::array<std::uint8_t, 4> kRegisters{0x05, 0x06, 0x0B, 0x42};
constexpr std::size_t kCommands = 13;  // 0..12; the fuel gauge goes by register
constexpr std::size_t kRequests = kCommands + kRegisters.size();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    voltshell::Log::sharedInstance().setPrinting(false);
    const unsigned step = data[0] % 32 + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    // Request time-outs run on a clock of the fuzzer's, moved past them after each input.
    static const auto clock = [] {
        auto c = std::make_shared<platform::dispatch::ManualClock>();
        platform::dispatch::setClock(c);
        return c;
    }();
    static const auto owner = std::make_shared<Owner>();
    static const auto session = [] {
        auto s = std::make_shared<SessionManager>("com.vantor.zentrix");
        s->setDelegate(owner);
        return s;
    }();

    std::array<int, kRequests> calls{};
    const auto expect = [&calls](std::size_t index, std::size_t dataLength) {
        return [&calls, index, dataLength](bool, std::optional<Bytes> reply) {
            if (++calls[index] > 1)
                std::abort();  // a request completed twice
            if (reply && reply->size() != dataLength)
                std::abort();  // reply data of the wrong length
        };
    };
    // Commands without sub-command byte hand on the reply after its command byte.
    for (std::uint8_t c = 0; c < kCommands; ++c)
        session->sendAppCommandPacket(AppCommandByte(c), {}, expect(c, replyLength(c) - 3));
    // Fuel-gauge replies repeat the register before the value.
    for (std::size_t r = 0; r < kRegisters.size(); ++r)
        session->sendAppCommandPacket(AppCommandByte::FuelGague, {kRegisters[r]},
                                      expect(kCommands + r, replyLength(13) - 4));
    if (session->txRxQueue().queue.size() != kRequests)
        std::abort();

    for (std::size_t at = 0; at < stream.size(); at += step)
        session->receive(stream.subspan(at, std::min<std::size_t>(step, stream.size() - at)));
    // Nothing finished is still queued, nothing waiting has been finished.
    std::size_t finished = 0;
    for (int c : calls)
        finished += std::size_t(c);
    if (finished + session->txRxQueue().queue.size() != kRequests)
        std::abort();

    session->closeSession();  // every request still waiting fails now, once
    for (int c : calls) {
        if (c != 1)
            std::abort();
    }
    if (!session->txRxQueue().queue.empty())
        std::abort();
    clock->advance(std::chrono::seconds(10));
    platform::dispatch::MainQueue::drain();
    return 0;
}
