/*
 * Implements the capture session, its inputs, outputs and connections, and the notifications it
 * posts. A configuration or run-state change is decided under the session's state mutex as a Plan,
 * and carryOut then applies it to devices and drivers with that mutex released. A driver's frames
 * come back through route, which stamps their colour attachments, wraps them in a SampleBuffer and
 * hands them to the video data outputs, which forward them to delegates on their dispatch queues,
 * and to the photo outputs. The set of streaming devices ties the two directions together: frames
 * and errors from a device outside it are ignored. The locks have an order: `work` is taken before
 * the state mutex, and the outputs' and connections' own mutexes come after both.
 */
#include <Platform/Capture/Backend.h>
#include <Platform/Capture/Session.h>
#include <Platform/Capture/internal/DeviceDriver.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>

namespace platform::capture {

// Inputs.

std::expected<std::shared_ptr<DeviceInput>, CaptureError> DeviceInput::make(std::shared_ptr<Device> device)
{
    // The null test comes first because the backend is handed the device by reference. A refusal
    // by the backend is passed on unchanged, and no input is created in that case.
    if (!device)
        return std::unexpected(CaptureError(CaptureError::Code::deviceNotAvailable, "No device"));
    if (auto refused = backend()->willOpen(*device); !refused)
        return std::unexpected(refused.error());
    return std::shared_ptr<DeviceInput>(new DeviceInput(std::move(device)));
}

std::string DeviceInput::description() const
{
    return fmt::format("<DeviceInput {}>", device_->description());
}

// Connections.

struct Connection::State {
    // Guards the fields below. The support flags live in Connection itself, are set in its
    // constructor and are read without this lock in activeVideoStabilizationMode.
    mutable std::mutex mutex;
    bool enabled = true;
    VideoOrientation orientation = VideoOrientation::landscapeRight;
    bool automaticMirroring = true;
    bool mirrored = false;
    VideoStabilizationMode preferred = VideoStabilizationMode::off;
    // Weak, so a connection does not keep a camera alive. Each reader has to lock it and cope with
    // a null device.
    std::weak_ptr<Device> device;
};

Connection::Connection(MediaType mediaType, bool orientationSupported, bool mirroringSupported,
                       bool stabilizationSupported)
    : mediaType_(mediaType), orientationSupported_(orientationSupported), mirroringSupported_(mirroringSupported),
      stabilizationSupported_(stabilizationSupported), s_(std::make_shared<State>())
{
}

bool Connection::isEnabled() const
{
    std::lock_guard lock(s_->mutex);
    return s_->enabled;
}

void Connection::setEnabled(bool enabled)
{
    std::lock_guard lock(s_->mutex);
    s_->enabled = enabled;
}

VideoOrientation Connection::videoOrientation() const
{
    std::lock_guard lock(s_->mutex);
    return s_->orientation;
}

// A connection without orientation support ignores the call silently, so the getter keeps
// returning landscapeRight, the initial value.
void Connection::setVideoOrientation(VideoOrientation orientation)
{
    std::lock_guard lock(s_->mutex);
    if (orientationSupported_)
        s_->orientation = orientation;
}

bool Connection::automaticallyAdjustsVideoMirroring() const
{
    std::lock_guard lock(s_->mutex);
    return s_->automaticMirroring;
}

void Connection::setAutomaticallyAdjustsVideoMirroring(bool automatic)
{
    std::lock_guard lock(s_->mutex);
    s_->automaticMirroring = automatic;
}

bool Connection::isVideoMirrored() const
{
    std::lock_guard lock(s_->mutex);
    // With automatic mirroring the answer is worked out at each call from the device's position,
    // true for a front camera and false for any other or for no device. The stored `mirrored`
    // value is kept but not consulted until automatic mirroring is switched off.
    if (s_->automaticMirroring) {
        auto device = s_->device.lock();
        return device && device->position() == DevicePosition::front;
    }
    return s_->mirrored;
}

// Takes effect only once automatic mirroring is off, so a caller must call
// setAutomaticallyAdjustsVideoMirroring(false) first. In the other order the value is dropped, not
// remembered for later.
void Connection::setVideoMirrored(bool mirrored)
{
    std::lock_guard lock(s_->mutex);
    if (mirroringSupported_ && !s_->automaticMirroring)
        s_->mirrored = mirrored;
}

VideoStabilizationMode Connection::preferredVideoStabilizationMode() const
{
    std::lock_guard lock(s_->mutex);
    return s_->preferred;
}

void Connection::setPreferredVideoStabilizationMode(VideoStabilizationMode mode)
{
    std::lock_guard lock(s_->mutex);
    s_->preferred = mode;
}

// Resolves the preferred mode against what the device's active format supports at this moment, so
// the result can change when the format does. A preferred mode the format lacks gives off, not
// some lesser mode, and automatic gives standard or off.
VideoStabilizationMode Connection::activeVideoStabilizationMode() const
{
    std::shared_ptr<Device> device;
    VideoStabilizationMode preferred;
    {
        // Copies what is needed and releases the lock, so that the device is queried without this
        // connection's mutex held.
        std::lock_guard lock(s_->mutex);
        device = s_->device.lock();
        preferred = s_->preferred;
    }
    if (!stabilizationSupported_ || !device)
        return VideoStabilizationMode::off;
    const auto format = device->activeFormat();
    if (!format)
        return VideoStabilizationMode::off;
    if (preferred == VideoStabilizationMode::automatic)
        return format->isVideoStabilizationModeSupported(VideoStabilizationMode::standard)
                   ? VideoStabilizationMode::standard
                   : VideoStabilizationMode::off;
    return format->isVideoStabilizationModeSupported(preferred) ? preferred : VideoStabilizationMode::off;
}

void Connection::setDevice(std::weak_ptr<Device> device)
{
    std::lock_guard lock(s_->mutex);
    s_->device = std::move(device);
}

std::shared_ptr<Device> Connection::device() const
{
    std::lock_guard lock(s_->mutex);
    return s_->device.lock();
}

std::string Connection::description() const
{
    // Each getter takes the lock on its own, so the text is not a single snapshot: a setter
    // running at the same time can change one value between two of them. Holding the lock across
    // this call would take it twice on one thread.
    return fmt::format("<Connection {} {} orientation:{} mirrored:{} stabilization:{}>", text(mediaType_),
                       isEnabled() ? "enabled" : "disabled", std::int32_t(videoOrientation()), int(isVideoMirrored()),
                       std::int32_t(activeVideoStabilizationMode()));
}

// Outputs.

std::shared_ptr<Connection> Output::connection(MediaType mediaType) const
{
    // An output has at most one connection, and asking for another medium than its own gives null,
    // the same answer as for an output that is not linked.
    std::lock_guard lock(mutex_);
    return connection_ && connection_->mediaType() == mediaType ? connection_ : nullptr;
}

std::vector<std::shared_ptr<Connection>> Output::connections() const
{
    std::lock_guard lock(mutex_);
    if (!connection_)
        return {};
    return {connection_};
}

// Session links and unlinks outputs through this, null meaning unlinked. Callers that fetched the
// old connection keep a valid object, but connection() no longer returns it.
void Output::setConnection(std::shared_ptr<Connection> connection)
{
    std::lock_guard lock(mutex_);
    connection_ = std::move(connection);
}

// Held by shared_ptr so that a block waiting on the delegate's queue can refer to it weakly and
// still run after the output is gone.
struct VideoDataOutput::Impl {
    std::mutex mutex;
    std::weak_ptr<SampleBufferDelegate> delegate;    // guarded by mutex
    std::shared_ptr<dispatch::Queue> queue;          // guarded by mutex
    std::optional<VideoSettings> settings;           // guarded by mutex
    bool discardsLateFrames = true;                  // guarded by mutex
    // Frames queued for didOutput whose block has not finished yet. It is atomic because deliver
    // raises it and the block on the delegate's queue lowers it, neither of them under the mutex.
    std::atomic<int> inFlight{0};
};

VideoDataOutput::VideoDataOutput() : d(std::make_shared<Impl>()) {}

std::shared_ptr<VideoDataOutput> VideoDataOutput::make()
{
    return std::shared_ptr<VideoDataOutput>(new VideoDataOutput);
}

// Delegate and queue are replaced under one lock, so deliver reads a matching pair. Both are
// needed for delivery: a null queue or an expired delegate means frames are skipped without a
// didDrop. Blocks already queued keep the old delegate.
void VideoDataOutput::setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate,
                                              std::shared_ptr<dispatch::Queue> queue)
{
    std::lock_guard lock(d->mutex);
    d->delegate = std::move(delegate);
    d->queue = std::move(queue);
}

