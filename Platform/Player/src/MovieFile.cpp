/*
 * Reads a movie through FFmpeg as two independent streams of work: pictures decoded on demand for
 * a time, and sound decoded on demand for a range of sample frames. Both rest on one forward
 * decoder that seeks, then hands out frame after frame. The picture side and the sound side each
 * open the file themselves, so a seek in one never moves the other. They share just the picture
 * track's start, which is subtracted from stamps and added to requested times, so it has to be
 * known before the sound is opened. Times inside the decoder are seconds on the file's own time
 * line.
 */
#include <Platform/Player/MovieFile.h>

#include <Platform/Media/PixelBuffer.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace platform::player {

const char *text(MovieFileError error)
{
    switch (error) {
    case MovieFileError::unreadable: return "The movie cannot be read.";
    case MovieFileError::noPictureTrack: return "The movie has no picture track.";
    case MovieFileError::undecodable: return "The movie's pictures cannot be decoded.";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

namespace {

// These deleters pass the address of their own parameter, as FFmpeg's free functions want a
// pointer they can null; the unique_ptr's copy is already cleared by then.
struct FormatCloser {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct ScalerCloser {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct ResamplerCloser {
    void operator()(SwrContext *s) const { swr_free(&s); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;

// One track of a file, decoded forwards from a seek.
class TrackDecoder {
public:
    // The file's best track of `type`; false when the file cannot be read, `found`
    // false when it has no such track.
    bool open(const std::filesystem::path &file, AVMediaType type, bool &found)
    {
        found = false;
        AVFormatContext *raw = nullptr;
        // FFmpeg frees the context itself when this fails, so nothing is left to own and format_
        // stays null.
        if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0)
            return false;
        format_.reset(raw);
        if (avformat_find_stream_info(format_.get(), nullptr) < 0)
            return false;
        // No decoder is asked for here, so a track whose codec is unknown is still found; that
        // keeps a missing track apart from one that cannot be decoded.
        index_ = av_find_best_stream(format_.get(), type, -1, -1, nullptr, 0);
        if (index_ < 0)
            return true;
        // From here on a false result means that the track exists but its decoder could not be set
        // up.
        found = true;
        // The demuxer drops the packets of the other tracks, so reading this one does not pay for
        // them.
        for (unsigned i = 0; i < format_->nb_streams; ++i)
            if (int(i) != index_)
                format_->streams[i]->discard = AVDISCARD_ALL;
        const AVCodec *codec = avcodec_find_decoder(stream()->codecpar->codec_id);
        decoder_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream()->codecpar) < 0)
            return false;
        // Pictures decode with slice threads: every frame's buffers are made and
        // released on the caller's thread (frame threads hand them over through
        // atomics no race detector sees, and hold frames back by their count).
        decoder_->thread_count = type == AVMEDIA_TYPE_VIDEO ? 0 : 1;
        decoder_->thread_type = FF_THREAD_SLICE;
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        return avcodec_open2(decoder_.get(), codec, nullptr) == 0;
    }

    AVFormatContext *format() const { return format_.get(); }
    AVStream *stream() const { return format_->streams[index_]; }
    AVCodecContext *decoder() const { return decoder_.get(); }
    int index() const { return index_; }
    // The track's first stamp in seconds: 1200 ticks at 1/600 give 2.0. A track that states no
    // start counts from 0.
    double startSeconds() const
    {
        const AVStream *s = stream();
        return s->start_time == AV_NOPTS_VALUE ? 0.0 : double(s->start_time) * av_q2d(s->time_base);
    }

    // To the key frame at or before `seconds` of the file's time line.
    void seek(double seconds)
    {
        // Rounded down, so that the target tick never lies after the time asked for; the backward
        // flag then picks a key frame at or before it.
        const auto target = std::int64_t(std::floor(seconds / av_q2d(stream()->time_base)));
        if (av_seek_frame(format_.get(), index_, target, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(format_.get(), index_, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        // The flush drops frames from before the seek and also ends the draining that the null
        // packet in next() began; without it a decoder that had reached the end would give nothing
        // more.
        avcodec_flush_buffers(decoder_.get());
        ended_ = false;
    }

    // The next decoded frame (owned by the decoder until the next call), null at the end.
    AVFrame *next()
    {
        // Frames are taken out before a packet is put in, so the decoder has room for it. Each
        // turn returns, uses up one packet or marks the end, and once the end is marked the first
        // failed receive returns null, so the loop finishes.
        for (;;) {
            av_frame_unref(frame_.get());
            const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (received == 0)
                return frame_.get();
            if (ended_ || received == AVERROR_EOF)
                return nullptr;
            if (av_read_frame(format_.get(), packet_.get()) < 0) {
                ended_ = true;
                // A null packet makes the decoder give out the frames it still holds back for
                // reordering; without it the last pictures of a track would be lost.
                avcodec_send_packet(decoder_.get(), nullptr);
                continue;
            }
            if (packet_->stream_index == index_)
                avcodec_send_packet(decoder_.get(), packet_.get());  // a damaged packet is skipped
            av_packet_unref(packet_.get());
        }
    }

    // A frame's start on the file's time line, in seconds.
    double seconds(const AVFrame &frame) const
    {
        // FFmpeg's best effort stamp also covers frames whose own stamp is missing or unreliable.
        // A frame with neither stamp counts as 0.
        const std::int64_t pts = frame.best_effort_timestamp == AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
        return pts == AV_NOPTS_VALUE ? 0.0 : double(pts) * av_q2d(stream()->time_base);
    }

private:
    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder_;
    std::unique_ptr<AVPacket, PacketCloser> packet_;
    FramePtr frame_;
    int index_ = -1;
    // No packets are left and the decoder is being drained; only a seek clears it.
    bool ended_ = false;
};

// A time on the track's own time base when it fits, else in microseconds.
Time trackTime(std::int64_t ticks, AVRational base)
{
    // With base 1/600, tick 300 stays exactly 300/600. With base 1001/30000, tick 30 becomes
    // 1001000 microseconds, which is 1.001 s.
    if (base.num == 1 && base.den > 0)
        return Time::make(ticks, base.den);
    return Time::make(av_rescale_q(ticks, base, AVRational{1, 1000000}), 1000000);
}

// The movie's sound, decoded on the output's thread: what was decoded last is
// kept, so the reads that follow one another decode on; another read seeks.
class MovieSound final : public SoundSource {
public:
    // Null when there is no sound track or it cannot be decoded. `originSeconds` is the picture
    // track's start, which becomes frame 0 of the sound.
    static std::shared_ptr<MovieSound> open(const std::filesystem::path &file, double originSeconds)
    {
        auto sound = std::shared_ptr<MovieSound>(new MovieSound);
        bool found = false;
        if (!sound->track_.open(file, AVMEDIA_TYPE_AUDIO, found) || !found)
            return nullptr;
        AVCodecContext *decoder = sound->track_.decoder();
        if (decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0)
            return nullptr;
        sound->rate_ = decoder->sample_rate;
        sound->channels_ = std::min(decoder->ch_layout.nb_channels, 2);
        AVChannelLayout out;
        av_channel_layout_default(&out, int(sound->channels_));
        SwrContext *raw = nullptr;
        // The rate is the same on both sides; only the sample format, the interleaving and the
        // channel count change. One frame in is therefore one frame out, and positions counted in
        // frames stay true.
        const int made = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLT, decoder->sample_rate,
                                             &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0,
                                             nullptr);
        av_channel_layout_uninit(&out);
        // Owned before the checks, so that a failed setup is freed too.
        sound->resampler_.reset(raw);
        if (made < 0 || swr_init(raw) < 0)
            return nullptr;
        sound->origin_ = originSeconds;
        return sound;
    }

    double sampleRate() const override { return rate_; }
    std::uint32_t channels() const override { return channels_; }

    // The whole block is silenced first and decoded sound is then copied over the part that
    // exists, so gaps, negative positions and the end of the track need no case of their own.
    void read(std::int64_t first, std::size_t frames, float *samples) override
    {
        std::lock_guard lock(mutex_);
        std::fill(samples, samples + frames * channels_, 0.0f);
        const std::int64_t last = first + std::int64_t(frames);
        // A read before what is held, or well past it, starts the decoding again there.
        if (first < heldFirst_ || first > heldEnd() + std::int64_t(rate_) || !started_) {
            // A block that ends at or before frame 0, such as 512 frames from -512, is all silence
            // and leaves the decoder where it is.
            if (last <= 0)
                return;
            // From frames to the file's time line: frame 48000 at 48000 Hz with an origin of 0.5 s
            // is 1.5 s, and the seek then goes to 1.4 s.
            const double from = double(std::max<std::int64_t>(first, 0)) / rate_ + origin_;
            track_.seek(from - kPreroll);
            held_.clear();
            // A placeholder until decodeMore() sets it from the first frame after the seek, which
            // is what started_ = false asks for.
            heldFirst_ = 0;
            started_ = false;
            ended_ = false;
        }
        while (!ended_ && heldEnd() < last)
            decodeMore();
        // Copy the overlap.
        const std::int64_t from = std::max(first, heldFirst_);
        // For 512 frames from 1000 with 900 to 1300 held, frames 1000 to 1300 are copied from
        // offset 100 in held_, and the last 212 stay silent.
        const std::int64_t to = std::min(last, heldEnd());
        if (to > from)
            std::memcpy(samples + std::size_t(from - first) * channels_,
                        held_.data() + std::size_t(from - heldFirst_) * channels_,
                        std::size_t(to - from) * channels_ * sizeof(float));
        // Keep a little before the read: the next one may begin slightly earlier.
        const std::int64_t keepFrom = first - std::int64_t(rate_ / 10);
        // At 48000 Hz a read from 48000 drops what lies before 43200, so held_ does not grow with
        // the length of the movie.
        if (keepFrom > heldFirst_) {
            // Bounded by what is held: when all of it is older than keepFrom, held_ empties and
            // heldFirst_ moves to the old end, where the next decoded frame joins on.
            const auto drop = std::size_t(std::min(keepFrom, heldEnd()) - heldFirst_);
            held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(drop * channels_));
            heldFirst_ += std::int64_t(drop);
        }
    }

private:
    // Seconds decoded ahead of the wanted position: compressed sound leans on the packets before
    // it, so the first frames after a flush may not be right yet.
    static constexpr double kPreroll = 0.1;
    MovieSound() = default;
    // One past the last held frame; held_ counts samples, hence the division by the channels.
    std::int64_t heldEnd() const { return heldFirst_ + std::int64_t(held_.size() / channels_); }

    // Appends one decoded frame to held_, or sets ended_ when the track has no more.
    void decodeMore()
    {
        AVFrame *frame = track_.next();
        if (!frame) {
            ended_ = true;
            return;
        }
        // The frame's place counted from the start of the pictures: a stamp of 2.5 s with an
        // origin of 0.5 s at 44100 Hz is frame 88200. It is negative for sound that starts before
        // the pictures.
        const auto position = std::int64_t(std::llround((track_.seconds(*frame) - origin_) * rate_));
        if (!started_) {
            heldFirst_ = position;
            started_ = true;
        }
        // Following frames join on (their own stamps differ by rounding only),
        // except across a gap in the track, which is silence.
        if (position > heldEnd() + 1)
            held_.resize(held_.size() + std::size_t(position - heldEnd()) * channels_, 0.0f);
        // An upper bound, not the exact count: held_ grows by it and is cut back below to what was
        // converted, or to nothing after an error.
        const int out = swr_get_out_samples(resampler_.get(), frame->nb_samples);
        if (out <= 0)
            return;
        const std::size_t at = held_.size();
        held_.resize(at + std::size_t(out) * channels_);
        // Taken after the resize, which may move the samples. Interleaved output has a single
        // plane, so one pointer is enough.
        auto *target = reinterpret_cast<std::uint8_t *>(held_.data() + at);
        const int converted = swr_convert(resampler_.get(), &target, out,
                                          const_cast<const std::uint8_t **>(frame->extended_data), frame->nb_samples);
        held_.resize(at + std::size_t(std::max(converted, 0)) * channels_);
    }

    std::mutex mutex_;
    TrackDecoder track_;
    std::unique_ptr<SwrContext, ResamplerCloser> resampler_;
    double rate_ = 0;
    std::uint32_t channels_ = 0;
    double origin_ = 0;  // the picture track's start on the file's time line
    std::vector<float> held_;  // interleaved, from frame heldFirst_
    std::int64_t heldFirst_ = 0;
    bool started_ = false;
    bool ended_ = false;
};

}  // namespace

// The picture side's state. The mutex guards the decoding and the list of times; duration, width
// and height are read without it, so they must not change once open() has returned.
struct MovieFileSource::Pictures {
    std::mutex mutex;
    std::filesystem::path file;
    TrackDecoder track;
    std::unique_ptr<SwsContext, ScalerCloser> scaler;
    Time duration = Time::make(0, 1);
    int width = 0, height = 0;
    double origin = 0;
    FramePtr current, pending;  // the frame shown, the one decoded after it
    double currentTime = 0, pendingTime = 0;
    std::uint64_t currentNumber = 0;  // frames taken as current so far
    Image currentImage;
    bool timesRead = false;
    std::vector<Time> times;

    int clockwise = 0;  // the quarter turns (0-3) the track's matrix shows its pictures by

    // The picture turned as the track's matrix shows it.
    Image turned(Image coded) const
    {
        // An unturned picture is passed on as the same buffer, without a copy.
        if (!coded || clockwise == 0)
            return coded;
        const int w = int(coded->width()), h = int(coded->height());
        const bool sideways = clockwise % 2 == 1;
        auto out = media::PixelBuffer::makeForOverwrite(sideways ? h : w, sideways ? w : h, media::pixel_format::bgra32);
        if (!out)
            return nullptr;
        coded->lockBaseAddress();
        out->lockBaseAddress();
        for (int y = 0; y < int(out->height()); ++y) {
            auto *row = reinterpret_cast<std::uint32_t *>(out->row(0, y));
            for (int x = 0; x < int(out->width()); ++x) {
                // The coded pixel that lands at (x, y).
                const int sx = clockwise == 1 ? y : clockwise == 2 ? w - 1 - x : w - 1 - y;
                // One turn, coded 4 x 2, shown 2 x 4: shown pixel (1, 0) reads coded (0, 0), so
                // the coded top-left corner lands at the top right. With three turns it lands at
                // the bottom left.
                const int sy = clockwise == 1 ? h - 1 - x : clockwise == 2 ? h - 1 - y : x;
                std::memcpy(&row[x], coded->row(0, sy) + std::size_t(sx) * 4, 4);
            }
        }
        out->unlockBaseAddress();
        coded->unlockBaseAddress();
        return out;
    }

    // Changes the pixel format at the coded size, then turns the result; null when a buffer or the
    // scaler cannot be made or rows are missing.
    Image convert(const AVFrame &frame)
    {
        auto image = media::PixelBuffer::makeForOverwrite(frame.width, frame.height, media::pixel_format::bgra32);
        if (!image)
            return nullptr;
        // The call takes over the old context and returns either it or a new one after freeing it,
        // so it must be released first or it would be freed twice.
        scaler.reset(sws_getCachedContext(scaler.release(), frame.width, frame.height, AVPixelFormat(frame.format),
                                          frame.width, frame.height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr,
                                          nullptr));
        if (!scaler)
            return nullptr;
        // The matrix and range the frame says; unsaid, BT.601 for standard and
        // BT.709 for high definition, limited range, as players guess.
        int space = frame.colorspace;
        if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RGB)
            space = frame.height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        // The J formats mean full range by themselves, even when the frame does not state its
        // range.
        const int fullRange = frame.color_range == AVCOL_RANGE_JPEG ||
                              frame.format == AV_PIX_FMT_YUVJ420P || frame.format == AV_PIX_FMT_YUVJ422P ||
                              frame.format == AV_PIX_FMT_YUVJ444P;
        const int *coefficients = sws_getCoefficients(space);
        // Set for every frame, as a reused context keeps the details of the frame before. The
        // output is full range; 0 and the two 1 << 16 leave brightness, contrast and saturation
        // unchanged, the latter two being 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(scaler.get(), coefficients, fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
        image->lockBaseAddress();
        std::uint8_t *planes[4] = {image->baseAddress(0), nullptr, nullptr, nullptr};
        const int strides[4] = {int(image->bytesPerRow(0)), 0, 0, 0};
        const int rows = sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
        image->unlockBaseAddress();
        return rows == frame.height ? turned(std::move(image)) : nullptr;
    }

    // Keeps `current` as the last frame that starts at or before the time and `pending` as the one
    // after it, which has to be decoded to know that `current` is still shown.
    Image at(double seconds)
    {
        const double file = seconds + origin;
        // Times from trackTime() may be rounded to a microsecond, up to half of one below the real
        // stamp; the slack makes a frame's own time still find that frame.
        constexpr double kSlack = 1e-6;
        // With the current frame at 10.0 s, a request for 11.5 decodes on, while 9.9 and 12.5
        // seek.
        if (!current || file + kSlack < currentTime || file > currentTime + 2.0) {
            track.seek(file);
            current.reset();
            pending.reset();
            currentImage.reset();
        }
        // Which decoded frame the picture is of, by count: a freed frame's address
        // may come back for the next one.
        const std::uint64_t shown = currentNumber;
        for (;;) {
            if (!pending) {
                AVFrame *frame = track.next();
                if (!frame)
                    break;
                // The decoder reuses its frame at the next call; the clone holds its own reference
                // to the picture data.
                pending.reset(av_frame_clone(frame));
                pendingTime = track.seconds(*frame);
            }
            // The first frame after a seek is taken whatever its time, which is how a time before
            // the track shows its first picture. With frames at 0, 0.04 and 0.08, a request for
            // 0.05 takes the first two and keeps 0.08 pending.
            if (current && pendingTime > file + kSlack)
                break;
            current = std::move(pending);
            currentTime = pendingTime;
            ++currentNumber;
        }
        if (!current)
            return nullptr;
        // Requests that fall on the same frame share one buffer, so writing into it would change
        // it for every holder. A failed conversion leaves it null and is tried again at the next
        // request.
        if (currentNumber != shown || !currentImage)
            currentImage = convert(*current);
        return currentImage;
    }

    void readTimes()
    {
        // Set before the work, so a file that fails here is not read again; its list stays empty.
        timesRead = true;
        // A reader of its own, so that going through the whole file does not move the playing
        // decoder.
        TrackDecoder reader;
        bool found = false;
        if (!reader.open(file, AVMEDIA_TYPE_VIDEO, found) || !found)
            return;
        const AVRational base = reader.stream()->time_base;
        const std::int64_t start = reader.stream()->start_time == AV_NOPTS_VALUE ? 0 : reader.stream()->start_time;
        std::vector<std::int64_t> stamps;
        std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
        while (av_read_frame(reader.format(), packet.get()) >= 0) {
            // Packets flagged to be discarded are decoded but never shown, so they have no place
            // in the list.
            if (packet->stream_index == reader.index() && packet->pts != AV_NOPTS_VALUE &&
                !(packet->flags & AV_PKT_FLAG_DISCARD))
                stamps.push_back(packet->pts - start);
            av_packet_unref(packet.get());
        }
        // Packets come in decoding order, which with reordered frames may be 0, 3, 1, 2.
        std::sort(stamps.begin(), stamps.end());
        times.reserve(stamps.size());
        for (auto stamp : stamps)
            times.push_back(trackTime(stamp, base));
    }
};

std::expected<std::shared_ptr<MovieFileSource>, MovieFileError> MovieFileSource::open(const std::filesystem::path &file)
{
    auto pictures = std::make_unique<Pictures>();
    pictures->file = file;
    bool found = false;
    const bool opened = pictures->track.open(file, AVMEDIA_TYPE_VIDEO, found);
    // No track in a file that opened is noPictureTrack; a failure before the search for a track is
    // unreadable. A track that was found but whose decoder failed is undecodable, below.
    if (!found)
        return std::unexpected(pictures->track.format() && opened ? MovieFileError::noPictureTrack
                                                                   : MovieFileError::unreadable);
    if (!opened)
        return std::unexpected(MovieFileError::undecodable);
    const AVStream *stream = pictures->track.stream();
    // A movie held upright is coded on its side; the track's matrix turns it.
    if (const auto *matrix = reinterpret_cast<const std::int32_t *>(
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
        // FFmpeg gives counterclockwise degrees, and NaN for a matrix that has no rotation. An
        // angle of -90 becomes 1 clockwise turn and 90 becomes 3; the added 4 keeps the remainder
        // from being negative.
        const double counterClockwise = av_display_rotation_get(matrix);
        if (std::isfinite(counterClockwise))
            pictures->clockwise = int(((-std::lround(counterClockwise / 90) % 4) + 4) % 4);
    }
    const bool sideways = pictures->clockwise % 2 == 1;
    pictures->width = sideways ? stream->codecpar->height : stream->codecpar->width;
    pictures->height = sideways ? stream->codecpar->width : stream->codecpar->height;
    pictures->origin = pictures->track.startSeconds();
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        pictures->duration = trackTime(stream->duration, stream->time_base);
    } else if (pictures->track.format()->duration > 0) {
        // The container's length runs on the file's time line, so the origin comes off: 12.5 s
        // with an origin of 0.5 s leaves 12.0 s. When neither length is known the duration stays
        // 0.
        const double seconds = double(pictures->track.format()->duration) / AV_TIME_BASE - pictures->origin;
        pictures->duration = Time::fromSeconds(std::max(seconds, 0.0), 1000000);
    }
    auto source = std::shared_ptr<MovieFileSource>(new MovieFileSource);
    // May be null, which does not fail the open: the movie then plays without sound.
    source->sound_ = MovieSound::open(file, pictures->origin);
    source->pictures_ = std::move(pictures);
    return source;
}

// Defined here because destroying the unique_ptr needs the complete Pictures type.
MovieFileSource::~MovieFileSource() = default;

Time MovieFileSource::duration() const { return pictures_->duration; }
int MovieFileSource::width() const { return pictures_->width; }
int MovieFileSource::height() const { return pictures_->height; }
std::shared_ptr<SoundSource> MovieFileSource::sound() { return sound_; }

Image MovieFileSource::frameAt(const Time &time)
{
    std::lock_guard lock(pictures_->mutex);
    // Invalid, infinite and negative times all ask for the picture at 0.
    const double seconds = time.isValid() ? time.seconds() : 0.0;
    return pictures_->at(std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0);
}

std::vector<Time> MovieFileSource::frameTimes()
{
    std::lock_guard lock(pictures_->mutex);
    if (!pictures_->timesRead)
        pictures_->readTimes();
    return pictures_->times;
}

}  // namespace platform::player
