#pragma once
// How the open-app intent's texts and numbers turn into capture settings. Pure
// functions over what the intent carries; fuzzed by IntentParameterFuzzer.
//
// Thread rules: plain functions; any thread.

#include <App/Intents/IntentDefinitions.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace intents {

// "1/250 S" or "1/250": value / timescale, both decimal integers (an optional sign);
// none unless the value and the timescale are above 0 and the timescale fits 32 bits.
std::optional<appkit::MediaTime> shutterSpeed(std::string_view text);
// "4.0 seconds", "Bulb": the length of that many seconds; bulb for any text that
// names no length; none for no text.
std::optional<app::SlowShutterExposureLength> exposureLength(const std::optional<std::string> &text);
// The frame rates offered for a family, ascending: NTSC 24, 30, 48, 60, 120, 240;
// PAL 25, 30, 50, 60, 120, 240.
std::vector<int> offeredFrameRates(app::FPSMode mode);
// The shutter denominators offered: NTSC 24, 30, 48, 60, 100, 120, 200, 240, 300,
// 480; PAL 25, 30, 50 then the same.
std::vector<int> offeredShutterDenominators(app::FPSMode mode);
// The frame rate of a text: one of the offered rates written as decimal digits
// (an optional "+"), else 30.
int frameRate(const std::optional<std::string> &text, app::FPSMode mode);

// What the open-app intent asks of the camera, as the preset the app applies:
// "Preset from Intent", made now. The ISO is clamped to `isoRange` when one is given.
app::Preset presetFromIntent(const app::OpenAppIntent &intent, app::FPSMode mode,
                             std::optional<std::pair<float, float>> isoRange);

}  // namespace intents
