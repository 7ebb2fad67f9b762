/*
 * Loads a photo's editing input, previews a lens correction on its display-size picture, and saves
 * by rendering the full-size file anew. Dial, lens and stored strength meet in
 * `applyDistortionCorrection`, which records the strength and hands the preview engine a filter.
 * `save` uses the recorded strength and lens, not the preview's output, then takes one of two
 * library routes that report through `finishSave`. Blocks that run later hold the presenter weakly
 * and carry their own copy of `toMain_`, so a closed editor does not stay alive for them.
 */
#include <App/ImageEditor/ImageEditPresenter.h>

#include <App/AdjustmentControls/TickValues.h>
#include <App/Analytics/Analytics.h>
#include <App/Logging/OSLogging.h>
#include <App/LutLibrary/ImageAgeBucket.h>
#include <App/Metadata/AssetMetadata.h>

#include <Camera/PhotoCapture.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace app {

namespace photos = platform::photos;

namespace {

// A photo without a date counts as `unknown`, as does a date the bucketing cannot place.
ImageAge imageAge(const std::optional<std::chrono::system_clock::time_point> &date)
{
    if (!date)
        return ImageAge::unknown;
    switch (imageAgeBucket(*date)) {
    case ImageAgeBucket::lessThanOneHour: return ImageAge::lessThanOneHour;
    case ImageAgeBucket::lessThanTwelveHours: return ImageAge::lessThanTwelveHours;
    case ImageAgeBucket::lessThanOneDay: return ImageAge::lessThanOneDay;
    case ImageAgeBucket::lessThanOneWeek: return ImageAge::lessThanOneWeek;
    case ImageAgeBucket::lessThanOneMonth: return ImageAge::lessThanOneMonth;
    case ImageAgeBucket::moreThanOneMonth: return ImageAge::moreThanOneMonth;
    case ImageAgeBucket::unknown: break;
    }
    return ImageAge::unknown;
}

}  // namespace

const std::array<float, 41> &distortionDialValues()
{
    // Built once, on the first call, and alive until the program ends, so callers may hold the
    // reference or a span over it.
    static const std::array<float, 41> values = [] {
        std::array<float, 41> v{};
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = float(i) * 0.025f;
        // Set outright so that full strength does not hang on the rounding of 40 x 0.025f.
        v.back() = 1.0f;
        return v;
    }();
    return values;
}

// `library` matters for `libraryRefused` alone: with a reason the sentence ends in ": " and the
// reason's text, without one it stops after "did not take the photo".
std::string text(ImageEditSaveError error, std::optional<photos::PhotosError> library)
{
    switch (error) {
    case ImageEditSaveError::noEditingInput: return "The photo cannot be edited: it is no longer in the library.";
    case ImageEditSaveError::renderFailed: return "The corrected photo could not be rendered.";
    case ImageEditSaveError::writeFailed: return "The corrected photo could not be written.";
    case ImageEditSaveError::encodingFailed: return "The correction could not be stored with the photo.";
    case ImageEditSaveError::libraryRefused:
        return std::string("The photo library did not take the photo") +
               (library ? std::string(": ") + photos::text(*library) : std::string()) + ".";
    }
    return "The photo could not be saved.";
}

ImageEditPresenter::ImageEditPresenter(std::shared_ptr<photos::Library> library, std::weak_ptr<platform::gpu::RenderView> view)
    : library_(std::move(library)), view_(std::move(view))
{
    // Until `setToMain` is called, blocks run at once on the calling thread. `loadAsset` and the
    // later steps copy the function when they start, so a screen must install its own before
    // loading.
    toMain_ = [](std::function<void()> block) { block(); };
}

ImageEditPresenter::~ImageEditPresenter() = default;

