/*
 * Turns a JSON description of phones into devices whose cameras are simulated, for running capture
 * code without hardware. makeFromJson() builds the formats, devices and starting states, and gives
 * each device a SimDriver that holds the backend weakly. When a device changes, the driver starts
 * automatic adjustments, zoom ramps or a stream's frame timer; these run on one serial queue and
 * write their results back into the device. Each frame is drawn from the device's current state
 * combined with the shared scene, which sits behind the backend's mutex together with the planned
 * failures and the access answers. The remaining methods let a test set that shared state, so that
 * locks, stream starts, session starts and permissions fail or wait on demand.
 */
#include <Platform/Capture/Simulated.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include <Platform/Capture/Session.h>
#include <Platform/Capture/internal/DeviceDriver.h>
#include <Platform/Device/Device.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>

#include "ColorScience.h"
#include "SceneRenderer.h"

// JSON text of the built-in phones. It has to load with at least its first phone, because make()
// falls back to that one and uses the result without testing it.
extern const char *const kVantorSimulatedPhonesJson;

namespace platform::capture::simulated {

using nlohmann::json;
using media::fourCCFromText;

namespace {

// Exposure product (seconds x ISO) that renders a reflectance as itself.
constexpr double kNeutralExposure = 100.0 / 60.0;

// A device with the two optical facts its own state does not hold. magnification multiplies the
// zoom factor when a frame is drawn, and focusLensPosition is the lens position at which the
// picture has no defocus.
struct SimDevice {
    std::shared_ptr<Device> device;
    double magnification = 1;
    float focusLensPosition = 0.5f;
};

// Names must match exactly, case included. An unknown name gives nullopt, which parseFormatSet()
// turns into a load error.
std::optional<ColorSpace> colorSpaceNamed(const std::string &name)
{
    if (name == "sRGB")
        return ColorSpace::sRGB;
    if (name == "P3")
        return ColorSpace::P3_D65;
    if (name == "HLG_BT2020")
        return ColorSpace::HLG_BT2020;
    if (name == "appleLog")
        return ColorSpace::appleLog;
    return std::nullopt;
}

// "automatic" is left out of the table because parseFormatSet() adds that mode itself; a file that
// lists it is refused as a bad mode.
std::optional<VideoStabilizationMode> stabilizationNamed(const std::string &name)
{
    // Never destroyed: a session on a pool thread may still read it while the process exits.
    static const auto &names = *new std::map<std::string, VideoStabilizationMode>{
        {"standard", VideoStabilizationMode::standard},
        {"cinematic", VideoStabilizationMode::cinematic},
        {"cinematicExtended", VideoStabilizationMode::cinematicExtended},
        {"previewOptimized", VideoStabilizationMode::previewOptimized},
        {"cinematicExtendedEnhanced", VideoStabilizationMode::cinematicExtendedEnhanced}};
    auto it = names.find(name);
    return it == names.end() ? std::nullopt : std::optional(it->second);
}

// Rates and durations run in opposite directions, so the highest rate gives the first duration: 1
// to 60 frames a second becomes {1, 60, 1/60 s, 1/1 s}.
FrameRateRange rateRange(double minRate, double maxRate)
{
    auto duration = [](double rate) {
        const double rounded = std::round(rate);
        // Whole rates keep an exact duration, 30 giving 1/30. Other rates are held to a thousandth
        // of a frame: 29.97 becomes 1000/29970.
        if (std::abs(rate - rounded) < 1e-9)
            return Time::make(1, std::int32_t(rounded));
        return Time::make(1000, std::int32_t(std::round(rate * 1000)));
    };
    return {minRate, maxRate, duration(maxRate), duration(minRate)};
}

// Reads [value, timescale], so [1, 60] is a sixtieth of a second. A pair that is too short or not
// numeric throws, and makeFromJson() reports it.
Time timeFrom(const json &pair)
{
    return Time::make(pair.at(0).get<std::int64_t>(), pair.at(1).get<std::int32_t>());
}

// One set of formats: every entry once per pixel format, entries over set defaults.
std::vector<FormatPtr> parseFormatSet(const json &set)
{
    const json defaults = set.value("defaults", json::object());
    std::vector<FormatPtr> formats;
    for (const auto &entry : set.at("formats")) {
        // The merge is by whole key: an entry that gives its own "rates" replaces the default list
        // and does not add to it.
        json merged = defaults;
        for (const auto &[key, value] : entry.items())
            merged[key] = value;
        // An entry with two pixel formats yields two neighbouring formats that are otherwise
        // equal. The file's order is kept, and makeFromJson() relies on it when it takes the first
        // format that fits.
        for (const auto &pixelFormat : merged.at("pixelFormats")) {
            auto format = std::make_shared<Format>();
            format->dimensions = {merged.at("size").at(0).get<std::int32_t>(),
                                  merged.at("size").at(1).get<std::int32_t>()};
            format->pixelFormat = fourCCFromText(pixelFormat.get<std::string>());
            // A zero code counts as unreadable text. The throw ends the loading of the whole
            // phone, not just of this format.
            if (!format->pixelFormat)
                throw std::runtime_error("bad pixel format " + pixelFormat.dump());
            for (const auto &range : merged.at("rates"))
                format->videoSupportedFrameRateRanges.push_back(
                    rateRange(range.at(0).get<double>(), range.at(1).get<double>()));
            // Without the key a format supports sRGB alone. The order matters: a device starts in
            // the first colour space of its active format, so that format needs at least one.
            for (const auto &name : merged.value("colorSpaces", json::array({"sRGB"}))) {
                auto space = colorSpaceNamed(name.get<std::string>());
                if (!space)
                    throw std::runtime_error("bad colour space " + name.dump());
                format->supportedColorSpaces.push_back(*space);
            }
            for (const auto &name : merged.value("stabilization", json::array())) {
                auto mode = stabilizationNamed(name.get<std::string>());
                if (!mode)
                    throw std::runtime_error("bad stabilisation mode " + name.dump());
                format->supportedStabilizationModes.push_back(*mode);
            }
            // A format that stabilises at all lets the system pick the mode too.
            if (!format->supportedStabilizationModes.empty())
                format->supportedStabilizationModes.insert(format->supportedStabilizationModes.begin(),
                                                           VideoStabilizationMode::automatic);
            format->isVideoHDRSupported = merged.value("hdr", false);
            format->isVideoBinned = merged.value("binned", false);
            // Any other spelling means no autofocus and raises no error, unlike the colour space
            // and stabilisation names above.
            const auto af = merged.value("autoFocus", std::string("none"));
            format->autoFocusSystem = af == "phaseDetection"      ? AutoFocusSystem::phaseDetection
                                      : af == "contrastDetection" ? AutoFocusSystem::contrastDetection
                                                                  : AutoFocusSystem::none;
            format->videoMaxZoomFactor = merged.value("maxZoom", 1.0);
            // ISO and exposure limits have no fallback and must come from the entry or the
            // defaults, since settleExposure() clamps to them.
            format->minISO = merged.at("iso").at(0).get<float>();
            format->maxISO = merged.at("iso").at(1).get<float>();
            format->minExposureDuration = timeFrom(merged.at("minExposure"));
            format->maxExposureDuration = timeFrom(merged.at("maxExposure"));
            format->videoFieldOfView = merged.value("fov", 0.0f);
            for (const auto &size : merged.value("photo", json::array()))
                format->supportedMaxPhotoDimensions.push_back(
                    {size.at(0).get<std::int32_t>(), size.at(1).get<std::int32_t>()});
            formats.push_back(std::move(format));
        }
    }
    return formats;
}

// Keeps an exposure within the format's limits, which must be in order. With a shortest exposure
// of 1/50, a wish for 1/60 comes back as 1/50.
Time clampDuration(Time t, const Format &f)
{
    if (compare(t, f.minExposureDuration) < 0)
        return f.minExposureDuration;
    if (compare(t, f.maxExposureDuration) > 0)
        return f.maxExposureDuration;
    return t;
}

}  // namespace

// State shared by the backend, its drivers and the queued work. It must be owned by a shared_ptr,
// because adjust() and schedule() take weak pointers to it. The settle methods lock the mutex
// while a device is being updated, so the mutex must not be held when a device is updated or its
// state is read.
struct SimulatedBackend::Impl : std::enable_shared_from_this<SimulatedBackend::Impl> {
    PhoneInfo phone;
    // Because the list does not change after loading, find(), device() and devices() read it
    // without the mutex.
    std::vector<SimDevice> devices;  // fixed after loading
    // Adjustments, ramp steps, frames and access answers all run here one at a time, so a slow
    // frame handler delays the others.
    std::shared_ptr<dispatch::Queue> queue = dispatch::Queue::makeSerial("com.vantor.capture.simulated");
    // Atomic because the queue counts up while framesRendered() reads without the mutex.
    std::atomic<std::uint64_t> framesRendered{0};
    const std::shared_ptr<detail::FramePool> framePool = std::make_shared<detail::FramePool>();

