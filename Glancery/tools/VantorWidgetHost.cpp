// The widget extension's host on the desktop, in place of the home and lock
// screens: loads the plug-in, lists its widgets, renders a widget's timeline
// entries to PNG with the rectangle and link of each tap target, taps a target (its
// link goes to xdg-open, the desktop's handler of "vantorcapture:" links), and keeps
// the widgets placed on it in "<app group container>/widgets/configurations.json",
// rendering them again whenever the app touches its reload stamp.
//
//   VantorWidgetHost list
//   VantorWidgetHost render KIND [--family F] [--preset NAME] [--presets A,B] [--placeholder] OUT.png
//   VantorWidgetHost tap KIND [INDEX] [--family F] [--preset NAME] [--presets A,B]
//   VantorWidgetHost configure KIND [--family F] [--preset NAME] [--presets A,B]
//   VantorWidgetHost configurations
//   VantorWidgetHost watch FOLDER [--once]
//
// --plugin FILE (or VANTOR_WIDGETS_PLUGIN) loads another plug-in; --system-version N
// (default 18) gates the widgets as that system would. Exit status: 0 done, 1 no
// such widget, target or configuration, 2 a usage error or a refused plug-in, 3 the
// tap's link could not be opened. The capture control's tap starts the app program
// as a capture on the locked screen (`VantorCapture --locked`).
#include <Glancery/Widgets.h>

#include <App/Settings/KeyValueStore.h>

#include <Platform/Capture/Device.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/Device/Device.h>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

extern char **environ;

namespace fs = std::filesystem;
using namespace glancery;

namespace {

volatile std::sig_atomic_t stopRequested = 0;

fs::path ownFolder()
{
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path();
}

// A plug-in of this build: in the libraries' folder beside this program's folder, the
// same in the build tree and once installed.
fs::path pluginFile(std::string_view name) { return ownFolder() / ".." / VANTOR_PLUGIN_DIR / name; }

fs::path container() { return platform::defaults::appGroupContainer(app::kAppGroupIdentifier); }
fs::path configurationsFile() { return container() / "widgets" / "configurations.json"; }
fs::path reloadStamp() { return container() / "widgets-reload"; }

struct Placed {
    std::string kind;
    WidgetFamily family = WidgetFamily::systemSmall;
    WidgetConfiguration configuration;
};

nlohmann::json toJson(const Placed &placed)
{
    nlohmann::json json{{"kind", placed.kind}, {"family", std::string(name(placed.family))}};
    if (placed.configuration.presetName)
        json["presetName"] = *placed.configuration.presetName;
    if (!placed.configuration.presetNames.empty())
        json["presetNames"] = placed.configuration.presetNames;
    return json;
}

// The placed widgets; entries that do not read are left out (a file that is no list: none).
std::vector<Placed> readConfigurations()
{
    std::ifstream in(configurationsFile());
    const auto json = nlohmann::json::parse(in, nullptr, false);
    std::vector<Placed> placed;
    if (!json.is_array())
        return placed;
    for (const auto &item : json) {
        if (!item.is_object() || !item.contains("kind") || !item["kind"].is_string())
            continue;
        Placed p;
        p.kind = item["kind"].get<std::string>();
        if (item.contains("family") && item["family"].is_string())
            if (const auto family = widgetFamily(item["family"].get<std::string>()))
                p.family = *family;
        if (item.contains("presetName") && item["presetName"].is_string())
            p.configuration.presetName = item["presetName"].get<std::string>();
        if (item.contains("presetNames") && item["presetNames"].is_array())
            for (const auto &n : item["presetNames"])
                if (n.is_string())
                    p.configuration.presetNames.push_back(n.get<std::string>());
        placed.push_back(std::move(p));
    }
    return placed;
}

bool writeConfigurations(const std::vector<Placed> &placed)
{
    nlohmann::json json = nlohmann::json::array();
    for (const auto &p : placed)
        json.push_back(toJson(p));
    const fs::path file = configurationsFile();
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    const fs::path temporary = file.parent_path() / (".configurations-" + std::to_string(::getpid()) + ".tmp");
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << json.dump(2) << "\n";
        if (!out.flush())
            return false;
    }
    fs::rename(temporary, file, error);
    return !error;
}

// The capture control's intent: the camera of the locked screen, a session of the
// app program apart from the app (`VantorCapture --locked`), in a session of its
// own so that it outlives this host. It keeps none of this host's standard streams
// (it writes its own log): whoever reads the host's output sees it end with the host,
// and the session is not ended by a write to a pipe that nobody reads any more.
int startLockedCapture()
{
    std::string program = (ownFolder() / "VantorCapture").string();
    std::string locked = "--locked";
    char *argv[] = {program.data(), locked.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&streams, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program.c_str(), &streams, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&streams);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        std::cerr << "VantorWidgetHost: cannot start " << program << ": " << std::strerror(failed) << "\n";
        return 3;
    }
    std::cout << "locked capture started (pid " << pid << ")\n";
    return 0;
}

