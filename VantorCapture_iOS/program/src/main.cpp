// VantorCapture: the program entry.
//
//   VantorCapture [LINK…] [--activity TYPE [--activity-info KEY=VALUE]…]
//                 [--screenshot PNG] [--quit-after-launch] [--export-logs FILE]
//                 [--record-movie FILE] [--accessory-ports DIR] [--edit ASSET]
//   VantorCapture --locked [--locked-destination D] [--locked-preset NAME]
//                 [--screenshot PNG] [--quit-after-launch] [--export-logs FILE]
//
// Links (vantorcapture://…) and user activities go to the running app when there is
// one, and this process exits: 0 when the app took them, 2 when it refused them
// (larger than 64 KiB together), 3 when it did not answer, 4 when it belongs to
// another user or runs another program file (the build tree's beside an installed
// one: this process says which). Otherwise this process is the app and takes them once it has
// launched. --activity-info gives the activities' user info: KEY=TEXT, KEY:int=N,
// KEY:base64=BYTES or KEY:file=PATH.
//
// --screenshot PNG saves the window, drawn by itself, once the camera runs and its
// first frames show (at most 20 s after the window shows).
// --quit-after-launch quits once the window shows (after the screenshot); with
// --export-logs it first waits, up to 20 s, until the camera runs (a capture mode
// installed and frames reaching the frame engine), so that the export shows it.
// --record-movie FILE starts recording a movie to FILE once the camera runs and
// prints "VantorCapture: recording FILE" (for tests and scripts); quitting finishes
// it. Quitting stops the camera and lets the queues run dry first (Shutdown.h).
// --accessory-ports DIR takes the accessory ports from the links in DIR
// ("<vendor>-<product>" → a serial port, e.g. a simulated case's pseudo-terminal)
// instead of the machine's USB ports; links made later attach their case. With it
// the app prints "VantorCapture: camera running" once the camera runs, so a script
// can attach a case to a running camera.
// --edit ASSET opens the fisheye distortion editor on that photo of the photo library
// (its local identifier) over the camera screen once the window shows, and prints
// "VantorCapture: editing ASSET" (or, for a photo the library does not hold,
// "VantorCapture: no photo ASSET" on stderr); closing the editor shows the camera.
// --locked runs a capture session of the locked screen instead of the app
// (LockedSession.h): it prints "VantorCapture: locked capture running (ID)" once its
// camera runs and, when it ends with a destination (viewfinder, luts, presets or
// gallery:<filter>; --locked-preset alone: the viewfinder), hands the app a
// locked-camera-capture activity.

#include <Camera/AudioController.h>
#include <Camera/Camera.h>
#include "AudioSessionLifecycle.h"
#include "CaseFacades.h"
#include "CaseLifecycle.h"
#include "GimbalLaunch.h"
#include "LaunchSettingsAdapter.h"
#include "LockedSession.h"
#include "Shutdown.h"

#include <App/KitServices/KitServices.h>
#include <App/SettingsScreen/AlternateAppIcon.h>
#include <App/CameraScreen/CameraViewController.h>
#include <App/Gallery/GalleryViewController.h>
#include <App/ImageEditor/ImageEditViewController.h>

#include <QEvent>
#include <App/CameraScreen/PhoneScreen.h>
#include <App/Orientation/OrientationManager.h>
#include <Platform/Sensors/Motion.h>
#include <App/Constants/Constants.h>
#include <App/Lifecycle/AppDelegate.h>
#include <App/Device/UIDevice.h>
#include <App/Lifecycle/ApplicationLifecycle.h>
#include <App/Location/LocationManager.h>
#include <App/LockScreen/LockedCameraCaptureManager.h>
#include <App/LockScreen/LockedCameraCaptureSessionContentHandler.h>
#include <App/LockScreen/LockedCaptureContextFile.h>
#include <App/LockScreen/LockedCaptureFolders.h>
#include <App/MediaStorage/StorageProviders.h>
#include <App/Logging/OSLogging.h>
#include <App/MediaStorage/CameraRollData.h>
#include <App/MediaStorage/MediaRecovery.h>
#include <App/Presenter/CameraPresenter.h>
#include <App/Program/InstanceChannel.h>
#include <App/Program/QtLifecycle.h>
#include <App/Program/RootWindow.h>
#include <App/Program/WindowLoss.h>
#include <App/Coding/JSONCoding.h>
#include <App/Intents/IntentRouter.h>
#include <App/Services/LocalSinks.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Lifecycle/WidgetsInUse.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/GPUWidgets/RenderWidget.h>
#include <App/ImageProcessing/ImageProcessingModel.h>
#include <App/Presenter/CameraPresenter.h>
#include <App/Theme/ThemeManager.h>
#include <App/UiHelpers/UiHelpers.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Notifications/Notifications.h>
#include <Platform/Log/Log.h>
#include <Platform/PhotosPrompt/DeletionPrompt.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// For turning the simulated phone by hand: when VANTOR_SIMULATED_MOTION names a pipe,
// each of its lines ("portrait", "upside-down", "landscape-left", "landscape-right",
// "face-up", "face-down") lays the simulated phone so, and the interface turns at the
// next look at the device's orientation. Nothing happens without the variable, nor
// over a real sensor.
void attachSimulatedMotion(app::OrientationManager &orientation)
{
    const char *control = std::getenv("VANTOR_SIMULATED_MOTION");
    if (!control || !*control)
        return;
    auto simulated = std::dynamic_pointer_cast<platform::sensors::SimulatedMotionManager>(orientation.motionManager());
    // Read and write: the reader never sees the end of the pipe while no one writes.
    const int fd = simulated ? ::open(control, O_RDWR | O_CLOEXEC) : -1;
    FILE *lines = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
    if (!lines) {
        app::OSLogging::general().error("The simulated motion's control {} cannot be used", control);
        return;
    }
    std::thread([lines, simulated] {
        char line[64];
        while (std::fgets(line, sizeof line, lines)) {
            const std::string pose = QString::fromUtf8(line).trimmed().toStdString();
            static const std::pair<const char *, platform::sensors::Acceleration> kPoses[] = {
                {"portrait", {0, -1, 0}},       {"upside-down", {0, 1, 0}}, {"landscape-left", {-1, 0, 0}},
                {"landscape-right", {1, 0, 0}}, {"face-up", {0, 0, -1}},    {"face-down", {0, 0, 1}},
            };
            const auto *found = std::find_if(std::begin(kPoses), std::end(kPoses),
                                             [&](const auto &p) { return pose == p.first; });
            if (found == std::end(kPoses))
                app::OSLogging::general().error("Unknown simulated motion line: {}", pose);
            else
                simulated->setGravity(found->second);
        }
    }).detach();
}

