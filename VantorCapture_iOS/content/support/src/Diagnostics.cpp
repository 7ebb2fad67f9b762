/*
 * Packs the app's log, a device report and, when an event source is given, the video events into a
 * ZIP inside a private folder made for that run. The texts are built in memory first, then the
 * folder is made and the archive written into it, so a failed write has one folder to take back. A
 * returned archive belongs to the caller, who gives it up through removeArchive, which takes the
 * folder along. The asynchronous entry runs the blocking one on a global queue and answers on the
 * main queue. Runs in one process take turns on a shared mutex.
 */
#include <App/Support/Diagnostics.h>
#include <App/Support/SupportMail.h>

#include <App/Constants/Constants.h>
#include <App/Files/PrivateFolder.h>
#include <App/Logging/OSLogging.h>
#include <App/Settings/AppSettingsProvider.h>
#include <Platform/Device/DeviceState.h>
#include <Platform/Dispatch/Dispatch.h>

#include <fmt/format.h>
#include <zip.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr const char *kFolder = "diagnostics";
constexpr const char *kArchive = "diagnostics.zip";
constexpr const char *kWorkFolderPrefix = "diagnostics";

// The mutex is allocated once and never destroyed, so a run still busy on a background queue while
// the process exits doesn't lock a dead object.
std::mutex &runMutex()
{
    static std::mutex &m = *new std::mutex;
    return m;
}

// Puts a line break between lines but none after the last: {"a", "b"} becomes "a\nb", and an empty
// list becomes empty text.
std::string joined(const std::vector<std::string> &lines)
{
    // Starting from the line count leaves room for one break per line, one more than is used, so
    // the text never has to grow.
    std::size_t size = lines.size();
    for (const auto &l : lines)
        size += l.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += '\n';
        out += lines[i];
    }
    return out;
}

struct ArchiveFile {
    std::string name;
    std::string text;
};

// A ZIP at `archive` of the folder `top` holding `files` (the texts stay alive until
// the archive is closed); false when libzip failed.
bool zipFolder(const std::string &top, const std::vector<ArchiveFile> &files, const fs::path &archive)
{
    int error = 0;
    zip_t *zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    // The folder gets an entry of its own, ahead of its files, so a listing begins with
    // "diagnostics/".
    bool ok = zip_dir_add(zip, top.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
    for (const auto &file : files) {
        if (!ok)
            break;
        // The final 0 leaves the buffer with the caller: libzip neither copies nor frees it, and
        // reads it only in zip_close.
        zip_source_t *source = zip_source_buffer(zip, file.text.data(), file.text.size(), 0);
        if (!source) {
            ok = false;
            break;
        }
        const std::string entry = top + "/" + file.name;
        const zip_int64_t index = zip_file_add(zip, entry.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // A source belongs to the archive only once it has been added; after a failed add it is
        // still ours to free.
        if (index < 0) {
            zip_source_free(source);
            ok = false;
            break;
        }
        // Deflate at its fastest level: log text still shrinks several times, at a
        // fraction of the default level's time.
        ok = zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) == 0;
    }
    if (!ok) {
        zip_discard(zip);
        return false;
    }
    // Nothing is written to disk before zip_close. When that fails, the handle stays open and has
    // to be discarded, and the comma expression then yields false.
    return zip_close(zip) == 0 || (zip_discard(zip), false);
}

}  // namespace