std::optional<VideoDataOutput::VideoSettings> VideoDataOutput::videoSettings() const
{
    std::lock_guard lock(d->mutex);
    return d->settings;
}

void VideoDataOutput::setVideoSettings(std::optional<VideoSettings> settings)
{
    std::lock_guard lock(d->mutex);
    d->settings = std::move(settings);
}

// When the device's active format is neither 420v nor 420f, that format is the only one offered.
// Otherwise, and also while no device is connected, the choice is the two 420 formats and BGRA.
std::vector<FourCharCode> VideoDataOutput::availableVideoPixelFormatTypes() const
{
    auto connection = this->connection(MediaType::video);
    auto device = connection ? connection->device() : nullptr;
    auto format = device ? device->activeFormat() : nullptr;
    const auto format8 = {media::fourCC("420v"), media::fourCC("420f")};
    if (format && std::find(format8.begin(), format8.end(), format->pixelFormat) == format8.end())
        return {format->pixelFormat};
    return {media::fourCC("420v"), media::fourCC("420f"), media::fourCC("BGRA")};
}

bool VideoDataOutput::alwaysDiscardsLateVideoFrames() const
{
    std::lock_guard lock(d->mutex);
    return d->discardsLateFrames;
}

void VideoDataOutput::setAlwaysDiscardsLateVideoFrames(bool discard)
{
    std::lock_guard lock(d->mutex);
    d->discardsLateFrames = discard;
}

// Zero stands for no preference, both when no settings were given and when they lack the pixel
// format key. Session::Impl::carryOut then falls back to the active format's own pixel format.
FourCharCode VideoDataOutput::requestedPixelFormat() const
{
    std::lock_guard lock(d->mutex);
    if (!d->settings)
        return 0;
    auto it = d->settings->find(kPixelFormatKey);
    return it == d->settings->end() ? 0 : FourCharCode(it->second);
}

std::vector<VideoCodecType> VideoDataOutput::availableVideoCodecTypesForAssetWriter(const std::string &fileType) const
{
    if (fileType != "mov")
        return {VideoCodecType::h264(), VideoCodecType::hevc()};
    return {VideoCodecType::hevc(),        VideoCodecType::h264(),         VideoCodecType::jpeg(),
            VideoCodecType::proRes422(),   VideoCodecType::proRes422HQ(),  VideoCodecType::proRes422LT(),
            VideoCodecType::proRes422Proxy(), VideoCodecType::proRes4444()};
}

// Called by Session::Impl::route for each frame, without the session's mutex held. The frame goes
// to didOutput when no earlier one is pending and to didDrop otherwise; either way the delegate is
// called from the queue, not from here.
void VideoDataOutput::deliver(const SampleBuffer &buffer)
{
    auto connection = this->connection(MediaType::video);
    if (!connection || !connection->isEnabled())
        return;
    std::shared_ptr<SampleBufferDelegate> delegate;
    std::shared_ptr<dispatch::Queue> queue;
    {
        std::lock_guard lock(d->mutex);
        delegate = d->delegate.lock();
        queue = d->queue;
    }
    if (!delegate || !queue)
        return;
    // The queued blocks hold the delegate weakly, so a pending frame does not prolong its life.
    // One destroyed before its block runs simply misses the call.
    std::weak_ptr<SampleBufferDelegate> weakDelegate = delegate;
    // For example, frame 1 finds 0 and raises the count to 1. If frame 2 arrives before didOutput
    // has returned for frame 1, it finds 1 and goes to didDrop, which leaves the count alone. Once
    // the block of frame 1 ends, the count is 0 again and frame 3 is delivered.
    if (d->inFlight.load() > 0) {
        // The reason is attached to a copy, because the caller passes the same buffer on to the
        // other outputs, where the frame may not be late.
        SampleBuffer dropped = buffer;
        dropped.attachments[media::sample_attachment_key::droppedFrameReason] =
            std::string(media::dropped_frame_reason::frameWasLate);
        queue->async([weakDelegate, buffer = std::move(dropped), connection] {
            if (auto delegate = weakDelegate.lock())
                delegate->didDrop(buffer, *connection);
        });
        return;
    }
    // Raised before the block is queued. If it were raised afterwards, a fast queue could lower
    // the count first.
    ++d->inFlight;
    std::weak_ptr<Impl> weakImpl = d;
    queue->async([weakDelegate, weakImpl, buffer, connection] {
        if (auto delegate = weakDelegate.lock())
            delegate->didOutput(buffer, *connection);
        // Lowered even when the delegate has gone. Otherwise the count would stay above 0 and each
        // later frame would be dropped, even after a new delegate is set.
        if (auto impl = weakImpl.lock())
            --impl->inFlight;
    });
}

