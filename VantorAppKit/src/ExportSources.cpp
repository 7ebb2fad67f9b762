#include "ExportSources.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "Decoding.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace appkit::sources {

namespace {

// The file spans under `range` of an asset's first track of a type, placed at
// `at` on the outer timeline, through nested compositions.
void collectLeaves(const Asset &asset, platform::media::FourCharCode type, const TimeRange &range,
                   const MediaTime &at, const MediaTime &outerLength, std::vector<Leaf> &leaves, int depth = 0)
{
    if (depth > 16 || range.duration <= MediaTime::zero())
        return;
    if (const URLAsset *file = asURLAsset(&asset)) {
        if (file->firstTrack(type))
            leaves.push_back(Leaf{file->url(), range, TimeRange{at, outerLength}});
        return;
    }
    const auto *composition = dynamic_cast<const Composition *>(&asset);
    if (!composition)
        return;
    for (const auto &track : composition->compositionTracks()) {
        if (track->mediaType() != type)
            continue;
        for (const auto &segment : track->segments()) {
            const TimeRange overlap = intersection(segment.target, range);
            if (segment.isEmpty() || overlap.duration <= MediaTime::zero())
                continue;
            // Where the overlap lies in the segment's source, and on the outer timeline.
            const MediaTime sourceStart =
                segment.source.start +
                scaled(overlap.start - segment.target.start, segment.source.duration, segment.target.duration);
            const MediaTime sourceLength = scaled(overlap.duration, segment.source.duration, segment.target.duration);
            const MediaTime outerStart = at + scaled(overlap.start - range.start, outerLength, range.duration);
            const MediaTime outerSpan = scaled(overlap.duration, outerLength, range.duration);
            collectLeaves(*segment.sourceAsset, type, TimeRange{sourceStart, sourceLength}, outerStart, outerSpan,
                          leaves, depth + 1);
        }
        return;
    }
}

void collectFiles(const Asset &asset, std::set<const URLAsset *> &files, int depth = 0)
{
    if (depth > 16)
        return;
    if (const URLAsset *file = asURLAsset(&asset)) {
        files.insert(file);
        return;
    }
    if (const auto *composition = dynamic_cast<const Composition *>(&asset))
        for (const auto &track : composition->compositionTracks())
            for (const auto &segment : track->segments())
                if (!segment.isEmpty())
                    collectFiles(*segment.sourceAsset, files, depth + 1);
}

}  // namespace

std::vector<Leaf> leavesOf(const Asset &composition, platform::media::FourCharCode type)
{
    std::vector<Leaf> leaves;
    const TimeRange whole{MediaTime::zero(), composition.duration()};
    collectLeaves(composition, type, whole, MediaTime::zero(), whole.duration, leaves);
    return leaves;
}

// Interleaved float stereo at kSampleRate of `source` of a file's sound.
std::expected<std::vector<float>, ExportFailure> decodeSound(const std::filesystem::path &file,
                                                             const TimeRange &source)
{
    StreamDecoder decoder;
    if (!decoder.open(file, AVMEDIA_TYPE_AUDIO))
        return std::unexpected(ExportFailure{ExportError::cannotDecode, file.string()});
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext *raw = nullptr;
    AVCodecContext *in = decoder.decoder();
    if (swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLT, kSampleRate, &in->ch_layout, in->sample_fmt,
                            in->sample_rate, 0, nullptr) < 0 ||
        swr_init(raw) < 0) {
        swr_free(&raw);
        return std::unexpected(ExportFailure{ExportError::cannotDecode, "no resampler for " + file.string()});
    }
    std::unique_ptr<SwrContext, void (*)(SwrContext *)> resampler(raw, [](SwrContext *s) { swr_free(&s); });
    const double start = source.start.seconds(), end = source.end().seconds();
    decoder.seek(start);
    std::vector<float> samples;
    double firstTime = -1;
    while (AVFrame *frame = decoder.next()) {
        if (firstTime < 0)
            firstTime = decoder.seconds(*frame);
        const int room = swr_get_out_samples(resampler.get(), frame->nb_samples);
        std::vector<float> out(std::size_t(std::max(room, 0)) * kChannels);
        auto *outData = reinterpret_cast<std::uint8_t *>(out.data());
        const int made = swr_convert(resampler.get(), &outData, room, const_cast<const std::uint8_t **>(frame->extended_data),
                                     frame->nb_samples);
        if (made > 0)
            samples.insert(samples.end(), out.begin(), out.begin() + std::ptrdiff_t(made) * kChannels);
        if (decoder.seconds(*frame) > end)
            break;
    }
    if (firstTime < 0)
        firstTime = start;
    // Cut to the span: the decoded sound starts at firstTime (silence before it).
    const auto shift = std::llround((firstTime - start) * kSampleRate);
    const auto want = std::size_t(std::max(0.0, std::round((end - start) * kSampleRate)));
    const auto have = std::int64_t(samples.size() / kChannels);
    std::vector<float> span(want * kChannels, 0.0f);
    for (std::int64_t i = std::max<std::int64_t>(0, shift); i < std::int64_t(want); ++i) {
        const std::int64_t from = i - shift;
        if (from >= have)
            break;
        for (int c = 0; c < kChannels; ++c)
            span[std::size_t(i) * kChannels + std::size_t(c)] = samples[std::size_t(from) * kChannels + std::size_t(c)];
    }
    return span;
}


std::vector<std::filesystem::path> unreadableFiles(const Asset &asset)
{
    std::set<const URLAsset *> files;
    collectFiles(asset, files);
    std::vector<std::filesystem::path> unreadable;
    for (const URLAsset *file : files)
        if (file->loadError())
            unreadable.push_back(file->url());
    return unreadable;
}

}  // namespace appkit::sources
