// A battery case's packet to the camera screen's "CASE" button, on the offscreen
// platform with the simulated phone, on the system clock, through the app's main loop
// (blocked in Qt's event loop; the main queue's wake handler posts the event that
// drains it):
//  - PacketToButtonPainted: the simulated case writes a battery reading to the master
//    of its pseudo-terminal (the readings alternate between a low band and a high one);
//    timed until the button has painted the new look (the red bar of a low battery,
//    no bar at a high one): the accessory session's reader thread, the main queue, the
//    case facade, its model, the presenter, the screen's case roles and a paint.
//  - SocatRelay: the same 11 bytes written to one pseudo-terminal until they come out
//    of another, `socat` relaying between the two, in the same run.
// Target: the first row's p99 at most three times the second's plus one frame (16 ms).

// Before any Qt header: the accessory layer's reactive header names a lambda `emit`.
#include <VantorVoltshell/CaseValues.h>
#include <VantorVoltshell/Log.h>
#include <VantorVoltshell/Voltshell.h>

#include <Platform/Accessory/Accessory.h>
#include <Platform/Accessory/SimulatedBatteryCase.h>

#include <App/CameraScreen/CameraViewController.h>
#include <App/CameraScreen/CaseRoles.h>
#include <App/CameraScreen/CaseViews.h>
#include <App/MediaStorage/StorageProviders.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/FotaroVersion.h>
#include <App/Settings/KeyValueStore.h>

#include <Platform/Capture/Simulated.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/Dispatch/Dispatch.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace capture = platform::capture;
namespace accessory = platform::accessory;

constexpr std::uint16_t kVendor = 0x1209, kProduct = 0x5643;
// Battery readings of the low band and of the high band (the smoothing follows a jump
// of 25 or more at once), the phone powered.
constexpr std::array<std::uint16_t, 5> kLow{593, 1000, 0, 0, 593}, kHigh{660, 1000, 0, 0, 660};

std::vector<std::uint8_t> batteryPacket(const std::array<std::uint16_t, 5> &readings)
{
    std::vector<std::uint8_t> packet{0xC5};
    for (std::uint16_t r : readings) {
        packet.push_back(std::uint8_t(r >> 8));
        packet.push_back(std::uint8_t(r & 0xFF));
    }
    return packet;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// Runs the main loop as the app does: blocked in Qt's event loop until an event comes,
// the main queue drained by the event its wake handler posts (main() binds it). Returns
// when `done` holds, or false once `bound` has passed.
bool pumpUntil(const std::function<bool()> &done, std::chrono::milliseconds bound)
{
    const auto end = Clock::now() + bound;
    QTimer wake;  // ends the wait at the bound when nothing else comes
    wake.setSingleShot(true);
    wake.start(bound);
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Stamps each paint of the button with the look it painted, and each repaint request
// of its window (where Qt starts painting what was marked dirty).
class PaintStamp final : public QObject {
public:
    explicit PaintStamp(app::CaseToolbarButtonView *button) : button_(button), window_(button->window())
    {
        button->installEventFilter(this);
        window_->installEventFilter(this);
    }
    struct Paint {
        Clock::time_point at;
        std::optional<QColor> bar;
    };
    std::vector<Paint> paints;
    std::vector<Clock::time_point> requests;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == button_ && event->type() == QEvent::Paint)
            paints.push_back({Clock::now(), button_->underlineColor()});
        else if (watched == window_ && event->type() == QEvent::UpdateRequest)
            requests.push_back(Clock::now());
        return false;
    }

private:
    app::CaseToolbarButtonView *button_;
    QWidget *window_;
};

