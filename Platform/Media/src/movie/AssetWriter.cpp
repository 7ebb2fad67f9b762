#include <Platform/Media/AssetWriter.h>

#include "Encoding.h"
#include "MetadataTrack.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <Platform/Dispatch/Idle.h>
#include <Platform/Log/Log.h>
#include <Platform/Media/RegularMovie.h>

namespace platform::media {

namespace {

const log::Logger &movieLog()
{
    static const log::Logger &l = *new log::Logger("com.vantor.platform", "media.movie");
    return l;
}

}  // namespace

using namespace movie;

namespace {
// The settable properties of inputs and writers are read and written under the
// owner's mutex.
template <class T>
T lockedRead(std::mutex &mutex, const T &field)
{
    std::lock_guard lock(mutex);
    return field;
}
template <class T, class U>
void lockedWrite(std::mutex &mutex, T &field, U &&value)
{
    std::lock_guard lock(mutex);
    field = std::forward<U>(value);
}

// "2024-01-31T14:25:01+02:00" (or "…Z") as the muxer's UTC time,
// "2024-01-31T12:25:01.000000Z"; none for another text.
std::optional<std::string> utcTimeOfISO8601(const std::string &text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) != 6)
        return std::nullopt;
    std::string_view rest = std::string_view(text).substr(std::size_t(consumed));
    if (!rest.empty() && rest.front() == '.') {  // fractions of a second are dropped
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9')
            rest.remove_prefix(1);
    }
    long offset = 0;
    if (rest == "Z") {
    } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
        int zoneHour = 0, zoneMinute = 0;
        if (std::sscanf(std::string(rest.substr(1)).c_str(), "%2d:%2d", &zoneHour, &zoneMinute) != 2)
            return std::nullopt;
        offset = (rest[0] == '-' ? -1 : 1) * (zoneHour * 3600L + zoneMinute * 60L);
    } else {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::tm local{};
    local.tm_year = year - 1900, local.tm_mon = month - 1, local.tm_mday = day;
    local.tm_hour = hour, local.tm_min = minute, local.tm_sec = second;
    const std::time_t utc = ::timegm(&local) - offset;
    std::tm parts{};
    if (!::gmtime_r(&utc, &parts))
        return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.000000Z", parts.tm_year + 1900, parts.tm_mon + 1,
                       parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}
}  // namespace

const char *text(WriterError error)
{
    switch (error) {
    case WriterError::cannotCreateFile: return "The movie file cannot be created";
    case WriterError::unsupportedSettings: return "The output settings are not supported";
    case WriterError::encoderUnavailable: return "The encoder is not available";
    case WriterError::encoderFailed: return "The encoder failed";
    case WriterError::writeFailed: return "Writing the movie file failed";
    case WriterError::diskFull: return "The disk is full";
    case WriterError::invalidState: return "The writer is not in a state for this operation";
    }
    return "Unknown movie writer error";
}

std::string WriterFailure::description() const
{
    return detail.empty() ? std::string(text(code)) : fmt::format("{}: {}", text(code), detail);
}

AffineTransform AffineTransform::rotated(double radians) const
{
    const double c0 = std::cos(radians), s0 = std::sin(radians);
    // [c0 s0; -s0 c0] * this
    AffineTransform r;
    r.a = c0 * a + s0 * c;
    r.b = c0 * b + s0 * d;
    r.c = -s0 * a + c0 * c;
    r.d = -s0 * b + c0 * d;
    r.tx = tx;
    r.ty = ty;
    return r;
}

AffineTransform AffineTransform::scaled(double sx, double sy) const
{
    AffineTransform r = *this;
    r.a *= sx;
    r.b *= sx;
    r.c *= sy;
    r.d *= sy;
    return r;
}

std::string MetadataItem::quickTimeKey() const
{
    if (keySpace == metadata_key_space::common) {
        if (key == metadata_common_key::location)
            return "com.apple.quicktime.location.ISO6709";
        // Readers look the QuickTime keys up in lower case ("creationdate").
        std::string lower = key;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        return "com.apple.quicktime." + lower;
    }
    return key;
}

// ---------------------------------------------------------------------------
// Inputs

struct AssetWriterInput::Impl {
    FourCharCode mediaType = 0;
    std::optional<OutputSettings> settings;
    std::optional<FormatDescription> hint;
    std::vector<MetadataSpecification> specifications;

    mutable std::mutex mutex;
    bool realTime = false;                   // guarded by mutex
    AffineTransform transform;               // guarded by mutex
    std::int32_t timescale = 0;              // guarded by mutex
    std::size_t bound = 0;                   // guarded by mutex
    std::weak_ptr<AssetWriter::Impl> writer;  // guarded by mutex
    std::size_t index = 0;                   // guarded by mutex
    bool finished = false;                   // guarded by mutex
    std::vector<TimedMetadataGroup> groups;  // guarded by mutex

    std::atomic<std::size_t> pending{0};
};

struct AssetWriter::Impl : std::enable_shared_from_this<AssetWriter::Impl> {
    std::filesystem::path path;
    bool createdFile = false;  // make() created the file (removed again when writing never starts)

    struct Job {
        // A finish counts as busy for a quitting app (dispatch::waitUntilIdle) from
        // finishWriting until the worker has run its completion and let go of the
        // writer's state, which the completion may hold last. Declared first, so that
        // it is destroyed last.
        std::optional<dispatch::BusyHold> hold;
        enum class Kind { pixels, sample, finish } kind = Kind::pixels;
        std::size_t input = 0;
        std::shared_ptr<PixelBuffer> pixels;
        Time time;
        std::shared_ptr<SampleBuffer> sample;
        std::function<void()> completion;
    };

    // Two workers: the video worker encodes frames and finishes the movie; the
    // sound worker encodes sound, so that sound never waits behind a frame's
    // encode. Both write their packets into the one muxer under muxMutex.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;                                     // guarded by mutex: frames and the finish
    std::deque<Job> soundQueue;                                // guarded by mutex: sound and its finish
    WriterStatus status = WriterStatus::unknown;               // guarded by mutex
    std::optional<WriterFailure> failure;                      // guarded by mutex
    std::vector<MetadataItem> metadata;                        // guarded by mutex
    std::vector<std::shared_ptr<AssetWriterInput>> inputs;     // guarded by mutex
    Time fragmentInterval = Time::invalid();                   // guarded by mutex
    Time initialFragmentInterval = Time::invalid();            // guarded by mutex
    std::int32_t movieTimescale = 0;                           // guarded by mutex
    std::optional<Time> sessionStart;                          // guarded by mutex
    bool finishQueued = false;                                 // guarded by mutex
    bool soundFinished = false;                                // guarded by mutex
    // The latest frame handed to the writer (its presentation time): sound is
    // encoded only up to it, so that the sound of a recording's last moments,
    // which comes sooner than its frames, can still be cut where the picture ends.
    std::optional<Time> latestPicture;  // guarded by mutex
    bool stopThread = false;                                   // guarded by mutex
    std::thread worker;
    std::thread soundWorker;

