// The hardware camera button's controls: the mode's own and the common ones, their
// actions on the camera and the mode, the values pushed to them, and the system's
// overlay.

#include <App/Presenter/SystemCaptureControls.h>

#include <App/CaptureModes/SlowShutterCaptureMode.h>
#include <App/CaptureModes/TimelapseCaptureMode.h>
#include <App/CaptureModes/VideoCaptureMode.h>
#include <App/HardwareControls/HardwareControls.h>
#include <App/Logging/OSLogging.h>
#include <App/Presenter/CameraPresenter.h>

#include <Camera/Camera.h>
#include <Platform/Capture/CaptureControls.h>
#include <Platform/Dispatch/Dispatch.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace app {

using platform::capture::CaptureControl;
using platform::capture::CaptureIndexPicker;
using platform::capture::CaptureSlider;
using platform::capture::CaptureSystemZoomSlider;
using platform::dispatch::Queue;
using Kind = AdjustmentControlType::Kind;

namespace {

// The types the presenter has a common control of (the modes may offer their own too).
constexpr CaptureControlType kCommonOrder[] = {CaptureControlType::shutterSpeed, CaptureControlType::iso,
                                               CaptureControlType::ev,           CaptureControlType::focus,
                                               CaptureControlType::zoom,         CaptureControlType::temperature};

// The enum's value is the index, so the table must keep the enum's order and cover all of it: a
// type beyond the eleventh name would read past the end.
const char *logName(CaptureControlType type)
{
    static constexpr const char *names[] = {"SS",  "ISO",       "EV",       "WB",
                                            "Focus", "Zoom",    "LUT",      "Intensity",
                                            "Exposure Duration", "Interval", "Frames"};
    return names[static_cast<int>(type)];
}

// Decides whether a type that is not one of the mode's own controls may still be built from the
// camera; makeControl gives nullptr for the rest.
bool isCommon(CaptureControlType type)
{
    return std::find(std::begin(kCommonOrder), std::end(kCommonOrder), type) != std::end(kCommonOrder);
}

// Both conditions count: a time-lapse that is capturing is not a movie recording, and neither is
// the video mode while idle.
bool recordingVideo(const CaptureMode &mode)
{
    return mode.captureModeType() == CaptureModeType::video && mode.isCapturing();
}

// Runs `block` on the main queue and waits for it (the toolbar changes before the
// camera call that follows).
void onMainWaiting(const std::function<void()> &block)
{
    // A false answer means the block has not run, so it is run here directly; either way it runs
    // once and is finished on return.
    if (!Queue::main()->sync(block))
        block();  // already on the main thread
}

}  // namespace

// The object must be owned by a shared_ptr from the start: its methods pass weak_from_this() to
// queued blocks, and that would be empty otherwise.
std::shared_ptr<SystemCaptureControls> SystemCaptureControls::make(std::weak_ptr<CameraPresenter> presenter)
{
    return std::shared_ptr<SystemCaptureControls>(new SystemCaptureControls(std::move(presenter)));
}