std::string videoLogText(const std::vector<DiagnosticsEvent> &events)
{
    std::vector<std::string> lines;
    lines.reserve(events.size());
    for (const auto &e : events) {
        using namespace std::chrono;
        const auto ms = duration_cast<milliseconds>(e.timestamp.time_since_epoch()).count();
        // Division truncates toward zero, so times before 1970 need one second less to go with a
        // positive fraction. For -1 ms this gives second -1 and fraction 999, which prints as
        // 23:59:59.999 of the day before.
        const std::time_t seconds = std::time_t(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
        const long fraction = long(((ms % 1000) + 1000) % 1000);
        std::tm utc{};
        // gmtime_r fills the caller's struct, where gmtime would share one static buffer between
        // threads.
        gmtime_r(&seconds, &utc);
        char date[32];
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
        lines.push_back(fmt::format("{}.{:03}Z \u2013 {}", date, fraction, e.description));
    }
    return joined(lines);
}

DiagnosticsFacts DiagnosticsFacts::current()
{
    DiagnosticsFacts facts;
    facts.modelName = deviceModelText();
    facts.osVersion = systemVersion();
    facts.kernel = kernelText();
    facts.desktopSession = desktopSessionText();
    facts.appShortVersion = infoText(mainBundleInfo(), "CFBundleShortVersionString");
    facts.appBuild = infoText(mainBundleInfo(), "CFBundleVersion");
    if (auto device = platform::device::current()) {
        facts.batteryLevel = device->batteryLevel();
        facts.lowPower = device->isLowPowerModeEnabled();
    }
    const char *home = std::getenv("HOME");
    std::error_code ec;
    // An unset or empty HOME falls back to the temporary directory. If the query fails, the three
    // figures keep their defaults.
    const auto space = fs::space(home && *home ? fs::path(home) : fs::temp_directory_path(), ec);
    if (!ec) {
        // The home volume: what an important write may use, what an opportunistic
        // one may, and the plain free space (the same figure on Linux).
        facts.freeImportant = std::int64_t(space.available);
        facts.freeOpportunistic = std::int64_t(space.available);
        facts.freeTotal = std::int64_t(space.available);
    }
    return facts;
}

std::optional<fs::path> Diagnostics::makeDiagnosticsZipNow(const KeyValueAppSettingsProvider &settings,
                                                           double secondsAgo, const DiagnosticsEventSource &videoEventLog,
                                                           const DiagnosticsSources &sources)
{
    // Held to the end of the run, also while the functions in `sources` and the event source are
    // called, so none of these may start a run itself: the mutex isn't recursive.
    std::lock_guard run(runMutex());
    std::string logs = sources.exportLogs ? joined(sources.exportLogs(secondsAgo)) : OSLogging::exportText(secondsAgo);
    const DiagnosticsFacts facts = sources.facts ? sources.facts() : DiagnosticsFacts::current();
    const auto report = deviceReportLines(settings, facts, sources.storageText, sources.storagePreference);

    // A folder of this run's own that only this user may enter: the archive holds the
    // user's log, identifier and settings, and its name is never one another user
    // could have taken first.
    auto folder = makePrivateFolder(kWorkFolderPrefix, sources.temporaryDirectory);
    if (!folder) {
        OSLogging::fileIO().error("Could not make the diagnostics archive: {}", folder.error());
        return std::nullopt;
    }
    std::vector<ArchiveFile> files{{"app_session.log", std::move(logs)}, {"device_info.txt", joined(report)}};
    // Only a missing source leaves the file out; a source that returns no events still gives an
    // empty video_log.txt.
    if (videoEventLog)
        files.push_back({"video_log.txt", videoLogText(videoEventLog())});
    const fs::path archive = *folder / kArchive;
    // The mode can be set only after zipFolder, because the file first exists once the archive is
    // closed. If either step fails, the folder goes with whatever it holds.
    if (!zipFolder(kFolder, files, archive) || ::chmod(archive.c_str(), 0600) != 0) {
        removePrivateFolder(*folder, kWorkFolderPrefix);
        return std::nullopt;
    }
    return archive;
}

// The name is compared first, so a path ending in anything but diagnostics.zip removes nothing.
// The parent folder must then pass removePrivateFolder with the same prefix it was made with.
bool Diagnostics::removeArchive(const fs::path &archive)
{
    return archive.filename() == kArchive && removePrivateFolder(archive.parent_path(), kWorkFolderPrefix);
}

void Diagnostics::makeDiagnosticsZip(std::shared_ptr<const KeyValueAppSettingsProvider> settings, double secondsAgo,
                                     DiagnosticsEventSource videoEventLog,
                                     std::function<void(std::optional<fs::path>)> completion,
                                     DiagnosticsSources sources)
{
    using platform::dispatch::Queue;
    // The job owns all it needs, since the parameters are gone by the time it runs. Null settings
    // skip the run but still lead to an answer, an empty one.
    Queue::global(platform::dispatch::QualityOfService::userInitiated)
        ->async([settings = std::move(settings), secondsAgo, videoEventLog = std::move(videoEventLog),
                 completion = std::move(completion), sources = std::move(sources)] {
            std::optional<fs::path> archive;
            if (settings)
                archive = makeDiagnosticsZipNow(*settings, secondsAgo, videoEventLog, sources);
            platform::dispatch::Queue::main()->async([completion, archive] { completion(archive); });
        });
}

}  // namespace app