    // Encoder state: a track is touched only by its worker after startWriting.
    struct Track {
        std::shared_ptr<AssetWriterInput> input;
        CodecContextPtr encoder;
        AVStream *stream = nullptr;
        std::unique_ptr<FrameConverter> converter;
        std::int64_t lastPts = AV_NOPTS_VALUE;
        std::int64_t framesEncoded = 0;  // video: frames given to the encoder
        // Video: the frame waiting for its successor, which decides its tick (a
        // late frame gives way to the next one instead of pushing every later
        // frame one tick on), and its exact position in ticks.
        std::shared_ptr<PixelBuffer> waiting;
        double waitingTicks = 0;
        // Sound: samples waiting for a full encoder frame (planar float or
        // interleaved 32-bit integers), the position of the first of them (-1
        // before the first buffer).
        std::vector<std::vector<float>> planar;
        std::vector<std::int32_t> interleaved;
        std::int64_t nextSample = -1;
    };
    AVFormatContext *format = nullptr;
    std::vector<Track> tracks;  // one per input, by input index; null encoder for metadata
    bool hasVideo = false;
    bool hasSound = false;

    // Muxer state, guarded by muxMutex. Sound packets wait for the picture's
    // first packet: a video encoder that reorders frames starts its decode times
    // before its first frame, and every track is moved by that much (shiftTicks
    // in shiftBase, the video time base); the waiting packets then go to the muxer
    // in time order. The sound encoder's priming, before time zero, is left out.
    // No time is negative, the muxer shifts nothing, and each track's fragments
    // carry their own start ("frag_discont": the first fragment's decode time is
    // the track's first packet's), so picture and sound keep their distance.
    mutable std::mutex muxMutex;
    bool timelineKnown = false;
    std::int64_t shiftTicks = 0;
    AVRational shiftBase{1, 1};
    std::vector<PacketPtr> heldPackets;
    std::int64_t nextFragmentUs = -1;
    std::int64_t fragmentUs = 0;
    bool wroteSinceFlush = false;
    // Where the last whole fragment (or the header) ends in the file: a write the
    // disk cut short is taken back to it, since a torn fragment box makes readers
    // refuse the whole movie.
    std::int64_t wholeUpTo = -1;

    ~Impl()
    {
        {
            std::lock_guard lock(mutex);
            stopThread = true;
        }
        wake.notify_all();
        for (std::thread *thread : {&soundWorker, &worker}) {
            if (!thread->joinable())
                continue;
            if (thread->get_id() == std::this_thread::get_id())
                thread->detach();
            else
                thread->join();
        }
        const bool open = format != nullptr;
        closeFile();
        if (open && status == WriterStatus::failed)
            keepWholeFragments();  // failed and never finished
        if (createdFile && status == WriterStatus::unknown) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }

