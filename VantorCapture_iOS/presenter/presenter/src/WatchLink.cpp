// The paired-watch link on the presenter's side: see WatchLink.h.

#include <App/Presenter/WatchLink.h>

#include <App/Presenter/CameraPresenter.h>

#include <App/ImageProcessing/ImageProcessingModel.h>
#include <App/Logging/OSLogging.h>
#include <App/Orientation/OrientationManager.h>
#include <App/PresetValues/CameraSensorWithZoom.h>
#include <App/Services/OutsideServices.h>
#include <Camera/Camera.h>
#include <Patinor/ViewfinderEngine.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Resources.h>
#include <Platform/Image/Image.h>

#include <nlohmann/json.hpp>

#include <cmath>

namespace app {

namespace watch = platform::watch;

namespace {

// Links the presenter with a paired watch in both directions. State goes out as contexts, built
// from the presenter and spaced by the debouncer; viewfinder frames go out as small JPEGs, with a
// limit on how many are under way. Messages come in through the session's delegate calls and are
// moved to the main queue, where they drive the presenter. The link must come from make(), because
// its callbacks rely on weak pointers to a shared object. The presenter is held weakly, so each
// use first checks that it still exists.
void logWatchEvent(const std::string &name, AnalyticsParameters parameters = {})
{
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent(name, parameters);
}

// The record is JSON text sent as bytes. A failure is logged and gives an empty record, so one bad
// sensor does not stop the whole context.
watch::Bytes cameraRecord(CameraSensor sensor)
{
    try {
        const std::string text = toJson(CameraSensorWithZoom::optionsForCurrentDevice(sensor)).dump();
        return {text.begin(), text.end()};
    } catch (const std::exception &e) {
        OSLogging::general().error("Could not encode the watch's camera record: {}", e.what());
        return {};
    }
}

// Gives null both for a missing key and for a value of another type. The pointer leads into the
// message and is good only as long as the message lives and is unchanged.
template<typename T>
const T *valueOf(const watch::Dictionary &message, const std::string &key)
{
    const auto it = message.find(key);
    return it == message.end() ? nullptr : std::get_if<T>(&it->second);
}

// A number the watch sent as an integer or a double.
std::optional<double> numberOf(const watch::Dictionary &message, const std::string &key)
{
    // An integer 2 and a double 2.0 both come out as 2.0; a bool or a string gives no number.
    if (const auto *i = valueOf<std::int64_t>(message, key))
        return double(*i);
    if (const auto *d = valueOf<double>(message, key))
        return *d;
    return std::nullopt;
}

// A missing key, a value of another type and false all count as not set, so an integer 1 does not
// trigger an action.
bool isTrue(const watch::Dictionary &message, const std::string &key)
{
    const auto *b = valueOf<bool>(message, key);
    return b && *b;
}

// In seconds and inclusive: 3600 is accepted, 3601 is ignored.
constexpr double kLongestWatchTimer = 3600;

}  // namespace

// ---- contexts

WatchContextDebouncer::WatchContextDebouncer(Send send)
    : send_(std::move(send)), lastUpdate_(platform::dispatch::clock()->now())
{
}

// The block made by scheduleNext() holds a plain `this`. The cleared flag, or the expired weak
// pointer, stops it from using a debouncer that is gone.
WatchContextDebouncer::~WatchContextDebouncer() { *alive_ = false; }

// With a 0.1 s interval and contexts at 0, 0.03 and 0.05 s after a quiet spell, the first goes at
// once, the second at about 0.13 s and the third at about 0.23 s.
void WatchContextDebouncer::update(watch::Dictionary context)
{
    const auto now = platform::dispatch::clock()->now();
    // The line must be empty as well as the interval over: if the timer's block runs late, a new
    // context would otherwise overtake the waiting ones. Construction also sets lastUpdate_, so a
    // context right after it waits too.
    if (now - lastUpdate_ > kMinInterval && waiting_.empty()) {
        lastUpdate_ = now;
        send_(context);
        return;
    }
    // Every context goes, in order, each 0.1 s after the one before it in line.
    waiting_.push_back(std::move(context));
    // Only the first in line starts the timer; with more waiting, a block is already on its way
    // and sendWaiting() sets the next one.
    if (waiting_.size() == 1)
        scheduleNext();
}

void WatchContextDebouncer::scheduleNext()
{
    std::weak_ptr<bool> alive = alive_;
    platform::dispatch::Queue::main()->asyncAfter(kMinInterval, [this, alive] {
        if (auto a = alive.lock(); a && *a)
            sendWaiting();
    });
}

void WatchContextDebouncer::sendWaiting()
{
    if (waiting_.empty())
        return;
    auto context = std::move(waiting_.front());
    // Taken out of the line before it is sent, so the test at the end sees only what is still to
    // go.
    waiting_.pop_front();
    lastUpdate_ = platform::dispatch::clock()->now();
    send_(context);
    if (!waiting_.empty())
        scheduleNext();
}

// ---- the link

std::shared_ptr<WatchLink> WatchLink::make(std::shared_ptr<watch::Session> session, std::weak_ptr<CameraPresenter> presenter)
{
    // Without a session there is no link, and the presenter's calls test watchLink_ for that.
    if (!session)
        return nullptr;
    std::shared_ptr<WatchLink> link(new WatchLink(std::move(session), std::move(presenter)));
    // The delegate is set before activation so that the activation report has somewhere to go.
    // This cannot be done in the constructor, where no shared pointer to the link exists yet.
    link->session_->setDelegate(link);
    link->session_->activate();
    return link;
}

// The debouncer's closure copies the session_ member, as the parameter has been moved from by
// then. Members are initialised in the order of their declaration, so session_ has to stay
// declared before debouncer_.
WatchLink::WatchLink(std::shared_ptr<watch::Session> session, std::weak_ptr<CameraPresenter> presenter)
    : session_(std::move(session)),
      presenter_(std::move(presenter)),
      debouncer_([session = session_](const watch::Dictionary &context) {
          if (auto sent = session->updateApplicationContext(context); !sent)
              OSLogging::network().error("Error updating watch context: {}", sent.error().description);
      })
{
}

// Reads the presenter, its mode and its camera afresh on each call. If the presenter is gone, the
// result is an empty dictionary.
watch::Dictionary WatchLink::makeContext() const
{
    watch::Dictionary context;
    auto presenter = presenter_.lock();
    if (!presenter)
        return context;
    const auto mode = presenter->currentCaptureMode();
    const auto &camera = *presenter->cameraModel()->camera();
    // Wide stands in when there is no device, or when the device matches no known sensor.
    CameraSensor current = CameraSensor::wide;
    if (const auto device = camera.device())
        current = cameraSensor(device->deviceType(), device->position()).value_or(CameraSensor::wide);
    // The front camera is listed without a check and the back ones only if the device has them. A
    // phone without a tele lens sends front, ultra wide and wide, in that order.
    std::vector<watch::Bytes> available{cameraRecord(CameraSensor::front)};
    for (const auto sensor : {CameraSensor::ultraWide, CameraSensor::wide, CameraSensor::tele}) {
        const auto [type, position] = deviceOf(sensor);
        if (camera.isCaptureDeviceAvailable(type, position))
            available.push_back(cameraRecord(sensor));
    }
    // Zero tells the watch that the timer is off, and handleMessage() reads a zero from the watch
    // the same way.
    double timer = 0;
    if (const auto *timed = dynamic_cast<const TimedShotCapturable *>(mode.get())) {
        const auto state = timed->shotTimerState();
        if (state.kind != TimedShotState::Kind::off)
            timer = state.seconds;
    }
    // The enum's number itself goes over the link, and "modeSwitched" brings the same numbers
    // back, so renumbering the modes changes what the watch understands.
    context["appMode"] = std::int64_t(mode->captureModeType());
    context["isRecording"] = mode->isCapturing();
    context["currentCamera"] = cameraRecord(current);
    context["availableCameras"] = std::move(available);
    context["timerActivated"] = timer;
    context["isRAW"] = mode->currentPhotoCodec().type() == camera::PhotoCodecType::raw;
    context["appOpen"] = presenter->appIsActive();
    // The time makes a context differ from the one before it even when no other value has changed.
    context["transferTime"] = std::chrono::system_clock::now();
    return context;
}

void WatchLink::sendWatchContext()
{
    // A context that comes up before activation is dropped, not kept; the next call builds a new
    // one.
    if (session_->activationState() != watch::ActivationState::activated)
        return;
    debouncer_.update(makeContext());
}

void WatchLink::sendMessage(const watch::Dictionary &message)
{
    if (session_->activationState() == watch::ActivationState::activated)
        session_->sendMessage(message);
}

// The keys are independent and one message may carry several, handled in the order below. An
// action therefore sees the effect of those before it: a timer sent along with a mode switch is
// meant for the mode current after the switch.
void WatchLink::handleMessage(const watch::Dictionary &message)
{
    auto presenter = presenter_.lock();
    if (!presenter)
        return;
    if (isTrue(message, "capturePressed")) {
        (void)presenter->currentCaptureMode()->shutterPressed();
        logWatchEvent("watch_capture_photo");
    }
    if (message.contains("modeSwitched")) {
        // The value is checked before the cast, since converting a double that does not fit an int
        // is undefined. 2.0 passes; 2.5, -1, 4 and NaN are refused. A value that is no number is
        // logged as -1.
        const auto raw = numberOf(message, "modeSwitched");
        // A mode the app does not have ends the message.
        if (!raw || !std::isfinite(*raw) || *raw != std::floor(*raw) || *raw < 0 || *raw > 3) {
            OSLogging::network().info("Watch message refused: no capture mode {}", raw.value_or(-1));
            return;
        }
        presenter->changeCaptureMode(static_cast<CaptureModeType>(int(*raw)));
        logWatchEvent("watch_changed_mode");
    }
    if (isTrue(message, "flipCamera")) {
        presenter->flipCamera();
        logWatchEvent("watch_changed_camera");
    }
    // The same whole-number test as for the mode, but a bad value skips only this key and the rest
    // of the message is still handled.
    if (const auto raw = numberOf(message, "setCamera");
        raw && std::isfinite(*raw) && *raw == std::floor(*raw) && *raw >= 0 && *raw <= 3) {
        auto sensor = static_cast<CameraSensor>(int(*raw));
        const auto &camera = *presenter->cameraModel()->camera();
        // A back lens the phone lacks becomes the wide one: tele on a phone without it switches to
        // wide.
        if (sensor == CameraSensor::tele || sensor == CameraSensor::ultraWide) {
            const auto [type, position] = deviceOf(sensor);
            if (!camera.isCaptureDeviceAvailable(type, position))
                sensor = CameraSensor::wide;
        }
        presenter->switchSensor(sensor);
        logWatchEvent("watch_changed_camera");
    }
    if (const auto seconds = numberOf(message, "timerActivated");
        seconds && std::isfinite(*seconds) && *seconds >= 0 && *seconds <= kLongestWatchTimer) {
        // The event is logged only if the current mode has a timer. A value of 0 turns it off and
        // 5 sets five seconds.
        if (auto *timed = dynamic_cast<TimedShotCapturable *>(presenter->currentCaptureMode().get())) {
            timed->setShotTimerState(*seconds == 0 ? TimedShotState::off() : TimedShotState::on(*seconds));
            logWatchEvent("watch_changed_timer");
        }
    }
    if (const auto zoom = numberOf(message, "setZoom")) {
        const auto &camera = *presenter->cameraModel()->camera();
        // Out-of-range values are dropped, not clamped: with a maximum of 6, 6 is applied and 6.1
        // is ignored. Raw capture takes no zoom from the watch.
        const bool inRange = std::isfinite(*zoom) && *zoom >= 1 && *zoom <= camera.maxAvailableZoom();
        if (inRange && presenter->currentCaptureMode()->currentPhotoCodec().type() != camera::PhotoCodecType::raw)
            presenter->cameraModel()->camera()->setZoomFactor(*zoom, {});
    }
}

// Gives back one slot claimed in sendPreviewFrame() and must run exactly once for each claim. It
// goes through the main queue, so a busy main thread also slows the supply of frames.
void WatchLink::releaseFrame()
{
    std::weak_ptr<WatchLink> weak = weak_from_this();
    platform::dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock())
            self->framesInFlight_.fetch_sub(1);
    });
}

