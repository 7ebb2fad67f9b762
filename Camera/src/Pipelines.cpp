#include <Camera/CameraQueues.h>
#include <Camera/Pipelines.h>

#include <algorithm>

#include <Platform/Dispatch/Dispatch.h>

namespace camera {

using namespace platform::capture;

std::shared_ptr<AudioController> AudioController::shared()
{
    static const std::shared_ptr<AudioController> instance = std::make_shared<AudioController>();
    return instance;
}

void AudioController::addObserver(std::weak_ptr<AudioControllerDelegate> observer)
{
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

void AudioController::removeObserver(const AudioControllerDelegate *observer)
{
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const std::weak_ptr<AudioControllerDelegate> &entry) {
        auto strong = entry.lock();
        return !strong || strong.get() == observer;
    });
}

std::size_t AudioController::observerCount() const
{
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(observers_.begin(), observers_.end(), [](const auto &o) { return !o.expired(); }));
}

void AudioController::notifyConfigurationChanged()
{
    std::vector<std::weak_ptr<AudioControllerDelegate>> observers;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    dispatchMain(true, [observers] {
        for (const auto &entry : observers)
            if (auto observer = entry.lock())
                observer->audioControllerConfigurationChanged();
    });
}

std::optional<AudioConfiguration> AudioController::audioConfiguration() const
{
    std::lock_guard lock(mutex_);
    return configuration_;
}

void AudioController::setAudioConfiguration(std::optional<AudioConfiguration> configuration)
{
    std::lock_guard lock(mutex_);
    configuration_ = configuration;
}

bool AudioController::hasRecordPermission() const
{
    return Authorization::status(MediaType::audio) == AuthorizationStatus::authorized;
}

void AudioController::authorizeMicrophone(std::function<void(bool)> completion)
{
    const auto status = Authorization::status(MediaType::audio);
    if (status == AuthorizationStatus::notDetermined) {
        auto queue = queues::camera();
        queue->suspend();
        Authorization::requestAccess(MediaType::audio, [queue, completion = std::move(completion)](bool granted) {
            queue->resume();
            if (completion)
                dispatchMain(true, [completion, granted] { completion(granted); });
        });
        return;
    }
    if (completion)
        dispatchMain(true, [completion, granted = status == AuthorizationStatus::authorized] { completion(granted); });
}

}  // namespace camera
