/*
 * Pulls a composition's sound through three layers, each asked for the next run of frames: the
 * stream mixes down its spans, a placed sound fits one span to its length on the timeline, and a
 * span decoder turns file packets into stereo floats. Data flows back the same way, through a
 * retiming filter only when the two lengths differ. Each layer keeps its own count of frames
 * served and moves only forward, so reads must follow one another from the start. Decoders and
 * filter graphs open on the first read that needs them and go once their span has passed.
 */
#include "SoundStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "Decoding.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace appkit::sources {

namespace {

// Floats per frame. Counts and offsets here are in frames, and are multiplied by this just before
// they index a float buffer.
constexpr auto kStereo = std::size_t(kChannels);
// Frames handed to the retiming filter at a time.
constexpr std::size_t kRetimeChunk = 4096;

struct ResamplerCloser {
    void operator()(SwrContext *s) const { swr_free(&s); }
};
struct GraphCloser {
    void operator()(AVFilterGraph *g) const { avfilter_graph_free(&g); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;

}  // namespace

// ---- A span of a file ------------------------------------------------------------

struct SpanDecoder::State {
    std::filesystem::path file;
    // In seconds of the file's own time.
    double start = 0, end = 0;
    bool opened = false, finished = false;
    StreamDecoder decoder;
    std::unique_ptr<SwrContext, ResamplerCloser> resampler;
    // The decoded sound not yet handed out, from `offset` on; `skip` frames of
    // decoded sound before the span's start are still to drop, `lead` frames of
    // silence (the file's sound starts after it) still to give.
    std::vector<float> pending;
    // Counted in frames, not floats.
    std::size_t offset = 0;
    // At most one of `skip` and `lead` is ever set, as both come from the sign of one shift.
    // `served` counts frames returned to the caller, silence included.
    std::int64_t skip = 0, lead = 0, served = 0;
    // True once the first decoded frame, or the lack of one, has settled `skip` and `lead`.
    bool timed = false;

    // Sets up the resampler so that whatever rate, layout and sample format the file has,
    // `pending` holds just one: interleaved float stereo at kSampleRate.
    std::optional<ExportFailure> open()
    {
        opened = true;
        if (!decoder.open(file, AVMEDIA_TYPE_AUDIO))
            return ExportFailure{ExportError::cannotDecode, file.string()};
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext *raw = nullptr;
        AVCodecContext *in = decoder.decoder();
        if (swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLT, kSampleRate, &in->ch_layout, in->sample_fmt,
                                in->sample_rate, 0, nullptr) < 0 ||
            swr_init(raw) < 0) {
            // The context may exist although swr_init failed, and `resampler` does not own it yet,
            // so it is freed by hand.
            swr_free(&raw);
            return ExportFailure{ExportError::cannotDecode, "no resampler for " + file.string()};
        }
        resampler.reset(raw);
        // The seek need not land exactly on the start: decodeMore() measures where the first frame
        // really lies and makes up the difference.
        decoder.seek(start);
        return std::nullopt;
    }

    // Decodes one more frame of the file into `pending`; false at the file's end.
    bool decodeMore()
    {
        if (finished)
            return false;
        AVFrame *frame = decoder.next();
        if (!frame) {
            finished = true;
            return false;
        }
        const double at = decoder.seconds(*frame);
        if (!timed) {
            // The decoded sound starts where its first frame does: silence before
            // it, or decoded sound before the span to drop.
            timed = true;
            // With a start of 2.0 s and a rate of 48000, a first frame at 1.99 s gives -480, so
            // 480 frames are dropped; one at 2.01 s gives 480 frames of silence.
            const auto shift = std::llround((at - start) * kSampleRate);
            (shift > 0 ? lead : skip) = std::llabs(shift);
        }
        // An upper bound that also counts samples the resampler still holds. The buffer grows to
        // it first and is cut back to the real count after the conversion.
        const int room = swr_get_out_samples(resampler.get(), frame->nb_samples);
        // Moves the rest to the front only when at least half the buffer is used up, so the
        // copying stays small against the sound read and the buffer does not grow with the span.
        if (offset > 0 && offset * kStereo * 2 >= pending.size()) {
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(offset * kStereo));
            offset = 0;
        }
        const std::size_t had = pending.size();
        pending.resize(had + std::size_t(std::max(room, 0)) * kStereo);
        auto *out = reinterpret_cast<std::uint8_t *>(pending.data() + had);
        const int made = swr_convert(resampler.get(), &out, room, const_cast<const std::uint8_t **>(frame->extended_data),
                                     frame->nb_samples);
        // A negative result counts as no samples, which leaves `pending` as it was before the
        // call.
        pending.resize(had + std::size_t(std::max(made, 0)) * kStereo);
        // This frame is kept, but the next call stops. Without this the decoder would run on past
        // the span.
        if (at > end)
            finished = true;
        // True means a frame was decoded, not that samples came out: the resampler may hold them
        // back. The loop in read() copes by asking again.
        return true;
    }