// Tries the current mode's own controls first and then the common ones. A nullptr means that this
// mode or camera has no such control, and install leaves the type out. Actions are called on the
// controls queue, so whatever touches the mode or the screen hops to the main queue from there.
std::shared_ptr<CaptureControl> SystemCaptureControls::makeControl(CameraPresenter &presenter, CaptureControlType type)
{
    const auto queue = presenter.controlsQueue();
    const auto mode = presenter.currentCaptureMode();
    // The actions live as long as their controls, which may outlast the mode they were made for.
    // With weak references a late event finds nothing and ends, and no control keeps the presenter
    // or the mode alive.
    const std::weak_ptr<SystemCaptureControls> weakSelf = weak_from_this();
    const std::weak_ptr<CameraPresenter> weakPresenter = presenter_;
    const std::weak_ptr<CaptureMode> weakMode = mode;

    // The mode's own controls.
    if (auto timelapse = std::dynamic_pointer_cast<TimelapseCaptureMode>(mode)) {
        // Interval and frame count share one path; the flag picks the description, the starting
        // value and the setter. The slider works in floats, so the frame count is cut to a whole
        // number: 250.0 becomes 250.
        if (type == CaptureControlType::interval || type == CaptureControlType::frameCount) {
            const bool interval = type == CaptureControlType::interval;
            const auto description = interval ? timelapseIntervalControl(timelapse->timelapseFrameInterval())
                                              : timelapseFrameCountControl(timelapse->timelapseFramesToCapture());
            auto slider = std::make_shared<CaptureSlider>(description.title, description.symbolName, description.values);
            slider->setValue(description.value);
            slider->setAction(queue, [weakSelf, weakPresenter, weakMode, interval, type](float value) {
                Queue::main()->async([weakSelf, weakPresenter, weakMode, interval, type, value] {
                    auto mode = std::dynamic_pointer_cast<TimelapseCaptureMode>(weakMode.lock());
                    if (!mode)
                        return;
                    if (interval)
                        mode->setTimelapseFrameInterval(value);
                    else
                        mode->setTimelapseFramesToCapture(std::int64_t(value));
                    // The tools are given what the mode holds after the setter, not the raw slider
                    // value.
                    if (auto presenter = weakPresenter.lock())
                        if (auto tools = presenter->timelapseViewDelegate())
                            tools->updateTimelapseTools(mode->interval(), mode->frameCount());
                    if (auto self = weakSelf.lock())
                        self->update(type, value);
                });
            });
            return slider;
        }
        if (!isCommon(type))
            return nullptr;
    }
    if (std::dynamic_pointer_cast<VideoCaptureMode>(mode)) {
        // The video mode's LUT controls: shown when listed, with no effect of their own yet.
        if (type == CaptureControlType::lutIntensity) {
            if (presenter.settingsProvider()->video().colorSpace() == ColorSpace::appleLog)
                return nullptr;
            auto slider = std::make_shared<CaptureSlider>("Intensity", symbolName(type), 0.0f, 1.0f);
            slider->setAction(queue, [](float) {});
            return slider;
        }
        if (type == CaptureControlType::luts) {
            auto picker = std::make_shared<CaptureIndexPicker>("LUT", symbolName(type), std::vector<std::string>{""});
            // Bursts of picks are thinned out: the first at once, the last 0.1 s after it came.
            auto limiter = CaptureControlEventLimiter<int>::make(queue, [](int) {}, 0.1, 0.1);
            picker->setAction(queue, [limiter](int index) { limiter->fire(index); });
            return picker;
        }
    }
    // Only the slow-shutter mode has this picker. It starts at the stored exposure length, which
    // its description turns into an index.
    if (std::dynamic_pointer_cast<SlowShutterCaptureMode>(mode) && type == CaptureControlType::slowShutterDuration) {
        const auto description =
            slowShutterDurationControl(presenter.settingsProvider()->slowShutter().slowShutterOptions().exposure);
        auto picker = std::make_shared<CaptureIndexPicker>(description.title, description.symbolName,
                                                           description.indexTitles);
        picker->setSelectedIndex(description.selectedIndex);
        picker->setAction(queue, [weakSelf, weakPresenter, weakMode](int index) {
            const auto length = slowShutterDurationAt(index);
            // An index without a length, or a presenter that has gone, ends the pick before
            // anything is changed.
            auto presenter = weakPresenter.lock();
            if (!length || !presenter)
                return;
            // The effect in use stays; the length is the picked one.
            const auto effect = presenter->settingsProvider()->slowShutter().slowShutterOptions().type;
            // The options are put together on the controls queue and travel by value; the mode
            // itself is only touched on the main queue.
            Queue::main()->async([weakSelf, weakMode, index, options = SlowShutterOptions{effect, *length}] {
                auto *mode = dynamic_cast<SlowShutterEffectCapturable *>(weakMode.lock().get());
                // Refused while an exposure runs: the picker goes back to the length in use.
                if (!mode || !mode->setSlowShutterOptions(options)) {
                    OSLogging::captureControls().notice("Exposure length from the camera button refused");
                    return;
                }
                if (auto self = weakSelf.lock())
                    self->updateIndex(CaptureControlType::slowShutterDuration, index);
            });
        });
        return picker;
    }
    if (!isCommon(type))
        return nullptr;

    // The common controls.
    auto camera = presenter.cameraModel()->camera();
    // The common controls take their ticks, limits or zoom from the camera, so none is made
    // without a device. The mode's own controls above do not need one.
    if (!camera->device())
        return nullptr;
    const std::weak_ptr<camera::Camera> weakCamera = camera;
    // Sets several toolbar marks in one go. It talks to the presenter directly, so the callers
    // below run it on the main queue through onMainWaiting.
    const auto manual = [weakPresenter](std::initializer_list<std::pair<Kind, bool>> marks) {
        if (auto presenter = weakPresenter.lock())
            for (const auto &[kind, on] : marks)
                presenter->setManualControl(adjustmentControl(kind), on);
    };
    std::shared_ptr<CaptureSlider> slider;
    switch (type) {
    // The slider's values are reciprocals: 120 is shown as "1/120" by the format below and becomes
    // the time 1/120 s in the action.
    case CaptureControlType::shutterSpeed:
        slider = std::make_shared<CaptureSlider>("SS", symbolName(type),
                                                 presenter.tickValueFactory()->shutterSpeedTickValues(camera.get()));
        slider->setLocalizedValueFormat("1/%@");
        slider->setAction(queue, [weakCamera, manual](float value) {
            // Shutter speed and ISO turn manual as a pair and exposure bias is switched off; the
            // EV slider does the reverse. Capturing by reference works because the call waits
            // until the block has run.
            onMainWaiting([&] { manual({{Kind::exposure, false}, {Kind::iso, true}, {Kind::shutterSpeed, true}}); });
            // A reciprocal: 120 is 1/120 s (the fraction dropped).
            if (!std::isfinite(value) || value < 1 || value > float(std::numeric_limits<std::int32_t>::max()))
                return;
            if (auto camera = weakCamera.lock())
                camera->setShutterSpeed(platform::media::Time::make(1, std::int32_t(value)));
        });
        break;
    case CaptureControlType::iso:
        slider = std::make_shared<CaptureSlider>("ISO", symbolName(type),
                                                 presenter.tickValueFactory()->isoTickValues(camera.get()));
        slider->setAction(queue, [weakCamera, manual](float value) {
            onMainWaiting([&] { manual({{Kind::exposure, false}, {Kind::iso, true}, {Kind::shutterSpeed, true}}); });
            if (auto camera = weakCamera.lock())
                camera->setISO(value);
        });
        break;
    case CaptureControlType::ev: {
        const auto limits = camera->exposureBiasLimits();
        // A camera without bias limits, or limits that give no ticks, still gets a slider, with 0
        // as its single value.
        auto values = limits ? steppedTickValues(limits->min, limits->max, 0.2f) : std::vector<float>{0};
        if (values.empty())
            values = {0};
        slider = std::make_shared<CaptureSlider>("EV", symbolName(type), std::move(values));
        slider->setAction(queue, [weakCamera, manual](float value) {
            onMainWaiting([&] { manual({{Kind::exposure, true}, {Kind::iso, false}, {Kind::shutterSpeed, false}}); });
            if (auto camera = weakCamera.lock())
                camera->setExposure(value);
        });
        break;
    }
    case CaptureControlType::focus:
        slider = std::make_shared<CaptureSlider>("Focus", symbolName(type), steppedTickValues(0, 1, 0.025f));
        slider->setAction(queue, [weakCamera, weakPresenter](float value) {
            // Unlike the exposure sliders this does not wait: the lens is moved without waiting
            // for the toolbar, so the two may happen in either order.
            Queue::main()->async([weakPresenter] {
                auto presenter = weakPresenter.lock();
                if (!presenter)
                    return;
                presenter->setManualControl(adjustmentControl(Kind::focus), true);
                // Comes after the manual mark, because peaking depends on isFocusManual() as well
                // as on the user's setting.
                presenter->imageProcessingModel()->viewfinderOverlays()->enableFocusPeaking(
                    presenter->settingsProvider()->viewfinder().focusPeakingEnabled() && presenter->isFocusManual());
            });
            if (auto camera = weakCamera.lock())
                camera->setFocus(value);
        });
        break;
    case CaptureControlType::temperature:
        slider = std::make_shared<CaptureSlider>("WB", symbolName(type), steppedTickValues(1800, 9800, 200));
        slider->setAction(queue, [weakCamera, weakPresenter](float value) {
            Queue::main()->async([weakPresenter] {
                if (auto presenter = weakPresenter.lock())
                    presenter->setManualControl(adjustmentControl(Kind::temperature), true);
            });
            if (auto camera = weakCamera.lock())
                camera->setTemperature(value);
        });
        break;
    // The system's own zoom slider is tied to the device and gets no action here, so it is
    // returned directly and the shared slider variable stays unused.
    case CaptureControlType::zoom: return std::make_shared<CaptureSystemZoomSlider>(camera->device());
    default: return nullptr;
    }
    return slider;
}