std::shared_ptr<AudioDataOutput> AudioDataOutput::make()
{
    return std::shared_ptr<AudioDataOutput>(new AudioDataOutput);
}

void AudioDataOutput::setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate,
                                              std::shared_ptr<dispatch::Queue> queue)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

void AudioDataOutput::deliver(const SampleBuffer &buffer)
{
    std::shared_ptr<SampleBufferDelegate> delegate;
    std::shared_ptr<dispatch::Queue> queue;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
        queue = queue_;
    }
    if (!delegate || !queue)
        return;
    auto connection = this->connection(MediaType::audio);
    if (connection && !connection->isEnabled())
        return;
    // An output that no session has linked still delivers, with a temporary connection that
    // supports no orientation, mirroring or stabilization. Only an existing connection that is
    // disabled stops the audio.
    if (!connection)
        connection = std::make_shared<Connection>(MediaType::audio, false, false, false);
    std::weak_ptr<SampleBufferDelegate> weakDelegate = delegate;
    queue->async([weakDelegate, buffer, connection] {
        if (auto delegate = weakDelegate.lock())
            delegate->didOutput(buffer, *connection);
    });
}

std::shared_ptr<PhotoOutput> PhotoOutput::make()
{
    return std::shared_ptr<PhotoOutput>(new PhotoOutput);
}

// The session sets the device when it links the output and passes null when the output or its
// input goes away. The capability queries below answer from this device, so their results can
// change whenever the session's inputs do.
void PhotoOutput::setDevice(std::shared_ptr<Device> device)
{
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
}

std::vector<FlashMode> PhotoOutput::supportedFlashModes() const
{
    std::lock_guard lock(mutex_);
    if (device_ && device_->hasFlash())
        return {FlashMode::off, FlashMode::on, FlashMode::automatic};
    return {FlashMode::off};
}

namespace {
// RAW pixel formats: Bayer RAW of the four CFA layouts, and the Apple ProRAW code.
constexpr FourCharCode kBayerRGGB14 = media::fourCC("rgg4");
constexpr FourCharCode kProRAW = media::fourCC("l64r");

// Looks at the device type alone; the callers add their own conditions on position. Types not
// listed here offer no RAW at all.
bool rawCapable(const Device &device)
{
    const auto type = device.deviceType();
    return type == DeviceType::builtInWideAngleCamera || type == DeviceType::builtInTelephotoCamera ||
           type == DeviceType::builtInUltraWideCamera || type == DeviceType::builtInTripleCamera ||
           type == DeviceType::builtInDualWideCamera || type == DeviceType::builtInDualCamera;
}
}  // namespace

// The same conditions as those under which availableRawPhotoPixelFormatTypes lists kProRAW: a
// RAW-capable back camera other than builtInDualCamera. The two must be changed together, or the
// output would claim support for a format it does not list.
bool PhotoOutput::isAppleProRAWSupported() const
{
    std::lock_guard lock(mutex_);
    return device_ && device_->position() == DevicePosition::back && rawCapable(*device_) &&
           device_->deviceType() != DeviceType::builtInDualCamera;
}

std::vector<FourCharCode> PhotoOutput::availableRawPhotoPixelFormatTypes() const
{
    std::vector<FourCharCode> formats;
    std::lock_guard lock(mutex_);
    if (!device_ || !rawCapable(*device_))
        return formats;
    const auto type = device_->deviceType();
    const bool multiLens = type == DeviceType::builtInTripleCamera || type == DeviceType::builtInDualWideCamera ||
                           type == DeviceType::builtInDualCamera;
    // Bayer RAW is offered by the single-lens types and not by the combined ones. So a back
    // wide-angle camera lists both formats, a front one only Bayer, a back triple camera only
    // ProRAW, and builtInDualCamera none.
    if (!multiLens)
        formats.push_back(kBayerRGGB14);
    if (device_->position() == DevicePosition::back && type != DeviceType::builtInDualCamera)
        formats.push_back(kProRAW);
    return formats;
}

bool PhotoOutput::isAppleProRAWPixelFormat(FourCharCode format)
{
    return format == kProRAW;
}

bool PhotoOutput::isAutoDeferredPhotoDeliverySupported() const
{
    std::lock_guard lock(mutex_);
    return device_ && device_->position() == DevicePosition::back;
}

bool PhotoOutput::isAutoDeferredPhotoDeliveryEnabled() const
{
    std::lock_guard lock(mutex_);
    return autoDeferred_;
}

void PhotoOutput::setAutoDeferredPhotoDeliveryEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    autoDeferred_ = enabled;
}

bool PhotoOutput::isResponsiveCaptureSupported() const
{
    std::lock_guard lock(mutex_);
    return device_ && device_->position() == DevicePosition::back;
}

bool PhotoOutput::isResponsiveCaptureEnabled() const
{
    std::lock_guard lock(mutex_);
    return responsive_;
}

void PhotoOutput::setResponsiveCaptureEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    responsive_ = enabled;
}

// Depends on the responsive-capture switch and not on the device: this is true exactly while
// isResponsiveCaptureEnabled() is.
bool PhotoOutput::isFastCapturePrioritizationSupported() const
{
    std::lock_guard lock(mutex_);
    return responsive_;
}

bool PhotoOutput::isFastCapturePrioritizationEnabled() const
{
    std::lock_guard lock(mutex_);
    return fastCapture_;
}

void PhotoOutput::setFastCapturePrioritizationEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    fastCapture_ = enabled;
}

QualityPrioritization PhotoOutput::maxPhotoQualityPrioritization() const
{
    std::lock_guard lock(mutex_);
    return maxQuality_;
}

void PhotoOutput::setMaxPhotoQualityPrioritization(QualityPrioritization quality)
{
    std::lock_guard lock(mutex_);
    maxQuality_ = quality;
}

bool PhotoOutput::isHighResolutionCaptureEnabled() const
{
    std::lock_guard lock(mutex_);
    return highResolution_;
}

void PhotoOutput::setHighResolutionCaptureEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    highResolution_ = enabled;
}

