#pragma once
// The slow-shutter (long exposure) choice: accumulation effect and exposure length.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include <App/Coding/DecodingError.h>

namespace app {

enum class SlowShutterType : std::int32_t { motionBlur = 0, lightTrails = 1 };
inline constexpr std::array<SlowShutterType, 2> kSlowShutterTypeAllCases = {SlowShutterType::motionBlur,
                                                                            SlowShutterType::lightTrails};

enum class SlowShutterExposureLength : std::uint8_t {
    bulb,
    twentiethSecond,
    halfSecond,
    oneSecond,
    twoSeconds,
    fourSeconds,
    eightSeconds,
    fifteenSeconds,
    thirtySeconds,
};
// The choices offered (twentiethSecond is valid when stored but not offered).
inline constexpr std::array<SlowShutterExposureLength, 8> kSlowShutterExposureLengthAllCases = {
    SlowShutterExposureLength::halfSecond,   SlowShutterExposureLength::oneSecond,
    SlowShutterExposureLength::twoSeconds,   SlowShutterExposureLength::fourSeconds,
    SlowShutterExposureLength::eightSeconds, SlowShutterExposureLength::fifteenSeconds,
    SlowShutterExposureLength::thirtySeconds, SlowShutterExposureLength::bulb};

// Seconds (0 for bulb).
double rawValue(SlowShutterExposureLength length);
// The case whose seconds equal `seconds` exactly; none for any other number.
std::optional<SlowShutterExposureLength> slowShutterExposureLength(double seconds);
// "Bulb", "0.2 seconds", "1.0 second", "15.0 seconds"…
std::string displayText(SlowShutterExposureLength length);

struct SlowShutterOptions {
    SlowShutterType type = SlowShutterType::motionBlur;
    SlowShutterExposureLength exposure = SlowShutterExposureLength::bulb;

    friend bool operator==(const SlowShutterOptions &, const SlowShutterOptions &) = default;
};

// {"type": <raw integer>, "exposure": <seconds>}; both required, other keys ignored.
nlohmann::json toJson(const SlowShutterOptions &options);
Decoded<SlowShutterOptions> slowShutterOptionsFromJson(const nlohmann::json &json, const std::string &path = {});

}  // namespace app
