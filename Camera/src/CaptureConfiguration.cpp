#include <Camera/CaptureConfiguration.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace camera {

namespace {
constexpr double kMaxTimescale = std::numeric_limits<std::int32_t>::max();

Time oneOver(double denominator)
{
    return Time::make(1, std::int32_t(std::clamp(denominator, 1.0, kMaxTimescale)));
}
}  // namespace

ShutterSpeedLimit::ShutterSpeedLimit(Time minDuration, Time maxDuration) : min(minDuration), max(maxDuration)
{
    // The fastest speed must lie inside the format: the largest N with 1/N at least
    // the shortest duration, in exact integer arithmetic (1/8000 s written in
    // nanoseconds stays 1/8000, 14 µs becomes 1/71428, never the shorter 1/71429).
    if (minDuration.value > 1 && minDuration.timescale > 0)
        min = oneOver(double(std::int64_t(minDuration.timescale) / minDuration.value));
    if (maxDuration.value > 1 && maxDuration.timescale > 0)
        max = oneOver(std::trunc(double(maxDuration.timescale) / double(maxDuration.value)) + 1);
}

std::optional<Time> shutterSpeed(Time exposureDuration)
{
    if (exposureDuration.value < 1 || exposureDuration.timescale < 1)
        return std::nullopt;
    const double denominator = std::round(double(exposureDuration.timescale) / double(exposureDuration.value));
    if (denominator < 1 || denominator > kMaxTimescale)
        return std::nullopt;
    return Time::make(1, std::int32_t(denominator));
}

}  // namespace camera
