/*
 * Counts thumbnail refreshes and drives the delegate's spinner, holding the delegate weakly during
 * the delay.
 */
#include <App/PresenterModels/PresenterModels.h>

#include <Platform/Dispatch/Dispatch.h>

#include <cstdio>

namespace app {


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
    // The hide goes to the delegate of this call, even if another is set meanwhile, and also when
    // no spinner was asked for.
    std::weak_ptr<CameraRollThumbnailDelegate> weak = d;
    platform::dispatch::Queue::global(platform::dispatch::QualityOfService::utility)
        ->asyncAfter(std::chrono::seconds(5), [weak] {
            if (auto d = weak.lock())
                d->hideThumbnailLoadingSpinner();
        });
}

}  // namespace app