// Anything but an image is remembered and then left alone: no input is requested and no preview
// follows.
void ImageEditPresenter::loadAsset(const photos::Asset &asset)
{
    asset_ = asset;
    if (!library_ || asset.mediaType != photos::MediaType::image)
        return;
    // This needs the presenter to be owned by a `shared_ptr`; otherwise the weak pointer is empty
    // and the library's answer is dropped.
    std::weak_ptr<ImageEditPresenter> weak = weak_from_this();
    photos::ContentEditingInputRequestOptions options;
    options.canHandleAdjustmentData = [weak](const photos::AdjustmentData &data) {
        auto self = weak.lock();
        // The question can outlive the presenter. The free function then gives the same verdict,
        // without recording it.
        return self ? self->canHandle(data) : canHandleDistortionCorrectionAdjustment(data);
    };
    auto toMain = toMain_;
    library_->requestContentEditingInput(asset, std::move(options), [weak, toMain](auto input) {
        toMain([weak, input = std::move(input)]() mutable {
            if (auto self = weak.lock())
                self->didReceiveEditingInput(std::move(input));
        });
    });
}

// Besides answering the library, this remembers the verdict, which `logBeganEditing` reports
// later.
bool ImageEditPresenter::canHandle(const photos::AdjustmentData &data)
{
    previouslyEdited_ = canHandleDistortionCorrectionAdjustment(data);
    return previouslyEdited_;
}

void ImageEditPresenter::didReceiveEditingInput(std::optional<photos::ContentEditingInput> input)
{
    if (!input)
        return;
    // Kept before the preview is attempted, because `save` needs the input but not the preview: a
    // photo without a display-size image can still be corrected and saved.
    editingInput_ = std::move(input);
    const auto &display = editingInput_->displaySizeImage;
    if (!display)
        return;
    // The engine is made from encoded image data, so the raw RGB pixels are turned into a JPEG
    // first.
    auto jpeg = MTLTextureImage::jpegData(display->rgb.data(), display->width, display->height, 100);
    if (!jpeg)
        return;
    displaySizeImageData_ = std::move(*jpeg);
    std::weak_ptr<ImageEditPresenter> weak = weak_from_this();
    auto toMain = toMain_;
    // The callback holds the presenter weakly because the presenter owns the engine; a strong
    // pointer kept there would tie the two together for good. `onPreviewReady` is looked up when
    // the block runs, so it may be set after loading began.
    auto made = ImagePostProcessing::make(displaySizeImageData_, view_, [weak, toMain] {
        toMain([weak] {
            if (auto self = weak.lock(); self && self->onPreviewReady)
                self->onPreviewReady();
        });
    });
    if (!made) {
        OSLogging::general().error("Failed to initialize PostProcessing class {}", text(made.error()));
        if (delegate_)
            delegate_->dismiss();
        return;
    }
    // Must be set before `loadPreviousAdjustment`, whose strength would otherwise be recorded
    // without reaching the engine.
    postProcessing_ = *made;
    if (delegate_)
        delegate_->showPreviewPicture(display->width, display->height);
    loadPreviousAdjustment();
    if (!library_ || !asset_)
        return;
    // The metadata serves the analytics report alone, so the preview does not wait for it.
    AssetMetadata::retrieveMetadata(library_, *asset_, [weak, toMain](std::optional<MetadataModel> model) {
        toMain([weak, model = std::move(model)] {
            if (auto self = weak.lock())
                self->logBeganEditing(model);
        });
    });
}

void ImageEditPresenter::logBeganEditing(const std::optional<MetadataModel> &model)
{
    if (!model)
        return;
    logImageEditorBeganEditing(model->lensModel.value_or("NO LENS"), imageAge(model->date), previouslyEdited_);
}

void ImageEditPresenter::loadPreviousAdjustment()
{
    originalValue_ = 0.0f;
    if (editingInput_ && editingInput_->adjustmentData) {
        const auto decoded = decodeDistortionCorrectionAdjustment(std::span<const std::uint8_t>(editingInput_->adjustmentData->data));
        if (!decoded)
            return;
        originalValue_ = decoded->value;
    }
    // The dial opens at the stored strength's tick.
    const auto &values = distortionDialValues();
    // The dial can show ticks only, while the stored strength may lie between them: 0.43 puts the
    // dial at tick 17 (0.425).
    if (const auto tick = nearestTickIndex(std::span<const float>(values.data(), values.size()), originalValue_); tick && delegate_)
        delegate_->refreshDistortionDial(*tick);
    // Applies the stored strength itself, not the tick's, so `value_` equals `originalValue_`
    // exactly and Done without a change closes the editor.
    applyDistortionCorrection(originalValue_);
}

