/*
 * Holds the state of on-screen camera controls (sliders, index pickers and a zoom slider) and
 * plays the part of the user who moves them. Each control guards its changing state with its own
 * mutex. Changes come in by two paths: the plain setters only store, while userMoved and
 * userPicked also refuse a disabled control and then run its action, on the queue given with it or
 * directly. The zoom slider has no action and drives its device instead. The host finds controls
 * in its session by type and title, and posts the session's overlay events.
 */
#include <Platform/Capture/CaptureControls.h>

#include <Platform/Capture/Device.h>
#include <Platform/Dispatch/Dispatch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::capture {

namespace {

// An empty list gives 0 here and in largest, so a slider built without values has the range 0 to 0
// instead of dereferencing an end iterator.
float smallest(const std::vector<float> &values) { return values.empty() ? 0 : *std::ranges::min_element(values); }
float largest(const std::vector<float> &values) { return values.empty() ? 0 : *std::ranges::max_element(values); }

// %g keeps up to six significant digits and drops trailing zeros: 2.0 becomes "2" and 0.5 stays
// "0.5".
std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

}  // namespace

// The range is read from the member values_, since the parameter has been moved from by then. This
// needs values_ to be declared before min_ and max_ in the class.
CaptureSlider::CaptureSlider(std::string title, std::string symbolName, std::vector<float> values)
    : CaptureControl(std::move(title)), symbolName_(std::move(symbolName)), values_(std::move(values)),
      min_(smallest(values_)), max_(largest(values_)), value_(min_)
{
}

// Takes the bounds in either order, because std::clamp needs min_ <= max_. values_ stays empty,
// which userMoved takes to mean that no snapping is wanted.
CaptureSlider::CaptureSlider(std::string title, std::string symbolName, float minValue, float maxValue)
    : CaptureControl(std::move(title)), symbolName_(std::move(symbolName)), min_(std::min(minValue, maxValue)),
      max_(std::max(minValue, maxValue)), value_(min_)
{
}

float CaptureSlider::value() const
{
    std::lock_guard lock(mutex_);
    return value_;
}

void CaptureSlider::setValue(float value)
{
    // std::clamp would let NaN through, as its comparisons with NaN are all false.
    if (std::isnan(value))
        return;
    std::lock_guard lock(mutex_);
    value_ = std::clamp(value, min_, max_);
}

bool CaptureSlider::isEnabled() const
{
    std::lock_guard lock(mutex_);
    return enabled_;
}

void CaptureSlider::setEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

std::string CaptureSlider::localizedValueFormat() const
{
    std::lock_guard lock(mutex_);
    return format_;
}

void CaptureSlider::setLocalizedValueFormat(std::string format)
{
    std::lock_guard lock(mutex_);
    format_ = std::move(format);
}

std::string CaptureSlider::valueText() const
{
    std::lock_guard lock(mutex_);
    const std::string value = number(value_);
    // Only the first placeholder is replaced: "%@x" at 1.5 gives "1.5x". A format without one,
    // such as an empty format, gives the bare number.
    const auto at = format_.find("%@");
    if (at == std::string::npos)
        return value;
    std::string text = format_;
    return text.replace(at, 2, value);
}

void CaptureSlider::setAction(std::shared_ptr<dispatch::Queue> queue, std::function<void(float)> action)
{
    std::lock_guard lock(mutex_);
    queue_ = std::move(queue);
    action_ = std::move(action);
}

bool CaptureSlider::userMoved(float value)
{
    if (std::isnan(value))
        return false;
    std::shared_ptr<dispatch::Queue> queue;
    std::function<void(float)> action;
    float chosen = std::clamp(value, min_, max_);
    // Snaps to the nearest listed value; on a tie the earlier entry wins, so 3 on {1, 2, 4} gives
    // 2.
    if (!values_.empty())
        chosen = *std::ranges::min_element(values_, {}, [&](float v) { return std::abs(v - value); });
    {
        // The enabled check, the store and the copy of the action share one lock, so a concurrent
        // setEnabled or setAction falls wholly before or after the move.
        std::lock_guard lock(mutex_);
        if (!enabled_)
            return false;
        value_ = chosen;
        queue = queue_;
        action = action_;
    }
    // Runs with mutex_ released, so that the action may call back into the slider, whose getters
    // and setters take the same mutex. With a queue, userMoved may return before the action has
    // run.
    if (action) {
        if (queue)
            queue->async([action, chosen] { action(chosen); });
        else
            action(chosen);
    }
    return true;
}

