/*
 * Produces pseudo-random numbers from one 64-bit state. Float, integer and index draws all reduce
 * to next(), which advances the state under a mutex, so threads can share a source.
 */
#include <Patinor/EffectGraph/RandomSource.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

namespace patinor {

std::shared_ptr<RandomSource> RandomSource::system()
{
    // The heap object is deliberately never deleted, so the source stays usable while other
    // statics are being destroyed.
    static const std::shared_ptr<RandomSource> &source = *new std::shared_ptr<RandomSource>([] {
        std::random_device device;
        const std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
        return std::make_shared<RandomSource>(seed);
    }());
    return source;
}

std::uint64_t RandomSource::next()
{
    const std::lock_guard lock(mutex_);
    // A SplitMix64 step: the increment is odd, so the state passes through all 2^64 values before
    // it repeats.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Bounds may come in either order. A non-finite bound takes the other's value, so (NaN, 3) yields
// 3, and two such bounds yield 0.
float RandomSource::uniform(float bound1, float bound2)
{
    if (!std::isfinite(bound1))
        bound1 = std::isfinite(bound2) ? bound2 : 0.0f;
    if (!std::isfinite(bound2))
        bound2 = bound1;
    if (bound2 < bound1)
        std::swap(bound1, bound2);
    // 24 random bits over [0, 1], both ends reachable.
    const double u = static_cast<double>(next() >> 40) / static_cast<double>((1u << 24) - 1);
    // Computed in double because the difference of two large floats could overflow a float.
    const double v = static_cast<double>(bound1) + (static_cast<double>(bound2) - bound1) * u;
    return std::clamp(static_cast<float>(v), bound1, bound2);
}

std::int64_t RandomSource::uniformInt(std::int64_t bound1, std::int64_t bound2)
{
    if (bound2 < bound1)
        std::swap(bound1, bound2);
    const std::uint64_t span = static_cast<std::uint64_t>(bound2) - static_cast<std::uint64_t>(bound1);
    // For the full 64-bit range, span + 1 would wrap to 0 and the modulo below would divide by
    // zero.
    if (span == ~0ull)
        return static_cast<std::int64_t>(next());
    // Rejection keeps every value equally likely.
    const std::uint64_t range = span + 1, limit = ~0ull - (~0ull % range);
    std::uint64_t r;
    do
        r = next();
    while (r >= limit);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(bound1) + r % range);
}

std::size_t RandomSource::index(std::size_t count)
{
    // Zero also comes back for an empty collection, so callers must check for emptiness before
    // indexing.
    if (count == 0)
        return 0;
    return static_cast<std::size_t>(uniformInt(0, static_cast<std::int64_t>(count) - 1));
}

}  // namespace patinor