int openLink(const std::string &url)
{
    const char *opener = std::getenv("VANTOR_WIDGET_OPENER");
    std::string program = opener && *opener ? opener : "xdg-open";
    std::vector<std::string> arguments{program};
    if (!url.empty())
        arguments.push_back(url);
    std::vector<char *> argv;
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        std::cerr << "VantorWidgetHost: cannot start " << program << "\n";
        return 3;
    }
    // An opener that hands the link to a running app ends soon; one that started the
    // app (xdg-open waits for what it starts) is left running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 3;
        if (done < 0 && errno != EINTR)
            return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::cout << "the opener still runs (it started the app)\n";
    return 0;
}

struct Arguments {
    std::vector<std::string> positional;
    std::optional<WidgetFamily> family;
    WidgetConfiguration configuration;
    bool placeholder = false;
    bool once = false;
    int systemVersion = 18;
    fs::path plugin;
};

std::optional<Arguments> parseArguments(int argc, char **argv)
{
    Arguments a;
    const char *env = std::getenv("VANTOR_WIDGETS_PLUGIN");
    a.plugin = env && *env ? fs::path(env) : pluginFile("Glancery.so");
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--family" && hasValue) {
            a.family = widgetFamily(argv[++i]);
            if (!a.family) {
                std::cerr << "VantorWidgetHost: no such family: " << argv[i] << " (small, medium, circular, rectangular)\n";
                return std::nullopt;
            }
        } else if (arg == "--preset" && hasValue) {
            a.configuration.presetName = argv[++i];
        } else if (arg == "--presets" && hasValue) {
            std::string list = argv[++i];
            for (std::size_t start = 0; start <= list.size();) {
                const auto comma = std::min(list.find(',', start), list.size());
                a.configuration.presetNames.push_back(list.substr(start, comma - start));
                start = comma + 1;
            }
        } else if (arg == "--placeholder") {
            a.placeholder = true;
        } else if (arg == "--once") {
            a.once = true;
        } else if (arg == "--plugin" && hasValue) {
            a.plugin = argv[++i];
        } else if (arg == "--system-version" && hasValue) {
            a.systemVersion = std::atoi(argv[++i]);
        } else if (arg.starts_with("--")) {
            std::cerr << "VantorWidgetHost: unknown option " << arg << "\n";
            return std::nullopt;
        } else {
            a.positional.emplace_back(arg);
        }
    }
    return a;
}

std::optional<WidgetDescription> findWidget(const WidgetExtension &extension, const WidgetSystem &system,
                                            const std::string &kind)
{
    for (const auto &widget : extension.widgets(system))
        if (widget.kind == kind && !widget.families.empty())
            return widget;
    std::cerr << "VantorWidgetHost: no widget " << kind << " is offered\n";
    return std::nullopt;
}

std::optional<RenderedWidget> renderOne(const WidgetExtension &extension, const WidgetSystem &system,
                                        const std::string &kind, std::optional<WidgetFamily> family,
                                        const WidgetConfiguration &configuration, bool placeholder)
{
    const auto widget = findWidget(extension, system, kind);
    if (!widget)
        return std::nullopt;
    const WidgetFamily chosen = family.value_or(widget->families.front());
    if (std::find(widget->families.begin(), widget->families.end(), chosen) == widget->families.end())
        std::cerr << "VantorWidgetHost: " << kind << " is not offered in the " << name(chosen)
                  << " family; drawn at its size\n";
    const auto timeline = placeholder ? extension.placeholder(kind) : extension.timeline(kind, configuration);
    return extension.render(kind, chosen, timeline.entries.front(), system, {});
}

void printTargets(const RenderedWidget &rendered)
{
    for (std::size_t i = 0; i < rendered.tapTargets.size(); ++i) {
        const auto &t = rendered.tapTargets[i];
        std::cout << "tap " << i << ": " << t.rect.x() << "," << t.rect.y() << " " << t.rect.width() << "x"
                  << t.rect.height() << " " << (t.url.empty() ? "intent " + t.intent : t.url) << "\n";
    }
}

std::filesystem::file_time_type stampTime()
{
    std::error_code error;
    const auto time = fs::last_write_time(reloadStamp(), error);
    return error ? std::filesystem::file_time_type::min() : time;
}

int renderPlaced(const WidgetExtension &extension, const WidgetSystem &system, const fs::path &folder)
{
    const auto placed = readConfigurations();
    std::error_code error;
    fs::create_directories(folder, error);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const auto rendered = renderOne(extension, system, placed[i].kind, placed[i].family, placed[i].configuration, false);
        if (!rendered)
            continue;
        const fs::path file = folder / (std::to_string(i) + "-" + placed[i].kind + "-" + std::string(name(placed[i].family)) + ".png");
        rendered->image.save(QString::fromStdString(file.string()), "PNG");
        std::cout << "rendered " << file.string() << "\n";
    }
    std::cout.flush();
    return 0;
}

}  // namespace

