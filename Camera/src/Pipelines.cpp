#include <Camera/CameraQueues.h>
#include <Camera/Pipelines.h>

#include <algorithm>

#include <Platform/Dispatch/Dispatch.h>

namespace camera {

using namespace platform::capture;

std::shared_ptr<AudioController> AudioController::shared()
{
    static const std::shared_ptr<AudioController> instance = std::make_shared<AudioController>();
    return instance;
}

void AudioController::addObserver(std::weak_ptr<AudioControllerDelegate> observer)
{
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

void AudioController::removeObserver(const AudioControllerDelegate *observer)
{
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const std::weak_ptr<AudioControllerDelegate> &entry) {
        auto strong = entry.lock();
        return !strong || strong.get() == observer;
    });
}

std::size_t AudioController::observerCount() const
{
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(observers_.begin(), observers_.end(), [](const auto &o) { return !o.expired(); }));
}

void AudioController::notifyConfigurationChanged()
{
    std::vector<std::weak_ptr<AudioControllerDelegate>> observers;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    dispatchMain(true, [observers] {
        for (const auto &entry : observers)
            if (auto observer = entry.lock())
                observer->audioControllerConfigurationChanged();
    });
}

std::optional<AudioConfiguration> AudioController::audioConfiguration() const
{
    std::lock_guard lock(mutex_);
    return configuration_;
}

void AudioController::setAudioConfiguration(std::optional<AudioConfiguration> configuration)
{
    std::lock_guard lock(mutex_);
    configuration_ = configuration;
}

bool AudioController::hasRecordPermission() const
{
    return Authorization::status(MediaType::audio) == AuthorizationStatus::authorized;
}

void AudioController::authorizeMicrophone(std::function<void(bool)> completion)
{
    const auto status = Authorization::status(MediaType::audio);
    if (status == AuthorizationStatus::notDetermined) {
        auto queue = queues::camera();
        queue->suspend();
        Authorization::requestAccess(MediaType::audio, [queue, completion = std::move(completion)](bool granted) {
            queue->resume();
            if (completion)
                dispatchMain(true, [completion, granted] { completion(granted); });
        });
        return;
    }
    if (completion)
        dispatchMain(true, [completion, granted = status == AuthorizationStatus::authorized] { completion(granted); });
}

VideoCaptureDelegate::VideoCaptureDelegate(std::shared_ptr<VideoDataOutput> videoDataOutput)
    : output_(std::move(videoDataOutput))
{
}

std::weak_ptr<QCameraVideoDelegate> VideoCaptureDelegate::qcameraVideoDelegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_;
}

void VideoCaptureDelegate::setQcameraVideoDelegate(std::weak_ptr<QCameraVideoDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

VideoOrientation VideoCaptureDelegate::outputOrientation() const
{
    std::lock_guard lock(mutex_);
    return orientation_;
}

void VideoCaptureDelegate::setOutputOrientation(VideoOrientation orientation)
{
    std::lock_guard lock(mutex_);
    orientation_ = orientation;
}

bool VideoCaptureDelegate::shouldMirror() const
{
    std::lock_guard lock(mutex_);
    return shouldMirror_;
}

void VideoCaptureDelegate::setShouldMirror(bool mirror)
{
    std::lock_guard lock(mutex_);
    shouldMirror_ = mirror;
}

void VideoCaptureDelegate::didOutput(const SampleBuffer &buffer, const Connection &)
{
    auto delegate = qcameraVideoDelegate().lock();
    if (!delegate)
        return;
    delegate->audioLevelsUpdated({});
    if (buffer.mediaType == MediaType::video && buffer.pixelBuffer)
        delegate->videoFrameCaptured(buffer.pixelBuffer, buffer.formatDescription, buffer.presentationTime,
                                     isRecording());
}

void VideoCaptureDelegate::didDrop(const SampleBuffer &buffer, const Connection &)
{
    if (auto delegate = qcameraVideoDelegate().lock())
        delegate->sampleBufferDropped(buffer.mediaType == MediaType::video ? DroppedBufferType::video
                                                                           : DroppedBufferType::audio,
                                      DroppedBufferReason::frameWasLate);
}

VideoCapture::VideoCapture(std::shared_ptr<VideoDataOutput> captureOutput,
                           std::shared_ptr<VideoCaptureDelegate> captureDelegate)
    : captureOutput_(std::move(captureOutput)), captureDelegate_(std::move(captureDelegate))
{
}

std::shared_ptr<AudioDataOutput> VideoCapture::audioOutput() const
{
    std::lock_guard lock(mutex_);
    return audioOutput_;
}

void VideoCapture::setAudioOutput(std::shared_ptr<AudioDataOutput> output)
{
    std::lock_guard lock(mutex_);
    audioOutput_ = std::move(output);
}

std::weak_ptr<QCameraVideoDelegate> VideoCapture::qcameraVideoDelegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_;
}

void VideoCapture::setQcameraVideoDelegate(std::weak_ptr<QCameraVideoDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

}  // namespace camera
