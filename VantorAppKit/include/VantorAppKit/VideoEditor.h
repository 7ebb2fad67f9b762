#pragma once
// The working state of an editing screen over one project: the clips, one edit
// per edited clip and an optional full-clip edit, with the operations of the
// screen. It never changes the project it was made from; editedVideo() builds a
// new project of the current state.
//
// Changes (trim, slow motion, mute, crop, look) aim at the clip of the given
// index, or at the full-clip edit when the index is absent or names no clip.
// A clip without an edit gets a new one; otherwise a new edit replaces the old
// with the given fields. A trim of a clip resets an existing full-clip edit's
// trim to the whole untrimmed length (the compositions clamp it). A trim must
// leave 0 <= start <= end <= the clip's duration (the sum of the clips' untrimmed
// durations for the full-clip edit), with numeric times; any other is refused
// and changes nothing.
// Deleting and moving refuse an index that names no clip before anything
// changes. Deleting from the file system removes a clip's file only when it
// lies directly in the projects' "EditedVideos" folder; elsewhere the file is
// kept (the clip still leaves the editor).
//
// Thread rules: used from the main thread of its screen only.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <VantorAppKit/EditedVideo.h>

namespace appkit {

enum class EditorError : std::uint8_t {
    invalidIndex,  // the index names no clip (or no place in the list)
    invalidTrim,   // the trim is reversed, not numeric or reaches outside the clip
};
const char *text(EditorError error);

// Whether the rounded frame rate of the first video track is at least 100.
bool frameRateIsNearOrOver120(const Asset &asset);
// The preferred transform of the first video track, or none.
std::optional<AffineTransform> videoOrientation(const Asset &asset);

class VideoEditor {
public:
    explicit VideoEditor(const EditedVideo &video);

    std::expected<void, EditorError> trim(std::optional<MediaTime> start, std::optional<MediaTime> end,
                                          std::optional<std::ptrdiff_t> clip);
    void applySlowMo(const TimeRange &slowMoRange, std::optional<std::ptrdiff_t> clip);
    void mute(bool mute, std::optional<std::ptrdiff_t> clip);
    void crop(std::optional<AffineTransform> transform, std::optional<std::ptrdiff_t> clip, double previewScale,
              const Point &previewTranslation, std::optional<Size> cropSize);
    void apply(const Filter &filter, std::optional<std::ptrdiff_t> clip);

    // The stored edit of the asset; the full-clip edit for a composition; else a
    // fresh edit of the whole asset (not stored).
    std::shared_ptr<Edit> edit(const std::shared_ptr<Asset> &asset) const;
    // Appends a clip unless the same asset object is there already; the first
    // clip gives the orientation.
    void add(const std::shared_ptr<URLAsset> &asset);
    // Removes a clip (and its edit). The value says whether its file was removed.
    std::expected<bool, EditorError> remove(std::ptrdiff_t index, bool fromFileSystem);
    std::expected<void, EditorError> moveClip(std::ptrdiff_t fromIndex, std::ptrdiff_t toIndex);
    Image thumbnail(std::ptrdiff_t index, FilterProvider *filterProvider) const;
    bool clipIsSlowMo(std::ptrdiff_t index) const;

    std::shared_ptr<EditedVideo> editedVideo() const;
    std::shared_ptr<EditedVideo> untrimmedEditedVideo() const;

    const std::vector<std::shared_ptr<URLAsset>> &assets() const { return assets_; }
    const std::shared_ptr<Edit> &fullClipEdit() const { return fullClipEdit_; }
    const AffineTransform &orientationTransform() const { return orientationTransform_; }
    const std::string &videoIdentifier() const { return videoIdentifier_; }
    bool hasWatermark() const { return hasWatermark_; }
    void setHasWatermark(bool hasWatermark) { hasWatermark_ = hasWatermark; }

private:
    void change(const EditFields &fields, std::optional<std::ptrdiff_t> clip);
    std::shared_ptr<Edit> storedEdit(const Asset *asset) const;
    void store(const std::shared_ptr<URLAsset> &asset, std::shared_ptr<Edit> edit);
    bool names(std::ptrdiff_t index) const { return index >= 0 && std::size_t(index) < assets_.size(); }
    std::shared_ptr<EditedVideo> build(bool withFullClipEdit) const;

    AssetEdits edits_;
    std::shared_ptr<Edit> fullClipEdit_;
    std::vector<std::shared_ptr<URLAsset>> assets_;
    std::string videoIdentifier_;
    AffineTransform orientationTransform_;
    bool hasWatermark_ = false;
};

}  // namespace appkit
