#pragma once
// The app's identifier prefixes.

#include <string>
#include <string_view>

namespace app {

// The reverse-domain prefix of the app's identifiers (log subsystems, queue
// labels, error domains, activity types, …).
inline constexpr std::string_view kAppIdentifierPrefix = "com.vantor.capture";
// The organisation prefix: the app prefix without its last component.
inline constexpr std::string_view kOrganisationPrefix =
    kAppIdentifierPrefix.substr(0, kAppIdentifierPrefix.rfind('.'));

// Every app logger's category, and the subsystem of one area's logger: the app
// prefix, a dot and the area word ("com.vantor.capture.ui"). The loggers of
// OSLogging use them; so does the code below the logging area that logs as one
// of those areas (the theme's animator, the storage values' bookmarks).
inline constexpr std::string_view kAppLogCategory = "app";
inline std::string appLogSubsystem(std::string_view area)
{
    return std::string(kAppIdentifierPrefix) + "." + std::string(area);
}

}  // namespace app