    void closeFile()
    {
        tracks.clear();
        heldPackets.clear();
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
            format = nullptr;
        }
    }

    void fail(WriterError code, std::string detail)
    {
        std::lock_guard lock(mutex);
        if (status == WriterStatus::writing || status == WriterStatus::unknown)
            status = WriterStatus::failed;
        if (!failure)
            failure = WriterFailure{code, std::move(detail)};
    }

    bool failed() const
    {
        std::lock_guard lock(mutex);
        return status == WriterStatus::failed || status == WriterStatus::cancelled;
    }

    WriterError ioError(int code) const
    {
        const int err = code == AVERROR(ENOSPC) || code == AVERROR(EFBIG) ? AVUNERROR(code) : 0;
        if (err == ENOSPC || err == EFBIG)
            return WriterError::diskFull;
        if (format && format->pb && (format->pb->error == AVERROR(ENOSPC) || format->pb->error == AVERROR(EFBIG)))
            return WriterError::diskFull;
        return WriterError::writeFailed;
    }

    // Writes one encoded packet (in its encoder's time base).
    bool writePacket(Track &track, AVPacket *packet)
    {
        std::lock_guard lock(muxMutex);
        av_packet_rescale_ts(packet, track.encoder->time_base, track.stream->time_base);
        packet->stream_index = track.stream->index;
        if (timelineKnown)
            return muxPacket(track, packet);
        heldPackets.emplace_back(av_packet_clone(packet));
        if (!heldPackets.back())
            return false;
        // The picture's first packet decides the timeline.
        return track.encoder->codec_type == AVMEDIA_TYPE_VIDEO || !hasVideo ? writeHeldPackets() : true;
    }

    // Under muxMutex: the timeline from the picture's first packet held (a
    // reordering encoder's first decode time becomes zero), then every held packet
    // in time order.
    bool writeHeldPackets()
    {
        auto held = std::move(heldPackets);
        heldPackets.clear();
        std::stable_sort(held.begin(), held.end(), [&](const PacketPtr &a, const PacketPtr &b) {
            return av_compare_ts(a->dts, format->streams[a->stream_index]->time_base, b->dts,
                                 format->streams[b->stream_index]->time_base) < 0;
        });
        if (!timelineKnown)
            for (const auto &packet : held)
                if (tracks[trackOfStream(packet->stream_index)].encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
                    shiftBase = format->streams[packet->stream_index]->time_base;
                    shiftTicks = packet->dts != AV_NOPTS_VALUE && packet->dts < 0 ? -packet->dts : 0;
                    break;
                }
        timelineKnown = true;
        for (auto &packet : held)
            if (!muxPacket(tracks[trackOfStream(packet->stream_index)], packet.get()))
                return false;
        return true;
    }

    std::size_t trackOfStream(int index) const
    {
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].stream && tracks[i].stream->index == index)
                return i;
        return 0;
    }

    // Under muxMutex: the packet moved onto the common timeline and written, a
    // fragment flushed first when a video key frame starts a new interval.
    bool muxPacket(Track &track, AVPacket *packet)
    {
        if (shiftTicks) {
            const std::int64_t shift = av_rescale_q(shiftTicks, shiftBase, track.stream->time_base);
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts += shift;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts += shift;
        }
        // Sound before time zero (the sound encoder's priming when the picture
        // starts there) is not part of the movie.
        if (track.encoder->codec_type == AVMEDIA_TYPE_AUDIO && packet->dts != AV_NOPTS_VALUE && packet->dts < 0)
            return true;
        if (fragmentUs > 0 && track.encoder->codec_type == AVMEDIA_TYPE_VIDEO && (packet->flags & AV_PKT_FLAG_KEY) &&
            wroteSinceFlush) {
            const std::int64_t us = av_rescale_q(packet->dts, track.stream->time_base, AVRational{1, 1000000});
            if (us >= nextFragmentUs) {
                if (!flushFragment())
                    return false;
                while (nextFragmentUs <= us)
                    nextFragmentUs += fragmentUs;
            }
        }
        const int result = av_write_frame(format, packet);
        if (result < 0) {
            fail(ioError(result), averror(result));
            return false;
        }
        // A refused write may show only in the output's error flag.
        if (format->pb->error < 0) {
            fail(ioError(format->pb->error), averror(format->pb->error));
            return false;
        }
        wroteSinceFlush = true;
        return true;
    }

    // Under muxMutex.
    bool flushFragment()
    {
        const int result = av_write_frame(format, nullptr);
        if (result < 0) {
            fail(ioError(result), averror(result));
            return false;
        }
        avio_flush(format->pb);
        if (format->pb->error < 0) {
            fail(ioError(format->pb->error), averror(format->pb->error));
            return false;
        }
        wroteSinceFlush = false;
        wholeUpTo = avio_tell(format->pb);
        return true;
    }

    // x265 (3.5 and later) stamps a packet's decode time as its picture's time less
    // its B-frame delay, which it measures only when the picture after that delay
    // comes in (two with a B-pyramid) and never sets before: a movie of one or two
    // pictures got decode times of whatever the encoder's memory held (-6.5e18 with
    // a dirty heap), the timeline was shifted by that much and the muxer refused the
    // packets. The lookahead gives nothing out before that picture unless it is
    // flushed, and a flushed run that short is coded in order (its last picture is
    // never a B-frame), so such packets are decoded at their own times.
    static bool givesUndefinedDecodeTimes(const Track &track)
    {
        constexpr std::int64_t kLongestX265BframeDelay = 2;
        return track.encoder->codec_type == AVMEDIA_TYPE_VIDEO && track.framesEncoded <= kLongestX265BframeDelay &&
               std::strcmp(track.encoder->codec->name, "libx265") == 0;
    }

    bool drain(Track &track, AVFrame *frame)
    {
        int result = avcodec_send_frame(track.encoder.get(), frame);
        if (result < 0 && result != AVERROR_EOF) {
            fail(WriterError::encoderFailed, averror(result));
            return false;
        }
        if (frame && track.encoder->codec_type == AVMEDIA_TYPE_VIDEO)
            ++track.framesEncoded;
        PacketPtr packet(av_packet_alloc());
        while ((result = avcodec_receive_packet(track.encoder.get(), packet.get())) >= 0) {
            if (givesUndefinedDecodeTimes(track))
                packet->dts = packet->pts;
            const bool ok = writePacket(track, packet.get());
            av_packet_unref(packet.get());
            if (!ok)
                return false;
        }
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
            fail(WriterError::encoderFailed, averror(result));
            return false;
        }
        return true;
    }

    // A frame's exact position on the track, in ticks of the encoder's time base.
    static double ticks(Time time, Time start, AVRational base)
    {
        const long double seconds = (long double)(time.value) / time.timescale - (long double)(start.value) / start.timescale;
        return double(seconds * base.den / base.num);
    }

    void encodePixels(Track &track, const std::shared_ptr<PixelBuffer> &pixels, Time time, Time start)
    {
        const double position = ticks(time, start, track.encoder->time_base);
        if (position < -0.5)
            return;  // before the session
        if (track.waiting)
            encodeWaitingFrame(track, std::llround(position));
        track.waiting = pixels;
        track.waitingTicks = position;
    }

    // Encodes the waiting frame at its nearest tick, but before the next frame's
    // tick (when one follows) and after the last one encoded.
    void encodeWaitingFrame(Track &track, std::optional<std::int64_t> nextTick)
    {
        auto pixels = std::exchange(track.waiting, nullptr);
        std::int64_t pts = std::llround(track.waitingTicks);
        if (nextTick && pts >= *nextTick)
            pts = *nextTick - 1;
        if (track.lastPts != AV_NOPTS_VALUE && pts <= track.lastPts)
            pts = track.lastPts + 1;
        pts = std::max<std::int64_t>(pts, 0);
        FramePtr frame = track.converter->convert(pixels);
        if (!frame) {
            fail(WriterError::encoderFailed, "unsupported pixel buffer format " + fourCCText(pixels->pixelFormat()));
            return;
        }
        frame->pts = pts;
        track.lastPts = pts;
        drain(track, frame.get());
    }

    static std::int64_t bufferedSamples(const Track &track, int channels)
    {
        return track.encoder->sample_fmt == AV_SAMPLE_FMT_FLTP
                   ? std::int64_t(track.planar.empty() ? 0 : track.planar[0].size())
                   : std::int64_t(track.interleaved.size() / std::size_t(channels));
    }

    // Sound is held back while it runs ahead of the picture, a second at most (a
    // picture that stalls does not hold the sound in memory), until the finish.
    static constexpr double kSoundHeldAhead = 1.0;

    // The sample up to which sound may be encoded now: the latest frame's time,
    // or a second behind the sound's end; no bound for a movie without picture.
    std::int64_t soundLimit(const Track &track, Time start)
    {
        if (!hasVideo)
            return std::numeric_limits<std::int64_t>::max();
        std::optional<Time> picture;
        {
            std::lock_guard lock(mutex);
            picture = latestPicture;
        }
        const double rate = track.encoder->sample_rate;
        const std::int64_t soundEnd = track.nextSample + bufferedSamples(track, track.encoder->ch_layout.nb_channels);
        std::int64_t limit = soundEnd - std::int64_t(kSoundHeldAhead * rate);
        if (picture)
            limit = std::max(limit, std::int64_t(std::llround(ticks(*picture, start, AVRational{1, track.encoder->sample_rate}))));
        return limit;
    }

    void encodeAudioFrames(Track &track, bool flush, std::int64_t limit = std::numeric_limits<std::int64_t>::max())
    {
        AVCodecContext *encoder = track.encoder.get();
        const int channels = encoder->ch_layout.nb_channels;
        const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
        const bool planar = encoder->sample_fmt == AV_SAMPLE_FMT_FLTP;
        std::size_t used = 0;  // samples per channel taken from the front
        auto available = [&] { return bufferedSamples(track, channels) - std::int64_t(used); };
        while ((available() >= frameSize && (flush || track.nextSample + frameSize <= limit)) || (flush && available() > 0)) {
            const int count = int(std::min<std::int64_t>(frameSize, available()));
            FramePtr frame(av_frame_alloc());
            frame->nb_samples = count;
            frame->format = encoder->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
            frame->sample_rate = encoder->sample_rate;
            if (av_frame_get_buffer(frame.get(), 0) < 0) {
                fail(WriterError::encoderFailed, "out of memory");
                break;
            }
            if (planar) {
                for (int c = 0; c < channels; ++c)
                    std::memcpy(frame->data[c], track.planar[std::size_t(c)].data() + used, std::size_t(count) * sizeof(float));
            } else if (encoder->sample_fmt == AV_SAMPLE_FMT_S16) {
                auto *out = reinterpret_cast<std::int16_t *>(frame->data[0]);
                const std::int32_t *in = track.interleaved.data() + used * std::size_t(channels);
                for (int i = 0; i < count * channels; ++i)
                    out[i] = std::int16_t(in[i] >> 16);
            } else {
                std::memcpy(frame->data[0], track.interleaved.data() + used * std::size_t(channels),
                            std::size_t(count * channels) * 4);
            }
            used += std::size_t(count);
            frame->pts = track.nextSample;
            track.nextSample += count;
            if (!drain(track, frame.get()))
                break;
        }
        if (planar) {
            for (auto &channel : track.planar)
                channel.erase(channel.begin(), channel.begin() + long(used));
        } else {
            track.interleaved.erase(track.interleaved.begin(), track.interleaved.begin() + long(used) * channels);
        }
    }

    void pushSample(Track &track, int channel, double value)
    {
        if (track.encoder->sample_fmt == AV_SAMPLE_FMT_FLTP)
            track.planar[std::size_t(channel)].push_back(float(value));
        else
            track.interleaved.push_back(std::int32_t(std::clamp(value * 2147483648.0, -2147483648.0, 2147483647.0)));
    }

    // Each buffer goes where its presentation time puts it on the track (time
    // zero is the session start): a hole before it becomes silence, sound that
    // overlaps what is already there is cut off. Deviations up to a millisecond
    // count as back to back. The samples are kept in memory only until they fill
    // an encoder frame.
    void encodeSample(Track &track, const SampleBuffer &sample, Time start)
    {
        if (sample.mediaType() != media_type::audio)
            return;
        AVCodecContext *encoder = track.encoder.get();
        const auto &format = sample.audioFormat();
        const int channels = encoder->ch_layout.nb_channels;
        const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
        const double rate = encoder->sample_rate;
        const double sourceRate = format.sampleRate > 0 ? format.sampleRate : rate;
        const std::int64_t sourceFrames = sample.numSamples();
        // The buffer's length at the encoder's rate (another rate is resampled
        // linearly).
        const std::int64_t frames = sourceRate == rate ? sourceFrames : std::llround(double(sourceFrames) * rate / sourceRate);
        if (frames <= 0)
            return;
        if (track.nextSample < 0) {
            track.nextSample = 0;
            if (encoder->sample_fmt == AV_SAMPLE_FMT_FLTP)
                track.planar.assign(std::size_t(channels), {});
        }
        const std::int64_t position = std::llround(ticks(sample.presentationTime(), start, AVRational{1, encoder->sample_rate}));
        const std::int64_t tolerance = std::int64_t(rate / 1000) + 1;
        std::int64_t end = track.nextSample + bufferedSamples(track, channels);
        std::int64_t skip = 0;
        // Sound stamped a minute past what the track holds is not on this movie's
        // clock: it is left out rather than a minute of silence written.
        if (position - end > std::int64_t(60 * rate))
            return;
        if (position > end + tolerance) {
            // Silence up to the buffer, a frame's worth at a time.
            while (end < position && !failed()) {
                const std::int64_t count = std::min<std::int64_t>(position - end, frameSize);
                for (std::int64_t i = 0; i < count; ++i)
                    for (int c = 0; c < channels; ++c)
                        pushSample(track, c, 0.0);
                end += count;
                encodeAudioFrames(track, false, soundLimit(track, start));
            }
        } else if (position < end - tolerance) {
            skip = end - position;
        }
        if (skip >= frames)
            return;
        // The source's channels are mapped onto the encoder's: the first channel
        // fills missing ones, extra ones are dropped.
        const std::uint8_t *data = sample.audioData().data();
        const int bytes = int(format.bitsPerChannel / 8);
        const bool isFloat = format.formatFlags & audio_format_flags::isFloat;
        auto read = [&](std::int64_t frame, int channel) -> double {
            frame = std::clamp<std::int64_t>(frame, 0, sourceFrames - 1);
            const int c = channel < int(format.channelsPerFrame) ? channel : 0;
            const std::uint8_t *p = data + std::size_t(frame) * format.bytesPerFrame + std::size_t(c * bytes);
            if (isFloat) {
                float f;
                std::memcpy(&f, p, 4);
                return std::clamp<double>(f, -1.0, 1.0);
            }
            std::int32_t v = 0;
            if (bytes == 2)
                v = std::int16_t(p[0] | (p[1] << 8)) * 65536;
            else if (bytes == 3)
                v = std::int32_t((std::uint32_t(p[0]) << 8) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 24));
            else
                std::memcpy(&v, p, 4);
            return v / 2147483648.0;
        };
        for (std::int64_t f = skip; f < frames; ++f)
            for (int c = 0; c < channels; ++c) {
                if (sourceRate == rate) {
                    pushSample(track, c, read(f, c));
                } else {
                    const double at = double(f) * sourceRate / rate;
                    const auto below = std::int64_t(at);
                    const double weight = at - double(below);
                    pushSample(track, c, read(below, c) * (1 - weight) + read(below + 1, c) * weight);
                }
            }
        encodeAudioFrames(track, false, soundLimit(track, start));
    }

    // A time from the session's start as the movie shows it: moved with the picture
    // and the sound (a reordering encoder's delay), so that timed metadata (the
    // still-image time) keeps its place on the picture.
    Time onMovieTimeline(Time time) const
    {
        if (!time.isValid())
            return time;
        std::lock_guard lock(muxMutex);
        return Time::make(time.value + av_rescale_q(shiftTicks, shiftBase, AVRational{1, time.timescale}), time.timescale);
    }

    Time sessionStartTime() const
    {
        std::lock_guard lock(mutex);
        return sessionStart.value_or(Time::make(0, 1));
    }

    // A worker's next job; none once the writer stops.
    std::optional<Job> nextJob(std::deque<Job> &jobs)
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopThread || !jobs.empty(); });
        if (stopThread)
            return std::nullopt;
        Job job = std::move(jobs.front());
        jobs.pop_front();
        return job;
    }

    // The video worker: frames in order, then the finish.
    void run()
    {
        while (auto next = nextJob(queue)) {
            Job job = std::move(*next);
            if (job.kind == Job::Kind::finish) {
                finishSound();
                finish();
                if (job.completion)
                    job.completion();
                return;
            }
            Track &track = tracks[job.input];
            if (!failed())
                encodePixels(track, job.pixels, job.time, sessionStartTime());
            job.pixels.reset();
            --track.input->d->pending;
        }
    }

    // The sound worker: sound buffers in order; a finish job flushes its encoders.
    void runSound()
    {
        while (auto next = nextJob(soundQueue)) {
            Job job = std::move(*next);
            if (job.kind == Job::Kind::finish) {
                if (!failed())
                    for (auto &track : tracks)
                        if (track.encoder && track.encoder->codec_type == AVMEDIA_TYPE_AUDIO && track.nextSample >= 0) {
                            if (job.time.isValid())
                                endSoundAt(track, job.time);
                            encodeAudioFrames(track, true);
                            drain(track, nullptr);
                        }
                {
                    std::lock_guard lock(mutex);
                    soundFinished = true;
                }
                wake.notify_all();
                return;
            }
            Track &track = tracks[job.input];
            if (!failed() && track.encoder)
                encodeSample(track, *job.sample, sessionStartTime());
            job.sample.reset();
            --track.input->d->pending;
        }
    }

    // The sound ends where the picture ends (`end`, from the session start): what is
    // missing up to it is silence, and what lies beyond it and is not encoded yet
    // is left out. A sound track that ends more than a minute from the picture is
    // left as it is (its times are not on the picture's clock).
    void endSoundAt(Track &track, Time end)
    {
        const int channels = track.encoder->ch_layout.nb_channels;
        const double rate = track.encoder->sample_rate;
        const auto endSample = std::int64_t(std::llround(end.seconds() * rate));
        const std::int64_t buffered = bufferedSamples(track, channels);
        const std::int64_t soundEnd = track.nextSample + buffered;
        if (std::llabs(endSample - soundEnd) > std::int64_t(60 * rate))
            return;
        if (soundEnd < endSample) {
            for (std::int64_t i = soundEnd; i < endSample; ++i)
                for (int c = 0; c < channels; ++c)
                    pushSample(track, c, 0.0);
        } else if (soundEnd > endSample) {
            const std::int64_t keep = std::max<std::int64_t>(0, endSample - track.nextSample);
            if (track.encoder->sample_fmt == AV_SAMPLE_FMT_FLTP) {
                for (auto &channel : track.planar)
                    channel.resize(std::size_t(std::min<std::int64_t>(keep, std::int64_t(channel.size()))));
            } else {
                track.interleaved.resize(std::size_t(std::min(keep, buffered) * channels));
            }
        }
    }

    // On the video worker: the sound worker writes what it has, up to the end of the
    // picture when the movie has one, and ends.
    void finishSound()
    {
        if (!soundWorker.joinable())
            return;
        Time pictureEnd = Time::invalid();
        for (auto &track : tracks)
            if (track.encoder && track.encoder->codec_type == AVMEDIA_TYPE_VIDEO && !failed()) {
                // Where finish() puts the waiting frame, one tick on.
                std::int64_t last = track.lastPts;
                if (track.waiting) {
                    last = std::llround(track.waitingTicks);
                    if (track.lastPts != AV_NOPTS_VALUE && last <= track.lastPts)
                        last = track.lastPts + 1;
                    last = std::max<std::int64_t>(last, 0);
                }
                if (last != AV_NOPTS_VALUE && track.encoder->time_base.num == 1)
                    pictureEnd = Time::make(last + 1, track.encoder->time_base.den);
            }
        {
            std::lock_guard lock(mutex);
            Job job;
            job.kind = Job::Kind::finish;
            job.time = pictureEnd;
            soundQueue.push_back(std::move(job));
        }
        wake.notify_all();
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return soundFinished || stopThread; });
    }

    void finish()
    {
        if (!failed()) {
            for (auto &track : tracks) {
                if (!track.encoder || track.encoder->codec_type != AVMEDIA_TYPE_VIDEO)
                    continue;
                if (track.waiting)
                    encodeWaitingFrame(track, std::nullopt);
                if (track.lastPts != AV_NOPTS_VALUE)
                    drain(track, nullptr);
            }
            std::lock_guard lock(muxMutex);
            if (!timelineKnown || !heldPackets.empty())
                writeHeldPackets();
        }
        // The trailer writes the last fragment; after a write error it is still
        // tried, so that whatever fits is kept.
        const int result = av_write_trailer(format);
        bool ok = result >= 0;
        if (ok) {
            avio_flush(format->pb);
            ok = format->pb->error >= 0;
        }
        if (!ok)
            fail(ioError(result < 0 ? result : format->pb->error), averror(result < 0 ? result : format->pb->error));
        closeFile();
        if (!ok)
            keepWholeFragments();

        std::vector<MetadataTrack> metadataTracks;
        std::vector<std::shared_ptr<AssetWriterInput>> all;
        {
            std::lock_guard lock(mutex);
            all = inputs;
        }
        for (const auto &input : all) {
            if (input->mediaType() != media_type::metadata)
                continue;
            std::lock_guard lock(input->d->mutex);
            if (!input->d->groups.empty())
                metadataTracks.push_back(MetadataTrack{input->d->specifications, input->d->groups});
        }
        for (auto &track : metadataTracks)
            for (auto &group : track.groups)
                group.timeRange.start = onMovieTimeline(group.timeRange.start);
        if (!failed() && !metadataTracks.empty()) {
            if (auto added = appendMetadataTracks(path, metadataTracks); !added)
                fail(WriterError::writeFailed, added.error());
        }
        // A finished movie gets one index (readers see one movie, not a run of
        // fragments); the fragmented one stays playable under the name until the
        // regular one has replaced it whole. A movie that cannot be rewritten (a
        // full disk) stays fragmented: it plays all the same.
        if (!failed() && fragmentUs > 0) {
            if (auto regular = rewriteAsRegular(path); !regular)
                movieLog().error("The movie stays fragmented: {}", regular.error());
        }
        std::lock_guard lock(mutex);
        if (status == WriterStatus::writing)
            status = WriterStatus::completed;
    }

    // A fragmented movie whose last writes failed ends with its last whole
    // fragment; what came after it is cut off (it cannot be read anyway).
    void keepWholeFragments()
    {
        if (fragmentUs <= 0 || wholeUpTo <= 0)
            return;
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec || size <= std::uintmax_t(wholeUpTo))
            return;
        // The writer has failed already and says so; if even this fails, the file
        // stays as the disk left it.
        (void)::truncate(path.c_str(), off_t(wholeUpTo));
    }

    bool start()
    {
        std::vector<std::shared_ptr<AssetWriterInput>> all;
        std::vector<MetadataItem> items;
        Time interval, initial;
        std::int32_t movieScale = 0;
        {
            std::lock_guard lock(mutex);
            all = inputs;
            items = metadata;
            interval = fragmentInterval;
            initial = initialFragmentInterval;
            movieScale = movieTimescale;
        }
        if (avformat_alloc_output_context2(&format, nullptr, "mov", path.c_str()) < 0 || !format) {
            fail(WriterError::cannotCreateFile, "no QuickTime muxer");
            return false;
        }
        std::int32_t videoScale = 0;
        for (const auto &input : all) {
            Track track;
            track.input = input;
            if (input->mediaType() == media_type::video) {
                auto plan = planVideo(*input->outputSettings(), input->d->hint);
                if (!plan) {
                    fail(WriterError::unsupportedSettings, plan.error());
                    return false;
                }
                const std::int32_t scale = input->mediaTimeScale() > 0 ? input->mediaTimeScale() : 600;
                videoScale = scale;
                auto encoder = openVideoEncoder(*plan, scale, input->d->hint ? &*input->d->hint : nullptr);
                if (!encoder) {
                    fail(WriterError::encoderUnavailable, encoder.error());
                    return false;
                }
                track.encoder = std::move(*encoder);
                track.converter =
                    std::make_unique<FrameConverter>(plan->pixelFormat, plan->width, plan->height, *track.encoder);
                hasVideo = true;
            } else if (input->mediaType() == media_type::audio) {
                auto plan = planAudio(*input->outputSettings(), input->d->hint);
                if (!plan) {
                    fail(WriterError::unsupportedSettings, plan.error());
                    return false;
                }
                auto encoder = openAudioEncoder(*plan);
                if (!encoder) {
                    fail(WriterError::encoderUnavailable, encoder.error());
                    return false;
                }
                track.encoder = std::move(*encoder);
                hasSound = true;
            }
            if (track.encoder) {
                track.stream = avformat_new_stream(format, nullptr);
                avcodec_parameters_from_context(track.stream->codecpar, track.encoder.get());
                track.stream->time_base = track.encoder->time_base;
                if (input->mediaType() == media_type::video) {
                    track.stream->avg_frame_rate = track.encoder->framerate;
                    // HEVC with its parameter sets in the sample entry only ('hvc1'),
                    // as QuickTime players expect, not 'hev1'.
                    if (track.encoder->codec_id == AV_CODEC_ID_HEVC)
                        track.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
                    const auto t = input->transform();
                    if (t != AffineTransform::identity()) {
                        auto *matrix = reinterpret_cast<std::int32_t *>(
                            av_stream_new_side_data(track.stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9));
                        auto fixed = [](double v, int bits) { return std::int32_t(std::lround(v * (1 << bits))); };
                        matrix[0] = fixed(t.a, 16);
                        matrix[1] = fixed(t.b, 16);
                        matrix[2] = 0;
                        matrix[3] = fixed(t.c, 16);
                        matrix[4] = fixed(t.d, 16);
                        matrix[5] = 0;
                        matrix[6] = fixed(t.tx, 16);
                        matrix[7] = fixed(t.ty, 16);
                        matrix[8] = 1 << 30;
                    }
                }
            }
            tracks.push_back(std::move(track));
        }
        AVDictionary *options = nullptr;
        std::string flags;
        if (interval.isValid() && interval.seconds() > 0) {
            flags += "+frag_custom+empty_moov+default_base_moof+frag_discont";
            // No edit lists (the movie box comes first) and no shifting of times by
            // the muxer: the tracks' times are the writer's.
            av_dict_set(&options, "use_editlist", "0", 0);
            format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_NON_NEGATIVE;
            fragmentUs = std::llround(interval.seconds() * 1e6);
            nextFragmentUs = initial.isValid() && initial.seconds() > 0 ? std::llround(initial.seconds() * 1e6)
                                                                       : fragmentUs;
        }
        if (!items.empty())
            flags += "+use_metadata_tags";
        if (!flags.empty())
            av_dict_set(&options, "movflags", flags.c_str(), 0);
        av_dict_set_int(&options, "movie_timescale", movieScale > 0 ? movieScale : 600, 0);
        if (videoScale > 0)
            av_dict_set_int(&options, "video_track_timescale", videoScale, 0);
        for (const auto &item : items) {
            const std::string value = std::holds_alternative<std::string>(item.value)
                                          ? std::get<std::string>(item.value)
                                          : std::to_string(std::get<std::int64_t>(item.value));
            av_dict_set(&format->metadata, item.quickTimeKey().c_str(), value.c_str(), 0);
        }
        format->flags |= AVFMT_FLAG_BITEXACT;  // no encoder tag beside the caller's items
        int result = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (result < 0) {
            av_dict_free(&options);
            fail(WriterError::cannotCreateFile, averror(result));
            return false;
        }
        // The creation date also goes into the movie's and tracks' headers (their
        // creation and modification times), where most readers take the date from.
        // The muxer reads it as it writes the header; a fragmented movie's metadata
        // is written then too and lists it as a key of its own ("creation_time", as
        // ffmpeg's own movies with metadata keys do), a regular one's does not.
        const auto created = std::find_if(items.begin(), items.end(), [](const MetadataItem &item) {
            return item.keySpace == metadata_key_space::common && item.key == metadata_common_key::creationDate &&
                   std::holds_alternative<std::string>(item.value);
        });
        if (created != items.end()) {
            if (const auto utc = utcTimeOfISO8601(std::get<std::string>(created->value)))
                av_dict_set(&format->metadata, "creation_time", utc->c_str(), 0);
        }
        result = avformat_write_header(format, &options);
        av_dict_set(&format->metadata, "creation_time", nullptr, 0);
        av_dict_free(&options);
        if (result < 0) {
            fail(ioError(result), averror(result));
            return false;
        }
        avio_flush(format->pb);
        if (format->pb->error >= 0)
            wholeUpTo = avio_tell(format->pb);
        return true;
    }

    bool enqueue(Job job, AssetWriterInput::Impl &input)
    {
        {
            std::lock_guard lock(mutex);
            if (status != WriterStatus::writing || !sessionStart || finishQueued)
                return false;
            ++input.pending;
            if (job.kind == Job::Kind::pixels && (!latestPicture || job.time.seconds() > latestPicture->seconds()))
                latestPicture = job.time;
            (job.kind == Job::Kind::sample ? soundQueue : queue).push_back(std::move(job));
        }
        wake.notify_all();
        return true;
    }
};

