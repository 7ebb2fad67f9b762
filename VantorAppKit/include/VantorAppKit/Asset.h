#pragma once
// Media assets of the editing kit: what a clip file or a composition offers the
// editing model (its duration and tracks with their sizes, frame rates and
// orientations).
//
// A URLAsset is opened on a file without touching it; the first question about
// its contents probes the file once (libavformat) and keeps the answer. A file
// that cannot be probed (missing, unreadable, no movie) is an asset with zero
// duration and no tracks; loadError() says why. Two assets are the same asset
// only when they are the same object.
//
// Thread rules: every member may be called from any thread; the first probe is
// made once, by whichever thread asks first.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <Platform/Media/Time.h>
#include <VantorAppKit/Geometry.h>
#include <VantorAppKit/MediaTime.h>

namespace appkit {

using TrackID = std::int32_t;
// The invalid track identifier: a composition given it picks one itself.
inline constexpr TrackID kInvalidTrackID = 0;

namespace media_type {
inline constexpr platform::media::FourCharCode video = platform::media::fourCC("vide");
inline constexpr platform::media::FourCharCode audio = platform::media::fourCC("soun");
}  // namespace media_type

struct AssetTrack {
    TrackID trackID = kInvalidTrackID;
    platform::media::FourCharCode mediaType = 0;
    Size naturalSize;            // video: the coded picture size; audio: 0 x 0
    float nominalFrameRate = 0;  // video: frames per second; audio: 0
    AffineTransform preferredTransform;
    TimeRange timeRange;  // the span of the asset's time the track covers
};

enum class AssetError : std::uint8_t {
    fileNotFound,  // no file at the asset's path
    unreadable,    // the file cannot be opened or holds no movie the probe understands
};
const char *text(AssetError error);

struct AssetLoadFailure {
    AssetError code;
    std::string detail;  // the library's or the system's message
    std::string description() const;
};

class Asset {
public:
    virtual ~Asset() = default;
    virtual MediaTime duration() const = 0;
    virtual std::vector<AssetTrack> tracks() const = 0;
    // The tracks of one media type, in track order.
    std::vector<AssetTrack> tracks(platform::media::FourCharCode mediaType) const;
    std::optional<AssetTrack> firstTrack(platform::media::FourCharCode mediaType) const;
    std::optional<AssetTrack> track(TrackID trackID) const;
};

class URLAsset final : public Asset {
public:
    // Nothing is read here.
    static std::shared_ptr<URLAsset> make(std::filesystem::path file);

    const std::filesystem::path &url() const { return file_; }
    MediaTime duration() const override;
    std::vector<AssetTrack> tracks() const override;
    using Asset::tracks;
    // Why the file gave no media, or none when it was probed well.
    std::optional<AssetLoadFailure> loadError() const;

private:
    explicit URLAsset(std::filesystem::path file) : file_(std::move(file)) {}
    void load() const;

    std::filesystem::path file_;
    mutable std::once_flag loaded_;
    mutable MediaTime duration_ = MediaTime::zero();
    mutable std::vector<AssetTrack> tracks_;
    mutable std::optional<AssetLoadFailure> error_;
};

// Turns a URLAsset held as an Asset back into one (null for compositions).
const URLAsset *asURLAsset(const Asset *asset);

}  // namespace appkit