struct Options {
    app::InstanceMessages messages;
    QString screenshot;
    QString exportLogs;
    QString recordMovie;
    QString accessoryPorts;
    QString editAsset;
    bool quitAfterLaunch = false;
    // --locked: a capture session on the locked screen (LockedSession.h).
    bool locked = false;
    app::LockedSessionOptions lockedSession;
};

// One --activity-info entry: KEY=TEXT, KEY:int=INTEGER, KEY:base64=BYTES or
// KEY:file=PATH (the file's bytes).
std::expected<std::pair<std::string, app::UserInfoValue>, std::string> activityInfoEntry(const std::string &entry)
{
    const auto eq = entry.find('=');
    if (eq == std::string::npos || eq == 0)
        return std::unexpected(std::string("expected KEY=VALUE"));
    std::string key = entry.substr(0, eq);
    const std::string value = entry.substr(eq + 1);
    const auto colon = key.rfind(':');
    const std::string kind = colon == std::string::npos ? "" : key.substr(colon + 1);
    if (kind.empty())
        return std::pair{key, app::UserInfoValue(value)};
    key.resize(colon);
    if (kind == "int") {
        std::int64_t number = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (ec != std::errc() || end != value.data() + value.size())
            return std::unexpected("not a 64-bit integer: " + value);
        return std::pair{key, app::UserInfoValue(number)};
    }
    if (kind == "base64") {
        auto bytes = app::base64Decoded(value);
        if (!bytes)
            return std::unexpected(std::string("not Base64"));
        return std::pair{key, app::UserInfoValue(std::move(*bytes))};
    }
    if (kind == "file") {
        std::ifstream in(value, std::ios::binary);
        if (!in)
            return std::unexpected("cannot read " + value);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() > app::kMaxHandOffBytes)
            return std::unexpected("larger than the hand-over's bound: " + value);
        return std::pair{key, app::UserInfoValue(std::move(bytes))};
    }
    return std::unexpected("no such kind: " + kind + " (int, base64, file)");
}

Options parse(const QApplication &qtApp)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("Vantor Capture");
    parser.addHelpOption();
    parser.addPositionalArgument("links", "Deep links to open (vantorcapture://…).", "[LINK…]");
    const QCommandLineOption activity("activity", "Hands a user activity of TYPE to the app.", "TYPE");
    const QCommandLineOption activityInfo(
        "activity-info", "A user-info entry of the activities: KEY=TEXT, KEY:int=N, KEY:base64=B64, KEY:file=PATH.",
        "KEY=VALUE");
    const QCommandLineOption screenshot("screenshot", "Saves the window as PNG once the camera's first frames show.", "PNG");
    const QCommandLineOption quit("quit-after-launch", "Quits once launched (after the screenshot).");
    const QCommandLineOption exportLogs("export-logs", "Writes the last hour's log export at exit.", "FILE");
    const QCommandLineOption recordMovie("record-movie", "Records a movie to FILE once the camera runs.", "FILE");
    const QCommandLineOption accessoryPorts(
        "accessory-ports", "Takes accessory ports from the links in DIR named <vendor>-<product>.", "DIR");
    const QCommandLineOption edit("edit", "Opens the distortion editor on the library's photo ASSET.", "ASSET");
    const QCommandLineOption locked("locked", "Runs a capture session on the locked screen, apart from the app.");
    const QCommandLineOption lockedDestination(
        "locked-destination", "Where the app opens after the locked session: viewfinder, luts, presets or gallery:<filter>.",
        "DESTINATION");
    const QCommandLineOption lockedPreset("locked-preset", "The stored preset the app applies after the locked session.",
                                          "NAME");
    parser.addOptions({activity, activityInfo, screenshot, quit, exportLogs, recordMovie, accessoryPorts, edit, locked,
                       lockedDestination, lockedPreset});
    parser.process(qtApp);

    Options options;
    for (const QString &link : parser.positionalArguments())
        options.messages.urls.push_back(link.toStdString());
    std::map<std::string, app::UserInfoValue> info;
    for (const QString &entry : parser.values(activityInfo)) {
        auto value = activityInfoEntry(entry.toStdString());
        if (!value) {
            std::fprintf(stderr, "VantorCapture: --activity-info %s: %s\n", qPrintable(entry), value.error().c_str());
            std::exit(EXIT_FAILURE);
        }
        info[value->first] = std::move(value->second);
    }
    for (const QString &type : parser.values(activity))
        options.messages.activities.push_back({type.toStdString(), info});
    options.screenshot = parser.value(screenshot);
    options.exportLogs = parser.value(exportLogs);
    options.recordMovie = parser.value(recordMovie);
    options.accessoryPorts = parser.value(accessoryPorts);
    options.editAsset = parser.value(edit);
    options.quitAfterLaunch = parser.isSet(quit);
    options.locked = parser.isSet(locked);
    if (!options.locked && (parser.isSet(lockedDestination) || parser.isSet(lockedPreset))) {
        std::fprintf(stderr, "VantorCapture: --locked-destination and --locked-preset need --locked\n");
        std::exit(EXIT_FAILURE);
    }
    if (options.locked && (!options.messages.empty() || !options.editAsset.isEmpty() || !options.recordMovie.isEmpty() ||
                           !options.accessoryPorts.isEmpty())) {
        std::fprintf(stderr, "VantorCapture: a locked capture takes no links, activities, --edit, --record-movie or "
                             "--accessory-ports\n");
        std::exit(EXIT_FAILURE);
    }
    if (parser.isSet(lockedDestination)) {
        auto destination = app::parseLockedDestination(parser.value(lockedDestination).toStdString());
        if (!destination) {
            std::fprintf(stderr, "VantorCapture: --locked-destination: %s\n", destination.error().c_str());
            std::exit(EXIT_FAILURE);
        }
        options.lockedSession.destination = *destination;
    }
    options.lockedSession.presetName = parser.value(lockedPreset).toStdString();
    if (!options.lockedSession.presetName.empty() && !options.lockedSession.destination)
        options.lockedSession.destination = app::LockedCameraTransitionDestination{};  // the viewfinder
    return options;
}

