/*
 * Fills output blocks from a SoundSource, either by resampling it or by overlap-adding windowed
 * pieces of it. render() decides whether a block goes on from the last one or starts over through
 * restart(), then passes it to the renderer the mode picks. next_ carries the place in the source
 * from block to block; in overlap-add it runs ahead of what was handed out, so position() takes
 * off the frames still waiting in ready_. nextFrame() reads the same state without changing it.
 */
#include "SoundRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::player {

namespace {

// Pieces of 1024 frames (about 21 ms at 48 kHz) every 512 output frames; each
// is looked for within 128 frames either side of where the rate puts it.
constexpr std::size_t kPiece = 1024;
constexpr std::size_t kHop = kPiece / 2;
constexpr std::int64_t kSearch = 128;

}  // namespace

double SoundRenderer::position() const
{
    // At rate 0.5 from frame 1000, one piece moves next_ to 1256 with 512 frames waiting: 1256 -
    // 512 * 0.5 = 1000. Once 100 are handed out, 412 wait and the position is 1050.
    if (mode_ == Mode::overlapAdd) {
        const auto waiting = channels_ ? (ready_.size() / channels_ - readyFrom_) : 0;
        return next_ - double(waiting) * readyRate_;
    }
    return next_;
}

void SoundRenderer::restart(double frame, Mode mode)
{
    mode_ = mode;
    // Pieces are read at whole frames, so the start is rounded to keep the reported position and
    // the sound in step; varispeed interpolates and keeps the fraction.
    next_ = mode == Mode::overlapAdd ? std::round(frame) : frame;
    primed_ = false;
    tail_.clear();
    ready_.clear();
    readyFrom_ = 0;
}

std::optional<double> SoundRenderer::render(SoundSource &source, const Target &target, float *samples,
                                            std::size_t frames)
{
    const std::uint32_t channels = source.channels();
    // Silence first, so that the early return below leaves a defined block.
    std::fill_n(samples, frames * channels, 0.0f);
    const double sampleRate = source.sampleRate();
    // Never below zero: std::clamp needs its upper bound to be no less than its lower one.
    const double end = std::max(target.endSeconds, 0.0);
    const double wanted = std::clamp(target.seconds, 0.0, end) * sampleRate;
    const Mode mode = target.pitch == TimePitchAlgorithm::varispeed ? Mode::varispeed : Mode::overlapAdd;
    // Handled before the silence check, so a jump made while paused or muted still moves the
    // position.
    if (target.jump) {
        channels_ = channels;
        restart(std::clamp(target.jumpSeconds, 0.0, end) * sampleRate, mode);
    } else if (channels != channels_ || mode != mode_ ||
               (target.follow && std::fabs(position() - wanted) > kDriftSeconds * sampleRate)) {
        channels_ = channels;
        restart(wanted, mode);
    }
    // Written as !(rate > 0) so that NaN is refused too. A silent block leaves next_ where it is;
    // with `follow` set, the drift test catches up once the time has moved far enough.
    if (!(target.rate > 0) || target.rate > kMaximumRate || target.muted || channels == 0)
        return std::nullopt;
    // Taken before rendering, which moves the position to the end of the block.
    const double first = position();
    if (mode_ == Mode::varispeed)
        renderVarispeed(source, target.rate, samples, frames);
    else
        renderOverlapAdd(source, target.rate, samples, frames);
    return first;
}

std::optional<double> SoundRenderer::nextFrame(const Target &target) const
{
    // After a jump the next block starts elsewhere, so there is no continuing frame to give.
    if (target.jump || mode_ == Mode::none || !(target.rate > 0) || target.rate > kMaximumRate || target.muted ||
        channels_ == 0)
        return std::nullopt;
    return position();
}

void SoundRenderer::renderVarispeed(SoundSource &source, double rate, float *samples, std::size_t frames)
{
    // Frames between the first and the last position read, and one beyond for the
    // interpolation.
    const auto first = std::int64_t(std::floor(next_));
    const double last = next_ + double(frames - 1) * rate;
    // From 10.5, four frames at rate 2 end at 16.5: frames 10 to 17 are needed, 16 - 10 + 2 = 8.
    const auto count = std::size_t(std::int64_t(std::floor(last)) - first + 2);
    scratch_.assign(count * channels_, 0.0f);
    source.read(first, count, scratch_.data());
    for (std::size_t i = 0; i < frames; ++i) {
        // Worked out from i rather than summed step by step, so rounding errors do not pile up
        // over the block.
        const double at = next_ + double(i) * rate - double(first);
        const auto index = std::size_t(at);
        const auto fraction = float(at - double(index));
        for (std::uint32_t c = 0; c < channels_; ++c) {
            const float a = scratch_[index * channels_ + c], b = scratch_[(index + 1) * channels_ + c];
            samples[i * channels_ + c] = a + (b - a) * fraction;
        }
    }
    next_ += double(frames) * rate;
}