// The strength stays as it is; applying it again builds a filter for the new lens and refreshes
// the preview.
void ImageEditPresenter::selectLens(LensType type)
{
    lensType_ = type;
    applyDistortionCorrection(value_.value);
}

void ImageEditPresenter::dialTickChanged(int tick)
{
    const auto &values = distortionDialValues();
    // Tick 17 gives 0.425 and tick 40 gives 1; a tick outside the table, such as -1 or 41, gives 0
    // instead of reading past it.
    applyDistortionCorrection(tick >= 0 && std::size_t(tick) < values.size() ? values[std::size_t(tick)] : 0.0f);
}

void ImageEditPresenter::applyDistortionCorrection(float strength)
{
    // Recorded even without an engine, since `save` and `unchanged` read the strength from here.
    value_.value = strength;
    if (!postProcessing_)
        return;
    postProcessing_->addFilter(std::make_shared<patinor::LensCorrectionFilter>(strength, lensType_));
    // An engine still setting up gets the filter but no render request.
    if (postProcessing_->isInitialised())
        postProcessing_->renderPreview();
}

bool ImageEditPresenter::unchanged() const
{
    // Exact comparison works because an untouched editor holds a copy of the very same float. The
    // lens is compared with 15 mm, so choosing 14 mm counts as a change even at an equal strength.
    return originalValue_ == value_.value && lensType_ == originalLensType_;
}

void ImageEditPresenter::doneTapped()
{
    if (saving_ || !delegate_)
        return;
    if (unchanged())
        delegate_->dismiss();
    else
        delegate_->showSaveOptions();
    logImageEditorDoneTapped();
}

void ImageEditPresenter::cancelTapped()
{
    if (saving_ || !delegate_)
        return;
    logImageEditorCancelTapped();
    delegate_->dismiss();
}

// The common end of a save. `saving_` is cleared even when the screen is gone, and after an error
// this lets the user try again.
void ImageEditPresenter::finishSave(std::optional<ImageEditSaveError> error, std::optional<photos::PhotosError> library)
{
    saving_ = false;
    if (!delegate_)
        return;
    if (error)
        delegate_->showSaveError(text(*error, library));
    else
        delegate_->dismiss();
}