std::shared_ptr<AssetWriterInput> AssetWriterInput::make(FourCharCode mediaType,
                                                         std::optional<OutputSettings> outputSettings,
                                                         std::optional<FormatDescription> sourceFormatHint)
{
    if (mediaType != media_type::video && mediaType != media_type::audio)
        return nullptr;
    std::shared_ptr<AssetWriterInput> input(new AssetWriterInput);
    input->d->mediaType = mediaType;
    input->d->settings = std::move(outputSettings);
    input->d->hint = std::move(sourceFormatHint);
    // Frames are large and few may wait; sound is small, and a sound buffer turned
    // away is a hole in the movie's sound: twelve seconds of 1024-frame buffers may
    // wait for an encoder that a loaded machine holds up.
    input->d->bound = mediaType == media_type::video ? 4 : 512;
    return input;
}

std::shared_ptr<AssetWriterInput> AssetWriterInput::makeMetadata(std::vector<MetadataSpecification> specifications)
{
    std::shared_ptr<AssetWriterInput> input(new AssetWriterInput);
    input->d->mediaType = media_type::metadata;
    input->d->specifications = std::move(specifications);
    input->d->bound = 64;
    return input;
}

AssetWriterInput::AssetWriterInput() : d(std::make_shared<Impl>()) {}
AssetWriterInput::~AssetWriterInput() = default;

