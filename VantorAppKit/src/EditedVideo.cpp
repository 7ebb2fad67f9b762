#include <VantorAppKit/EditedVideo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "Coding.h"

namespace appkit {

const char *text(ProjectError error)
{
    switch (error) {
    case ProjectError::noDocumentsFolder:
        return "There is no documents folder";
    case ProjectError::invalidClipName:
        return "A clip is not named by a plain file name";
    case ProjectError::corruptRecord:
        return "The project record cannot be read";
    case ProjectError::cannotEncode:
        return "The project cannot be written";
    case ProjectError::invalidTrim:
        return "A trim ends before it starts";
    }
    return "Unknown project error";
}

std::string ProjectFailure::description() const
{
    return detail.empty() ? std::string(text(code)) : fmt::format("{}: {}", text(code), detail);
}

std::optional<std::filesystem::path> documentsDirectory()
{
    if (const char *dir = std::getenv("VANTOR_DATA_DIR"); dir && dir[0] == '/')
        return std::filesystem::path(dir) / "Documents";
    std::filesystem::path base;
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        base = std::filesystem::path(home) / ".local" / "share";
    else
        return std::nullopt;
    return base / "com.vantor.capture" / "Documents";
}

bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// ---- Construction -------------------------------------------------------------

namespace {

// Times that can be put in order: numbers and infinities.
bool isOrdered(const MediaTime &t)
{
    return t.isNumeric() || t.isPositiveInfinity() || t.isNegativeInfinity();
}

// A trim as every road into a project takes it: one that ends before it starts
// is refused; otherwise a start below zero or not a number becomes zero, an end
// that is not a number becomes the clip's end, and both are held within the
// clip's duration when it is known (`duration`). `what` names the trim in the
// refusal.
std::expected<std::shared_ptr<Edit>, ProjectFailure> checkedTrim(const std::shared_ptr<Edit> &edit,
                                                                 const std::optional<MediaTime> &duration,
                                                                 const std::string &what)
{
    MediaTime start = edit->start();
    MediaTime end = edit->end();
    if (isOrdered(start) && isOrdered(end) && end < start)
        return std::unexpected(
            ProjectFailure{ProjectError::invalidTrim, fmt::format("{}: {} to {}", what, text(start), text(end))});
    if (!start.isNumeric() || start < MediaTime::zero())
        start = MediaTime::zero();
    if (duration && start > *duration)
        start = *duration;
    if (!end.isNumeric())
        end = duration ? *duration : start;
    if (duration && end > *duration)
        end = *duration;
    if (end < start)
        end = start;
    if (start.sameFields(edit->start()) && end.sameFields(edit->end()))
        return edit;
    EditFields fields;
    fields.start = start;
    fields.end = end;
    return Edit::copy(*edit, fields);
}

// The clip's duration, when it can be read.
std::optional<MediaTime> knownDuration(const Asset *asset)
{
    const URLAsset *clip = asURLAsset(asset);
    if (!clip || clip->loadError() || !clip->duration().isNumeric())
        return std::nullopt;
    return clip->duration();
}

// A full-clip edit is held to the composition by the full-clip pass: only its
// order is checked here.
std::expected<void, ProjectFailure> checkedFullClipTrim(const std::shared_ptr<Edit> &edit)
{
    if (!edit)
        return {};
    if (auto checked = checkedTrim(edit, std::nullopt, "the full-clip edit"); !checked)
        return std::unexpected(checked.error());
    return {};
}

}  // namespace

std::expected<std::shared_ptr<EditedVideo>, ProjectFailure>
EditedVideo::make(std::vector<std::shared_ptr<URLAsset>> assets, const AssetEdits &edits,
                  const AffineTransform &orientation, std::shared_ptr<Edit> fullClipEdit,
                  std::chrono::system_clock::time_point captureDate, std::string identifier, bool hasWatermark)
{
    if (auto checked = checkedFullClipTrim(fullClipEdit); !checked)
        return std::unexpected(checked.error());
    std::shared_ptr<EditedVideo> video(new EditedVideo);
    video->assets_ = std::move(assets);
    video->fullClipEdit_ = std::move(fullClipEdit);
    video->orientation_ = orientation;
    for (const auto &asset : video->assets_)
        for (const auto &[key, edit] : edits)
            if (key == asset && edit) {
                auto checked = checkedTrim(edit, knownDuration(asset.get()), asset->url().filename().string());
                if (!checked)
                    return std::unexpected(checked.error());
                video->edits_[asset->url()] = *checked;
                break;
            }
    video->build(false, video->fullClipEdit_);
    video->captureDate_ = captureDate;
    video->identifier_ = std::move(identifier);
    video->hasWatermark_ = hasWatermark;
    return video;
}

std::expected<void, ProjectFailure> EditedVideo::setEdits(std::map<std::filesystem::path, std::shared_ptr<Edit>> edits)
{
    for (auto &[url, edit] : edits) {
        if (!edit)
            continue;
        const URLAsset *clip = nullptr;
        for (const auto &asset : assets_)
            if (asset->url() == url)
                clip = asset.get();
        auto checked = checkedTrim(edit, knownDuration(clip ? clip : edit->asset().get()), url.filename().string());
        if (!checked)
            return std::unexpected(checked.error());
        edit = *checked;
    }
    edits_ = std::move(edits);
    return {};
}

std::optional<std::filesystem::path> EditedVideo::baseDirectory() { return documentsDirectory(); }

std::optional<std::filesystem::path> EditedVideo::videosFolder()
{
    auto base = baseDirectory();
    if (!base)
        return std::nullopt;
    return *base / "EditedVideos";
}

AssetEdits EditedVideo::assetEdits() const
{
    AssetEdits result;
    for (const auto &asset : assets_)
        if (auto edit = editForAsset(*asset))
            result.emplace_back(asset, edit);
    return result;
}

void EditedVideo::build(bool forExport, const std::shared_ptr<Edit> &fullClipPassEdit)
{
    auto pair = compositionAndAudioMix(forExport, assets_, assetEdits(), orientation_);
    if (fullClipPassEdit)
        pair = compositionAndAudioMix(pair, *fullClipPassEdit, orientation_);
    composition_ = std::move(pair.composition);
    audioMix_ = std::move(pair.audioMix);
}

void EditedVideo::prepareForExport() { build(true, fullClipEdit_); }

std::shared_ptr<Edit> EditedVideo::editForAsset(const URLAsset &asset) const
{
    const auto it = edits_.find(asset.url());
    return it == edits_.end() ? nullptr : it->second;
}

// ---- Picture ------------------------------------------------------------------

std::vector<std::filesystem::path> EditedVideo::clips() const
{
    std::vector<std::filesystem::path> urls;
    for (const auto &asset : assets_)
        urls.push_back(asset->url());
    return urls;
}

Size EditedVideo::size() const
{
    Size size = composition_ && composition_->naturalSize() ? *composition_->naturalSize() : Size{};
    for (const auto &asset : assets_)
        if (auto track = asset->firstTrack(media_type::video))
            if (size.width < track->naturalSize.width)
                size = track->naturalSize;
    const Size turned = applyToSize(orientation_, size);
    return Size{std::round(std::fabs(turned.width)), std::round(std::fabs(turned.height))};
}

double EditedVideo::aspectRatio() const
{
    const Size size = fullClipEdit_ && fullClipEdit_->cropSize() ? *fullClipEdit_->cropSize() : this->size();
    return size.height > 0 ? size.width / size.height : 0;
}

double EditedVideo::uncroppedAspectRatio() const
{
    const Size size = this->size();
    return size.width / size.height;
}

bool EditedVideo::desqueezed() const
{
    const double ratio = aspectRatio();
    return ratio < 0.5625 || ratio > 1.7777777777777777;
}

bool EditedVideo::includesSlowMo() const
{
    return std::any_of(edits_.begin(), edits_.end(),
                       [](const auto &entry) { return entry.second && entry.second->slowMoRange(); });
}

// ---- Timeline -----------------------------------------------------------------

float EditedVideo::slowMoScaleFactor(float frameRate) { return std::round(frameRate) / 30.0f; }

std::optional<float> EditedVideo::nominalFrameRate(const Asset &asset)
{
    if (auto track = asset.firstTrack(media_type::video))
        return track->nominalFrameRate;
    return std::nullopt;
}

namespace {

MediaTime secondsIn(double seconds, const MediaTime &like)
{
    const std::int32_t timescale = like.timescale > 0 ? like.timescale : 600;
    return MediaTime::make(std::int64_t(std::llround(seconds * timescale)), timescale);
}

// The slowed length of a span: its value in single precision times the factor,
// truncated, in its own timescale. A product beyond the 64-bit range saturates to
// an infinity, as the time sums do; a factor that is no number gives an invalid time.
MediaTime stretched(const MediaTime &length, float factor)
{
    if (!length.isNumeric())
        return length;
    return withValue(length, float(length.value) * factor);
}

bool inRange(std::ptrdiff_t index, std::size_t count) { return index >= 0 && std::size_t(index) < count; }

}  // namespace

MediaTime EditedVideo::defaultSlowMoStart(const MediaTime &duration)
{
    return secondsIn(duration.seconds() * 0.3333333333333333, duration);
}

MediaTime EditedVideo::defaultSlowMoEnd(const MediaTime &duration)
{
    return secondsIn(duration.seconds() * 0.6666666666666666, duration);
}

MediaTime EditedVideo::originalDuration(std::ptrdiff_t index) const
{
    return inRange(index, assets_.size()) ? assets_[std::size_t(index)]->duration() : MediaTime::zero();
}

MediaTime EditedVideo::originalDuration() const
{
    MediaTime sum = MediaTime::zero();
    for (std::size_t i = 0; i < assets_.size(); ++i)
        sum = sum + originalDuration(std::ptrdiff_t(i));
    return sum;
}

MediaTime EditedVideo::trimmedDuration(std::ptrdiff_t index) const
{
    if (!inRange(index, assets_.size()))
        return MediaTime::zero();
    const auto &asset = assets_[std::size_t(index)];
    if (auto edit = editForAsset(*asset))
        return edit->trimmedRange().duration;
    return asset->duration();
}

MediaTime EditedVideo::trimmedDuration() const
{
    MediaTime sum = MediaTime::zero();
    for (std::size_t i = 0; i < assets_.size(); ++i)
        sum = sum + trimmedDuration(std::ptrdiff_t(i));
    return sum;
}

MediaTime EditedVideo::editedDurationOfAsset(const URLAsset &asset) const
{
    const auto edit = editForAsset(asset);
    if (!edit)
        return asset.duration();
    const TimeRange trimmed = edit->trimmedRange();
    if (!edit->slowMoRange())
        return trimmed.duration;
    const TimeRange slowed = intersection(trimmed, *edit->slowMoRange());
    const float factor = slowMoScaleFactor(nominalFrameRate(asset).value_or(float(defaultSlowMoFrameRate)));
    return (trimmed.duration - slowed.duration) + stretched(slowed.duration, factor);
}

MediaTime EditedVideo::editedDuration(std::ptrdiff_t index) const
{
    return inRange(index, assets_.size()) ? editedDurationOfAsset(*assets_[std::size_t(index)]) : MediaTime::zero();
}

MediaTime EditedVideo::editedDuration() const
{
    MediaTime sum = MediaTime::zero();
    for (std::size_t i = 0; i < assets_.size(); ++i)
        sum = sum + editedDuration(std::ptrdiff_t(i));
    return sum;
}

MediaTime EditedVideo::time(std::ptrdiff_t index) const
{
    if (!inRange(index, assets_.size()))
        return MediaTime::zero();
    const auto &wanted = assets_[std::size_t(index)];
    MediaTime start = MediaTime::zero();
    for (std::size_t i = 0; i < assets_.size(); ++i) {
        if (assets_[i] == wanted)
            break;
        start = start + trimmedDuration(std::ptrdiff_t(i));
    }
    return start;
}

// Spans closed at their end: a time on a boundary is the earlier clip's, time
// zero the first clip's (also when that clip has no length).
std::optional<std::size_t> EditedVideo::index(const MediaTime &time) const
{
    if (!time.isNumeric())
        return std::nullopt;
    MediaTime start = MediaTime::zero();
    for (std::size_t i = 0; i < assets_.size(); ++i) {
        const MediaTime end = start + trimmedDuration(std::ptrdiff_t(i));
        if ((start == MediaTime::zero() && time == start) || (start < time && time <= end))
            return i;
        start = end;
    }
    return std::nullopt;
}

std::optional<std::size_t> EditedVideo::clipBefore(const MediaTime &time) const
{
    if (!time.isValid())
        return std::nullopt;
    MediaTime end = MediaTime::zero();
    for (std::size_t i = 0; i < assets_.size(); ++i) {
        end = end + trimmedDuration(std::ptrdiff_t(i));
        if (time < end)
            return i;
    }
    return std::nullopt;
}

std::shared_ptr<Edit> EditedVideo::edit(const MediaTime &time) const
{
    const auto i = clipBefore(time);
    return i ? editForAsset(*assets_[*i]) : nullptr;
}

std::optional<float> EditedVideo::nominalFrameRate(const MediaTime &time) const
{
    const auto i = clipBefore(time);
    return i ? nominalFrameRate(*assets_[*i]) : std::nullopt;
}

std::optional<FilterInfo> EditedVideo::filter() const
{
    for (const auto &asset : assets_)
        if (auto edit = editForAsset(*asset); edit && edit->filter())
            return edit->filter();
    return fullClipEdit_ ? fullClipEdit_->filter() : std::nullopt;
}

// ---- Compositions -------------------------------------------------------------

namespace {

struct BuildState {
    std::shared_ptr<CompositionTrack> audioTrack;
    std::shared_ptr<AudioMixInputParameters> audioMixInput;
    MediaTime insertTime = MediaTime::zero();
};

void configureTracksForAsset(const std::shared_ptr<const Asset> &asset, const Edit *edit, const TimeRange &range,
                             bool applySlowMo, Composition &composition, CompositionTrack *videoTrack,
                             BuildState &state)
{
    const bool mute = edit && edit->mute();
    const auto sourceVideo = asset->firstTrack(media_type::video);
    if (sourceVideo && videoTrack)
        (void)videoTrack->insertTimeRange(range, asset, *sourceVideo, state.insertTime);

    std::optional<TimeRange> slowed;  // in the composition
    MediaTime target;
    if (applySlowMo && sourceVideo && edit && edit->slowMoRange() &&
        edit->slowMoRange()->duration != MediaTime::zero()) {
        const TimeRange overlap = intersection(range, *edit->slowMoRange());
        if (overlap.duration > MediaTime::zero()) {
            const MediaTime from = overlap.start - range.start;
            slowed = TimeRange{state.insertTime + from, overlap.duration};
            const float factor = EditedVideo::slowMoScaleFactor(sourceVideo->nominalFrameRate);
            target = stretched(slowed->duration, factor);
            if (videoTrack)
                (void)videoTrack->scaleTimeRange(*slowed, target);
        }
    }

    if (const auto sourceAudio = asset->firstTrack(media_type::audio)) {
        if (!state.audioTrack) {
            state.audioTrack = composition.addMutableTrack(media_type::audio, kInvalidTrackID);
            if (state.audioTrack)
                state.audioMixInput = std::make_shared<AudioMixInputParameters>(state.audioTrack->trackID());
        }
        if (state.audioTrack) {
            (void)state.audioTrack->insertTimeRange(range, asset, *sourceAudio, state.insertTime);
            if (slowed)
                (void)state.audioTrack->scaleTimeRange(*slowed, target);
        }
    }

    MediaTime length = range.duration;
    if (slowed)
        length = range.duration - slowed->duration + target;
    if (state.audioMixInput) {
        const float volume = mute ? 0.0f : 1.0f;
        state.audioMixInput->setVolumeRamp(volume, volume, TimeRange{state.insertTime, length});
    }
    state.insertTime = state.insertTime + length;
}

std::shared_ptr<CompositionTrack> addVideoTrack(Composition &composition, const std::optional<Size> &naturalSize,
                                                const AffineTransform &orientation)
{
    auto track = composition.addMutableTrack(media_type::video, kInvalidTrackID);
    if (naturalSize)
        composition.setNaturalSize(*naturalSize);
    if (track)
        track->setPreferredTransform(orientation);
    return track;
}

}  // namespace

CompositionAndAudioMix compositionAndAudioMix(bool forExport, const std::vector<std::shared_ptr<URLAsset>> &assets,
                                              const AssetEdits &edits, const AffineTransform &orientation)
{
    std::optional<Size> smallest;
    for (const auto &asset : assets)
        for (const auto &track : asset->tracks(media_type::video))
            if (!smallest || track.naturalSize.width < smallest->width)
                smallest = track.naturalSize;

    CompositionAndAudioMix result{Composition::make(), {}};
    auto videoTrack = addVideoTrack(*result.composition, smallest, orientation);
    BuildState state;
    for (const auto &asset : assets) {
        std::shared_ptr<Edit> edit;
        for (const auto &[key, value] : edits)
            if (key == asset) {
                edit = value;
                break;
            }
        const TimeRange range =
            edit ? edit->trimmedRange() : TimeRange{MediaTime::zero(), asset->duration()};
        configureTracksForAsset(asset, edit.get(), range, forExport, *result.composition, videoTrack.get(), state);
    }
    if (state.audioMixInput)
        result.audioMix.inputParameters.push_back(state.audioMixInput);
    return result;
}

CompositionAndAudioMix compositionAndAudioMix(const CompositionAndAudioMix &source, const Edit &fullClipEdit,
                                              const AffineTransform &orientation)
{
    const std::shared_ptr<const Asset> sourceComposition = source.composition;
    std::optional<Size> naturalSize;
    if (auto track = sourceComposition->firstTrack(media_type::video))
        naturalSize = track->naturalSize;
    CompositionAndAudioMix result{Composition::make(), {}};
    auto videoTrack = addVideoTrack(*result.composition, naturalSize, orientation);

    // The full-clip trim, clamped to the source.
    const MediaTime total = sourceComposition->duration();
    auto clamp = [&](const MediaTime &t, const MediaTime &low) {
        if (!t.isNumeric() || t < low)
            return low;
        return t > total ? total : t;
    };
    const MediaTime start = clamp(fullClipEdit.start(), MediaTime::zero());
    const MediaTime end = fullClipEdit.end().isNumeric() ? clamp(fullClipEdit.end(), start) : total;
    const TimeRange range = TimeRange::fromStartEnd(start, end);

    BuildState state;
    configureTracksForAsset(sourceComposition, &fullClipEdit, range, false, *result.composition, videoTrack.get(),
                            state);
    if (state.audioMixInput && !fullClipEdit.mute() && !source.audioMix.inputParameters.empty()) {
        // Not muted as a whole: every clip keeps the volume it had.
        auto carried = std::make_shared<AudioMixInputParameters>(state.audioMixInput->trackID());
        for (const auto &ramp : source.audioMix.inputParameters.front()->volumeRamps()) {
            const TimeRange kept = intersection(ramp.timeRange, range);
            if (kept.duration <= MediaTime::zero())
                continue;
            carried->setVolumeRamp(ramp.startVolume, ramp.endVolume,
                                   TimeRange{kept.start - range.start, kept.duration});
        }
        state.audioMixInput = carried;
    }
    if (state.audioMixInput)
        result.audioMix.inputParameters.push_back(state.audioMixInput);
    return result;
}

// ---- Record -------------------------------------------------------------------

namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t kReferenceDateUnixSeconds = 978307200;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// Whole seconds and the fraction apart, so that a stored date reads and writes
// back to the same number.
double secondsSinceReferenceDate(std::chrono::system_clock::time_point t)
{
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    std::int64_t whole = ns / kNanosecondsPerSecond;
    std::int64_t fraction = ns % kNanosecondsPerSecond;
    if (fraction < 0) {
        fraction += kNanosecondsPerSecond;
        whole -= 1;
    }
    return double(whole - kReferenceDateUnixSeconds) + double(fraction) / double(kNanosecondsPerSecond);
}

// `seconds` lies within 8e9 s (about 250 years) of the reference date.
std::chrono::system_clock::time_point timePointFrom(double seconds)
{
    const double whole = std::floor(seconds);
    const std::int64_t fraction = std::llround((seconds - whole) * double(kNanosecondsPerSecond));
    const std::int64_t ns = (std::int64_t(whole) + kReferenceDateUnixSeconds) * kNanosecondsPerSecond + fraction;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
}

std::unexpected<ProjectFailure> encodeFailure(const EncodingError &error)
{
    return std::unexpected(ProjectFailure{ProjectError::cannotEncode, error.description()});
}

std::unexpected<ProjectFailure> corrupt(const DecodingError &error)
{
    return std::unexpected(ProjectFailure{ProjectError::corruptRecord, error.description()});
}

std::expected<std::string, ProjectFailure> clipName(const std::filesystem::path &url)
{
    std::string name = url.filename().string();
    if (!isPlainFileName(name))
        return std::unexpected(ProjectFailure{ProjectError::invalidClipName, url.string()});
    return name;
}

}  // namespace