bool PhotoOutput::isAppleProRAWEnabled() const
{
    // The support check locks mutex_ itself, so it has to finish before the lock below is taken.
    const bool supported = isAppleProRAWSupported();
    std::lock_guard lock(mutex_);
    // Support is checked again on reading because the device may have changed since the flag was
    // set. After a switch from a back to a front camera this reads false, and with the back camera
    // linked again it reads true without another call to the setter.
    return supported && proRaw_;
}

void PhotoOutput::setAppleProRAWEnabled(bool enabled)
{
    const bool supported = isAppleProRAWSupported();
    std::lock_guard lock(mutex_);
    // Enabling without support stores false, so the flag does not come on by itself when a
    // suitable device is linked later.
    proRaw_ = enabled && supported;
}

// Notifications.

namespace {
// One registry serves all sessions. Handlers are held by shared_ptr so that post can copy the
// pointers out and call them without the lock.
struct NotificationRegistry {
    std::mutex mutex;
    std::map<ObservationId, std::pair<const Session *, std::shared_ptr<SessionNotificationCenter::Handler>>>
        handlers;  // guarded by mutex
    ObservationId nextId = 1;
};

// Never destroyed: a camera released on a pool thread while the process exits
// still removes its observers.
NotificationRegistry &registry()
{
    static NotificationRegistry &instance = *new NotificationRegistry;
    return instance;
}
}  // namespace

// A null session subscribes to the notifications of all sessions. The returned id is what
// removeObserver needs; ids count up from 1 and are not reused after a removal.
ObservationId SessionNotificationCenter::addObserver(const Session *session, Handler handler)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    const auto id = r.nextId++;
    r.handlers.emplace(id, std::make_pair(session, std::make_shared<Handler>(std::move(handler))));
    return id;
}

void SessionNotificationCenter::removeObserver(ObservationId id)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    r.handlers.erase(id);
}

// Calls the handlers on the posting thread, one after another in order of registration, and
// returns when the last is done. The session code posts with `work` held and its state mutex free,
// so a handler may read or change the session from the same thread, while a slow handler holds up
// changes made from other threads.
void SessionNotificationCenter::post(const SessionNotification &notification)
{
    // The handlers are collected under the lock and called after it, so that one may add or remove
    // observers. A handler removed while a notification is being posted can therefore still
    // receive that one.
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        auto &r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto &[id, entry] : r.handlers)
            if (!entry.first || entry.first == notification.session)
                handlers.push_back(entry.second);
    }
    for (const auto &handler : handlers)
        (*handler)(notification);
}

// Sessions.

namespace {
// The colour attachments of a frame in a colour space.
void stampColorSpace(media::PixelBuffer &pixels, ColorSpace colorSpace)
{
    using namespace media;
    // P3 differs from the default only in its primaries, and the two wide spaces share the BT.2020
    // primaries and matrix. Log frames carry their curve under logTransferFunction and get no
    // transferFunction from here.
    switch (colorSpace) {
    case ColorSpace::P3_D65:
        pixels.setAttachment(attachment_key::colorPrimaries, std::string(color_primaries::p3_d65));
        pixels.setAttachment(attachment_key::transferFunction, std::string(transfer_function::itu_r_709_2));
        pixels.setAttachment(attachment_key::yCbCrMatrix, std::string(ycbcr_matrix::itu_r_709_2));
        break;
    case ColorSpace::HLG_BT2020:
        pixels.setAttachment(attachment_key::colorPrimaries, std::string(color_primaries::itu_r_2020));
        pixels.setAttachment(attachment_key::transferFunction, std::string(transfer_function::itu_r_2100_hlg));
        pixels.setAttachment(attachment_key::yCbCrMatrix, std::string(ycbcr_matrix::itu_r_2020));
        break;
    case ColorSpace::appleLog:
        pixels.setAttachment(attachment_key::colorPrimaries, std::string(color_primaries::itu_r_2020));
        pixels.setAttachment(attachment_key::logTransferFunction, std::string(transfer_function::appleLog));
        pixels.setAttachment(attachment_key::yCbCrMatrix, std::string(ycbcr_matrix::itu_r_2020));
        break;
    default:
        pixels.setAttachment(attachment_key::colorPrimaries, std::string(color_primaries::itu_r_709_2));
        pixels.setAttachment(attachment_key::transferFunction, std::string(transfer_function::itu_r_709_2));
        pixels.setAttachment(attachment_key::yCbCrMatrix, std::string(ycbcr_matrix::itu_r_709_2));
        break;
    }
}
}  // namespace

// The session decides under its state mutex and calls out (device locks and
// formats, observers, drivers and their streams) only after releasing it, so that
// anything those call back into (an observer reading the preset, a frame arriving)
// finds the session free. Decisions and their calls are serialised by `work`, a
// recursive mutex, so that a change made from inside a call-out (an observer that
// sets the preset) runs at once instead of deadlocking.
struct Session::Impl : std::enable_shared_from_this<Session::Impl> {
    // Set by the Session constructor. Impl uses it only to name the session in the notifications
    // it posts.
    Session *owner = nullptr;
    // Held for the whole of a change, call-outs included, and taken before `mutex`. Code that
    // already holds `mutex`, such as the body of a decision, must not take it.
    std::recursive_mutex work;
    mutable std::mutex mutex;
    // Number of open beginConfiguration calls. While it is above 0, decideChange links the outputs
    // but leaves the preset and the streams alone.
    int configurationDepth = 0;                      // guarded by mutex
    // Set when the preset or the inputs change and kept through a configuration block, so that the
    // outermost commit still knows a format has to be chosen.
    bool presetChanged = false;                      // guarded by mutex
    SessionPreset preset = SessionPreset::high();    // guarded by mutex
    std::vector<std::shared_ptr<Input>> inputs;      // guarded by mutex
    std::vector<std::shared_ptr<Output>> outputs;    // guarded by mutex
    bool running = false;                            // guarded by mutex
    bool interrupted = false;                        // guarded by mutex
    bool wideColor = true;                           // guarded by mutex
    bool usesAppAudioSession = true;                 // guarded by mutex
    bool configuresAppAudioSession = true;           // guarded by mutex
    std::vector<std::shared_ptr<CaptureControl>> controls;  // guarded by mutex
    std::weak_ptr<SessionControlsDelegate> controlsDelegate;  // guarded by mutex
    std::shared_ptr<dispatch::Queue> controlsQueue;           // guarded by mutex
    // Devices whose stream is running or about to start. A device leaves the set before its driver
    // is told to stop, so frames that still arrive in between are discarded by route.
    std::set<std::shared_ptr<Device>> streaming;     // guarded by mutex

