#pragma once
// The read-only summary of a preset that the preset editor shows: one section,
// "Settings", of titled rows in a fixed order by capture mode (CAPTURE MODE,
// DEVICE LENS, VANTOR LENS, then the mode's rows, then FLASH, SHUTTER SPEED, ISO,
// FOCUS, WHITE BALANCE, EV and the bracket limits). Unset manual values read "Auto".
//
// The shutter reads from its value and timescale together: "1/250 S" below a
// second (the reciprocal rounded), "2 S" or "1.5 S" from a second up, so a
// 2 s exposure stored as 2/1 is not shown as "1/1 S".
//
// Thread rules: plain values; any thread.

#include <App/PresetStore/Preset.h>

#include <string>
#include <utility>
#include <vector>

namespace app {

struct PresetSection {
    std::string title;
    std::vector<std::pair<std::string, std::string>> settings;  // (title, value) in display order
};

// The first letter of every word upper case, the others lower case ("slow shutter"
// gives "Slow Shutter", "5600K" gives "5600k").
std::string capitalized(std::string_view text);

// "1/250 S", "2 S", "1.5 S"; none for an invalid or non-positive time.
std::optional<std::string> shutterSpeedText(const appkit::MediaTime &time);

std::vector<PresetSection> presetSections(const Preset &preset);

}  // namespace app