std::expected<Json, ProjectFailure> toJson(const EditedVideo &video)
{
    Json json = Json::object();
    if (const auto &full = video.fullClipEdit()) {
        auto edit = toJson(*full);
        if (!edit)
            return encodeFailure(EncodingError{coding::joined("fullEdit", edit.error().codingPath), edit.error().message});
        json["fullEdit"] = std::move(*edit);
    } else {
        json["fullEdit"] = nullptr;
    }
    Json editMap = Json::object();
    Json urls = Json::array();
    std::map<std::string, std::filesystem::path> written;  // clip name -> the file whose edit it holds
    for (const auto &asset : video.assets()) {
        auto name = clipName(asset->url());
        if (!name)
            return std::unexpected(name.error());
        urls.push_back(*name);
        const auto edit = video.editForAsset(*asset);
        if (!edit)
            continue;
        // Edits are kept by file: a file that plays twice has one edit, written once.
        if (const auto [at, added] = written.emplace(*name, asset->url()); !added) {
            if (at->second == asset->url())
                continue;
            return std::unexpected(ProjectFailure{ProjectError::cannotEncode,
                                                  fmt::format("two edited clips are named \"{}\"", *name)});
        }
        auto record = toJson(*edit);
        if (!record)
            return encodeFailure(EncodingError{fmt::format("editMap.{}.{}", *name, record.error().codingPath),
                                               record.error().message});
        editMap[*name] = std::move(*record);
    }
    json["editMap"] = std::move(editMap);
    json["urls"] = std::move(urls);
    const auto &o = video.orientationTransform();
    auto orientation = coding::numbersJson<6>({o.a, o.b, o.c, o.d, o.tx, o.ty}, "orientation");
    if (!orientation)
        return encodeFailure(orientation.error());
    json["orientation"] = std::move(*orientation);
    auto date = coding::numberJson(secondsSinceReferenceDate(video.captureDate()), "captureDate");
    if (!date)
        return encodeFailure(date.error());
    json["captureDate"] = std::move(*date);
    json["identifier"] = video.identifier();
    json["hasWatermark"] = video.hasWatermark();
    return json;
}

