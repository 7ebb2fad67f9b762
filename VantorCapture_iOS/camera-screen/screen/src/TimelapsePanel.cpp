// The camera screen's time-lapse panel: placed over the viewfinder under the top
// toolbar's menus while the time-lapse mode is current, its dials set up on the
// mode's lists, and its reports on their way to the presenter. The bracketing
// control of the adjustment panel hands its range to a photo mode here too.

#include <App/CameraScreen/CameraViewController.h>

#include <App/AdjustmentControls/TickValues.h>
#include <App/CaptureModes/CaptureMode.h>
#include <App/CaptureModes/TimelapseCaptureMode.h>
#include <App/Presenter/CameraPresenter.h>
#include <App/TimelapseTools/TimelapseTools.h>

#include <Platform/Dispatch/Clock.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>

#include <QImage>

namespace app {

// One object receives the reports of both the time-lapse panel and the bracketing control. They
// get raw pointers to it while the screen holds it in a shared pointer, and its own link back to
// the screen is a guarded pointer that turns null when the screen is destroyed.
class TimelapsePanelRoles final : public TimelapseToolsDelegate {
public:
    explicit TimelapsePanelRoles(CameraViewController *screen) : screen_(screen) {}

    void adjustmentControlDidChangeTick(const AdjustmentControlType &type, int tick, bool userInitiated) override
    {
        if (screen_ && screen_->cameraPresenter() && screen_->captureMode())
            screen_->cameraPresenter()->adjustmentTickSelected(type, tick, userInitiated);
    }
    // Both arguments are ignored because the layout asks the panel for its current height itself.
    void timelapseToolsHeightChanged(bool, double) override
    {
        if (screen_)
            screen_->layoutTimelapseView();
    }
    void addPathPoint() override
    {
        if (screen_ && screen_->cameraPresenter())
            screen_->cameraPresenter()->addMotionPathPoint();
    }
    // The presenter removes the point's attitude and thumbnail together and reloads the list.
    bool removePathPoint(int index) override
    {
        // The sign is checked before the cast: -1 would otherwise become a huge unsigned index.
        return index >= 0 && screen_ && screen_->cameraPresenter() &&
               screen_->cameraPresenter()->removeMotionPathPoint(std::size_t(index));
    }
    // The photo mode keeps its bracket count; other modes ignore the range.
    void bracketingRangeChanged(float minEV, float maxEV) override
    {
        if (!screen_ || !screen_->cameraPresenter())
            return;
        const auto mode = screen_->cameraPresenter()->currentCaptureMode();
        if (auto *photo = dynamic_cast<PhotoCapturable *>(mode.get())) {
            auto settings = photo->bracketedExposureSettings();
            settings.evBracket.min = minEV;
            settings.evBracket.max = maxEV;
            photo->setBracketedExposureSettings(settings);
        }
    }

private:
    QPointer<CameraViewController> screen_;
};

// Being ready moves the button's edge but does not end the preparing state; reloadMotionPath does
// that once there is at least one point.
void CameraViewController::setTimelapseGimbalReady(bool ready)
{
    if (!timelapseView_)
        return;
    timelapseView_->setPathButtonRightEdge(ready ? 0 : 45);
    if (!ready)
        timelapseView_->setGimbalPreparing(true);
}

// Rebuilds the whole list in the presenter's order, so that a row's index can be handed back to
// removePathPoint unchanged.
void CameraViewController::reloadMotionPath()
{
    if (!timelapseView_ || !cameraPresenter_)
        return;
    auto *path = timelapseView_->timelapsePathView();
    path->pathPoints.clear();
    for (const auto &point : cameraPresenter_->motionPathPoints()) {
        QImage image = pathThumbnail(point.thumbnail.get());
        // A point without a usable thumbnail gets a grey picture rather than being skipped, which
        // would shift the indexes after it.
        if (image.isNull()) {
            image = QImage(160, 90, QImage::Format_ARGB32);
            image.fill(Qt::gray);
        }
        path->pathPoints.push_back({image});
    }
    path->reloadOnMain();
    if (!path->pathPoints.empty())
        timelapseView_->setGimbalPreparing(false);
}

// Has to run before timelapseView() first creates the panel, which takes its delegate from here.
// Replacing the roles later would leave an existing panel with the earlier pointer.
void CameraViewController::connectTimelapsePanel()
{
    timelapseRoles_ = std::make_shared<TimelapsePanelRoles>(this);
    captureAdjustmentView_->setBracketingDelegate(timelapseRoles_.get());
}

// Creates the panel on first use and leaves it hidden. Code that must not bring it into being
// tests timelapseView_ directly instead.
TimelapseToolsView *CameraViewController::timelapseView()
{
    if (!timelapseView_) {
        timelapseView_ = new TimelapseToolsView(timelapseRoles_.get(), nonRotatingView_);
        timelapseView_->setDelegate(timelapseRoles_.get());
        timelapseView_->hide();
    }
    return timelapseView_;
}

// Also false while a parent of the panel is hidden, as Qt counts visibility through the ancestors.
bool CameraViewController::timelapseViewPlaced() const { return timelapseView_ && timelapseView_->isVisible(); }

void CameraViewController::layoutTimelapseView()
{
    if (!timelapseView_)
        return;
    timelapseView_->place(timelapseToolsFrame(layout_.viewfinderContainer, layout_.topToolbarMenuContainer,
                                              timelapseView_->panelHeight(), captureOrientation_),
                          shownAngle_);
}

// Leaving the time-lapse mode hides the panel but keeps it for the next time. On entry it is
// themed and placed before it is shown, so it does not appear at an old position.
void CameraViewController::updateTimelapseToolsPlacement()
{
    auto *timelapse = dynamic_cast<TimelapseCaptureMode *>(captureMode_.get());
    if (!timelapse) {
        if (timelapseView_)
            timelapseView_->hide();
        return;
    }
    auto *panel = timelapseView();
    applyColorTheme(panel);
    layoutTimelapseView();
    panel->show();
    panel->raise();
    // The dials on the mode's lists: the interval from 0.4 s to 61 s, the frames from 0 to 3000.
    const auto intervals = durationTickValues();
    const auto frames = timelapseFrameCountTicks();
    // The dials start at the ticks nearest to 1 second and 0 frames, or at index 0 if no tick is
    // found. The mode's own values follow in the last call, once the dials have their kinds and
    // tick counts.
    panel->intervalTool()->adjustmentView()->showAdjustmentControl(
        adjustmentControl(AdjustmentControlType::Kind::interval), int(intervals.size()),
        nearestTickIndex(intervals, 1.0f).value_or(0));
    panel->framesTool()->adjustmentView()->showAdjustmentControl(
        adjustmentControl(AdjustmentControlType::Kind::duration), int(frames.size()),
        nearestTickIndex(frames, 0.0f).value_or(0));
    updateTimelapseTools(timelapse->interval(), timelapse->frameCount());
}

// The order around the refresh matters. The timer's existence is what the strip reads as
// recording, so it is created or dropped first; the start time is cleared last, so the final
// refresh still shows the full run. A run of 3.2 s refreshes at 0, then at about each half second
// up to 3.0, and once more when it stops.
void CameraViewController::timelapseCaptureChanged(bool capturing)
{
    namespace dispatch = platform::dispatch;
    if (capturing) {
        timelapseRunStart_ = dispatch::clock()->now().time_since_epoch();
        timelapseStripTimer_ = dispatch::Timer::make(dispatch::Queue::main());
        timelapseStripTimer_->setEventHandler([self = QPointer<CameraViewController>(this)] {
            if (self)
                self->refreshTimelapseStrip();
        });
        timelapseStripTimer_->schedule(std::chrono::milliseconds(500), std::chrono::milliseconds(500));
        timelapseStripTimer_->resume();
    } else if (timelapseStripTimer_) {
        timelapseStripTimer_->cancel();
        timelapseStripTimer_.reset();
    }
    refreshTimelapseStrip();
    if (!capturing)
        timelapseRunStart_.reset();
}

void CameraViewController::refreshTimelapseStrip()
{
    auto *timelapse = dynamic_cast<TimelapseCaptureMode *>(captureMode_.get());
    if (!timelapse || !timelapseView_)
        return;
    const bool recording = timelapseStripTimer_ != nullptr;
    // Both readings come from the same dispatch clock; without a run the elapsed time is 0.
    const double elapsed =
        timelapseRunStart_
            ? std::chrono::duration<double>(platform::dispatch::clock()->now().time_since_epoch() - *timelapseRunStart_)
                  .count()
            : 0.0;
    timelapseView_->update(timelapse->framesCaptured(), timelapse->frameCount().value_or(0), recording,
                           float(timelapse->interval()), elapsed);
}

// The panel takes the frame count first and the interval second, the reverse of the parameters
// here. A missing frame count is passed as 0.
void CameraViewController::updateTimelapseTools(double interval, std::optional<std::int64_t> frameCount)
{
    if (timelapseView_)
        timelapseView_->updateTools(frameCount.value_or(0), float(interval));
}

}  // namespace app
