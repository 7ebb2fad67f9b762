/*
 * Checks how a choice of the top menus is presented and compared: its icon name, its title, the
 * button that offers it, and the equality built on these three. The first two tests walk tables of
 * plain values, each converted to a TopSelectionOption, so adding a case means adding a row. The
 * menus mark their buttons with the same isEqual, so the equality table also fixes which button
 * appears selected for a given value. The last test covers the colour button, whose single icon
 * stands for two settings.
 */
#include <App/TopOptions/TopSelectionOption.h>

#include <gtest/gtest.h>

namespace app {
namespace {

using platform::capture::FlashMode;

// Icons and titles of every kind of choice, and the button that offers it.
TEST(TopSelectionOption, IconTitleAndButtonOfEveryKind)
{
    struct Case {
        TopSelectionOption option;
        // An empty entry is an expectation too: the lookup must then return no value at all, which
        // differs from returning an empty string.
        std::optional<std::string> image, title;
        TopToolbarButtonType button;
    };
    using T = TopToolbarButtonType;
    // Values outside the offered set behave differently by kind: a timer of 5 s falls back to
    // "ico_timer_off", while a frame rate of 12 gets neither icon nor title.
    const Case cases[] = {
        {TimedShotState::on(3), "ico_timer_3s", {}, T::timer},
        {TimedShotState::on(10), "ico_timer_10s", {}, T::timer},
        {TimedShotState::on(5), "ico_timer_off", {}, T::timer},
        {TimedShotState::repeating(3), "ico_timer_off", {}, T::timer},
        {TimedShotState::off(), "ico_timer_off", {}, T::timer},
        {camera::PhotoCodecType::jpeg, "ico_format_jpg", {}, T::photoFormat},
        {camera::PhotoCodecType::proRaw, "ico_format_proraw", {}, T::photoFormat},
        {ColorSpace::appleLog, "ico_color_apple_log", {}, T::color},
        {patinor::ColorProfile::vantorLog, "ico_profile_log", {}, T::color},
        {patinor::ColorProfile::none, {}, {}, T::color},
        {camera::Resolution(3840, 2160), "ico_res_4k", {}, T::resolution},
        {camera::Resolution(0, 0), "max", {}, T::resolution},
        {camera::Resolution(2560, 1080), {}, {}, T::resolution},
        {VideoFrameRate(240), "ico_fps_240", {}, T::fps},
        {VideoFrameRate(12), {}, {}, T::fps},
        {FlashMode::automatic, "ico_flash_auto", {}, T::flash},
        {GimbalRowOption::disconnect, {}, "Disconnect Device", T::gimbal},
        {GimbalRowOption::settings, {}, "Osmo Settings", T::gimbal},
        {MotivDspMode{2}, {}, "General", T::shureMOTIV},
        {MotivDspMode{4}, {}, "Flat", T::shureMOTIV},
        {MotivDspMode{5}, {}, {}, T::shureMOTIV},   // a preset without a title
        {MotivDspMode{7}, {}, {}, T::shureMOTIV},   // beyond the SDK's table
        {MotivPolarPattern{0}, "stereo_icon", {}, T::shureMOTIV},
        {MotivPolarPattern{1}, {}, {}, T::shureMOTIV},
        {MotivPolarPattern{3}, "mono-cardioid", {}, T::shureMOTIV},
        {MotivStereoWidth{0}, {}, "0°", T::shureMOTIV},
        {MotivStereoWidth{8}, {}, "120°", T::shureMOTIV},
        {MotivStereoWidth{11}, {}, {}, T::shureMOTIV},
    };
    for (const auto &c : cases) {
        // Names the failing row by its icon, else its title. Rows can share a trace: on(5),
        // repeating(3) and off() all read "ico_timer_off".
        SCOPED_TRACE(c.image.value_or(c.title.value_or("(empty)")));
        EXPECT_EQ(optionImage(c.option), c.image);
        EXPECT_EQ(optionTitle(c.option), c.title);
        EXPECT_EQ(optionButtonType(c.option), c.button);
    }
}

// Same button, same title, same icon: the same choice, whatever the value's type.
TEST(TopSelectionOption, EqualityIsByButtonTitleAndIcon)
{
    struct Case {
        TopSelectionOption a, b;
        bool equal;
    };
    // Covers both ways to be equal without being the same value, a shared icon and a shared lack
    // of icon and title, and the button kind that keeps two blank choices of different menus
    // apart.
    const Case cases[] = {
        {TimedShotState::on(5), TimedShotState::off(), true},  // both show "ico_timer_off"
        {TimedShotState::repeating(5), TimedShotState::off(), true},
        {TimedShotState::on(3), TimedShotState::repeating(3), false},
        {camera::PhotoCodecType::raw, camera::PhotoCodecType::proRaw, false},
        {camera::PhotoCodecType::raw, camera::PhotoCodecType::raw, true},
        {ColorSpace::standard, patinor::ColorProfile::flat, false},
        {ColorSpace::standard, patinor::ColorProfile::none, false},  // one icon missing
        {GimbalRowOption::settings, GimbalRowOption::settings, true},
        {GimbalRowOption::settings, GimbalRowOption::disconnect, false},
        {VideoFrameRate(12), VideoFrameRate(6), true},  // two empty buttons of one menu
        {VideoFrameRate(12), camera::Resolution(2560, 1080), false},  // empty, but other buttons
        {FlashMode::off, FlashMode::on, false},
        {MotivDspMode{4}, MotivDspMode{4}, true},
        {MotivDspMode{4}, MotivDspMode{2}, false},
        {MotivDspMode{5}, MotivDspMode{6}, true},  // both without a title
        {MotivPolarPattern{0}, MotivPolarPattern{2}, false},
        {MotivStereoWidth{8}, MotivDspMode{4}, false},  // one button, other titles
        {MotivPolarPattern{1}, MotivDspMode{5}, true},  // one button, both empty
    };
    for (const auto &c : cases) {
        // The message prints icons only, so choices that have just a title, such as the gimbal's,
        // show as "-".
        EXPECT_EQ(isEqual(c.a, c.b), c.equal) << optionImage(c.a).value_or("-") << " / " << optionImage(c.b).value_or("-");
        // The swapped call checks that the comparison is symmetric.
        EXPECT_EQ(isEqual(c.b, c.a), c.equal);
    }
}

TEST(TopSelectionOption, ColourButtonShowsTheProfileOverTheSpace)
{
    // The profile `none` has no icon of its own, so the colour space decides; with a real profile
    // the space has no effect on the name.
    EXPECT_EQ(colorButtonIconName(patinor::ColorProfile::none, ColorSpace::hdr), "ico_color_hdr");
    EXPECT_EQ(colorButtonIconName(patinor::ColorProfile::flat, ColorSpace::hdr), "ico_profile_flat");
    EXPECT_EQ(colorButtonIconName(patinor::ColorProfile::vantorLog, ColorSpace::standard), "ico_profile_log");
}

}  // namespace
}  // namespace app