    mutable std::mutex mutex;
    Scene scene;                                                               // guarded by mutex
    int maxControls = 0;                                                       // guarded by mutex
    // Both media types start out authorized, so a request is granted at once until
    // setAuthorizationStatus() puts one back to notDetermined. Guarded by mutex.
    std::map<MediaType, AuthorizationStatus> status{{MediaType::video, AuthorizationStatus::authorized},
                                                    {MediaType::audio, AuthorizationStatus::authorized}};
    // The reply to a request made while the status is notDetermined. No value means that the
    // request waits in pending. Guarded by mutex.
    std::map<MediaType, std::optional<bool>> answer{{MediaType::video, true}, {MediaType::audio, true}};
    std::map<MediaType, std::vector<std::function<void(bool)>>> pending;        // guarded by mutex
    // Failures still to come, by unique ID; each failed attempt takes one off.
    std::map<std::string, int> lockFailures;                                   // guarded by mutex
    std::map<std::string, int> streamFailures;                                 // guarded by mutex
    std::set<std::string> refusedOpen;                                         // guarded by mutex
    bool refuseInputs = false, refuseOutputs = false;                          // guarded by mutex
    int failStarts = 0;                                                        // guarded by mutex
    std::string failStartCode;                                                 // guarded by mutex
    // A streaming device: its frame timer and what the stream was started with.
    struct Stream {
        std::shared_ptr<dispatch::Timer> timer;
        FourCharCode pixelFormat = 0;
        // Shared so that the timer's event handler and the stored stream use the same handler
        // object, also after a restart has made a new timer.
        std::shared_ptr<DeviceDriver::FrameHandler> handler;
        DeviceDriver::FailureHandler failed;
    };
    // The device addresses serve as keys only and are never followed, so an entry does not keep
    // its device alive.
    std::map<const Device *, Stream> streams;                                  // guarded by mutex
    std::map<const Device *, std::shared_ptr<dispatch::Timer>> rampTimers;     // guarded by mutex

    // Matches by identity, not by unique ID. A device of another backend gives nullptr, and
    // callers then use neutral values or report none.
    const SimDevice *find(const Device &device) const
    {
        for (const auto &d : devices)
            if (d.device.get() == &device)
                return &d;
        return nullptr;
    }

