#pragma once
// Compositions: tracks laid out of segments of other assets' tracks, and the
// audio mix that gives an audio track its volume over time.
//
// A composition track is a list of segments that covers its time from zero
// without holes: each segment maps a span of a source track (source range) onto
// a span of the composition (target range), or is empty (a gap). A segment
// whose target is longer or shorter than its source plays its source slowed
// down or sped up. Inserting shifts what follows; inserting past the end first
// fills the gap with an empty segment. A composition is itself an asset, so a
// composition can be built from another.
//
// Thread rules: a composition is built on one thread; once built it is only
// read, from any thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <VantorAppKit/Asset.h>

namespace appkit {

enum class CompositionError : std::uint8_t {
    invalidTimeRange,  // not a numeric range of positive length, or a time that is not numeric
    outOfRange,        // no part of the range lies in the source track
};
const char *text(CompositionError error);

struct CompositionTrackSegment {
    std::shared_ptr<const Asset> sourceAsset;  // null for an empty segment
    TrackID sourceTrackID = kInvalidTrackID;
    TimeRange source;
    TimeRange target;

    bool isEmpty() const { return sourceAsset == nullptr; }
};

class CompositionTrack {
public:
    CompositionTrack(TrackID trackID, platform::media::FourCharCode mediaType)
        : trackID_(trackID), mediaType_(mediaType)
    {
    }

    TrackID trackID() const { return trackID_; }
    platform::media::FourCharCode mediaType() const { return mediaType_; }
    const AffineTransform &preferredTransform() const { return preferredTransform_; }
    void setPreferredTransform(const AffineTransform &transform) { preferredTransform_ = transform; }
    const std::vector<CompositionTrackSegment> &segments() const { return segments_; }
    // Zero to the end of the last segment.
    MediaTime end() const;

    // Inserts `range` of `sourceTrack` (of `asset`) at `at`. The part of the
    // range outside the source track stays an empty segment; a range with no
    // part in the track is refused and nothing changes. A zero-length range
    // inserts nothing.
    std::expected<void, CompositionError> insertTimeRange(const TimeRange &range, std::shared_ptr<const Asset> asset,
                                                          const AssetTrack &sourceTrack, const MediaTime &at);
    // Makes `range` of the track last `duration`, slowing or speeding its
    // segments alike and shifting what follows. The part of the range beyond
    // the track's end is left out.
    std::expected<void, CompositionError> scaleTimeRange(const TimeRange &range, const MediaTime &duration);

    // The segment under a composition time (half-open target spans), or null.
    const CompositionTrackSegment *segment(const MediaTime &time) const;

private:
    void splitAt(const MediaTime &time);
    std::size_t indexAt(const MediaTime &time) const;

    TrackID trackID_;
    platform::media::FourCharCode mediaType_;
    AffineTransform preferredTransform_;
    std::vector<CompositionTrackSegment> segments_;
};

class Composition final : public Asset {
public:
    static std::shared_ptr<Composition> make();

    // A new empty track; `preferredID` kInvalidTrackID lets the composition pick
    // the next free identifier. Null when the preferred identifier is taken.
    std::shared_ptr<CompositionTrack> addMutableTrack(platform::media::FourCharCode mediaType,
                                                      TrackID preferredID = kInvalidTrackID);
    const std::vector<std::shared_ptr<CompositionTrack>> &compositionTracks() const { return tracks_; }

    const std::optional<Size> &naturalSize() const { return naturalSize_; }
    void setNaturalSize(const Size &size) { naturalSize_ = size; }

    // The end of the longest track (zero without tracks).
    MediaTime duration() const override;
    // Each track as an asset track: its time range, its transform, and the
    // natural size and frame rate of the first source it plays.
    std::vector<AssetTrack> tracks() const override;
    using Asset::tracks;

private:
    Composition() = default;
    std::vector<std::shared_ptr<CompositionTrack>> tracks_;
    std::optional<Size> naturalSize_;
};

struct VolumeRamp {
    float startVolume = 1;
    float endVolume = 1;
    TimeRange timeRange;
};

class AudioMixInputParameters {
public:
    explicit AudioMixInputParameters(TrackID trackID) : trackID_(trackID) {}
    TrackID trackID() const { return trackID_; }
    // A ramp over `range`; ramps it overlaps are replaced.
    void setVolumeRamp(float startVolume, float endVolume, const TimeRange &range);
    const std::vector<VolumeRamp> &volumeRamps() const { return ramps_; }
    // The volume at a time: the ramp under it (half-open spans, linear), else the
    // end volume of the last ramp before it, else 1.
    float volume(const MediaTime &time) const;

private:
    TrackID trackID_;
    std::vector<VolumeRamp> ramps_;  // ordered by start, not overlapping
};

struct AudioMix {
    std::vector<std::shared_ptr<AudioMixInputParameters>> inputParameters;
};

// t * num / den in the finest of the three timescales, rounded to the nearest unit.
MediaTime scaled(const MediaTime &t, const MediaTime &num, const MediaTime &den);
// The overlap of two ranges (an empty range at the later start when they do not meet).
TimeRange intersection(const TimeRange &a, const TimeRange &b);

}  // namespace appkit