std::expected<std::string, ProjectFailure> toJsonText(const EditedVideo &video)
{
    auto json = toJson(video);
    if (!json)
        return std::unexpected(json.error());
    try {
        return json->dump();
    } catch (const nlohmann::json::exception &e) {  // a text that is not UTF-8
        return std::unexpected(ProjectFailure{ProjectError::cannotEncode, e.what()});
    }
}

std::expected<std::shared_ptr<EditedVideo>, ProjectFailure> editedVideoFromJson(const nlohmann::json &json,
                                                                                const std::filesystem::path &folder)
{
    if (auto object = coding::requireObject(json, "", "a project"); !object)
        return corrupt(object.error());
    std::shared_ptr<EditedVideo> video(new EditedVideo);

    auto editMap = coding::member(json, "", "editMap");
    if (!editMap)
        return corrupt(editMap.error());
    if (!(*editMap)->is_object())
        return corrupt(DecodingError{DecodingError::Kind::typeMismatch, "editMap", "\"editMap\" is no keyed record"});
    auto urls = coding::member(json, "", "urls");
    if (!urls)
        return corrupt(urls.error());
    if (!(*urls)->is_array())
        return corrupt(DecodingError{DecodingError::Kind::typeMismatch, "urls", "\"urls\" is no array"});
    for (std::size_t i = 0; i < (*urls)->size(); ++i) {
        const auto &name = (**urls)[i];
        if (!name.is_string())
            return corrupt(DecodingError{DecodingError::Kind::typeMismatch, fmt::format("urls.{}", i), "not a string"});
        if (!isPlainFileName(name.get_ref<const std::string &>()))
            return std::unexpected(ProjectFailure{ProjectError::invalidClipName, name.get<std::string>()});
        video->assets_.push_back(URLAsset::make(folder / name.get<std::string>()));
    }
    for (const auto &[name, record] : (*editMap)->items()) {
        if (!isPlainFileName(name))
            return std::unexpected(ProjectFailure{ProjectError::invalidClipName, name});
        const std::filesystem::path url = folder / name;
        // The edit belongs to the clip of that name; what its record says of its
        // file is not followed.
        std::shared_ptr<Asset> asset;
        for (const auto &clip : video->assets_)
            if (clip->url() == url) {
                asset = clip;
                break;
            }
        if (!asset)
            asset = URLAsset::make(url);
        // An edit that cannot be read makes the record unreadable: dropped, the
        // edit would be gone from the project at its next save.
        auto edit = editFromJson(record, EditReadOptions{asset});
        if (!edit) {
            DecodingError error = edit.error();
            error.codingPath = coding::joined(coding::joined("editMap", name), error.codingPath);
            return corrupt(error);
        }
        auto checked = checkedTrim(*edit, knownDuration(asset.get()), name);
        if (!checked)
            return std::unexpected(checked.error());
        video->edits_[url] = *checked;
    }
    auto orientationJson = coding::member(json, "", "orientation");
    if (!orientationJson)
        return corrupt(orientationJson.error());
    auto orientation = coding::numbers<6>(**orientationJson, "orientation");
    if (!orientation)
        return corrupt(orientation.error());
    const auto &o = *orientation;
    video->orientation_ = AffineTransform{o[0], o[1], o[2], o[3], o[4], o[5]};

    auto date = coding::number(json, "", "captureDate");
    if (!date)
        return corrupt(date.error());
    auto identifier = coding::string(json, "", "identifier");
    if (!identifier)
        return corrupt(identifier.error());
    auto watermark = coding::boolean(json, "", "hasWatermark");
    if (!watermark)
        return corrupt(watermark.error());
    if (!std::isfinite(*date) || std::fabs(*date) > 8e9)
        return corrupt(DecodingError{DecodingError::Kind::typeMismatch, "captureDate", "the date is out of range"});

    // The preview build, and the full-clip pass with a stored full-clip edit. The
    // full-clip edit belongs to the preview composition: without a stored end it
    // ends where the composition ends.
    video->build(false, nullptr);
    std::shared_ptr<Edit> fullEdit;
    if (const auto *full = coding::optionalMember(json, "fullEdit"))
        if (auto edit = editFromJson(*full, EditReadOptions{video->composition_}))
            fullEdit = *edit;
    if (auto checked = checkedFullClipTrim(fullEdit); !checked)
        return std::unexpected(checked.error());
    std::optional<std::string> lookName;
    if (const auto *look = coding::optionalMember(json, "look"); look && look->is_object())
        if (auto name = coding::string(*look, "look", "name"))
            lookName = *name;
    if (lookName) {
        EditFields fields = fullEdit ? fullEdit->fields() : EditFields{};
        if (!fullEdit)
            fields.end = std::nullopt;
        fields.filter = FilterInfo{*lookName, std::nullopt, 0.5, false};
        video->fullClipEdit_ = Edit::make(video->composition_, fields);
    } else {
        video->fullClipEdit_ = fullEdit;
    }
    if (fullEdit) {
        auto pair = compositionAndAudioMix(CompositionAndAudioMix{video->composition_, video->audioMix_}, *fullEdit,
                                           video->orientation_);
        video->composition_ = std::move(pair.composition);
        video->audioMix_ = std::move(pair.audioMix);
    }
    video->captureDate_ = timePointFrom(*date);
    video->identifier_ = std::move(*identifier);
    video->hasWatermark_ = *watermark;
    return video;
}

std::expected<std::shared_ptr<EditedVideo>, ProjectFailure> editedVideoFromJsonText(std::string_view text)
{
    const auto folder = EditedVideo::videosFolder();
    if (!folder)
        return std::unexpected(ProjectFailure{ProjectError::noDocumentsFolder, {}});
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return std::unexpected(ProjectFailure{ProjectError::corruptRecord, "the text is no JSON document"});
    return editedVideoFromJson(json, *folder);
}

}  // namespace appkit
