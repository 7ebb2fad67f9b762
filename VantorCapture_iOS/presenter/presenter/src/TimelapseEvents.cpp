// The presenter's reactions to the time-lapse mode's runs.

#include <App/Presenter/CameraPresenter.h>

#include <App/CaptureModes/TimelapseCaptureMode.h>
#include <App/MediaStorage/CameraRollData.h>
#include <App/Services/OutsideServices.h>
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Photos/Photos.h>

namespace app {

// Turns the reports of a time-lapse run into interface and service updates. The start refreshes
// the capture bar, begins storage monitoring, sets the mode selector and tells the watch and the
// crash reporter; the update after a run goes through the same places and ends the monitoring. The
// gallery refresh stands apart and picks its picture's source by the type of the mode it is given.
// View delegates are asked for at the moment of use and skipped when absent.
void CameraPresenter::timelapseGimbalStartFailed()
{
    if (auto header = headerMessagingDelegate())
        header->showQuickHeaderMessage("UNABLE TO BEGIN TIME-LAPSE");
}

namespace {

// The run's start and end in the crash reporter's log and its "isCapturing" key.
void timelapseBreadcrumb(bool started)
{
    if (auto reporter = OutsideServices::crashReporter()) {
        reporter->log(started ? "Started capture: Timelapse" : "Ended capture: Timelapse");
        // The key keeps its last value until the next call, so each start needs its matching end,
        // or later crash reports would still read "true".
        reporter->setCustomValue("isCapturing", started ? "true" : "false");
    }
}

}  // namespace

void CameraPresenter::timelapseCaptureStarted()
{
    if (auto d = captureDelegate())
        d->updateCaptureBarForMode();
    // Paired with stopStorageMonitoring() in updateUIForTimelapseCapture(); a path that ends a run
    // without going there leaves the monitoring on.
    startStorageMonitoring(CaptureModeType::timelapse);
    if (auto tools = timelapseViewDelegate())
        tools->timelapseCaptureChanged(true);
    // The mode selector follows the mode.
    if (auto bottom = bottomToolbarDelegate())
        bottom->setCaptureModeSelectorEnabled(!currentCaptureMode()->isCapturing());
    sendWatchContext();
    timelapseBreadcrumb(true);
}

// Selector and tools are set from the mode's own isCapturing(), so the mode must have left its
// capturing state before this is called. The monitoring and the breadcrumb are ended whatever the
// mode answers.
void CameraPresenter::updateUIForTimelapseCapture()
{
    if (auto d = captureDelegate())
        d->refreshCaptureBarLayout();
    const auto mode = currentCaptureMode();
    if (auto bottom = bottomToolbarDelegate())
        bottom->setCaptureModeSelectorEnabled(!mode->isCapturing());
    stopStorageMonitoring();
    if (auto tools = timelapseViewDelegate())
        tools->timelapseCaptureChanged(mode && mode->isCapturing());
    sendWatchContext();
    timelapseBreadcrumb(false);
}

void CameraPresenter::timelapseGimbalPreparing(bool preparing)
{
    if (auto tools = timelapseViewDelegate())
        tools->setGimbalPreparing(preparing);
}

void CameraPresenter::refreshGalleryThumbnail(const std::shared_ptr<CaptureMode> &mode, bool showSpinner)
{
    namespace photos = platform::photos;
    // The spinner when asked, and its stop 5 s later.
    CameraRollThumbnails::shared().refreshThumbnail(showSpinner);
    // A capture from the lock screen shows only what it took (its own handler's).
    if (environment_.lockedCapture)
        return;
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    // A null mode also fails this cast and takes the photo library path below.
    if (auto *timelapse = dynamic_cast<TimelapseCaptureMode *>(mode.get())) {
        auto model = timelapse->timelapseModel();
        if (!model)
            return;
        // The callback holds the model itself, because it needs it for the second step, but the
        // presenter only weakly, so a slow fetch does not keep the presenter alive.
        model->fetchGroups([weak, model, showSpinner](std::optional<std::vector<TimelapsePhotoGroup>> groups) {
            if (!groups || groups->empty()) {
                platform::dispatch::Queue::main()->async([weak] {
                    if (auto self = weak.lock())
                        self->cameraRollDidEndSaving();
                });
                return;
            }
            model->loadThumbnail(groups->front(), kThumbnailPixelSize,
                                 [weak, showSpinner](std::shared_ptr<platform::media::PixelBuffer> picture) {
                                     auto self = weak.lock();
                                     if (!self)
                                         return;
                                     // The saving state ends even when no picture came, so a
                                     // failed load does not leave the spinner turning.
                                     if (showSpinner)
                                         self->cameraRollDidEndSaving();
                                     if (picture)
                                         if (auto thumbnail = thumbnailOf(*picture))
                                             self->cameraRoll(*thumbnail);
                                 });
        });
        return;
    }
    auto library = photos::Library::shared();
    // No library counts as denied. Without access, or without a camera roll, nothing will arrive
    // to replace the spinner, so the last branch hides it if it was asked for.
    const auto status = library ? library->authorizationStatus() : photos::AuthorizationStatus::denied;
    if (auto roll = CameraRollData::shared();
        roll && (status == photos::AuthorizationStatus::authorized || status == photos::AuthorizationStatus::limited))
        roll->refreshLatestThumbnail();
    else if (showSpinner)
        hideThumbnailLoadingSpinner();
}

}  // namespace app
