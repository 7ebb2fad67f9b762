/*
 * Maps each menu choice to its icon name, its title and its toolbar button, and derives equality
 * from those three. optionImage and optionButtonType visit the variant with one handler per
 * alternative, while optionTitle tests only the alternatives that can have a title. isEqual
 * compares the results and not the stored values, so a change to an icon or title here also
 * changes which choices count as the same.
 */
#include <App/TopOptions/TopSelectionOption.h>

#include <App/AudioModel/MotivSdk.h>

#include <algorithm>

namespace app {

namespace {
// Joins several lambdas into one visitor by inheriting all their call operators. An alternative
// that no lambda accepts does not compile, so a type added to TopSelectionOption must be handled
// in both visits below.
template<typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} deduce its base types from the lambdas given to it.
template<typename... F>
Overloaded(F...) -> Overloaded<F...>;

// The SDK's tables give an empty text for a known value without a title or an icon.
std::optional<std::string> nonEmpty(std::optional<std::string> text)
{
    // An unknown value arrives as nullopt and passes through unchanged. Turning "" into nullopt
    // too gives callers a single test for "nothing to show".
    if (text && text->empty())
        return std::nullopt;
    return text;
}
}  // namespace

std::string timerIconName(const TimedShotState &state)
{
    // The seconds count only while the timer is on; on(5), for example, falls through to the off
    // icon.
    if (state.kind == TimedShotState::Kind::on) {
        if (state.seconds == 3)
            return "ico_timer_3s";
        if (state.seconds == 10)
            return "ico_timer_10s";
    }
    return "ico_timer_off";
}

std::optional<std::string> optionImage(const TopSelectionOption &option)
{
    // std::visit needs the same return type from every handler, so those that return string
    // literals or nullopt spell out the optional.
    return std::visit(
        Overloaded{
            [](const TimedShotState &s) -> std::optional<std::string> { return timerIconName(s); },
            [](camera::PhotoCodecType t) -> std::optional<std::string> {
                switch (t) {
                case camera::PhotoCodecType::jpeg: return "ico_format_jpg";
                case camera::PhotoCodecType::heif: return "ico_format_heif";
                case camera::PhotoCodecType::tiff: return "ico_format_tiff";
                case camera::PhotoCodecType::raw: return "ico_format_raw";
                case camera::PhotoCodecType::proRaw: return "ico_format_proraw";
                }
                // Reached only by a value that matches no enumerator. The switches have no
                // default, so a compiler can warn when a new enumerator is left out.
                return std::nullopt;
            },
            [](ColorSpace s) -> std::optional<std::string> {
                switch (s) {
                case ColorSpace::standard: return "ico_color_standard";
                case ColorSpace::hdr: return "ico_color_hdr";
                case ColorSpace::wide: return "ico_color_wide";
                case ColorSpace::appleLog: return "ico_color_apple_log";
                }
                return std::nullopt;
            },
            [](patinor::ColorProfile p) -> std::optional<std::string> {
                switch (p) {
                // No icon and no title either, yet it still differs from every listed colour
                // space, since each of those has an icon.
                case patinor::ColorProfile::none: return std::nullopt;
                case patinor::ColorProfile::flat: return "ico_profile_flat";
                case patinor::ColorProfile::vantorLog: return "ico_profile_log";
                }
                return std::nullopt;
            },
            [](const camera::Resolution &r) -> std::optional<std::string> {
                // The icon follows the preset and not the dimensions.
                switch (r.preset()) {
                case camera::ResolutionPreset::p720: return "ico_res_720";
                case camera::ResolutionPreset::p1080: return "ico_res_1080";
                case camera::ResolutionPreset::p2160: return "ico_res_4k";
                case camera::ResolutionPreset::max: return "max";
                // With neither icon nor title, any two custom resolutions count as equal in
                // isEqual.
                case camera::ResolutionPreset::custom: return std::nullopt;
                }
                return std::nullopt;
            },
            [](const VideoFrameRate &f) -> std::optional<std::string> {
                constexpr int kRatesWithIcons[] = {24, 25, 30, 48, 50, 60, 120, 240};
                // The name is built only for rates in the list: 60 gives "ico_fps_60", while 100
                // gives none. Adding a rate here requires an asset of the matching name.
                if (std::ranges::find(kRatesWithIcons, f.fps) == std::end(kRatesWithIcons))
                    return std::nullopt;
                return "ico_fps_" + std::to_string(f.fps);
            },
            [](platform::capture::FlashMode m) -> std::optional<std::string> {
                switch (m) {
                case platform::capture::FlashMode::off: return "ico_flash_off";
                case platform::capture::FlashMode::on: return "ico_flash_on";
                case platform::capture::FlashMode::automatic: return "ico_flash_auto";
                }
                return std::nullopt;
            },
            [](GimbalRowOption) -> std::optional<std::string> { return std::nullopt; },
            [](MotivDspMode) -> std::optional<std::string> { return std::nullopt; },
            [](MotivPolarPattern p) { return nonEmpty(motiv::polarPatternImage(p.raw)); },
            [](MotivStereoWidth) -> std::optional<std::string> { return std::nullopt; },
        },
        option);
}