    // Collects all that one frame depends on. The scene is copied under the lock and the rest
    // works on the copy, so rendering does not hold up the setters.
    detail::RenderParameters parameters(const Device &device) const
    {
        const auto state = device.state();
        const SimDevice *sim = find(device);
        Scene lighting;
        {
            std::lock_guard lock(mutex);
            lighting = scene;
        }
        detail::RenderParameters p;
        const auto white = detail::whitePoint(lighting.illuminantKelvin);
        // Brightness scales the three channels alike, so it changes the amount of light but not
        // its colour.
        for (int c = 0; c < 3; ++c)
            p.light[std::size_t(c)] = white[std::size_t(c)] * lighting.brightness;
        p.gains = state.whiteBalanceGains;
        p.exposure = detail::exposureScale(state.exposureDuration.seconds(), state.iso, state.exposureTargetBias);
        // Lens and zoom multiply: a device of magnification 0.5 at zoom factor 2 shows the same
        // framing as one of magnification 1 at factor 1.
        p.magnification = (sim ? sim->magnification : 1.0) * state.videoZoomFactor;
        // Signed distance from the sharp position: a lens at 0.75 whose sharp position is 0.5
        // gives 0.25. Zero means in focus, and an unknown device is drawn in focus.
        p.defocus = sim ? state.lensPosition - sim->focusLensPosition : 0.0;
        // The position comes from the dispatch clock and not from a frame count, so frames at
        // different rates agree on where the object is at a given time.
        if (lighting.movingObject)
            p.movingObjectAt = std::chrono::duration<double>(dispatch::clock()->now().time_since_epoch()).count();
        return p;
    }

    // What the automatic modes settle on.
    void settleExposure(DeviceState &s) const
    {
        // Audio devices have no format and therefore no limits to settle within.
        if (!s.activeFormat)
            return;
        s.exposureDuration = clampDuration(Time::make(1, 60), *s.activeFormat);
        // The ISO makes up for whatever the clamped duration leaves. At 1/60 s it is (100/60) /
        // (1/60) = 100; where the format allows no more than 1/120 s it is 200. The target bias is
        // left out here because parameters() hands it to exposureScale() separately.
        double iso = kNeutralExposure / s.exposureDuration.seconds();
        double brightness = 1;
        {
            std::lock_guard lock(mutex);
            brightness = scene.brightness;
        }
        // A scene twice as bright halves the ISO, 100 becoming 50. The floor of 0.001 avoids a
        // division by zero in a dark scene, where the large result is then cut to maxISO.
        iso /= std::max(brightness, 1e-3);
        s.iso = std::clamp(float(iso), s.activeFormat->minISO, s.activeFormat->maxISO);
    }

    // Takes the gains for the scene's colour temperature as it is at this moment; a later change
    // of scene does not alter them until the next adjustment.
    void settleWhiteBalance(DeviceState &s) const
    {
        double kelvin = 5000;
        {
            std::lock_guard lock(mutex);
            kelvin = scene.illuminantKelvin;
        }
        s.whiteBalanceGains = detail::gainsFor({float(kelvin), 0});
    }

    // Works in two steps: the adjusting flags go up now, and after kAdjustmentTime the queue
    // writes the settled values and takes the flags down. In between, an observer sees a device
    // that is still adjusting.
    void adjust(const std::shared_ptr<Device> &device, bool exposure, bool focus, bool whiteBalance)
    {
        const SimDevice *sim = find(*device);
        const float focusLens = sim ? sim->focusLensPosition : 0.5f;
        device->updateFromDriver([&](DeviceState &s) {
            // Only ever raises flags, so that starting a focus run does not end an exposure run
            // that is still under way.
            s.adjustingExposure = s.adjustingExposure || exposure;
            s.adjustingFocus = s.adjustingFocus || focus;
            s.adjustingWhiteBalance = s.adjustingWhiteBalance || whiteBalance;
        });
        // Weak pointers let the device or the backend go while the adjustment waits; the block
        // then does nothing.
        std::weak_ptr<Device> weakDevice = device;
        std::weak_ptr<Impl> weakSelf = shared_from_this();
        queue->asyncAfter(kAdjustmentTime, [weakDevice, weakSelf, exposure, focus, whiteBalance, focusLens] {
            auto device = weakDevice.lock();
            auto self = weakSelf.lock();
            if (!device || !self)
                return;
            device->updateFromDriver([&](DeviceState &s) {
                // When two runs overlap, the first to come due clears the flag and the second
                // finds nothing left to do.
                if (exposure && s.adjustingExposure) {
                    // The mode may have changed during the wait. Values set for custom or locked
                    // exposure must survive, so only the flag is cleared then.
                    if (s.exposureMode != ExposureMode::custom && s.exposureMode != ExposureMode::locked)
                        self->settleExposure(s);
                    // The one-time mode ends locked at the settled values, while the continuous
                    // mode stays as it is. Focus and white balance follow the same pattern below.
                    if (s.exposureMode == ExposureMode::autoExpose)
                        s.exposureMode = ExposureMode::locked;
                    s.adjustingExposure = false;
                }
                if (focus && s.adjustingFocus) {
                    if (s.focusMode != FocusMode::locked)
                        s.lensPosition = focusLens;
                    if (s.focusMode == FocusMode::autoFocus)
                        s.focusMode = FocusMode::locked;
                    s.adjustingFocus = false;
                }
                if (whiteBalance && s.adjustingWhiteBalance) {
                    if (s.whiteBalanceMode != WhiteBalanceMode::locked)
                        self->settleWhiteBalance(s);
                    if (s.whiteBalanceMode == WhiteBalanceMode::autoWhiteBalance)
                        s.whiteBalanceMode = WhiteBalanceMode::locked;
                    s.adjustingWhiteBalance = false;
                }
            });
        });
    }
};

namespace {

// What the camera was asked to expose at, for a program run by a test or a script:
// with VANTOR_SIMULATED_CAMERA_REQUESTS=<file>, each change into or within custom
// exposure adds a JSON line {"device", "format": [w, h], "frameDuration": [value,
// timescale], "exposureDuration": [value, timescale], "iso"} (the values the device
// took, within its active format's limits).
void recordCustomExposure(const Device &device, const DeviceState &before, const DeviceState &after)
{
    // Read once, at the first call; a later change of the variable has no effect in this process.
    static const char *file = std::getenv("VANTOR_SIMULATED_CAMERA_REQUESTS");
    if (!file || !*file || after.exposureMode != ExposureMode::custom)
        return;
    // Skips changes that leave the request alone, such as a focus change during custom exposure.
    // Going from ISO 100 to 200 adds a line, and entering custom exposure adds one even if the
    // values stay equal.
    if (before.exposureMode == ExposureMode::custom && before.exposureDuration == after.exposureDuration &&
        before.iso == after.iso && before.activeFormat == after.activeFormat &&
        before.activeVideoMinFrameDuration == after.activeVideoMinFrameDuration)
        return;
    // In a braced list, a pair that starts with a string becomes an object member and a pair of
    // numbers becomes an array, which is how the durations come out as [1, 60].
    nlohmann::json line{{"device", device.uniqueID()},
                        {"exposureDuration", {after.exposureDuration.value, after.exposureDuration.timescale}},
                        {"frameDuration",
                         {after.activeVideoMinFrameDuration.value, after.activeVideoMinFrameDuration.timescale}},
                        {"iso", after.iso}};
    if (after.activeFormat)
        line["format"] = {after.activeFormat->dimensions.width, after.activeFormat->dimensions.height};
    // One lock for all devices keeps lines from mixing when several change at once. Like the table
    // of stabilisation names, it is never destroyed, so late calls during exit can still take it.
    static std::mutex &writing = *new std::mutex;
    std::lock_guard lock(writing);
    std::ofstream(file, std::ios::app) << line.dump() << '\n';
}

// Carries out what a device asks of its hardware. The backend owns the devices and each is made
// with one of these, so the pointer back is weak to avoid a cycle. Once the backend is gone, locks
// succeed, changes do nothing and streams cannot start.
class SimDriver final : public DeviceDriver {
public:
    explicit SimDriver(std::weak_ptr<SimulatedBackend::Impl> backend) : backend_(std::move(backend)) {}