// Rebuilds the controls for the current mode. The work runs on the controls queue, where active_
// is changed and read, and it looks up self and the presenter again there since both may have gone
// while it waited.
void SystemCaptureControls::install()
{
    auto presenter = presenter_.lock();
    if (!presenter || !presenter->cameraModel()->camera()->supportsControls())
        return;
    presenter->controlsQueue()->async([weak = weak_from_this()] {
        auto self = weak.lock();
        auto presenter = self ? self->presenter_.lock() : nullptr;
        if (!presenter)
            return;
        // The former controls are forgotten first. If none of the new ones is accepted the map
        // stays empty, and later updates simply find nothing to push to.
        self->active_.clear();
        // The mode's list as the user keeps it (the camera button's settings page), in its order.
        const auto modeType = presenter->currentCaptureMode()->captureModeType();
        const auto order = presenter->settingsProvider()->captureModeSettings(modeType).captureControlTypes();
        std::vector<std::pair<CaptureControlType, std::shared_ptr<CaptureControl>>> made;
        // The kept order is carried over, and types that makeControl turns down are skipped
        // without leaving a gap.
        for (const auto type : order)
            if (auto control = self->makeControl(*presenter, type))
                made.emplace_back(type, std::move(control));
        auto camera = presenter->cameraModel()->camera();
        // The camera decides through add which controls it takes. Only accepted ones enter
        // active_, so a refused control never receives values.
        camera->setupCaptureControls([&](const std::function<bool(std::shared_ptr<CaptureControl>)> &add) {
            for (const auto &[type, control] : made) {
                if (add(control))
                    self->active_[type] = control;
                else
                    OSLogging::captureControls().error("Could not add control {}", logName(type));
            }
        });
        // The delegate calls arrive on the main queue, which lets the session methods below change
        // the screen directly.
        camera->setControlsDelegate(self, Queue::main());
        OSLogging::captureControls().info("{} hardware button controls for {}", self->active_.size(),
                                          presenter->currentCaptureMode()->description());
        // The common sliders are made without a starting value; this gives them the camera's
        // present ones.
        self->refresh();
    });
}

