#include <App/CaptureModes/CaptureModes.h>

#include <App/Logging/OSLogging.h>

namespace app {

namespace {

camera::PhotoCodec storedPhotoCodec(camera::PhotoCodecType type)
{
    return camera::asPhotoCodec(type, camera::PhotoCodecType::jpeg, camera::PhotoCodecType::jpeg);
}

}  // namespace

void applyMirrorFrontCamera(CaptureMode &mode, bool mirror)
{
    mode.sharedSettings().setMirrorFrontCamera(mirror);
    if (const auto &model = mode.cameraModel())
        model->camera()->setMirrorFrontCamera(mirror);
}

camera::PhotoCodec CaptureModeBase::supportedPhotoCodec(camera::PhotoCodecType stored) const
{
    const auto &camera = *cameraModel()->camera();
    if (camera.photoCodecTypeSupported(stored))
        return storedPhotoCodec(stored);
    // A codec this camera cannot deliver (HEIF without its writer, RAW on a camera
    // without RAW) is not asked for: the session would refuse it.
    OSLogging::camera().notice("Photo codec {} is not available here; using JPEG", camera::description(stored));
    return camera::PhotoCodec::jpeg();
}


}  // namespace app
