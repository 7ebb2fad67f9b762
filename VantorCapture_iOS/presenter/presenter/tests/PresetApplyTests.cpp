// Presets applied through the presenter on the simulated phone: the settings they
// write, the mode they switch to, the camera values they set (within the camera's
// limits), and the preset of the current settings.

#include <App/Presenter/CameraPresenter.h>

#include <App/CaptureModes/TimelapseCaptureMode.h>
#include <App/PresetStore/LensForDistortionCorrection.h>
#include <App/Settings/KeyValueStore.h>

#include "CaptureModeFixture.h"
#include "PhotoTestSupport.h"

namespace app_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using AdjustmentKind = AdjustmentControlType::Kind;

// Records which effect the presenter selects on the toolbar, in order, so a test can look at the
// first and the latest choice.
class EffectToolbar : public CameraPresenterBottomToolbarDelegate {
public:
    std::vector<std::string> calls;
    // Writes the enum's number: motionBlur reads "effect 0".
    void selectEffectOption(SlowShutterType type) override { calls.push_back(fmt::format("effect {}", int(type))); }
    void selectNoEffectOption() override { calls.push_back("no effect"); }
};

// Gives each test a presenter in a prepared mode, over in-memory settings and folders of its own.
// Tests build a preset with preset(), run it through apply() and then read settings_, the
// presenter or toolbar_.
class PresetApplyTest : public CaptureModeFixture {
protected:
    void SetUp() override
    {
        CaptureModeFixture::SetUp();
        root_ = photo_test::freshRoot("vantor-presets-apply");
        storage_ = std::make_unique<FileStorage>(photo_test::storageFolders(root_));
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        makePresenter(settings_, std::make_shared<CameraRollStorageProvider>(*storage_));
        toolbar_ = std::make_shared<EffectToolbar>();
        // Attached before the first mode is prepared, so whatever the toolbar is told during that
        // is in its list too.
        presenter_->setBottomToolbarDelegate(toolbar_);
        bool done = false;
        // The completion writes to a local, so the wait below has to see it before SetUp returns.
        presenter_->reloadCurrentCaptureMode([&](auto) { done = true; });
        EXPECT_TRUE(waitFor(done));
        settle();
    }
    void TearDown() override
    {
        // The base goes first, so the folders are still there while it winds down.
        CaptureModeFixture::TearDown();
        fs::remove_all(root_);
    }
    // Applies the preset and waits for its completion (after the camera values).
    void apply(const Preset &preset)
    {
        // A count instead of a flag: the settle and drain after the wait give a second completion
        // the chance to show up, and the last line would catch it. A failed ASSERT here leaves
        // only this helper; the calling test goes on.
        int completions = 0;
        presenter_->applyPreset(preset, [&] { ++completions; });
        ASSERT_TRUE(pumpUntil([&] { return completions > 0; }));
        settle();
        MainQueue::drain();
        EXPECT_EQ(completions, 1);
    }
    static Preset preset(CaptureModeType mode)
    {
        Preset p = Preset::draft();
        // Differs from the name makePresetFromCurrentSettings() gives, so a test can tell the two
        // presets apart.
        p.name = "Test";
        p.captureModeType = mode;
        return p;
    }
    std::vector<std::string> generalLog() const
    {
        std::vector<std::string> out;
        // Reads from the epoch on, so the whole log of the process counts, including messages of
        // tests that ran before in it. Finding a line shows that it was logged, not which test did
        // it.
        const auto entries = platform::log::LogStore::currentProcess().entries(
            std::chrono::system_clock::time_point{},
            [](const platform::log::Entry &e) { return e.subsystem == "com.vantor.capture.general"; });
        // If the log can't be read, the result is empty.
        for (const auto &e : entries.value_or(std::vector<platform::log::Entry>{}))
            out.push_back(e.message);
        return out;
    }

    fs::path root_;
    std::unique_ptr<FileStorage> storage_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<EffectToolbar> toolbar_;
};

TEST_F(PresetApplyTest, TheSlowMoDefaultRecordsAt240WithItsShutterAndISO)
{
    const auto defaults = PresetModel::defaultPresets();
    const auto slowMo = std::ranges::find_if(defaults, [](const Preset &p) { return p.name == "Slow Mo"; });
    // Stops here if no default has that name, as the next line dereferences the iterator.
    ASSERT_NE(slowMo, defaults.end());
    apply(*slowMo);
    EXPECT_EQ(presenter_->currentCaptureMode()->captureModeType(), CaptureModeType::video);
    EXPECT_EQ(settings_->video().frameRate(), VideoFrameRate(240));
    EXPECT_EQ(settings_->video().resolution(), camera::Resolution(1920, 1080));
    // The shutter and ISO pair makes both manual and leaves the exposure bias automatic, like
    // "shutter and ISO" in TheExposureRule.
    EXPECT_TRUE(presenter_->isShutterSpeedManual());
    EXPECT_TRUE(presenter_->isISOManual());
    EXPECT_FALSE(presenter_->isExposureManual());
    const auto log = generalLog();
    EXPECT_NE(std::ranges::find(log, "Setting preset with mode: Video"), log.end());
}