void SoundRenderer::addPiece(SoundSource &source, double rate)
{
    if (window_.size() != kPiece) {
        window_.resize(kPiece);
        // Periodic Hann: two windows half a window apart add up to one.
        for (std::size_t i = 0; i < kPiece; ++i)
            window_[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(kPiece)));
    }
    // Placed so that its middle is where the rate puts the middle of its output
    // (its start there would move slowed sound earlier by half a piece).
    const auto ideal = std::int64_t(std::llround(next_ - double(kHop) * (1.0 - rate)));
    // At rate 0.5 with next_ at 1000, ideal is 744 and the piece's middle is 1256, which is 512
    // output frames on from 1000 at half speed.
    std::int64_t start = ideal;
    // While the rate stays 1, ideal is already the previous start plus kHop, and searching could
    // only disturb an exact continuation.
    if (primed_ && std::fabs(rate - 1.0) > 1e-9) {
        // The piece whose start sounds most like the natural continuation of the
        // previous piece (normalised correlation over its first half).
        const std::int64_t natural = previousStart_ + std::int64_t(kHop);
        std::vector<float> reference(kHop * channels_), around((kHop + 2 * std::size_t(kSearch)) * channels_);
        source.read(natural, kHop, reference.data());
        source.read(ideal - kSearch, kHop + 2 * std::size_t(kSearch), around.data());
        auto mono = [&](const std::vector<float> &data, std::size_t frames) {
            std::vector<double> out(frames, 0.0);
            for (std::size_t i = 0; i < frames; ++i)
                for (std::uint32_t c = 0; c < channels_; ++c)
                    out[i] += data[i * channels_ + c];
            return out;
        };
        const auto wantedShape = mono(reference, kHop);
        const auto candidates = mono(around, around.size() / channels_);
        double referenceEnergy = 0;
        for (const double x : wantedShape)
            referenceEnergy += x * x;
        // A silent reference matches nothing better than anything else, so the ideal start is
        // kept.
        if (referenceEnergy > 1e-12) {
            double best = -2;
            for (std::int64_t offset = 0; offset <= 2 * kSearch; ++offset) {
                double product = 0, energy = 0;
                // Every second frame is enough to rank the candidates and halves the work.
                for (std::size_t i = 0; i < kHop; i += 2) {
                    const double x = candidates[std::size_t(offset) + i];
                    product += x * wantedShape[i];
                    energy += x * x;
                }
                // The reference's own energy is left out: it is the same for each candidate and
                // does not change their order.
                const double score = energy > 1e-12 ? product / std::sqrt(energy) : 0;
                if (score > best + 1e-12) {
                    best = score;
                    start = ideal - kSearch + offset;
                }
            }
        }
    }
    if (!primed_) {
        // The first piece starts at full level: as if a piece before it had ended
        // with the same sound (the two windows add up to one).
        tail_.assign(kHop * channels_, 0.0f);
        source.read(start, kHop, tail_.data());
        for (std::size_t i = 0; i < kHop; ++i)
            for (std::uint32_t c = 0; c < channels_; ++c)
                tail_[i * channels_ + c] *= window_[kHop + i];
    }
    scratch_.assign(kPiece * channels_, 0.0f);
    source.read(start, kPiece, scratch_.data());
    for (std::size_t i = 0; i < kPiece; ++i)
        for (std::uint32_t c = 0; c < channels_; ++c)
            scratch_[i * channels_ + c] *= window_[i];
    if (tail_.size() != kHop * channels_)
        tail_.assign(kHop * channels_, 0.0f);
    // Drop what has been handed out before adding.
    ready_.erase(ready_.begin(), ready_.begin() + std::ptrdiff_t(readyFrom_ * channels_));
    readyFrom_ = 0;
    for (std::size_t i = 0; i < kHop * channels_; ++i)
        ready_.push_back(tail_[i] + scratch_[i]);
    // The second half waits for the next piece, whose rising half completes it.
    std::copy(scratch_.begin() + std::ptrdiff_t(kHop * channels_), scratch_.end(), tail_.begin());
    previousStart_ = start;
    primed_ = true;
    // Advances from the nominal place and not from `start`, so the search's offsets do not add up
    // to a drift.
    next_ += double(kHop) * rate;
    // One rate is enough for ready_, as a new piece is made only when no frames wait.
    readyRate_ = rate;
}

void SoundRenderer::renderOverlapAdd(SoundSource &source, double rate, float *samples, std::size_t frames)
{
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t waiting = ready_.size() / channels_ - readyFrom_;
        if (waiting == 0) {
            addPiece(source, rate);
            continue;
        }
        // Blocks need not match pieces: 960 frames take 512 from one piece and 448 from the next,
        // leaving 64 for the following block.
        const std::size_t take = std::min(waiting, frames - done);
        std::copy_n(ready_.begin() + std::ptrdiff_t(readyFrom_ * channels_), take * channels_,
                    samples + done * channels_);
        readyFrom_ += take;
        done += take;
    }
}

}  // namespace platform::player