    // Uses up one planned failure per attempt: after failNextLocks(id, 2) two locks fail and the
    // third succeeds.
    std::expected<void, CaptureError> willLock(const Device &device) override
    {
        auto impl = backend_.lock();
        if (!impl)
            return {};
        std::lock_guard lock(impl->mutex);
        auto it = impl->lockFailures.find(device.uniqueID());
        if (it == impl->lockFailures.end() || it->second <= 0)
            return {};
        --it->second;
        return std::unexpected(CaptureError(CaptureError::Code::deviceLocked,
                                            "The device could not be locked for configuration"));
    }

    // Compares the two states to find which automatic modes have new work. A mode counts only if
    // it is automatic after the change, so a switch to locked or custom starts no adjustment.
    void didChange(Device &device, const DeviceState &before, const DeviceState &after) override
    {
        auto impl = backend_.lock();
        if (!impl)
            return;
        recordCustomExposure(device, before, after);
        const bool exposureAuto = after.exposureMode == ExposureMode::autoExpose ||
                                  after.exposureMode == ExposureMode::continuousAutoExposure;
        // A new format counts too, because its ISO and duration limits may not admit the settled
        // values.
        const bool exposure = exposureAuto && (after.exposureMode != before.exposureMode ||
                                               after.exposureTargetBias != before.exposureTargetBias ||
                                               !(after.exposurePointOfInterest == before.exposurePointOfInterest) ||
                                               after.activeFormat != before.activeFormat);
        const bool focusAuto =
            after.focusMode == FocusMode::autoFocus || after.focusMode == FocusMode::continuousAutoFocus;
        const bool focus = focusAuto && (after.focusMode != before.focusMode ||
                                         !(after.focusPointOfInterest == before.focusPointOfInterest));
        const bool wbAuto = after.whiteBalanceMode == WhiteBalanceMode::autoWhiteBalance ||
                            after.whiteBalanceMode == WhiteBalanceMode::continuousAutoWhiteBalance;
        const bool whiteBalance = wbAuto && after.whiteBalanceMode != before.whiteBalanceMode;
        if (exposure || focus || whiteBalance)
            impl->adjust(device.shared_from_this(), exposure, focus, whiteBalance);
        // Only the minimum frame duration is compared, as that is the one schedule() takes the
        // timer's rate from.
        if (after.activeFormat != before.activeFormat ||
            !(after.activeVideoMinFrameDuration == before.activeVideoMinFrameDuration))
            restartIfStreaming(*impl, device);
    }

    // Starts a ramp towards factor, replacing one that is running. A rate of zero or less just
    // stops the running one. The caller must have set rampingVideoZoom, since the first step ends
    // the ramp if it is not set.
    void rampZoom(Device &device, double factor, float rate) override
    {
        auto impl = backend_.lock();
        if (!impl)
            return;
        std::shared_ptr<dispatch::Timer> previous;
        std::shared_ptr<dispatch::Timer> timer;
        {
            std::lock_guard lock(impl->mutex);
            auto it = impl->rampTimers.find(&device);
            if (it != impl->rampTimers.end()) {
                previous = it->second;
                impl->rampTimers.erase(it);
            }
            if (rate > 0) {
                timer = dispatch::Timer::make(impl->queue);
                impl->rampTimers[&device] = timer;
            }
        }
        // Cancelled only after the mutex is released, as are the timers of streams and those in
        // the destructor.
        if (previous)
            previous->cancel();
        if (!timer)
            return;
        // The zoom follows the clock: start x 2^(rate x elapsed), so that a step
        // that comes late still lands where the ramp should be.
        constexpr double kStep = 1.0 / 60.0;
        const double start = device.videoZoomFactor();
        const auto startTime = dispatch::clock()->now();
        std::weak_ptr<Device> weakDevice = device.shared_from_this();
        // The handler belongs to this timer, so a strong pointer in it would make the timer keep
        // itself alive.
        std::weak_ptr<dispatch::Timer> weakTimer = timer;
        timer->setEventHandler([weakDevice, weakTimer, factor, rate, start, startTime] {
            auto device = weakDevice.lock();
            if (!device)
                return;
            const double elapsed = std::chrono::duration<double>(dispatch::clock()->now() - startTime).count();
            // The rate is in doublings a second: from factor 1 at rate 1 the zoom is 2 after one
            // second and would be 4 after two.
            const double change = std::exp2(double(rate) * elapsed);
            bool done = false;
            device->updateFromDriver([&](DeviceState &s) {
                // A cleared flag means that the ramp was ended from elsewhere; the zoom stays
                // where it is and the timer stops.
                if (!s.rampingVideoZoom) {
                    done = true;
                    return;
                }
                // Zooming in multiplies and zooming out divides. From 4 to 1 at rate 1 the zoom is
                // 2 after one second. min and max return factor itself at the end, so the exact
                // comparison below is reliable.
                const double next = start < factor ? std::min(factor, start * change) : std::max(factor, start / change);
                s.videoZoomFactor = next;
                if (next == factor) {
                    s.rampingVideoZoom = false;
                    done = true;
                }
            });
            // The timer is cancelled after the update is over. Its entry in rampTimers stays until
            // the device's next rampZoom() call or the end of the backend.
            if (done)
                if (auto t = weakTimer.lock())
                    t->cancel();
        });
        timer->schedule(std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(kStep)),
                        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(kStep)));
        timer->resume();
    }