// The longest a quit with a log export waits for the camera to come up.
constexpr std::chrono::seconds kCameraStartWait{20};
// How many camera frames the viewfinder paints before a screenshot is taken.
constexpr std::size_t kFirstFramesPainted = 3;

// The presenter that the root screen made, once it exists (any thread sets it).
class PresenterWatch {
public:
    void set(const std::shared_ptr<app::CameraPresenter> &presenter)
    {
        std::lock_guard lock(mutex_);
        presenter_ = presenter;
    }
    std::shared_ptr<app::CameraPresenter> presenter() const
    {
        std::lock_guard lock(mutex_);
        return presenter_.lock();
    }
    bool cameraRunning() const
    {
        auto running = presenter();
        return running && running->isCameraRunning();
    }

private:
    mutable std::mutex mutex_;
    std::weak_ptr<app::CameraPresenter> presenter_;
};

// Runs `then` once `ready` says so, or after `bound` at the latest (checked on the
// main thread every 50 ms); `then` is told whether `ready` held.
void whenReady(std::function<bool()> ready, std::chrono::milliseconds bound, std::function<void(bool)> then)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(50);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, ready = std::move(ready), then = std::move(then), deadline] {
        const bool isReady = ready();
        if (!isReady && std::chrono::steady_clock::now() < deadline)
            return;
        poll->stop();
        poll->deleteLater();
        then(isReady);
    });
    poll->start();
}

// Starts recording a movie to `path` once the camera runs (within a minute).
// Keeps a child laid over the whole of the widget it watches.
class FollowSize final : public QObject {
public:
    FollowSize(QWidget *watched, QWidget *child) : QObject(child), child_(child) { watched->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            child_->setGeometry(static_cast<QWidget *>(watched)->rect());
        return false;
    }

private:
    QWidget *child_;
};

// The distortion editor over the root window's contents, on a photo of the user's library.
void openEditor(QWidget *window, const std::string &identifier, app::CameraRollFilenameFormat filenameFormat)
{
    auto library = platform::photos::Library::shared();
    const auto found = library ? library->fetchAssets(std::vector<std::string>{identifier})
                               : std::expected<platform::photos::FetchResult<platform::photos::Asset>,
                                               platform::photos::PhotosError>(std::unexpect, platform::photos::PhotosError::unavailable);
    if (!found || found->count() == 0 || found->firstObject()->mediaType != platform::photos::MediaType::image) {
        std::fprintf(stderr, "VantorCapture: no photo %s\n", identifier.c_str());
        return;
    }
    auto *editor = new app::ImageEditViewController(library, *found->firstObject(), window);
    editor->presenter()->setFilenameFormat(filenameFormat);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setGeometry(window->rect());
    new FollowSize(window, editor);
    editor->show();
    editor->raise();
    QObject::connect(editor, &app::ImageEditViewController::dismissed, editor, &QWidget::close);
    std::printf("VantorCapture: editing %s\n", identifier.c_str());
    std::fflush(stdout);
}

void recordMovieOnceRunning(std::shared_ptr<PresenterWatch> watch, const QString &path)
{
    whenReady([watch] { return watch->cameraRunning(); }, std::chrono::minutes(1), [watch, path](bool running) {
        const auto presenter = watch->presenter();
        if (!running || !presenter) {
            std::fprintf(stderr, "VantorCapture: the camera did not come up; no movie was recorded\n");
            return;
        }
        presenter->cameraModel()->camera()->startVideoRecording(path.toStdString(), std::nullopt, [path](bool began) {
            if (began)
                std::printf("VantorCapture: recording %s\n", qPrintable(path));
            else
                std::fprintf(stderr, "VantorCapture: the recording to %s did not start\n", qPrintable(path));
            std::fflush(began ? stdout : stderr);
        });
    });
}

