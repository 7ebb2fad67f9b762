#pragma once
// A composition's sound read from start to end in chunks, for the exporter: no
// more than a few thousand frames of it are held at a time, however long the
// project.
//
// Each file span is decoded as it is read (interleaved float stereo at
// kSampleRate), placed at its frames on the composition's timeline and, when it
// plays slower or faster than recorded, retimed with its pitch kept
// (libavfilter's atempo, chained where one step cannot go so far), then cut or
// padded with silence to exactly its place. Where spans overlap the later one
// is heard; gaps are silent. The audio mix's volume of the track applies per
// frame.
//
// Thread rules: one thread at a time.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include <VantorAppKit/Composition.h>

#include "ExportSources.h"

namespace appkit::sources {

// The sound of a span of a file, exactly as many frames as the span lasts
// (silence where the file has none), decoded as it is read.
class SpanDecoder {
public:
    SpanDecoder(std::filesystem::path file, TimeRange source);
    ~SpanDecoder();
    SpanDecoder(const SpanDecoder &) = delete;
    SpanDecoder &operator=(const SpanDecoder &) = delete;
    std::int64_t frames() const { return want_; }
    // The next `frames` frames (fewer at the span's end: how many is returned).
    std::expected<std::size_t, ExportFailure> read(std::size_t frames, float *out);

private:
    struct State;
    std::unique_ptr<State> d;
    std::int64_t want_ = 0;
};

// A span's sound placed over `frames` frames: retimed when its length differs.
class PlacedSound {
public:
    PlacedSound(const Leaf &leaf, std::int64_t frames);
    ~PlacedSound();
    PlacedSound(const PlacedSound &) = delete;
    PlacedSound &operator=(const PlacedSound &) = delete;
    // The next `frames` frames; silence past the place's end.
    std::optional<ExportFailure> read(std::size_t frames, float *out);

private:
    struct Retimer;
    std::optional<ExportFailure> fill(std::size_t frames);
    SpanDecoder span_;
    std::int64_t frames_, served_ = 0;
    std::unique_ptr<Retimer> retimer_;  // none when the span keeps its length
};

class SoundStream {
public:
    // The sound of the asset's first audio track over `totalFrames` frames.
    SoundStream(const Asset &asset, const AudioMix &mix, std::int64_t totalFrames);
    ~SoundStream();
    std::int64_t totalFrames() const { return total_; }
    std::int64_t position() const { return position_; }
    // The next `frames` frames, interleaved stereo (silence past the end).
    std::optional<ExportFailure> read(std::size_t frames, float *out);

private:
    struct Placed {
        Leaf leaf;
        std::int64_t first, end;
        std::unique_ptr<PlacedSound> sound;  // while it is being read
    };
    std::vector<Placed> spans_;
    std::optional<AudioMixInputParameters> volume_;
    std::int64_t total_ = 0, position_ = 0;
    std::vector<float> scratch_;
};

}  // namespace appkit::sources
