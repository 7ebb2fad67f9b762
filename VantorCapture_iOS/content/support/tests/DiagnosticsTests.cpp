// The diagnostics archive, read back with unzip and zipinfo; the device report
// against a golden file written from the report's layout.
#include <App/Logging/OSLogging.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Settings/SettingsProviders.h>
#include <App/Support/Diagnostics.h>
#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace app {
namespace {

namespace fs = std::filesystem;

// The status is the tool's exit code, or -1 when it couldn't be started or didn't exit normally.
struct ToolRun {
    int status;
    std::string out;
};

// Runs a command through the shell and collects its error output together with its normal output,
// so a failed check can show the tool's own message.
ToolRun run(const std::string &command)
{
    ToolRun r{-1, {}};
    FILE *p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buffer[4096];
    std::size_t n;
    // The pipe is emptied before pclose waits for the tool; a tool with more output than the pipe
    // holds would otherwise never finish.
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        r.out.append(buffer, n);
    // pclose gives a wait status, not an exit code, so it has to be taken apart first.
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Reads the bytes unchanged; a file that can't be opened gives empty text, which then fails the
// comparison with a filled report.
std::string fileText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps spaces and other special characters of a path from the shell. The path itself must not
// contain a single quote.
std::string quoted(const fs::path &p)
{
    return "'" + p.string() + "'";
}

// The simulated phone of the golden file.
DiagnosticsFacts simulatedPhone()
{
    DiagnosticsFacts f;
    // Fixed values make the report the same on every machine, which a comparison with a golden
    // file needs.
    f.modelName = "iPhone 15 Pro (simulated, iPhone16,1)";
    f.osVersion = "Debian GNU/Linux 12 (bookworm)";
    f.kernel = "Linux 6.1.0-13-amd64 (x86_64)";
    f.desktopSession = "GNOME (wayland)";
    f.appShortVersion = "4.2.1";
    f.appBuild = "421";
    f.freeImportant = 64000000000;
    f.freeOpportunistic = 60000000000;
    // One figure is left unknown, so the report also has to cope with a missing value.
    f.freeTotal = std::nullopt;
    f.batteryLevel = 0.85f;
    f.lowPower = false;
    return f;
}

// Gives each test an empty temporary folder, fixed facts, a log it can change and settings held in
// memory, so the archive's contents are known in full.
class DiagnosticsArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        temporary = fs::temp_directory_path() / "diagnostics-test";
        // Clears what an earlier, interrupted run may have left, since the tests count the entries
        // of this folder.
        fs::remove_all(temporary);
        fs::create_directories(temporary);
        sources.facts = simulatedPhone;
        sources.temporaryDirectory = temporary;
        // The lines are read when a run asks for them, so a test may change logLines after SetUp.
        // The requested span is kept for checking.
        sources.exportLogs = [this](double seconds) {
            askedSeconds = seconds;
            return logLines;
        };
        settings->general().setUserID("8F2C-USER");
    }
    // With -p unzip writes only the member's bytes. A missing member yields the tool's complaint
    // instead of empty text, as run() also collects errors.
    std::string member(const fs::path &zip, const std::string &name)
    {
        return run("unzip -p " + quoted(zip) + " " + name).out;
    }

    fs::path temporary;
    DiagnosticsSources sources;
    double askedSeconds = 0;
    std::vector<std::string> logLines{"2025-03-01T11:00:00.000Z [INFO] general[1]: first",
                                      "2025-03-01T11:59:00.250Z [ERROR] camera[2]: second"};
    // Shared ownership is needed by the asynchronous entry point, which keeps the settings alive
    // until its job has run.
    std::shared_ptr<AppSettingsProvider> settings =
        std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
};