    std::size_t available() const { return pending.size() / kStereo - offset; }
};

SpanDecoder::SpanDecoder(std::filesystem::path file, TimeRange source) : d(std::make_unique<State>())
{
    d->file = std::move(file);
    d->start = source.start.seconds();
    d->end = source.end().seconds();
    // Rounded to whole frames: 1.5 s at 48000 makes 72000. An end before the start makes zero.
    want_ = std::int64_t(std::max(0.0, std::round((d->end - d->start) * kSampleRate)));
}

// Defaulted here because State is complete only in this file, and unique_ptr needs that to delete
// it.
SpanDecoder::~SpanDecoder() = default;

// Opens the file on the first call, then fills `out` in passes. Each pass does one thing: gives
// leading silence, pads the end, drops early sound or copies decoded sound.
std::expected<std::size_t, ExportFailure> SpanDecoder::read(std::size_t frames, float *out)
{
    if (!d->opened)
        if (auto failed = d->open())
            return std::unexpected(*failed);
    State &s = *d;
    // With 1000 frames wanted, 900 served and 256 asked for, this is 100; once all are served it
    // is 0 and the loop does not run.
    const auto count = std::size_t(std::clamp<std::int64_t>(want_ - s.served, 0, std::int64_t(frames)));
    std::size_t done = 0;
    while (done < count) {
        // A first frame fixes where the decoded sound starts.
        if (!s.timed && !s.decodeMore())
            s.timed = true;
        // Comes before any decoded sound is touched, since this silence stands before it.
        if (s.lead > 0) {
            const auto silent = std::min<std::size_t>(std::size_t(s.lead), count - done);
            std::fill_n(out + done * kStereo, silent * kStereo, 0.0f);
            s.lead -= std::int64_t(silent);
            done += silent;
            continue;
        }
        if (s.available() == 0 && !s.decodeMore()) {
            // The file has no more sound: silence to the span's end.
            std::fill_n(out + done * kStereo, (count - done) * kStereo, 0.0f);
            done = count;
            break;
        }
        // May take several passes when the sound to drop spans more than one decoded frame.
        // Nothing is written to `out` meanwhile, so `done` stays.
        if (s.skip > 0) {
            const auto dropped = std::min<std::size_t>(std::size_t(s.skip), s.available());
            s.offset += dropped;
            s.skip -= std::int64_t(dropped);
            continue;
        }
        const std::size_t taken = std::min(s.available(), count - done);
        std::memcpy(out + done * kStereo, s.pending.data() + s.offset * kStereo, taken * kStereo * sizeof(float));
        s.offset += taken;
        done += taken;
    }
    s.served += std::int64_t(count);
    return count;
}

// ---- A span at its place -----------------------------------------------------------

struct PlacedSound::Retimer {
    std::unique_ptr<AVFilterGraph, GraphCloser> graph;
    // Owned by the graph, which frees them with itself.
    AVFilterContext *source = nullptr, *sink = nullptr;
    FramePtr in{av_frame_alloc()}, got{av_frame_alloc()};
    std::vector<float> out;  // retimed, from `offset` on
    std::size_t offset = 0;
    // Frames of the span given to the filter so far, and so also the timestamp of the next chunk.
    std::int64_t fed = 0;
    // Set once the filter has been told that no more input comes; after that feed() must not be
    // called again.
    bool flushed = false;

