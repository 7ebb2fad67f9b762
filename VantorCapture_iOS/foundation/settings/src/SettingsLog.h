#pragma once
// Where the settings code logs: the app's file-I/O and lock-screen loggers.

#include <string>

namespace app::settings_log {

void fileIOError(const std::string &message);
void fileIONotice(const std::string &message);
void lockScreenNotice(const std::string &message);
void lockScreenError(const std::string &message);

}  // namespace app::settings_log