    std::expected<void, CaptureError> startStreaming(Device &device, FourCharCode pixelFormat, FrameHandler handler,
                                                     FailureHandler failed) override
    {
        auto impl = backend_.lock();
        if (!impl)
            return std::unexpected(CaptureError(CaptureError::Code::deviceNotAvailable, "The camera is gone"));
        // A device has at most one stream, so an earlier one ends first. It stays ended even if
        // the new one cannot start.
        stopStreaming(device);
        // The timer is left null here; schedule() fills it in before the stream is stored.
        return schedule(*impl, device,
                        {nullptr, pixelFormat, std::make_shared<FrameHandler>(std::move(handler)), std::move(failed)});
    }

    // Stopping a device that does not stream is allowed and does nothing. The entry leaves the map
    // under the lock, so of two callers only one gets the timer to cancel.
    void stopStreaming(Device &device) override
    {
        auto impl = backend_.lock();
        if (!impl)
            return;
        std::shared_ptr<dispatch::Timer> timer;
        {
            std::lock_guard lock(impl->mutex);
            auto it = impl->streams.find(&device);
            if (it == impl->streams.end())
                return;
            timer = it->second.timer;
            impl->streams.erase(it);
        }
        timer->cancel();
    }

    // A running stream follows the device: a new format or frame duration
    // restarts its timer at the new rate (frames already take the format's size).
    void restartIfStreaming(SimulatedBackend::Impl &impl, Device &device)
    {
        // The stream is taken out of the map before it is scheduled again. If that fails the
        // device no longer streams, and the failure handler is the only one told.
        SimulatedBackend::Impl::Stream stream;
        {
            std::lock_guard lock(impl.mutex);
            auto it = impl.streams.find(&device);
            if (it == impl.streams.end())
                return;
            stream = it->second;
            impl.streams.erase(it);
        }
        stream.timer->cancel();
        // Copied first, because the stream is moved into schedule() before the handler may be
        // needed.
        auto failed = stream.failed;
        if (auto restarted = schedule(impl, device, std::move(stream)); !restarted && failed)
            failed(restarted.error());
    }

private:
    // Starts the frame timer of a stream at the device's current frame duration.
    std::expected<void, CaptureError> schedule(SimulatedBackend::Impl &impl, Device &device,
                                               SimulatedBackend::Impl::Stream stream)
    {
        {
            // A planned failure is used up by a restart as well as by a first start, so a change
            // of format can make a running stream fail.
            std::lock_guard lock(impl.mutex);
            auto it = impl.streamFailures.find(device.uniqueID());
            if (it != impl.streamFailures.end() && it->second > 0) {
                --it->second;
                return std::unexpected(
                    CaptureError(CaptureError::Code::deviceNotAvailable, "The camera could not stream", "!dev"));
            }
        }
        const auto state = device.state();
        // This is how a request to stream an audio device ends.
        if (!state.activeFormat)
            return std::unexpected(CaptureError(CaptureError::Code::notSupported, "The camera has no format"));
        const Time frameDuration = state.activeVideoMinFrameDuration;
        auto timer = dispatch::Timer::make(impl.queue);
        std::weak_ptr<Device> weakDevice = device.shared_from_this();
        std::weak_ptr<SimulatedBackend::Impl> weakImpl = impl.shared_from_this();
        // The pixel format is fixed for the life of the timer, whereas the size is read from the
        // device for each frame.
        timer->setEventHandler([weakDevice, weakImpl, pixelFormat = stream.pixelFormat, handler = stream.handler] {
            auto device = weakDevice.lock();
            auto impl = weakImpl.lock();
            if (!device || !impl)
                return;
            const auto format = device->activeFormat();
            if (!format)
                return;
            // Two formats are delivered as asked. Any other request, zero included, gets video
            // range.
            FourCharCode wanted = pixelFormat;
            if (wanted != media::pixel_format::bgra32 && wanted != media::pixel_format::yuv420BiPlanarFullRange)
                wanted = media::pixel_format::yuv420BiPlanarVideoRange;
            // Formats wider than 4K are photo formats: their stream is a preview
            // 1920 pixels across, as a phone's is; video formats stream at full size.
            int width = format->dimensions.width, height = format->dimensions.height;
            if (width > 3840) {
                // The height must be worked out before width is overwritten. For 4032 x 3024 it is
                // 3024 * 1920 / 4032 / 2 = 720, doubled to 1440. Rounding the half and doubling
                // keeps it even, as the half-height colour plane of 4:2:0 needs.
                height = int(std::lround(double(height) * 1920 / width / 2)) * 2;
                width = 1920;
            }
            // The buffer passes from take() through renderScene() to lend() before the handler
            // gets it. Size and pixel format given to take() must be those of the render.
            auto frame = impl->framePool->lend(detail::renderScene(impl->parameters(*device), width, height, wanted,
                                                                   impl->framePool->take(width, height, wanted)));
            // Counted before delivery, so a handler that reads framesRendered() finds its own
            // frame included.
            ++impl->framesRendered;
            // The timestamp uses the clock's count as nanoseconds: 1.5 s is 1500000000 over
            // 1000000000.
            const auto now = dispatch::clock()->now().time_since_epoch();
            (*handler)(std::move(frame), Time::make(now.count(), 1000000000));
        });
        // An invalid frame duration falls back to 30 frames a second.
        const auto interval = std::chrono::duration_cast<dispatch::Duration>(
            std::chrono::duration<double>(frameDuration.isValid() ? frameDuration.seconds() : 1.0 / 30));
        // The first frame comes one full interval after the start, not at once.
        timer->schedule(interval, interval);
        stream.timer = timer;
        {
            std::lock_guard lock(impl.mutex);
            impl.streams[&device] = std::move(stream);
        }
        // Resumed only once the stream is in the map, so that stopStreaming() can find the timer
        // from its first frame on.
        timer->resume();
        return {};
    }

