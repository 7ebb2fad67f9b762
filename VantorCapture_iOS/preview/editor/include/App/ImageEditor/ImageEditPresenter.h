#pragma once
// The fisheye distortion editor's logic: the photo's editing input, its live preview
// through the post-processing engine, the strength (0...1 in 41 steps) and lens
// (15 mm or 14 mm) the user picks, and the two ways of saving: "Modify Original" (a
// content edit of the photo with the adjustment data, the original kept) and "Save
// as Copy" (a new photo).
//
// A save that fails keeps the editor open with the error (the screen is told through
// `showSaveError`); only a finished save, Done without a change and Cancel close it.
// An editor opened on a photo corrected before starts at the stored strength, the
// dial at its tick.
//
// Thread rules: the main thread; the photo library's answers come back through the
// `toMain` function the screen installs.

#include <App/CaptureModeValues/DistortionCorrectionAdjustment.h>
#include <App/MediaStorage/CameraRollData.h>
#include <App/Metadata/MetadataModel.h>
#include <App/PostProcessing/ImagePostProcessing.h>

#include <Patinor/ViewfinderFilters.h>
#include <Platform/Photos/Photos.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::gpu {
class RenderView;
}

namespace app {

// The dial's values: i x 0.025 for i = 0...40, the last one exactly 1.
const std::array<float, 41> &distortionDialValues();

class ImageEditPresenterDelegate {
public:
    virtual ~ImageEditPresenterDelegate() = default;
    virtual void showSaveOptions() = 0;
    // Puts the dial at `tick` without telling the presenter back.
    virtual void refreshDistortionDial(int tick) = 0;
    virtual void showSaveError(const std::string &text) = 0;
    virtual void dismiss() = 0;
    // The preview's picture is `width` x `height` pixels (the screen fits its guides to
    // the picture's rectangle, not to the whole preview area).
    virtual void showPreviewPicture(int width, int height) = 0;
};

class ImageEditDelegate {
public:
    virtual ~ImageEditDelegate() = default;
    virtual void doneTapped() = 0;
    virtual void save(bool modifyOriginal) = 0;
    virtual void applyDistortionCorrection(float strength) = 0;
};

enum class ImageEditSaveError : std::uint8_t {
    noEditingInput,   // the photo is gone or gave no editing input
    renderFailed,     // the full-size image could not be rendered
    writeFailed,      // the rendered image could not be written for the library
    encodingFailed,   // the adjustment could not be encoded
    libraryRefused,   // the photo library did not take the change
};
std::string text(ImageEditSaveError error, std::optional<platform::photos::PhotosError> library = std::nullopt);

class ImageEditPresenter final : public ImageEditDelegate, public std::enable_shared_from_this<ImageEditPresenter> {
public:
    using LensType = patinor::LensForDistortionCorrectionType;

    ImageEditPresenter(std::shared_ptr<platform::photos::Library> library, std::weak_ptr<platform::gpu::RenderView> view);
    ~ImageEditPresenter() override;

    void setDelegate(ImageEditPresenterDelegate *delegate) { delegate_ = delegate; }
    // Runs a block on the main thread later (the screen's event loop).
    void setToMain(std::function<void(std::function<void()>)> toMain) { toMain_ = std::move(toMain); }
    // The file-name style of "Save as Copy" (the gallery's setting; the library's own
    // names until set).
    void setFilenameFormat(CameraRollFilenameFormat format) { filenameFormat_ = format; }
    CameraRollFilenameFormat filenameFormat() const { return filenameFormat_; }

    // Asks the library for the photo's editing input; `didReceiveEditingInput` follows.
    void loadAsset(const platform::photos::Asset &asset);
    bool canHandle(const platform::photos::AdjustmentData &data);
    void didReceiveEditingInput(std::optional<platform::photos::ContentEditingInput> input);
    void loadPreviousAdjustment();
    // Reports the beginning of an edit with the photo's lens and age (nothing without
    // metadata); the presenter reads the metadata once the editing input has come.
    void logBeganEditing(const std::optional<MetadataModel> &model);

    void selectLens(LensType type);
    void dialTickChanged(int tick);

    void doneTapped() override;
    void save(bool modifyOriginal) override;
    void applyDistortionCorrection(float strength) override;
    void cancelTapped();

    float originalDistortionCorrectionValue() const { return originalValue_; }
    float distortionCorrectionValue() const { return value_.value; }
    LensType lensType() const { return lensType_; }
    bool distortionCorrectionPreviouslyEdited() const { return previouslyEdited_; }
    const std::shared_ptr<ImagePostProcessing> &postProcessing() const { return postProcessing_; }
    // The preview's set-up has run its first render (tests wait on it).
    std::function<void()> onPreviewReady;
    // A save is on its way to the library: Done does nothing meanwhile.
    bool isSaving() const { return saving_; }

private:
    bool unchanged() const;
    void finishSave(std::optional<ImageEditSaveError> error, std::optional<platform::photos::PhotosError> library = {});
    void saveEditedOriginal(const std::vector<std::uint8_t> &jpeg);
    void saveCopy(const std::vector<std::uint8_t> &jpeg);

    std::shared_ptr<platform::photos::Library> library_;
    std::weak_ptr<platform::gpu::RenderView> view_;
    ImageEditPresenterDelegate *delegate_ = nullptr;
    std::function<void(std::function<void()>)> toMain_;
    std::optional<platform::photos::Asset> asset_;
    std::optional<platform::photos::ContentEditingInput> editingInput_;
    std::vector<std::uint8_t> displaySizeImageData_;
    std::shared_ptr<ImagePostProcessing> postProcessing_;
    float originalValue_ = 0.0f;
    DistortionCorrectionAdjustment value_;
    bool previouslyEdited_ = false;
    static constexpr LensType originalLensType_ = LensType::Fisheye15mm;
    LensType lensType_ = LensType::Fisheye15mm;
    bool saving_ = false;
    CameraRollFilenameFormat filenameFormat_ = CameraRollFilenameFormat::standardiOS;
};

}  // namespace app