FourCharCode AssetWriterInput::mediaType() const { return d->mediaType; }
const std::optional<OutputSettings> &AssetWriterInput::outputSettings() const { return d->settings; }
const std::vector<MetadataSpecification> &AssetWriterInput::metadataSpecifications() const
{
    return d->specifications;
}

bool AssetWriterInput::expectsMediaDataInRealTime() const { return lockedRead(d->mutex, d->realTime); }
void AssetWriterInput::setExpectsMediaDataInRealTime(bool realTime)
{
    lockedWrite(d->mutex, d->realTime, realTime);
}
AffineTransform AssetWriterInput::transform() const { return lockedRead(d->mutex, d->transform); }
void AssetWriterInput::setTransform(const AffineTransform &transform)
{
    lockedWrite(d->mutex, d->transform, transform);
}
std::int32_t AssetWriterInput::mediaTimeScale() const { return lockedRead(d->mutex, d->timescale); }
void AssetWriterInput::setMediaTimeScale(std::int32_t timescale)
{
    lockedWrite(d->mutex, d->timescale, std::max<std::int32_t>(0, timescale));
}
std::size_t AssetWriterInput::queueBound() const { return lockedRead(d->mutex, d->bound); }
std::size_t AssetWriterInput::queuedCount() const { return d->pending.load(); }
void AssetWriterInput::setQueueBound(std::size_t bound)
{
    lockedWrite(d->mutex, d->bound, std::max<std::size_t>(1, bound));
}