    std::weak_ptr<SimulatedBackend::Impl> backend_;
};

}  // namespace

SimulatedBackend::SimulatedBackend() : d(std::make_shared<Impl>()) {}

// Devices may outlive the backend, so their timers are stopped here. A handler that is already
// running holds the shared state itself and can finish its frame.
SimulatedBackend::~SimulatedBackend()
{
    std::vector<std::shared_ptr<dispatch::Timer>> timers;
    {
        std::lock_guard lock(d->mutex);
        for (auto &[device, stream] : d->streams)
            timers.push_back(stream.timer);
        for (auto &[device, timer] : d->rampTimers)
            timers.push_back(timer);
        d->streams.clear();
        d->rampTimers.clear();
    }
    for (auto &timer : timers)
        timer->cancel();
}

// Lists models and names only, without building devices. The text is parsed anew on each call.
std::vector<PhoneInfo> SimulatedBackend::phones()
{
    std::vector<PhoneInfo> out;
    const json data = json::parse(kVantorSimulatedPhonesJson);
    for (const auto &phone : data.at("phones"))
        out.push_back({phone.at("model").get<std::string>(), phone.at("name").get<std::string>()});
    return out;
}

std::shared_ptr<SimulatedBackend> SimulatedBackend::make(const std::string &model)
{
    std::string wanted = model;
    // No model given means the machine the program runs on; if the data does not list it,
    // makeFromJson() takes the first phone.
    if (wanted.empty())
        wanted = platform::device::machineIdentifier();
    auto backend = makeFromJson(kVantorSimulatedPhonesJson, wanted);
    // Since makeFromJson() already falls back for an unknown model, this is reached only when the
    // chosen phone's own entry fails to load.
    if (!backend)  // the built-in file always loads; an unknown model takes its first phone
        return *makeFromJson(kVantorSimulatedPhonesJson, {});
    return *backend;
}

