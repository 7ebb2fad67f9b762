// The intents extension's host on the desktop, in place of the system's intents
// service: loads the plug-in, resolves every parameter of one intent, handles it,
// prints what each handler answered and the response code, and hands a code-2
// activity to the app.
//
//   VantorIntentHost [--plugin FILE] [--app FILE] [--no-hand-over] [--render PNG] intent NAME [key=value …]
//
// --render draws the intent as the system presents it (every parameter the
// user-interface plug-in asks for, at the size it wants) into PNG.
//
// The hand-over starts the app program with the activity (--activity TYPE
// --activity-info …): a running app takes it over its single-instance channel; when
// none runs, that launch is the app. Exit status: 0 answered (code 2 handed over, or
// the lists of a configuration intent), 1 code 6, 2 a usage error or a refused
// plug-in, 3 the hand-over failed (the app's launch status is printed).
#include <VantorCaptureIntents/IntentArguments.h>
#include <VantorCaptureIntents/IntentHandling.h>

#include <VantorCaptureIntentsUI/IntentViewController.h>

#include <App/Coding/JSONCoding.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <map>

// Turns a command line into one intent and runs it through the plug-in's handler. main() finds the
// handler's interface by dynamic_cast, and answer() makes each callback-style call blocking, so
// the printed lines keep the order of the calls. The response from handle() leaves a code and an
// activity, which decide what follows. Rendering comes before that decision, so a picture that
// fails ends the run before the app is started. The two widget intents leave early, after their
// lists.
extern char **environ;

namespace fs = std::filesystem;
using namespace intents;