CaptureIndexPicker::CaptureIndexPicker(std::string title, std::string symbolName, std::vector<std::string> indexTitles)
    : CaptureControl(std::move(title)), symbolName_(std::move(symbolName)), titles_(std::move(indexTitles))
{
}

int CaptureIndexPicker::selectedIndex() const
{
    std::lock_guard lock(mutex_);
    return selected_;
}

void CaptureIndexPicker::setSelectedIndex(int index)
{
    if (index < 0 || index >= numberOfIndexes())
        return;
    std::lock_guard lock(mutex_);
    selected_ = index;
}

bool CaptureIndexPicker::isEnabled() const
{
    std::lock_guard lock(mutex_);
    return enabled_;
}

void CaptureIndexPicker::setEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

void CaptureIndexPicker::setAction(std::shared_ptr<dispatch::Queue> queue, std::function<void(int)> action)
{
    std::lock_guard lock(mutex_);
    queue_ = std::move(queue);
    action_ = std::move(action);
}

bool CaptureIndexPicker::userPicked(int index)
{
    // A refused index leaves the selection alone and runs no action; picking the index already
    // selected does run it.
    if (index < 0 || index >= numberOfIndexes())
        return false;
    std::shared_ptr<dispatch::Queue> queue;
    std::function<void(int)> action;
    {
        std::lock_guard lock(mutex_);
        if (!enabled_)
            return false;
        selected_ = index;
        queue = queue_;
        action = action_;
    }
    if (action) {
        if (queue)
            queue->async([action, index] { action(index); });
        else
            action(index);
    }
    return true;
}

CaptureSystemZoomSlider::CaptureSystemZoomSlider(std::shared_ptr<Device> device)
    : CaptureControl("Zoom"), device_(std::move(device))
{
}

bool CaptureSystemZoomSlider::isEnabled() const
{
    std::lock_guard lock(mutex_);
    return enabled_;
}

void CaptureSystemZoomSlider::setEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

bool CaptureSystemZoomSlider::userMoved(double factor)
{
    // The shared pointer keeps the device alive until the zoom is set; once the device is gone,
    // the move is refused.
    auto device = device_.lock();
    if (!device || !isEnabled() || std::isnan(factor))
        return false;
    if (!device->lockForConfiguration())
        return false;
    const auto format = device->activeFormat();
    // The upper bound is held at 1 or more, as std::clamp needs, and is 1 without an active
    // format. With a maximum of 4, a factor of 8 becomes 4. The setter can still refuse, and the
    // lock is released either way.
    const double most = format ? std::max(1.0, format->videoMaxZoomFactor) : 1.0;
    const bool done = device->setVideoZoomFactor(std::clamp(factor, 1.0, most)).has_value();
    device->unlockForConfiguration();
    return done;
}

std::vector<std::shared_ptr<CaptureControl>> CaptureControlHost::controls() const
{
    return session_ ? session_->controls() : std::vector<std::shared_ptr<CaptureControl>>{};
}

std::vector<std::string> CaptureControlHost::titles() const
{
    std::vector<std::string> out;
    for (const auto &control : controls())
        out.push_back(control->name());
    return out;
}

// Titles need not be unique: the first slider in the session's order wins, and a picker with the
// same title is passed over.
std::shared_ptr<CaptureSlider> CaptureControlHost::slider(const std::string &title) const
{
    for (const auto &control : controls())
        if (auto slider = std::dynamic_pointer_cast<CaptureSlider>(control); slider && slider->name() == title)
            return slider;
    return nullptr;
}

std::shared_ptr<CaptureIndexPicker> CaptureControlHost::picker(const std::string &title) const
{
    for (const auto &control : controls())
        if (auto picker = std::dynamic_pointer_cast<CaptureIndexPicker>(control); picker && picker->name() == title)
            return picker;
    return nullptr;
}

std::shared_ptr<CaptureSystemZoomSlider> CaptureControlHost::zoomSlider() const
{
    for (const auto &control : controls())
        if (auto zoom = std::dynamic_pointer_cast<CaptureSystemZoomSlider>(control))
            return zoom;
    return nullptr;
}

void CaptureControlHost::showOverlay(bool fullscreen)
{
    if (!session_)
        return;
    session_->postControlsEvent(ControlsEvent::didBecomeActive);
    if (fullscreen)
        session_->postControlsEvent(ControlsEvent::willEnterFullscreen);
}

void CaptureControlHost::hideOverlay()
{
    if (!session_)
        return;
    // The reverse of the order in showOverlay: fullscreen ends before the controls become
    // inactive.
    session_->postControlsEvent(ControlsEvent::willExitFullscreen);
    session_->postControlsEvent(ControlsEvent::didBecomeInactive);
}

}  // namespace platform::capture
