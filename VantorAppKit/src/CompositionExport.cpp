/*
 * Renders a composition into an H.264 and AAC movie file, blocking until the writer is done. The
 * composition is first flattened into leaves, spans that pair a source file and range with a
 * target range. All frames are then drawn and appended one by one, after which the sound is
 * assembled in memory, run through the mix's volume and appended in chunks. Failures during either
 * pass cancel the writer before returning. Inputs are added before writing starts, and each is
 * marked finished before the file is closed.
 */
#include <VantorAppKit/CompositionExport.h>

#include <algorithm>
#include <cmath>
#include <latch>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <Platform/Media/AssetWriter.h>

#include "Decoding.h"
#include "ExportSources.h"
#include "VideoColor.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace appkit {

const char *text(ExportError error)
{
    // There is no default case, so a compiler that checks switches can point out an enumerator
    // that lacks a message.
    switch (error) {
    case ExportError::nothingToExport:
        return "The composition has nothing to export";
    case ExportError::cannotDecode:
        return "A source of the composition cannot be read";
    case ExportError::writeFailed:
        return "The movie could not be written";
    case ExportError::cannotCreateFile:
        return "The movie file could not be created";
    case ExportError::noEncoder:
        return "No encoder for the movie's video or sound";
    case ExportError::cancelled:
        return "The export was cancelled";
    case ExportError::busy:
        return "An export is already running";
    }
    return "Unknown export error";
}

std::string ExportFailure::description() const
{
    return detail.empty() ? std::string(text(code)) : fmt::format("{}: {}", text(code), detail);
}

