#include <App/AdjustmentControls/TickValues.h>

#include <App/Settings/AppSettingsProvider.h>

#include <Camera/Camera.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace app {

namespace {

constexpr std::array<float, 36> kStandardISOValues = {
    20,   25,   30,   32,   40,   50,   64,   80,   100,  120,   125,   160,
    200,  250,  320,  400,  500,  600,  640,  800,  1000, 1250,  1500,  1600,
    1800, 2000, 2500, 3000, 3200, 4000, 5000, 6400, 8000, 10000, 12800, 16000};

bool usable(const std::optional<TickLimits> &limits)
{
    return limits && std::isfinite(limits->min) && std::isfinite(limits->max) && limits->min <= limits->max;
}

// The denominator of a 1/N duration (N itself when the value is 1).
std::optional<float> denominator(const platform::media::Time &time)
{
    if (!time.isValid() || time.value <= 0)
        return std::nullopt;
    return float(double(time.timescale) / double(time.value));
}

}  // namespace

DeviceTickLimits DeviceTickLimits::of(const camera::Camera &camera)
{
    DeviceTickLimits limits;
    if (const auto iso = camera.isoLimits())
        limits.iso = TickLimits{iso->min, iso->max};
    if (const auto bias = camera.exposureBiasLimits())
        limits.exposureBias = TickLimits{bias->min, bias->max};
    if (const auto shutter = camera.shutterSpeedLimits()) {
        const auto longest = denominator(shutter->max);
        const auto shortest = denominator(shutter->min);
        if (longest && shortest)
            limits.shutterDenominators = TickLimits{*longest, *shortest};
    }
    return limits;
}

std::span<const float> standardISOValues() { return kStandardISOValues; }

std::vector<float> steppedTickValues(float start, float end, float step)
{
    std::vector<float> values;
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(step) || step <= 0 || start > end)
        return values;
    for (int i = 0;; ++i) {
        const float value = std::fmaf(float(i), step, start);
        if (value < end) {
            values.push_back(value);
        } else {
            if (value == end)
                values.push_back(value);
            break;
        }
    }
    return values;
}

std::vector<float> isoTickValues(std::optional<TickLimits> limits)
{
    if (!usable(limits))
        return {};
    const auto standard = standardISOValues();
    const auto above = std::find_if(standard.begin(), standard.end(), [&](float v) { return v > limits->min; });
    const auto below = std::find_if(standard.rbegin(), standard.rend(), [&](float v) { return v < limits->max; });
    if (above == standard.end() || below == standard.rend())
        return {};
    const auto last = below.base();  // one past the last value below the maximum
    std::vector<float> values{limits->min};
    if (above < last)
        values.insert(values.end(), above, last);
    if (limits->max != limits->min)
        values.push_back(limits->max);
    return values;
}

std::vector<float> shutterSpeedTickValues(FPSMode mode, std::optional<TickLimits> denominators)
{
    if (!usable(denominators))
        return {};
    const float low = denominators->min, high = denominators->max;
    std::array<float, 8> rates = mode == FPSMode::PAL ? std::array<float, 8>{25, 50, 100, 30, 60, 120, 240, 480}
                                                      : std::array<float, 8>{24, 48, 96, 30, 60, 120, 240, 480};
    std::sort(rates.begin(), rates.end());
    std::vector<float> kept;
    for (float rate : rates)
        if (low <= rate && rate <= high)
            kept.push_back(rate);

    std::vector<float> values;
    if (high > low) {
        std::size_t next = 0;
        float candidate = low, step = 1;
        do {
            if (next < kept.size() && kept[next] <= candidate)
                values.push_back(kept[next++]);
            else
                values.push_back(candidate);
            candidate += step;
            if (values.size() % 4 == 0)
                step *= 2;
        } while (candidate < high);
    }
    values.push_back(high);
    return values;
}

std::vector<float> durationTickValues()
{
    std::vector<float> values{0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    for (int s = 1; s <= 61; ++s)
        values.push_back(float(s));
    return values;
}

std::vector<float> tickValues(const AdjustmentControlType &type, const std::optional<DeviceTickLimits> &limits,
                              FPSMode mode)
{
    using K = AdjustmentControlType::Kind;
    if (type.kind == K::distortion)
        return steppedTickValues(0, 1, 0.025f);
    if (!limits)
        return {0};
    switch (type.kind) {
    case K::shutterSpeed: return shutterSpeedTickValues(mode, limits->shutterDenominators);
    case K::iso: return isoTickValues(limits->iso);
    case K::exposure:
        if (!usable(limits->exposureBias))
            return {0};
        return steppedTickValues(limits->exposureBias->min, limits->exposureBias->max, 0.2f);
    case K::focus: return steppedTickValues(0, 1, 0.025f);
    case K::temperature: return steppedTickValues(1800, 9800, 200);
    case K::interval: return durationTickValues();
    case K::duration: return steppedTickValues(0, 3000, 30);
    default: return {0};
    }
}

std::optional<int> nearestTickIndex(std::span<const float> ticks, float value)
{
    if (ticks.empty() || std::isnan(value))
        return std::nullopt;
    const int last = int(ticks.size()) - 1;
    if (last == 0 || value < ticks.front())
        return 0;
    if (value > ticks.back())
        return last;
    int low = 0, high = last, best = 0;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const float element = ticks[std::size_t(mid)];
        if (value < element)
            high = mid - 1;
        else if (value > element)
            low = mid + 1;
        else
            return mid;
        if (std::abs(element - value) < std::abs(ticks[std::size_t(best)] - value))
            best = mid;
    }
    return best;
}

TickValueFactory::TickValueFactory(std::shared_ptr<AppSettingsProvider> settingsProvider)
    : settingsProvider_(std::move(settingsProvider))
{
}

FPSMode TickValueFactory::fpsMode() const
{
    return settingsProvider_ ? settingsProvider_->video().fpsMode() : FPSMode::NTSC;
}

std::vector<float> TickValueFactory::tickValues(const AdjustmentControlType &type, const camera::Camera *camera) const
{
    return app::tickValues(type, camera ? std::optional(DeviceTickLimits::of(*camera)) : std::nullopt, fpsMode());
}

std::optional<int> TickValueFactory::tickIndex(const AdjustmentControlType &type, float value,
                                               const camera::Camera *camera) const
{
    return nearestTickIndex(tickValues(type, camera), value);
}

std::vector<float> TickValueFactory::shutterSpeedTickValues(const camera::Camera *camera) const
{
    if (!camera)
        return {0};
    return app::shutterSpeedTickValues(fpsMode(), DeviceTickLimits::of(*camera).shutterDenominators);
}

std::vector<float> TickValueFactory::isoTickValues(const camera::Camera *camera) const
{
    if (!camera)
        return {0};
    return app::isoTickValues(DeviceTickLimits::of(*camera).iso);
}

SliderLimits SliderLimits::of(std::span<const float> values)
{
    if (values.empty())
        return {};
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return {*lo, *hi};
}

}  // namespace app