void PacketToButtonPainted(benchmark::State &state)
{
    voltshell::Log::sharedInstance().setPrinting(false);
    auto backend = capture::simulated::SimulatedBackend::make("iPhone14,2");
    capture::setBackend(backend);
    auto simulated = accessory::SimulatedBatteryCase::make({.voltages = kHigh});
    if (!simulated) {
        state.SkipWithError(simulated.error().text().c_str());
        return;
    }
    auto &simCase = **simulated;
    auto source = std::make_unique<accessory::StaticPortSource>();
    auto *ports = source.get();
    accessory::AccessoryModel model;
    model.vendorId = kVendor;
    model.productId = kProduct;
    model.name = "Battery Case";
    model.protocolStrings = {"com.vantor.voltshell"};
    auto manager = accessory::AccessoryManager::make({model}, std::move(source));
    auto defaults = std::make_shared<platform::defaults::MemorySuite>();
    voltshell::BatterySmoothing smoothing;
    smoothing.setDefaults(defaults);
    constexpr const char *kPhone = "iPhone 13 Pro";
    auto facade = voltshell::Voltshell::make({.defaults = defaults,
                                              .accessoryManager = manager,
                                              .firmwareServer = "https://127.0.0.1:1/",
                                              .httpClient = nullptr,
                                              .smoothing = &smoothing,
                                              .modelName = kPhone});

    const auto presets = std::filesystem::temp_directory_path() / ("vantor-casebench-" + std::to_string(::getpid()));
    auto settings = std::make_shared<app::AppSettingsProvider>(std::make_shared<app::InMemoryKeyValueStore>());
    settings->general().setLastAppVersion(app::FotaroVersion("5.0.0"));
    settings->general().setTimelapseOnboardingSeen(true);
    settings->general().setSlowShutterOnboardingSeen(true);
    auto screen = std::make_unique<app::CameraViewController>(
        settings, std::make_shared<app::CameraRollStorageProvider>(),
        [&](app::CaptureModeType m, std::shared_ptr<app::AppSettingsProvider> s,
            std::shared_ptr<app::MediaStorageProvider> storage) {
            app::CameraPresenter::Environment env;
            env.registerForCaptureIntents = false;
            env.deviceModelName = kPhone;
            env.voltshell = facade;
            env.presetsFolder = presets;
            return app::CameraPresenter::make(m, std::move(s), std::move(storage), env);
        });
    screen->resize(390, 844);
    screen->show();
    const bool loaded = pumpUntil([&] { return screen->caseRoles() && screen->cameraPresenter(); }, 30s);
    app::CaseToolbarButtonView *button = loaded ? screen->caseRoles()->caseButton() : nullptr;
    if (button) {
        ports->add(simCase.port(kVendor, kProduct));
        facade->connect();
    }
    // Connected, then a first reading of the high band (no bar).
    const bool open = button && pumpUntil(
                                    [&] {
                                        return facade->connectionState() == voltshell::ConnectionState::SessionOpen &&
                                               button->isVisible();
                                    },
                                    20s);
    if (open)
        simCase.sendBatteryUpdate();
    if (!open || !pumpUntil([&] { return !button->underlineColor(); }, 5s)) {
        std::fprintf(stderr, "case: loaded %d, state %d, button %d, bar %s, band %d\n", int(loaded),
                     int(facade->connectionState()), button ? int(button->isVisible()) : -1,
                     button && button->underlineColor() ? button->underlineColor()->name().toUtf8().constData() : "none",
                     facade->batteryLevel() ? int(*facade->batteryLevel()) : -1);
        state.SkipWithError("the case did not connect or its button did not show");
    } else {
        pumpUntil([] { return false; }, 300ms);  // the reveal's slide ends
        PaintStamp stamp(button);
        std::vector<double> latencies, toState, toRequest;
        bool low = false;
        for (auto _ : state) {
            low = !low;
            const std::optional<QColor> wanted = low ? std::optional<QColor>(QColor(233, 41, 40)) : std::nullopt;
            simCase.setVoltages(low ? kLow : kHigh);
            const std::size_t before = stamp.paints.size();
            const auto start = Clock::now();
            simCase.sendBatteryUpdate();
            const std::size_t requestsBefore = stamp.requests.size();
            std::optional<Clock::time_point> stateAt;
            const auto shown = [&] {
                if (!stateAt && button->underlineColor() == wanted)
                    stateAt = Clock::now();
                for (std::size_t i = before; i < stamp.paints.size(); ++i)
                    if (stamp.paints[i].bar == wanted)
                        return true;
                return false;
            };
            if (!pumpUntil(shown, 5s)) {
                state.SkipWithError("the button did not paint the case's new battery band");
                break;
            }
            Clock::time_point at{};
            for (std::size_t i = before; i < stamp.paints.size(); ++i)
                if (stamp.paints[i].bar == wanted) {
                    at = stamp.paints[i].at;
                    break;
                }
            const double us = std::chrono::duration<double, std::micro>(at - start).count();
            latencies.push_back(us);
            // The packet to the button's new state (seen between two passes of the loop),
            // and the last repaint request before the paint to the paint.
            if (stateAt)
                toState.push_back(std::chrono::duration<double, std::micro>(*stateAt - start).count());
            for (std::size_t i = stamp.requests.size(); i > requestsBefore; --i)
                if (stamp.requests[i - 1] <= at) {
                    toRequest.push_back(std::chrono::duration<double, std::micro>(at - stamp.requests[i - 1]).count());
                    break;
                }
            state.SetIterationTime(us / 1e6);
            pumpUntil([] { return false; }, 20ms);  // the paint settles before the next reading
        }
        state.counters["p50_us"] = percentile(latencies, 0.50);
        state.counters["p99_us"] = percentile(latencies, 0.99);
        state.counters["state_p99_us"] = percentile(toState, 0.99);
        state.counters["request_to_paint_p99_us"] = percentile(toRequest, 0.99);
    }
    if (auto presenter = screen->cameraPresenter())
        presenter->cameraModel()->camera()->stop();
    facade->disconnect();
    pumpUntil([] { return false; }, 200ms);
    screen.reset();
    facade.reset();
    pumpUntil([] { return false; }, 100ms);
    capture::setBackend(nullptr);
    std::filesystem::remove_all(presets);
}
BENCHMARK(PacketToButtonPainted)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// A pseudo-terminal pair in raw mode: the master's descriptor and the slave's path.
struct Pty {
    int master = -1;
    std::string slave;
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
};