void ImageEditPresenter::save(bool modifyOriginal)
{
    if (saving_ || !delegate_)
        return;
    if (unchanged()) {
        delegate_->dismiss();
        return;
    }
    if (!editingInput_) {
        OSLogging::fileIO().error("Error saving edited image");
        finishSave(ImageEditSaveError::noEditingInput);
        return;
    }
    std::vector<std::uint8_t> full;
    {
        std::ifstream in(editingInput_->fullSizeImageURL, std::ios::binary);
        if (!in) {
            delegate_->dismiss();
            return;
        }
        full.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A new filter with the current strength and lens runs over the full-size bytes, so the saved
    // photo does not take on the preview's smaller size.
    const auto rendered =
        ImagePostProcessing::render({std::make_shared<patinor::LensCorrectionFilter>(value_.value, lensType_)}, full);
    if (!rendered) {
        finishSave(ImageEditSaveError::renderFailed);
        return;
    }
    // Set after the render, which finishes within this call. From here the library may answer
    // later, and both routes must end in `finishSave`, or Done and Cancel would stay blocked.
    saving_ = true;
    if (modifyOriginal)
        saveEditedOriginal(*rendered);
    else
        saveCopy(*rendered);
}

void ImageEditPresenter::saveEditedOriginal(const std::vector<std::uint8_t> &jpeg)
{
    // The photo may have been deleted while the editor was open, so it is looked up again by
    // identifier. A failed fetch becomes an empty result and counts as a missing photo.
    if (!library_ || !asset_ || !library_->fetchAssets(std::vector<std::string>{asset_->localIdentifier}).value_or(photos::FetchResult<photos::Asset>{}).count()) {
        OSLogging::fileIO().error("Error saving edited image");
        finishSave(ImageEditSaveError::noEditingInput);
        return;
    }
    auto output = library_->contentEditingOutput(*editingInput_);
    const auto written = photos::writeNewFile(output.renderedContentURL, jpeg);
    if (!written) {
        OSLogging::fileIO().error("Error writing edited image to temp url: {}", std::strerror(written.error()));
        finishSave(ImageEditSaveError::writeFailed);
        return;
    }
    // The library must be pointed at the path that was really written, which is the one
    // `writeNewFile` returns.
    output.renderedContentURL = *written;
    // Stores the strength beside the rendered photo; `loadPreviousAdjustment` decodes it when the
    // photo is edited again.
    output.adjustmentData = makeAdjustmentData(value_);
    if (!output.adjustmentData) {
        OSLogging::fileIO().error("Error loading distortion adjustment");
        std::error_code ec;
        // The library will not be asked to take this file, so it is removed here. The `error_code`
        // form keeps a failed removal from throwing.
        std::filesystem::remove(*written, ec);
        finishSave(ImageEditSaveError::encodingFailed);
        return;
    }
    std::weak_ptr<ImageEditPresenter> weak = weak_from_this();
    auto toMain = toMain_;
    const std::string identifier = asset_->localIdentifier;
    const auto rendered = *written;
    // Identifier and output are captured by value, since the change block may run after this
    // method has returned.
    library_->performChanges(
        [identifier, output](photos::ChangeRequests &changes) { changes.setContentEditingOutput(identifier, output); },
        [weak, toMain, rendered](bool ok, std::optional<photos::PhotosError> error) {
            // The clean-up happens outside `toMain` and needs no presenter, so it also runs when
            // the editor has been closed.
            if (!ok) {
                std::error_code ec;
                std::filesystem::remove(rendered, ec);  // the staging file of an edit the library refused
            }
            toMain([weak, ok, error] {
                if (auto self = weak.lock())
                    self->finishSave(ok ? std::nullopt : std::optional(ImageEditSaveError::libraryRefused), error);
            });
        });
}

void ImageEditPresenter::saveCopy(const std::vector<std::uint8_t> &jpeg)
{
    // The copy goes the way of a shot: a file named like one (kept by the "Date" file
    // names, renamed by the library's own), moved into the library by the camera roll.
    std::error_code ec;
    const auto folder = std::filesystem::temp_directory_path(ec);
    // A missing temporary folder is turned into the same error type as a failed write, so the one
    // check below covers both.
    const auto written =
        ec ? std::expected<std::filesystem::path, int>(std::unexpect, ec.value())
           : photos::writeNewFile(folder / (camera::Metadata::fileNamePrefix() + ".JPG"), jpeg);
    if (!written) {
        OSLogging::fileIO().error("Error writing edited image to temp url: {}", std::strerror(written.error()));
        finishSave(ImageEditSaveError::writeFailed);
        return;
    }
    auto library = library_;
    auto cameraRoll = CameraRollData::make([library] { return library; }, folder);
    std::weak_ptr<ImageEditPresenter> weak = weak_from_this();
    auto toMain = toMain_;
    const auto file = *written;
    // The completion captures `cameraRoll`, a local here, to keep it alive until the save has
    // answered.
    cameraRoll->saveAsset(AssetToSave{asset_to_save::ImageURL{file}}, filenameFormat_, true,
                          [weak, toMain, file, cameraRoll](CameraRollData::SaveResult result) {
                              if (!result) {
                                  std::error_code removeError;
                                  std::filesystem::remove(file, removeError);
                              }
                              // Just the success flag crosses to the main thread, so a refused
                              // copy shows the library message without a reason.
                              toMain([weak, ok = bool(result)] {
                                  if (auto self = weak.lock())
                                      self->finishSave(ok ? std::nullopt
                                                          : std::optional(ImageEditSaveError::libraryRefused));
                              });
                          });
}

}  // namespace app
