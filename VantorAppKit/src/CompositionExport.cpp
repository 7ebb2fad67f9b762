#include <VantorAppKit/CompositionExport.h>

#include <algorithm>
#include <cmath>
#include <latch>
#include <map>
#include <thread>

#include <fmt/format.h>

#include <Platform/Media/AssetWriter.h>

#include "Decoding.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace appkit {

const char *text(ExportError error)
{
    switch (error) {
    case ExportError::nothingToExport:
        return "The composition has nothing to export";
    case ExportError::cannotDecode:
        return "A source of the composition cannot be read";
    case ExportError::writeFailed:
        return "The movie could not be written";
    }
    return "Unknown export error";
}

std::string ExportFailure::description() const
{
    return detail.empty() ? std::string(text(code)) : fmt::format("{}: {}", text(code), detail);
}

namespace {

namespace media = platform::media;

constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
constexpr std::size_t kAudioChunk = 1024;

// A span of a file's track that plays over a span of the composition.
struct Leaf {
    std::filesystem::path file;
    TimeRange source;
    TimeRange target;
};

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

std::vector<Leaf> leavesOf(const Composition &composition, platform::media::FourCharCode type)
{
    std::vector<Leaf> leaves;
    const TimeRange whole{MediaTime::zero(), composition.duration()};
    collectLeaves(composition, type, whole, MediaTime::zero(), whole.duration, leaves);
    return leaves;
}

void waitUntilReady(const media::AssetWriterInput &input)
{
    while (!input.isReadyForMoreMediaData())
        std::this_thread::yield();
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
    // Cut to the span: the decoded sound starts at firstTime.
    const auto skip = std::size_t(std::max(0.0, std::round((start - firstTime) * kSampleRate)));
    const auto want = std::size_t(std::max(0.0, std::round((end - start) * kSampleRate)));
    std::vector<float> span(want * kChannels, 0.0f);
    for (std::size_t i = 0; i < want * kChannels && (skip * kChannels + i) < samples.size(); ++i)
        span[i] = samples[skip * kChannels + i];
    return span;
}

// `samples` resampled to `frames` frames (linear interpolation).
std::vector<float> stretch(const std::vector<float> &samples, std::size_t frames)
{
    const std::size_t have = samples.size() / kChannels;
    if (have == frames || have == 0)
        return have == 0 ? std::vector<float>(frames * kChannels, 0.0f) : samples;
    std::vector<float> out(frames * kChannels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double position = frames > 1 ? double(i) * double(have - 1) / double(frames - 1) : 0;
        const auto low = std::size_t(position);
        const auto high = std::min(low + 1, have - 1);
        const double t = position - double(low);
        for (int c = 0; c < kChannels; ++c)
            out[i * kChannels + std::size_t(c)] =
                float(samples[low * kChannels + std::size_t(c)] * (1 - t) + samples[high * kChannels + std::size_t(c)] * t);
    }
    return out;
}

}  // namespace