// Once the window is on screen: the screenshot, then the quit when asked for. The
// screenshot waits (at most kCameraStartWait) for the camera to run and then for a
// few frames to reach the viewfinder, and is the window alone, drawn by itself (the
// platform's screen read-back has neither the frames nor only the window). A quit
// with a log export first waits as long for the camera to come up, so that the
// export shows the camera's start.
void afterWindowShows(QMainWindow *window, const Options &options, std::function<bool()> cameraRunning)
{
    if (options.screenshot.isEmpty() && !options.quitAfterLaunch)
        return;
    QPointer<QMainWindow> shown(window);
    auto finish = [shown, options, cameraRunning] {
        if (!options.quitAfterLaunch)
            return;
        if (options.exportLogs.isEmpty() || !cameraRunning)
            QCoreApplication::quit();
        else
            whenReady(cameraRunning, kCameraStartWait, [](bool running) {
                if (!running)
                    app::OSLogging::general().notice("Quitting before the camera came up");
                QCoreApplication::quit();
            });
    };
    auto takeScreenshot = [shown, options, finish] {
        if (shown) {
            if (shown->grab().save(options.screenshot, "PNG")) {
                std::printf("VantorCapture: screenshot %s\n", qPrintable(options.screenshot));
                std::fflush(stdout);
            } else {
                app::OSLogging::ui().error("Could not save the screenshot to {}", options.screenshot.toStdString());
            }
        }
        finish();
    };
    auto *poll = new QTimer(qApp);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, qApp,
                     [poll, shown, options, cameraRunning, takeScreenshot, finish, tries = 0]() mutable {
        const bool exposed = shown && shown->windowHandle() && shown->windowHandle()->isExposed();
        if (!exposed && ++tries < 200)
            return;
        poll->stop();
        poll->deleteLater();
        if (options.screenshot.isEmpty() || !shown) {
            finish();
            return;
        }
        if (!cameraRunning) {
            takeScreenshot();
            return;
        }
        whenReady(cameraRunning, kCameraStartWait, [shown, takeScreenshot](bool running) {
            if (!running) {
                app::OSLogging::general().notice("Screenshot before the camera came up");
                takeScreenshot();
                return;
            }
            // Frames reach the viewfinder some time after the camera runs (longer on
            // a busy machine): the screenshot waits for the view to paint a few. A shown
            // view that something opaque covers whole (the first run's tutorial) is never
            // painted: when every shown view is covered there is nothing to wait for.
            const auto painted = [shown] {
                if (!shown)
                    return true;
                bool covered = false, uncovered = false;
                // The render widget has no meta-object of its own: findChildren cannot tell it.
                for (const auto *child : shown->findChildren<QWidget *>())
                    if (const auto *view = dynamic_cast<const platform::gpu::widgets::RenderWidget *>(child);
                        view && view->isVisible()) {
                        if (view->visibleRegion().isEmpty()) {
                            covered = true;
                            continue;
                        }
                        if (view->paintedFrames() >= kFirstFramesPainted)
                            return true;
                        uncovered = true;
                    }
                return covered && !uncovered;
            };
            whenReady(painted, kCameraStartWait, [takeScreenshot](bool ready) {
                if (!ready)
                    app::OSLogging::general().notice("Screenshot before the viewfinder showed frames");
                takeScreenshot();
            });
        });
    });
    poll->start();
}

// Tells the user, without blocking the app, that settings changes will not last.
void showSettingsCannotBeSaved(QWidget *parent, const std::string &why)
{
    auto *box = new QMessageBox(QMessageBox::Warning, "Settings cannot be saved",
                                "Changes to your settings will be lost when the app quits.", QMessageBox::Ok, parent);
    box->setInformativeText(QString::fromStdString(why));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// Takes the app's lock into `lock` (none returned: this process is the app), or
// hands the messages to the app that holds it and gives this process's exit status.
// A hand-over without an answer is sent again, under the same id, so the app takes
// it once; when the app quits meanwhile, this process becomes the app.
std::optional<int> becomeTheAppOrHandOver(const std::filesystem::path &socket, const app::InstanceMessages &messages,
                                          std::optional<app::InstanceLock> &lock)
{
    // Long enough for an app that is still starting up to begin listening; once it
    // listens, its answer is waited for longer (kLaunchingAppAnswerMs).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        auto acquired = app::InstanceLock::acquire(app::InstanceLock::fileBeside(socket));
        if (acquired) {
            lock.emplace(std::move(*acquired));
            return std::nullopt;
        }
        if (acquired.error() != app::InstanceChannelError::lockHeld) {
            // Without a lock there is no telling: this process runs as the app.
            app::OSLogging::general().error("Cannot tell whether the app runs already: {}",
                                            app::text(acquired.error()));
            return std::nullopt;
        }
        std::string runningProgram;
        switch (app::InstanceChannel::sendToRunningInstance(socket, messages, 3000, app::kLaunchingAppAnswerMs,
                                                            &runningProgram)) {
        case app::HandOffResult::delivered:
            return EXIT_SUCCESS;
        case app::HandOffResult::denied:
            std::fprintf(stderr, "VantorCapture: the running app belongs to another user and takes nothing from this one.\n");
            return 4;
        case app::HandOffResult::otherProgram:
            // The build tree's program beside an installed one (or the reverse): one app
            // per user, which takes links and activities from its own program alone.
            std::fprintf(stderr,
                         "VantorCapture: a different VantorCapture program is running (%s); it takes nothing from "
                         "this one. Quit it to run this program, or open the links with that one.\n",
                         runningProgram.c_str());
            return 4;
        case app::HandOffResult::refused:
            std::fprintf(stderr,
                         "VantorCapture: the running app refused the links and activities: together they are "
                         "larger than %zu KiB.\n",
                         app::kMaxHandOffBytes / 1024);
            return 2;
        case app::HandOffResult::noAnswer:
            // Starting up, or busy: wait a little and try again.
            QThread::msleep(250);
            break;
        }
    }
    std::fprintf(stderr,
                 "VantorCapture: the app is running but does not answer; the links and activities were not "
                 "handed over.\n");
    return 3;
}

void writeLogExport(const QString &path)
{
    if (path.isEmpty())
        return;
    std::ofstream out(path.toStdString(), std::ios::trunc);
    for (const auto &line : app::OSLogging::exportLogs(3600))
        out << line << '\n';
}

