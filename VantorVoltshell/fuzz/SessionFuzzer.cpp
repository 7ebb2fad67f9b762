// Feeds arbitrary bytes, in reads of varying sizes (the first input byte picks
// them), to the session's receiving side with requests waiting for replies: every
// packet is dispatched to the owner or matched with a request, and no request's
// callback runs more than once.

#include <VantorVoltshell/Log.h>
#include <VantorVoltshell/SessionManager.h>

#include <Platform/Dispatch/Dispatch.h>

#include <cstdint>
#include <cstdlib>
#include <span>

using namespace voltshell;

namespace {

struct Owner : DeviceStateDelegate {
    void deviceConnectionStateUpdated(ConnectionState) override {}
    void deviceShutterStateUpdated(ShutterButtonState) override {}
    void deviceCaseStateUpdated(const CaseState &) override {}
    void deviceVoltagesUpdated(const CaseVoltages &) override {}
    void resetConnection() override {}
    void startConnectionTimer(bool) override {}
    void checkForFirmwareUpdateAvailability() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    Log::sharedInstance().setPrinting(false);
    const unsigned step = data[0] % 32 + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    // Request time-outs run on a clock of the fuzzer's, moved past them after each input.
    static const auto clock = [] {
        auto c = std::make_shared<platform::dispatch::ManualClock>();
        platform::dispatch::setClock(c);
        return c;
    }();
    // One session for every input (the reset at the end returns it to its start).
    static BatterySmoothing smoothing;
    static const auto owner = std::make_shared<Owner>();
    static const auto session = [] {
        SessionSettings settings;
        settings.defaults = std::make_shared<platform::defaults::MemorySuite>();
        settings.smoothing = &smoothing;
        auto s = std::make_shared<SessionManager>("com.vantor.voltshell", settings);
        s->setDelegate(owner);
        return s;
    }();

    int calls[11] = {};
    for (std::uint8_t c = 0; c <= 10; ++c) {
        session->sendAppCommandPacket(AppCommandByte(c), {}, [&calls, c](bool, std::optional<Bytes> data) {
            if (++calls[c] > 1)
                std::abort();  // a request completed twice
            if (data && data->size() != replyLength(c) - 3)
                std::abort();  // reply data of the wrong length
        });
    }
    for (std::size_t at = 0; at < stream.size(); at += step)
        session->receive(stream.subspan(at, std::min<std::size_t>(step, stream.size() - at)));
    session->reset();  // every request still waiting fails now, once
    for (int c : calls) {
        if (c != 1)
            std::abort();
    }
    clock->advance(std::chrono::seconds(10));
    platform::dispatch::MainQueue::drain();
    return 0;
}