// Claims a slot, then shrinks, turns and encodes the frame, and sends it. Every way out after the
// claim has to release the slot; one missed release lowers the limit for good, and three stop the
// preview.
void WatchLink::sendPreviewFrame(const platform::gpu::Texture &texture)
{
    if (!session_->isReachable())
        return;
    // Three in flight at most: the frame is dropped, not queued.
    int inFlight = framesInFlight_.load();
    // A failed exchange reloads inFlight, so the limit is tested again before the next try. Two
    // threads that both see 2 cannot both move it to 3.
    do {
        if (inFlight >= kMaxFramesInFlight)
            return;
    } while (!framesInFlight_.compare_exchange_weak(inFlight, inFlight + 1));
    namespace image = platform::image;
    std::optional<watch::Bytes> jpeg;
    if (auto frame = image::Image::fromTexture(texture, image::ColorSpace::sRGB)) {
        const auto turns = watchPreviewQuarterTurns(OrientationManager::shared().deviceOrientation.load());
        auto small = watchPreviewPixels(frame->width(), frame->height(), frame->rgba(), turns);
        // Made once, reused for later frames and deliberately never destroyed, so no frame can
        // meet a destroyed context while the process exits.
        static const std::shared_ptr<image::Context> &context =
            *new std::shared_ptr<image::Context>(image::Context::make(platform::gpu::Device::systemDefault()));
        if (auto bytes = context->jpegRepresentation(image::Image(small.width, small.height, std::move(small.rgba),
                                                                  image::ColorSpace::sRGB),
                                                     image::ColorSpace::sRGB, 0.4))
            jpeg = std::move(*bytes);
    }
    if (!jpeg) {
        releaseFrame();
        return;
    }
    // Taken after the encoding, so the logged time covers the sending and the reply but not the
    // work on the picture.
    const auto start = std::chrono::steady_clock::now();
    std::weak_ptr<WatchLink> weak = weak_from_this();
    // Both handlers below get a copy, so the count stays right only if one of them runs for each
    // message. The weak pointer keeps a late reply from holding the link alive.
    auto release = [weak] {
        if (auto self = weak.lock())
            self->releaseFrame();
    };
    // Encoding takes time and the watch may have gone out of reach since the first test.
    if (!session_->isReachable()) {
        release();
        return;
    }
    session_->sendMessageData(
        std::move(*jpeg),
        [release, start](const watch::Bytes &) {
            release();
            OSLogging::network().debug("Time spent sending frame to watch {}",
                                       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        },
        [release](const watch::SessionError &error) {
            release();
            OSLogging::network().debug("Error sending watch message: {}", error.description);
        });
}

// ---- the session's reports

void WatchLink::activationDidComplete(watch::Session &, watch::ActivationState state,
                                      const std::optional<watch::SessionError> &)
{
    if (state != watch::ActivationState::activated)
        return;
    std::weak_ptr<WatchLink> weak = weak_from_this();
    // Frames start to flow only from here. If the presenter or its image model is missing at
    // activation, no preview callback is set, though the event is still logged.
    if (auto presenter = presenter_.lock(); presenter && presenter->imageProcessingModel())
        presenter->imageProcessingModel()->viewfinderEngine()->setWatchCallback([weak](const patinor::TextureRef &texture) {
            if (auto self = weak.lock(); self && texture)
                self->sendPreviewFrame(*texture);
        });
    logWatchEvent("watch_connection_state", {{"state", true}});
}

// Uses the event name of a completed activation with state false. The viewfinder's callback stays
// in place, and sendPreviewFrame() drops frames while the session is unreachable.
void WatchLink::sessionDidBecomeInactive(watch::Session &) { logWatchEvent("watch_connection_state", {{"state", false}}); }

void WatchLink::sessionDidDeactivate(watch::Session &) { logWatchEvent("watch_connection_state", {{"state", false}}); }

void WatchLink::sessionReachabilityDidChange(watch::Session &session)
{
    if (!session.isReachable())
        return;
    std::weak_ptr<WatchLink> weak = weak_from_this();
    // The context is built from presenter state, so it is made on the main queue. It brings a
    // watch that has come back into reach up to date without waiting for the next change.
    platform::dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock())
            self->sendWatchContext();
    });
}