    // What a decision asks to be done once the mutex is released.
    struct Plan {
        std::shared_ptr<Device> presetDevice;  // the preset's format goes to it
        // Meaningful only when presetDevice is set.
        SessionPreset preset;
        std::vector<std::shared_ptr<Device>> stop;
        std::vector<std::pair<std::shared_ptr<Device>, FourCharCode>> start;  // device, wanted pixel format
    };

    // The first input with a video device, or null. The caller holds `mutex`; the same goes for
    // audioDevice and for the decide functions below.
    std::shared_ptr<Device> videoDevice() const
    {
        for (const auto &input : inputs)
            if (auto deviceInput = std::dynamic_pointer_cast<DeviceInput>(input))
                if (deviceInput->device()->hasMediaType(MediaType::video))
                    return deviceInput->device();
        return nullptr;
    }

    std::shared_ptr<Device> audioDevice() const
    {
        for (const auto &input : inputs)
            if (auto deviceInput = std::dynamic_pointer_cast<DeviceInput>(input))
                if (deviceInput->device()->hasMediaType(MediaType::audio))
                    return deviceInput->device();
        return nullptr;
    }

    // Links outputs to inputs (the connections' and outputs' own locks only).
    void connect()
    {
        const auto video = videoDevice();
        const auto audio = audioDevice();
        for (const auto &output : outputs) {
            const auto media = output->mediaType();
            const auto device = media == MediaType::video ? video : audio;
            // Comes before the null test below, so that a photo output also lets go of its device
            // when the input has been removed.
            if (auto photo = std::dynamic_pointer_cast<PhotoOutput>(output))
                photo->setDevice(device);
            if (!device) {
                // Dropping the connection drops its settings too. Removing a camera and adding
                // another, even within one configuration block, gives the output a new connection
                // with default orientation, mirroring and stabilization.
                output->setConnection(nullptr);
                continue;
            }
            // An existing connection is kept and only pointed at the device again, so the settings
            // made on it survive unrelated changes such as adding another output.
            auto connection = output->connection(media);
            if (!connection) {
                const bool isVideo = media == MediaType::video;
                const bool isData = std::dynamic_pointer_cast<VideoDataOutput>(output) != nullptr;
                // Video connections support orientation and mirroring, audio ones neither.
                // Stabilization is reserved for video data outputs.
                connection = std::make_shared<Connection>(media, isVideo, isVideo, isVideo && isData);
                output->setConnection(connection);
            }
            connection->setDevice(device);
        }
    }