// The system the widgets run on: this machine's cameras (the capture layer's
// discovery, as the camera widgets ask) and its model name.
WidgetSystem thisSystem(int majorVersion)
{
    using platform::capture::DevicePosition;
    using platform::capture::DeviceType;
    static constexpr std::pair<DeviceType, DevicePosition> cameras[] = {
        {DeviceType::builtInWideAngleCamera, DevicePosition::back},  // wide 0
        {DeviceType::builtInTelephotoCamera, DevicePosition::back},  // tele 1
        {DeviceType::builtInUltraWideCamera, DevicePosition::back},  // ultra wide 2
        {DeviceType::builtInWideAngleCamera, DevicePosition::front},  // front 3
    };
    WidgetSystem system;
    system.majorVersion = majorVersion;
    system.cameras.clear();
    for (int sensor = 0; sensor < 4; ++sensor) {
        const auto [type, position] = cameras[sensor];
        if (!platform::capture::DiscoverySession({type}, platform::capture::MediaType::video, position).devices().empty())
            system.cameras.push_back(sensor);
    }
    system.deviceModelName = platform::device::modelName();
    return system;
}

int main(int argc, char **argv)
{
    const auto arguments = parseArguments(argc, argv);
    if (!arguments || arguments->positional.empty()) {
        std::cerr << "usage: VantorWidgetHost list | render KIND [--family F] [--preset NAME] [--presets A,B] "
                     "[--placeholder] OUT.png | tap KIND [INDEX] … | configure KIND … | configurations | "
                     "watch FOLDER [--once]\n";
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    const auto loaded = loadWidgetsPlugin(arguments->plugin);
    if (!loaded) {
        std::cerr << "VantorWidgetHost: refused the plug-in " << loaded.error() << "\n";
        return 2;
    }
    const auto extension = loaded->create();
    const WidgetSystem system = thisSystem(arguments->systemVersion);
    const auto &words = arguments->positional;
    const std::string &command = words[0];

    if (command == "list") {
        for (const auto &widget : extension->widgets(system)) {
            if (widget.families.empty())
                continue;
            std::cout << widget.kind << (widget.isControl ? " (control)" : "") << ":";
            for (const auto family : widget.families)
                std::cout << " " << name(family);
            std::cout << " — " << widget.description << "\n";
        }
        return 0;
    }
    if (command == "render" && words.size() == 3) {
        const auto rendered =
            renderOne(*extension, system, words[1], arguments->family, arguments->configuration, arguments->placeholder);
        if (!rendered)
            return 1;
        if (!rendered->image.save(QString::fromStdString(words[2]), "PNG")) {
            std::cerr << "VantorWidgetHost: cannot write " << words[2] << "\n";
            return 2;
        }
        printTargets(*rendered);
        return 0;
    }
    if (command == "tap" && (words.size() == 2 || words.size() == 3)) {
        const auto rendered = renderOne(*extension, system, words[1], arguments->family, arguments->configuration, false);
        if (!rendered)
            return 1;
        const std::size_t index = words.size() == 3 ? std::size_t(std::atoi(words[2].c_str())) : 0;
        if (rendered->tapTargets.empty()) {
            std::cout << "no tap target: opens the app\n";
            return openLink("vantorcapture://");
        }
        if (index >= rendered->tapTargets.size()) {
            std::cerr << "VantorWidgetHost: " << words[1] << " has " << rendered->tapTargets.size() << " tap targets\n";
            return 1;
        }
        const auto &target = rendered->tapTargets[index];
        std::cout << "tap " << index << ": " << (target.url.empty() ? "intent " + target.intent : target.url) << "\n";
        if (target.url.empty() && target.intent == "LockedCaptureIntent")
            return startLockedCapture();
        return openLink(target.url.empty() ? "vantorcapture://" : target.url);
    }
    if (command == "configure" && words.size() == 2) {
        const auto widget = findWidget(*extension, system, words[1]);
        if (!widget)
            return 1;
        auto placed = readConfigurations();
        placed.push_back({words[1], arguments->family.value_or(widget->families.front()), arguments->configuration});
        if (!writeConfigurations(placed)) {
            std::cerr << "VantorWidgetHost: cannot write " << configurationsFile() << "\n";
            return 2;
        }
        std::cout << "configured " << placed.size() - 1 << ": " << toJson(placed.back()).dump() << "\n";
        return 0;
    }
    if (command == "configurations") {
        const auto placed = readConfigurations();
        for (std::size_t i = 0; i < placed.size(); ++i)
            std::cout << i << ": " << toJson(placed[i]).dump() << "\n";
        return 0;
    }
    if (command == "watch" && words.size() == 2) {
        std::signal(SIGTERM, [](int) { stopRequested = 1; });
        std::signal(SIGINT, [](int) { stopRequested = 1; });
        auto seen = stampTime();
        renderPlaced(*extension, system, words[1]);
        while (!arguments->once && !stopRequested) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (const auto now = stampTime(); now != seen) {
                seen = now;
                renderPlaced(*extension, system, words[1]);
            }
        }
        return 0;
    }
    std::cerr << "VantorWidgetHost: unknown command or arguments: " << command << "\n";
    return 2;
}
