#include <App/PresenterModels/PresenterModels.h>

#include <Platform/Dispatch/Dispatch.h>

#include <cstdio>

namespace app {

BluetoothDeviceManager &BluetoothDeviceManager::shared()
{
    static BluetoothDeviceManager manager;
    return manager;
}

void BluetoothDeviceManager::registerObserver(std::weak_ptr<BluetoothDeviceObserver> observer)
{
    {
        std::lock_guard lock(mutex_);
        observers_.push_back(observer);
    }
    if (hasGimbal)
        if (auto o = observer.lock())
            o->gimbalConnected();
}

std::size_t BluetoothDeviceManager::observerCount() const
{
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto &o : observers_)
        n += !o.expired();
    return n;
}


CameraRollThumbnails &CameraRollThumbnails::shared()
{
    static CameraRollThumbnails data;
    return data;
}

void CameraRollThumbnails::refreshThumbnail(bool showSpinner)
{
    ++refreshes;
    auto d = delegate.get();
    if (showSpinner && d)
        d->showThumbnailLoadingSpinner();
    std::weak_ptr<CameraRollThumbnailDelegate> weak = d;
    platform::dispatch::Queue::global(platform::dispatch::QualityOfService::utility)
        ->asyncAfter(std::chrono::seconds(5), [weak] {
            if (auto d = weak.lock())
                d->hideThumbnailLoadingSpinner();
        });
}

}  // namespace app