namespace {

fs::path ownFolder()
{
    // The error_code overload does not throw. If the link cannot be read the folder is empty, and
    // paths built from it become relative to the working directory.
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path();
}

// A plug-in of this build: in the libraries' folder beside this program's folder, the
// same in the build tree and once installed.
fs::path pluginFile(std::string_view name) { return ownFolder() / ".." / VANTOR_PLUGIN_DIR / name; }

// Waits for a completion that may come from another thread.
template<typename T, typename Call>
T answer(Call call)
{
    // The promise lives in this frame and the callback holds a reference to it, which works
    // because get() blocks until a value arrives. The callee must complete exactly once: without a
    // completion this waits forever, and a second set_value throws std::future_error.
    std::promise<T> promise;
    auto future = promise.get_future();
    call([&promise](T value) { promise.set_value(std::move(value)); });
    return future.get();
}

// The bool branch has to come before the last one, which would print 1 or 0. Enumerations and
// numbers share that last branch, so an enumeration shows as its raw number.
template<typename T>
std::string text(const T &value)
{
    if constexpr (std::is_same_v<T, std::string>)
        return "\"" + value + "\"";
    else if constexpr (std::is_same_v<T, bool>)
        return value ? "true" : "false";
    else if constexpr (std::is_same_v<T, app::VantorLensIntentType>)
        return value.identifier + " \"" + value.displayString + "\"";
    else
        return std::to_string(std::int64_t(value));
}

template<typename T>
void print(std::string_view what, const app::IntentResolutionResult<T> &result)
{
    using Kind = typename app::IntentResolutionResult<T>::Kind;
    // Indexed by the numeric value of Kind, so the names must stay in the order of its
    // enumerators.
    static constexpr const char *kinds[] = {"success", "confirmationRequired", "disambiguation", "unsupported"};
    std::string line = "resolve " + std::string(what) + ": " + kinds[int(result.kind)];
    for (const T &value : result.values)
        line += " " + text(value);
    // The reason is printed for this kind only, after any values.
    if (result.kind == Kind::unsupported)
        line += " " + std::to_string(result.reason);
    std::cout << line << "\n";
}

template<typename T>
void print(std::string_view what, const Options<T> &options)
{
    // A failed provider and an empty list stay distinguishable: the first prints "error" and its
    // description, the second just the name and a colon.
    if (!options) {
        std::cout << "options " << what << ": error " << options.error().description() << "\n";
        return;
    }
    std::cout << "options " << what << ":";
    for (const T &value : *options)
        std::cout << " " << text(value);
    std::cout << "\n";
}

void printActivity(const app::UserActivity &activity)
{
    std::cout << "activity " << activity.activityType;
    // Byte values are written out unchanged as text. The last branch expects a string, and
    // std::get throws if the variant holds anything else.
    for (const auto &[key, value] : activity.userInfo) {
        std::cout << " " << key << "=";
        if (const auto *number = std::get_if<std::int64_t>(&value))
            std::cout << *number;
        else if (const auto *bytes = std::get_if<std::vector<std::uint8_t>>(&value))
            std::cout << std::string(bytes->begin(), bytes->end());
        else
            std::cout << std::get<std::string>(value);
    }
    std::cout << "\n";
}

// True when a process holds the app's lock (in the runtime folder or the fallback).
bool appIsRunning()
{
    // Both places are probed, so an app that locked the fallback file is found even when
    // XDG_RUNTIME_DIR is set here. A relative XDG_RUNTIME_DIR is ignored.
    std::vector<fs::path> locks;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        locks.push_back(fs::path(runtime) / "com.vantor.capture.lock");
    locks.push_back(fs::path("/tmp") / ("vantor-capture-" + std::to_string(::getuid())) / "com.vantor.capture.lock");
    for (const auto &lock : locks) {
        // Opened without O_CREAT, so the probe leaves no file behind; a file that cannot be opened
        // counts as not held.
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // LOCK_NB makes this a test instead of a wait. EWOULDBLOCK means that another open file
        // holds the lock. If the call succeeds, this process owns the lock for a moment and the
        // close gives it back. errno is read before close can change it.
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (held)
            return true;
    }
    return false;
}

// Starts the app with the activity; waits for it when it hands over to a running app.
int handOver(const fs::path &program, const app::UserActivity &activity)
{
    // Owns the text that argv points into. The pointers are taken only after the last push_back,
    // because a growing vector moves its strings and would leave them dangling.
    std::vector<std::string> arguments{program.string()};
    for (auto &argument : handOverArguments(activity))
        arguments.push_back(std::move(argument));
    std::vector<char *> argv;
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    // posix_spawn finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    // Asked before the spawn: afterwards the new process could hold the lock itself and be
    // mistaken for an app that was already running.
    const bool running = appIsRunning();
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own detaches the app from this terminal, so Ctrl+C or a hang-up here does
    // not reach it. A process that only delivers the activity stays in this session, since it is
    // waited for.
    if (!running)
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // the app outlives this host
    pid_t pid = 0;
    // The error number is the return value; errno is not the place to look. The program is taken
    // as a path, without a search through PATH, and inherits this host's output streams.
    const int error = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        std::cerr << "VantorIntentHost: cannot start " << program << ": " << std::strerror(error) << "\n";
        return 3;
    }
    // Here the child is the app itself, so waiting would block until the user quits it. Success
    // means only that the process was started.
    if (!running) {
        std::cout << "hand-over: started the app (pid " << pid << ")\n";
        return 0;
    }
    int status = 0;
    // A signal can interrupt the wait, which is then repeated; status is valid only once waitpid
    // has returned the child.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gets the shell's convention of 128 plus the signal number:
    // SIGKILL, 9, gives 137 and prints "failed (137)".
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    static constexpr const char *results[] = {"delivered", "?", "refused", "no answer", "denied"};
    // The launch status picks the word. Status 2 prints "refused (2)", and this host then exits
    // with 3, as for every status but 0.
    std::cout << "hand-over: " << (code >= 0 && code <= 4 ? results[code] : "failed") << " (" << code << ")\n";
    return code == 0 ? 0 : 3;
}