std::expected<std::shared_ptr<SimulatedBackend>, std::string> SimulatedBackend::makeFromJson(const std::string &text,
                                                                                            const std::string &model)
{
    // With exceptions turned off, bad text gives a discarded value, which the next test catches
    // along with a wrong shape.
    const json data = json::parse(text, nullptr, false);
    if (data.is_discarded() || !data.is_object() || !data.contains("phones") || !data["phones"].is_array() ||
        data["phones"].empty())
        return std::unexpected(std::string("the phone data is not a JSON object with a list of phones"));
    // The first phone stands unless a model matches. The loop runs to the end, so the last of
    // several entries with the same model wins.
    const json *phone = &data["phones"].front();
    for (const auto &candidate : data["phones"])
        if (candidate.value("model", std::string()) == model)
            phone = &candidate;
    std::shared_ptr<SimulatedBackend> backend(new SimulatedBackend);
    auto &impl = *backend->d;
    // Missing keys, wrong types and the errors thrown by parseFormatSet() all end in the one catch
    // below. Every early return drops the half-built backend.
    try {
        impl.phone = {phone->at("model").get<std::string>(), phone->at("name").get<std::string>()};
        const json scene = phone->value("scene", json::object());
        // Set before the devices are built, because their starting exposure and gains are settled
        // from this scene.
        impl.scene.illuminantKelvin = scene.value("illuminantKelvin", 5000.0);
        impl.scene.brightness = scene.value("brightness", 1.0);
        // Each set is parsed once, and devices that name the same set share its Format objects.
        std::map<std::string, std::vector<FormatPtr>> sets;
        for (const auto &[name, set] : phone->at("formatSets").items())
            sets[name] = parseFormatSet(set);
        for (const auto &entry : phone->at("devices")) {
            DeviceSpec descriptor;
            // The model is put in front, so an entry "back" of model "X" becomes "X:back".
            // device() expects this full form, and constituent IDs get the same prefix so that
            // they match.
            descriptor.uniqueID = impl.phone.model + ":" + entry.at("id").get<std::string>();
            descriptor.localizedName = entry.at("name").get<std::string>();
            auto type = deviceTypeFromRawValue(entry.at("type").get<std::string>());
            if (!type)
                return std::unexpected("unknown device type " + entry.at("type").dump());
            descriptor.deviceType = *type;
            const auto position = entry.value("position", std::string("unspecified"));
            descriptor.position = position == "back"    ? DevicePosition::back
                            : position == "front" ? DevicePosition::front
                                                  : DevicePosition::unspecified;
            DeviceState state;
            SimDevice sim;
            // An audio device takes none of the camera settings and keeps an empty state without
            // an active format.
            if (entry.value("media", std::string("video")) == "audio") {
                descriptor.mediaType = MediaType::audio;
            } else {
                const auto setName = entry.at("formats").get<std::string>();
                // Tested first because the [] below would quietly create an empty set for an
                // unknown name.
                if (!sets.count(setName))
                    return std::unexpected("unknown format set " + setName);
                descriptor.formats = sets[setName];
                // One key decides on both flash and torch; without it the list of torch modes
                // stays empty.
                const bool flash = entry.value("flash", false);
                descriptor.hasFlash = flash;
                descriptor.hasTorch = flash;
                if (flash)
                    descriptor.torchModes = {TorchMode::off, TorchMode::on, TorchMode::automatic};
                descriptor.focusModes = {FocusMode::locked, FocusMode::autoFocus, FocusMode::continuousAutoFocus};
                descriptor.exposureModes = {ExposureMode::locked, ExposureMode::autoExpose,
                                      ExposureMode::continuousAutoExposure};
                if (entry.value("customExposure", true))
                    descriptor.exposureModes.push_back(ExposureMode::custom);
                descriptor.whiteBalanceModes = {WhiteBalanceMode::locked, WhiteBalanceMode::autoWhiteBalance,
                                          WhiteBalanceMode::continuousAutoWhiteBalance};
                descriptor.focusPointOfInterestSupported = true;
                descriptor.exposurePointOfInterestSupported = true;
                descriptor.smoothAutoFocusSupported = descriptor.position == DevicePosition::back;
                descriptor.lockingFocusWithCustomLensPositionSupported = entry.value("lockingFocus", true);
                descriptor.lockingWhiteBalanceWithCustomDeviceGainsSupported = true;
                for (const auto &id : entry.value("constituents", json::array()))
                    descriptor.constituentDeviceIDs.push_back(impl.phone.model + ":" + id.get<std::string>());
                for (const auto &factor : entry.value("switchOver", json::array()))
                    descriptor.virtualDeviceSwitchOverVideoZoomFactors.push_back(factor.get<double>());
                sim.magnification = entry.value("magnification", 1.0);
                sim.focusLensPosition = entry.value("focusLensPosition", 0.5f);

                // Given as [width, height, pixel format, rate].
                const json active = entry.at("activeFormat");
                const VideoDimensions size{active.at(0).get<std::int32_t>(), active.at(1).get<std::int32_t>()};
                const auto code = fourCCFromText(active.at(2).get<std::string>());
                const double rate = active.at(3).get<double>();
                // The first format in file order that fits is taken. The rate is compared with the
                // top of the first range only: a rate of 30 accepts a format whose first range
                // reaches 60.
                for (const auto &format : descriptor.formats)
                    if (!state.activeFormat && format->dimensions == size && format->pixelFormat == code &&
                        !format->videoSupportedFrameRateRanges.empty() &&
                        format->videoSupportedFrameRateRanges.front().maxFrameRate >= rate)
                        state.activeFormat = format;
                if (!state.activeFormat)
                    return std::unexpected("no format for the active format of " + descriptor.uniqueID);
                // Equal shortest and longest durations hold the rate fixed: 30 gives 1/30 for
                // both.
                state.activeVideoMinFrameDuration = state.activeVideoMaxFrameDuration =
                    Time::make(1, std::int32_t(rate));
                state.activeColorSpace = state.activeFormat->supportedColorSpaces.front();
                state.lensPosition = sim.focusLensPosition;
                // Needs the active format chosen above, as settling without one leaves the
                // exposure untouched.
                impl.settleExposure(state);
                impl.settleWhiteBalance(state);
            }
            // The state is moved away here, so it has to be complete by now. The driver's pointer
            // to the backend becomes a weak one.
            sim.device = Device::make(std::move(descriptor), std::move(state), std::make_shared<SimDriver>(backend->d));
            impl.devices.push_back(std::move(sim));
        }
    } catch (const std::exception &error) {
        return std::unexpected(std::string("the phone data is malformed: ") + error.what());
    }
    return backend;
}

const PhoneInfo &SimulatedBackend::phone() const
{
    return d->phone;
}

// Expects the full ID with the model prefix and gives nullptr for one this phone does not have.
std::shared_ptr<Device> SimulatedBackend::device(const std::string &uniqueID) const
{
    for (const auto &sim : d->devices)
        if (sim.device->uniqueID() == uniqueID)
            return sim.device;
    return nullptr;
}

std::vector<std::shared_ptr<Device>> SimulatedBackend::devices()
{
    std::vector<std::shared_ptr<Device>> out;
    for (const auto &sim : d->devices)
        out.push_back(sim.device);
    return out;
}

AuthorizationStatus SimulatedBackend::authorizationStatus(MediaType mediaType)
{
    std::lock_guard lock(d->mutex);
    // The [] operator can insert an entry, so even this read needs the lock.
    return d->status[mediaType];
}

// Only a status of notDetermined leads to a question; otherwise the standing status is the answer.
// A prepared answer also becomes the new status, so later requests follow it.
void SimulatedBackend::requestAccess(MediaType mediaType, std::function<void(bool)> completion)
{
    bool granted = false;
    {
        std::lock_guard lock(d->mutex);
        const auto status = d->status[mediaType];
        if (status == AuthorizationStatus::notDetermined) {
            const auto answer = d->answer[mediaType];
            if (!answer) {
                // The completion is kept and nothing is called until answerPendingRequests().
                d->pending[mediaType].push_back(std::move(completion));
                return;
            }
            d->status[mediaType] = *answer ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
            granted = *answer;
        } else {
            granted = status == AuthorizationStatus::authorized;
        }
    }
    // The completion runs on the queue without the mutex held, so it may call back into the
    // backend.
    d->queue->async([completion = std::move(completion), granted] { completion(granted); });
}

void SimulatedBackend::setAuthorizationStatus(MediaType mediaType, AuthorizationStatus status)
{
    std::lock_guard lock(d->mutex);
    d->status[mediaType] = status;
}