bool openPty(Pty &pty)
{
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0)
        return false;
    pty.slave = ::ptsname(pty.master);
    termios t{};
    if (::tcgetattr(pty.master, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(pty.master, TCSANOW, &t);
    }
    return true;
}

bool readExactly(int fd, std::size_t n, std::chrono::milliseconds bound)
{
    std::array<std::uint8_t, 256> buffer{};
    std::size_t got = 0;
    const auto end = Clock::now() + bound;
    while (got < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        const ssize_t r = ::read(fd, buffer.data(), std::min(buffer.size(), n - got));
        if (r > 0)
            got += std::size_t(r);
    }
    return true;
}

void SocatRelay(benchmark::State &state)
{
    Pty in, out;
    if (!openPty(in) || !openPty(out)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    // socat reads the first pair's slave and writes the second's.
    const std::string from = "FILE:" + in.slave + ",raw,echo=0", to = "FILE:" + out.slave + ",raw,echo=0";
    std::vector<char *> argv{const_cast<char *>("socat"), const_cast<char *>("-u"), const_cast<char *>(from.c_str()),
                             const_cast<char *>(to.c_str()), nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "socat", nullptr, nullptr, argv.data(), environ) != 0) {
        state.SkipWithError("socat is not installed (scripts/deps/bench.txt)");
        return;
    }
    const auto packet = batteryPacket(kLow);
    // Until socat has both ends open, the first bytes may wait: one round first.
    bool ready = false;
    for (int i = 0; i < 50 && !ready; ++i) {
        (void)::write(in.master, packet.data(), packet.size());
        ready = readExactly(out.master, packet.size(), 100ms);
    }
    std::vector<double> latencies;
    if (!ready) {
        state.SkipWithError("socat relayed nothing");
    } else {
        for (auto _ : state) {
            const auto start = Clock::now();
            if (::write(in.master, packet.data(), packet.size()) != ssize_t(packet.size()) ||
                !readExactly(out.master, packet.size(), 2000ms)) {
                state.SkipWithError("socat lost bytes");
                break;
            }
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            latencies.push_back(us);
            state.SetIterationTime(us / 1e6);
        }
        state.counters["p50_us"] = percentile(latencies, 0.50);
        state.counters["p99_us"] = percentile(latencies, 0.99);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}
BENCHMARK(SocatRelay)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    using platform::dispatch::MainQueue;
    MainQueue::bindToCurrentThread();
    QPointer<QCoreApplication> application(&app);
    MainQueue::setWakeHandler([application] {
        if (application)
            QMetaObject::invokeMethod(application, [] { MainQueue::drain(); }, Qt::QueuedConnection);
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