bool AssetWriterInput::isReadyForMoreMediaData() const
{
    std::shared_ptr<AssetWriter::Impl> writer;
    std::size_t bound = 0;
    {
        std::lock_guard lock(d->mutex);
        if (d->finished)
            return false;
        writer = d->writer.lock();
        bound = d->bound;
    }
    if (!writer)
        return false;
    std::lock_guard lock(writer->mutex);
    return writer->status == WriterStatus::writing && !writer->finishQueued && d->pending.load() < bound;
}

bool AssetWriterInput::append(const std::shared_ptr<SampleBuffer> &buffer)
{
    if (!buffer || buffer->mediaType() != d->mediaType || d->mediaType == media_type::metadata)
        return false;
    std::shared_ptr<AssetWriter::Impl> writer;
    std::size_t index = 0;
    {
        std::lock_guard lock(d->mutex);
        if (d->finished)
            return false;
        writer = d->writer.lock();
        index = d->index;
    }
    if (!writer)
        return false;
    AssetWriter::Impl::Job job;
    if (buffer->mediaType() == media_type::video) {
        job.kind = AssetWriter::Impl::Job::Kind::pixels;
        job.pixels = buffer->imageBuffer();
        job.time = buffer->presentationTime();
    } else {
        job.kind = AssetWriter::Impl::Job::Kind::sample;
        job.sample = buffer;
    }
    job.input = index;
    return writer->enqueue(std::move(job), *d);
}