TEST_F(DiagnosticsArchive, ArchiveHoldsTheFolderAndItsThreeFiles)
{
    using namespace std::chrono;
    // The first time is 1740837909 s and 123 ms, and the second falls on a full second, which must
    // still print three digits: ".000".
    const std::vector<DiagnosticsEvent> events{
        {system_clock::time_point(milliseconds(1740837909123)), "Recording started"},
        {system_clock::time_point(milliseconds(1740837910000)), "Dropped 3 video buffers: frameWasLate"},
    };
    auto zip = Diagnostics::makeDiagnosticsZipNow(*settings, 3600, [&] { return events; }, sources);
    ASSERT_TRUE(zip);
    // In a folder of its own that only this user may enter, itself readable by this
    // user alone: it holds the user's log, identifier and settings.
    EXPECT_EQ(zip->filename(), "diagnostics.zip");
    // The archive lies two levels down: the temporary directory, the run's own folder, then the
    // file.
    EXPECT_EQ(zip->parent_path().parent_path(), temporary);
    EXPECT_TRUE(zip->parent_path().filename().string().starts_with("diagnostics-"));
    struct stat folder {}, file {};
    // lstat doesn't follow links, so a link in place of the folder or the file would show up as
    // one.
    ASSERT_EQ(::lstat(zip->parent_path().c_str(), &folder), 0);
    ASSERT_EQ(::lstat(zip->c_str(), &file), 0);
    // The mask drops the file type but keeps the set-ID and sticky bits, so these must be clear
    // too.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(askedSeconds, 3600);
    // unzip -t unpacks each member and compares its checksum, so status 0 means the whole archive
    // can be read.
    const ToolRun test = run("unzip -t " + quoted(*zip));
    EXPECT_EQ(test.status, 0) << test.out;
    const ToolRun names = run("zipinfo -1 " + quoted(*zip));
    ASSERT_EQ(names.status, 0) << names.out;
    // The names come in the order they were added, with the folder's own entry first.
    EXPECT_EQ(names.out, "diagnostics/\ndiagnostics/app_session.log\ndiagnostics/device_info.txt\n"
                         "diagnostics/video_log.txt\n");
    // The two lines are joined by one break, with none at the end.
    EXPECT_EQ(member(*zip, "diagnostics/app_session.log"), logLines[0] + "\n" + logLines[1]);
    EXPECT_EQ(member(*zip, "diagnostics/video_log.txt"),
              "2025-03-01T14:05:09.123Z \u2013 Recording started\n"
              "2025-03-01T14:05:10.000Z \u2013 Dropped 3 video buffers: frameWasLate");
    EXPECT_EQ(member(*zip, "diagnostics/device_info.txt"),
              fileText(fs::path(VANTOR_TEST_DATA_DIR) / "device_info_simulated_phone.txt"));
    // Only the archive is in its folder, and both go when it is removed.
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(zip->parent_path()))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"diagnostics.zip"});
    // The file name is right, but the parent isn't a folder made for a run. Were it accepted, the
    // whole temporary directory would go.
    EXPECT_FALSE(Diagnostics::removeArchive(temporary / "diagnostics.zip")) << "not one of its archives";
    EXPECT_TRUE(Diagnostics::removeArchive(*zip));
    // An empty directory shows that the run's folder was removed along with the archive.
    EXPECT_TRUE(fs::is_empty(temporary));
}

// Tells apart having no event source, which leaves video_log.txt out, and having a source without
// events, which gives an empty file.
TEST_F(DiagnosticsArchive, TheEventLogFileFollowsTheLog)
{
    auto without = Diagnostics::makeDiagnosticsZipNow(*settings, 3600, {}, sources);
    ASSERT_TRUE(without);
    EXPECT_EQ(run("zipinfo -1 " + quoted(*without)).out,
              "diagnostics/\ndiagnostics/app_session.log\ndiagnostics/device_info.txt\n");
    // The fixture's export function returns this vector, so the second run gets a log without
    // lines.
    logLines.clear();
    auto empty = Diagnostics::makeDiagnosticsZipNow(*settings, 3600, [] { return std::vector<DiagnosticsEvent>{}; },
                                                    sources);
    ASSERT_TRUE(empty);
    EXPECT_EQ(run("unzip -t " + quoted(*empty)).status, 0);
    // A second run makes an archive of its own: an empty log and an empty event file.
    EXPECT_NE(*empty, *without);
    const ToolRun sizes = run("unzip -Z -l " + quoted(*empty));
    // The listing proves that the empty member is there, apart from what its contents say.
    EXPECT_NE(sizes.out.find("diagnostics/video_log.txt"), std::string::npos) << sizes.out;
    EXPECT_EQ(member(*empty, "diagnostics/video_log.txt"), "");
    EXPECT_EQ(member(*empty, "diagnostics/app_session.log"), "");
}

TEST_F(DiagnosticsArchive, AFailedRunLeavesNoArchive)
{
    // The temporary directory is a file: nothing can be made there.
    const fs::path notAFolder = temporary / "plain-file";
    std::ofstream(notAFolder) << "x";
    // With a file where the directory should be, the run's folder can't be made, and the run ends
    // before it gathers files or opens a ZIP.
    sources.temporaryDirectory = notAFolder;
    EXPECT_FALSE(Diagnostics::makeDiagnosticsZipNow(*settings, 3600, {}, sources));
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(temporary))
        left.push_back(e.path().filename().string());
    // The plain file is still the only entry, so the failed run left neither a folder nor part of
    // an archive.
    EXPECT_EQ(left, (std::vector<std::string>{"plain-file"}));
}

