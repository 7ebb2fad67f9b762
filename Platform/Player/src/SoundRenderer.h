#pragma once
// Turns a sound source into the blocks an output asks for, following the
// player's time: each block starts where the last one ended, unless the time
// jumped (a seek, a new item, playback starting: then it starts again at the
// time it jumped to, so that none of the sound from there is lost) or the output
// has drifted off the player's time by more than kDriftSeconds (then it starts
// again at the player's time when the block is heard).
//
// Slowed or sped-up sound: varispeed resamples (pitch goes with the rate); the
// other algorithms keep the pitch by overlap-adding windowed pieces of the source
// (Hann windows at half overlap), each piece taken where it best continues the
// previous one (waveform-similarity overlap-add). At rate 1 the pieces follow each
// other exactly, so the sound passes unchanged; a start is not faded in (the
// first piece overlaps the falling half of a window over the same sound).

#include <Platform/Player/Player.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::player {

class SoundRenderer {
public:
    static constexpr double kDriftSeconds = 0.08;
    static constexpr double kMaximumRate = 8.0;

    struct Target {
        double seconds = 0;      // the player's time when the block's first frame is heard
        double jumpSeconds = 0;  // where the time jumped to (with `jump`)
        double rate = 0;
        double endSeconds = 0;
        bool jump = false;
        bool follow = true;  // restart where the output drifted off the time
        bool muted = false;
        TimePitchAlgorithm pitch = TimePitchAlgorithm::timeDomain;
    };

    // `frames` frames of `source` (its channels) into `samples`; the source frame
    // the block starts at, or none when it is silence (paused, muted, a rate the
    // sound cannot follow).
    std::optional<double> render(SoundSource &source, const Target &target, float *samples, std::size_t frames);
    // The source frame the next block starts at, when it goes on from the last
    // one and plays sound.
    std::optional<double> nextFrame(const Target &target) const;

private:
    enum class Mode : std::uint8_t { none, varispeed, overlapAdd };
    // Where the next output frame comes from in the source (frames).
    double position() const;
    void restart(double frame, Mode mode);
    void renderVarispeed(SoundSource &source, double rate, float *samples, std::size_t frames);
    void renderOverlapAdd(SoundSource &source, double rate, float *samples, std::size_t frames);
    void addPiece(SoundSource &source, double rate);

    Mode mode_ = Mode::none;
    std::uint32_t channels_ = 0;
    double next_ = 0;                 // varispeed: the next frame; overlap-add: where the next piece should start
    bool primed_ = false;             // overlap-add: a piece has been added
    std::int64_t previousStart_ = 0;  // overlap-add: the last piece's start
    std::vector<float> tail_;         // overlap-add: the last piece's windowed second half
    std::vector<float> ready_;        // overlap-add: output made, not yet handed out
    std::size_t readyFrom_ = 0;       // frames of ready_ handed out
    double readyRate_ = 1;            // the rate ready_ was made at
    std::vector<float> scratch_, window_;
};

}  // namespace platform::player
