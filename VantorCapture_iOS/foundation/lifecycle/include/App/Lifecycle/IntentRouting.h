#pragma once
// The entry point through which deep links and user activities reach intent
// routing. Until a router is installed, each one is logged (general logger) and
// dropped.
//
// Thread rules: the main thread only.

#include <App/Services/OutsideServices.h>

#include <functional>
#include <memory>
#include <string>

namespace app {

// What intent routing and the background sequence ask of the capture screen's
// coordinator. The calls come on the main thread; the stop completion may run on
// any thread.
class CaptureIntentsDelegate {
public:
    virtual ~CaptureIntentsDelegate() = default;
    virtual bool isCurrentModeCapturing() = 0;
    virtual void stopCurrentCapture(std::function<void()> completion) = 0;
};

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

    // The coordinator, held weakly; none until the camera screen made one.
    static void setCaptureIntentsDelegate(std::weak_ptr<CaptureIntentsDelegate> delegate);
    static std::shared_ptr<CaptureIntentsDelegate> captureIntentsDelegate();
};

}  // namespace app