    // Builds source, zero or more atempo stages, and sink. `tempo` is span length over place
    // length, so above 1 the sound is shortened.
    std::optional<ExportFailure> open(double tempo)
    {
        auto fail = [](const char *what) {
            return ExportFailure{ExportError::writeFailed, fmt::format("sound retiming: {}", what)};
        };
        graph.reset(avfilter_graph_alloc());
        if (!graph || !in || !got)
            return fail("no filter graph");
        graph->nb_threads = 1;
        const std::string args =
            fmt::format("sample_rate={}:sample_fmt=flt:channel_layout=stereo:time_base=1/{}", kSampleRate, kSampleRate);
        if (avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr,
                                         graph.get()) < 0 ||
            avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                         graph.get()) < 0)
            return fail("no buffer filters");
        AVFilterContext *last = source;
        int step = 0;
        // One atempo takes 0.5 to 100, so the factor is split into stages whose product is the
        // whole. A tempo of 0.2 becomes 0.5, 0.5 and 0.8; 250 becomes 100 and 2.5.
        while (std::fabs(tempo - 1.0) > 1e-9) {
            const double now = std::clamp(tempo, 0.5, 100.0);
            tempo /= now;
            AVFilterContext *stage = nullptr;
            const std::string name = fmt::format("tempo{}", step++);
            if (avfilter_graph_create_filter(&stage, avfilter_get_by_name("atempo"), name.c_str(),
                                             fmt::format("tempo={:.12f}", now).c_str(), nullptr, graph.get()) < 0 ||
                avfilter_link(last, 0, stage, 0) < 0)
                return fail("no atempo");
            last = stage;
        }
        // Configuring comes last, as it checks the links and settles formats over the finished
        // chain.
        if (avfilter_link(last, 0, sink, 0) < 0 || avfilter_graph_config(graph.get(), nullptr) < 0)
            return fail("graph refused");
        return std::nullopt;
    }

    std::size_t available() const { return out.size() / kStereo - offset; }

    // Feeds the filter one more chunk of the span (or its end) and keeps what comes out.
    std::optional<ExportFailure> feed(SpanDecoder &span)
    {
        const auto fail = [](const char *what) {
            return ExportFailure{ExportError::writeFailed, fmt::format("sound retiming: {}", what)};
        };
        // What was handed out goes once it is half of what is kept.
        if (offset > 0 && offset * kStereo * 2 >= out.size()) {
            out.erase(out.begin(), out.begin() + std::ptrdiff_t(offset * kStereo));
            offset = 0;
        }
        // Zero once the whole span is fed, and then a null frame marks the end so that atempo
        // gives up what it still holds.
        const auto count = std::size_t(std::min<std::int64_t>(std::int64_t(kRetimeChunk), span.frames() - fed));
        if (count == 0) {
            if (av_buffersrc_add_frame(source, nullptr) < 0)
                return fail("sound refused");
            flushed = true;
        } else {
            // The buffer source takes over the frame's data and resets the frame, so every field
            // and a new buffer are set again for each chunk.
            av_frame_unref(in.get());
            in->format = AV_SAMPLE_FMT_FLT;
            in->sample_rate = kSampleRate;
            in->nb_samples = int(count);
            av_channel_layout_default(&in->ch_layout, kChannels);
            // The source's time base is 1/kSampleRate, so a frame count is a timestamp as it
            // stands.
            in->pts = fed;
            if (av_frame_get_buffer(in.get(), 0) < 0)
                return fail("no memory");
            // Packed float has a single plane, so the decoder can write straight into the filter's
            // input.
            auto read = span.read(count, reinterpret_cast<float *>(in->data[0]));
            if (!read)
                return read.error();
            fed += std::int64_t(count);
            if (av_buffersrc_add_frame(source, in.get()) < 0)
                return fail("sound refused");
        }
        // A chunk may give no frames, one or several. The loop takes them until the sink wants
        // more input or reports the end.
        while (av_buffersink_get_frame(sink, got.get()) >= 0) {
            const auto *data = reinterpret_cast<const float *>(got->data[0]);
            out.insert(out.end(), data, data + std::size_t(got->nb_samples) * kStereo);
            av_frame_unref(got.get());
        }
        return std::nullopt;
    }
};

PlacedSound::PlacedSound(const Leaf &leaf, std::int64_t frames)
    : span_(leaf.file, leaf.source), frames_(std::max<std::int64_t>(frames, 0))
{
}

PlacedSound::~PlacedSound() = default;