void AssetWriterInput::markAsFinished()
{
    lockedWrite(d->mutex, d->finished, true);
}

std::shared_ptr<PixelBufferAdaptor> PixelBufferAdaptor::make(std::shared_ptr<AssetWriterInput> input)
{
    if (!input || input->mediaType() != media_type::video)
        return nullptr;
    return std::shared_ptr<PixelBufferAdaptor>(new PixelBufferAdaptor(std::move(input)));
}

bool PixelBufferAdaptor::append(std::shared_ptr<PixelBuffer> pixels, Time presentationTime)
{
    if (!pixels || !presentationTime.isValid())
        return false;
    return input_->append(SampleBuffer::makeVideo(std::move(pixels), presentationTime));
}

std::shared_ptr<MetadataAdaptor> MetadataAdaptor::make(std::shared_ptr<AssetWriterInput> input)
{
    if (!input || input->mediaType() != media_type::metadata)
        return nullptr;
    return std::shared_ptr<MetadataAdaptor>(new MetadataAdaptor(std::move(input)));
}

bool MetadataAdaptor::append(const TimedMetadataGroup &group)
{
    if (!group.timeRange.start.isValid() || group.items.empty())
        return false;
    std::lock_guard lock(input_->d->mutex);
    auto writer = input_->d->writer.lock();
    if (input_->d->finished || !writer)
        return false;
    input_->d->groups.push_back(group);
    return true;
}

// ---------------------------------------------------------------------------
// Writer

AssetWriter::AssetWriter() : d(std::make_shared<Impl>())
{
    // The libraries' own chatter stays out of the log; failures come back as errors.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
}
AssetWriter::~AssetWriter() = default;