// Pushes the camera's current values to whatever controls are active. Where the camera reports
// nothing, defaults stand in: bias 0, 1/60 s, ISO 100 and the middle lens position. Types without
// an active control are ignored on the way.
void SystemCaptureControls::refresh()
{
    auto presenter = presenter_.lock();
    if (!presenter)
        return;
    auto camera = presenter->cameraModel()->camera();
    update(CaptureControlType::ev, camera->exposureBias().value_or(0));
    const auto speed = camera->shutterSpeed();
    // Turns the exposure time back into the slider's reciprocal: value 1 with timescale 120 gives
    // 120. Dividing as doubles keeps fractions, and the check for a positive value rules out a
    // division by zero.
    update(CaptureControlType::shutterSpeed,
           speed && speed->isValid() && speed->value > 0 ? float(double(speed->timescale) / double(speed->value)) : 60);
    update(CaptureControlType::iso, camera->iso().value_or(100));
    update(CaptureControlType::temperature, camera->temperature());
    update(CaptureControlType::focus, camera->lensPosition().value_or(0.5f));
    const auto codec = presenter->currentCaptureMode()->currentPhotoCodec().type();
    // The system zoom is disabled while the mode's photo codec is RAW. The codec is read before
    // the hop and only the result travels. Unlike the pushed values, this is applied even while
    // the system shows its controls.
    presenter->controlsQueue()->async([weak = weak_from_this(), raw = codec == camera::PhotoCodecType::raw] {
        if (auto self = weak.lock())
            if (const auto it = self->active_.find(CaptureControlType::zoom); it != self->active_.end())
                if (auto zoom = std::dynamic_pointer_cast<CaptureSystemZoomSlider>(it->second))
                    zoom->setEnabled(!raw);
    });
}

// Shared path of update and updateIndex. The control is looked up when the block runs, not when it
// is queued, so a push that waited through an install reaches the new control of that type. A
// control of another class than Control is left alone.
template<typename Control, typename Push>
void SystemCaptureControls::pushToActive(CaptureControlType type, Push push)
{
    auto presenter = presenter_.lock();
    // While the system's controls are showing, a push is dropped and not kept for later, so it
    // does not move a control the user may be holding.
    if (!presenter || showing_.load())
        return;
    presenter->controlsQueue()->async([weak = weak_from_this(), type, push = std::move(push)] {
        auto self = weak.lock();
        if (!self)
            return;
        const auto it = self->active_.find(type);
        if (it == self->active_.end())
            return;
        if (auto control = std::dynamic_pointer_cast<Control>(it->second))
            push(*control);
    });
}

