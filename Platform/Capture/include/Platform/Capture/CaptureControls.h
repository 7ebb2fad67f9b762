#pragma once
// The system capture controls an app puts on a session (`Session::addControl`):
// sliders over a list of values or a range, index pickers, and the system's own
// zoom slider for a device. The app pushes values to show (`setValue`,
// `setSelectedIndex`); when the user moves a control on the hardware button the
// system (a backend, or `CaptureControlHost` for the simulated phone) calls
// `userMoved`/`userPicked`, which store the new value and run the app's action on
// the action's queue.
//
// Thread rules: any thread; each control guards its state with its own lock.

#include <Platform/Capture/Session.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::capture {

class CaptureSlider : public CaptureControl {
public:
    // Over a list of values (the slider stops on them) …
    CaptureSlider(std::string title, std::string symbolName, std::vector<float> values);
    // … or over a continuous range.
    CaptureSlider(std::string title, std::string symbolName, float minValue, float maxValue);

    const std::string &symbolName() const { return symbolName_; }
    // The listed values (empty for a range); the smallest and largest value.
    const std::vector<float> &values() const { return values_; }
    float minValue() const { return min_; }
    float maxValue() const { return max_; }

    float value() const;
    // Shows `value` (kept inside the limits).
    void setValue(float value);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    // How the value is written ("1/%@": the value in place of %@); empty: the number.
    std::string localizedValueFormat() const;
    void setLocalizedValueFormat(std::string format);
    std::string valueText() const;

    void setAction(std::shared_ptr<dispatch::Queue> queue, std::function<void(float)> action);
    // The user moved the slider: to the nearest listed value (or into the range);
    // the action runs on its queue. False (nothing happens) while disabled.
    bool userMoved(float value);

private:
    const std::string symbolName_;
    const std::vector<float> values_;
    const float min_, max_;
    mutable std::mutex mutex_;
    float value_;                                     // guarded by mutex_
    bool enabled_ = true;                             // guarded by mutex_
    std::string format_;                              // guarded by mutex_
    std::shared_ptr<dispatch::Queue> queue_;          // guarded by mutex_
    std::function<void(float)> action_;               // guarded by mutex_
};

class CaptureIndexPicker : public CaptureControl {
public:
    CaptureIndexPicker(std::string title, std::string symbolName, std::vector<std::string> indexTitles);

    const std::string &symbolName() const { return symbolName_; }
    const std::vector<std::string> &indexTitles() const { return titles_; }
    int numberOfIndexes() const { return int(titles_.size()); }
    int selectedIndex() const;
    // Ignored outside 0 … numberOfIndexes - 1.
    void setSelectedIndex(int index);
    bool isEnabled() const;
    void setEnabled(bool enabled);

    void setAction(std::shared_ptr<dispatch::Queue> queue, std::function<void(int)> action);
    // The user picked `index`; the action runs on its queue. False for an index out
    // of the list or while disabled.
    bool userPicked(int index);

private:
    const std::string symbolName_;
    const std::vector<std::string> titles_;
    mutable std::mutex mutex_;
    int selected_ = 0;                         // guarded by mutex_
    bool enabled_ = true;                      // guarded by mutex_
    std::shared_ptr<dispatch::Queue> queue_;   // guarded by mutex_
    std::function<void(int)> action_;          // guarded by mutex_
};

// The system's zoom slider of one device: moving it zooms the device itself.
class CaptureSystemZoomSlider : public CaptureControl {
public:
    explicit CaptureSystemZoomSlider(std::shared_ptr<Device> device);
    std::shared_ptr<Device> device() const { return device_.lock(); }
    bool isEnabled() const;
    void setEnabled(bool enabled);
    // Zooms the device (kept inside its limits); false when disabled or gone.
    bool userMoved(double factor);

private:
    std::weak_ptr<Device> device_;
    mutable std::mutex mutex_;
    bool enabled_ = true;  // guarded by mutex_
};

// The simulated system of the hardware button: what it lists of a session's
// controls, the user's moves, and its overlay coming and going (the session's
// controls delegate hears it on its queue).
class CaptureControlHost {
public:
    explicit CaptureControlHost(std::shared_ptr<Session> session) : session_(std::move(session)) {}

    std::vector<std::shared_ptr<CaptureControl>> controls() const;
    // The controls' titles in the session's order ("Zoom" for the system zoom slider).
    std::vector<std::string> titles() const;
    std::shared_ptr<CaptureSlider> slider(const std::string &title) const;
    std::shared_ptr<CaptureIndexPicker> picker(const std::string &title) const;
    std::shared_ptr<CaptureSystemZoomSlider> zoomSlider() const;

    void showOverlay(bool fullscreen = false);
    void hideOverlay();

private:
    std::shared_ptr<Session> session_;
};

}  // namespace platform::capture
