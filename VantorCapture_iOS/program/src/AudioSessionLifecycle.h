#pragma once
// The application's life as the process-wide audio controller hears of it: each
// call goes to the app's delegate first, then to the controller. Leaving for the
// background deactivates the audio session; coming back sets it up again (with the
// configuration last applied) and looks again at the route; while the app is not
// active, route changes still choose the microphone but tell no listener.
//
// Thread rules: the main thread only, as the delegate it wraps.

#include <App/Lifecycle/ApplicationLifecycle.h>

#include <memory>

namespace camera {
class AudioController;
}

namespace app {

class AudioSessionLifecycle final : public ForwardingApplicationDelegate {
public:
    // `delegate` outlives this; a null controller is the shared one.
    explicit AudioSessionLifecycle(ApplicationDelegate &delegate,
                                   std::shared_ptr<camera::AudioController> controller = nullptr);

    void didBecomeActive() override;
    void willResignActive() override;
    void didEnterBackground() override;
    void willEnterForeground() override;

private:
    std::shared_ptr<camera::AudioController> controller_;
};

}  // namespace app
