#include "SettingsLog.h"

#if APP_SETTINGS_HAVE_APP_LOGGING
#include <App/Logging/OSLogging.h>
#else
#include <cstdio>
#include <fmt/format.h>
#endif

namespace app::settings_log {

#if APP_SETTINGS_HAVE_APP_LOGGING
void fileIOError(const std::string &message) { OSLogging::fileIO().error("{}", message); }
void fileIONotice(const std::string &message) { OSLogging::fileIO().notice("{}", message); }
void lockScreenNotice(const std::string &message) { OSLogging::lockScreen().notice("{}", message); }
void lockScreenError(const std::string &message) { OSLogging::lockScreen().error("{}", message); }
#else
// Until the app's loggers are part of the build, errors go to standard error.
void fileIOError(const std::string &message) { fmt::print(stderr, "fileIO error: {}\n", message); }
void fileIONotice(const std::string &) {}
void lockScreenNotice(const std::string &) {}
void lockScreenError(const std::string &message) { fmt::print(stderr, "lockScreen error: {}\n", message); }
#endif

}  // namespace app::settings_log
