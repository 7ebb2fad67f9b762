/*
 * Probes a media file with libavformat and presents it as a duration, a list of video and audio
 * tracks and an optional load error. The accessors of URLAsset go through load(), which does the
 * work once and caches the outcome in the object. The lookups by type or ID on Asset search
 * whatever tracks() returns. The helpers in the unnamed namespace turn FFmpeg's rationals,
 * matrices and error codes into the kit's own types.
 */
#include <VantorAppKit/Asset.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace appkit {

const char *text(AssetError error)
{
    switch (error) {
    case AssetError::fileNotFound:
        return "The file does not exist";
    case AssetError::unreadable:
        return "The file holds no readable movie";
    }
    return "Unknown asset error";
}

std::string AssetLoadFailure::description() const
{
    return detail.empty() ? std::string(text(code)) : fmt::format("{}: {}", text(code), detail);
}

std::vector<AssetTrack> Asset::tracks(platform::media::FourCharCode mediaType) const
{
    std::vector<AssetTrack> result;
    // tracks() hands back a vector by value, so moving elements out of it leaves the asset's
    // cached list intact.
    for (auto &track : tracks())
        if (track.mediaType == mediaType)
            result.push_back(std::move(track));
    return result;
}

std::optional<AssetTrack> Asset::firstTrack(platform::media::FourCharCode mediaType) const
{
    for (auto &track : tracks())
        if (track.mediaType == mediaType)
            return track;
    return std::nullopt;
}

std::optional<AssetTrack> Asset::track(TrackID trackID) const
{
    for (auto &track : tracks())
        if (track.trackID == trackID)
            return track;
    return std::nullopt;
}

std::shared_ptr<URLAsset> URLAsset::make(std::filesystem::path file)
{
    return std::shared_ptr<URLAsset>(new URLAsset(std::move(file)));
}

MediaTime URLAsset::duration() const
{
    load();
    return duration_;
}

std::vector<AssetTrack> URLAsset::tracks() const
{
    load();
    return tracks_;
}

std::optional<AssetLoadFailure> URLAsset::loadError() const
{
    load();
    return error_;
}

// Null for a null pointer as well as for an asset of another kind.
const URLAsset *asURLAsset(const Asset *asset) { return dynamic_cast<const URLAsset *>(asset); }

namespace {

std::string averror(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

// `count` units of `base` as an exact time when the base is 1/n, else rounded
// to a millionth of a second.
MediaTime timeIn(std::int64_t count, AVRational base)
{
    // 180000 units of 1/90000 stay exact as 180000/90000, while 30 units of 1001/30000 become
    // 1001000/1000000.
    if (base.num == 1 && base.den > 0)
        return MediaTime::make(count, base.den);
    return MediaTime::make(av_rescale_q(count, base, AVRational{1, 1'000'000}), 1'000'000);
}

AffineTransform displayTransform(const AVStream *stream)
{
    size_t size = 0;
    const auto *matrix =
        reinterpret_cast<const std::int32_t *>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!matrix || size < 9 * sizeof(std::int32_t))
        return AffineTransform::identity();
    // The stored matrix is the movie header's [a b u; c d v; x y w], 16.16 fixed point.
    constexpr double one = 65536.0;
    // Entries 2, 5 and 8 are the u, v, w column, which an affine transform has no place for. A raw
    // 65536 becomes 1.0.
    return AffineTransform{matrix[0] / one, matrix[1] / one, matrix[3] / one,
                           matrix[4] / one, matrix[6] / one, matrix[7] / one};
}

float frameRate(const AVStream *stream)
{
    // The average rate is preferred, the stream's base rate stands in when it is unset, and 0
    // means neither is known.
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    return float(av_q2d(rate));
}

}  // namespace

// Runs its body once per object; concurrent callers wait in call_once until the results are in
// place. A failure is cached too, so a file that appears later is not noticed by the same object.
// When error_ is set, tracks_ is empty.
void URLAsset::load() const
{
    std::call_once(loaded_, [this] {
        std::error_code ec;
        // The error_code overload reports trouble as false instead of throwing; an exception would
        // leave the once flag unset and make the next call load again.
        if (!std::filesystem::is_regular_file(file_, ec)) {
            error_ = AssetLoadFailure{AssetError::fileNotFound, file_.string()};
            return;
        }
        AVFormatContext *context = nullptr;
        if (const int rc = avformat_open_input(&context, file_.c_str(), nullptr, nullptr); rc < 0) {
            error_ = AssetLoadFailure{AssetError::unreadable, averror(rc)};
            return;
        }
        // Declared only after a successful open, since avformat_open_input frees the context
        // itself on failure. From here on each way out closes the file.
        struct Closer {
            AVFormatContext **context;
            ~Closer() { avformat_close_input(context); }
        } closer{&context};
        if (const int rc = avformat_find_stream_info(context, nullptr); rc < 0) {
            error_ = AssetLoadFailure{AssetError::unreadable, averror(rc)};
            return;
        }
        MediaTime longest = MediaTime::zero();
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream *stream = context->streams[i];
            const AVCodecParameters *parameters = stream->codecpar;
            AssetTrack track;
            // IDs follow the stream's position in the file, counting skipped streams as well: with
            // a subtitle stream at index 0, the audio stream at index 1 gets ID 2.
            track.trackID = TrackID(i + 1);
            if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
                // Cover art is reported as a video stream but is a single still picture.
                if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
                    continue;
                track.mediaType = media_type::video;
                track.naturalSize = Size{double(parameters->width), double(parameters->height)};
                track.nominalFrameRate = frameRate(stream);
                track.preferredTransform = displayTransform(stream);
            } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
                track.mediaType = media_type::audio;
            } else {
                continue;
            }
            // A stream without a length of its own borrows the container's, which counts in
            // AV_TIME_BASE units; with neither, the track's length is zero.
            MediaTime length = MediaTime::zero();
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                length = timeIn(stream->duration, stream->time_base);
            else if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
                length = MediaTime::make(context->duration, AV_TIME_BASE);
            track.timeRange = TimeRange{MediaTime::zero(), length};
            if (length > longest)
                longest = length;
            tracks_.push_back(track);
        }
        if (tracks_.empty()) {
            error_ = AssetLoadFailure{AssetError::unreadable, "no video or audio track"};
            return;
        }
        duration_ = longest;
    });
}

}  // namespace appkit
