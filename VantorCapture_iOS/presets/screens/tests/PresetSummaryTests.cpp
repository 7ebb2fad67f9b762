// The editor's summary of a preset, row by row, against rows written out by hand for
// each capture mode.
#include <App/PresetScreens/PresetSummary.h>

#include <gtest/gtest.h>

namespace {

using app::Preset;
using Rows = std::vector<std::pair<std::string, std::string>>;

// The size check does not end the test, so at(0) matters: on an empty list it throws and fails the
// case, where an unchecked index would read out of range.
Rows rowsOf(const Preset &preset)
{
    const auto sections = app::presetSections(preset);
    EXPECT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections.at(0).title, "Settings");
    return sections.at(0).settings;
}

// Searches the Y series first, then the W series, and throws for an unknown SKU, so a mistyped one
// fails the test instead of quietly testing another lens.
const app::VantorLensSpecification &lensWithSKU(const std::string &sku)
{
    for (const auto &lens : app::ySeriesLenses())
        if (lens.sku == sku)
            return lens;
    for (const auto &lens : app::wSeriesLenses())
        if (lens.sku == sku)
            return lens;
    throw std::runtime_error("no lens " + sku);
}

TEST(PresetSummary, EachModeListsItsRowsInOrder)
{
    // A draft has photo mode, flash off and no optional set, so whatever else a case expects comes
    // from the assignments that follow it.
    Preset photo = Preset::draft();
    photo.sensor = app::CameraSensor::front;
    photo.photoCodecType = camera::PhotoCodecType::heif;
    photo.shutterSpeed = appkit::MediaTime::make(1, 250);
    photo.iso = 400;
    photo.whiteBalanceTemp = 5600;
    photo.focus = 0.5f;
    photo.ev = -1.0f;
    photo.minBracketEV = -1.5f;
    photo.maxBracketEV = 2.0f;
    photo.flash = platform::capture::FlashMode::automatic;

    Preset video = Preset::draft();
    video.captureModeType = app::CaptureModeType::video;
    video.sensor = app::CameraSensor::ultraWide;
    video.vantorLensSpecification = lensWithSKU("401-124");
    video.resolution = camera::Resolution(3840, 2160);
    video.frameRate = app::VideoFrameRate(240);
    video.colorSpace = app::ColorSpace::hdr;
    video.colorProfile = patinor::ColorProfile::vantorLog;
    video.videoCodecMode = app::VideoCodecMode::proRes;
    // The three parts feed three rows: the path is shown as it stands, 0.75 becomes "75%" and true
    // becomes "Baked-in".
    video.lutSettings = app::StorableLUTSettings{{app::RelativeLUTFile::LUTBaseDirectory::user, "Film/Kodak.cube"},
                                                 0.75f, true};

    Preset bare = Preset::draft();
    bare.captureModeType = app::CaptureModeType::video;

    Preset slow = Preset::draft();
    slow.captureModeType = app::CaptureModeType::slowShutter;
    // The exposure length and the shutter speed are separate fields with their own rows. They
    // differ here on purpose of the check: "1.0 Second" comes from this option and "2 S" from the
    // time 2/1.
    slow.slowShutterOption = app::SlowShutterOptions{app::SlowShutterType::lightTrails,
                                                     app::SlowShutterExposureLength::oneSecond};
    slow.shutterSpeed = appkit::MediaTime::make(2, 1);
    slow.flash = platform::capture::FlashMode::on;

    Preset slowUnset = Preset::draft();
    slowUnset.captureModeType = app::CaptureModeType::slowShutter;

    Preset lapse = Preset::draft();
    lapse.captureModeType = app::CaptureModeType::timelapse;
    lapse.timelapseInterval = 2.0f;
    // Zero is a set value, shown as the infinity sign for a time-lapse without end; a positive
    // count such as 300 is shown as "300 frames".
    lapse.timelapseDuration = 0;
    lapse.timelapseEffect = app::SlowShutterType::motionBlur;

    // Copied after lapse is complete, so the mode carries over. Clearing the effect then has to
    // remove its row altogether, not leave it blank.
    Preset lapseFrames = lapse;
    lapseFrames.timelapseDuration = 300;
    lapseFrames.timelapseInterval = 0.5f;
    lapseFrames.resolution = camera::Resolution(1920, 1080);
    lapseFrames.timelapseEffect.reset();

    // These six rows close the list when flash is off and the other five values are unset. Cases
    // that set any of them spell out the full list instead.
    const Rows tail = {{"FLASH", "Off"}, {"SHUTTER SPEED", "Auto"}, {"ISO", "Auto"},
                       {"FOCUS", "Auto"}, {"WHITE BALANCE", "Auto"}, {"EV", "Auto"}};
    // Takes the head by value, so the rows are appended to a private copy and the shared tail
    // stays unchanged for the next case.
    const auto withTail = [&](Rows head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // An unset value shows in one of two ways. FORMAT, both EXPOSURE rows and the time-lapse
    // RESOLUTION stay with an empty text, while DEVICE LENS, the video rows and TIMELAPSE EFFECT
    // are left out.
    const struct {
        const char *what;
        Preset preset;
        Rows rows;
    } cases[] = {
        {"photo with every value",
         photo,
         {{"CAPTURE MODE", "Photo"}, {"DEVICE LENS", "Wide"}, {"VANTOR LENS", "No lens"}, {"FORMAT", "HEIF"},
          {"FLASH", "Auto"}, {"SHUTTER SPEED", "1/250 S"}, {"ISO", "400"}, {"FOCUS", "0.5"},
          {"WHITE BALANCE", "5600k"}, {"EV", "-1.0"}, {"MIN BRACKET EV", "-1.5"}, {"MAX BRACKET EV", "2.0"}}},
        {"photo without a format", Preset::draft(),
         withTail({{"CAPTURE MODE", "Photo"}, {"VANTOR LENS", "No lens"}, {"FORMAT", ""}})},
        {"video with every value",
         video,
         withTail({{"CAPTURE MODE", "Video"}, {"DEVICE LENS", "Ultrawide"}, {"VANTOR LENS", "Vantor Macro 24mm [Y-Series]"},
                   {"RESOLUTION", "4K"}, {"FPS", "240 FPS"}, {"COLOR SPACE", "HDR (Rec.2020)"},
                   {"COLOR PROFILE", "Log"}, {"VIDEO CODEC TYPE", "ProRes"}, {"LUT", "Film/Kodak.cube"},
                   {"LUT INTENSITY", "75%"}, {"LUT MODE", "Baked-in"}})},
        {"video with nothing set", bare, withTail({{"CAPTURE MODE", "Video"}, {"VANTOR LENS", "No lens"}})},
        {"slow shutter of two seconds",
         slow,
         {{"CAPTURE MODE", "Slow Shutter"}, {"VANTOR LENS", "No lens"}, {"EXPOSURE LENGTH", "1.0 Second"},
          {"EXPOSURE TYPE", "Light Trails"}, {"FLASH", "On"}, {"SHUTTER SPEED", "2 S"}, {"ISO", "Auto"},
          {"FOCUS", "Auto"}, {"WHITE BALANCE", "Auto"}, {"EV", "Auto"}}},
        {"slow shutter without options", slowUnset,
         withTail({{"CAPTURE MODE", "Slow Shutter"}, {"VANTOR LENS", "No lens"}, {"EXPOSURE LENGTH", ""},
                   {"EXPOSURE TYPE", ""}})},
        {"time-lapse without end", lapse,
         withTail({{"CAPTURE MODE", "Timelapse"}, {"VANTOR LENS", "No lens"}, {"RESOLUTION", ""}, {"INTERVAL", "2.0s"},
                   {"DURATION", "\u221E"}, {"TIMELAPSE EFFECT", "Motion Blur"}})},
        {"time-lapse of 300 frames", lapseFrames,
         withTail({{"CAPTURE MODE", "Timelapse"}, {"VANTOR LENS", "No lens"}, {"RESOLUTION", "1080P"},
                   {"INTERVAL", "0.5s"}, {"DURATION", "300 frames"}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Whole vectors are compared, so a missing, extra or misplaced row fails as surely as a
        // wrong text.
        EXPECT_EQ(rowsOf(c.preset), c.rows);
    }
}

// Equal times must read alike whatever their timescale: 10/2500 reduces to "1/250 S" and 4000/1000
// to "4 S". From one second up the text is a number of seconds, with a fraction where needed, so
// 3/2 gives "1.5 S".
TEST(PresetSummary, ShutterTextsComeFromValueAndTimescale)
{
    const struct {
        std::int64_t value;
        std::int32_t timescale;
        const char *text;
    } cases[] = {
        {1, 250, "1/250 S"}, {10, 2500, "1/250 S"}, {1, 2, "1/2 S"}, {1, 3, "1/3 S"},
        {2, 1, "2 S"},       {4000, 1000, "4 S"},   {3, 2, "1.5 S"}, {1, 1, "1 S"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // A missing text turns into "none", which matches no row of the table, so it fails as an
        // ordinary mismatch.
        EXPECT_EQ(app::shutterSpeedText(appkit::MediaTime::make(c.value, c.timescale)).value_or("none"), c.text);
    }
    // An invalid time and a zero exposure have no text at all, and callers must handle the empty
    // result.
    EXPECT_FALSE(app::shutterSpeedText(appkit::MediaTime::invalid()));
    EXPECT_FALSE(app::shutterSpeedText(appkit::MediaTime::make(0, 1)));
}

// The rest of each word is lowered as well, which is why "ultraWide" becomes "Ultrawide" and
// "5600K" becomes "5600k", the spellings the rows above expect.
TEST(PresetSummary, CapitalizedTakesEveryWord)
{
    EXPECT_EQ(app::capitalized("slow shutter"), "Slow Shutter");
    EXPECT_EQ(app::capitalized("LIGHT TRAILS"), "Light Trails");
    EXPECT_EQ(app::capitalized("5600K"), "5600k");
    EXPECT_EQ(app::capitalized("ultraWide"), "Ultrawide");
    EXPECT_EQ(app::capitalized(""), "");
}

}  // namespace