TEST_F(PresetApplyTest, ALogProfileSetsTheStandardCodecAndColourSpace)
{
    Preset p = preset(CaptureModeType::video);
    // The log profile wins over the other two fields: appleLog and proRes are asked for below, yet
    // both settings end as standard, while the profile itself is stored as given.
    p.colorProfile = patinor::ColorProfile::vantorLog;
    p.colorSpace = ColorSpace::appleLog;
    p.videoCodecMode = VideoCodecMode::proRes;
    apply(p);
    EXPECT_EQ(settings_->video().colorSpace(), ColorSpace::standard);
    EXPECT_EQ(settings_->video().videoCodecMode(), VideoCodecMode::standard);
    EXPECT_EQ(settings_->video().colorProfile(), patinor::ColorProfile::vantorLog);
}

TEST_F(PresetApplyTest, TimelapseEffects)
{
    // Stored beforehand so that a preset without an effect can be seen to leave the options alone.
    const SlowShutterOptions before{SlowShutterType::lightTrails, SlowShutterExposureLength::oneSecond};
    settings_->slowShutter().setSlowShutterOptions(before);
    Preset noEffect = preset(CaptureModeType::timelapse);
    noEffect.timelapseInterval = 2;
    noEffect.timelapseDuration = 40;
    apply(noEffect);
    EXPECT_EQ(settings_->slowShutter().slowShutterOptions(), before);
    ASSERT_FALSE(toolbar_->calls.empty());
    EXPECT_EQ(toolbar_->calls.front(), "no effect");
    auto timelapse = std::dynamic_pointer_cast<TimelapseCaptureMode>(presenter_->currentCaptureMode());
    ASSERT_TRUE(timelapse);
    EXPECT_EQ(timelapse->timelapseFrameInterval(), 2.0);
    // The duration is a number of frames, not seconds: an interval of 2 with a duration of 40
    // gives 40 frames, not 20.
    EXPECT_EQ(timelapse->timelapseFramesToCapture(), 40);

    Preset withEffect = preset(CaptureModeType::timelapse);
    withEffect.timelapseEffect = SlowShutterType::motionBlur;
    apply(withEffect);
    // An effect replaces the whole pair: the length turns from oneSecond to bulb although the
    // preset names only the type.
    EXPECT_EQ(settings_->slowShutter().slowShutterOptions(),
              (SlowShutterOptions{SlowShutterType::motionBlur, SlowShutterExposureLength::bulb}));
    // The list still holds the first preset's calls, hence the last entry.
    EXPECT_EQ(toolbar_->calls.back(), "effect 0");
}

