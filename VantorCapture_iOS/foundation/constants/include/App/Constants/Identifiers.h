#pragma once
// The app's identifier prefixes.

#include <string_view>

namespace app {

// The reverse-domain prefix of the app's identifiers (log subsystems, queue
// labels, error domains, activity types, …).
inline constexpr std::string_view kAppIdentifierPrefix = "com.vantor.capture";
// The organisation prefix: the app prefix without its last component.
inline constexpr std::string_view kOrganisationPrefix =
    kAppIdentifierPrefix.substr(0, kAppIdentifierPrefix.rfind('.'));

}  // namespace app