std::optional<std::string> optionTitle(const TopSelectionOption &option)
{
    // Types not tested here fall through to nullopt, which means they are drawn by icon or have
    // nothing to show.
    if (const auto *row = std::get_if<GimbalRowOption>(&option))
        return *row == GimbalRowOption::disconnect ? "Disconnect Device" : "Osmo Settings";
    // The title comes from the SDK's table, and nonEmpty treats an empty entry like an unknown raw
    // value.
    if (const auto *mode = std::get_if<MotivDspMode>(&option))
        return nonEmpty(motiv::dspModeTitle(mode->raw));
    if (const auto *width = std::get_if<MotivStereoWidth>(&option))
        return nonEmpty(motiv::stereoWidthTitle(width->raw));
    return std::nullopt;
}

TopToolbarButtonType optionButtonType(const TopSelectionOption &option)
{
    using T = TopToolbarButtonType;
    // Several types may share one button: colour spaces and profiles both belong to color, and the
    // three microphone types to shureMOTIV. The button alone therefore does not tell two options
    // apart.
    return std::visit(Overloaded{
                          [](const TimedShotState &) { return T::timer; },
                          [](camera::PhotoCodecType) { return T::photoFormat; },
                          [](ColorSpace) { return T::color; },
                          [](patinor::ColorProfile) { return T::color; },
                          [](const camera::Resolution &) { return T::resolution; },
                          [](const VideoFrameRate &) { return T::fps; },
                          [](platform::capture::FlashMode) { return T::flash; },
                          [](GimbalRowOption) { return T::gimbal; },
                          [](MotivDspMode) { return T::shureMOTIV; },
                          [](MotivPolarPattern) { return T::shureMOTIV; },
                          [](MotivStereoWidth) { return T::shureMOTIV; },
                      },
                      option);
}

// Two empty optionals compare equal, so a missing title or icon matches another missing one. Timer
// states on(5) and on(7) are equal, as both give "ico_timer_off" and no title. ColorSpace::hdr and
// ColorProfile::flat share the color button but differ by icon.
bool isEqual(const TopSelectionOption &a, const TopSelectionOption &b)
{
    // Same button, then the same title (both or neither), then the same icon (both
    // or neither; icons of one asset name are one image).
    return optionButtonType(a) == optionButtonType(b) && optionTitle(a) == optionTitle(b) &&
           optionImage(a) == optionImage(b);
}

std::optional<std::string> colorButtonIconName(patinor::ColorProfile profile, ColorSpace space)
{
    // A profile takes precedence over the space: flat with hdr gives "ico_profile_flat", none with
    // hdr gives "ico_color_hdr". The test is needed because optionImage has no icon for the
    // profile none.
    if (profile != patinor::ColorProfile::none)
        return optionImage(profile);
    return optionImage(space);
}

}  // namespace app
