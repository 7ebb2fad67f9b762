#pragma once
// Local stand-ins for the outside services: each call becomes one JSON object on
// its own line, appended to a file in the app's data folder:
//   analytics.jsonl, usage.jsonl, crash-reporter.jsonl, deep-links.jsonl, donations.jsonl
// Every line has "date" (ISO 8601 UTC) and "call"; the rest depends on the call.
// Lines are written with one append each, so that a crash loses at most the line
// being written. A file that would grow past its bound (kLocalSinkMaxBytes unless
// given) is renamed to "<file>.1", replacing the previous one, and begun anew: a
// sink holds at most twice its bound.

#include <App/Services/OutsideServices.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace app {

// The app's data folder: $VANTOR_DATA_DIR when set, otherwise
// $XDG_DATA_HOME/com.vantor.capture (XDG_DATA_HOME defaulting to ~/.local/share).
std::filesystem::path appDataDirectory();

// One file of JSON lines; the sinks below share it through this writer.
class JsonLinesFile;

inline constexpr std::uintmax_t kLocalSinkMaxBytes = 4 * 1024 * 1024;

std::shared_ptr<AnalyticsEventLogger> makeLocalAnalyticsLogger(const std::filesystem::path &directory,
                                                               std::uintmax_t maxFileBytes = kLocalSinkMaxBytes);
std::shared_ptr<UsageTracker> makeLocalUsageTracker(const std::filesystem::path &directory,
                                                    std::uintmax_t maxFileBytes = kLocalSinkMaxBytes);
std::shared_ptr<CrashReporter> makeLocalCrashReporter(const std::filesystem::path &directory,
                                                      std::uintmax_t maxFileBytes = kLocalSinkMaxBytes);
std::shared_ptr<DeepLinkClient> makeLocalDeepLinkClient(const std::filesystem::path &directory,
                                                        std::uintmax_t maxFileBytes = kLocalSinkMaxBytes);

std::shared_ptr<InteractionDonor> makeLocalInteractionDonor(const std::filesystem::path &directory,
                                                            std::uintmax_t maxFileBytes = kLocalSinkMaxBytes);

// User-info entries are written as UserInfoCoding.h gives them.

// Installs the five local sinks writing into `directory` (created when missing).
void installLocalServices(const std::filesystem::path &directory, std::uintmax_t maxFileBytes = kLocalSinkMaxBytes);

}  // namespace app
