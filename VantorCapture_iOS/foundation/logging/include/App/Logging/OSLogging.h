#pragma once
// The app's loggers, one per area, and the export of the app's recent log lines
// for the diagnostics bundle.
//
// Every logger's subsystem is the app identifier prefix, a dot and the area word;
// its category is "app". Messages use fmt's "{}" placeholders; wrap values that may
// carry personal data in platform::log::Private{...}: they reach the log (and the
// export) as "<private>".
//
// Thread rules: every member may be called from any thread.

#include <App/Constants/Identifiers.h>
#include <Platform/Log/Log.h>

#include <string>
#include <string_view>
#include <vector>

namespace app {

// A prefix without its last dot-separated component ("com.vantor.capture" gives
// "com.vantor"); a prefix without a dot is returned whole.
std::string organisationPrefix(std::string_view appIdentifierPrefix = kAppIdentifierPrefix);

class OSLogging {
public:
    OSLogging() = delete;

    // Each returns the same logger on every call.
    static const platform::log::Logger &general();
    static const platform::log::Logger &ui();
    static const platform::log::Logger &fileIO();
    static const platform::log::Logger &network();
    static const platform::log::Logger &camera();
    static const platform::log::Logger &audio();
    static const platform::log::Logger &graphics();
    static const platform::log::Logger &lockScreen();
    static const platform::log::Logger &captureControls();

    // The message entries of this process logged in the last `sinceSeconds`
    // seconds under the organisation prefix (the app's and its frameworks'), one
    // line each, oldest first. Never fails: an unreadable store gives no lines.
    // Reads the store synchronously: call it off the main thread for long spans.
    static std::vector<std::string> exportLogs(double sinceSeconds);
    // The same lines as one text, each but the last followed by a newline: what
    // the diagnostics archive holds, built without a string per line.
    static std::string exportText(double sinceSeconds);

    // One export line: "<date> <[LEVEL]> <area>[<thread>]: <message>", the date in
    // ISO 8601 UTC with milliseconds ("2024-03-01T12:00:00.250Z"), the area the last
    // dot-separated component of the subsystem.
    static std::string exportLine(const platform::log::Entry &entry);
    static std::string_view levelTag(platform::log::Level level);
};

}  // namespace app
