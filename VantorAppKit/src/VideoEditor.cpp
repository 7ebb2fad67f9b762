/*
 * Holds the clips of a project, the edits stored for single clips and one edit for the whole
 * video, and turns them into an EditedVideo on request. The setters fill an EditFields and hand it
 * to change(), which picks the clip's edit or the whole-video edit and puts a new Edit in its
 * place; trim() checks its range first. Clips are addressed by their position in assets_, while
 * edits_ is keyed by the asset object, so reordering clips leaves their edits attached. build()
 * passes the current state on to EditedVideo::make.
 */
#include <VantorAppKit/VideoEditor.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace appkit {

namespace {

EditFields trimFields(std::optional<MediaTime> start, std::optional<MediaTime> end)
{
    EditFields fields;
    fields.start = start;
    fields.end = end;
    return fields;
}

}  // namespace

const char *text(EditorError error)
{
    switch (error) {
    case EditorError::invalidIndex:
        return "The index names no clip";
    case EditorError::invalidTrim:
        return "The trim does not lie within the clip";
    }
    return "Unknown editor error";
}

// The rate is rounded before it is compared: 99.5 becomes 100 and passes, 99.4 becomes 99 and
// fails. An asset without a video track gives false.
bool frameRateIsNearOrOver120(const Asset &asset)
{
    const auto track = asset.firstTrack(media_type::video);
    return track && std::round(track->nominalFrameRate) >= 100.0f;
}

std::optional<AffineTransform> videoOrientation(const Asset &asset)
{
    const auto track = asset.firstTrack(media_type::video);
    return track ? std::optional(track->preferredTransform) : std::nullopt;
}

// The edits are taken over from the video by pointer, so a change has to replace an Edit, as
// change() does, and not alter it in place.
VideoEditor::VideoEditor(const EditedVideo &video)
    : fullClipEdit_(video.fullClipEdit()),
      assets_(video.assets()),
      videoIdentifier_(video.identifier()),
      orientationTransform_(video.orientationTransform()),
      hasWatermark_(video.hasWatermark())
{
    for (const auto &asset : assets_)
        if (auto edit = video.editForAsset(*asset))
            store(asset, edit);
}

// Matches the asset object itself, not its file: two asset objects for one file have separate
// edits.
std::shared_ptr<Edit> VideoEditor::storedEdit(const Asset *asset) const
{
    for (const auto &[key, edit] : edits_)
        if (key.get() == asset)
            return edit;
    return nullptr;
}

// Keeps at most one entry per asset; a later edit takes the place of the earlier one at the same
// position in the list.
void VideoEditor::store(const std::shared_ptr<URLAsset> &asset, std::shared_ptr<Edit> edit)
{
    for (auto &[key, value] : edits_)
        if (key == asset) {
            value = std::move(edit);
            return;
        }
    edits_.emplace_back(asset, std::move(edit));
}

// An index that names a clip selects that clip's edit. No index, or one out of range, selects the
// whole-video edit, and trim() chooses its target by the same test, so the two must stay in step.
void VideoEditor::change(const EditFields &fields, std::optional<std::ptrdiff_t> clip)
{
    if (clip && names(*clip)) {
        const auto &asset = assets_[std::size_t(*clip)];
        const auto existing = storedEdit(asset.get());
        if (!existing) {
            store(asset, Edit::make(asset, fields));
            return;
        }
        store(asset, Edit::make(asset, withChanges(existing->fields(), fields)));
        if ((fields.start || fields.end) && fullClipEdit_) {
            MediaTime untrimmed = MediaTime::zero();
            for (const auto &each : assets_)
                untrimmed = untrimmed + each->duration();
            fullClipEdit_ = Edit::copy(*fullClipEdit_, trimFields(MediaTime::zero(), untrimmed));
        }
        return;
    }
    // The whole-video edit belongs to a composition, not to a clip, so it is made anew on the
    // composition of the clips as they stand now.
    const auto composition = editedVideo()->composition();
    if (!fullClipEdit_) {
        fullClipEdit_ = Edit::make(composition, fields);
        return;
    }
    fullClipEdit_ = Edit::make(composition, withChanges(fullClipEdit_->fields(), fields));
}

// Nothing is stored unless the resulting range is valid. With a clip of 10 s already trimmed to
// 2–6 s, a new start of 7 s alone gives 7–6 s and is refused, while a new start of 4 s gives 4–6 s
// and is kept. Start and end may be equal.
std::expected<void, EditorError> VideoEditor::trim(std::optional<MediaTime> start, std::optional<MediaTime> end,
                                                   std::optional<std::ptrdiff_t> clip)
{
    // The trim as the edit would hold it, against the length of what it trims.
    std::shared_ptr<Edit> existing;
    MediaTime length = MediaTime::zero();
    if (clip && names(*clip)) {
        const auto &asset = assets_[std::size_t(*clip)];
        existing = storedEdit(asset.get());
        length = asset->duration();
    } else {
        existing = fullClipEdit_;
        for (const auto &each : assets_)
            length = length + each->duration();
    }
    // A bound the caller leaves out comes from the existing edit, or without one from the full
    // length, so that the pair is checked as it will stand after the merge.
    const MediaTime from = start ? *start : existing ? existing->start() : MediaTime::zero();
    const MediaTime to = end ? *end : existing ? existing->end() : length;
    if (!from.isNumeric() || !to.isNumeric() || from < MediaTime::zero() || to < from || !length.isNumeric() ||
        to > length)
        return std::unexpected(EditorError::invalidTrim);
    change(trimFields(start, end), clip);
    return {};
}

