/*
 * Passes four lifecycle changes on twice, through the forwarding base and then to one audio
 * controller, so the controller acts only after the delegate's call has returned.
 */
#include "AudioSessionLifecycle.h"

#include <Camera/AudioController.h>

namespace app {

// shared() is called only when no controller is given. The overrides use controller_ without a
// null test, relying on the choice made here.
AudioSessionLifecycle::AudioSessionLifecycle(ApplicationDelegate &delegate,
                                             std::shared_ptr<camera::AudioController> controller)
    : ForwardingApplicationDelegate(delegate), controller_(controller ? std::move(controller) : camera::AudioController::shared())
{
}

void AudioSessionLifecycle::didBecomeActive()
{
    ForwardingApplicationDelegate::didBecomeActive();
    controller_->handleAppDidBecomeActive();
}

void AudioSessionLifecycle::willResignActive()
{
    ForwardingApplicationDelegate::willResignActive();
    controller_->handleAppWillResignActive();
}

void AudioSessionLifecycle::didEnterBackground()
{
    ForwardingApplicationDelegate::didEnterBackground();
    controller_->handleAppDidEnterBackground();
}

void AudioSessionLifecycle::willEnterForeground()
{
    ForwardingApplicationDelegate::willEnterForeground();
    controller_->handleAppWillEnterForeground();
}

}  // namespace app
