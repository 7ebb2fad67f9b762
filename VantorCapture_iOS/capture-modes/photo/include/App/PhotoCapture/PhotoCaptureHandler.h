#pragma once
// One finished photo capture to files: written into the storage provider's folder
// (for the photo library, its recovery folder) and, when the captures go to the
// photo library, handed to the camera roll as one asset. A file is on disk
// (synced) when the handler returns; the library save goes on asynchronously and a
// save that fails leaves the files in the recovery folder for the next launch.
//
// File names: "VNTR_" and the capture time (yyyyMMdd_HHmmssSSS), then for a shot of
// an exposure bracket "_EV" and the shot's exposure bias ("_EV-2", "_EV0",
// "_EV1.5"); files are never written over ("_1" on a clash).
//
// Thread rules: one handler serves one photo on the caller's background queue and
// keeps no shared state.

#include <App/MediaStorage/CameraRollData.h>
#include <App/MediaStorage/StorageProviders.h>
#include <App/PresetValues/VantorLensSpecification.h>

#include <Camera/PhotoCapture.h>
#include <Platform/Photos/Photos.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

// What an image transformation gives: the new image data and, when the photo
// library should keep the original with an editable adjustment, that adjustment.
struct TransformedImage {
    MediaBytes data;
    std::optional<platform::photos::AdjustmentData> adjustmentData;
};

class ProcessedImageTransformation {
public:
    virtual ~ProcessedImageTransformation() = default;
    virtual TransformedImage apply(const MediaBytes &processedImageData) const = 0;
};

// De-squeezing an anamorphic lens's photo: widened by the lens's de-squeeze scale
// and cropped to its de-squeeze factor, in the same container, no adjustment.
// `saveAsEditedCopy` is not read.
class DesqueezeTransformation final : public ProcessedImageTransformation {
public:
    DesqueezeTransformation(VantorLensSpecification lens, bool saveAsEditedCopy)
        : lens(std::move(lens)), saveAsEditedCopy(saveAsEditedCopy)
    {
    }
    TransformedImage apply(const MediaBytes &data) const override;
    VantorLensSpecification lens;
    bool saveAsEditedCopy;
};

// Correcting a fisheye's distortion on the GPU (the 14 mm correction for a 14 mm
// fisheye, the 15 mm one for anything else): the corrected JPEG with the
// adjustment data of `amount`, so that the library keeps the original. When the
// render fails the input comes back without adjustment; when only the adjustment
// cannot be encoded, the corrected JPEG comes back without it.
class DistortionCorrectionTransformation final : public ProcessedImageTransformation {
public:
    DistortionCorrectionTransformation(std::optional<VantorLensSpecification> lens, float amount)
        : lens(std::move(lens)), amount(amount)
    {
    }
    TransformedImage apply(const MediaBytes &data) const override;
    std::optional<VantorLensSpecification> lens;
    float amount;
};

class PhotoCaptureHandler {
public:
    // `bracketBiases` are the exposure biases of the request's shots in order: a
    // result's sequence number (1-based) names its bias.
    PhotoCaptureHandler(std::shared_ptr<MediaStorageProvider> storageProvider, CameraRollFilenameFormat filenameFormat,
                        std::shared_ptr<CameraRollData> cameraRoll = CameraRollData::shared(),
                        std::vector<float> bracketBiases = {});

    // Photo-library path: the files, then the asset to the camera roll. None on
    // success, else the failure text.
    std::optional<std::string> savePhotoToLibrary(const camera::PhotoCaptureOutputData &output,
                                                  const ProcessedImageTransformation *transformation);
    // Folder path: the files only (deferred proxies are not kept).
    std::optional<std::string> savePhotoToFolder(const camera::PhotoCaptureOutputData &output,
                                                 const ProcessedImageTransformation *transformation);

    // The base name of every file of the capture.
    std::string fileName(const camera::PhotoCaptureOutputData &output) const;
    // "_EV-2", "_EV0", "_EV1.5".
    static std::string evSuffix(float bias);

    // The asset handed to the camera roll by the last library save.
    const std::optional<AssetToSave> &savedAsset() const { return savedAsset_; }
    // Hears the photo library's answer of each asset handed over (true: created), on
    // the library's thread: a save that fails there is reported, not only logged.
    void setLibraryCompletion(std::function<void(CameraRollData::SaveResult)> completion)
    {
        libraryCompletion_ = std::move(completion);
    }

private:
    std::expected<std::filesystem::path, FileStorageError> write(const MediaBytes &data, const std::string &name,
                                                                 camera::PhotoCodecType format) const;
    std::expected<AssetToSave, FileStorageError> applyTransformation(const ProcessedImageTransformation &transformation,
                                                                     const MediaBytes &data,
                                                                     camera::PhotoCodecType format,
                                                                     const std::string &name) const;

    std::shared_ptr<MediaStorageProvider> storageProvider_;
    CameraRollFilenameFormat filenameFormat_;
    std::shared_ptr<CameraRollData> cameraRoll_;
    std::vector<float> bracketBiases_;
    std::optional<AssetToSave> savedAsset_;
    std::function<void(CameraRollData::SaveResult)> libraryCompletion_;
};

}  // namespace app