namespace {

namespace media = platform::media;

using sources::kChannels;
using sources::kSampleRate;
using sources::Leaf;
using sources::leavesOf;
constexpr std::size_t kAudioChunk = 1024;

// Blocks the calling thread by polling, giving up its time slice between checks. It comes before
// each append so that samples are handed over only when the input can take them.
void waitUntilReady(const media::AssetWriterInput &input)
{
    while (!input.isReadyForMoreMediaData())
        std::this_thread::yield();
}

// `samples` resampled to `frames` frames (linear interpolation).
std::vector<float> stretch(const std::vector<float> &samples, std::size_t frames)
{
    // Samples are interleaved, so lengths are counted in frames of kChannels values. An empty
    // input gives silence of the requested length.
    const std::size_t have = samples.size() / kChannels;
    if (have == frames || have == 0)
        return have == 0 ? std::vector<float>(frames * kChannels, 0.0f) : samples;
    std::vector<float> out(frames * kChannels);
    for (std::size_t i = 0; i < frames; ++i) {
        // Maps the first and last output frames onto the first and last input frames. Stretching 3
        // frames to 5 reads positions 0, 0.5, 1, 1.5 and 2, where 0.5 is the even blend of frames
        // 0 and 1. A single output frame reads position 0, which avoids dividing by zero.
        const double position = frames > 1 ? double(i) * double(have - 1) / double(frames - 1) : 0;
        const auto low = std::size_t(position);
        // The last position falls exactly on the final frame, so its upper neighbour has to be
        // held inside the input.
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

    // A width or height that is not positive selects the composition's natural size for both
    // dimensions.
    Size size{double(settings.width), double(settings.height)};
    if (size.width <= 0 || size.height <= 0)
        size = composition.naturalSize().value_or(Size{});
    // 4:2:0 chroma covers two pixels each way, so both sides are made even by clearing the lowest
    // bit: 853 becomes 852. The minimum of 2 keeps the buffers from being empty.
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
    // The picture keeps the colour of the first clip (in video range) and says so.
    detail::VideoColor color = videoLeaves.empty() ? detail::VideoColor{} : detail::colorOfFile(videoLeaves.front().file);
    // Matches the video-range pixel format used for the buffers, whatever range the first clip
    // had.
    color.range = AVCOL_RANGE_MPEG;
    media::FormatDescription pictureFormat{media::pixel_format::yuv420BiPlanarVideoRange, {width, height}, {}};
    detail::tagFormat(pictureFormat, color);
    auto video = media::AssetWriterInput::make(media::media_type::video, videoSettings, pictureFormat);
    video->setMediaTimeScale(settings.frameRate);
    writer->setMovieTimeScale(600);
    // Frames are drawn without applying the track's transform; the movie carries it along for the
    // player to apply.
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
    detail::ColorConverter converter;
    // A partly filled last frame counts as a whole one. The small subtraction absorbs
    // floating-point noise: 2 s at 30 may come out a hair above 60, and ceil would add a frame
    // past the end.
    const auto frames = std::int64_t(std::ceil(duration.seconds() * settings.frameRate - 1e-9));
    for (std::int64_t i = 0; i < frames; ++i) {
        const MediaTime at = MediaTime::make(i, settings.frameRate);
        // Each frame starts out black, which is what remains in gaps and where the decoder has no
        // frame to give.
        auto pixels = media::PixelBuffer::make(width, height, media::pixel_format::yuv420BiPlanarVideoRange);
        // Black in video range.
        for (int y = 0; y < height; ++y)
            std::fill_n(pixels->row(0, y), width, std::uint8_t(16));
        // 128 is neutral chroma. The second plane interleaves Cb and Cr, hence two bytes per
        // chroma pixel.
        for (int y = 0; y < pixels->planeHeight(1); ++y)
            std::fill_n(pixels->row(1, y), pixels->planeWidth(1) * 2, std::uint8_t(128));
        // Targets are half open, so a frame exactly on a cut shows the incoming clip. Where spans
        // overlap, the first leaf in the list is the one drawn.
        const auto leaf = std::find_if(videoLeaves.begin(), videoLeaves.end(), [&](const Leaf &l) {
            return l.target.start <= at && at < l.target.end();
        });
        if (leaf != videoLeaves.end()) {
            auto [it, inserted] = sources.try_emplace(leaf->file);
            // Only a newly added entry is opened; an existing one is already in use by an earlier
            // frame.
            if (inserted && !it->second.open(leaf->file)) {
                writer->cancelWriting();
                return std::unexpected(ExportFailure{ExportError::cannotDecode, leaf->file.string()});
            }
            // Converts the position on the timeline to one in the source, speed changes included.
            // For source [10, 14) on target [2, 4), the frame at 3 reads 10 + 1 * 4 / 2 = 12 s.
            const MediaTime into = scaled(at - leaf->target.start, leaf->source.duration, leaf->target.duration);
            const AVFrame *frame = it->second.frameAt((leaf->source.start + into).seconds());
            // A clip of another matrix or light is converted to the movie's first.
            if (frame && (detail::colorOf(*frame).matrix != color.matrix || !detail::sameLight(detail::colorOf(*frame), color)))
                frame = converter.convert(*frame, AV_PIX_FMT_YUV420P, color);
            if (frame) {
                // Ownership of the old context passes to colorScaler through release(), and
                // reset() takes over whatever it returns, so the pointer is never held twice.
                scaler.reset(detail::colorScaler(scaler.release(), *frame, width, height, AV_PIX_FMT_NV12, color));
                // The scaler writes NV12 straight into the pixel buffer's two planes. The strides
                // come from the buffer because its rows may be longer than the picture is wide.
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
        // The whole soundtrack is held as interleaved floats, zeroed so that gaps are silent.
        // Memory use therefore grows with the length of the composition.
        const auto total = std::size_t(std::llround(duration.seconds() * kSampleRate));
        std::vector<float> mixed(total * kChannels, 0.0f);
        for (const auto &leaf : soundLeaves) {
            auto decoded = sources::decodeSound(leaf.file, leaf.source);
            if (!decoded) {
                writer->cancelWriting();
                return std::unexpected(decoded.error());
            }
            const auto first = std::size_t(std::llround(leaf.target.start.seconds() * kSampleRate));
            const auto length = std::size_t(std::llround(leaf.target.duration.seconds() * kSampleRate));
            // A span is fitted to its target length by plain resampling, so a change of speed also
            // changes the pitch.
            const auto placed = stretch(*decoded, length);
            // Start and length are rounded separately and may together run a frame past the total,
            // hence the second bound. Samples are assigned, not added: where spans overlap, the
            // later leaf replaces the earlier.
            for (std::size_t i = 0; i < placed.size() && first * kChannels + i < mixed.size(); ++i)
                mixed[first * kChannels + i] = placed[i];
        }
        // One set of parameters, the first in the mix, governs the whole soundtrack; without one
        // the volume is 1.
        const AudioMixInputParameters *input =
            audioMix.inputParameters.empty() ? nullptr : audioMix.inputParameters.front().get();
        for (std::size_t start = 0; start < total; start += kAudioChunk) {
            // The last chunk may be shorter: 2500 frames go out as 1024, 1024 and 452.
            const std::size_t count = std::min(kAudioChunk, total - start);
            std::vector<std::uint8_t> bytes(count * kChannels * 2);
            for (std::size_t i = 0; i < count; ++i) {
                // The volume is looked up for each frame at its time on the composition, so ramps
                // run smoothly across chunk borders.
                const float volume = input ? input->volume(MediaTime::make(std::int64_t(start + i), kSampleRate)) : 1.0f;
                for (std::size_t c = 0; c < kChannels; ++c) {
                    // Limiting comes before the conversion because a louder mix can exceed the
                    // 16-bit range: 0.8 at volume 2 is 1.6, held to 1 and written as 32767.
                    const float value = std::clamp(mixed[(start + i) * kChannels + c] * volume, -1.0f, 1.0f);
                    const auto sample = std::int16_t(std::lround(value * 32767.0f));
                    // Low byte first, so a sample of -2 is stored as 0xfe, 0xff.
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
    // The callback captures the latch by reference, so the function must not return before wait()
    // does. The status is read after that, once the writer has reported back.
    std::latch done(1);
    writer->finishWriting([&] { done.count_down(); });
    done.wait();
    if (writer->status() != media::WriterStatus::completed)
        return std::unexpected(ExportFailure{ExportError::writeFailed,
                                             writer->error() ? writer->error()->description() : std::string()});
    return {};
}

}  // namespace appkit
