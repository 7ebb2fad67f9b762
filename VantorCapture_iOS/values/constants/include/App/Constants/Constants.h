#pragma once
// App-wide constants: the version texts of the running app, a few fonts, the fixed
// colours and the video player's notification names. Each is computed once, on
// first use, and never changes.
//
// Fonts and colours are plain descriptions (no toolkit types), so that any layer
// may hold them; the UI helpers turn them into Qt fonts and colours.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace app {

// The information dictionary of the installed app (in place of the bundle's).
using InfoValue = std::variant<std::string, std::int64_t, bool>;
using InfoDictionary = std::map<std::string, InfoValue>;

// The running app's information dictionary: "CFBundleShortVersionString" (the
// project version) and "CFBundleVersion" (the build number).
const InfoDictionary &mainBundleInfo();
// The accessory protocols the app declares (the information entry
// "UISupportedExternalAccessoryProtocols"): the battery case's and the second case's.
const std::vector<std::string> &supportedExternalAccessoryProtocols();
// The text under `key`; the empty text when the key is missing or not a text.
std::string infoText(const InfoDictionary &info, std::string_view key);

// The running app's short version ("1.4.2") and build number.
const std::string &currentAppVersion();
const std::string &currentBuildNumber();

struct FontSpec {
    enum class Family : std::uint8_t { app, system };
    enum class Weight : std::uint8_t { platformDefault, light, regular, medium, semibold, bold };
    Family family;
    double pointSize;
    Weight weight;
    bool operator==(const FontSpec &) const = default;
};

namespace fonts {
inline constexpr FontSpec titleFont25{FontSpec::Family::app, 25, FontSpec::Weight::semibold};
inline constexpr FontSpec titleFont20{FontSpec::Family::app, 20, FontSpec::Weight::semibold};
inline constexpr FontSpec semiboldFont15{FontSpec::Family::app, 15, FontSpec::Weight::semibold};
inline constexpr FontSpec semiboldFont12{FontSpec::Family::app, 12, FontSpec::Weight::semibold};
inline constexpr FontSpec systemFont17{FontSpec::Family::system, 17, FontSpec::Weight::regular};
inline constexpr FontSpec systemFont15{FontSpec::Family::system, 15, FontSpec::Weight::regular};
inline constexpr FontSpec systemFont12{FontSpec::Family::system, 12, FontSpec::Weight::regular};
inline constexpr FontSpec plainSystemFont12{FontSpec::Family::system, 12, FontSpec::Weight::platformDefault};
}  // namespace fonts

// A colour with red, green, blue and alpha in 0…1.
struct Color {
    double red, green, blue, alpha;
    static constexpr Color rgb255(int r, int g, int b, double alpha = 1.0)
    {
        return {r / 255.0, g / 255.0, b / 255.0, alpha};
    }
    bool operator==(const Color &) const = default;
};

namespace colors {
inline constexpr Color whiteColor{1, 1, 1, 1};
inline constexpr Color blackColor{0, 0, 0, 1};
inline constexpr Color backgroundBlack = Color::rgb255(9, 9, 11);
inline constexpr Color screenBlack = backgroundBlack;
inline constexpr Color panelBlack = backgroundBlack;
inline constexpr Color cellGray = Color::rgb255(34, 34, 34);
inline constexpr Color surfaceGray = cellGray;
inline constexpr Color controlGray = cellGray;
inline constexpr Color translucentGray = Color::rgb255(34, 34, 34, 0.5);
inline constexpr Color toolbarTranslucentGray = translucentGray;
inline constexpr Color overlayTranslucentGray = translucentGray;
inline constexpr Color menuTranslucentGray = translucentGray;
inline constexpr Color lightBlueGray = Color::rgb255(236, 237, 242);
inline constexpr Color lightWarmGray = Color::rgb255(232, 232, 230);
inline constexpr Color lightGray236 = Color::rgb255(236, 236, 236);
inline constexpr Color gray48 = Color::rgb255(48, 48, 48);
inline constexpr Color gray96 = Color::rgb255(96, 96, 96);
inline constexpr Color gray104 = Color::rgb255(104, 104, 104);
inline constexpr Color gray119 = Color::rgb255(119, 119, 119);
inline constexpr Color gray153{0.6, 0.6, 0.6, 1};
inline constexpr Color themeAccentClassic = Color::rgb255(46, 196, 221);
inline constexpr Color themeAccentGreen = Color::rgb255(199, 215, 24);
inline constexpr Color themeAccentOrange = Color::rgb255(255, 87, 15);
inline constexpr Color themeAccentBlue = Color::rgb255(30, 144, 255);
inline constexpr Color teal = Color::rgb255(47, 152, 170);
inline constexpr Color darkTeal = Color::rgb255(18, 95, 107);
inline constexpr Color alertRed = Color::rgb255(233, 41, 40);
inline constexpr Color levelRed = Color::rgb255(244, 67, 54);
inline constexpr Color levelOrange = Color::rgb255(244, 166, 54);
inline constexpr Color levelYellow = Color::rgb255(248, 231, 28);
inline constexpr Color levelGreen = Color::rgb255(175, 230, 159);
inline constexpr Color secondaryBlack = blackColor;
}  // namespace colors

// Notifications posted and observed around the preview's video player.
namespace notifications {
inline constexpr std::string_view videoStoppedPlayback = "VideoStoppedPlayback";
inline constexpr std::string_view videoPausedPlayback = "VideoPausedPlayback";
inline constexpr std::string_view videoResumedPlayback = "VideoResumedPlayback";
}  // namespace notifications

}  // namespace app
