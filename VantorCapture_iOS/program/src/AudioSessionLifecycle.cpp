#include "AudioSessionLifecycle.h"

#include <Camera/AudioController.h>

namespace app {

AudioSessionLifecycle::AudioSessionLifecycle(ApplicationDelegate &delegate,
                                             std::shared_ptr<camera::AudioController> controller)
    : delegate_(delegate), controller_(controller ? std::move(controller) : camera::AudioController::shared())
{
}

bool AudioSessionLifecycle::willFinishLaunching(const std::optional<LaunchOptions> &options)
{
    return delegate_.willFinishLaunching(options);
}

bool AudioSessionLifecycle::didFinishLaunching(const std::optional<LaunchOptions> &options)
{
    return delegate_.didFinishLaunching(options);
}

void AudioSessionLifecycle::didBecomeActive()
{
    delegate_.didBecomeActive();
    controller_->handleAppDidBecomeActive();
}

void AudioSessionLifecycle::willResignActive()
{
    delegate_.willResignActive();
    controller_->handleAppWillResignActive();
}

void AudioSessionLifecycle::didEnterBackground()
{
    delegate_.didEnterBackground();
    controller_->handleAppDidEnterBackground();
}

void AudioSessionLifecycle::willEnterForeground()
{
    delegate_.willEnterForeground();
    controller_->handleAppWillEnterForeground();
}

bool AudioSessionLifecycle::openURL(const std::string &url, const std::map<std::string, std::string> &options)
{
    return delegate_.openURL(url, options);
}

bool AudioSessionLifecycle::continueUserActivity(const UserActivity &activity)
{
    return delegate_.continueUserActivity(activity);
}

void AudioSessionLifecycle::didReceiveRemoteNotification(const std::map<std::string, std::string> &payload)
{
    delegate_.didReceiveRemoteNotification(payload);
}

}  // namespace app