void VideoEditor::applySlowMo(const TimeRange &slowMoRange, std::optional<std::ptrdiff_t> clip)
{
    EditFields fields;
    fields.slowMoRange = slowMoRange;
    change(fields, clip);
}

void VideoEditor::mute(bool mute, std::optional<std::ptrdiff_t> clip)
{
    EditFields fields;
    fields.mute = mute;
    change(fields, clip);
}

void VideoEditor::crop(std::optional<AffineTransform> transform, std::optional<std::ptrdiff_t> clip,
                       double previewScale, const Point &previewTranslation, std::optional<Size> cropSize)
{
    EditFields fields;
    fields.transform = transform;
    fields.previewScale = previewScale;
    fields.previewTranslation = previewTranslation;
    fields.cropSize = cropSize;
    change(fields, clip);
}

void VideoEditor::apply(const Filter &filter, std::optional<std::ptrdiff_t> clip)
{
    EditFields fields;
    fields.filter = filter.info();
    change(fields, clip);
}

// Looks for the asset's own edit first, then gives the whole-video edit for a composition. The
// fallback is a fresh Edit that is not stored, so asking for an edit does not add one to the
// project.
std::shared_ptr<Edit> VideoEditor::edit(const std::shared_ptr<Asset> &asset) const
{
    if (auto stored = storedEdit(asset.get()))
        return stored;
    if (fullClipEdit_ && dynamic_cast<const Composition *>(asset.get()))
        return fullClipEdit_;
    return Edit::make(asset);
}

// Ignores null and an asset object already in the list, which keeps the asset usable as the key of
// its edit.
void VideoEditor::add(const std::shared_ptr<URLAsset> &asset)
{
    if (!asset || std::find(assets_.begin(), assets_.end(), asset) != assets_.end())
        return;
    assets_.push_back(asset);
    // The first clip sets the orientation of the whole project; clips added after it do not change
    // it. If it has no video track, the previous orientation stays.
    if (assets_.size() == 1)
        if (auto orientation = videoOrientation(*asset))
            orientationTransform_ = *orientation;
}

namespace {

// Whether the file lies directly in the projects' clip folder.
bool isInVideosFolder(const std::filesystem::path &file)
{
    const auto folder = EditedVideo::videosFolder();
    if (!folder || !file.is_absolute())
        return false;
    // The paths are compared as text after normalising: with a folder /v, the file /v/sub/../a.mov
    // becomes /v/a.mov and matches, while /v/sub/a.mov has the parent /v/sub and does not.
    const auto normal = file.lexically_normal();
    return isPlainFileName(normal.filename().string()) &&
           normal.parent_path() == folder->lexically_normal();
}

}  // namespace

// The result tells whether the file was deleted, not whether the clip was removed: for a valid
// index the clip and its edit leave the project either way. A file outside the clip folder is left
// on disk.
std::expected<bool, EditorError> VideoEditor::remove(std::ptrdiff_t index, bool fromFileSystem)
{
    if (!names(index))
        return std::unexpected(EditorError::invalidIndex);
    const auto asset = assets_[std::size_t(index)];
    bool removed = false;
    if (fromFileSystem && isInVideosFolder(asset->url())) {
        // With an error code a failed deletion gives false instead of throwing, so the clip still
        // leaves the list below.
        std::error_code ec;
        removed = std::filesystem::remove(asset->url(), ec);
    }
    std::erase_if(edits_, [&](const auto &entry) { return entry.first == asset; });
    assets_.erase(assets_.begin() + index);
    return removed;
}

// toIndex is the clip's position after the move. Moving 0 to 2 in A, B, C first leaves B, C and
// then inserts at 2, the end, which gives B, C, A. As both indices are checked against the full
// list, the insertion point is at most the end of the shortened one.
std::expected<void, EditorError> VideoEditor::moveClip(std::ptrdiff_t fromIndex, std::ptrdiff_t toIndex)
{
    if (!names(fromIndex) || !names(toIndex))
        return std::unexpected(EditorError::invalidIndex);
    auto asset = assets_[std::size_t(fromIndex)];
    assets_.erase(assets_.begin() + fromIndex);
    assets_.insert(assets_.begin() + toIndex, std::move(asset));
    return {};
}

Image VideoEditor::thumbnail(std::ptrdiff_t index, FilterProvider *filterProvider) const
{
    if (!names(index))
        return nullptr;
    const auto &asset = assets_[std::size_t(index)];
    return appkit::thumbnail(*asset, std::nullopt, edit(asset)->filter(), filterProvider);
}

bool VideoEditor::clipIsSlowMo(std::ptrdiff_t index) const
{
    return names(index) && frameRateIsNearOrOver120(*assets_[std::size_t(index)]);
}

// The identifier, orientation and watermark flag are carried over from the editor, while the date
// is the moment of the call.
std::shared_ptr<EditedVideo> VideoEditor::build(bool withFullClipEdit) const
{
    auto made = EditedVideo::make(assets_, edits_, orientationTransform_, withFullClipEdit ? fullClipEdit_ : nullptr,
                                  std::chrono::system_clock::now(), videoIdentifier_, hasWatermark_);
    // Never refused: trim() refuses all that the project refuses, and what the
    // editor was made from passed the same checks.
    return made ? *made : nullptr;
}

std::shared_ptr<EditedVideo> VideoEditor::editedVideo() const { return build(true); }
// Leaves out only the whole-video edit; the edits of single clips, their trims included, are still
// passed on.
std::shared_ptr<EditedVideo> VideoEditor::untrimmedEditedVideo() const { return build(false); }

}  // namespace appkit