// Another user of a shared temporary folder may take the archive's old name first (a
// link to a file of theirs, a folder): it is neither followed, replaced nor needed.
TEST_F(DiagnosticsArchive, ANameTakenFirstInTheTemporaryFolderIsNeverUsed)
{
    const fs::path theirs = temporary / "theirs.txt";
    std::ofstream(theirs) << "someone else's";
    // The link carries the archive's own name. Writing through it would replace the text of
    // theirs.txt, which is checked below.
    fs::create_symlink(theirs, temporary / "diagnostics.zip");
    // The folder has something in it, so it can't be replaced by a simple rename or an
    // empty-folder removal.
    fs::create_directories(temporary / "diagnostics" / "occupied");
    auto zip = Diagnostics::makeDiagnosticsZipNow(*settings, 3600, {}, sources);
    ASSERT_TRUE(zip);
    EXPECT_EQ(run("unzip -t " + quoted(*zip)).status, 0);
    EXPECT_EQ(fileText(theirs), "someone else's");
    // is_symlink looks at the link itself, so this fails if the link was replaced by a real file.
    EXPECT_TRUE(fs::is_symlink(temporary / "diagnostics.zip"));
    EXPECT_TRUE(Diagnostics::removeArchive(*zip));
}

// Starts four runs on the same settings and sources. The run mutex lets them through one at a
// time, which also guards askedSeconds, written by the fixture's export function without a lock of
// its own.
TEST_F(DiagnosticsArchive, RunsAtOnceEachGiveAWholeArchive)
{
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<fs::path> made;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            if (auto zip = Diagnostics::makeDiagnosticsZipNow(*settings, 3600, {}, sources)) {
                // This lock guards only the set of results; the runs have their own.
                std::lock_guard lock(mutex);
                made.insert(*zip);
            }
        });
    // After the joins no other thread touches the set, so it is read without the lock.
    for (auto &t : threads)
        t.join();
    // A set drops equal paths and failed runs add none, so four entries mean four successes in
    // four different places.
    EXPECT_EQ(made.size(), 4u) << "each its own";
    for (const auto &zip : made)
        EXPECT_EQ(run("unzip -t " + quoted(zip)).status, 0);
}

TEST_F(DiagnosticsArchive, TheAppsOwnLogLinesOfTheWindowAreExported)
{
    // Without an export function the run falls back to the app's own log, which is what this test
    // is after.
    sources.exportLogs = nullptr;
    // Logged before the run starts, so that the line lies within the 3600 seconds asked for.
    OSLogging::general().info("diagnostics marker {}", 41);
    bool answered = false;
    std::optional<fs::path> zip;
    // The completion arrives through the main queue and writes to locals of this test, so the test
    // has to wait for it before going on.
    Diagnostics::makeDiagnosticsZip(settings, 3600, {}, [&](std::optional<fs::path> z) {
        answered = true;
        zip = std::move(z);
    }, sources);
    // The main queue has to be served here for the completion to run; after 20 seconds the test
    // gives up.
    ASSERT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return answered; }, std::chrono::seconds(20)));
    ASSERT_TRUE(zip);
    // The line must carry its category as well as its message, with the argument 41 put in.
    EXPECT_NE(member(*zip, "diagnostics/app_session.log").find("general["), std::string::npos);
    EXPECT_NE(member(*zip, "diagnostics/app_session.log").find("diagnostics marker 41"), std::string::npos);
}

