#pragma once
// A video-editing project: clips played one after another, the edit of each
// edited clip, an optional full-clip edit for the whole, the orientation of the
// result, and the composition with its audio mix that plays (preview build) or
// exports (export build, after prepareForExport) it.
//
// Timeline. The trimmed timeline lays the clips' trimmed ranges end to end from
// zero at recorded speed (the preview composition's timeline); the edited
// timeline stretches slow-motion spans by the slow-motion factor round(rate)/30
// (the export composition's). Every clip span is half-open: a time exactly at a
// boundary belongs to the later clip, the end of the last clip to none, and a
// clip of zero length covers no time. edit(time) and nominalFrameRate(time) take
// the first clip whose span ends after the time, so a time before zero gives the
// first clip's; index(time) gives none there. A slowed length beyond the 64-bit
// range saturates to an infinity. The full-clip edit takes no part in the lengths
// and mappings.
//
// Compositions. The clips' video goes into one video track, their audio into at
// most one audio track made at the first clip with audio; each clip gets a
// constant volume (0 when muted) over its span. With a full-clip edit the result
// is then cut to that edit's trim (clamped to the composition) and silenced as a
// whole when the full-clip edit is muted; clip volumes carry through, so a muted
// clip stays muted. Insertions the sources refuse leave gaps.
//
// Stored form (keys in this order):
//   {"fullEdit": edit|null, "editMap": {file name: edit}, "urls": [file name],
//    "orientation": [a,b,c,d,tx,ty], "captureDate": seconds since 2001-01-01,
//    "identifier": text, "hasWatermark": bool}
// Clips live in the folder "EditedVideos" of the documents folder, named by plain
// file names. Reading refuses a name that is not a plain name (a separator, "."
// or "..", empty, a NUL) with the typed ProjectError::invalidClipName; an edit
// in "editMap" that cannot be read drops only that edit; a broken "fullEdit" or
// "look" is ignored; the older "look": {"name": …} form becomes a full-clip edit
// with that look at intensity 0.5. Writing reports every error. A clip file that
// plays more than once has one edit (edits are kept by file) and one "editMap"
// entry.
//
// Trims. Every road into a project (make(), setEdits(), the reader) checks the
// trims alike: a clip's or the full-clip edit's trim that ends before it starts
// is refused with ProjectError::invalidTrim; a clip's trim is held to [0, the
// clip's duration] (only its sign when the clip cannot be read: a start below
// zero or not a number becomes zero, an end that is not a number the clip's
// end); the full-clip edit's is held to the composition by the full-clip pass.
//
// Thread rules: a project is used from one thread at a time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <VantorAppKit/Asset.h>
#include <VantorAppKit/Composition.h>
#include <VantorAppKit/Edit.h>
#include <VantorAppKit/Filter.h>

namespace appkit {

// Edits keyed by the asset objects themselves.
using AssetEdits = std::vector<std::pair<std::shared_ptr<URLAsset>, std::shared_ptr<Edit>>>;

enum class ProjectError : std::uint8_t {
    noDocumentsFolder,  // no documents folder can be formed (no home folder)
    invalidClipName,    // a clip is named by something other than a plain file name
    corruptRecord,      // the record cannot be read (missing key, wrong type)
    cannotEncode,       // the project has a value without a stored form
    invalidTrim,        // a clip's or the full-clip edit's trim ends before it starts
};
const char *text(ProjectError error);

struct ProjectFailure {
    ProjectError code;
    std::string detail;
    std::string description() const;
};

// The documents folder: "$VANTOR_DATA_DIR/Documents", else
// "$XDG_DATA_HOME/com.vantor.capture/Documents" (XDG_DATA_HOME defaulting to
// "$HOME/.local/share"); none without a home folder.
std::optional<std::filesystem::path> documentsDirectory();
// A plain file name: not empty, not "." or "..", no '/' and no NUL.
bool isPlainFileName(std::string_view name);

class EditedVideo {
public:
    static constexpr int defaultSlowMoFrameRate = 120;

    // Refuses a trim that ends before it starts (invalidTrim); a clip's trim is
    // held to [0, its duration] (see the trims above).
    static std::expected<std::shared_ptr<EditedVideo>, ProjectFailure>
    make(std::vector<std::shared_ptr<URLAsset>> assets, const AssetEdits &edits, const AffineTransform &orientation,
         std::shared_ptr<Edit> fullClipEdit, std::chrono::system_clock::time_point captureDate, std::string identifier,
         bool hasWatermark);

    // The documents folder and its "EditedVideos" folder.
    static std::optional<std::filesystem::path> baseDirectory();
    static std::optional<std::filesystem::path> videosFolder();

