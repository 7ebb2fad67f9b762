/*
 * Starts and stops photo, burst and video capture, and holds the bracketing settings and the
 * thumbnail size they depend on. Photo calls run on the caller's thread and pass a copy of the
 * stored configuration to PhotoCapture. Video start and stop go through the serial camera queue,
 * where the isRecording flag decides whether a request is accepted. The screen size is shared by
 * all cameras and has its own mutex.
 */
#include <Camera/Camera.h>
#include <Camera/CameraQueues.h>
#include <Camera/FormatSelection.h>

#include <Platform/Log/Log.h>

#include <atomic>

#include "CameraImpl.h"

namespace camera {

using namespace platform::capture;

namespace {

std::mutex screenMutex;
// This size applies until setMainScreenNativeSize() is called.
Size screenSize{1920, 1080};  // guarded by screenMutex

}  // namespace

void Camera::setMainScreenNativeSize(Size size)
{
    std::lock_guard lock(screenMutex);
    screenSize = size;
}

Size Camera::mainScreenNativeSize()
{
    std::lock_guard lock(screenMutex);
    return screenSize;
}

Size Camera::maxSupportedThumbDimensions() const
{
    // The screen size is the fallback when there is no device, no active format or an empty list
    // of photo dimensions.
    Size size = mainScreenNativeSize();
    if (auto device = currentDevice()) {
        auto format = device->activeFormat();
        if (format && !format->supportedMaxPhotoDimensions.empty()) {
            // Takes the first entry as listed, without looking for the largest.
            const auto &first = format->supportedMaxPhotoDimensions.front();
            size = Size{double(first.width), double(first.height)};
        }
    }
    return size;
}

std::expected<void, BracketingError> Camera::setBracketedExposureSettings(
    std::optional<BracketedCaptureConfiguration> bracket)
{
    // The namespace prefix is needed: inside the class the plain name would find this member and
    // not the free function that checks the bracket.
    return d->with([&] { return camera::setBracketedExposureSettings(d->photoConfiguration, bracket); });
}

void Camera::disableBracketedExposure()
{
    d->with([&] { d->photoConfiguration.bracketedCaptureConfiguration.reset(); });
}

std::optional<BracketedCaptureConfiguration::EVBracket> Camera::evBracket() const
{
    return d->with([&] {
        const auto &bracket = d->photoConfiguration.bracketedCaptureConfiguration;
        // No bracket gives nullopt, which a caller can tell apart from a configured one.
        return bracket ? std::optional(bracket->evBracket) : std::nullopt;
    });
}

std::optional<int> Camera::bracketedExposureCount() const
{
    return d->with([&] {
        const auto &bracket = d->photoConfiguration.bracketedCaptureConfiguration;
        return bracket ? std::optional(bracket->count) : std::nullopt;
    });
}

void Camera::capturePhoto(const std::optional<Metadata> &metadata, std::function<void()> willCapture,
                          PhotoCapture::DidCapture didCapture)
{
    auto capture = photoCapture();
    // A copy, so settings changed after this call do not affect the photo being taken.
    const auto configuration = photoConfiguration();
    capture->capturePhoto(configuration, maxSupportedThumbDimensions(), metadata, std::move(willCapture),
                          std::move(didCapture));
}

void Camera::startBurstPhotoCapture(const std::filesystem::path &directory, const std::optional<Metadata> &metadata,
                                    std::function<void(int)> capturedIndex, PhotoCapture::BurstSaved photoCaptured)
{
    auto capture = photoCapture();
    // The whole burst is begun with this one copy of the settings.
    const auto configuration = photoConfiguration();
    capture->beginBurstCapture(directory, configuration, maxSupportedThumbDimensions(), metadata,
                               std::move(capturedIndex), std::move(photoCaptured));
}

void Camera::stopBurstPhotoCapture(std::function<void()> ended) { photoCapture()->endBurstCapture(std::move(ended)); }

void Camera::startVideoRecording(const std::filesystem::path &url, const std::optional<Metadata> &metadata,
                                 std::function<void(bool)> didBeginRecording)
{
    // The checks below run on the camera queue, one request after the other, so two quick starts
    // can't both find the flag clear.
    std::weak_ptr<Camera> weak = weak_from_this();
    dispatchOnSerialCameraQueue([weak, url, metadata, began = std::move(didBeginRecording)] {
        auto self = weak.lock();
        // Tells the caller false when the camera has gone, a recording is already marked, or the
        // session does not start.
        auto refuse = [&] {
            if (began)
                began(false);
        };
        if (!self)
            return refuse();
        if (self->isRecording())
            return refuse();
        // startRunning() returns no result here, so the state is read again to see whether it
        // worked. With no session at all this step is skipped.
        if (auto session = self->captureSession(); session && !session->isRunning()) {
            session->startRunning();
            if (!session->isRunning())
                return refuse();
        }
        // Set before the recorder answers, so that a second start arriving in the meantime is
        // refused.
        self->d->with([&] { self->d->isRecording = true; });
        auto capture = self->videoCapture();
        const auto configuration = self->videoConfiguration();
        const auto format = self->currentVideoFormatDescription();
        MovieMetadata items;
        if (metadata)
            items = metadata->createVideoMetadata(metadata->attachedLens);
        capture->startRecording(url, configuration, format, self->audioController()->audioConfiguration(), items,
                                [weak, began](bool started) {
                                    // The real outcome replaces the early true: a failed start
                                    // clears the flag and lets a later one through. The caller is
                                    // told even if the camera has gone.
                                    if (auto camera = weak.lock())
                                        camera->d->with([&] { camera->d->isRecording = started; });
                                    if (began)
                                        began(started);
                                });
    });
}

void Camera::stopVideoRecording(std::function<void()> didBeginSaving, DidFinishRecording didFinishRecording)
{
    std::weak_ptr<Camera> weak = weak_from_this();
    dispatchOnSerialCameraQueue(
        [weak, didBeginSaving = std::move(didBeginSaving), didFinishRecording = std::move(didFinishRecording)] {
            auto self = weak.lock();
            if (!self)
                return;
            // Reads and clears the flag in one step, so of two stop requests only the first
            // reaches the recorder. The second returns without calling either callback.
            const bool wasRecording = self->d->with([&] { return std::exchange(self->d->isRecording, false); });
            if (!wasRecording)
                return;
            self->videoCapture()->stopRecording(didBeginSaving, didFinishRecording);
        });
}

void Camera::pauseVideoConnection(bool pause)
{
    // Does nothing while the video output has no video connection.
    if (auto connection = videoDataOutput()->connection(MediaType::video))
        connection->setEnabled(!pause);
}

}  // namespace camera
