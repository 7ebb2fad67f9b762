// The presenter's side of the crosshairs: what the viewfinder's taps and the
// crosshairs' own gestures do to the focus, exposure and combined crosshairs, how
// they split and merge, and the temporary locks of a half-pressed shutter. The
// screen's three views are reached through the crosshairs delegate; every centre a
// view takes comes back through crosshairMoved and goes to the camera unlocked.

#include <App/Presenter/CameraPresenter.h>

#include <cmath>
#include <tuple>
#include <utility>

namespace app {

namespace {

using Kind = AdjustmentControlType::Kind;
using platform::capture::ExposureMode;
using platform::capture::FocusMode;

// The value doubles as the slot in lockBeforeLongPress_ and longPressGeneration_, so both must
// have room for every crosshair type.
std::size_t index(CrosshairType type) { return static_cast<std::size_t>(type); }

CrosshairPoint midpoint(CrosshairPoint a, CrosshairPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// The screen's three views, when there is a screen with all three.
struct CrosshairViews {
    // Borrowed pointers, not owned. crosshairViews hands the struct out only when all three are
    // non-null, so its callers dereference them without further checks.
    CrosshairViewControl *focus, *exposure, *combined;
};
std::optional<CrosshairViews> crosshairViews(const std::shared_ptr<CameraPresenterCrosshairsDelegate> &d)
{
    if (!d)
        return std::nullopt;
    CrosshairViews v{d->crosshairView(CrosshairType::focus), d->crosshairView(CrosshairType::exposure),
                     d->crosshairView(CrosshairType::combined)};
    if (!v.focus || !v.exposure || !v.combined)
        return std::nullopt;
    return v;
}

}  // namespace

// MARK: state by type

bool &CameraPresenter::crosshairLockedFlag(CrosshairType type)
{
    // Returns a reference so that setCrosshair can write through it. The combined case breaks out
    // to the final return, which leaves no path without a result.
    switch (type) {
    case CrosshairType::focus: return focusCrosshairLocked_;
    case CrosshairType::exposure: return exposureCrosshairLocked_;
    case CrosshairType::combined: break;
    }
    return combinedCrosshairLocked_;
}

// The recorded lock, as opposed to the one currently in force. A half press changes the latter
// alone, and this flag then tells the release which locks to leave standing.
bool &CameraPresenter::crosshairLockedOriginallyFlag(CrosshairType type)
{
    switch (type) {
    case CrosshairType::focus: return focusCrosshairLockedOriginally_;
    case CrosshairType::exposure: return exposureCrosshairLockedOriginally_;
    case CrosshairType::combined: break;
    }
    return combinedCrosshairLockedOriginally_;
}

// Reads the presenter's stored centre, not the view's own.
CrosshairPoint CameraPresenter::crosshairCenter(CrosshairType type) const
{
    switch (type) {
    case CrosshairType::focus: return focusCrosshairCenter_;
    case CrosshairType::exposure: return exposureCrosshairCenter_;
    case CrosshairType::combined: break;
    }
    return combinedCrosshairCenter_;
}

// The point setters receive no lock argument, which is why setCrosshair writes the flag before it
// calls this.
void CameraPresenter::applyCrosshair(CrosshairType type)
{
    switch (type) {
    case CrosshairType::focus: setFocusPointFromCrosshair(); return;
    case CrosshairType::exposure: setExposurePointFromCrosshair(); return;
    case CrosshairType::combined: setFocusAndExposurePoint(); return;
    }
}

bool CameraPresenter::insideViewfinder(CrosshairPoint p) const
{
    // The edges count as inside: in a 300 by 400 viewfinder (300, 400) passes and (301, 400) does
    // not. While the size is unknown, no point is inside.
    return viewfinderSize_ && p.x >= 0 && p.y >= 0 && p.x <= viewfinderSize_->first && p.y <= viewfinderSize_->second;
}

bool CameraPresenter::halfPressHeld() const
{
    return halfPressLockActive_ || forceShutterState_ == ForceShutterState::halfDown;
}

// MARK: moves and locks

void CameraPresenter::setViewfinderViewSize(std::optional<std::pair<double, double>> size)
{
    // Stored centres are in view coordinates, so a resize has to scale them to keep them over the
    // same part of the picture. From 300x400 to 600x800, a centre at (150, 100) becomes (300,
    // 200). With no earlier size, or one with a zero side, there is no ratio to scale by and the
    // centres stay as they are.
    if (viewfinderSize_ && size && *viewfinderSize_ != *size && viewfinderSize_->first > 0 && viewfinderSize_->second > 0) {
        const double sx = size->first / viewfinderSize_->first, sy = size->second / viewfinderSize_->second;
        for (CrosshairPoint *centre : {&focusCrosshairCenter_, &exposureCrosshairCenter_, &combinedCrosshairCenter_})
            *centre = {centre->x * sx, centre->y * sy};
    }
    // Stored last because the scaling above needs the old size. Passing no size forgets it, so the
    // next size that arrives scales nothing.
    viewfinderSize_ = size;
}

void CameraPresenter::crosshairMoved(CrosshairType type, CrosshairPoint center)
{
    // The centre is stored before any of the early returns, so it stays current even for a
    // crosshair of the layout not in use or while there is no screen.
    switch (type) {
    case CrosshairType::focus: focusCrosshairCenter_ = center; break;
    case CrosshairType::exposure: exposureCrosshairCenter_ = center; break;
    case CrosshairType::combined: combinedCrosshairCenter_ = center; break;
    }
    if (!crosshairsDelegate() || !viewfinderSize_)
        return;
    // Only the layout in use reaches the camera: the crosshairs that go away are
    // moved too (to where they hide), and their last move must not take the points
    // back from the ones that stay.
    if ((type == CrosshairType::combined) != crosshairsCombined_)
        return;
    // A moved crosshair adjusts continuously at its new point; a lock it had goes
    // with the move, so that its tint and the lock flag say what the camera does.
    if (crosshairLockedFlag(type)) {
        // This clears the lock in force and the recorded one, and applies the crosshair to the
        // camera through applyCrosshair. The return keeps the point from being sent a second time
        // below.
        setCrosshair(type, false, false);
        return;
    }
    const auto point = cameraPoint(center, viewfinderSize_->first, viewfinderSize_->second);
    auto &camera = *cameraModel_->camera();
    // The two tests overlap on purpose: focus passes only this one, exposure only the next, and
    // combined passes both, so it sets both points.
    if (type != CrosshairType::exposure)
        camera.setFocus(point, FocusMode::continuousAutoFocus);
    if (type != CrosshairType::focus)
        camera.setExposure(point, ExposureMode::continuousAutoExposure);
}

// Every lock change in this code goes through here, keeping flag, camera and view in step. With
// keepingOriginal true the change is temporary: a crosshair with a recorded lock can be unlocked
// this way and the record still says locked.
void CameraPresenter::setCrosshair(CrosshairType type, bool locked, bool keepingOriginal)
{
    crosshairLockedFlag(type) = locked;
    applyCrosshair(type);
    if (!keepingOriginal)
        crosshairLockedOriginallyFlag(type) = locked;
    if (auto d = crosshairsDelegate())
        d->setCrosshair(type, locked);
}

// Without a view there is no pulse and followUp is dropped, so whatever the caller put in it, such
// as an unlock, does not happen.
void CameraPresenter::pulseCrosshair(CrosshairType type, std::function<void()> followUp)
{
    auto d = crosshairsDelegate();
    if (auto *view = d ? d->crosshairView(type) : nullptr)
        view->pulse(std::move(followUp));
}

// MARK: layouts

std::pair<CrosshairPoint, CrosshairPoint> CameraPresenter::splitPositions(CrosshairPoint p) const
{
    auto d = crosshairsDelegate();
    auto *combined = d ? d->crosshairView(CrosshairType::combined) : nullptr;
    if (!combined || !viewfinderSize_)
        return {};
    // The crosshair's width is the distance each one moves, so neighbours end up one width from
    // the old centre. The first point of the result is for focus, the second for exposure. With a
    // 300x400 viewfinder and a width of 60, a split at (100, 300) puts focus at (100, 240) and
    // exposure at (160, 300).
    const double w = combined->frameWidth();
    const auto [width, height] = *viewfinderSize_;
    // The two open towards the viewfinder's centre.
    const bool left = p.x < width / 2;
    if (p.y > height / 2)
        return {{p.x, p.y - w}, {left ? p.x + w : p.x - w, p.y}};
    if (left)
        return {{p.x + w, p.y}, {p.x, p.y + w}};
    // Upper right, and also the exact middle, since both comparisons are strict: (150, 200) in a
    // 300x400 viewfinder with width 60 gives focus (150, 260) and exposure (90, 200).
    return {{p.x, p.y + w}, {p.x - w, p.y}};
}

void CameraPresenter::separateCrosshairs(bool animated, CrosshairPoint focusPoint, CrosshairPoint exposurePoint)
{
    // With manual ISO or shutter speed there is no separate metering point to place, so the layout
    // is left untouched. Callers that want a split must have switched those controls off first;
    // splitCrosshairs has no such check.
    if (isISOManual_ || isShutterSpeedManual_)
        return;
    const auto views = crosshairViews(crosshairsDelegate());
    if (!views)
        return;
    auto [focus, exposure, combined] = *views;
    // Must come before the views move. crosshairMoved passes on only the layout in use, so with
    // the flag still set the new focus and exposure points would be stored but never reach the
    // camera.
    crosshairsCombined_ = false;
    focus->setKeepOnScreen(true);
    exposure->setKeepOnScreen(true);
    if (animated) {
        // All three animations start from this one copy. The last argument of animateMove is true
        // for the crosshairs that remain and false for the one that goes away, which here stays in
        // place while it does.
        const auto from = combinedCrosshairCenter_;
        focus->animateMove(from, focusPoint, true);
        exposure->animateMove(from, exposurePoint, true);
        combined->animateMove(from, from, false);
        return;
    }
    focus->setCenter(focusPoint);
    exposure->setCenter(exposurePoint);
    focus->show();
    exposure->show();
    combined->hide();
}

// The point is taken by value, and that matters: callers pass focusCrosshairCenter_ or
// exposureCrosshairCenter_, which crosshairMoved overwrites as those crosshairs travel.
void CameraPresenter::combineCrosshairs(CrosshairPoint at)
{
    const auto views = crosshairViews(crosshairsDelegate());
    if (!views)
        return;
    auto [focus, exposure, combined] = *views;
    // Set before the animations, so that the focus and exposure crosshairs closing in on the point
    // no longer steer the camera and the combined one does.
    crosshairsCombined_ = true;
    for (auto *view : {focus, exposure}) {
        view->setKeepOnScreen(false);
        view->scheduleHide();
    }
    focus->animateMove(focusCrosshairCenter_, at, false);
    exposure->animateMove(exposureCrosshairCenter_, at, false);
    combined->animateMove(at, at, true);
}

void CameraPresenter::splitCrosshairs(CrosshairType from)
{
    const auto views = crosshairViews(crosshairsDelegate());
    if (!views)
        return;
    auto [focus, exposure, combined] = *views;
    // Copied before anything moves, because the moves report back and overwrite the stored
    // centres. The source may be the focus crosshair, when exposure is manual; the combined one is
    // faded out only if it was the source.
    const auto centre = crosshairCenter(from);
    crosshairsCombined_ = false;
    focus->setKeepOnScreen(true);
    exposure->setKeepOnScreen(true);
    const auto [focusPoint, exposurePoint] = splitPositions(centre);
    focus->animateMove(centre, focusPoint, true);
    exposure->animateMove(centre, exposurePoint, true);
    if (from == CrosshairType::combined)
        combined->fadeOut();
}

void CameraPresenter::combineCrosshairsIfOverlapping()
{
    if (crosshairsCombined_)
        return;
    auto d = crosshairsDelegate();
    auto *focus = d ? d->crosshairView(CrosshairType::focus) : nullptr;
    auto *exposure = d ? d->crosshairView(CrosshairType::exposure) : nullptr;
    if (!focus || !exposure)
        return;
    // Both frames inset on every side by a quarter of the focus crosshair's width;
    // frames that only touch do not meet.
    const double inset = focus->frameWidth() / 4;
    // One reach serves both axes. With both crosshairs 60 wide the inset is 15 and the reach 15 +
    // 15 = 30: centres 29 apart in x and y merge, centres 30 apart on either axis do not.
    const double reachX = focus->frameWidth() / 2 - inset + exposure->frameWidth() / 2 - inset;
    // The overlap is judged by where the views are, while the merged crosshair goes to the
    // midpoint of the stored centres, for instance (110, 200) for (100, 200) and (120, 200).
    const auto a = focus->center(), b = exposure->center();
    if (reachX > 0 && std::abs(a.x - b.x) < reachX && std::abs(a.y - b.y) < reachX)
        combineCrosshairs(midpoint(focusCrosshairCenter_, exposureCrosshairCenter_));
}

// MARK: the viewfinder's gestures

void CameraPresenter::handleViewfinderTap(CrosshairPoint location)
{
    closeTopToolbarMenu();
    auto d = crosshairsDelegate();
    if (d)
        d->collapseSensorSelector();
    // Menus and controls close on any tap, even one outside the viewfinder or without a screen;
    // only the placing of crosshairs depends on the check that follows.
    hideAdjustmentControl(selectedToolbarButton_);
    const auto views = crosshairViews(d);
    if (!views || !insideViewfinder(location))
        return;
    auto [focus, exposure, combined] = *views;
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    // The unlock runs when the pulse calls back, possibly after the presenter is gone, hence the
    // weak pointer. The type is captured by value because this call has returned by then.
    const auto unlockAfterPulse = [weak](CrosshairType type) {
        return [weak, type] {
            if (auto self = weak.lock())
                self->setCrosshair(type, false, false);
        };
    };
    // Any pending hide is cancelled first, or the crosshair just placed could vanish. Setting the
    // centre reports back through crosshairMoved, so each branch sets crosshairsCombined_ before
    // calling this.
    const auto place = [&](CrosshairViewControl *view) {
        view->setKeepOnScreen(false);
        view->cancelHide();
        view->setCenter(location);
    };
    const auto focusControl = adjustmentControl(Kind::focus);
    // The first matching branch wins, so manual exposure outranks manual focus, and both outrank a
    // half press. If the crosshairs are split, nothing is manual and no half press is held, no
    // branch matches and the tap moves nothing.
    if (isISOManual_ || isShutterSpeedManual_) {
        // Exposure is the user's: the tap places focus.
        crosshairsCombined_ = false;
        place(focus);
        pulseCrosshair(CrosshairType::focus, unlockAfterPulse(CrosshairType::focus));
        setManualControl(focusControl, false);
    } else if (isFocusManual_ && exposureCrosshairLocked_) {
        crosshairsCombined_ = false;
        place(exposure);
        pulseCrosshair(CrosshairType::exposure, unlockAfterPulse(CrosshairType::exposure));
    } else if (isFocusManual_) {
        // Focus is manual and exposure unlocked: the tap takes both back with the combined
        // crosshair and turns manual focus off. The pulse has no follow-up, as the move itself
        // already clears a lock.
        crosshairsCombined_ = true;
        place(combined);
        pulseCrosshair(CrosshairType::combined, {});
        setManualControl(focusControl, false);
    } else if (halfPressHeld()) {
        // Metering at the tap while focus stays where it was, both locked.
        combined->cancelHide();
        separateCrosshairs(false, combinedCrosshairCenter_, location);
        // The locks come after the move, because crosshairMoved drops the lock of any crosshair
        // that moves. They are recorded as well, so releaseHalfPressCrosshairLocks leaves both in
        // place.
        setCrosshair(CrosshairType::exposure, true, false);
        setCrosshair(CrosshairType::focus, true, false);
        setManualControl(focusControl, false);
    } else if (crosshairsCombined_) {
        combined->cancelHide();
        setManualControl(adjustmentControl(Kind::iso), false);
        setManualControl(adjustmentControl(Kind::shutterSpeed), false);
        combined->setCenter(location);
        pulseCrosshair(CrosshairType::combined, unlockAfterPulse(CrosshairType::combined));
        setManualControl(focusControl, false);
    }
}

void CameraPresenter::handleViewfinderDoubleTap(CrosshairPoint location)
{
    // Manual controls are reset wherever the double tap lands; merging needs split crosshairs and
    // a point inside the viewfinder.
    resetManualControls();
    if (crosshairsCombined_ || !crosshairsDelegate() || !insideViewfinder(location))
        return;
    combineCrosshairs(location);
}

void CameraPresenter::handlePinchZoom(int state, double scale)
{
    static constexpr const char *kRawRefusal = "ZOOM NOT SUPPORTED WITH RAW CAPTURE";
    auto camera = cameraModel_->camera();
    // Answers whether the current codec is RAW, and shows the message as a side effect if there is
    // a header to show it.
    const auto refuse = [&] {
        if (!currentCaptureMode()->currentPhotoCodec().isRaw())
            return false;
        if (auto header = headerMessagingDelegate())
            header->showQuickHeaderMessage(kRawRefusal);
        return true;
    };
    switch (state) {
    case 1:
        if (refuse())
            camera->setZoomFactor(1.0, {});
        return;
    case 2:
        // The scale applies to the factor stored at state 3, not to the previous step, so steps do
        // not compound: from a stored 2.0, scales of 1.2 and then 1.5 ask for 2.4 and then 3.0.
        if (!refuse())
            camera->setZoomFactor(lastZoomFactor_ * scale, {});
        return;
    case 3:
        // Read back from the camera rather than computed, so the next pinch starts from the zoom
        // the camera reports.
        lastZoomFactor_ = camera->zoomFactor();
        return;
    default:
        return;
    }
}

void CameraPresenter::handleViewfinderTwoFingerTap(CrosshairPoint first, CrosshairPoint second)
{
    hideAdjustmentControl(selectedToolbarButton_);
    // These go off before the split because separateCrosshairs returns early while ISO or shutter
    // speed is manual.
    for (Kind kind : {Kind::iso, Kind::shutterSpeed, Kind::exposure, Kind::focus})
        setManualControl(adjustmentControl(kind), false);
    if (!crosshairsCombined_ || !crosshairsDelegate())
        return;
    // One point for both (a pointer's stand-in for two fingers): the two open
    // around it as a split of the combined crosshair does.
    if (first == second)
        std::tie(first, second) = splitPositions(first);
    // The first point becomes focus and the second exposure, whether they came from two fingers or
    // from splitPositions.
    separateCrosshairs(true, first, second);
}

// MARK: the crosshairs' own gestures

void CameraPresenter::crosshairLongPressed(CrosshairType type, GestureState state)
{
    const auto i = index(type);
    switch (state) {
    case GestureState::began: {
        // Remembered so that a cancel can restore it even if the toggle has run by then.
        lockBeforeLongPress_[i] = crosshairLockedFlag(type);
        // The number ties the pulse's follow-up to this press. If the press starts as 1 and a
        // cancel raises the count to 2, the follow-up still holds 1, finds no match and toggles
        // nothing. A newer press on the same crosshair overrides it likewise.
        const auto generation = ++longPressGeneration_[i];
        if (auto d = crosshairsDelegate())
            if (auto *view = d->crosshairView(type))
                view->cancelHide();
        std::weak_ptr<CameraPresenter> weak = weak_from_this();
        pulseCrosshair(type, [weak, type, i, generation] {
            auto self = weak.lock();
            if (self && self->longPressGeneration_[i] == generation)
                self->setCrosshair(type, !self->crosshairLockedFlag(type), false);
        });
        return;
    }
    case GestureState::cancelled: {
        // A cancelled press changes no lock: its pending toggle is dropped, and a
        // toggle that already happened is undone.
        ++longPressGeneration_[i];
        // Taking the value also clears it, so a second cancel, or one after the press has ended,
        // finds nothing to undo.
        const auto before = std::exchange(lockBeforeLongPress_[i], std::nullopt);
        if (before && *before != crosshairLockedFlag(type))
            setCrosshair(type, *before, false);
        return;
    }
    // The generation is left alone, so a toggle still waiting for its pulse goes ahead after the
    // finger lifts.
    case GestureState::ended: lockBeforeLongPress_[i].reset(); return;
    case GestureState::changed: return;
    }
}

void CameraPresenter::crosshairDragged(CrosshairType type, GestureState state, CrosshairPoint location)
{
    auto d = crosshairsDelegate();
    auto *view = d ? d->crosshairView(type) : nullptr;
    if (!view)
        return;
    switch (state) {
    case GestureState::began: {
        // Dragging gives up the lock at once, the recorded one included, before the crosshair has
        // moved.
        setCrosshair(type, false, false);
        const bool exposureIsTheUsers = isISOManual_ || isShutterSpeedManual_;
        // When the other setting is manual, this crosshair stands alone on the screen, so it is
        // allowed to hide again instead of staying up.
        if ((type == CrosshairType::focus && exposureIsTheUsers) ||
            (type == CrosshairType::exposure && isFocusManual_)) {
            view->setKeepOnScreen(false);
            view->scheduleHide();
        }
        view->setLifted(true);
        return;
    }
    case GestureState::changed:
        // Points outside are dropped, not clamped: the crosshair waits at its last inside
        // position. Each accepted centre comes back through crosshairMoved, so the camera follows
        // during the drag.
        if (insideViewfinder(location))
            view->setCenter(location);
        return;
    case GestureState::ended:
    case GestureState::cancelled:
        // A cancelled drag is not rolled back; the crosshair stays where it got to. Overlap is
        // tested only here, so crosshairs can pass over each other mid-drag without merging.
        view->setLifted(false);
        combineCrosshairsIfOverlapping();
        return;
    }
}

void CameraPresenter::crosshairDoubleTapped(CrosshairType type)
{
    hideAdjustmentControl(selectedToolbarButton_);
    auto d = crosshairsDelegate();
    // An unlock that leaves the user's recorded lock as it is.
    const auto unlock = [this](CrosshairType t) {
        if (crosshairLockedFlag(t))
            setCrosshair(t, false, true);
    };
    switch (type) {
    case CrosshairType::exposure:
        if (crosshairsCombined_)
            return;
        if (!isFocusManual_) {
            combineCrosshairs(exposureCrosshairCenter_);
            resetManualControls();
            return;
        }
        // With manual focus there is no focus crosshair to merge with, so the exposure one just
        // fades and the layout flag is switched directly, without combineCrosshairs.
        unlock(CrosshairType::exposure);
        if (auto *view = d ? d->crosshairView(CrosshairType::exposure) : nullptr)
            view->fadeOut();
        crosshairsCombined_ = true;
        resetManualControls();
        return;
    case CrosshairType::focus:
        if (crosshairsCombined_)
            return;
        // With manual exposure the focus crosshair is alone, so the double tap opens a pair around
        // it. The split runs before the reset, while the manual flags can still be set, which is
        // why it uses splitCrosshairs and not separateCrosshairs.
        if (isShutterSpeedManual_ || isISOManual_) {
            unlock(CrosshairType::focus);
            splitCrosshairs(CrosshairType::focus);
        } else {
            combineCrosshairs(focusCrosshairCenter_);
        }
        resetManualControls();
        return;
    case CrosshairType::combined:
        if (!crosshairsCombined_)
            return;
        splitCrosshairs(CrosshairType::combined);
        resetManualControls();
        return;
    }
}

// MARK: half press

void CameraPresenter::lockCrosshairsForHalfPress()
{
    // Temporary locks: the user's recorded locks stay as they are.
    halfPressLockActive_ = true;
    auto d = crosshairsDelegate();
    // The crosshair may have been hidden, so it is shown before it pulses.
    const auto lockAndPulse = [&](CrosshairType type) {
        setCrosshair(type, true, true);
        if (auto *view = d ? d->crosshairView(type) : nullptr)
            view->show();
        pulseCrosshair(type, {});
    };
    // Only what is still automatic gets locked: focus under manual exposure, exposure under manual
    // focus, nothing when both are manual. A crosshair already locked is skipped, without a pulse.
    if (isISOManual_ || isShutterSpeedManual_) {
        if (!isFocusManual_ && !focusCrosshairLocked_)
            lockAndPulse(CrosshairType::focus);
    } else if (isFocusManual_) {
        if (!exposureCrosshairLocked_ && !combinedCrosshairLocked_)
            lockAndPulse(CrosshairType::exposure);
    } else if (crosshairsCombined_) {
        if (!combinedCrosshairLockedOriginally_ && !combinedCrosshairLocked_)
            lockAndPulse(CrosshairType::combined);
    } else {
        if (!focusCrosshairLockedOriginally_ && !focusCrosshairLocked_)
            lockAndPulse(CrosshairType::focus);
        if (!exposureCrosshairLockedOriginally_ && !exposureCrosshairLocked_)
            lockAndPulse(CrosshairType::exposure);
    }
}

void CameraPresenter::releaseHalfPressCrosshairLocks()
{
    // Only the locks a half press took go; a release without one changes nothing.
    if (!halfPressLockActive_)
        return;
    // Cleared before the branches, several of which return early, so a repeated release does
    // nothing.
    halfPressLockActive_ = false;
    auto d = crosshairsDelegate();
    const auto unlock = [this](CrosshairType type) { setCrosshair(type, false, true); };
    // The same four cases as in lockCrosshairsForHalfPress, judged by the state at release. The
    // recorded flags decide: a crosshair the user had locked before the half press stays locked,
    // one without a record is unlocked.
    if (isISOManual_ || isShutterSpeedManual_) {
        if (isFocusManual_ || focusCrosshairLockedOriginally_)
            return;
        unlock(CrosshairType::focus);
        if (auto *view = d ? d->crosshairView(CrosshairType::focus) : nullptr) {
            view->setKeepOnScreen(false);
            view->scheduleHide();
        }
    } else if (isFocusManual_) {
        if (!exposureCrosshairLockedOriginally_)
            unlock(CrosshairType::exposure);
    } else if (crosshairsCombined_) {
        if (combinedCrosshairLockedOriginally_)
            return;
        unlock(CrosshairType::combined);
        // The combined crosshair leaves the screen with its lock, while split crosshairs below are
        // only unlocked and stay visible.
        if (auto *view = d ? d->crosshairView(CrosshairType::combined) : nullptr)
            view->fadeOut();
    } else {
        if (!exposureCrosshairLockedOriginally_)
            unlock(CrosshairType::exposure);
        if (!focusCrosshairLockedOriginally_)
            unlock(CrosshairType::focus);
    }
}

}  // namespace app
