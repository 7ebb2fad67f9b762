/*
 * Turns raw rocker states into single and double press events. handleOsmoZoomValueChange compares
 * each press with the previous one: a double press is reported at once, while a first press waits
 * on a timer that reports it as single unless another press cancels it. Timers and delegate calls
 * run on the main queue, and the generation counter ties a queued timer request to the press that
 * made it.
 */
#include <VantorOsmo/ZoomEventHandler.h>

#include <Platform/Dispatch/Dispatch.h>

namespace osmo {

namespace dispatch = platform::dispatch;

const std::shared_ptr<ZoomEventHandler> &ZoomEventHandler::shared()
{
    // Allocated and not deleted, so the shared handler stays valid during static destruction.
    static const std::shared_ptr<ZoomEventHandler> &handler = *new std::shared_ptr<ZoomEventHandler>(make());
    return handler;
}

std::shared_ptr<ZoomEventHandler> ZoomEventHandler::make()
{
    return std::shared_ptr<ZoomEventHandler>(new ZoomEventHandler());
}

ZoomEventHandler::~ZoomEventHandler()
{
    if (zoomEventTimer_)
        zoomEventTimer_->cancel();
}

void ZoomEventHandler::setDelegate(std::weak_ptr<ZoomEventDelegate> delegate)
{
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<ZoomEventDelegate> ZoomEventHandler::delegate() const
{
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

void ZoomEventHandler::handleOsmoZoomButtonEvent(ZoomButton button)
{
    handleOsmoZoomValueChange(button);
}

void ZoomEventHandler::handleOsmoZoomValueChange(ZoomButton button)
{
    // A release only marks the button as up. The pending timer keeps running and the last pressed
    // button is kept, as both are needed to judge the next press.
    if (button == ZoomButton::none) {
        lastZoomButtonState_ = ZoomButton::none;
        return;
    }
    invalidateTimer();
    const auto now = dispatch::clock()->now();
    // False for the first press, and for the first one after timerFired has cleared the date.
    const bool windowOpen = lastZoomEventDate_ && now - *lastZoomEventDate_ < kDoublePressWindow;
    // Same button, window open, released in between. With a half-second window, up at 0 ms, a
    // release, and up at 200 ms give a double press, and no timer is started.
    if (windowOpen && lastNonNoneZoomButtonState_ == button && lastZoomButtonState_ == ZoomButton::none) {
        report(ZoomEvent(ZoomGesture::double_, button));
    } else if (windowOpen && lastNonNoneZoomButtonState_ == button) {
        // The same button came again without a release, so it is still held: a single press is
        // reported now and the timer starts anew.
        report(ZoomEvent(ZoomGesture::single, button));
        startTimer();
    } else {
        startTimer();
    }
    // Stored only after the comparisons above, which need the previous press.
    lastNonNoneZoomButtonState_ = button;
    lastZoomEventDate_ = now;
    lastZoomButtonState_ = button;
}

void ZoomEventHandler::report(ZoomEvent event)
{
    dispatch::Queue::main()->async([weak = weak_from_this(), event] {
        if (auto self = weak.lock())
            if (auto delegate = self->delegate())
                delegate->zoomEvent(event);
    });
}

void ZoomEventHandler::invalidateTimer()
{
    // Cancelling covers only a timer that already exists. If startTimer's block is still queued
    // with generation 1, raising the counter to 2 makes that block create nothing.
    ++timerGeneration_;
    if (zoomEventTimer_)
        zoomEventTimer_->cancel();
}

void ZoomEventHandler::startTimer()
{
    dispatch::Queue::main()->async([weak = weak_from_this(), generation = timerGeneration_] {
        auto self = weak.lock();
        if (self && self->timerGeneration_ == generation)
            self->createZoomPressTimer(kSinglePressDelay);
    });
}

void ZoomEventHandler::createZoomPressTimer(dispatch::Duration interval)
{
    // A new timer replaces the stored one: two timers alive at once would report
    // the same press twice.
    if (zoomEventTimer_)
        zoomEventTimer_->cancel();
    zoomEventTimer_ = dispatch::Timer::make(dispatch::Queue::main());
    // The handler owns the timer, so a strong capture here would keep both alive forever.
    zoomEventTimer_->setEventHandler([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->timerFired();
    });
    zoomEventTimer_->schedule(interval);
    // Resumed last, once the handler and the interval are in place.
    zoomEventTimer_->resume();
}

void ZoomEventHandler::timerFired()
{
    dispatch::Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            if (auto delegate = self->delegate())
                delegate->zoomEvent(ZoomEvent(ZoomGesture::single, self->lastNonNoneZoomButtonState_));
    });
    // The press has been dealt with as a single one. Without the reset, another press inside the
    // window would pair with it and count as a double.
    lastZoomEventDate_.reset();
}

}  // namespace osmo