// At the end of the event loop, while the screens still run: a capture in progress
// ends as a stop of its mode ends it, the movies reach the photo library (or the
// mode's folder), and the capture session stops. `ranCamera` is the camera it ran.
void finishCapturesAtQuit(const std::shared_ptr<app::CameraPresenter> &presenter,
                          std::weak_ptr<camera::Camera> &ranCamera)
{
    if (presenter) {
        // A movie being recorded ends as a stop of its mode ends it: finished, then
        // handed to the photo library (never left half-written in its folder). A
        // movie stopped just before the quit may still be on its way there; so may the
        // frames of a time-lapse run, whose stop answers once they are written.
        const auto timelapse = std::dynamic_pointer_cast<app::TimelapseCaptureMode>(presenter->currentCaptureMode());
        if (presenter->isCurrentModeCapturing() || (timelapse && timelapse->isRunEnding())) {
            auto stopped = std::make_shared<std::atomic<bool>>(false);
            presenter->stopCurrentCapture([stopped] { *stopped = true; });
            if (!platform::dispatch::MainQueue::runUntil([&] { return stopped->load(); }, app::ShutdownBounds{}.photos))
                app::OSLogging::general().error("The capture stopped at quit did not end within the bound");
        }
        const auto video = std::dynamic_pointer_cast<app::VideoCaptureMode>(presenter->currentCaptureMode());
        if (video && !platform::dispatch::MainQueue::runUntil(
                         [&] {
                             return !video->isCapturing() &&
                                    video->movieSavesAnswered() == video->moviesHandedToLibrary();
                         },
                         app::ShutdownBounds{}.recording))
            app::OSLogging::general().error("The movie of the recording was not saved within the bound at quit");
        const auto camera = presenter->cameraModel()->camera();
        ranCamera = camera;
        app::finishCapture(*camera, app::ShutdownBounds{});
    }
}

// The process's services, before any screen: the log file `logName` in the app's
// data folder, the main queue on the event loop, the quit on termination signals,
// the local sinks, the kit's services, the link opener and local notifications (those
// still waiting kept in `pendingNotifications` for the next launch).
std::shared_ptr<platform::notifications::NotificationCenter> startProgramServices(const std::string &logName,
                                                                                 const std::string &pendingNotifications)
{
    const auto dataDir = app::appDataDirectory();
    platform::log::configureSinks({platform::log::Level::error, (dataDir / "logs" / logName).string()});
    app::bindMainQueueToQt();
    app::quitOnTerminationSignals();
    app::installLocalServices(dataDir);
    // Launch step: the editing kit's services read the app's version and standard suite.
    app::installKitServices();
    app::UrlOpener::setShared(std::make_shared<app::DesktopUrlOpener>());
    // Local notifications: shown by the desktop.
    auto notifications = std::make_shared<platform::notifications::NotificationCenter>(
        platform::notifications::makeDesktopNotifier("Vantor Capture"), dataDir / pendingNotifications);
    platform::notifications::NotificationCenter::setCurrent(notifications);
    return notifications;
}

// The window stands in for the phone's screen: the phone's size in points, and
// its pixels (at the phone's scale) as the main screen's, following the window.
std::shared_ptr<app::RootWindow> makePhoneWindow()
{
    const app::PhoneScreen phone = app::PhoneScreen::forModel(platform::device::machineIdentifier());
    auto window = std::make_shared<app::RootWindow>();
    window->setInitialSize(QSize(int(phone.width), int(phone.height)));
    std::weak_ptr<app::RootWindow> weakWindow = window;
    app::UIDevice::setMainScreenNativeSizeProvider([weakWindow, phone]() -> std::optional<app::UIDevice::NativeScreenSize> {
        QSize points(int(phone.width), int(phone.height));
        if (auto w = weakWindow.lock(); w && w->window() && w->window()->centralWidget())
            points = w->window()->centralWidget()->size();
        return app::UIDevice::NativeScreenSize{std::uint32_t(points.width() * phone.scale),
                                               std::uint32_t(points.height() * phone.scale)};
    });
    // Photos' thumbnails fall back to the main screen's native size (portrait pixels).
    camera::Camera::setMainScreenNativeSize({phone.width * phone.scale, phone.height * phone.scale});
    return window;
}

