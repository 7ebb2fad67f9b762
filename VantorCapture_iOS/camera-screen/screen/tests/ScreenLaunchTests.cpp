// The real program on a virtual X display the size of a phone's screen: its window
// opens at the phone's size with the camera screen, the viewfinder shows the moving
// simulated scene (two screenshots half a second apart differ inside the viewfinder
// and nowhere else), and a click on the shutter (xdotool) goes down the shutter's
// road (the crash reporter's breadcrumb) and ends as a photo in the library's folder
// and a row in its index, read back with sqlite3 and exiftool. The volume-up key
// (xdotool) takes a photo too, and the sound server's volume stays as it was.

#include <App/CameraScreen/PhoneScreen.h>
#include <App/CameraScreen/ScreenLayout.h>

#include "PulseServer.h"

#include <Testing/ShortFolder.h>
#include <Testing/VirtualDisplay.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ScreenLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"Xvfb", "import", "xdotool", "sqlite3", "exiftool"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_FAIL() << tool << " is not installed (scripts/deps/screen.txt, photos.txt, stills.txt)";
        // The program's local socket lies in its runtime folder (home_/run): a folder whose
        // path leaves it no room would send the program to the shared fallback in /tmp,
        // where another launch of a test running beside this one answers instead.
        home_ = testing_support::makeShortFolder("vantor-screen", std::string_view("run/com.vantor.capture.sock").size());
        ASSERT_FALSE(home_.empty()) << "no folder for the program's home";
        for (const char *sub : {"run", "data", "config", "xdgdata", "cache", "photos"})
            fs::create_directories(home_ / sub);
        fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        startDisplay();
    }
    void startDisplay()
    {
        display_ = testing_support::startVirtualDisplay(xvfb_, {"-screen", "0", "1170x2532x24", "-nolisten", "tcp"},
                                                        QString::fromStdString((home_ / "xvfb.err").string()));
        ASSERT_FALSE(display_.isEmpty()) << "no virtual display answered: " << xvfbSaid();
    }
    void TearDown() override
    {
        if (app_.state() != QProcess::NotRunning) {
            app_.terminate();
            app_.waitForFinished(10000);
        }
        xvfb_.terminate();
        xvfb_.waitForFinished(5000);
        fs::remove_all(home_);
    }
    QProcessEnvironment environment() const
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("HOME", QString::fromStdString(home_.string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((home_ / "run").string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home_ / "config").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((home_ / "xdgdata").string()));
        env.insert("XDG_CACHE_HOME", QString::fromStdString((home_ / "cache").string()));
        env.insert("VANTOR_DATA_DIR", QString::fromStdString((home_ / "data").string()));
        env.insert("VANTOR_PHOTOS_LIBRARY", QString::fromStdString((home_ / "photos").string()));
        env.insert("VANTOR_PHOTOS_AUTHORIZATION", "authorized");
        env.remove("VANTOR_DEVICE_MODEL");
        env.remove("VANTOR_CAPTURE_BACKEND");
        // Leaks are checked; the strict string checks are not: the X keyboard library
        // duplicates a string out of a reply that is not terminated.
        env.insert("ASAN_OPTIONS", "detect_leaks=1");
        if (!pulseServer_.isEmpty())
            env.insert("PULSE_SERVER", pulseServer_);
        return env;
    }
    // A tool's standard output, or none when it could not run or failed.
    std::optional<std::string> run(const QString &tool, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(tool, arguments);
        if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput().toStdString();
    }
    QImage screenshot(const QString &name) const
    {
        const QString file = QString::fromStdString((home_ / name.toStdString()).string());
        QProcess import;
        import.setProcessEnvironment(environment());
        import.start("import", {"-window", "root", file});
        // A loaded machine (several of these tests at once beside sanitizer builds) can
        // keep a screenshot of the large display waiting well past 20 s.
        EXPECT_TRUE(import.waitForFinished(120'000));
        QImage image(file);
        if (!image.isNull())
            image.save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/" + name);
        return image;
    }
    bool xdotool(const QStringList &arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start("xdotool", arguments);
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    }

    // The program with photos as JPEG (the stored codec, raw value 0), for a user who has
    // run this version before (so the first run's tutorial does not cover the camera): the HEVC
    // encoder's workers lower their own priority and would wait behind the sanitizer
    // build's CPU viewfinder for minutes; the default HEIF is the offscreen screen test's.
    // `settings`: more keys and values of the stored settings (plist XML); `arguments`:
    // the program's.
    void launchTakingJpegPhotos(const std::string &settings = {}, const QStringList &arguments = {})
    {
        const fs::path preferences = home_ / "xdgdata" / "group.com.vantor.capture" / "Preferences";
        fs::create_directories(preferences);
        std::ofstream(preferences / "group.com.vantor.capture.plist")
            << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>com.vantor.userdefaults.PhotoCodecType</key><integer>0</integer>)"
               // A returning user of this version: no first-run offers (the newsletter's
               // pop-up would cover the screen), no release notes.
            << "<key>com.vantor.userdefaults.AppVersionInfo</key><string>" VANTOR_APP_VERSION "</string>"
            << "<key>com.vantor.userdefaults.UserIsSignedUpForNewsletter</key><false/>"
            << settings << R"(</dict></plist>
)";
        // The display as the program meets it: one that stopped answering since the
        // test began (its server gone) is started anew.
        if (!testing_support::displayAnswers(display_)) {
            startDisplay();
            if (HasFatalFailure())
                return;
        }
        app_.setProcessEnvironment(environment());
        // Its output into files: nothing here reads a pipe while the test waits, and a
        // program whose pipe fills stops at its next line.
        app_.setStandardOutputFile(QString::fromStdString((home_ / "program.out").string()));
        app_.setStandardErrorFile(QString::fromStdString((home_ / "program.err").string()));
        app_.start(VANTOR_APP_PROGRAM, arguments);
        ASSERT_TRUE(app_.waitForStarted(10000));
    }
    // Whether a process still runs (its end is noticed here: nothing runs an event
    // loop that would tell the process object).
    static bool stillRuns(const QProcess &process)
    {
        auto &watched = const_cast<QProcess &>(process);
        if (watched.state() != QProcess::NotRunning)
            watched.waitForFinished(0);
        return watched.state() == QProcess::Running;
    }
    bool programRunning() const { return stillRuns(app_); }
    // What the virtual display's server wrote to its standard error.
    std::string xvfbSaid() const
    {
        std::ifstream err(home_ / "xvfb.err");
        return std::string((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    }
    // The last of what the program wrote to its standard error.
    std::string programSaid() const
    {
        std::ifstream err(home_ / "program.err");
        const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        return said.substr(said.size() > 4000 ? said.size() - 4000 : 0);
    }
    // How many of the crash reporter's breadcrumbs start with `prefix`.
    int breadcrumbs(const std::string &prefix) const
    {
        int count = 0;
        std::ifstream in(home_ / "data" / "crash-reporter.jsonl");
        for (std::string line; std::getline(in, line);)
            if (const auto j = nlohmann::json::parse(line, nullptr, false); j.is_object())  // not a line cut short
                count += j.value("line", "").starts_with(prefix);
        return count;
    }
    // Clicks the shutter (the middle control of the capture bar) until a press is
    // taken. A press that comes while the mode still applies its settings (a loaded
    // machine) is refused and says so: press again then.
    void pressTheShutter(const app::PhoneScreen &phone, const app::ScreenLayout &layout)
    {
        const QPointF shutter(24 + 49 + 44 + 2 * (phone.width - 48 - 259) / 4 + 39, layout.captureBar.center().y());
        bool touched = false;
        QElapsedTimer waited;
        for (int press = 1; press <= 10 && !touched; ++press) {
            ASSERT_TRUE(xdotool({"mousemove", QString::number(int(shutter.x())), QString::number(int(shutter.y())),
                                 "click", "1"}));
            waited.restart();
            while (breadcrumbs("Capture button touched") < press && waited.elapsed() < 30000)
                QThread::msleep(100);
            ASSERT_EQ(breadcrumbs("Capture button touched"), press) << "the click did not reach the shutter";
            touched = breadcrumbs("Capture button refused") < press;
            if (!touched)
                QThread::msleep(2000);
        }
        EXPECT_TRUE(touched) << "every press was refused";
    }
    // The files in the library's folder and the rows of its index.
    std::pair<std::vector<fs::path>, std::string> libraryContents() const
    {
        const fs::path library = home_ / "photos";
        std::vector<fs::path> photos;
        for (const auto &entry : fs::directory_iterator(library))
            if (entry.is_regular_file())
                photos.push_back(entry.path());
        const QString index = QString::fromStdString((library / ".library" / "index.sqlite").string());
        return {photos, run("sqlite3", {"-readonly", index, "SELECT * FROM assets"}).value_or("")};
    }

    // Waits (180 s at most) until the viewfinder shows the scene.
    bool waitForViewfinder(const app::ScreenLayout &layout, const QString &name)
    {
        const QRect inside = layout.viewfinderContainer.toAlignedRect().adjusted(2, 2, -2, -2);
        QElapsedTimer waited;
        waited.start();
        QImage shown;
        while (waited.elapsed() < 180'000 && programRunning() &&
               (shown.isNull() || shownShare(shown, inside) <= 0.6)) {
            QThread::msleep(250);
            shown = screenshot(name);
        }
        if (!programRunning()) {
            ADD_FAILURE() << "the program ended (exit code " << app_.exitCode() << ") after " << waited.elapsed() / 1000
                          << " s: " << programSaid();
            return false;
        }
        const bool lit = !shown.isNull() && shownShare(shown, inside) > 0.6;
        if (!lit)
            ADD_FAILURE() << "the program runs with its viewfinder dark; " << runningProgramsState();
        return lit;
    }
    // The running program's threads and what it wrote, for a failure.
    std::string runningProgramsState()
    {
        return "its threads:\n" +
               run("gdb", {"-p", QString::number(app_.processId()), "-batch", "-ex", "thread apply all bt 12"})
                   .value_or("(gdb gave nothing)") +
               "\nit wrote: " + programSaid() + "\nthe display's server " +
               (stillRuns(xvfb_) ? "runs" : "has ended") + "; it wrote: " + xvfbSaid();
    }
    static double shownShare(const QImage &image, const QRect &rect);

    // The library once one photo is in its folder and its index, or as it is after
    // 180 s (or once the program has ended).
    std::pair<std::vector<fs::path>, std::string> waitForOnePhoto() const
    {
        QElapsedTimer waited;
        waited.start();
        auto contents = libraryContents();
        while (waited.elapsed() < 180'000 && programRunning()) {
            const auto &[photos, rows] = contents;
            if (photos.size() == 1 && rows.find(photos[0].filename().string()) != std::string::npos)
                break;
            QThread::msleep(100);
            contents = libraryContents();
        }
        return contents;
    }

    fs::path home_;
    QProcess xvfb_, app_;
    QString display_;
    QString pulseServer_;  // the program's sound server, when the test has one
};

// The camera screen's layout in the window of the phone's size.
app::ScreenLayout layoutOf(const app::PhoneScreen &phone, app::ViewfinderAspectRatio ratio = app::ViewfinderAspectRatio::photo)
{
    app::LayoutInput in;
    in.metrics = app::ScreenMetrics::of(phone.width, phone.height, false);
    in.ratio = ratio;
    return app::layoutScreen(in);
}

// How many pixels of a rectangle differ between two pictures.
int changedInside(const QImage &a, const QImage &b, const QRect &rect)
{
    int changed = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

// The share of pixels of a rectangle that differ from the dark loading cover.
double ScreenLaunch::shownShare(const QImage &image, const QRect &rect)
{
    int bright = 0, all = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 4)
        for (int x = rect.left(); x <= rect.right(); x += 4, ++all)
            bright += QColor(image.pixel(x, y)).lightness() > 40;
    return all ? double(bright) / all : 0;
}

TEST_F(ScreenLaunch, PhoneSizedWindowShowsTheMovingSceneAndTheShutterPutsAPhotoInTheLibrary)
{
    fs::create_directories(VANTOR_ARTIFACTS_DIR);
    launchTakingJpegPhotos();
    if (HasFatalFailure())
        return;

    // The window: the simulated phone's screen at the top left of the display.
    const app::PhoneScreen phone = app::PhoneScreen::forModel("x86_64");
    const app::ScreenLayout layout = layoutOf(phone);
    // Whether the scene shows is judged away from the viewfinder's edge; which pixels
    // changed is judged by the whole viewfinder (its edge pixels change with the scene).
    const QRect viewfinder = layout.viewfinderContainer.toAlignedRect();
    const QRect viewfinderInside = viewfinder.adjusted(2, 2, -2, -2);

    // Until the camera runs and the loading cover is gone.
    QImage first;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 180'000) {
        first = screenshot("launch-screen-a.png");
        if (!first.isNull() && shownShare(first, viewfinderInside) > 0.6)
            break;
        QThread::msleep(250);
    }
    ASSERT_FALSE(first.isNull());
    ASSERT_EQ(app_.state(), QProcess::Running) << programSaid();
    ASSERT_GT(shownShare(first, viewfinderInside), 0.6) << "the viewfinder stayed dark; " << runningProgramsState();

    // Half a second later the disc has moved: differences inside the viewfinder
    // only (the window's own area; the display around it is unchanged), and in the
    // live histogram, which follows the scene from above the top toolbar. A slow
    // build (thread sanitizer) may not have drawn a new frame by then: look again.
    const QRect window(0, 0, int(phone.width), int(phone.height));
    const QRect histogram = layout.histogram.toAlignedRect();
    int inside = 0, outside = 0;
    waited.restart();
    do {
        QThread::msleep(500);
        const QImage second = screenshot("launch-screen-b.png");
        ASSERT_EQ(first.size(), second.size());
        inside = outside = 0;
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                if (first.pixel(x, y) != second.pixel(x, y) && !histogram.contains(x, y))
                    ++(viewfinder.contains(x, y) ? inside : outside);
    } while (inside <= 20 && outside == 0 && waited.elapsed() < 10000);
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0) << "outside the viewfinder " << outside;
    EXPECT_TRUE(window.contains(viewfinder));

    // The shutter.
    pressTheShutter(phone, layout);
    if (HasFatalFailure())
        return;

    // The photo: a file in the library's folder and its row in the index. The
    // sanitizer build renders the full-size photo and draws the viewfinder on the
    // CPU meanwhile: this can take a minute on a busy machine.
    waited.restart();
    const auto [photos, rows] = waitForOnePhoto();
    std::printf("shutter click to the photo in the library: %.1f s\n", waited.elapsed() / 1000.0);
    ASSERT_EQ(photos.size(), 1u) << "no photo in the library";
    EXPECT_NE(rows.find(photos[0].filename().string()), std::string::npos) << rows;
    const auto exif = run("exiftool", {"-s", "-s", "-s", "-FileType", "-ImageWidth", "-ImageHeight", "-LensModel",
                                       QString::fromStdString(photos[0].string())});
    ASSERT_TRUE(exif) << "exiftool could not read " << photos[0];
    std::istringstream lines(*exif);
    std::string type, width, height, lens;
    std::getline(lines, type);
    std::getline(lines, width);
    std::getline(lines, height);
    std::getline(lines, lens);
    EXPECT_EQ(type, "JPEG");
    EXPECT_EQ(photos[0].extension(), ".JPG");
    EXPECT_GE(std::stoi(width.empty() ? "0" : width) * std::stoi(height.empty() ? "0" : height), 12'000'000);
    EXPECT_NE(lens.find("Back Camera"), std::string::npos) << lens;
    // Geotagging is off unless the user turns it on: no GPS tag.
    const auto gps = run("exiftool", {"-a", "-gps:all", QString::fromStdString(photos[0].string())});
    ASSERT_TRUE(gps);
    EXPECT_EQ(*gps, "") << "GPS tags with geotagging off";
    EXPECT_EQ(app_.state(), QProcess::Running);
}

