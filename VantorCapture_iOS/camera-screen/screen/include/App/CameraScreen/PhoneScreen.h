#pragma once
// The screen of the phone the app acts as: its size in points and its scale. The
// program opens its window at this size; a phone not in the table, and a PC, act as
// the simulated phone (390 × 844 points at 3×).

#include <string_view>

namespace app {

struct PhoneScreen {
    double width = 390, height = 844;  // portrait, points
    double scale = 3;

    static PhoneScreen forModel(std::string_view hardwareIdentifier);
};

}  // namespace app