    // Slow-motion factor of a frame rate: round(rate) / 30, halves away from zero.
    static float slowMoScaleFactor(float frameRate);
    static std::optional<float> nominalFrameRate(const Asset &asset);
    static MediaTime defaultSlowMoStart(const MediaTime &duration);
    static MediaTime defaultSlowMoEnd(const MediaTime &duration);

    const std::shared_ptr<Composition> &composition() const { return composition_; }
    const AudioMix &audioMix() const { return audioMix_; }
    const std::map<std::filesystem::path, std::shared_ptr<Edit>> &edits() const { return edits_; }
    // The trims are checked as make() checks them; a refusal changes nothing.
    std::expected<void, ProjectFailure> setEdits(std::map<std::filesystem::path, std::shared_ptr<Edit>> edits);
    const std::vector<std::shared_ptr<URLAsset>> &assets() const { return assets_; }
    void setAssets(std::vector<std::shared_ptr<URLAsset>> assets) { assets_ = std::move(assets); }
    const std::shared_ptr<Edit> &fullClipEdit() const { return fullClipEdit_; }
    const AffineTransform &orientationTransform() const { return orientation_; }
    const std::string &identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    std::chrono::system_clock::time_point captureDate() const { return captureDate_; }
    bool hasWatermark() const { return hasWatermark_; }
    void setHasWatermark(bool hasWatermark) { hasWatermark_ = hasWatermark; }

    std::vector<std::filesystem::path> clips() const;
    Size size() const;
    double aspectRatio() const;
    double uncroppedAspectRatio() const;
    bool desqueezed() const;
    bool includesSlowMo() const;

    // The project's first frame with its look.
    Image thumbnail(FilterProvider *filterProvider) const;
    // Replaces the composition and audio mix by the export build.
    void prepareForExport();

    // Timeline (indices outside the clips give zero).
    MediaTime originalDuration(std::ptrdiff_t index) const;
    MediaTime originalDuration() const;
    MediaTime trimmedDuration(std::ptrdiff_t index) const;
    MediaTime trimmedDuration() const;
    MediaTime editedDuration(std::ptrdiff_t index) const;
    MediaTime editedDuration() const;
    MediaTime time(std::ptrdiff_t index) const;
    std::optional<std::size_t> index(const MediaTime &time) const;
    std::shared_ptr<Edit> edit(const MediaTime &time) const;
    std::optional<float> nominalFrameRate(const MediaTime &time) const;
    std::optional<FilterInfo> filter() const;

    // The edit stored for a clip, or null.
    std::shared_ptr<Edit> editForAsset(const URLAsset &asset) const;

private:
    EditedVideo() = default;
    friend std::expected<std::shared_ptr<EditedVideo>, ProjectFailure>
    editedVideoFromJson(const nlohmann::json &json, const std::filesystem::path &videosFolder);

    MediaTime editedDurationOfAsset(const URLAsset &asset) const;
    // The first clip whose span ends after `time` (earlier times, negative ones
    // included, belong to the first clip).
    std::optional<std::size_t> clipBefore(const MediaTime &time) const;
    AssetEdits assetEdits() const;
    void build(bool forExport, const std::shared_ptr<Edit> &fullClipPassEdit);

    std::shared_ptr<Composition> composition_;
    AudioMix audioMix_;
    std::map<std::filesystem::path, std::shared_ptr<Edit>> edits_;
    std::vector<std::shared_ptr<URLAsset>> assets_;
    std::shared_ptr<Edit> fullClipEdit_;
    AffineTransform orientation_;
    std::string identifier_;
    std::chrono::system_clock::time_point captureDate_;
    bool hasWatermark_ = false;
};

// The record of a project; every clip must be a plain file name (the clips are
// stored by name in the videos folder), every number finite.
std::expected<nlohmann::ordered_json, ProjectFailure> toJson(const EditedVideo &video);
// Reads a project whose clips lie in `videosFolder`.
std::expected<std::shared_ptr<EditedVideo>, ProjectFailure> editedVideoFromJson(const nlohmann::json &json,
                                                                                const std::filesystem::path &videosFolder);
// The same over JSON text, with the clips in EditedVideo::videosFolder().
std::expected<std::shared_ptr<EditedVideo>, ProjectFailure> editedVideoFromJsonText(std::string_view text);
std::expected<std::string, ProjectFailure> toJsonText(const EditedVideo &video);

// The composition builders (exposed for the editor and the tests).
struct CompositionAndAudioMix {
    std::shared_ptr<Composition> composition;
    AudioMix audioMix;
};
CompositionAndAudioMix compositionAndAudioMix(bool forExport, const std::vector<std::shared_ptr<URLAsset>> &assets,
                                              const AssetEdits &edits, const AffineTransform &orientation);
// The full-clip pass over a finished build (its volume ramps carry through).
CompositionAndAudioMix compositionAndAudioMix(const CompositionAndAudioMix &source, const Edit &fullClipEdit,
                                              const AffineTransform &orientation);

}  // namespace appkit
