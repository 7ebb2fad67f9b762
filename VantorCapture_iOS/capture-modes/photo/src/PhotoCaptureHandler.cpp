#include <App/PhotoCapture/PhotoCaptureHandler.h>

#include <App/Logging/OSLogging.h>

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace app {

using namespace asset_to_save;
using camera::PhotoCodecType;
namespace fs = std::filesystem;

PhotoCaptureHandler::PhotoCaptureHandler(std::shared_ptr<MediaStorageProvider> storageProvider,
                                         CameraRollFilenameFormat filenameFormat,
                                         std::shared_ptr<CameraRollData> cameraRoll, std::vector<float> bracketBiases)
    : storageProvider_(std::move(storageProvider)), filenameFormat_(filenameFormat), cameraRoll_(std::move(cameraRoll)),
      bracketBiases_(std::move(bracketBiases))
{
}

std::string PhotoCaptureHandler::evSuffix(float bias)
{
    const double rounded = std::round(double(bias) * 100) / 100;
    if (rounded == std::trunc(rounded))
        return fmt::format("_EV{}", static_cast<long long>(rounded));
    return fmt::format("_EV{}", rounded);
}

std::string PhotoCaptureHandler::fileName(const camera::PhotoCaptureOutputData &output) const
{
    auto name = camera::Metadata::fileNamePrefix();
    if (output.bracketedEV) {
        // The pipeline numbers a bracket's shots from 1; the name carries the shot's bias.
        const auto index = std::size_t(*output.bracketedEV);
        if (index >= 1 && index <= bracketBiases_.size())
            name += evSuffix(bracketBiases_[index - 1]);
        else
            name += fmt::format("_EV{}", *output.bracketedEV);
    }
    return name;
}

std::expected<std::filesystem::path, FileStorageError> PhotoCaptureHandler::write(const MediaBytes &data,
                                                                                  const std::string &name,
                                                                                  PhotoCodecType format) const
{
    return storageProvider_->writeImageData(data, name, format);
}

std::expected<AssetToSave, FileStorageError> PhotoCaptureHandler::applyTransformation(
    const ProcessedImageTransformation &transformation, const MediaBytes &data, PhotoCodecType format,
    const std::string &name) const
{
    auto transformed = transformation.apply(data);
    if (transformed.adjustmentData) {
        // The library keeps the untransformed photo with an editable adjustment.
        auto url = write(data, name, format);
        if (!url)
            return std::unexpected(url.error());
        return AssetToSave{ProcessedImageWithEditedData{*url, std::move(transformed.data),
                                                        std::move(*transformed.adjustmentData)}};
    }
    auto url = write(transformed.data, name, format);
    if (!url)
        return std::unexpected(url.error());
    return AssetToSave{ImageURL{*url}};
}

std::optional<std::string> PhotoCaptureHandler::savePhotoToLibrary(const camera::PhotoCaptureOutputData &output,
                                                                   const ProcessedImageTransformation *transformation)
{
    const auto name = fileName(output);
    std::optional<AssetToSave> asset;
    if (output.rawImageData) {
        if (transformation)
            OSLogging::fileIO().error(
                "Processed image transformations are not supported with RAW capture and will be ignored");
        auto raw = write(*output.rawImageData, name, output.codec.type());
        if (!raw) {
            const auto text = description(raw.error());
            OSLogging::fileIO().error("Failed to save RAW output: {}", text);
            return text;
        }
        asset = AssetToSave{ImageURL{*raw}};
        if (output.processedImageData && output.codec.processedCounterpartType()) {
            auto processed = write(*output.processedImageData, name, *output.codec.processedCounterpartType());
            if (processed)
                asset = AssetToSave{RAWFileWithProcessedFile{*raw, *processed}};
            else
                OSLogging::fileIO().error("Failed to save processed output: {}; the RAW file is saved alone",
                                          description(processed.error()));
        }
    } else if (output.processedImageData) {
        std::expected<AssetToSave, FileStorageError> made = std::unexpected(FileStorageError{});
        if (transformation) {
            made = applyTransformation(*transformation, *output.processedImageData, output.codec.type(), name);
        } else if (auto url = write(*output.processedImageData, name, output.codec.type())) {
            made = AssetToSave{ImageURL{*url}};
        } else {
            made = std::unexpected(url.error());
        }
        if (!made) {
            const auto text = description(made.error());
            OSLogging::fileIO().error("Failed to save processed output: {}", text);
            return text;
        }
        asset = std::move(*made);
    } else if (output.deferredProxyData) {
        asset = AssetToSave{DeferredProxyData{*output.deferredProxyData}};
    } else {
        return std::string("Nothing to save");
    }
    // The gallery's thumbnail from the pixels the capture still holds (the file is never
    // decoded for it), turned as the file's orientation turns them for display.
    if (output.processedPixels)
        asset->thumbnail = thumbnailOf(*output.processedPixels, output.processedOrientation);
    savedAsset_ = asset;
    cameraRoll_->saveAsset(std::move(*asset), filenameFormat_, true, libraryCompletion_);
    return std::nullopt;
}

std::optional<std::string> PhotoCaptureHandler::savePhotoToFolder(const camera::PhotoCaptureOutputData &output,
                                                                  const ProcessedImageTransformation *transformation)
{
    const auto name = fileName(output);
    auto failed = [](const FileStorageError &error) {
        const auto text = description(error);
        OSLogging::fileIO().error("Could not save image: {}", text);
        return text;
    };
    if (output.rawImageData)
        if (auto raw = write(*output.rawImageData, name, output.codec.type()); !raw)
            return failed(raw.error());
    if (output.processedImageData) {
        const auto format = output.codec.processedCounterpartType().value_or(output.codec.type());
        // A processed image without a counterpart of its own would be a second file
        // of the RAW's name and extension: as in the library path, the RAW alone is kept.
        if (output.rawImageData && camera::isRaw(format))
            return std::nullopt;
        const auto data = transformation ? transformation->apply(*output.processedImageData).data
                                         : *output.processedImageData;
        auto processed = write(data, name, format);
        if (!processed)
            return failed(processed.error());
        // The folder's taker gets the thumbnail from the pixels the capture still holds
        // rather than decoding the photo again.
        if (const auto folder = storageProvider_->thumbnailDirectory(); folder && output.processedPixels)
            if (const auto thumbnail = thumbnailOf(*output.processedPixels, output.processedOrientation)) {
                std::error_code ec;
                fs::create_directories(*folder, ec);
                if (auto kept = platform::photos::writeThumbnailFile(*folder / (processed->filename().string() + ".ppm"),
                                                                     *thumbnail);
                    !kept)
                    OSLogging::fileIO().error("Could not keep the photo's thumbnail: {}", std::strerror(kept.error()));
            }
    }
    return std::nullopt;
}

}  // namespace app
