#pragma once
// The random draws of the effect nodes (noise start values, jitter, cache replay,
// random ramps) come from a RandomSource that the node is given, so that a render can
// be repeated: two sources made with one seed give the same draws in the same order.
// Nodes given none use system(), seeded once per process from std::random_device.
//
// The generator is SplitMix64 and the conversions are our own, so a seed gives the
// same numbers with any standard library. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace patinor {

class RandomSource {
public:
    explicit RandomSource(std::uint64_t seed) : state_(seed) {}
    static std::shared_ptr<RandomSource> system();

    // Uniform over the closed range between the bounds, given in either order (a
    // negative jitter gives a range from it up to 0). Bounds that are not finite give
    // the finite one, or 0.
    float uniform(float bound1, float bound2);
    // Uniform over the integers between the bounds, both included, in either order.
    std::int64_t uniformInt(std::int64_t bound1, std::int64_t bound2);
    // Uniform below `count`; 0 when count is 0.
    std::size_t index(std::size_t count);

private:
    std::uint64_t next();
    std::mutex mutex_;
    std::uint64_t state_;
};

}  // namespace patinor
