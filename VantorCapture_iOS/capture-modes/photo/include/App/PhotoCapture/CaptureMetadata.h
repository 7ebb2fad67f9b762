#pragma once
// The metadata every capture of the modes carries (location and heading when
// geotagging is on, the attached add-on lens, the TIFF orientation of the device)
// and the still-frame encoding of the processed viewfinder frame that the
// time-lapse and slow-shutter modes save.
//
// Thread rules: captureMetadata runs on the caller's thread and reads the settings
// store and the location reading at once. encodeStillFrame keeps no state.

#include <App/Location/LocationManager.h>
#include <App/Settings/AppSettingsProvider.h>

#include <Camera/Camera.h>
#include <Camera/PhotoCapture.h>
#include <Platform/Dispatch/Clock.h>
#include <Platform/Media/DictionaryBox.h>
#include <Platform/Media/StillImage.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace platform::media {
class PixelBuffer;
}  // namespace platform::media

namespace app {

class ImageProcessingModel;

// The device orientation's TIFF orientation: portrait upside down (2) 8, landscape
// left (3) 1, landscape right (4) 3, anything else (portrait, face up or down, not
// known) 6.
std::int32_t tiffOrientation(int deviceOrientation);

// The last location and heading of the app's location service.
using LocationReading = std::function<std::pair<std::optional<Location>, std::optional<Heading>>()>;
// The process's reading: LocationManager::shared()'s last values unless a test set
// its own (none restores it).
LocationReading currentLocationReading();
void setLocationReading(LocationReading reading);

// The capture metadata: location and heading (copied) when the shared
// `geotaggingEnabled` is on; with a lens set and the active camera not at the
// front, the lens's full name as the attached lens and the EXIF lens make, model
// and serial number (the lens's SKU); the TIFF orientation of `deviceOrientation`.
camera::Metadata captureMetadata(SharedCaptureSettingsProvider &shared, const camera::Camera &camera,
                                 int deviceOrientation, const LocationReading &reading = currentLocationReading());
// The same with the camera's position given.
camera::Metadata captureMetadata(SharedCaptureSettingsProvider &shared, bool frontCameraActive, int deviceOrientation,
                                 const LocationReading &reading);

// What a still-frame capture remembers from its start. Made in CaptureMetadata.cpp,
// so that the units that hold one need no JSON.
struct StillFrameCaptureState {
    StillFrameCaptureState();  // no metadata, empty shot properties

    int orientationWhenCaptureBegan = 1;  // raw device orientation
    bool mirroringWhenCaptureBegan = false;
    camera::Metadata currentMetadata;
    // What the camera says of the shot (make, model, exposure, ISO, lens, time), as a
    // photo of the camera carries it (an object); the capture's metadata is written over it.
    platform::media::DictionaryBox shotProperties;
};

// The camera's account of a still made of its frames: its make, model, lens,
// aperture and ISO as now, `exposureSeconds` as the exposure time, `began` as the
// capture time and the TIFF orientation of `deviceOrientation`. Empty without a
// device.
platform::media::ImageProperties frameStillProperties(const camera::Camera &camera, int deviceOrientation,
                                                      double exposureSeconds,
                                                      std::chrono::system_clock::time_point began);

// A processed frame as a HEIF (10 bits, turned to orientation 6) or JPEG still in
// Display P3 with the capture's metadata (location, TIFF, EXIF). A front-camera
// frame taken mirrored while the mirror setting is off is flipped back: vertically,
// or horizontally when the capture began in landscape. None when it cannot be
// encoded.
std::optional<platform::media::Bytes> encodeStillFrame(const platform::media::PixelBuffer &frame,
                                                       camera::PhotoCodecType codecType,
                                                       const StillFrameCaptureState &state, bool mirrorFrontCamera);

// The same over the image-processing model's next processed frame. The frame is
// awaited up to `frameBound` (on the main queue's clock). `frameTaken` (may be
// empty) is told at once whether a frame came, on the thread it came on or the main
// queue for the bound; the frame is then encoded on a utility queue, however long
// that takes, and `completion` gets the bytes there (none without a frame in time
// or when encoding fails). Each is told exactly once.
void encodeCurrentFrame(ImageProcessingModel &imageProcessing, SharedCaptureSettingsProvider &shared,
                        camera::PhotoCodecType codecType, StillFrameCaptureState state,
                        platform::dispatch::Duration frameBound, std::function<void(bool)> frameTaken,
                        std::function<void(std::optional<platform::media::Bytes>)> completion);

}  // namespace app
