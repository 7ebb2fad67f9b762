/*
 * Turns a phone's model identifier into its screen values by an exact, case-sensitive match
 * against a table built at compile time.
 */
#include <App/CameraScreen/PhoneScreen.h>

#include <array>
#include <utility>

namespace app {

PhoneScreen PhoneScreen::forModel(std::string_view id)
{
    struct Entry {
        std::string_view id;
        PhoneScreen screen;
    };
    static constexpr std::array<Entry, 14> table = {{
        {"iPhone10,1", {375, 667, 2}},  {"iPhone10,4", {375, 667, 2}},  {"iPhone12,8", {375, 667, 2}},
        {"iPhone10,3", {375, 812, 3}},  {"iPhone10,6", {375, 812, 3}},  {"iPhone11,2", {375, 812, 3}},
        {"iPhone12,3", {375, 812, 3}},  {"iPhone11,6", {414, 896, 3}},  {"iPhone12,5", {414, 896, 3}},
        {"iPhone13,2", {390, 844, 3}},  {"iPhone14,2", {390, 844, 3}},  {"iPhone14,3", {428, 926, 3}},
        {"iPhone15,2", {393, 852, 3}},  {"iPhone15,3", {430, 932, 3}},
    }};
    for (const auto &entry : table)
        if (entry.id == id)
            return entry.screen;
    // An unknown or empty identifier gives a default-made PhoneScreen and no error, so callers
    // must cope with its default values.
    return {};
}

}  // namespace app