std::expected<void, ExportFailure> exportComposition(const Composition &composition, const AudioMix &audioMix,
                                                     const std::filesystem::path &file, const ExportSettings &settings)
{
    const MediaTime duration = composition.duration();
    if (duration <= MediaTime::zero() || settings.frameRate <= 0)
        return std::unexpected(ExportFailure{ExportError::nothingToExport, {}});
    const auto videoLeaves = leavesOf(composition, media_type::video);
    const auto soundLeaves = leavesOf(composition, media_type::audio);

    Size size{double(settings.width), double(settings.height)};
    if (size.width <= 0 || size.height <= 0)
        size = composition.naturalSize().value_or(Size{});
    const int width = std::max(2, int(std::lround(size.width)) & ~1);
    const int height = std::max(2, int(std::lround(size.height)) & ~1);

    auto made = media::AssetWriter::make(file);
    if (!made)
        return std::unexpected(ExportFailure{ExportError::writeFailed, made.error().description()});
    auto writer = *made;
    const media::OutputSettings videoSettings = {
        {media::settings_key::videoCodec, media::video_codec::h264},
        {media::settings_key::videoWidth, width},
        {media::settings_key::videoHeight, height},
        {media::settings_key::compressionProperties,
         {{media::compression_key::expectedSourceFrameRate, settings.frameRate},
          {media::compression_key::allowFrameReordering, false}}}};
    auto video = media::AssetWriterInput::make(
        media::media_type::video, videoSettings,
        media::FormatDescription{media::pixel_format::yuv420BiPlanarVideoRange, {width, height}, {}});
    video->setMediaTimeScale(settings.frameRate);
    writer->setMovieTimeScale(600);
    if (auto track = composition.firstTrack(media_type::video))
        video->setTransform(track->preferredTransform);
    writer->add(video);
    auto adaptor = media::PixelBufferAdaptor::make(video);
    std::shared_ptr<media::AssetWriterInput> sound;
    if (!soundLeaves.empty()) {
        sound = media::AssetWriterInput::make(media::media_type::audio,
                                              media::OutputSettings{{media::settings_key::audioFormatID, "aac "},
                                                                    {media::settings_key::numberOfChannels, kChannels},
                                                                    {media::settings_key::sampleRate, kSampleRate},
                                                                    {media::settings_key::encoderBitRate, 128000}});
        writer->add(sound);
    }
    if (!writer->startWriting())
        return std::unexpected(ExportFailure{ExportError::writeFailed, writer->error()->description()});
    writer->startSession(media::Time::make(0, settings.frameRate));

    // Picture: one frame per 1/frameRate.
    std::map<std::filesystem::path, FrameSource> sources;
    struct ScaleCloser {
        void operator()(SwsContext *s) const { sws_freeContext(s); }
    };
    std::unique_ptr<SwsContext, ScaleCloser> scaler;
    const auto frames = std::int64_t(std::ceil(duration.seconds() * settings.frameRate - 1e-9));
    for (std::int64_t i = 0; i < frames; ++i) {
        const MediaTime at = MediaTime::make(i, settings.frameRate);
        auto pixels = media::PixelBuffer::make(width, height, media::pixel_format::yuv420BiPlanarVideoRange);
        // Black in video range.
        for (int y = 0; y < height; ++y)
            std::fill_n(pixels->row(0, y), width, std::uint8_t(16));
        for (int y = 0; y < pixels->planeHeight(1); ++y)
            std::fill_n(pixels->row(1, y), pixels->planeWidth(1) * 2, std::uint8_t(128));
        const auto leaf = std::find_if(videoLeaves.begin(), videoLeaves.end(), [&](const Leaf &l) {
            return l.target.start <= at && at < l.target.end();
        });
        if (leaf != videoLeaves.end()) {
            auto [it, inserted] = sources.try_emplace(leaf->file);
            if (inserted && !it->second.open(leaf->file)) {
                writer->cancelWriting();
                return std::unexpected(ExportFailure{ExportError::cannotDecode, leaf->file.string()});
            }
            const MediaTime into = scaled(at - leaf->target.start, leaf->source.duration, leaf->target.duration);
            if (const AVFrame *frame = it->second.frameAt((leaf->source.start + into).seconds())) {
                scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                                  AVPixelFormat(frame->format), width, height, AV_PIX_FMT_NV12,
                                                  SWS_BILINEAR, nullptr, nullptr, nullptr));
                std::uint8_t *planes[4] = {pixels->baseAddress(0), pixels->baseAddress(1), nullptr, nullptr};
                int strides[4] = {int(pixels->bytesPerRow(0)), int(pixels->bytesPerRow(1)), 0, 0};
                if (scaler)
                    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
            }
        }
        waitUntilReady(*video);
        if (!adaptor->append(pixels, media::Time::make(i, settings.frameRate))) {
            writer->cancelWriting();
            return std::unexpected(ExportFailure{ExportError::writeFailed, "a frame was refused"});
        }
    }

    // Sound: each span resampled to its length on the composition, the mix's volume applied.
    if (sound) {
        const auto total = std::size_t(std::llround(duration.seconds() * kSampleRate));
        std::vector<float> mixed(total * kChannels, 0.0f);
        for (const auto &leaf : soundLeaves) {
            auto decoded = decodeSound(leaf.file, leaf.source);
            if (!decoded) {
                writer->cancelWriting();
                return std::unexpected(decoded.error());
            }
            const auto first = std::size_t(std::llround(leaf.target.start.seconds() * kSampleRate));
            const auto length = std::size_t(std::llround(leaf.target.duration.seconds() * kSampleRate));
            const auto placed = stretch(*decoded, length);
            for (std::size_t i = 0; i < placed.size() && first * kChannels + i < mixed.size(); ++i)
                mixed[first * kChannels + i] = placed[i];
        }
        const AudioMixInputParameters *input =
            audioMix.inputParameters.empty() ? nullptr : audioMix.inputParameters.front().get();
        for (std::size_t start = 0; start < total; start += kAudioChunk) {
            const std::size_t count = std::min(kAudioChunk, total - start);
            std::vector<std::uint8_t> bytes(count * kChannels * 2);
            for (std::size_t i = 0; i < count; ++i) {
                const float volume = input ? input->volume(MediaTime::make(std::int64_t(start + i), kSampleRate)) : 1.0f;
                for (std::size_t c = 0; c < kChannels; ++c) {
                    const float value = std::clamp(mixed[(start + i) * kChannels + c] * volume, -1.0f, 1.0f);
                    const auto sample = std::int16_t(std::lround(value * 32767.0f));
                    bytes[(i * kChannels + c) * 2] = std::uint8_t(sample & 0xff);
                    bytes[(i * kChannels + c) * 2 + 1] = std::uint8_t((sample >> 8) & 0xff);
                }
            }
            auto buffer = media::SampleBuffer::makeAudio(media::AudioStreamBasicDescription::pcm(kSampleRate, kChannels, 16),
                                                         std::move(bytes),
                                                         media::Time::make(std::int64_t(start), kSampleRate));
            waitUntilReady(*sound);
            if (!buffer || !sound->append(buffer)) {
                writer->cancelWriting();
                return std::unexpected(ExportFailure{ExportError::writeFailed, "sound was refused"});
            }
        }
    }

    for (const auto &input : writer->inputs())
        input->markAsFinished();
    std::latch done(1);
    writer->finishWriting([&] { done.count_down(); });
    done.wait();
    if (writer->status() != media::WriterStatus::completed)
        return std::unexpected(ExportFailure{ExportError::writeFailed,
                                             writer->error() ? writer->error()->description() : std::string()});
    return {};
}

}  // namespace appkit