// Messages that arrive while the app is not active are dropped, not kept for later. The block
// takes its own copy of the message, as the reference may not outlive this call.
void WatchLink::didReceiveMessage(watch::Session &, const watch::Dictionary &message)
{
    auto presenter = presenter_.lock();
    if (!presenter || !presenter->appIsActive())
        return;
    std::weak_ptr<WatchLink> weak = weak_from_this();
    platform::dispatch::Queue::main()->async([weak, message] {
        if (auto self = weak.lock())
            self->handleMessage(message);
    });
}

// ---- preview pixels

int watchPreviewQuarterTurns(int deviceOrientation)
{
    // A quarter turn clockwise upright the sensor's frame in portrait; the device's
    // own turn comes off it.
    switch (deviceOrientation) {
    // Counted from the default of one turn, modulo 4: orientation 2 adds two (3), 3 takes one off
    // (0) and 4 adds one (2). Portrait, flat and unknown use the default.
    case 2: return 3;
    case 3: return 0;
    case 4: return 2;
    default: return 1;
    }
}

// Shrinks the frame to about a fifth of each side by averaging, then turns the small picture,
// which moves far fewer pixels than turning the full frame.
WatchPreviewPixels watchPreviewPixels(int width, int height, const std::vector<float> &rgba, int quarterTurns)
{
    WatchPreviewPixels out;
    // Bad sizes or too short a buffer give an empty picture. The product is worked out in size_t
    // so that large sides do not overflow an int.
    if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * std::size_t(height) * 4)
        return out;
    // 1920 x 1080 becomes 384 x 216; a side under 5 pixels still gives 1.
    const int sw = std::max(1, width / 5), sh = std::max(1, height / 5);
    // Box average of each output pixel's source block.
    std::vector<float> small(std::size_t(sw) * std::size_t(sh) * 4, 0.0f);
    for (int y = 0; y < sh; ++y) {
        // Scaling the bounds leaves no remainder over: a height of 12 gives two rows, from 0 to 6
        // and from 6 to 12. The max keeps at least one source row in a block, so the divisor below
        // cannot be zero.
        const int y0 = y * height / sh, y1 = std::max(y0 + 1, (y + 1) * height / sh);
        for (int x = 0; x < sw; ++x) {
            const int x0 = x * width / sw, x1 = std::max(x0 + 1, (x + 1) * width / sw);
            float sum[4] = {0, 0, 0, 0};
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += rgba[(std::size_t(yy) * std::size_t(width) + std::size_t(xx)) * 4 + std::size_t(c)];
            const float n = float((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 4; ++c)
                small[(std::size_t(y) * std::size_t(sw) + std::size_t(x)) * 4 + std::size_t(c)] = sum[c] / n;
        }
    }
    // Brings negative and large counts into 0 to 3: -1 becomes 3 and 5 becomes 1. A plain % would
    // leave -1 negative.
    const int turns = ((quarterTurns % 4) + 4) % 4;
    const bool swap = turns % 2 == 1;
    out.width = swap ? sh : sw;
    out.height = swap ? sw : sh;
    out.rgba.resize(small.size());
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            int ox = x, oy = y;
            // For a 3 x 2 picture and one turn, the top left pixel (0, 0) goes to (1, 0), the top
            // right of a 2 x 3 result. With three turns it goes to (0, 2), the bottom left.
            switch (turns) {
            case 1: ox = sh - 1 - y; oy = x; break;          // clockwise
            case 2: ox = sw - 1 - x; oy = sh - 1 - y; break;
            case 3: ox = y; oy = sw - 1 - x; break;
            default: break;
            }
            // The target row is out.width long and the source row sw; the two differ after an odd
            // turn of a picture that is not square.
            for (int c = 0; c < 4; ++c)
                out.rgba[(std::size_t(oy) * std::size_t(out.width) + std::size_t(ox)) * 4 + std::size_t(c)] =
                    small[(std::size_t(y) * std::size_t(sw) + std::size_t(x)) * 4 + std::size_t(c)];
        }
    return out;
}

// ---- the presenter's calls

void CameraPresenter::sendWatchContext()
{
    if (watchLink_)
        watchLink_->sendWatchContext();
}

// The shortcut is donated whether or not there is a watch; only the message depends on the link.
void CameraPresenter::sendCaptureEventToWatch()
{
    if (auto d = captureDelegate())
        d->donateShortcut(currentCaptureMode());
    if (watchLink_)
        watchLink_->sendMessage({{"photoCaptured", true}});
}

void CameraPresenter::flipCamera()
{
    auto mode = currentCaptureMode();
    if (mode->isCapturing())
        return;
    const auto device = cameraModel_->camera()->device();
    // Any back camera, or no device at all, flips to the front, and the front flips to wide. The
    // back lens used before is not remembered: tele, front, then wide.
    const bool toFront = !device || device->position() != platform::capture::DevicePosition::front;
    switchSensor(toFront ? CameraSensor::front : CameraSensor::wide);
}

}  // namespace app
