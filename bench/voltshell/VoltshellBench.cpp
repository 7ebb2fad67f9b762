// 1 MB of the case's packets (shutter, LiPo and battery updates, replies, status
// packets) mixed with stray bytes, framed and dispatched by the session in 128-byte
// reads; beside it, the same bytes read plainly through a pseudo-terminal pair, and
// framed and dispatched as they come out of the pair.
#include <VantorVoltshell/Log.h>
#include <VantorVoltshell/SessionManager.h>

#include <Platform/Dispatch/Dispatch.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <random>
#include <thread>

namespace {

using voltshell::Bytes;

constexpr std::size_t kStreamBytes = 1 << 20;

struct Stream {
    Bytes bytes;
    std::size_t validPackets = 0;
};

// Deterministic: the same stream in every run.
const Stream &mixedStream()
{
    static const Stream stream = [] {
        Stream s;
        std::mt19937 rng(20261217);
        auto byte = [&] { return std::uint8_t(rng() & 0xFF); };
        while (s.bytes.size() < kStreamBytes) {
            Bytes p;
            switch (rng() % 7) {
            case 0: p = {0xC3, std::uint8_t(rng() % 5)}; break;  // raw 2 is no state
            case 1: p = {0xC4, std::uint8_t(rng() % 2), std::uint8_t(rng() % 8), byte(), byte(), byte()}; break;
            case 2:
                p = {0xC5};
                for (int i = 0; i < 5; ++i) {
                    const std::uint16_t r = std::uint16_t(550 + rng() % 150);
                    p.push_back(std::uint8_t(r >> 8));
                    p.push_back(std::uint8_t(r));
                }
                break;
            case 3: {
                const std::uint8_t command = std::uint8_t(rng() % 12);
                p = {0xC2, std::uint8_t(rng() % 2), command};
                p.resize(command == 2 || command > 10 ? 13 : command == 7 ? 8 : 11, 0);
                break;
            }
            case 4: p = {0xC1, 0x01, 1, std::uint8_t(rng() % 3), std::uint8_t(rng() % 9)}; break;
            case 5: p = {0x01, 0x00, 1, 1, 4}; break;
            default:  // stray bytes that open no packet
                for (int i = 0, n = int(rng() % 4) + 1; i < n; ++i) {
                    std::uint8_t b = byte();
                    while (voltshell::packetType(b))
                        b = byte();
                    p.push_back(b);
                }
                s.bytes.insert(s.bytes.end(), p.begin(), p.end());
                continue;
            }
            s.bytes.insert(s.bytes.end(), p.begin(), p.end());
            ++s.validPackets;
        }
        return s;
    }();
    return stream;
}

struct NullOwner : voltshell::DeviceStateDelegate {
    std::size_t reports = 0;
    void deviceConnectionStateUpdated(voltshell::ConnectionState) override { ++reports; }
    void deviceShutterStateUpdated(voltshell::ShutterButtonState) override { ++reports; }
    void deviceCaseStateUpdated(const voltshell::CaseState &) override { ++reports; }
    void deviceVoltagesUpdated(const voltshell::CaseVoltages &) override { ++reports; }
    void resetConnection() override {}
    void startConnectionTimer(bool) override {}
    void checkForFirmwareUpdateAvailability() override {}
};

struct Dispatcher {
    Dispatcher()
    {
        voltshell::Log::sharedInstance().setPrinting(false);
        voltshell::SessionSettings settings;
        settings.defaults = std::make_shared<platform::defaults::MemorySuite>();
        settings.smoothing = &smoothing;
        session = std::make_shared<voltshell::SessionManager>("com.vantor.voltshell", settings);
        session->setDelegate(owner);
    }
    voltshell::BatterySmoothing smoothing;
    std::shared_ptr<NullOwner> owner = std::make_shared<NullOwner>();
    std::shared_ptr<voltshell::SessionManager> session;
};

void BM_FrameAndDispatch(benchmark::State &state)
{
    const Stream &stream = mixedStream();
    Dispatcher d;
    for (auto _ : state) {
        for (std::size_t p = 0; p < stream.bytes.size(); p += 128) {
            const std::size_t n = std::min<std::size_t>(128, stream.bytes.size() - p);
            d.session->receive(std::span(stream.bytes).subspan(p, n));
        }
        platform::dispatch::MainQueue::drain();  // the log lines the stream caused
    }
    benchmark::DoNotOptimize(d.owner->reports);
    state.SetBytesProcessed(std::int64_t(state.iterations() * stream.bytes.size()));
    state.counters["packets/s"] =
        benchmark::Counter(double(stream.validPackets) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameAndDispatch)->Unit(benchmark::kMillisecond);

// A pseudo-terminal pair in raw mode: the master writes, the slave reads.
struct PtyPair {
    PtyPair()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    ~PtyPair()
    {
        ::close(slave);
        ::close(master);
    }
    // Writes the stream from a thread while `consume` takes each 128-byte read.
    template<typename Consume>
    void pass(const Bytes &bytes, Consume consume) const
    {
        std::thread writer([&] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(master, bytes.data() + done, std::min<std::size_t>(4096, bytes.size() - done));
                if (n > 0)
                    done += std::size_t(n);
            }
        });
        std::uint8_t buffer[128];
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(slave, buffer, sizeof buffer);
            if (n > 0) {
                got += std::size_t(n);
                consume(std::span<const std::uint8_t>(buffer, std::size_t(n)));
            }
        }
        writer.join();
    }
    int master = -1;
    int slave = -1;
};

void BM_PtyPlainRead(benchmark::State &state)
{
    const Stream &stream = mixedStream();
    PtyPair pty;
    std::size_t sum = 0;
    for (auto _ : state)
        pty.pass(stream.bytes, [&](std::span<const std::uint8_t> read) { sum += read.size(); });
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(std::int64_t(state.iterations() * stream.bytes.size()));
}
BENCHMARK(BM_PtyPlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PtyReadFrameAndDispatch(benchmark::State &state)
{
    const Stream &stream = mixedStream();
    PtyPair pty;
    Dispatcher d;
    for (auto _ : state) {
        pty.pass(stream.bytes, [&](std::span<const std::uint8_t> read) { d.session->receive(read); });
        platform::dispatch::MainQueue::drain();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * stream.bytes.size()));
    state.counters["packets/s"] =
        benchmark::Counter(double(stream.validPackets) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PtyReadFrameAndDispatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
