/*
 * Gathers the metadata of a capture and turns a processed viewfinder frame into an encoded still
 * that carries it. encodeCurrentFrame waits for one frame against a time limit, then has
 * encodeStillFrame run on a utility queue. There the pixels are converted, turned and flipped as
 * needed, in that order, each step writing a new buffer, and the properties are merged just before
 * encoding. The replaceable location reading is shared between threads and guarded by a mutex.
 */
#include <App/PhotoCapture/CaptureMetadata.h>

#include <App/ImageProcessing/ImageProcessingModel.h>
#include <App/Logging/OSLogging.h>
#include <App/PresetValues/VantorLensSpecification.h>

#include <Platform/Capture/StillProperties.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Image/Image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include <nlohmann/json.hpp>

namespace app {

namespace media = platform::media;
using platform::capture::DevicePosition;

StillFrameCaptureState::StillFrameCaptureState()
    : currentMetadata(nullptr, nullptr, std::nullopt, std::nullopt, std::nullopt),
      shotProperties(media::ImageProperties::object())
{
}

std::int32_t tiffOrientation(int deviceOrientation)
{
    switch (deviceOrientation) {
    case 2: return 8;  // portrait upside down
    case 3: return 1;  // landscape left
    case 4: return 3;  // landscape right
    default: return 6;
    }
}

namespace {

std::mutex readingMutex;
// Hands out a reference to the shared reading, so callers must hold readingMutex while they use
// it.
LocationReading &overrideReading()
{
    static LocationReading reading;
    return reading;
}

camera::Location toCameraLocation(const Location &l)
{
    camera::Location out;
    out.latitude = l.latitude;
    out.longitude = l.longitude;
    out.altitude = l.altitude.value_or(0);
    out.horizontalAccuracy = l.horizontalAccuracy.value_or(0);
    out.timestamp = l.timestamp;
    return out;
}

}  // namespace

LocationReading currentLocationReading()
{
    {
        // The lock covers only the copying of the override; the caller runs the returned reading
        // later, without it.
        std::lock_guard lock(readingMutex);
        if (overrideReading())
            return overrideReading();
    }
    // The shared manager is looked up when the reading is called, not when it is handed out, so a
    // kept reading gives the values of that later moment.
    return [] {
        auto &delegate = LocationManager::shared().delegate();
        return std::pair{delegate.lastLocation, delegate.lastHeading};
    };
}

void setLocationReading(LocationReading reading)
{
    std::lock_guard lock(readingMutex);
    overrideReading() = std::move(reading);
}



camera::Metadata captureMetadata(SharedCaptureSettingsProvider &shared, const camera::Camera &camera,
                                 int deviceOrientation, const LocationReading &reading)
{
    const auto device = camera.device();
    // No device counts as not front, so a set lens is still recorded.
    return captureMetadata(shared, device && device->position() == DevicePosition::front, deviceOrientation, reading);
}

camera::Metadata captureMetadata(SharedCaptureSettingsProvider &shared, bool frontCameraActive, int deviceOrientation,
                                 const LocationReading &reading)
{
    std::optional<camera::Location> location;
    std::optional<camera::Heading> heading;
    if (shared.geotaggingEnabled() && reading) {
        const auto [lastLocation, lastHeading] = reading();
        const auto [copiedLocation, copiedHeading] = copyLocationAndHeading(lastLocation, lastHeading);
        if (copiedLocation)
            location = toCameraLocation(*copiedLocation);
        if (copiedHeading)
            heading = camera::Heading{copiedHeading->trueHeading};
    }
    const auto lens = shared.vantorLens();
    std::optional<std::string> attachedLens;
    media::ImageProperties exif = media::ImageProperties::object();
    // With the front camera active, exif stays an empty object and attachedLens stays empty even
    // when a lens is set.
    if (lens && !frontCameraActive) {
        attachedLens = fullDisplayName(*lens);
        exif["LensMake"] = camera::Metadata::Constants::lensMake;
        exif["LensModel"] = *attachedLens;
        exif["LensSerialNumber"] = lens->sku;
    }
    media::ImageProperties tiff = {{"Orientation", tiffOrientation(deviceOrientation)}};
    return camera::Metadata(std::move(exif), std::move(tiff), location, heading, attachedLens);
}

// MARK: still frames

namespace {

enum class Turn { rotateRight, flipVertical, flipHorizontal };

// Bytes per element of each plane (a bi-planar chroma element is the Cb,Cr pair).
std::vector<int> elementBytes(media::FourCharCode format)
{
    namespace pf = media::pixel_format;
    if (format == pf::bgra32)
        return {4};
    if (format == pf::yuv420BiPlanar10VideoRange || format == pf::yuv420BiPlanar10FullRange ||
        format == pf::yuv422BiPlanar10VideoRange || format == pf::yuv422BiPlanar10FullRange)
        return {2, 4};
    return {1, 2};
}

bool is422(media::FourCharCode format)
{
    namespace pf = media::pixel_format;
    // 4:2:2 chroma is halved in width only: a 1920x1080 frame has 960x1080 chroma, which turned is
    // 1080x960, while a 1080x1920 buffer of that format holds 540x1920.
    return format == pf::yuv422BiPlanarVideoRange || format == pf::yuv422BiPlanarFullRange ||
           format == pf::yuv422BiPlanar10VideoRange || format == pf::yuv422BiPlanar10FullRange;
}

void copyAttachments(const media::PixelBuffer &from, media::PixelBuffer &to)
{
    for (const auto &[key, value] : from.attachments())
        to.setAttachment(key, value);
}

// A plane turned a quarter clockwise (the source's bottom row becomes the left
// column), in blocks that stay in the cache, elements of E bytes.
template<int E>
void rotatePlaneRight(const media::PixelBuffer &in, media::PixelBuffer &out, std::size_t plane, int w, int h)
{
    // A turn reads down source columns, touching a new row for each element; small blocks let
    // neighbouring columns reuse the rows already loaded.
    constexpr int kBlock = 64;
    for (int y0 = 0; y0 < h; y0 += kBlock)
        for (int x0 = 0; x0 < w; x0 += kBlock) {
            const int y1 = std::min(h, y0 + kBlock), x1 = std::min(w, x0 + kBlock);
            for (int x = x0; x < x1; ++x) {
                auto *dst = out.row(plane, x);
                // Source (x, y) lands in row x, column h - 1 - y: in a plane 3 rows high, bottom
                // row 2 goes to column 0 and top row 0 to column 2.
                for (int y = y0; y < y1; ++y)
                    std::memcpy(dst + std::size_t(h - 1 - y) * E, in.row(plane, y) + std::size_t(x) * E, E);
            }
        }
}

// The buffer turned or flipped, plane by plane.
std::shared_ptr<media::PixelBuffer> turned(const media::PixelBuffer &in, Turn turn)
{
    const bool rotate = turn == Turn::rotateRight;
    auto out = media::PixelBuffer::make(rotate ? in.height() : in.width(), rotate ? in.width() : in.height(),
                                        in.pixelFormat());
    if (!out || out->planeCount() != in.planeCount())
        return nullptr;
    const auto sizes = elementBytes(in.pixelFormat());
    for (std::size_t p = 0; p < in.planeCount(); ++p) {
        const int e = sizes.at(std::min(p, sizes.size() - 1));
        const int w = in.planeWidth(p), h = in.planeHeight(p);
        if (rotate) {
            // The turned plane must have exactly the swapped size, or the copy would not match the
            // output's rows; 4:2:2 chroma fails here.
            if (out->planeWidth(p) != h || out->planeHeight(p) != w)
                return nullptr;
            switch (e) {
            case 1: rotatePlaneRight<1>(in, *out, p, w, h); break;
            case 2: rotatePlaneRight<2>(in, *out, p, w, h); break;
            case 4: rotatePlaneRight<4>(in, *out, p, w, h); break;
            default: return nullptr;
            }
        } else if (turn == Turn::flipVertical) {
            // Copies w * e bytes for each row and leaves out any row padding, so the strides of
            // the two buffers may differ.
            for (int y = 0; y < h; ++y)
                std::memcpy(out->row(p, h - 1 - y), in.row(p, y), std::size_t(w) * e);
        } else {
            for (int y = 0; y < h; ++y) {
                const auto *src = in.row(p, y);
                auto *dst = out->row(p, y);
                // Moves whole elements, so the bytes of a pixel or of a Cb,Cr pair keep their
                // order.
                for (int x = 0; x < w; ++x)
                    std::memcpy(dst + std::size_t(w - 1 - x) * e, src + std::size_t(x) * e, std::size_t(e));
            }
        }
    }
    // The colour primaries travel as an attachment, so without this the turned pixels would lose
    // their Display P3 tag.
    copyAttachments(in, *out);
    return out;
}

bool isDisplayP3(const media::PixelBuffer &buffer)
{
    const auto primaries = buffer.attachment(media::attachment_key::colorPrimaries);
    const auto *text = primaries ? std::get_if<std::string>(&*primaries) : nullptr;
    // A frame without the attachment, or with one that is not text, counts as not Display P3 and
    // gets converted.
    return text && *text == media::color_primaries::p3_d65;
}

// The frame's pixels in Display P3, as an 8-bit BGRA buffer (frames of other
// primaries are converted).
std::shared_ptr<media::PixelBuffer> inDisplayP3(const media::PixelBuffer &frame)
{
    auto image = platform::image::Image::fromPixelBuffer(frame);
    if (!image)
        return nullptr;
    const auto p3 = image->convertedTo(platform::image::ColorSpace::displayP3);
    auto out = media::PixelBuffer::make(p3.width(), p3.height(), media::pixel_format::bgra32);
    if (!out)
        return nullptr;
    const auto &rgba = p3.rgba();
    // Clamping comes first because 1.2 would scale to 306 and wrap to 50 in a byte; 0.5 gives
    // 127.5 and rounds to 128.
    auto byte = [](float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (int y = 0; y < p3.height(); ++y) {
        auto *row = out->row(0, y);
        const float *src = rgba.data() + std::size_t(y) * std::size_t(p3.width()) * 4;
        for (int x = 0; x < p3.width(); ++x) {
            // The source floats start with red and the buffer with blue, so indexes 0 and 2 change
            // places.
            row[x * 4 + 0] = byte(src[x * 4 + 2]);
            row[x * 4 + 1] = byte(src[x * 4 + 1]);
            row[x * 4 + 2] = byte(src[x * 4 + 0]);
            row[x * 4 + 3] = 255;
        }
    }
    // Tags the new buffer with the primaries its pixels now have; turned passes the tag on.
    out->setAttachment(media::attachment_key::colorPrimaries, std::string(media::color_primaries::p3_d65));
    return out;
}

// The orientation left to show after the pixels were turned a quarter clockwise
// (orientation 6): 6 → 1, 1 → 8, 3 → 6, 8 → 3.
int remainingAfterQuarterTurn(int orientation)
{
    // The quarter turn already made is taken off what the tag asks for: 3 asks for 180 degrees, so
    // 90 clockwise remain, which is 6; 1 asks for none, so the pixels must go back by 90, which is
    // 8. For 6 nothing is left.
    switch (orientation) {
    case 1: return 8;
    case 3: return 6;
    case 8: return 3;
    default: return 1;
    }
}

}  // namespace

std::optional<media::Bytes> encodeStillFrame(const media::PixelBuffer &frame, camera::PhotoCodecType codecType,
                                             const StillFrameCaptureState &state, bool mirrorFrontCamera)
{
    const bool heif = codecType == camera::PhotoCodecType::heif;
    std::shared_ptr<media::PixelBuffer> converted;
    // Points at the buffer of the current stage. converted and upright own the later buffers, so
    // both must live until encoding ends.
    const media::PixelBuffer *pixels = &frame;
    // 4:2:2 chroma does not survive a quarter turn: such frames go through RGB too.
    if (!isDisplayP3(frame) || (heif && is422(frame.pixelFormat()))) {
        converted = inDisplayP3(frame);
        if (!converted)
            return std::nullopt;
        pixels = converted.get();
    }
    // A HEIF still is turned upright (orientation 6) before it is encoded.
    std::shared_ptr<media::PixelBuffer> upright;
    if (heif) {
        upright = turned(*pixels, Turn::rotateRight);
        if (!upright)
            return std::nullopt;
        pixels = upright.get();
    }
    if (state.mirroringWhenCaptureBegan && !mirrorFrontCamera) {
        const bool landscape = state.orientationWhenCaptureBegan == 3 || state.orientationWhenCaptureBegan == 4;
        auto flipped = turned(*pixels, landscape ? Turn::flipHorizontal : Turn::flipVertical);
        if (!flipped)
            return std::nullopt;
        // This assignment can free the buffer that pixels still points to, so pixels has to move
        // on before it is read again.
        upright = std::move(flipped);
        pixels = upright.get();
    }
    media::EncodeOptions options;
    options.profile = media::ColorProfile::displayP3;
    // An embedded thumbnail as the camera's photos carry: the largest each format
    // keeps (the encoders hold it to their own bound).
    options.thumbnailWidth = pixels->width();
    options.thumbnailHeight = pixels->height();
    options.properties = state.shotProperties;
    // The steps below look up keys, and value() throws on JSON that is not an object.
    if (!options.properties.is_object())
        options.properties = media::ImageProperties::object();
    platform::capture::mergeStillProperties(
        options.properties,
        state.currentMetadata.getMetadata(
            {camera::Metadata::Options::location, camera::Metadata::Options::tiff, camera::Metadata::Options::exif},
            std::nullopt));
    if (heif) {
        // The pixels carry a quarter turn already: the file keeps the rest of the
        // device's orientation, so that the still shows as the device was held.
        const auto tiff = options.properties.value("{TIFF}", media::ImageProperties::object());
        // Must follow the merge, since the orientation is read from the merged TIFF group. Held
        // landscape left, the tag 1 becomes 8; in portrait, 6 becomes 1. A missing tag counts as
        // 6.
        options.properties["Orientation"] = remainingAfterQuarterTurn(tiff.value("Orientation", 6));
        options.bitDepth = 16;
        if (auto bytes = media::encodeHEIF(*pixels, options))
            return std::move(*bytes);
        return std::nullopt;
    }
    // These pixels had no quarter turn here, so the orientation goes to the encoder as merged.
    if (auto bytes = media::encodeJPEG(*pixels, options))
        return std::move(*bytes);
    return std::nullopt;
}

media::ImageProperties frameStillProperties(const camera::Camera &camera, int deviceOrientation,
                                            double exposureSeconds, std::chrono::system_clock::time_point began)
{
    const auto device = camera.device();
    if (!device)
        return media::ImageProperties::object();
    auto exposure = platform::capture::currentExposure(*device);
    // Replaces the camera's current exposure time with the still's: one built up over 2 s from
    // frames of 1/30 s is recorded as 2 s.
    exposure.seconds = exposureSeconds;
    return platform::capture::stillProperties(*device, platform::capture::stillModelName(*device),
                                              tiffOrientation(deviceOrientation), exposure, began);
}

void encodeCurrentFrame(ImageProcessingModel &imageProcessing, SharedCaptureSettingsProvider &shared,
                        camera::PhotoCodecType codecType, StillFrameCaptureState state,
                        platform::dispatch::Duration frameBound, std::function<void(bool)> frameTaken,
                        std::function<void(std::optional<media::Bytes>)> completion)
{
    using platform::dispatch::Queue;
    // Read now, on the caller's thread: shared is not captured by the blocks below, so it need not
    // outlive the call, and a later change of the setting does not affect this still.
    const bool mirror = shared.mirrorFrontCamera();
    const std::optional<std::uint32_t> orientation =
        codecType == camera::PhotoCodecType::heif ? std::optional<std::uint32_t>(6) : std::nullopt;
    // The first of the frame and the bound answers; the other finds it taken.
    auto taken = std::make_shared<std::atomic<bool>>(false);
    // The two blocks below share one completion, and only the one that wins the exchange on taken
    // uses it.
    auto done = std::make_shared<std::function<void(std::optional<media::Bytes>)>>(std::move(completion));
    // This block still runs when a frame came in time, then finds taken set and stops. With a 2 s
    // bound and a frame at 2.5 s, the caller hears false at 2 s and the late frame is dropped.
    Queue::main()->asyncAfter(frameBound, [taken, frameTaken, done] {
        if (taken->exchange(true))
            return;
        if (frameTaken)
            frameTaken(false);
        // The empty result goes through the utility queue too, so that completion does not run on
        // the main queue.
        Queue::global(platform::dispatch::QualityOfService::utility)->async([done] { (*done)(std::nullopt); });
    });
    imageProcessing.grabCurrentFrame(
        orientation,
        [codecType, state = std::move(state), mirror, taken, frameTaken, done](std::optional<GrabbedFrame> frame) {
            if (taken->exchange(true))
                return;
            // The grab can answer without a pixel buffer; that is reported as false here, and the
            // queued block then completes with nothing.
            if (frameTaken)
                frameTaken(frame && frame->pixelBuffer);
            // The frame arrives on a GPU completion thread: the encoding (seconds for
            // a large frame on a busy machine) does not hold it.
            Queue::global(platform::dispatch::QualityOfService::utility)->async([codecType, state, mirror, done,
                                                                                 frame = std::move(frame)] {
                if (!frame || !frame->pixelBuffer) {
                    (*done)(std::nullopt);
                    return;
                }
                auto bytes = encodeStillFrame(*frame->pixelBuffer, codecType, state, mirror);
                // A failed encoding is logged here and still reaches completion, as an empty
                // result.
                if (!bytes)
                    OSLogging::camera().error("The current frame could not be encoded as {}",
                                              camera::description(codecType));
                (*done)(std::move(bytes));
            });
        });
}

}  // namespace app
