#pragma once
// The diagnostics archive for the maker's support: "diagnostics.zip", holding the
// folder "diagnostics" with "app_session.log" (the app's log lines of a recent
// window), "device_info.txt" (the device and every capture setting that matters)
// and, when an event log is given, "video_log.txt".
//
// It holds the user's log, identifier and settings, so each run makes it in a
// folder of its own that only this user may enter ("diagnostics-XXXXXX", 0700,
// under $XDG_RUNTIME_DIR when that is private, else the temporary directory), the
// archive itself 0600; no name another user could take first is ever used. Whoever
// asked for it removes it when done with it (removeArchive: once a mail has its
// bytes, when an export ends or is cancelled). Runs go one at a time; a run that
// fails leaves nothing. The only identifier in it is the app's own user identifier.
//
// Thread rules: makeDiagnosticsZip() from the main thread (it works on a
// background queue and answers on the main queue); the rest from any thread.

#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/MediaStorageValues/MediaStoragePreference.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

class KeyValueAppSettingsProvider;

// One event of the video event log, as the log describes it.
struct DiagnosticsEvent {
    std::chrono::system_clock::time_point timestamp;
    std::string description;
};
// Copies the event log's events (under the log's own lock).
using DiagnosticsEventSource = std::function<std::vector<DiagnosticsEvent>()>;

struct DiagnosticsDrive {
    std::optional<std::string> name;
    bool notRecommendedForCapture = false;
    std::int64_t freeBytes = 0;
    std::int64_t totalBytes = 0;
};

// What the device report reads beside the settings.
struct DiagnosticsFacts {
    std::string modelName;  // the simulated phone or this machine (deviceModelText())
    std::string osVersion;  // os-release's PRETTY_NAME (systemVersion())
    std::string kernel;
    std::string desktopSession;
    std::string appShortVersion;
    std::string appBuild;
    std::optional<std::int64_t> freeImportant;
    std::optional<std::int64_t> freeOpportunistic;
    std::optional<std::int64_t> freeTotal;
    float batteryLevel = -1;  // 0…1, −1: unknown
    bool lowPower = false;
    // None: the system does not report external drives (the section is left out).
    std::optional<std::vector<DiagnosticsDrive>> externalDevices;

    // This machine's: the device model, the operating system, the kernel and the
    // desktop session (SupportMail.h), the device layer's battery and power mode, the
    // app's versions, the home volume's free space.
    static DiagnosticsFacts current();
};

using StoragePreferenceReader = std::function<MediaStoragePreference(std::optional<CaptureModeType>)>;
struct DiagnosticsSources {
    // The app's log lines of the last n seconds (default: the app's log export).
    std::function<std::vector<std::string>(double)> exportLogs;
    std::function<DiagnosticsFacts()> facts;
    // The text of a storage preference (default: storageText()).
    std::function<std::string(const MediaStoragePreference &)> storageText;
    // A mode's storage preference (none: the global one) as the app's custom-storage
    // manager reads it, a stale folder bookmark renewed and stored back into the
    // setting (default: the setting with a stale bookmark renewed in the report only).
    StoragePreferenceReader storagePreference;
    // Where the archive's private folder goes (default: privateFolderParent()).
    std::optional<std::filesystem::path> temporaryDirectory;
};

// "Camera Roll", "Custom (unreachable)", or "Custom", " (external)" for a folder on
// a removable drive, " – " and the folder volume's free bytes ("unknown").
std::string storageText(const MediaStoragePreference &preference);

// The lines of device_info.txt; the storage preferences through `preference` when
// given.
std::vector<std::string> deviceReportLines(const KeyValueAppSettingsProvider &settings, const DiagnosticsFacts &facts,
                                           const std::function<std::string(const MediaStoragePreference &)> &storage,
                                           const StoragePreferenceReader &preference = {});
// One line per event: the time (UTC, milliseconds), " – ", the description.
std::string videoLogText(const std::vector<DiagnosticsEvent> &events);
// The battery level as the report writes it: the shortest text that reads back as
// the same float, always with a fraction ("0.85", "1.0", "-1.0").
std::string batteryLevelText(float level);

class Diagnostics {
public:
    Diagnostics() = delete;

    // Builds the archive off the main thread; `completion` runs on the main queue
    // with its location, or none when a step failed.
    static void makeDiagnosticsZip(std::shared_ptr<const KeyValueAppSettingsProvider> settings, double secondsAgo,
                                   DiagnosticsEventSource videoEventLog,
                                   std::function<void(std::optional<std::filesystem::path>)> completion,
                                   DiagnosticsSources sources = {});
    // The same on the calling thread (one run at a time across threads).
    static std::optional<std::filesystem::path> makeDiagnosticsZipNow(const KeyValueAppSettingsProvider &settings,
                                                                      double secondsAgo,
                                                                      const DiagnosticsEventSource &videoEventLog,
                                                                      const DiagnosticsSources &sources = {});
    // Removes an archive made here, with its private folder; false for any other path.
    static bool removeArchive(const std::filesystem::path &archive);
};

}  // namespace app