TEST_F(PresetApplyTest, TheExposureRule)
{
    struct Case {
        const char *what;
        std::optional<float> iso, ev;
        std::optional<appkit::MediaTime> shutter;
        bool shutterManual, isoManual, exposureManual;
    };
    // Shutter and ISO turn manual only as a pair; either one alone leaves both automatic. EV
    // decides the exposure flag by itself, whatever the other two are.
    const Case cases[] = {
        {"ISO alone", 100.0f, std::nullopt, std::nullopt, false, false, false},
        {"shutter alone", std::nullopt, std::nullopt, appkit::MediaTime::make(1, 100), false, false, false},
        {"shutter and ISO", 100.0f, std::nullopt, appkit::MediaTime::make(1, 100), true, true, false},
        {"EV alone", std::nullopt, 0.5f, std::nullopt, false, false, true},
        {"all three", 100.0f, 0.5f, appkit::MediaTime::make(1, 100), true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every control starts manual, so a false below means the preset put it back to automatic.
        // With "ISO alone", ISO begins manual and ends automatic despite its value of 100.
        presenter_->setManualControl(AdjustmentControlType{AdjustmentKind::iso, std::nullopt}, true);
        presenter_->setManualControl(AdjustmentControlType{AdjustmentKind::shutterSpeed, std::nullopt}, true);
        presenter_->setManualControl(AdjustmentControlType{AdjustmentKind::exposure, std::nullopt}, true);
        Preset p = preset(CaptureModeType::photo);
        p.iso = c.iso;
        p.ev = c.ev;
        p.shutterSpeed = c.shutter;
        apply(p);
        EXPECT_EQ(presenter_->isShutterSpeedManual(), c.shutterManual);
        EXPECT_EQ(presenter_->isISOManual(), c.isoManual);
        EXPECT_EQ(presenter_->isExposureManual(), c.exposureManual);
    }
}

TEST_F(PresetApplyTest, ValuesFromOutsideAreKeptWithinTheCamerasLimits)
{
    const auto &cam = camera();
    const auto iso = cam.isoLimits();
    const auto bias = cam.exposureBiasLimits();
    const auto shutter = cam.shutterSpeedLimits();
    // The limits are optional and are dereferenced from here on.
    ASSERT_TRUE(iso && bias && shutter);
    Preset p = preset(CaptureModeType::photo);
    p.iso = 1.0e9f;
    p.shutterSpeed = appkit::MediaTime::make(1, 1000000000);
    p.ev = -1000;
    p.focus = 7;
    p.whiteBalanceTemp = -5;
    // The bracket ends are both out of range and the wrong way round. They come back as the bias
    // minimum and maximum, so the lower end stays below the upper one.
    p.minBracketEV = 50;
    p.maxBracketEV = -50;
    p.timelapseInterval = 0;
    p.timelapseDuration = -3;
    const Preset kept = presenter_->presetWithinCameraLimits(p);
    EXPECT_EQ(kept.iso, iso->max);
    EXPECT_EQ(kept.ev, bias->min);
    EXPECT_EQ(kept.focus, 1.0f);
    EXPECT_EQ(kept.whiteBalanceTemp, 1800.0f);
    EXPECT_EQ(kept.minBracketEV, bias->min);
    EXPECT_EQ(kept.maxBracketEV, bias->max);
    // An interval of 0 is raised to 0.1, so it never stays zero, whereas the duration of -3 may
    // become 0.
    EXPECT_FLOAT_EQ(*kept.timelapseInterval, 0.1f);
    EXPECT_EQ(kept.timelapseDuration, 0);
    ASSERT_TRUE(kept.shutterSpeed);
    // Compares the times as lengths, since one length can be written with different value and
    // timescale, as 1/100 and 10/1000.
    EXPECT_EQ(compare(platform::media::Time::make(kept.shutterSpeed->value, kept.shutterSpeed->timescale), shutter->min),
              0);
    // A shutter time that is invalid or negative is dropped, not moved to the nearest limit as the
    // billionth of a second above is.
    Preset invalid = p;
    invalid.shutterSpeed = appkit::MediaTime::invalid();
    EXPECT_FALSE(presenter_->presetWithinCameraLimits(invalid).shutterSpeed);
    invalid.shutterSpeed = appkit::MediaTime::make(-1, 100);
    EXPECT_FALSE(presenter_->presetWithinCameraLimits(invalid).shutterSpeed);

    // Applied, the camera gets the kept values.
    p.ev.reset();
    // Passes the raw preset, not `kept`, so applying has to do the limiting itself.
    apply(p);
    // The camera reaches its ISO some time after the completion, so this pumps until it is within
    // 1 of the maximum.
    ASSERT_TRUE(pumpUntil([&] { return cam.iso() && std::abs(*cam.iso() - iso->max) < 1; }, 30ms));
    // A missing lens position counts as 2 and fails the check.
    EXPECT_LE(cam.lensPosition().value_or(2), 1.0f);
}

TEST_F(PresetApplyTest, ThePresetOfTheCurrentSettings)
{
    Preset p = preset(CaptureModeType::video);
    p.frameRate = VideoFrameRate(24);
    p.resolution = camera::Resolution(1920, 1080);
    p.shutterSpeed = appkit::MediaTime::make(1, 50);
    p.iso = 200;
    apply(p);
    const Preset current = presenter_->makePresetFromCurrentSettings();
    // The new preset carries the draft's name, not the "Test" of the preset just applied.
    EXPECT_EQ(current.name, "draft-preset");
    EXPECT_EQ(current.order, 0);
    EXPECT_EQ(current.captureModeType, CaptureModeType::video);
    EXPECT_EQ(current.sensor, CameraSensor::wide);
    EXPECT_TRUE(current.iso && current.shutterSpeed) << "the manual exposure is in it";
    ASSERT_TRUE(current.frameRate);
    EXPECT_GE(current.frameRate->fps, 1);
    EXPECT_TRUE(current.resolution);
    // An empty field stands for an automatic control, which is why ISO and shutter, set by the
    // pair above, are present.
    EXPECT_FALSE(current.whiteBalanceTemp) << "white balance is automatic";
    EXPECT_TRUE(encodePreset(current)) << "it can be stored";
}

TEST(LensForDistortionCorrection, TheTwoFisheyesOnly)
{
    const auto &w = wSeriesLenses();
    EXPECT_EQ(lensForDistortionCorrection(w[4]), patinor::LensForDistortionCorrectionType::Fisheye15mm);
    EXPECT_EQ(lensForDistortionCorrection(w[3]), patinor::LensForDistortionCorrectionType::Fisheye14mm);
    EXPECT_EQ(lensForDistortionCorrection(ySeriesLenses()[4]), patinor::LensForDistortionCorrectionType::Fisheye14mm);
    // A copy of the 14 mm fisheye with only its focal length changed: at 16 mm no correction is
    // found, so being a fisheye of this series is not enough.
    VantorLensSpecification sixteen = w[3];
    sixteen.specs.focalLength = 16;
    EXPECT_FALSE(lensForDistortionCorrection(sixteen));
    EXPECT_FALSE(lensForDistortionCorrection(w[0]));
}

}  // namespace
}  // namespace app_test
