/*
 * Edits and queries a timeline assembled from pieces of other assets. A CompositionTrack keeps its
 * segments in order and end to end from time zero, each mapping a source range to a target range,
 * with source-less segments as gaps. Insertion and scaling first cut segments at the edges of the
 * edit, then shift what follows so that no hole or overlap appears. Composition gathers the tracks
 * and describes them as AssetTrack values, and the volume ramps at the end use a similar ordered
 * list.
 */
#include <VantorAppKit/Composition.h>

#include <algorithm>
#include <cmath>

namespace appkit {

const char *text(CompositionError error)
{
    switch (error) {
    case CompositionError::invalidTimeRange:
        return "The time range is not valid";
    case CompositionError::outOfRange:
        return "The time range lies outside the source track";
    }
    return "Unknown composition error";
}

// Computes t * num / den, for instance to carry an offset on the timeline over to the source. With
// t = 15/30, num = 2/1 and den = 4/1 the result is 0.25 s, or 7.5 ticks of 1/30, which rounds away
// from zero to 8/30. A non-numeric operand or a zero divisor gives an invalid time.
MediaTime scaled(const MediaTime &t, const MediaTime &num, const MediaTime &den)
{
    if (!t.isNumeric() || !num.isNumeric() || !den.isNumeric() || den.value == 0)
        return MediaTime::invalid();
    // The finest of the three timescales keeps the result as exact as they are.
    const std::int32_t timescale = std::max({t.timescale, num.timescale, den.timescale});
    const long double seconds = (static_cast<long double>(t.value) / t.timescale) *
                                (static_cast<long double>(num.value) / num.timescale) /
                                (static_cast<long double>(den.value) / den.timescale);
    return withValue(MediaTime::make(0, timescale), std::roundl(seconds * timescale));
}

TimeRange intersection(const TimeRange &a, const TimeRange &b)
{
    const MediaTime start = std::max(a.start, b.start);
    const MediaTime end = std::min(a.end(), b.end());
    // Ranges that are apart or merely touch give a zero duration, which callers test for: [0, 2)
    // and [3, 5) yield start 3, length 0.
    if (end <= start)
        return TimeRange{start, MediaTime::zero()};
    return TimeRange::fromStartEnd(start, end);
}

namespace {

// A negative start is allowed here; callers that cannot use one check it themselves.
bool isNumericRange(const TimeRange &range)
{
    return range.start.isNumeric() && range.duration.isNumeric() && range.duration >= MediaTime::zero();
}

}  // namespace

MediaTime CompositionTrack::end() const
{
    return segments_.empty() ? MediaTime::zero() : segments_.back().target.end();
}

// Finds the first segment that ends after `time`, relying on the segments being in order. A
// boundary belongs to the later segment: with [0, 2) and [2, 5), time 2 gives 1, and time 5 gives
// 2, the size, meaning past the end.
std::size_t CompositionTrack::indexAt(const MediaTime &time) const
{
    for (std::size_t i = 0; i < segments_.size(); ++i)
        if (time < segments_[i].target.end())
            return i;
    return segments_.size();
}

const CompositionTrackSegment *CompositionTrack::segment(const MediaTime &time) const
{
    // indexAt would answer 0 for a time before the track, so negative times are turned away first.
    if (time < MediaTime::zero())
        return nullptr;
    const std::size_t i = indexAt(time);
    // The pointer refers into the track's vector and is invalidated by the next edit.
    return i < segments_.size() ? &segments_[i] : nullptr;
}

// Makes `time` a segment boundary without changing what plays. It does nothing past the end or
// where a boundary already exists, so callers may use it freely before an edit.
void CompositionTrack::splitAt(const MediaTime &time)
{
    const std::size_t i = indexAt(time);
    if (i >= segments_.size() || segments_[i].target.start == time)
        return;
    CompositionTrackSegment first = segments_[i];
    CompositionTrackSegment second = segments_[i];
    const MediaTime targetOffset = time - first.target.start;
    first.target = TimeRange{first.target.start, targetOffset};
    second.target = TimeRange::fromStartEnd(time, segments_[i].target.end());
    if (!first.isEmpty()) {
        // The source is cut in proportion to the target. A segment playing source [10, 12) over
        // target [0, 4), cut at 1, gets a source offset of 1 * 2 / 4 = 0.5 and so the halves [10,
        // 10.5) and [10.5, 12). Gaps have no source to cut.
        const MediaTime sourceOffset = scaled(targetOffset, segments_[i].source.duration, segments_[i].target.duration);
        first.source = TimeRange{segments_[i].source.start, sourceOffset};
        second.source = TimeRange::fromStartEnd(segments_[i].source.start + sourceOffset, segments_[i].source.end());
    }
    segments_[i] = first;
    segments_.insert(segments_.begin() + std::ptrdiff_t(i) + 1, second);
}

// Inserts `range` of the source at `at` and pushes later material back by the full length of the
// range. The checks come before the first change to segments_, so a refused insertion leaves the
// track as it was. The stored shared_ptr keeps the asset alive for as long as the segment refers
// to it.
std::expected<void, CompositionError> CompositionTrack::insertTimeRange(const TimeRange &range,
                                                                        std::shared_ptr<const Asset> asset,
                                                                        const AssetTrack &sourceTrack,
                                                                        const MediaTime &at)
{
    if (!isNumericRange(range) || !at.isNumeric() || at < MediaTime::zero() || !asset)
        return std::unexpected(CompositionError::invalidTimeRange);
    if (range.duration == MediaTime::zero())
        return {};
    const TimeRange available = intersection(range, sourceTrack.timeRange);
    if (available.duration <= MediaTime::zero())
        return std::unexpected(CompositionError::outOfRange);

    std::vector<CompositionTrackSegment> pieces;
    MediaTime cursor = at;
    auto addEmpty = [&](const MediaTime &length) {
        if (length <= MediaTime::zero())
            return;
        pieces.push_back(CompositionTrackSegment{nullptr, kInvalidTrackID, {}, TimeRange{cursor, length}});
        cursor = cursor + length;
    };
    // Parts of the range outside the source track become gaps, so the pieces still add up to
    // range.duration. Asking for [-1, 3) of a track covering [0, 2) gives a gap of 1, the clip of
    // 2 and a gap of 1.
    addEmpty(available.start - range.start);
    pieces.push_back(CompositionTrackSegment{asset, sourceTrack.trackID, available, TimeRange{cursor, available.duration}});
    cursor = cursor + available.duration;
    addEmpty(range.end() - available.end());

    const MediaTime trackEnd = end();
    // Beyond the end nothing has to move, but the stretch up to `at` must become a gap to keep the
    // segments end to end.
    if (at > trackEnd) {
        segments_.push_back(CompositionTrackSegment{nullptr, kInvalidTrackID, {}, TimeRange::fromStartEnd(trackEnd, at)});
        segments_.insert(segments_.end(), pieces.begin(), pieces.end());
        return {};
    }
    // Inserting 2 s at 1 into a single segment [0, 4) cuts it at 1 and moves the second half to
    // [3, 6), leaving [1, 3) for the pieces. At the very end of the track the cut and the shift do
    // nothing and the pieces are appended.
    splitAt(at);
    const std::size_t i = indexAt(at);
    for (std::size_t j = i; j < segments_.size(); ++j)
        segments_[j].target.start = segments_[j].target.start + range.duration;
    segments_.insert(segments_.begin() + std::ptrdiff_t(i), pieces.begin(), pieces.end());
    return {};
}

std::expected<void, CompositionError> CompositionTrack::scaleTimeRange(const TimeRange &requested,
                                                                       const MediaTime &duration)
{
    if (!isNumericRange(requested) || !duration.isNumeric() || duration < MediaTime::zero() ||
        requested.start < MediaTime::zero())
        return std::unexpected(CompositionError::invalidTimeRange);
    // A request reaching past the end is trimmed: on a track of 5 s, scaling [3, 7) to 2 s affects
    // [3, 5), which becomes 2 * 2 / 4 = 1 s. A request wholly outside succeeds without a change.
    const TimeRange range = intersection(requested, TimeRange{MediaTime::zero(), end()});
    if (range.duration <= MediaTime::zero())
        return {};
    // Only the part inside the track is scaled, by the requested proportion.
    const MediaTime newDuration =
        range.duration == requested.duration ? duration : scaled(range.duration, duration, requested.duration);
    splitAt(range.start);
    splitAt(range.end());
    // Look both indices up after the two cuts, which insert elements, and before the loop rewrites
    // the targets that indexAt compares.
    const std::size_t first = indexAt(range.start);
    const std::size_t last = indexAt(range.end());  // one past the scaled segments
    MediaTime cursor = range.start;
    MediaTime given = MediaTime::zero();
    for (std::size_t i = first; i < last; ++i) {
        auto &segment = segments_[i];
        // The last segment takes what remains, so rounding does not pile up: three segments of 10
        // ticks scaled to 10 in all get 3, 3 and 4.
        MediaTime length = i + 1 == last ? newDuration - given : scaled(segment.target.duration, newDuration, range.duration);
        if (length < MediaTime::zero())
            length = MediaTime::zero();
        given = given + length;
        segment.target = TimeRange{cursor, length};
        cursor = cursor + length;
    }
    // Later segments keep their length and close up against the scaled part.
    for (std::size_t i = last; i < segments_.size(); ++i) {
        segments_[i].target.start = cursor;
        cursor = cursor + segments_[i].target.duration;
    }
    // A segment scaled to nothing plays nothing.
    std::erase_if(segments_, [](const CompositionTrackSegment &s) { return s.target.duration <= MediaTime::zero(); });
    return {};
}

std::shared_ptr<Composition> Composition::make()
{
    return std::shared_ptr<Composition>(new Composition);
}

// Without a preferred ID the new one is one above the highest in use, so IDs 1 and 5 lead to 6. A
// preferred ID that is taken yields null and adds nothing. The returned track is the object the
// composition holds, so edits through it show up here.
std::shared_ptr<CompositionTrack> Composition::addMutableTrack(platform::media::FourCharCode mediaType,
                                                               TrackID preferredID)
{
    TrackID id = preferredID;
    if (id == kInvalidTrackID) {
        id = 1;
        for (const auto &track : tracks_)
            id = std::max(id, track->trackID() + 1);
    } else {
        for (const auto &track : tracks_)
            if (track->trackID() == id)
                return nullptr;
    }
    auto track = std::make_shared<CompositionTrack>(id, mediaType);
    tracks_.push_back(track);
    return track;
}

MediaTime Composition::duration() const
{
    MediaTime longest = MediaTime::zero();
    for (const auto &track : tracks_)
        longest = std::max(longest, track->end());
    return longest;
}

std::vector<AssetTrack> Composition::tracks() const
{
    std::vector<AssetTrack> result;
    for (const auto &track : tracks_) {
        AssetTrack info;
        info.trackID = track->trackID();
        info.mediaType = track->mediaType();
        info.preferredTransform = track->preferredTransform();
        info.timeRange = TimeRange{MediaTime::zero(), track->end()};
        // Size and frame rate come from the first segment that has a source; later clips are not
        // consulted, even if that source track cannot be found.
        for (const auto &segment : track->segments()) {
            if (segment.isEmpty())
                continue;
            if (auto source = segment.sourceAsset->track(segment.sourceTrackID)) {
                info.naturalSize = source->naturalSize;
                info.nominalFrameRate = source->nominalFrameRate;
            }
            break;
        }
        result.push_back(info);
    }
    return result;
}

void AudioMixInputParameters::setVolumeRamp(float startVolume, float endVolume, const TimeRange &range)
{
    // A new ramp replaces each one it overlaps, entirely and not just in the shared part. Ramps
    // that only touch, such as [0, 2) and [2, 4), both stay.
    std::erase_if(ramps_, [&](const VolumeRamp &ramp) {
        return ramp.timeRange.start < range.end() && range.start < ramp.timeRange.end();
    });
    // Keeps the list ordered by start, which the early exit in volume() depends on.
    const auto position = std::find_if(ramps_.begin(), ramps_.end(),
                                       [&](const VolumeRamp &ramp) { return range.start < ramp.timeRange.start; });
    ramps_.insert(position, VolumeRamp{startVolume, endVolume, range});
}

// The level is 1 before the first ramp and holds a ramp's end value until the next begins. With
// one ramp from 1 to 0 over [2, 4), time 1 gives 1, time 3 gives 0.5 and time 5 gives 0.
float AudioMixInputParameters::volume(const MediaTime &time) const
{
    float volume = 1;
    for (const auto &ramp : ramps_) {
        if (time < ramp.timeRange.start)
            break;
        if (time < ramp.timeRange.end()) {
            const double total = ramp.timeRange.duration.seconds();
            const double into = (time - ramp.timeRange.start).seconds();
            const double fraction = total > 0 ? into / total : 0;
            return float(ramp.startVolume + (ramp.endVolume - ramp.startVolume) * fraction);
        }
        volume = ramp.endVolume;
    }
    return volume;
}

}  // namespace appkit