// The app from its launch to the end of its event loop; the capture is finished
// before the screens and the presenter are released (on return). `ranCamera` is
// the camera the app ran, if any.
int runApp(const Options &options,
           const std::expected<std::filesystem::path, app::InstanceChannelError> &socket,
           std::weak_ptr<camera::Camera> &ranCamera)
{
    const auto notifications = startProgramServices("VantorCapture.log", "pending-notifications.json");
    auto window = makePhoneWindow();
    std::weak_ptr<app::RootWindow> weakWindow = window;
    auto presenterWatch = std::make_shared<PresenterWatch>();
    std::shared_ptr<app::KeyValueAppSettingsProvider> settings;
    QPointer<app::CameraViewController> cameraScreen;  // the root screen, once made
    // Takes in what captures on the locked screen left, from launch to quit.
    std::shared_ptr<app::LockedCameraCaptureSessionContentHandler> lockedCaptureIntake;
    std::unique_ptr<app::ApplicationDelegate> delegate;
    std::optional<std::string> settingsCannotBeSaved;
    app::CaseFacades cases;
    // A process that hosts unit tests gets the substitute delegate.
    if (const char *host = std::getenv("VANTOR_UNIT_TEST_HOST"); host && *host) {
        delegate = std::make_unique<app::MockAppDelegate>(window);
    } else {
        app::AppDelegateEnvironment env;
        settings = app::makeAppSettingsProvider();
        env.settings = app::makeLaunchSettings(settings);
        env.windowHost = window;
        env.appVersion = app::currentAppVersion();
        env.deviceModelName = app::UIDevice::modelName();
        env.showSettingsCannotBeSaved = [&settingsCannotBeSaved](const std::string &why) {
            settingsCannotBeSaved = why;  // shown once the window exists
        };
        env.setLocationUpdates = [](bool on) {
            if (on)
                app::LocationManager::shared().startUpdates();
            else
                app::LocationManager::shared().stopUpdates();
        };
        env.widgetConfigurationCount = [] {
            return app::widgetConfigurationCount(platform::defaults::appGroupContainer(app::kAppGroupIdentifier) /
                                                 "widgets" / "configurations.json");
        };
        env.saveRecoveryFolderMedia = [settings] {
            const auto format = settings->shared().filenameFormat();
            platform::dispatch::Queue::global(platform::dispatch::QualityOfService::utility)->async([format] {
                app::saveRecoveryFolderMedia(format);
            });
        };
        env.removeRecoveryDirectoryIfEmpty = [] { app::FileStorage::shared().removeRecoveryDirectoryIfEmpty(); };
        env.pushLockedCaptureContext = [settings] {
            auto tree = std::dynamic_pointer_cast<app::AppContextTransitioning>(settings);
            if (!tree)
                return;
            app::FileLockedCaptureAppContextStore store;
            app::publishAppContext(*tree, store);
        };
        env.startLockedCaptureIntake = [settings, &lockedCaptureIntake] {
            auto manager = std::make_shared<app::FolderLockedCameraCaptureManager>();
            manager->watch();
            lockedCaptureIntake = app::LockedCameraCaptureSessionContentHandler::make(
                manager, settings->shared().filenameFormat(),
                {app::FileStorage::shared().recoveredFilesDir(), app::CameraRollStorageProvider().timelapseDirectory()},
                app::CameraRollData::shared());
            lockedCaptureIntake->start();
        };
        env.configureAudio = [settings] {
            if (settings->captureMode() == app::CaptureModeType::video && camera::AudioController::isMicrophoneAuthorized())
                camera::AudioController::shared()->configure(settings->video().audioConfiguration());
        };
        delegate = std::make_unique<app::AppDelegate>(std::move(env));
        cases = app::makeCaseFacades(options.accessoryPorts.toStdString());
        app::attachSimulatedPhotoCase();
        // Launch step: the gimbals' SDK, and auto-connect when a gimbal was connected before.
        app::startGimbals(settings->hardware());
        app::attachSimulatedGimbal();
        // Launch step: the theme palette, before any view exists.
        app::applyStoredColorTheme(settings->general().colorTheme());
        // Launch step: the app icon chosen in the settings, kept in the standard defaults.
        app::restoreAlternateAppIcon(app::standardDefaults());
        // Launch step: the camera screen as the root; it makes the presenter (and
        // starts the camera) in its load task.
        window->setRootScreenFactory([settings, presenterWatch, cases, &cameraScreen] {
            cameraScreen = new app::CameraViewController(
                settings, std::make_shared<app::CameraRollStorageProvider>(),
                [presenterWatch, cases](app::CaptureModeType mode, std::shared_ptr<app::AppSettingsProvider> provider,
                                        std::shared_ptr<app::MediaStorageProvider> storage) {
                    app::CameraPresenter::Environment environment;
                    environment.voltshell = cases.battery;
                    environment.zentrix = cases.second;
                    environment.vantorCaseManager = cases.photoCase;
                    auto presenter = app::CameraPresenter::make(mode, std::move(provider), std::move(storage),
                                                                std::move(environment));
                    presenterWatch->set(presenter);
                    // Launch step: the cases connect once their models follow them.
                    cases.battery->connect();
                    cases.second->connect();
                    return presenter;
                });
            cameraScreen->openGallery = [settings, screen = cameraScreen](std::optional<app::GalleryFilterMode> filter) {
                if (!screen)
                    return;
                // The time-lapse tab lists the folders the time-lapse mode writes to by default.
                auto timelapses = std::make_shared<app::TimelapsePhotoModel>(
                    app::CameraRollStorageProvider().timelapseDirectory(), app::FileStorage::shared().folders().caches);
                auto *gallery = app::presentGallery(*screen, &settings->gallery(),
                                                    app::FileStorage::shared().recoveredFilesDir(), filter,
                                                    std::move(timelapses), settings->captureMode(),
                                                    screen->cameraPresenter(), [screen] {
                                                        if (screen)
                                                            screen->contactSupport();
                                                    });
                // What the gallery deleted may have been the button's picture.
                gallery->didDismiss = [dismissed = std::move(gallery->didDismiss)] {
                    if (auto roll = app::CameraRollData::shared())
                        roll->refreshLatestThumbnail();
                    if (dismissed)
                        dismissed();
                };
            };
            return cameraScreen.data();
        });
        app::AppThemeManager::shared().setForegroundWindowProvider([weakWindow]() -> QWidget * {
            auto w = weakWindow.lock();
            return w ? w->window() : nullptr;
        });
        // The photo library asks the user before it deletes, over the app's window.
        platform::photos::Library::setDefaultDeletionConfirmation(platform::photos::prompt::makeDeletionPrompt(
            [weakWindow]() -> QWidget * {
                auto w = weakWindow.lock();
                return w ? w->window() : nullptr;
            },
            "Vantor Capture"));
    }

    // Links and activities reach the presenter through the intent router.
    app::IntentRouter::shared().install();
    app::InstanceChannel channel([&delegate](const app::InstanceMessages &messages) {
        for (const auto &url : messages.urls)
            delegate->openURL(url, {});
        for (const auto &activity : messages.activities)
            delegate->continueUserActivity(activity);
    });
    if (!socket) {
        app::OSLogging::general().error("Links from other launches cannot reach this app: {}", app::text(socket.error()));
    } else if (auto listening = channel.listen(*socket); !listening) {
        app::OSLogging::general().error("Links from other launches cannot reach this app: {}",
                                        app::text(listening.error()));
    }

    // The photo case's connector hears of the app's activation after the delegate.
    std::optional<app::CaseConnectorLifecycle> caseLifecycle;
    if (settings)
        caseLifecycle.emplace(*delegate, app::caseShutterSteps(
                                             cases, [settings] { return settings->hardware().zentrixOpensApp(); },
                                             [settings] {
                                                 return app::PhotoCaseLaunchFacts{
                                                     app::FotaroVersion::updateKind(
                                                         settings->general().lastAppVersion(),
                                                         app::FotaroVersion(app::currentAppVersion())),
                                                     settings->hardware().vantorCaseExists()};
                                             }));
    // The audio session hears of it after the cases (the app's delegate first of all);
    // the substitute delegate of a unit-test host runs no camera and leaves it alone.
    app::ApplicationDelegate &lifecycle =
        caseLifecycle ? static_cast<app::ApplicationDelegate &>(*caseLifecycle) : *delegate;
    std::optional<app::AudioSessionLifecycle> audioLifecycle;
    if (settings)
        audioLifecycle.emplace(lifecycle);
    app::LifecycleDriver driver(audioLifecycle ? static_cast<app::ApplicationDelegate &>(*audioLifecycle) : lifecycle);
    std::optional<app::ApplicationDelegate::LaunchOptions> launchOptions;
    if (!options.messages.urls.empty())
        launchOptions = app::ApplicationDelegate::LaunchOptions{{"url", options.messages.urls.front()}};
    driver.launch(launchOptions);
    for (const auto &url : options.messages.urls)
        delegate->openURL(url, {});
    for (const auto &activity : options.messages.activities)
        delegate->continueUserActivity(activity);

    if (settingsCannotBeSaved)
        showSettingsCannotBeSaved(window->window(), *settingsCannotBeSaved);

    app::bindLifecycleToQt(driver, window->window());
    // A window destroyed from outside (not closed) quits as a close does: the recording
    // finished and saved, the camera stopped; never a camera running without a window.
    app::watchForWindowLoss(window->window(), [] { QCoreApplication::quit(); });
    // How the phone is held: the machine's accelerometer when it has one, else a phone
    // standing upright; the sensors run unless the app is suspended or hidden (a
    // desktop window out of focus keeps its level).
    auto &orientation = app::OrientationManager::shared();
    orientation.setMotionManager(platform::sensors::makeMotionManager());
    app::OSLogging::general().info("Motion sensors: {}", orientation.motionManager()->backendName());
    attachSimulatedMotion(orientation);
    orientation.startUpdates();
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [&orientation](Qt::ApplicationState state) {
        if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden)
            orientation.stopUpdates();
        else
            orientation.startUpdates();
        // The kit's services hear the app's activity too.
        if (state == Qt::ApplicationActive)
            appkit::application::post(appkit::application::Notification::didBecomeActive);
        else if (state == Qt::ApplicationInactive)
            appkit::application::post(appkit::application::Notification::willResignActive);
    });
    std::function<bool()> cameraRunning;
    if (settings)  // the substitute delegate of a unit-test host starts no camera
        cameraRunning = [presenterWatch] { return presenterWatch->cameraRunning(); };
    afterWindowShows(window->window(), options, std::move(cameraRunning));
    if (settings && !options.recordMovie.isEmpty())
        recordMovieOnceRunning(presenterWatch, options.recordMovie);
    if (settings && !options.editAsset.isEmpty())
        openEditor(window->window(), options.editAsset.toStdString(), settings->gallery().filenameFormat());
    if (settings && !options.accessoryPorts.isEmpty())
        whenReady([presenterWatch] { return presenterWatch->cameraRunning(); }, std::chrono::minutes(1),
                  [](bool running) {
                      if (!running)
                          return;
                      std::printf("VantorCapture: camera running\n");
                      std::fflush(stdout);
                  });

    const int status = QApplication::exec();
    platform::notifications::NotificationCenter::setCurrent(nullptr);
    // The cases' sessions end first: an open one keeps the queues busy at quit.
    if (cases.battery)
        cases.battery->disconnect();
    if (cases.second)
        cases.second->disconnect();
    finishCapturesAtQuit(presenterWatch->presenter(), ranCamera);
    return status;
}