// The program is told to quit (SIGTERM, as the window's close does through the
// event loop) right after a shutter press was taken: the quit waits for the photo
// still being processed, and once the program has ended the photo is in the library
// (its file and its row), whole.
TEST_F(ScreenLaunch, APhotoPressedJustBeforeTheQuitIsInTheLibraryOnceTheProgramHasEnded)
{
    launchTakingJpegPhotos();
    if (HasFatalFailure())
        return;
    const app::PhoneScreen phone = app::PhoneScreen::forModel("x86_64");
    const app::ScreenLayout layout = layoutOf(phone);
    // The camera runs once the viewfinder shows the scene.
    ASSERT_TRUE(waitForViewfinder(layout, "quit-after-press.png")) << "the viewfinder stayed dark";

    pressTheShutter(phone, layout);
    if (HasFatalFailure())
        return;
    app_.terminate();
    // The photo's processing on a busy machine under the sanitizers: a minute or more.
    ASSERT_TRUE(app_.waitForFinished(240'000)) << "the program did not end after its quit";
    EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
    const auto [photos, rows] = libraryContents();
    ASSERT_EQ(photos.size(), 1u) << "the photo pressed before the quit is not in the library: " << rows;
    EXPECT_NE(rows.find(photos[0].filename().string()), std::string::npos) << rows;
    const auto type = run("exiftool", {"-s", "-s", "-s", "-FileType", QString::fromStdString(photos[0].string())});
    EXPECT_EQ(type.value_or(""), "JPEG\n");
}

// A recording while the window is destroyed from outside (xdotool windowclose, as a
// dying window manager or a tool does): the program ends in order, as a close ends
// it, with the movie finished and in the library (read back by sqlite3 and ffprobe),
// never left running without a window.
TEST_F(ScreenLaunch, AWindowDestroyedDuringARecordingEndsTheProgramWithTheMovieSaved)
{
    // The movie as H.264: the default HEVC's encoder workers, at their lowered priority,
    // wrote no fragment in two minutes behind a loaded machine's sanitizer builds, as
    // they keep the photos' HEIF waiting (above). The window's loss is the same for both.
    launchTakingJpegPhotos("<key>com.vantor.userdefaults.CaptureModeType</key><integer>1</integer>"
                           "<key>com.vantor.userdefaults.StandardVideoFormat</key><integer>1</integer>");
    if (HasFatalFailure())
        return;
    const app::PhoneScreen phone = app::PhoneScreen::forModel("x86_64");
    const app::ScreenLayout layout = layoutOf(phone, app::ViewfinderAspectRatio::video);
    ASSERT_TRUE(waitForViewfinder(layout, "window-loss.png")) << "the viewfinder stayed dark";
    pressTheShutter(phone, layout);
    if (HasFatalFailure())
        return;
    // The movie grows in its folder: frames are being recorded.
    const auto recordedBytes = [&] {
        std::uintmax_t bytes = 0;
        for (const auto &e : fs::recursive_directory_iterator(home_ / "data"))
            if (e.is_regular_file() && e.path().extension() == ".MOV")
                bytes = std::max(bytes, e.file_size());
        return bytes;
    };
    QElapsedTimer waited;
    waited.start();
    while (recordedBytes() < 64 * 1024 && waited.elapsed() < 120'000 && programRunning())
        QThread::msleep(200);
    ASSERT_GE(recordedBytes(), 64u * 1024) << "the recording did not start";

    const auto windows = run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(app_.processId())});
    ASSERT_TRUE(windows && !windows->empty()) << "no window of the program";
    const QString window = QString::fromStdString(windows->substr(0, windows->find('\n')));
    const QDateTime closedAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(xdotool({"windowclose", window}));
    waited.restart();
    ASSERT_TRUE(app_.waitForFinished(60'000)) << "the program went on without its window";
    RecordProperty("secondsToEnd", std::to_string(double(waited.elapsed()) / 1000));
    // It noticed the loss at once and quit for it; what follows is the recording's own
    // finish, which a sanitizer build on a busy machine slows (the end took 3 to 6 s
    // unloaded, 19 s beside two other launches).
    QDateTime quitAt;
    std::ifstream log(home_ / "data" / "logs" / "VantorCapture.log");
    for (std::string line; std::getline(log, line) && !quitAt.isValid();)
        if (line.find("The window was destroyed from outside: quitting") != std::string::npos && line.size() > 32)
            // "2026-12-19T18:28:58.265898+00:00 …": to the millisecond, with its offset.
            quitAt = QDateTime::fromString(QString::fromStdString(line.substr(0, 23) + line.substr(26, 6)),
                                           Qt::ISODateWithMs);
    ASSERT_TRUE(quitAt.isValid()) << "the program did not quit for the lost window";
    EXPECT_LT(closedAt.msecsTo(quitAt), 5'000) << "the loss was noticed late";
    EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app_.exitCode(), 0);
    const auto [files, rows] = libraryContents();
    std::vector<fs::path> movies;
    for (const auto &f : files)
        if (f.extension() == ".MOV")
            movies.push_back(f);
    ASSERT_EQ(movies.size(), 1u) << "the recording is not in the library: " << rows;
    EXPECT_NE(rows.find(movies[0].filename().string()), std::string::npos) << rows;
    const auto duration = run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                          QString::fromStdString(movies[0].string())});
    ASSERT_TRUE(duration) << "ffprobe cannot read the movie";
    EXPECT_GT(std::stod(*duration), 0.0) << *duration;
}

// Video mode with the video tools' histogram on and thirds guides, as a person
// would see it: two screenshots apart differ inside the tools panel's histogram and
// waveform (the scene's disc moves, the person zooms in); the luminance histogram is
// the photo mode's and stays hidden here (the screen's tests check it).
TEST_F(ScreenLaunch, TheVideoToolsFollowTheScene)
{
    fs::create_directories(VANTOR_ARTIFACTS_DIR);
    launchTakingJpegPhotos("<key>com.vantor.userdefaults.CaptureModeType</key><integer>1</integer>"
                           "<key>com.vantor.userdefaults.RGBHistogramToolEnabled</key><true/>"
                           "<key>com.vantor.userdefaults.CameraFeedGuides</key><integer>2</integer>");
    if (HasFatalFailure())
        return;
    const app::PhoneScreen phone = app::PhoneScreen::forModel("x86_64");
    const app::ScreenLayout layout = layoutOf(phone, app::ViewfinderAspectRatio::video);
    const QRect viewfinderInside = layout.viewfinderContainer.toAlignedRect().adjusted(2, 2, -2, -2);
    // The tools panel: 160 × 44 centred over the viewfinder, 8 above the bottom toolbar.
    const double bottom = std::min(layout.viewfinderContainer.bottom(), layout.bottomToolbar.top()) - 8;
    const QRect panel = QRectF(layout.viewfinderContainer.center().x() - 80, bottom - 44, 160, 44).toAlignedRect();

    QElapsedTimer waited;
    waited.start();
    QImage first;
    while (waited.elapsed() < 180'000) {
        first = screenshot("aids-launch-a.png");
        if (!first.isNull() && shownShare(first, viewfinderInside) > 0.6 && shownShare(first, panel) > 0.05)
            break;
        QThread::msleep(250);
    }
    ASSERT_GT(shownShare(first, viewfinderInside), 0.6) << "the viewfinder stayed dark";
    ASSERT_GT(shownShare(first, panel), 0.05) << "the tools panel shows nothing";
    // The scene changes as a person would change it: zoomed in (the mouse wheel over
    // the viewfinder stands in for a pinch), besides the disc that crosses it.
    const QPointF middle = layout.viewfinderContainer.center();
    int inPanel = 0;
    waited.restart();
    do {
        ASSERT_TRUE(xdotool({"mousemove", QString::number(int(middle.x())), QString::number(int(middle.y())), "click",
                             "4"}));
        QThread::msleep(500);
        const QImage second = screenshot("aids-launch-b.png");
        ASSERT_EQ(first.size(), second.size());
        inPanel = std::max(inPanel, changedInside(first, second, panel));
    } while (inPanel == 0 && waited.elapsed() < 60'000);
    EXPECT_GT(inPanel, 0) << "the tools panel did not move with the scene";
}

// The volume-up key, as the window system delivers it (xdotool), is a shutter: a
// photo ends in the library. The program reads the key and never touches the
// system's volume: the sound server's sink volume (pactl) is what it was. The
// program talks to a sound server of the test's own.
TEST_F(ScreenLaunch, TheVolumeKeyTakesAPhotoAndTheSystemVolumeStaysAsItWas)
{
    audiotest::PulseServer pulse(home_ / "pulse");
    if (!pulse.unavailableReason().empty())
        GTEST_SKIP() << "no sound server: " << pulse.unavailableReason();
    pulseServer_ = QString::fromStdString(pulse.address());
    const std::string volumeBefore = pulse.pactl("get-sink-volume @DEFAULT_SINK@");
    ASSERT_NE(volumeBefore.find("Volume:"), std::string::npos) << volumeBefore;

    // Geotagging on: the photo carries the position of the app's simulated location source.
    launchTakingJpegPhotos("<key>com.vantor.userdefaults.GeotaggingEnabled</key><true/>");
    if (HasFatalFailure())
        return;
    const app::PhoneScreen phone = app::PhoneScreen::forModel("x86_64");
    const app::ScreenLayout layout = layoutOf(phone);
    ASSERT_TRUE(waitForViewfinder(layout, "volume-key.png")) << "the viewfinder stayed dark";

    // The key goes to the window under the pointer. The shutter keys listen once
    // the camera has loaded and the window is active: press again until one is taken.
    const QPointF middle = layout.viewfinderContainer.center();
    ASSERT_TRUE(xdotool({"mousemove", QString::number(int(middle.x())), QString::number(int(middle.y()))}));
    // A press the mode refuses (still applying its settings on a loaded machine)
    // says so: press again then.
    // A press not logged within the bound is taken as lost; under the thread sanitizer
    // the app needs several times longer to take a key (HangWatchdog's factor), and a
    // press still on its way then was pressed again: two photos for one.
#if defined(__SANITIZE_THREAD__)
    constexpr int kPressLoggedMs = 4 * 3000;
#else
    constexpr int kPressLoggedMs = 3000;
#endif
    bool taken = false;
    int pressed = 0, refused = 0;
    QElapsedTimer waited;
    for (int press = 1; press <= 20 && !taken; ++press) {
        ASSERT_TRUE(xdotool({"key", "XF86AudioRaiseVolume"}));
        waited.restart();
        while (breadcrumbs("Volume shutter pressed") == pressed && waited.elapsed() < kPressLoggedMs)
            QThread::msleep(100);
        const int nowPressed = breadcrumbs("Volume shutter pressed"), nowRefused = breadcrumbs("Volume shutter refused");
        taken = nowPressed > pressed && nowRefused == refused;
        pressed = nowPressed;
        refused = nowRefused;
    }
    ASSERT_TRUE(taken) << "no press reached the shutter (" << pressed << " pressed, " << refused << " refused)";

    waited.restart();
    const auto [photos, rows] = waitForOnePhoto();
    ASSERT_EQ(photos.size(), 1u) << "no photo in the library";
    EXPECT_NE(rows.find(photos[0].filename().string()), std::string::npos) << rows;
    EXPECT_EQ(breadcrumbs("Volume shutter pressed") - breadcrumbs("Volume shutter refused"), 1)
        << "one key press taken, one photo";
    EXPECT_EQ(pulse.pactl("get-sink-volume @DEFAULT_SINK@"), volumeBefore);
    // -a: exiftool otherwise shows the derived (composite) coordinates in place of the
    // GPS group's, and -gps:all then leaves them out.
    const auto gps = run("exiftool", {"-a", "-gps:all", "-n", "-s", QString::fromStdString(photos[0].string())});
    ASSERT_TRUE(gps);
    std::map<std::string, std::string> tags;  // "GPSLatitude  : 48.8584" lines
    std::istringstream lines(*gps);
    for (std::string line; std::getline(lines, line);)
        if (const auto colon = line.find(" : "); colon != std::string::npos)
            tags[line.substr(0, line.find(' '))] = line.substr(colon + 3);
    EXPECT_NEAR(std::atof(tags["GPSLatitude"].c_str()), 48.8584, 1e-4) << *gps;
    EXPECT_EQ(tags["GPSLatitudeRef"], "N") << *gps;
    EXPECT_NEAR(std::atof(tags["GPSLongitude"].c_str()), 2.2945, 1e-4) << *gps;
    EXPECT_EQ(tags["GPSLongitudeRef"], "E") << *gps;
    EXPECT_EQ(app_.state(), QProcess::Running);
}

}  // namespace
