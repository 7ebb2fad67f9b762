// 1 MB of the case's packets (shutter, LiPo and battery updates, replies, status
// packets) mixed with stray bytes, framed and dispatched by the session in 128-byte
// reads; beside it, the same bytes read plainly through a pseudo-terminal pair, and
// framed and dispatched as they come out of the pair.
//
// The burst through the accessory session's reader thread: the case sends 1 MB while
// the app does not read (its main thread busy) until the reader holds its limit, then
// the app takes everything with arrival times and frames it; beside it, `cat` reading
// the same pseudo-terminal. Every packet must arrive.
#include <VantorVoltshell/Log.h>
#include <VantorVoltshell/Packet.h>

#include <Platform/Accessory/Accessory.h>
#include <VantorVoltshell/SessionManager.h>

#include <Platform/Dispatch/Dispatch.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace {

using voltshell::Bytes;

// This is a floor, not the exact size. The generator appends whole items until it is reached, and
// the longest item has 13 bytes, so the stream runs at most 12 bytes over 1,048,576.
constexpr std::size_t kStreamBytes = 1 << 20;

struct Stream {
    Bytes bytes;
    std::size_t validPackets = 0;
    // Ascending offsets into bytes, the last one equal to bytes.size(). writeAll needs both
    // properties to cut the stream between items.
    std::vector<std::size_t> ends;  // where each packet or run of stray bytes ends
};

// Deterministic: the same stream in every run.
const Stream &mixedStream()
{
    // Built once, on the first call. The benchmarks call this before their timing loops, so the
    // generation is not measured, and the reference stays valid until the program ends.
    static const Stream stream = [] {
        Stream s;
        std::mt19937 rng(20261217);
        auto byte = [&] { return std::uint8_t(rng() & 0xFF); };
        while (s.bytes.size() < kStreamBytes) {
            Bytes p;
            switch (rng() % 7) {
            case 0: p = {0xC3, std::uint8_t(rng() % 5)}; break;  // raw 2 is no state
            // Braced initialisers are evaluated left to right, so the random draws keep a fixed
            // order and the stream stays reproducible.
            case 1: p = {0xC4, std::uint8_t(rng() % 2), std::uint8_t(rng() % 8), byte(), byte(), byte()}; break;
            case 2:
                p = {0xC5};
                for (int i = 0; i < 5; ++i) {
                    // Five readings from 550 to 699, high byte first: 600 is 0x0258 and goes out
                    // as 02 58. With the type byte that makes 11 bytes.
                    const std::uint16_t r = std::uint16_t(550 + rng() % 150);
                    p.push_back(std::uint8_t(r >> 8));
                    p.push_back(std::uint8_t(r));
                }
                break;
            case 3: {
                const std::uint8_t command = std::uint8_t(rng() % 12);
                p = {0xC2, std::uint8_t(rng() % 2), command};
                // The length includes the three bytes already set, and the rest is zero. Commands
                // 2 and 11 give 13 bytes, 7 gives 8, and the others give 11.
                p.resize(command == 2 || command > 10 ? 13 : command == 7 ? 8 : 11, 0);
                break;
            }
            case 4: p = {0xC1, 0x01, 1, std::uint8_t(rng() % 3), std::uint8_t(rng() % 9)}; break;
            case 5: p = {0x01, 0x00, 1, 1, 4}; break;
            default:  // stray bytes that open no packet
                for (int i = 0, n = int(rng() % 4) + 1; i < n; ++i) {
                    std::uint8_t b = byte();
                    // Draws again while packetType recognises the byte. A stray byte that opened a
                    // packet would swallow the bytes of the real packet behind it and upset the
                    // expected count.
                    while (voltshell::packetType(b))
                        b = byte();
                    p.push_back(b);
                }
                // The run is recorded as an item of its own, but the continue goes to the outer
                // loop and passes over the validPackets count.
                s.bytes.insert(s.bytes.end(), p.begin(), p.end());
                s.ends.push_back(s.bytes.size());
                continue;
            }
            s.bytes.insert(s.bytes.end(), p.begin(), p.end());
            s.ends.push_back(s.bytes.size());
            ++s.validPackets;
        }
        return s;
    }();
    return stream;
}