std::expected<std::shared_ptr<AssetWriter>, WriterFailure> AssetWriter::make(const std::filesystem::path &path,
                                                                            const std::string &fileType)
{
    if (fileType != "mov")
        return std::unexpected(WriterFailure{WriterError::unsupportedSettings, "file type " + fileType});
    // The file is created now, so that a path that cannot be written fails here
    // rather than when writing starts. Never over an existing file: a movie
    // already there stays as it is.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0)
        return std::unexpected(WriterFailure{WriterError::cannotCreateFile, std::strerror(errno)});
    ::close(file);
    std::shared_ptr<AssetWriter> writer(new AssetWriter);
    writer->d->path = path;
    writer->d->createdFile = true;
    return writer;
}

const std::filesystem::path &AssetWriter::outputURL() const { return d->path; }

std::vector<MetadataItem> AssetWriter::metadata() const { return lockedRead(d->mutex, d->metadata); }
void AssetWriter::setMetadata(std::vector<MetadataItem> items)
{
    lockedWrite(d->mutex, d->metadata, std::move(items));
}
Time AssetWriter::movieFragmentInterval() const { return lockedRead(d->mutex, d->fragmentInterval); }
void AssetWriter::setMovieFragmentInterval(Time interval)
{
    lockedWrite(d->mutex, d->fragmentInterval, interval);
}
Time AssetWriter::initialMovieFragmentInterval() const { return lockedRead(d->mutex, d->initialFragmentInterval); }
void AssetWriter::setInitialMovieFragmentInterval(Time interval)
{
    lockedWrite(d->mutex, d->initialFragmentInterval, interval);
}
std::int32_t AssetWriter::movieTimeScale() const { return lockedRead(d->mutex, d->movieTimescale); }
void AssetWriter::setMovieTimeScale(std::int32_t timescale)
{
    lockedWrite(d->mutex, d->movieTimescale, std::max<std::int32_t>(0, timescale));
}

bool AssetWriter::canApply(const OutputSettings &settings, FourCharCode mediaType) const
{
    if (mediaType == media_type::video)
        return planVideo(settings, std::nullopt).has_value();
    if (mediaType == media_type::audio)
        return planAudio(settings, std::nullopt).has_value();
    return false;
}

bool AssetWriter::canAdd(const std::shared_ptr<AssetWriterInput> &input) const
{
    if (!input)
        return false;
    {
        std::lock_guard lock(input->d->mutex);
        if (!input->d->writer.expired())
            return false;
    }
    std::lock_guard lock(d->mutex);
    if (d->status != WriterStatus::unknown)
        return false;
    if (input->mediaType() == media_type::metadata)
        return true;
    if (!input->outputSettings())
        return false;
    const bool fits = input->mediaType() == media_type::video ? planVideo(*input->outputSettings(), input->d->hint).has_value()
                                                              : planAudio(*input->outputSettings(), input->d->hint).has_value();
    return fits && std::none_of(d->inputs.begin(), d->inputs.end(), [&](const auto &other) {
               return other->mediaType() == input->mediaType() && input->mediaType() == media_type::video;
           });
}

void AssetWriter::add(const std::shared_ptr<AssetWriterInput> &input)
{
    if (!canAdd(input))
        return;
    std::lock_guard lock(d->mutex);
    {
        std::lock_guard inputLock(input->d->mutex);
        input->d->writer = d;
        input->d->index = d->inputs.size();
    }
    d->inputs.push_back(input);
}

std::vector<std::shared_ptr<AssetWriterInput>> AssetWriter::inputs() const { return lockedRead(d->mutex, d->inputs); }

bool AssetWriter::startWriting()
{
    {
        std::lock_guard lock(d->mutex);
        if (d->status != WriterStatus::unknown) {
            if (!d->failure)
                d->failure = WriterFailure{WriterError::invalidState, "writing already started"};
            return false;
        }
    }
    if (!d->start()) {
        d->closeFile();
        // A start that fails leaves nothing of its own behind.
        if (d->createdFile) {
            std::error_code ec;
            std::filesystem::remove(d->path, ec);
        }
        return false;
    }
    {
        std::lock_guard lock(d->mutex);
        d->status = WriterStatus::writing;
    }
    d->worker = std::thread([impl = d.get()] { impl->run(); });
    if (d->hasSound)
        d->soundWorker = std::thread([impl = d.get()] { impl->runSound(); });
    return true;
}

void AssetWriter::startSession(Time sourceTime)
{
    std::lock_guard lock(d->mutex);
    if (d->status == WriterStatus::writing && !d->sessionStart && sourceTime.isValid())
        d->sessionStart = sourceTime;
}

void AssetWriter::finishWriting(std::function<void()> completion)
{
    {
        std::lock_guard lock(d->mutex);
        const bool started = d->worker.joinable();
        if (!started || d->finishQueued || d->status == WriterStatus::cancelled) {
            if (!d->failure && !started)
                d->failure = WriterFailure{WriterError::invalidState, "writing was not started"};
            if (!started && d->status == WriterStatus::unknown)
                d->status = WriterStatus::failed;
        } else {
            d->finishQueued = true;
            Impl::Job job;
            job.kind = Impl::Job::Kind::finish;
            job.hold.emplace();
            // The completion holds the writer's state until it has run.
            job.completion = [keep = d, completion = std::move(completion)] {
                if (completion)
                    completion();
            };
            d->queue.push_back(std::move(job));
            d->wake.notify_all();
            return;
        }
    }
    if (completion)
        completion();
}

void AssetWriter::cancelWriting()
{
    {
        std::lock_guard lock(d->mutex);
        if (d->status != WriterStatus::writing)
            return;
        d->status = WriterStatus::cancelled;
        d->stopThread = true;
        d->queue.clear();
        d->soundQueue.clear();
    }
    d->wake.notify_all();
    for (std::thread *thread : {&d->soundWorker, &d->worker})
        if (thread->joinable())
            thread->join();
    d->closeFile();
}

WriterStatus AssetWriter::status() const { return lockedRead(d->mutex, d->status); }

std::optional<WriterFailure> AssetWriter::error() const { return lockedRead(d->mutex, d->failure); }

std::string AssetWriter::description() const
{
    std::lock_guard lock(d->mutex);
    static constexpr const char *names[] = {"unknown", "writing", "completed", "failed", "cancelled"};
    return fmt::format("<AssetWriter {} status:{} inputs:{}>", d->path.string(), names[int(d->status)],
                       d->inputs.size());
}

}  // namespace platform::media