// The locked session's window, from its start to the end of its event loop: the
// camera screen over `settings`, capturing into `folder`; no gallery, settings,
// custom folders, intents or cases. `ranCamera` is the camera it ran.
int runLockedWindow(const Options &options, const std::shared_ptr<app::LockScreenAppSettingsProvider> &settings,
                    const app::LockedContentFolder &folder, std::weak_ptr<camera::Camera> &ranCamera)
{
    const auto notifications = startProgramServices("LockedCapture.log", "locked-pending-notifications.json");
    auto window = makePhoneWindow();
    auto presenterWatch = std::make_shared<PresenterWatch>();
    app::applyStoredColorTheme(settings->general().colorTheme());
    const auto storage = std::make_shared<app::LockScreenStorageProvider>(folder.mediaFolder(), false,
                                                                          folder.timelapsesFolder());
    QPointer<app::CameraViewController> cameraScreen;
    window->setRootScreenFactory([settings, storage, presenterWatch, &cameraScreen] {
        cameraScreen = new app::CameraViewController(
            settings, storage,
            [presenterWatch](app::CaptureModeType mode, std::shared_ptr<app::AppSettingsProvider> provider,
                             std::shared_ptr<app::MediaStorageProvider> storageProvider) {
                app::CameraPresenter::Environment environment;
                // The session hands over to the app only when it ends.
                environment.registerForCaptureIntents = false;
                environment.lockedCapture = true;
                // The context file is the session's to write when it ends, never the presenter's.
                environment.lockedCaptureContext = std::make_shared<app::InMemoryLockedCaptureAppContextStore>();
                auto presenter = app::CameraPresenter::make(mode, std::move(provider), std::move(storageProvider),
                                                            std::move(environment));
                presenterWatch->set(presenter);
                return presenter;
            });
        cameraScreen->lockedCapture = true;
        return cameraScreen.data();
    });
    window->showRootWindow();
    window->window()->setWindowTitle("Vantor Capture (locked)");
    app::watchForWindowLoss(window->window(), [] { QCoreApplication::quit(); });
    auto &orientation = app::OrientationManager::shared();
    orientation.setMotionManager(platform::sensors::makeMotionManager());
    orientation.startUpdates();
    afterWindowShows(window->window(), options, [presenterWatch] { return presenterWatch->cameraRunning(); });
    whenReady([presenterWatch] { return presenterWatch->cameraRunning(); }, std::chrono::minutes(1),
              [final = folder.finalPath()](bool running) {
                  if (!running)
                      return;
                  std::printf("VantorCapture: locked capture running (%s)\n", final.filename().c_str());
                  std::fflush(stdout);
              });

    const int status = QApplication::exec();
    platform::notifications::NotificationCenter::setCurrent(nullptr);
    finishCapturesAtQuit(presenterWatch->presenter(), ranCamera);
    return status;
}

