#pragma once
// The entry point through which deep links and user activities reach intent
// routing. Until a router is installed, each one is logged (general logger) and
// dropped.
//
// Thread rules: the main thread only.

#include <App/Services/OutsideServices.h>

#include <functional>
#include <string>

namespace app {

class IntentRoutingEntry {
public:
    struct Router {
        std::function<void(const std::string &url)> handleURL;
        std::function<void(const UserActivity &activity)> handleUserActivity;
    };
    // Installs the router (intent routing calls this when it starts); an empty
    // router restores the logging default.
    static void setRouter(Router router);
    static void handle(const std::string &url);
    static void handle(const UserActivity &activity);
};

}  // namespace app