// Applies to requests made from now on; those already waiting are released only by
// answerPendingRequests().
void SimulatedBackend::setAccessAnswer(MediaType mediaType, std::optional<bool> answer)
{
    std::lock_guard lock(d->mutex);
    d->answer[mediaType] = answer;
}

void SimulatedBackend::answerPendingRequests(MediaType mediaType, bool granted)
{
    std::vector<std::function<void(bool)>> waiting;
    {
        std::lock_guard lock(d->mutex);
        // The swap empties the list in the same locked step that sets the status, so each
        // completion is called once and a request made afterwards sees the new status.
        waiting.swap(d->pending[mediaType]);
        d->status[mediaType] = granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
    }
    // The serial queue calls the completions in the order in which the requests were made.
    for (auto &completion : waiting)
        d->queue->async([completion = std::move(completion), granted] { completion(granted); });
}

std::size_t SimulatedBackend::pendingRequestCount(MediaType mediaType) const
{
    std::lock_guard lock(d->mutex);
    auto it = d->pending.find(mediaType);
    return it == d->pending.end() ? 0 : it->second.size();
}

// Replaces the remaining count instead of adding to it, so 0 calls off failures that were planned.
void SimulatedBackend::failNextLocks(const std::string &uniqueID, int count)
{
    std::lock_guard lock(d->mutex);
    d->lockFailures[uniqueID] = count;
}

// Counts restarts caused by a new format or frame duration as well as first starts.
void SimulatedBackend::failNextStreamStarts(const std::string &uniqueID, int count)
{
    std::lock_guard lock(d->mutex);
    d->streamFailures[uniqueID] = count;
}

void SimulatedBackend::refuseInputs(bool refuse)
{
    std::lock_guard lock(d->mutex);
    d->refuseInputs = refuse;
}

void SimulatedBackend::refuseOutputs(bool refuse)
{
    std::lock_guard lock(d->mutex);
    d->refuseOutputs = refuse;
}

void SimulatedBackend::refuseDeviceOpen(const std::string &uniqueID, bool refuse)
{
    std::lock_guard lock(d->mutex);
    if (refuse)
        d->refusedOpen.insert(uniqueID);
    else
        d->refusedOpen.erase(uniqueID);
}

// The code is attached to each of the failed starts and stays set until the next call.
void SimulatedBackend::failNextSessionStarts(int count, std::string fourCharCode)
{
    std::lock_guard lock(d->mutex);
    d->failStarts = count;
    d->failStartCode = std::move(fourCharCode);
}

// Takes one off the planned failures; once the count is at zero, sessions start normally.
std::expected<void, CaptureError> SimulatedBackend::willStartRunning(Session &)
{
    std::lock_guard lock(d->mutex);
    if (d->failStarts <= 0)
        return {};
    --d->failStarts;
    return std::unexpected(
        CaptureError(CaptureError::Code::deviceNotAvailable, "The camera could not be started", d->failStartCode));
}

bool SimulatedBackend::acceptsInput(const Session &, const Input &)
{
    std::lock_guard lock(d->mutex);
    return !d->refuseInputs;
}

bool SimulatedBackend::acceptsOutput(const Session &, const Output &)
{
    std::lock_guard lock(d->mutex);
    return !d->refuseOutputs;
}

int SimulatedBackend::maxSessionControls() const
{
    std::lock_guard lock(d->mutex);
    return d->maxControls;
}

void SimulatedBackend::setMaxSessionControls(int count)
{
    std::lock_guard lock(d->mutex);
    // Negative counts are stored as zero.
    d->maxControls = std::max(0, count);
}

// Unlike the counted failures, this refusal lasts until refuseDeviceOpen() lifts it.
std::expected<void, CaptureError> SimulatedBackend::willOpen(const Device &device)
{
    std::lock_guard lock(d->mutex);
    if (!d->refusedOpen.count(device.uniqueID()))
        return {};
    return std::unexpected(CaptureError(CaptureError::Code::deviceNotAvailable,
                                        "Cannot use " + device.localizedName()));
}

void SimulatedBackend::interrupt(Session &session, InterruptionReason reason)
{
    session.interrupt(reason);
}

void SimulatedBackend::endInterruption(Session &session)
{
    session.endInterruption();
}

void SimulatedBackend::postRuntimeError(Session &session, CaptureError error)
{
    session.failWithRuntimeError(std::move(error));
}

Scene SimulatedBackend::scene() const
{
    std::lock_guard lock(d->mutex);
    return d->scene;
}

// Frames show the new scene from the next one on. Devices keep their settled exposure and gains
// until something starts an adjustment, so the picture may grow brighter or change its tint first.
void SimulatedBackend::setScene(Scene scene)
{
    std::lock_guard lock(d->mutex);
    d->scene = scene;
}

// Draws one frame on the caller's thread in exactly the size asked for. It takes no buffer from
// the pool, is not counted in framesRendered() and needs no stream.
std::shared_ptr<media::PixelBuffer> SimulatedBackend::renderFrame(const Device &device, int width, int height,
                                                                  FourCharCode pixelFormat) const
{
    return detail::renderScene(d->parameters(device), width, height, pixelFormat);
}

// The lens position at which this device is in focus, or nullopt for a device of another backend.
std::optional<float> SimulatedBackend::focusLensPosition(const Device &device) const
{
    const SimDevice *sim = d->find(device);
    return sim ? std::optional(sim->focusLensPosition) : std::nullopt;
}

std::uint64_t SimulatedBackend::framesRendered() const
{
    return d->framesRendered.load();
}

// An empty block on the serial queue returns once the work queued before it has run. Frames and
// adjustments that are not yet due are not waited for. Work on that queue must not call this, as
// it would wait for itself.
void SimulatedBackend::waitUntilIdle() const
{
    (void)d->queue->sync([] {});
}

}  // namespace platform::capture::simulated