// Takes the session's callbacks and only counts the four kinds of state report, so that the owner
// adds next to nothing to the measured time.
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
        // The session settings get a pointer to this object's own member, so a Dispatcher has to
        // stay where it was built.
        settings.smoothing = &smoothing;
        session = std::make_shared<voltshell::SessionManager>("com.vantor.voltshell", settings);
        session->setDelegate(owner);
    }
    // Declared before the session because members are destroyed in reverse order: the session's
    // reference is dropped while the smoothing it was given still exists.
    voltshell::BatterySmoothing smoothing;
    std::shared_ptr<NullOwner> owner = std::make_shared<NullOwner>();
    std::shared_ptr<voltshell::SessionManager> session;
};

void BM_FrameAndDispatch(benchmark::State &state)
{
    const Stream &stream = mixedStream();
    Dispatcher d;
    for (auto _ : state) {
        // The cuts fall every 128 bytes whatever the packet ends are, so a packet can be split
        // over two receive calls. The stream itself ends on a whole item, so the next iteration
        // starts afresh.
        for (std::size_t p = 0; p < stream.bytes.size(); p += 128) {
            const std::size_t n = std::min<std::size_t>(128, stream.bytes.size() - p);
            d.session->receive(std::span(stream.bytes).subspan(p, n));
        }
        // Draining inside the loop charges this work to the iteration that queued it and keeps the
        // queue from growing between iterations.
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
        // O_NOCTTY keeps the pair from becoming the program's controlling terminal. The slave can
        // be opened only after the master has been granted and unlocked, so the order of these
        // calls matters.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        termios tio{};
        tcgetattr(slave, &tio);
        // Raw mode passes every byte value unchanged and without waiting for a newline. In the
        // default mode 0x04 would act as end of input, 0x0D could turn into 0x0A, and input would
        // be echoed back to the master.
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
        // Writing needs its own thread: the terminal's buffer is much smaller than the stream, so
        // one thread doing both would block in write with nobody reading.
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
        // Ends by byte count, since the master stays open and no end of file comes. Raw mode makes
        // bytes written and bytes read equal. The consumer runs on the calling thread, in stream
        // order.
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
// Wall time, because the writer thread's work and the waits in read do not show in this thread's
// CPU time.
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

// The master end writes the stream from a thread, as a case does: whole packets, up
// to 4 KiB at a time (what the port does not take at once follows as soon as it can).
std::thread writeAll(int master, const Stream &stream)
{
    // The stream is captured by reference and must outlive the thread, which the static one from
    // mixedStream does. The caller has to join the returned thread.
    return std::thread([master, &stream] {
        std::size_t done = 0;
        auto end = stream.ends.begin();
        while (done < stream.bytes.size()) {
            // Finds the first end beyond the 4096-byte window; the end before it is the last that
            // fits. From 0 with ends at 4090, 4096 and 4101, this finds 4101 and the chunk stops
            // at 4096.
            auto last = std::upper_bound(end, stream.ends.end(), done + 4096);
            // If not even one item fits, that item is sent whole, so each turn makes progress.
            const std::size_t upTo = last == end ? *end : *(last - 1);
            end = last == end ? end + 1 : last;
            // A short write leaves the chunk unfinished; the rest is sent before a new end is
            // chosen, so chunks keep ending on item boundaries.
            while (done < upTo) {
                const ssize_t n = ::write(master, stream.bytes.data() + done, upTo - done);
                if (n > 0)
                    done += std::size_t(n);
            }
        }
    });
}

void BM_ReaderThreadStalledBurst(benchmark::State &state)
{
    using namespace platform::accessory;
    const Stream &stream = mixedStream();
    PtyPair pty;
    AccessoryModel model;
    model.protocolStrings = {"com.vantor.voltshell"};
    PortDescription port;
    port.devicePath = ptsname(pty.master);
    auto opened = Session::open(std::make_shared<Accessory>(1, model, port), "com.vantor.voltshell");
    if (!opened) {
        state.SkipWithError(opened.error().text().c_str());
        return;
    }
    auto session = *opened;
    voltshell::PacketFramer framer;
    std::size_t received = 0, packets = 0;
    bool stalled = false;
    session->setEventHandler([&](StreamEvent e) {
        // While stalled, the event is dropped without reading, which is how the busy app is
        // played.
        if (e != StreamEvent::hasBytesAvailable || stalled)
            return;
        std::uint8_t buffer[128];
        platform::dispatch::Clock::TimePoint at;
        const std::size_t n = session->read(buffer, at);
        received += n;
        // The framer gets the arrival time that came with the bytes, not the current time, so time
        // spent waiting in the reader's buffer does not count as a gap inside a packet.
        packets += framer.append(std::span(buffer, n), at.time_since_epoch()).size();
    });
    session->start();
    platform::dispatch::MainQueue::drain();
    for (auto _ : state) {
        // The received count runs on over all iterations, so the target is relative to it: the
        // second iteration waits for twice the stream size.
        const std::size_t target = received + stream.bytes.size();
        // Set before the writer starts, so that the handler takes none of the burst before the
        // buffer is full.
        stalled = true;
        // The burst must be at least kMaxBuffered bytes long, or the wait below would not end.
        auto writer = writeAll(pty.master, stream);
        // The app is busy: the reader fills its buffer and holds back.
        while (session->bufferedBytes() < Session::kMaxBuffered)
            std::this_thread::yield();
        stalled = false;
        std::uint8_t first[128];
        platform::dispatch::Clock::TimePoint at;
        // The handler left its events unused during the stall, so one read is made by hand to get
        // the flow going again. Its bytes go through the same framer and counters as the
        // handler's.
        const std::size_t n = session->read(first, at);
        received += n;
        packets += framer.append(std::span(first, n), at.time_since_epoch()).size();
        const bool done = platform::dispatch::MainQueue::runUntil([&] { return received >= target; },
                                                                  std::chrono::seconds(60));
        // Joined before the result is looked at, because destroying a joinable std::thread
        // terminates the program.
        writer.join();
        if (!done) {
            state.SkipWithError("the reader stopped before the burst was through");
            break;
        }
    }
    session->close();
    state.counters["lost"] = double(stream.validPackets * state.iterations()) - double(packets);
    state.counters["expired"] = double(framer.expiredPackets());
    if (packets != stream.validPackets * state.iterations()) {
        // Static, so that the characters behind the pointer given to SkipWithError outlive this
        // function.
        static std::string why;
        why = "packets were lost: " + std::to_string(stream.validPackets * state.iterations() - packets) + " of "
              + std::to_string(stream.validPackets * state.iterations()) + ", "
              + std::to_string(framer.expiredPackets()) + " partial packets expired";
        state.SkipWithError(why.c_str());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * stream.bytes.size()));
    state.counters["packets/s"] =
        benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReaderThreadStalledBurst)->Unit(benchmark::kMillisecond)->UseRealTime();

// `cat` reading the slave end of the same kind of pair, into a pipe the benchmark drains.
void BM_CatOfThePty(benchmark::State &state)
{
    const Stream &stream = mixedStream();
    PtyPair pty;
    int out[2];
    if (pipe(out) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads the slave as its standard input and writes to the pipe as its standard
    // output; it has no use for the pipe's read end.
    posix_spawn_file_actions_adddup2(&actions, pty.slave, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char cat[] = "cat";
    char *argv[] = {cat, nullptr};
    pid_t pid = 0;
    // The parent's copy of the write end is closed right afterwards, whether or not the spawn
    // worked. Otherwise read could never report the end of the pipe after cat has gone.
    const int spawned = posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        state.SkipWithError("cat could not be started");
        ::close(out[0]);
        return;
    }
    std::size_t total = 0;
    for (auto _ : state) {
        auto writer = writeAll(pty.master, stream);
        std::uint8_t buffer[65536];
        // One read may return any part of the stream, so the loop counts bytes. An early end shows
        // up in the total checked at the end.
        for (std::size_t got = 0; got < stream.bytes.size();) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            got += std::size_t(n);
            total += std::size_t(n);
        }
        writer.join();
    }
    // The master is still open, so cat sees no end of input and has to be stopped by a signal. The
    // waitpid then reaps it.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    ::close(out[0]);
    if (total != stream.bytes.size() * state.iterations())
        state.SkipWithError("cat lost bytes");
    state.SetBytesProcessed(std::int64_t(state.iterations() * stream.bytes.size()));
}
BENCHMARK(BM_CatOfThePty)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
