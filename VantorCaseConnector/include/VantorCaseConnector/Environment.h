#pragma once
// What the connector needs of its host program: the standard settings suite, the
// application's activation and background state, the notification centre for the
// case's half-press notification, and where its resources (firmware image) live.
//
// Thread rules: every function may be called from any thread.

#include <Platform/Defaults/Suite.h>
#include <Platform/Reactive/Reactive.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace caseconnector {

// The reverse-domain prefix of the identifiers the connector makes.
inline constexpr std::string_view kMakerIdentifierPrefix = "com.vantor";

// The standard settings suite ("com.vantor.capture" in the app group's container, or
// the one set; tests set a MemorySuite). null restores the default.
void setStandardDefaults(std::shared_ptr<platform::defaults::Suite> suite);
std::shared_ptr<platform::defaults::Suite> standardDefaults();

namespace application {
// The host calls this each time the application becomes active.
void didBecomeActive();
// Fires on every didBecomeActive().
platform::reactive::Stream<platform::reactive::Unit> didBecomeActiveSignal();
void setInBackground(bool background);
bool isInBackground();

// Work begun in the background asks the host to keep the app running until it ends
// it: begin gives the task's identifier (never 0), the expiration handler runs when
// the host can wait no longer and ends the task itself. Without handlers set (no host),
// beginBackgroundTask gives 0 and nothing is kept running; ending 0 does nothing.
using BackgroundTask = std::uint64_t;
struct BackgroundTaskHandlers {
    std::function<BackgroundTask(std::string name, std::function<void()> expiration)> begin;
    std::function<void(BackgroundTask)> end;
};
void setBackgroundTaskHandlers(BackgroundTaskHandlers handlers);
BackgroundTask beginBackgroundTask(std::string name, std::function<void()> expiration);
void endBackgroundTask(BackgroundTask task);
}  // namespace application

namespace notifications {
// Posts a notification without object or user information to the observers of `name`.
void post(const std::string &name);
platform::reactive::Disposable addObserver(const std::string &name, std::function<void()> handler);
}  // namespace notifications

// The folder of the connector's resources ("application_case.bin"/".dat"):
// VANTOR_CASECONNECTOR_RESOURCES, or the one set. null/empty restores the default.
void setResourceDirectory(std::filesystem::path folder);
std::filesystem::path resourceDirectory();

}  // namespace caseconnector