// `VantorCapture --locked`: the session (LockedSession.h) and, once its captures are
// written and the queues are dry, its context, its folder and its hand-over.
int runLockedSession(const Options &options)
{
    // Before the session takes its lock and makes its folder: a termination signal from
    // here on ends it in order (its folder finished, its context written), however early.
    app::quitOnTerminationSignals();
    const auto lockFolder = app::lockedCaptureFolder();
    std::error_code madeFolder;
    std::filesystem::create_directories(lockFolder, madeFolder);
    auto sessionLock = app::InstanceLock::acquire(lockFolder / "session.lock");
    if (!sessionLock) {
        std::fprintf(stderr, "VantorCapture: %s\n",
                     sessionLock.error() == app::InstanceChannelError::lockHeld ? "a locked capture runs already"
                                                                               : app::text(sessionLock.error()));
        return EXIT_FAILURE;
    }
    std::optional<app::UserActivity> handOver;
    if (const auto &destination = options.lockedSession.destination) {
        auto activity = app::lockedCaptureActivity(*destination, options.lockedSession.presetName);
        if (!activity) {
            std::fprintf(stderr, "VantorCapture: --locked-preset: %s\n", activity.error().c_str());
            return EXIT_FAILURE;
        }
        handOver = std::move(*activity);
    }
    auto folder = app::LockedContentFolder::make(app::lockedCaptureContentFolder(lockFolder));
    if (!folder) {
        std::fprintf(stderr, "VantorCapture: %s\n", folder.error().c_str());
        return EXIT_FAILURE;
    }

    // The settings the app last pushed; the session's own changes are recorded from here.
    app::FileLockedCaptureAppContextStore context(app::lockedCaptureContextFile(lockFolder));
    auto settings = std::make_shared<app::LockScreenAppSettingsProvider>();
    settings->setSaveChangesToAppContext(false);
    if (const auto pushed = context.read(); !pushed)
        app::OSLogging::lockScreen().error("The app's settings cannot be read, the defaults apply: {}", pushed.error());
    else if (*pushed)
        settings->applyAppContext((*pushed)->settings.dict, std::nullopt);
    settings->setSaveChangesToAppContext(true);

    std::weak_ptr<camera::Camera> camera;
    const int status = runLockedWindow(options, settings, *folder, camera);
    app::drainQueues(camera, app::ShutdownBounds{});

    if (const auto stored = context.update(settings->makeAppContext()); !stored)
        app::OSLogging::lockScreen().error("The session's settings were not stored: {}", stored.error());
    const auto finished = folder->finish();
    if (!finished)
        app::OSLogging::lockScreen().error("The session's captures stay for the next session: {}", finished.error());
    writeLogExport(options.exportLogs);
    if (handOver) {
        const auto handedOver = app::handLockedActivityToApp(*handOver);
        if (!handedOver) {
            std::fprintf(stderr, "VantorCapture: the locked capture was not handed to the app: %s\n",
                         handedOver.error().c_str());
            return 3;
        }
        if (*handedOver > 0)
            std::printf("VantorCapture: handed over to the app (started, pid %ld)\n", *handedOver);
        else
            std::printf("VantorCapture: handed over to the app\n");
        std::fflush(stdout);
    }
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("VantorCapture");
    QApplication::setOrganizationDomain("vantor.com");
    QApplication::setApplicationVersion(QString::fromStdString(app::currentAppVersion()));
    // The desktop entry (com.vantor.capture.desktop): its icon and name for the window.
    QGuiApplication::setDesktopFileName("com.vantor.capture");
    const Options options = parse(qtApp);
    if (options.locked)
        return runLockedSession(options);

    // The process that holds the lock is the app; any other hands its links and
    // activities to it and exits.
    const auto socket = app::InstanceChannel::defaultSocketPath();
    std::optional<app::InstanceLock> instanceLock;
    if (socket) {
        const auto handedOver = becomeTheAppOrHandOver(*socket, options.messages, instanceLock);
        if (handedOver)
            return *handedOver;
    }

    std::weak_ptr<camera::Camera> camera;
    const int status = runApp(options, socket, camera);
    app::drainQueues(camera, app::ShutdownBounds{});
    writeLogExport(options.exportLogs);
    return status;
}