std::optional<ExportFailure> PlacedSound::read(std::size_t frames, float *out)
{
    // The part of the request that lies within the place. The rest of `out` is silenced first, so
    // the early return leaves a full buffer.
    const auto inside = std::size_t(std::clamp<std::int64_t>(frames_ - served_, 0, std::int64_t(frames)));
    std::fill_n(out + inside * kStereo, (frames - inside) * kStereo, 0.0f);
    if (inside == 0)
        return std::nullopt;
    const std::int64_t have = span_.frames();
    // An empty span also goes this way: it reads zero frames and is filled with silence, and no
    // filter is opened with a tempo of 0.
    if (have == 0 || have == frames_) {
        // Played as recorded.
        auto read = span_.read(inside, out);
        if (!read)
            return read.error();
        std::fill_n(out + *read * kStereo, (inside - *read) * kStereo, 0.0f);
    } else {
        if (!retimer_) {
            retimer_ = std::make_unique<Retimer>();
            // A span of 96000 frames on a place of 48000 gives a tempo of 2.
            if (auto failed = retimer_->open(double(have) / double(frames_)))
                return failed;
        }
        // Feeds until the request is covered or the input has ended. What is still short after
        // that cannot come any more.
        while (retimer_->available() < inside && !retimer_->flushed)
            if (auto failed = retimer_->feed(span_))
                return failed;
        // What the filter gave short of the place is silence.
        const std::size_t taken = std::min(inside, retimer_->available());
        std::memcpy(out, retimer_->out.data() + retimer_->offset * kStereo, taken * kStereo * sizeof(float));
        std::fill_n(out + taken * kStereo, (inside - taken) * kStereo, 0.0f);
        retimer_->offset += taken;
    }
    served_ += std::int64_t(inside);
    return std::nullopt;
}

// ---- The whole sound ---------------------------------------------------------------------

SoundStream::SoundStream(const Asset &asset, const AudioMix &mix, std::int64_t totalFrames)
    : total_(std::max<std::int64_t>(totalFrames, 0))
{
    for (const Leaf &leaf : leavesOf(asset, media_type::audio)) {
        // Start and end are rounded separately, not start and length, so a span that ends at the
        // time the next one starts also ends at the same frame, without gap or overlap.
        const auto first = std::llround(leaf.target.start.seconds() * kSampleRate);
        const auto end = std::llround(leaf.target.end().seconds() * kSampleRate);
        spans_.push_back(Placed{leaf, first, std::max(first, end), nullptr});
    }
    // If several parameters name the track, the last one holds. With none, `volume_` stays empty
    // and the sound is left as it is.
    if (const auto track = asset.firstTrack(media_type::audio))
        for (const auto &parameters : mix.inputParameters)
            if (parameters && parameters->trackID() == track->trackID)
                volume_ = *parameters;
}

SoundStream::~SoundStream() = default;

std::optional<ExportFailure> SoundStream::read(std::size_t frames, float *out)
{
    // Starts from silence, so gaps between spans need no handling of their own.
    std::fill_n(out, frames * kStereo, 0.0f);
    const std::int64_t from = position_, to = position_ + std::int64_t(frames);
    const std::int64_t until = std::min(to, total_);
    // Spans in order: a later one over an earlier one.
    for (Placed &span : spans_) {
        // Reading never goes back, so a span already passed can let go of its decoder and filter.
        if (span.end <= from || span.first >= until) {
            if (span.end <= from)
                span.sound.reset();
            continue;
        }
        if (!span.sound)
            span.sound = std::make_unique<PlacedSound>(span.leaf, span.end - span.first);
        // For a read of frames 1000 to 1500 and a span from 1200 to 3000, these are 1200 and 1500:
        // 300 frames, copied in 200 frames after the start of `out`.
        const std::int64_t begin = std::max(from, span.first), stop = std::min(until, span.end);
        scratch_.resize(std::size_t(stop - begin) * kStereo);
        if (auto failed = span.sound->read(std::size_t(stop - begin), scratch_.data()))
            return failed;
        std::copy(scratch_.begin(), scratch_.end(), out + std::size_t(begin - from) * kStereo);
        // Freed at once when its last frame is given, not at the next read.
        if (span.end <= until)
            span.sound.reset();
    }
    if (volume_)
        for (std::int64_t at = from; at < until; ++at) {
            // The volume is asked at the frame's time on the timeline; frame 24000 at a rate of
            // 48000 is 0.5 s.
            const float gain = volume_->volume(MediaTime::make(at, kSampleRate));
            if (gain != 1.0f)
                for (std::size_t c = 0; c < kStereo; ++c)
                    out[std::size_t(at - from) * kStereo + c] *= gain;
        }
    position_ = to;
    return std::nullopt;
}

}  // namespace appkit::sources