TEST(DeviceReport, ValueTexts)
{
    auto settings = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
    // Builds the report anew on each call, so it sees the settings as they are then. It returns
    // what follows the label and the two characters ": ", or a marker no value would use if there
    // is no such line.
    auto lineOf = [&](const std::string &label) {
        for (const auto &l : deviceReportLines(*settings, simulatedPhone(), {}))
            if (l.starts_with(label + ": "))
                return l.substr(label.size() + 2);
        return std::string("<none>");
    };
    EXPECT_EQ(lineOf("Compression Quality"), "Default");
    // 0.855 must read as 85%: the part below a whole percent is dropped, not rounded up.
    settings->shared().setPhotoCompression(PhotoCompressionQuality{0.855});
    EXPECT_EQ(lineOf("Compression Quality"), "85%");
    // 6 and -2 lie just outside the named modes and must read "unknown", while -1 and 5 are the
    // outermost ones with names.
    for (auto [n, text] : {std::pair{6, "unknown"}, std::pair{-2, "unknown"}, std::pair{-1, "Auto"},
                           std::pair{5, "Cinematic Extended Enhanced"}}) {
        settings->video().setStabilization(VideoStabilizationMode(n));
        EXPECT_EQ(lineOf("Stabilization"), text) << n;
    }
    for (auto [n, text] : {std::pair{0, "Unknown"}, std::pair{1, "Speed"}, std::pair{3, "Quality"}}) {
        settings->shared().setPhotoQuality(QualityPrioritization(n));
        EXPECT_EQ(lineOf("Photo Quality"), text) << n;
    }
    // This store is new and, unlike the fixture's, never gets a user ID.
    EXPECT_EQ(lineOf("User ID"), "unknown");
    // A level prints with the fewest digits that identify the float, so 0.85f isn't shown as
    // 0.8500000238, and a whole number keeps its ".0".
    for (auto [level, text] : {std::pair{0.85f, "0.85"}, std::pair{1.0f, "1.0"}, std::pair{-1.0f, "-1.0"},
                               std::pair{0.1f, "0.1"}})
        EXPECT_EQ(batteryLevelText(level), text);

    // Collects the lines below the heading. Skipping two passes the heading and its underline, and
    // the next heading ends the section, as headings begin with a line break. The heading has to
    // be present for the skip to be valid.
    auto storageLines = [&] {
        std::vector<std::string> out;
        const auto lines = deviceReportLines(*settings, simulatedPhone(), {});
        auto it = std::find(lines.begin(), lines.end(), "\nSTORAGE PREFERENCES");
        for (it += 2; it != lines.end() && !it->starts_with("\n"); ++it)
            out.push_back(*it);
        return out;
    };
    EXPECT_EQ(storageLines(), std::vector<std::string>{"Global: Camera Roll"});
    // The single global line gives way to one line for each of four modes, all still on the
    // default place.
    settings->shared().setPerModeStorageLocations(true);
    EXPECT_EQ(storageLines(), (std::vector<std::string>{"Photo: Camera Roll", "Video: Camera Roll",
                                                        "Slow Shutter: Camera Roll", "Timelapse: Camera Roll"}));

    DiagnosticsFacts withDrives = simulatedPhone();
    withDrives.externalDevices = std::vector<DiagnosticsDrive>{{"T7", false, 100, 500}, {std::nullopt, true, 1, 2}};
    const auto lines = deviceReportLines(*settings, withDrives, {});
    auto at = std::find(lines.begin(), lines.end(), "\nAVAILABLE EXTERNAL STORAGE");
    ASSERT_NE(at, lines.end());
    // The underline is as long as the heading without its leading line break: 9 + 1 + 8 + 1 + 7 =
    // 26.
    EXPECT_EQ(at[1], std::string(26, '-'));
    EXPECT_EQ(at[2], "T7: 100 of 500 available");
    EXPECT_EQ(at[3], "unknown*: 1 of 2 available");
    // A list that is present but empty must leave out the whole section, heading included.
    withDrives.externalDevices = std::vector<DiagnosticsDrive>{};
    const auto none = deviceReportLines(*settings, withDrives, {});
    EXPECT_EQ(std::find(none.begin(), none.end(), "\nAVAILABLE EXTERNAL STORAGE"), none.end());
}

TEST(DeviceReport, StorageTexts)
{
    EXPECT_EQ(storageText(MediaStoragePreference::cameraRoll()), "Camera Roll");
    MediaStoragePreference unreachable;
    unreachable.saveToCameraRoll = false;
    // The preference names a custom folder, but its bookmark has no URL, so there is no place to
    // look at.
    unreachable.customDirectory = URLBookmark{};
    EXPECT_EQ(storageText(unreachable), "Custom (unreachable)");
    MediaStoragePreference here = unreachable;
    here.customDirectory->url = fs::temp_directory_path();
    // The free bytes of the folder's volume (other writers move them: a number near df's).
    const std::string text = storageText(here);
    const std::string prefix = "Custom \u2013 ";
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    const double free = double(fs::space(fs::temp_directory_path()).available);
    // The two readings are taken at different moments, so they may differ by 1% plus 100 MB: with
    // 50 GB free, by 600 MB. stod reads the number and ignores any text after it.
    EXPECT_NEAR(std::stod(text.substr(prefix.size())), free, free * 0.01 + 1e8) << text;
    // Both places are set here, and the camera roll must win over the reachable folder.
    MediaStoragePreference rollWins = here;
    rollWins.saveToCameraRoll = true;
    EXPECT_EQ(storageText(rollWins), "Camera Roll");
}

}  // namespace
}  // namespace app