    // The streams the session needs now against those it runs: what to stop and
    // start. The set of streaming devices is updated as decided.
    void decideStreams(Plan &plan)
    {
        // Only the video device can be wanted, and only if a linked video data output is there to
        // receive its frames. A running session with just a photo output, or with audio alone,
        // therefore starts no stream.
        std::set<std::shared_ptr<Device>> wanted;
        FourCharCode pixelFormat = 0;
        const auto video = videoDevice();
        if (running && !interrupted && video) {
            for (const auto &output : outputs)
                if (auto data = std::dynamic_pointer_cast<VideoDataOutput>(output);
                    data && data->connection(MediaType::video)) {
                    wanted.insert(video);
                    // The first output that asks for a format decides for the whole stream. With
                    // one output asking for nothing and the next for BGRA, the stream is started
                    // in BGRA; if none asks, the value stays 0.
                    if (!pixelFormat)
                        pixelFormat = data->requestedPixelFormat();
                }
        }
        for (auto it = streaming.begin(); it != streaming.end();) {
            if (!wanted.count(*it)) {
                plan.stop.push_back(*it);
                // erase returns the next element; advancing the erased iterator instead would be
                // undefined behaviour.
                it = streaming.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto &device : wanted)
            if (streaming.insert(device).second)
                plan.start.emplace_back(device, pixelFormat);
    }

    // Stops every stream (teardown, stop, interruption, failure).
    void decideStopAll(Plan &plan)
    {
        // The list is copied out before the set is cleared, since it is all carryOut has to find
        // the streams to stop.
        plan.stop.assign(streaming.begin(), streaming.end());
        streaming.clear();
    }

    // Outputs are linked at once; the preset and the streams follow when the
    // outermost configuration block ends.
    Plan decideChange()
    {
        Plan plan;
        connect();
        if (configurationDepth > 0)
            return plan;
        // A preset change made without a video device clears the flag and does nothing more. The
        // format is still chosen later, because addInput sets the flag again.
        if (presetChanged) {
            plan.presetDevice = videoDevice();
            plan.preset = preset;
        }
        presetChanged = false;
        decideStreams(plan);
        return plan;
    }

    // The preset's format for a device, or null to keep the active one.
    static FormatPtr formatForPreset(const Device &device, const SessionPreset &preset)
    {
        if (preset == SessionPreset::inputPriority())
            return nullptr;
        const auto &formats = device.formats();
        // Takes the first format of the given size in the device's own order. If there is none the
        // result is null, and the device keeps its active format.
        auto bySize = [&](int w, int h) {
            for (const auto &format : formats)
                if (format->dimensions.width == w && format->dimensions.height == h)
                    return format;
            return FormatPtr{};
        };
        // Picks the greatest height. The strict comparison keeps the first of several equally tall
        // formats, and a device without formats gives null.
        if (preset == SessionPreset::photo()) {
            FormatPtr tallest;
            for (const auto &format : formats)
                if (!tallest || format->dimensions.height > tallest->dimensions.height)
                    tallest = format;
            return tallest;
        }
        if (preset == SessionPreset::hd1280x720())
            return bySize(1280, 720);
        if (preset == SessionPreset::hd4K3840x2160())
            return bySize(3840, 2160);
        // The remaining presets, among them high, medium and low, all ask for 1920x1080.
        return bySize(1920, 1080);
    }

    // Carries a plan out, with the mutex released (`work` held by the caller).
    // Returns the error of the first stream that could not start; the streams
    // of the plan that did not start are no longer counted as streaming.
    std::optional<CaptureError> carryOut(const Plan &plan)
    {
        // The format goes first, so that a stream started below already sees the new active
        // format, including its pixel format when no output asked for one.
        if (plan.presetDevice) {
            const auto chosen = formatForPreset(*plan.presetDevice, plan.preset);
            // The device is left as it is when the format is already active or when the
            // configuration lock is not obtained. Neither counts as a failure, and the rest of the
            // plan goes on.
            if (chosen && chosen != plan.presetDevice->activeFormat() && plan.presetDevice->lockForConfiguration()) {
                (void)plan.presetDevice->setActiveFormat(chosen);
                plan.presetDevice->unlockForConfiguration();
            }
        }
        // Old streams end before new ones begin, so when the camera is switched the two do not run
        // side by side.
        for (const auto &device : plan.stop)
            device->driver().stopStreaming(*device);
        std::optional<CaptureError> failure;
        for (const auto &[device, requested] : plan.start) {
            FourCharCode pixelFormat = requested;
            if (!pixelFormat)
                if (const auto format = device->activeFormat())
                    pixelFormat = format->pixelFormat;
            // The driver keeps the callbacks, so they refer to the session and the device weakly.
            // Strong pointers would let a running stream keep both alive.
            std::weak_ptr<Impl> weakSelf = shared_from_this();
            std::weak_ptr<Device> weakDevice = device;
            auto started = device->driver().startStreaming(
                *device, pixelFormat,
                [weakSelf, weakDevice](std::shared_ptr<media::PixelBuffer> pixels, Time time) {
                    auto self = weakSelf.lock();
                    if (self && pixels)
                        self->route(weakDevice.lock(), std::move(pixels), time);
                },
                [weakSelf, weakDevice](const CaptureError &error) {
                    if (auto self = weakSelf.lock())
                        self->streamFailed(weakDevice.lock(), error);
                });
            if (!started) {
                {
                    // Only the device that failed is taken out of the set. The loop goes on to the
                    // remaining ones, and the first error is the one returned.
                    std::lock_guard lock(mutex);
                    streaming.erase(device);
                }
                if (!failure)
                    failure = started.error();
            }
        }
        return failure;
    }

    // Decides with the mutex held, then carries the plan out without it. A stream
    // that cannot start fails the running session.
    template<typename Decide>
    void change(Decide &&decide)
    {
        // `decide` runs with `mutex` held and must only alter state and return a Plan; calling a
        // driver, a device lock or an observer from it would break the rule described above the
        // struct. `work` stays held until the plan is carried out, so two changes cannot
        // interleave their driver calls.
        std::lock_guard serial(work);
        Plan plan;
        {
            std::lock_guard lock(mutex);
            plan = decide();
        }
        if (auto failure = carryOut(plan))
            fail(std::move(*failure));
    }

    // The running session stops with a runtime error.
    void fail(CaptureError error)
    {
        // Taken again here when change calls this with `work` already held, which works because
        // the mutex is recursive.
        std::lock_guard serial(work);
        bool wasRunning = false;
        Plan plan;
        {
            std::lock_guard lock(mutex);
            wasRunning = running;
            running = false;
            interrupted = false;
            // The plan holds nothing but stops, so carryOut has no start that could fail and its
            // result can be ignored.
            decideStopAll(plan);
        }
        (void)carryOut(plan);
        SessionNotificationCenter::post({SessionNotification::Name::runtimeError, owner, std::nullopt, std::move(error)});
        // The error is posted first and the stop after it. A session that was not running reports
        // the error alone.
        if (wasRunning)
            SessionNotificationCenter::post({SessionNotification::Name::didStopRunning, owner, std::nullopt, std::nullopt});
    }

    // A driver's stream ended by itself (it could not follow a new format).
    void streamFailed(const std::shared_ptr<Device> &device, const CaptureError &error)
    {
        {
            std::lock_guard lock(mutex);
            // An error from a stream that has been stopped in the meantime is ignored, so it
            // cannot bring down a session that has moved on to another camera. The lock is
            // released before fail, which takes it again.
            if (!device || !streaming.count(device))
                return;
        }
        fail(error);
    }

    // Takes `mutex` briefly and never `work`. A frame arriving while another thread is inside a
    // driver call of carryOut therefore does not wait for that change to finish.
    void route(const std::shared_ptr<Device> &device, std::shared_ptr<media::PixelBuffer> pixels, Time time)
    {
        std::vector<std::shared_ptr<VideoDataOutput>> targets;
        std::vector<std::shared_ptr<PhotoOutput>> photoOutputs;
        {
            std::lock_guard lock(mutex);
            // Device is null when it was destroyed while the frame was on its way, and absent from
            // the set once a stop has been decided. The frame is dropped in both cases.
            if (!device || !streaming.count(device))
                return;
            for (const auto &output : outputs)
                if (auto data = std::dynamic_pointer_cast<VideoDataOutput>(output))
                    targets.push_back(data);
                else if (auto photo = std::dynamic_pointer_cast<PhotoOutput>(output))
                    photoOutputs.push_back(photo);
        }
        // Done before the frame is shared, as the outputs all receive the same pixel buffer.
        stampColorSpace(*pixels, device->activeColorSpace());
        SampleBuffer buffer;
        buffer.mediaType = MediaType::video;
        // Has to come before the std::move below, which leaves `pixels` null.
        buffer.formatDescription = media::FormatDescription::forPixelBuffer(*pixels);
        buffer.presentationTime = time;
        buffer.pixelBuffer = std::move(pixels);
        for (const auto &target : targets)
            target->deliver(buffer);
        for (const auto &photo : photoOutputs)
            photo->noteStreamFrame(buffer);
    }
};

std::shared_ptr<Session> Session::make()
{
    return std::shared_ptr<Session>(new Session);
}

Session::Session() : d(std::make_shared<Impl>())
{
    // Completes the link that Impl needs for its notifications.
    d->owner = this;
}

// Stops the streams without posting anything. Afterwards a driver callback either fails to lock
// Impl or finds the streaming set empty, so late frames go nowhere.
Session::~Session()
{
    std::lock_guard serial(d->work);
    Impl::Plan plan;
    {
        std::lock_guard lock(d->mutex);
        d->decideStopAll(plan);
    }
    (void)d->carryOut(plan);
}

// Blocks nest. After two begins the first commit only lowers the depth from 2 to 1, and the second
// brings it to 0 and applies the preset and the streams.
void Session::beginConfiguration()
{
    std::lock_guard lock(d->mutex);
    ++d->configurationDepth;
}

void Session::commitConfiguration()
{
    d->change([&] {
        // A commit without a matching begin leaves the depth at 0 and just evaluates the session
        // again.
        if (d->configurationDepth > 0)
            --d->configurationDepth;
        return d->decideChange();
    });
}

SessionPreset Session::sessionPreset() const
{
    std::lock_guard lock(d->mutex);
    return d->preset;
}

bool Session::canSetSessionPreset(const SessionPreset &preset) const
{
    static const std::map<std::string, VideoDimensions> sized = {
        {"hd1280x720", {1280, 720}}, {"hd1920x1080", {1920, 1080}}, {"hd4K3840x2160", {3840, 2160}}};
    static const std::set<std::string> general = {"photo", "high", "medium", "low", "inputPriority"};
    if (general.count(preset.name))
        return true;
    auto it = sized.find(preset.name);
    if (it == sized.end())
        return false;
    // The device is copied out so that its formats are read without the session's mutex.
    std::shared_ptr<Device> device;
    {
        std::lock_guard lock(d->mutex);
        device = d->videoDevice();
    }
    // Without a video device there is nothing to check against, so a sized preset is accepted. If
    // the camera added later lacks that size, formatForPreset gives null and the camera keeps its
    // active format.
    if (!device)
        return true;
    return std::any_of(device->formats().begin(), device->formats().end(),
                       [&](const FormatPtr &f) { return f->dimensions == it->second; });
}

bool Session::setSessionPreset(const SessionPreset &preset)
{
    if (!canSetSessionPreset(preset))
        return false;
    d->change([&] {
        // Compared before the assignment, so setting the current preset again causes no format
        // change and leaves a format chosen by hand in place. The flag is only raised here, since
        // a pending change from an added input must not be lost.
        if (d->preset != preset)
            d->presetChanged = true;
        d->preset = preset;
        return d->decideChange();
    });
    return true;
}

std::vector<std::shared_ptr<Input>> Session::inputs() const
{
    std::lock_guard lock(d->mutex);
    return d->inputs;
}

bool Session::canAddInput(const std::shared_ptr<Input> &input) const
{
    // The backend receives the session and may call back into it, so it is asked before the mutex
    // is taken.
    if (!input || !backend()->acceptsInput(*this, *input))
        return false;
    std::lock_guard lock(d->mutex);
    if (std::find(d->inputs.begin(), d->inputs.end(), input) != d->inputs.end())
        return false;
    auto deviceInput = std::dynamic_pointer_cast<DeviceInput>(input);
    // Inputs that are not device inputs are not subject to the limit per medium below.
    if (!deviceInput)
        return true;
    // One input per medium.
    const bool video = deviceInput->device()->hasMediaType(MediaType::video);
    // A device that has both media counts as video here, so it is checked against the video input
    // alone.
    return video ? !d->videoDevice() : !d->audioDevice();
}

bool Session::addInput(const std::shared_ptr<Input> &input)
{
    if (!canAddInput(input))
        return false;
    d->change([&] {
        d->inputs.push_back(input);
        // A new device has not had the preset applied, even though the preset itself is unchanged.
        d->presetChanged = true;
        return d->decideChange();
    });
    return true;
}

void Session::removeInput(const std::shared_ptr<Input> &input)
{
    d->change([&] {
        // If this was the video input, decideChange drops the connections and, outside a
        // configuration block, stops the stream. Removing an input that is not in the list changes
        // nothing.
        std::erase(d->inputs, input);
        return d->decideChange();
    });
}

std::vector<std::shared_ptr<Output>> Session::outputs() const
{
    std::lock_guard lock(d->mutex);
    return d->outputs;
}

bool Session::canAddOutput(const std::shared_ptr<Output> &output) const
{
    if (!output || !backend()->acceptsOutput(*this, *output))
        return false;
    std::lock_guard lock(d->mutex);
    return std::find(d->outputs.begin(), d->outputs.end(), output) == d->outputs.end();
}

bool Session::addOutput(const std::shared_ptr<Output> &output)
{
    if (!canAddOutput(output))
        return false;
    d->change([&] {
        // Outside a configuration block, adding the first video data output to a running session
        // starts the camera stream at once.
        d->outputs.push_back(output);
        return d->decideChange();
    });
    return true;
}

void Session::removeOutput(const std::shared_ptr<Output> &output)
{
    d->change([&] {
        std::erase(d->outputs, output);
        // connect() only visits outputs in the list, so an output just erased from it has to be
        // unlinked here.
        output->setConnection(nullptr);
        if (auto photo = std::dynamic_pointer_cast<PhotoOutput>(output))
            photo->setDevice(nullptr);
        return d->decideChange();
    });
}

void Session::startRunning()
{
    // Held from the first check to the final notification, so a start or stop on another thread
    // waits its turn and cannot slip in between the check and the change.
    std::lock_guard serial(d->work);
    {
        std::lock_guard lock(d->mutex);
        if (d->running)
            return;
    }
    // Asked before any state changes, so after a refusal there is nothing to undo. Observers get a
    // runtimeError, and isRunning stays false.
    if (auto refused = backend()->willStartRunning(*this); !refused) {
        SessionNotificationCenter::post({SessionNotification::Name::runtimeError, this, std::nullopt, refused.error()});
        return;
    }
    Impl::Plan plan;
    {
        std::lock_guard lock(d->mutex);
        // Must precede decideStreams, which wants no stream while `running` is false.
        d->running = true;
        d->decideStreams(plan);
    }
    // Handled here instead of through fail(), which would see `running` set and also post
    // didStopRunning for a session that never announced its start.
    if (auto failure = d->carryOut(plan)) {
        // The camera cannot stream: the session does not run.
        Impl::Plan stop;
        {
            std::lock_guard lock(d->mutex);
            d->running = false;
            d->decideStopAll(stop);
        }
        (void)d->carryOut(stop);
        SessionNotificationCenter::post({SessionNotification::Name::runtimeError, this, std::nullopt, *failure});
        return;
    }
    SessionNotificationCenter::post({SessionNotification::Name::didStartRunning, this, std::nullopt, std::nullopt});
}

void Session::stopRunning()
{
    std::lock_guard serial(d->work);
    Impl::Plan plan;
    {
        std::lock_guard lock(d->mutex);
        // Stopping a session that is not running does nothing and posts nothing, so observers do
        // not hear of the same stop twice.
        if (!d->running)
            return;
        d->running = false;
        // Also ends a pending interruption, so a later endInterruption returns early and posts
        // nothing.
        d->interrupted = false;
        d->decideStopAll(plan);
    }
    (void)d->carryOut(plan);
    SessionNotificationCenter::post({SessionNotification::Name::didStopRunning, this, std::nullopt, std::nullopt});
}

bool Session::isRunning() const
{
    std::lock_guard lock(d->mutex);
    return d->running;
}

bool Session::isInterrupted() const
{
    std::lock_guard lock(d->mutex);
    return d->interrupted;
}

bool Session::automaticallyConfiguresCaptureDeviceForWideColor() const
{
    std::lock_guard lock(d->mutex);
    return d->wideColor;
}

void Session::setAutomaticallyConfiguresCaptureDeviceForWideColor(bool automatic)
{
    std::lock_guard lock(d->mutex);
    d->wideColor = automatic;
}

bool Session::usesApplicationAudioSession() const
{
    std::lock_guard lock(d->mutex);
    return d->usesAppAudioSession;
}

void Session::setUsesApplicationAudioSession(bool uses)
{
    std::lock_guard lock(d->mutex);
    d->usesAppAudioSession = uses;
}

bool Session::automaticallyConfiguresApplicationAudioSession() const
{
    std::lock_guard lock(d->mutex);
    return d->configuresAppAudioSession;
}

void Session::setAutomaticallyConfiguresApplicationAudioSession(bool automatic)
{
    std::lock_guard lock(d->mutex);
    d->configuresAppAudioSession = automatic;
}

bool Session::supportsControls() const { return backend()->maxSessionControls() > 0; }

// A negative limit from the backend is reported as 0, meaning no controls.
int Session::maxControlsCount() const { return std::max(0, backend()->maxSessionControls()); }

std::vector<std::shared_ptr<CaptureControl>> Session::controls() const
{
    std::lock_guard lock(d->mutex);
    return d->controls;
}

bool Session::canAddControl(const std::shared_ptr<CaptureControl> &control) const
{
    const int max = maxControlsCount();
    std::lock_guard lock(d->mutex);
    return control && int(d->controls.size()) < max &&
           std::find(d->controls.begin(), d->controls.end(), control) == d->controls.end();
}

void Session::addControl(const std::shared_ptr<CaptureControl> &control)
{
    // canAddControl locks `mutex` itself, so it cannot be called with it held. Holding `work`
    // across the check and the insertion keeps two threads from both passing the check and
    // exceeding the limit or adding a control twice.
    std::lock_guard serial(d->work);
    if (!canAddControl(control))
        return;
    std::lock_guard lock(d->mutex);
    d->controls.push_back(control);
}

void Session::removeControl(const std::shared_ptr<CaptureControl> &control)
{
    std::lock_guard lock(d->mutex);
    std::erase(d->controls, control);
}

void Session::setControlsDelegate(std::weak_ptr<SessionControlsDelegate> delegate,
                                  std::shared_ptr<dispatch::Queue> queue)
{
    std::lock_guard lock(d->mutex);
    d->controlsDelegate = std::move(delegate);
    d->controlsQueue = std::move(queue);
}

std::shared_ptr<SessionControlsDelegate> Session::controlsDelegate() const
{
    std::lock_guard lock(d->mutex);
    return d->controlsDelegate.lock();
}

std::shared_ptr<dispatch::Queue> Session::controlsDelegateCallbackQueue() const
{
    std::lock_guard lock(d->mutex);
    return d->controlsQueue;
}

void Session::postControlsEvent(ControlsEvent event)
{
    std::weak_ptr<SessionControlsDelegate> delegate;
    std::shared_ptr<dispatch::Queue> queue;
    {
        std::lock_guard lock(d->mutex);
        delegate = d->controlsDelegate;
        queue = d->controlsQueue;
    }
    // Saves queueing a block that could do nothing. The delegate may still vanish afterwards,
    // which is why the block checks again.
    if (!queue || delegate.expired())
        return;
    std::weak_ptr<Session> weakSession = weak_from_this();
    // Delegate and session are both held weakly while the event waits, and locked for the duration
    // of the call. If either has gone by then, the event is dropped.
    queue->async([delegate, weakSession, event] {
        auto target = delegate.lock();
        auto session = weakSession.lock();
        if (!target || !session)
            return;
        switch (event) {
        case ControlsEvent::didBecomeActive: target->sessionControlsDidBecomeActive(*session); break;
        case ControlsEvent::willEnterFullscreen: target->sessionControlsWillEnterFullscreenAppearance(*session); break;
        case ControlsEvent::willExitFullscreen: target->sessionControlsWillExitFullscreenAppearance(*session); break;
        case ControlsEvent::didBecomeInactive: target->sessionControlsDidBecomeInactive(*session); break;
        }
    });
}

void Session::interrupt(InterruptionReason reason)
{
    std::lock_guard serial(d->work);
    Impl::Plan plan;
    {
        std::lock_guard lock(d->mutex);
        // Only a running session can be interrupted, and a second interruption during the first is
        // ignored together with its reason.
        if (!d->running || d->interrupted)
            return;
        // `running` stays true, so isRunning() and isInterrupted() are both true meanwhile.
        // Changes made during the interruption update the configuration, but decideStreams starts
        // nothing until the interruption ends.
        d->interrupted = true;
        d->decideStopAll(plan);
    }
    (void)d->carryOut(plan);
    SessionNotificationCenter::post({SessionNotification::Name::wasInterrupted, this, reason, std::nullopt});
}

void Session::endInterruption()
{
    std::lock_guard serial(d->work);
    Impl::Plan plan;
    {
        std::lock_guard lock(d->mutex);
        if (!d->interrupted)
            return;
        d->interrupted = false;
        // The streams are worked out anew and not restored from a saved list, so inputs and
        // outputs changed during the interruption are taken into account.
        d->decideStreams(plan);
    }
    const auto failure = d->carryOut(plan);
    // Posted before a failure is handled, so observers hear that the interruption ended, then of
    // the error, then of the stop.
    SessionNotificationCenter::post({SessionNotification::Name::interruptionEnded, this, std::nullopt, std::nullopt});
    if (failure)
        d->fail(*failure);
}

void Session::failWithRuntimeError(CaptureError error)
{
    d->fail(std::move(error));
}

// Backends.

std::expected<void, CaptureError> Backend::willStartRunning(Session &)
{
    // The base class refuses nothing. An empty expected<void> counts as success, which is what
    // startRunning and DeviceInput::make test for.
    return {};
}
bool Backend::acceptsInput(const Session &, const Input &)
{
    return true;
}
bool Backend::acceptsOutput(const Session &, const Output &)
{
    return true;
}
std::expected<void, CaptureError> Backend::willOpen(const Device &)
{
    return {};
}

}  // namespace platform::capture