void SystemCaptureControls::update(CaptureControlType type, float value)
{
    pushToActive<CaptureSlider>(type, [value](CaptureSlider &slider) {
        // Values outside the slider's range are ignored, not clamped: on a slider from 50 to 3200
        // an ISO of 6400 leaves the old position. NaN fails both comparisons and is ignored too.
        if (slider.minValue() <= value && value <= slider.maxValue())
            slider.setValue(value);
    });
}

void SystemCaptureControls::updateIndex(CaptureControlType type, int index)
{
    pushToActive<CaptureIndexPicker>(type, [index](CaptureIndexPicker &picker) {
        if (index >= 1 && index < picker.numberOfIndexes())
            picker.setSelectedIndex(index);
    });
}

// Gives a copy taken on the controls queue, because install clears and fills active_ there. The
// map is empty if the presenter has gone.
std::map<CaptureControlType, std::shared_ptr<CaptureControl>> SystemCaptureControls::activeControls() const
{
    std::map<CaptureControlType, std::shared_ptr<CaptureControl>> out;
    if (auto presenter = presenter_.lock())
        (void)presenter->controlsQueue()->sync([&] { out = active_; });
    return out;
}

void SystemCaptureControls::sessionControlsDidBecomeActive(const platform::capture::Session &)
{
    // Set before the early return, so pushes stop during a movie recording as well, although the
    // screen is then left as it is.
    showing_ = true;
    auto presenter = presenter_.lock();
    if (!presenter || recordingVideo(*presenter->currentCaptureMode()))
        return;
    // The screen changes only if the controls are still showing after 0.3 s. If they go away after
    // 0.2 s, showing_ is false when the block runs and nothing moves.
    Queue::main()->asyncAfter(std::chrono::milliseconds(300), [weak = weak_from_this()] {
        auto self = weak.lock();
        auto presenter = self ? self->presenter_.lock() : nullptr;
        if (!presenter || !self->showing_.load())
            return;
        if (auto screen = presenter->captureDelegate())
            screen->setHardwareControlsRightInset(true);
        if (auto bottom = presenter->bottomToolbarDelegate())
            bottom->setBottomToolbarHidden(true);
        presenter->hideAdjustmentControl(presenter->selectedToolbarButton());
    });
}

// The full-screen look of the system's controls: the screen's own controls make
// way, except while a movie records (its controls stay as the recording has them).
void SystemCaptureControls::sessionControlsWillEnterFullscreenAppearance(const platform::capture::Session &)
{
    auto presenter = presenter_.lock();
    if (!presenter || recordingVideo(*presenter->currentCaptureMode()))
        return;
    // Remembers that the hiding was done here; the exit method undoes it only when this is set.
    controlsHidden_ = true;
    if (auto screen = presenter->captureDelegate())
        screen->setCaptureControlsHidden(true);
}

void SystemCaptureControls::sessionControlsWillExitFullscreenAppearance(const platform::capture::Session &)
{
    auto presenter = presenter_.lock();
    // Only what was hidden comes back (the look may never have taken the screen),
    // also when a recording began meanwhile: it would stay hidden otherwise.
    if (!presenter || !controlsHidden_)
        return;
    controlsHidden_ = false;
    if (auto screen = presenter->captureDelegate())
        screen->setCaptureControlsHidden(false);
}

void SystemCaptureControls::sessionControlsDidBecomeInactive(const platform::capture::Session &)
{
    // Cleared before any return, so values are pushed again even when a recording keeps the screen
    // part below from running. It also stops a delayed block from sessionControlsDidBecomeActive
    // that has not run yet.
    showing_ = false;
    auto presenter = presenter_.lock();
    if (!presenter || recordingVideo(*presenter->currentCaptureMode()))
        return;
    if (auto screen = presenter->captureDelegate())
        screen->setHardwareControlsRightInset(false);
    if (auto bottom = presenter->bottomToolbarDelegate())
        bottom->setBottomToolbarHidden(false);
    presenter->hideAdjustmentControl(presenter->selectedToolbarButton());
}

}  // namespace app