// The system's standard presentation of the intent: its class, the response's code
// and each parameter the user-interface plug-in configured, with its value.
int render(const fs::path &file, std::string_view intentClass, app::IntentResponseCode code,
           const std::vector<std::string> &words)
{
    // An empty variable counts as unset and falls back to the plug-in of this build.
    const char *env = std::getenv("VANTOR_INTENTS_UI_PLUGIN");
    const fs::path uiPlugin = env && *env ? fs::path(env) : pluginFile("VantorCaptureIntentsUI.so");
    const auto plugin = intentsui::loadIntentsUIPlugin(uiPlugin);
    if (!plugin) {
        std::cerr << "VantorIntentHost: refused the plug-in " << plugin.error() << "\n";
        return 2;
    }
    std::map<std::string, std::string> values;
    intentsui::ParameterSet parameters;
    // Splits at the first '=', so a value may contain more of them: "a=b=c" gives the name "a" and
    // the value "b=c". When a name is repeated, the last value wins and the set keeps one entry.
    for (const auto &word : words) {
        const auto eq = word.find('=');
        values[word.substr(0, eq)] = word.substr(eq + 1);
        parameters.insert(word.substr(0, eq));
    }
    const intentsui::HostingContext context{intentsui::Size{360, 240}};
    intentsui::ParameterSet shown;
    intentsui::Size size;
    // The controller is a temporary that lives until the end of this statement. The callback
    // writes to locals that are read right below, so this relies on the rule that the completion
    // runs before configureView returns.
    plugin->create(&context)->configureView(parameters, {std::string(intentClass), std::int64_t(code)},
                                            intentsui::InteractiveBehavior::none,
                                            intentsui::HostedViewContext::siriSnippet,
                                            [&](bool, const intentsui::ParameterSet &configured, intentsui::Size desired) {
                                                shown = configured;
                                                size = desired;
                                            });
    // Doubles the pixels but not the layout: 360 by 240 gives an image of 720 by 480, while the
    // painter's scale keeps all coordinates below in the plug-in's units.
    constexpr int scale = 2;
    QImage image(int(size.width * scale), int(size.height * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x1c, 0x1c, 0x1e));
    QPainter p(&image);
    p.scale(scale, scale);
    QFont title("DejaVu Sans");
    title.setPointSizeF(11);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(16, 12, size.width - 32, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(std::string(intentClass) + " · code " + std::to_string(std::int64_t(code))));
    QFont row("DejaVu Sans");
    row.setPointSizeF(9);
    p.setFont(row);
    double y = 40;
    // A std::set iterates in sorted order, so rows appear alphabetically, not as typed. They start
    // at 40 and are 20 apart, which puts the third at 80.
    for (const auto &name : shown) {
        p.setPen(QColor(0x98, 0x98, 0x9f));
        p.drawText(QRectF(16, y, 120, 18), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(name));
        p.setPen(Qt::white);
        // Leaves a margin of 16 on the right: at width 360 the column starts at 140, is 204 wide
        // and ends at 344. A name the plug-in added itself gets an empty value, as operator[]
        // creates the entry.
        p.drawText(QRectF(140, y, size.width - 156, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(values[name]));
        y += 20;
    }
    // Painting has to be finished before the image is saved.
    p.end();
    if (!image.save(QString::fromStdString(file.string()), "PNG")) {
        std::cerr << "VantorIntentHost: cannot write " << file << "\n";
        return 2;
    }
    std::cout << "rendered " << file.string() << " " << image.width() << "x" << image.height() << "\n";
    return 0;
}

int usage()
{
    std::cerr << "usage: VantorIntentHost [--plugin FILE] [--app FILE] [--no-hand-over] [--render PNG] intent NAME "
                 "[key=value …]\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    fs::path plugin = std::getenv("VANTOR_INTENTS_PLUGIN") ? std::getenv("VANTOR_INTENTS_PLUGIN")
                                                           : pluginFile("VantorCaptureIntents.so");
    fs::path program = ownFolder() / "VantorCapture";
    bool handOverToApp = true;
    std::optional<fs::path> renderFile;
    int i = 1;
    // Options must precede the word "intent", since the loop stops at the first argument it does
    // not take. An option without its value stops it too and ends in the usage text. With
    // "--plugin x.so intent NAME key=value", i stops at 3 and words gets the single entry from
    // argv[5].
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--plugin" && i + 1 < argc)
            plugin = argv[++i];
        else if (arg == "--app" && i + 1 < argc)
            program = argv[++i];
        else if (arg == "--no-hand-over")
            handOverToApp = false;
        else if (arg == "--render" && i + 1 < argc)
            renderFile = argv[++i];
        else
            break;
    }
    if (argc - i < 2 || std::string_view(argv[i]) != "intent")
        return usage();
    const std::vector<std::string> words(argv + i + 2, argv + argc);
    // Parsed before the plug-in is loaded, so a mistyped intent is reported without running
    // plug-in code.
    const auto intent = parseIntent(argv[i + 1], words);
    if (!intent) {
        std::cerr << "VantorIntentHost: " << intent.error() << "\n";
        return 2;
    }
    auto loaded = loadIntentsPlugin(plugin);
    if (!loaded) {
        std::cerr << "VantorIntentHost: refused the plug-in " << loaded.error() << "\n";
        return 2;
    }
    const auto principal = loaded->create();
    const auto handler = principal->handler(*intent);
    std::cout << "handler " << handler->className() << "\n";

    std::optional<app::UserActivity> activity;
    app::IntentResponseCode code = app::IntentResponseCode::unspecified;
    // Generic because each intent has its own response type; all that is needed from them is the
    // code and the activity.
    const auto take = [&](const auto &response) {
        code = response.code;
        activity = response.userActivity;
    };
    // The interface found here must match the alternative held by the intent, otherwise std::get
    // throws. If no branch matches, the code stays unspecified and the exit status is 1.
    if (auto *h = dynamic_cast<OpenAppIntentHandling *>(handler.get())) {
        const auto &in = std::get<OpenAppIntent>(*intent);
        using R = app::IntentResolutionResult<CaptureModeIntent>;
        print("captureMode", answer<R>([&](auto c) { h->resolveCaptureMode(in, c); }));
        print("resolution", answer<app::ResolutionIntentResolutionResult>([&](auto c) { h->resolveResolution(in, c); }));
        print("frameRate", answer<StringResolution>([&](auto c) { h->resolveFrameRate(in, c); }));
        print("colorProfile",
              answer<app::ColorProfileIntentResolutionResult>([&](auto c) { h->resolveColorProfile(in, c); }));
        print("burstMode", answer<BoolResolution>([&](auto c) { h->resolveBurstMode(in, c); }));
        print("slowShutterMode", answer<StringResolution>([&](auto c) { h->resolveSlowShutterMode(in, c); }));
        print("exposureLength", answer<StringResolution>([&](auto c) { h->resolveExposureLength(in, c); }));
        print("autoMode", answer<BoolResolution>([&](auto c) { h->resolveAutoMode(in, c); }));
        print("shutterSpeed", answer<StringResolution>([&](auto c) { h->resolveShutterSpeed(in, c); }));
        print("iso", answer<app::OpenAppIsoResolutionResult>([&](auto c) { h->resolveIso(in, c); }));
        print("vantorLens",
              answer<app::VantorLensIntentTypeResolutionResult>([&](auto c) { h->resolveVantorLens(in, c); }));
        // The handler receives the intent as it was parsed: the resolutions above are printed but
        // not written back into it.
        take(answer<app::OpenAppIntentResponse>([&](auto c) { h->handle(in, c); }));
    } else if (auto *h = dynamic_cast<OpenPresetIntentHandling *>(handler.get())) {
        const auto &in = std::get<OpenPresetIntent>(*intent);
        print("presetName", answer<Options<std::string>>([&](auto c) { h->providePresetNameOptions(in, c); }));
        print("presetName", answer<StringResolution>([&](auto c) { h->resolvePresetName(in, c); }));
        take(answer<app::OpenPresetIntentResponse>([&](auto c) { h->handle(in, c); }));
    } else if (auto *h = dynamic_cast<TriggerShutterIntentHandling *>(handler.get())) {
        const auto &in = std::get<TriggerShutterIntent>(*intent);
        print("captureMode", answer<app::CaptureModeIntentResolutionResult>([&](auto c) { h->resolveCaptureMode(in, c); }));
        take(answer<app::TriggerShutterIntentResponse>([&](auto c) { h->handle(in, c); }));
    } else if (auto *h = dynamic_cast<PresetWidgetIntentHandling *>(handler.get())) {
        const auto &in = std::get<PresetWidgetIntent>(*intent);
        print("presetName", answer<Options<std::string>>([&](auto c) { h->providePresetNameOptions(in, c); }));
        print("presetName", answer<StringResolution>([&](auto c) { h->resolvePresetName(in, c); }));
        return 0;
    } else if (auto *h = dynamic_cast<MultiPresetWidgetIntentHandling *>(handler.get())) {
        const auto &in = std::get<MultiPresetWidgetIntent>(*intent);
        print("presetNames", answer<Options<std::string>>([&](auto c) { h->providePresetNamesOptions(in, c); }));
        return 0;
    }
    std::cout << "code " << std::int64_t(code) << "\n";
    if (renderFile) {
        // Qt picks its platform when the application object is constructed, so this must be set
        // first. A platform chosen by the user or an available display is left alone.
        if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt sees only the program name, not this host's options. It keeps a reference to the
        // count, so the variable must outlive the application object.
        int qtArgc = 1;
        QGuiApplication application(qtArgc, argv);
        if (const int rendered = render(*renderFile, std::visit([](const auto &in) { return in.className; }, *intent),
                                        code, words);
            rendered != 0)
            return rendered;
    }
    // Both are required: a continueInApp response without an activity has nothing to hand over and
    // also exits with 1.
    if (code != app::IntentResponseCode::continueInApp || !activity)
        return 1;
    // Printed before the switch is tested, so --no-hand-over still shows what the app would have
    // received.
    printActivity(*activity);
    if (!handOverToApp)
        return 0;
    return handOver(program, *activity);
}
