// The presenter's side of the top toolbar over the simulated phone: menus open and
// close by their buttons, a choice closes the menu and reaches the mode, the
// settings and the camera, and the flash, colour and burst rules hold.

#include <App/Presenter/CameraPresenter.h>

#include <App/Settings/KeyValueStore.h>

#include "CameraModelFixture.h"

namespace app_test {
namespace {

using T = TopToolbarButtonType;
using platform::capture::FlashMode;
using platform::capture::TorchMode;

class Toolbar : public CameraPresenterTopToolbarDelegate, public CameraPresenterHeaderMessagingDelegate {
public:
    std::vector<std::string> calls, headers;
    std::map<T, std::string> images;
    void showTopToolbarMenu(T t) override { calls.push_back(fmt::format("show {}", int(t))); }
    void hideTopToolbarMenu() override { calls.push_back("hide"); }
    void scrollTopToolbarToButton(T t) override { calls.push_back(fmt::format("scroll {}", int(t))); }
    void setTopToolbarButtonSelected(T t, bool s) override { calls.push_back(fmt::format("select {} {}", int(t), s)); }
    void setTopToolbarButtonImage(T t, const std::string &name) override { images[t] = name; }
    void updateColorButton(patinor::ColorProfile p, ColorSpace s) override { images[T::color] = *colorButtonIconName(p, s); }
    void showQuickHeaderMessage(const std::string &text) override { headers.push_back(text); }
};

class TopToolbarActionsTest : public CameraModelTest {
protected:
    void SetUp() override
    {
        CameraModelTest::SetUp();
        model_.reset();
        operations_.reset();
        settle();
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        toolbar_ = std::make_shared<Toolbar>();
    }
    void TearDown() override
    {
        presenter_.reset();
        settle();
        model_ = CameraModel::make();  // the base fixture stops its camera
        CameraModelTest::TearDown();
    }
    void start(CaptureModeType type)
    {
        CameraPresenter::Environment env;
        env.deviceModelName = "iPhone 13 Pro Max";
        env.appVersion = "5.0.0";
        env.registerForCaptureIntents = false;
        env.makeCameraModel = [this] {
            return CameraModel::make([this](const std::shared_ptr<camera::Camera> &camera) {
                operations_ = std::make_shared<RefusingOperations>(camera);
                return operations_;
            });
        };
        presenter_ = CameraPresenter::make(CaptureModeType::photo, settings_, std::make_shared<CameraRollStorageProvider>(), env);
        presenter_->setTopToolbarDelegate(toolbar_);
        presenter_->setHeaderMessagingDelegate(toolbar_);
        bool done = false;
        presenter_->changeCaptureMode(type, [&](auto error) {
            EXPECT_FALSE(error);
            done = true;
        });
        ASSERT_TRUE(waitFor(done));
        settle();
        toolbar_->calls.clear();
    }
    void choose(const TopSelectionOption &option)
    {
        const T type = optionButtonType(option);
        presenter_->selectTopToolButton(type);
        presenter_->topToolbarOptionSelected(option, type);
        settle();
    }
    camera::Camera &camera() { return *presenter_->cameraModel()->camera(); }

    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<Toolbar> toolbar_;
    std::shared_ptr<CameraPresenter> presenter_;
};

TEST_F(TopToolbarActionsTest, AButtonOpensItsMenuAndClosesItAgain)
{
    start(CaptureModeType::photo);
    auto &calls = toolbar_->calls;
    presenter_->selectTopToolButton(T::none);
    EXPECT_TRUE(calls.empty()) << "none twice does nothing";
    presenter_->selectTopToolButton(T::timer);
    EXPECT_EQ(calls, (std::vector<std::string>{"scroll 0", "show 0"}));
    EXPECT_EQ(presenter_->selectedTopToolButton(), T::timer);
    presenter_->selectTopToolButton(T::flash);  // another button: its menu replaces the first
    presenter_->selectTopToolButton(T::flash);
    EXPECT_EQ(calls, (std::vector<std::string>{"scroll 0", "show 0", "scroll 5", "show 5", "select 5 false", "hide"}));
    EXPECT_EQ(presenter_->selectedTopToolButton(), T::none);
    calls.clear();
    presenter_->closeTopToolbarMenu();
    EXPECT_TRUE(calls.empty());
    presenter_->selectTopToolButton(T::photoFormat);
    presenter_->closeTopToolbarMenu();
    EXPECT_EQ(calls, (std::vector<std::string>{"scroll 1", "show 1", "select 1 false", "hide"}));
}

// Photo mode: each choice closes its menu and lands in the settings, the mode and
// the camera; the flash choice never lights the torch here.
TEST_F(TopToolbarActionsTest, PhotoChoicesCloseTheMenuAndApply)
{
    start(CaptureModeType::photo);
    choose(TimedShotState::on(3));
    EXPECT_EQ(settings_->shared().shotTimerState(), TimedShotState::on(3));
    EXPECT_EQ(toolbar_->images[T::timer], "ico_timer_3s");
    EXPECT_EQ(toolbar_->calls, (std::vector<std::string>{"scroll 0", "show 0", "select 0 false", "hide"}));
    EXPECT_EQ(presenter_->selectedTopToolButton(), T::none);

    choose(camera::PhotoCodecType::jpeg);
    EXPECT_EQ(settings_->photo().photoCodec(), camera::PhotoCodecType::jpeg);
    EXPECT_EQ(camera().photoCodec().type(), camera::PhotoCodecType::jpeg);

    for (const FlashMode flash : {FlashMode::on, FlashMode::automatic, FlashMode::off}) {
        choose(flash);
        EXPECT_EQ(settings_->shared().flashMode(), flash);
        EXPECT_EQ(int(settings_->shared().torchMode()), int(flash)) << "one choice for both";
        EXPECT_EQ(camera().flashMode(), flash);
        EXPECT_EQ(camera().torchMode(), TorchMode::off) << "a photo's flash never lights the torch";
        EXPECT_EQ(toolbar_->images[T::flash], *optionImage(flash));
    }
    // Choices of a kind the mode does not have, or of the wrong type, are dropped.
    presenter_->topToolbarOptionSelected(VideoFrameRate(60), T::fps);
    presenter_->topToolbarOptionSelected(FlashMode::on, T::timer);
    settle();
    EXPECT_EQ(settings_->shared().shotTimerState(), TimedShotState::on(3));
    EXPECT_TRUE(toolbar_->headers.empty());
}

TEST_F(TopToolbarActionsTest, FlashIsRefusedWithManualExposureInPhotoModeAndWithALens)
{
    start(CaptureModeType::photo);
    choose(FlashMode::automatic);
    presenter_->setManualControl(AdjustmentControlType{AdjustmentControlType::Kind::iso, std::nullopt}, true);
    choose(FlashMode::on);
    EXPECT_EQ(toolbar_->headers, std::vector<std::string>{"FLASH DISABLED WHILE MANUAL ADJUSTMENTS ARE ENABLED"});
    EXPECT_EQ(settings_->shared().flashMode(), FlashMode::automatic) << "nothing stored";
    EXPECT_EQ(presenter_->selectedTopToolButton(), T::none) << "the menu closed all the same";
    presenter_->setManualControl(AdjustmentControlType{AdjustmentControlType::Kind::iso, std::nullopt}, false);

    settings_->shared().setVantorLens(wSeriesLenses().front());
    ASSERT_TRUE(settings_->shared().vantorLens());
    choose(FlashMode::on);
    EXPECT_EQ(toolbar_->headers.back(), "FLASH DISABLED WHILE VANTOR LENS IS ATTACHED");
    EXPECT_EQ(settings_->shared().flashMode(), FlashMode::automatic);
}

TEST_F(TopToolbarActionsTest, FlashWithManualISOGoesThroughInVideoMode)
{
    start(CaptureModeType::video);
    presenter_->setManualControl(AdjustmentControlType{AdjustmentControlType::Kind::iso, std::nullopt}, true);
    choose(FlashMode::on);
    EXPECT_TRUE(toolbar_->headers.empty());
    EXPECT_EQ(settings_->shared().flashMode(), FlashMode::on);
}

// Video mode: a format change runs one at a time; a colour choice while another
// change runs changes nothing (the stored profile included) and says so.
TEST_F(TopToolbarActionsTest, VideoColourAndFrameRateChoices)
{
    start(CaptureModeType::video);
    auto video = std::dynamic_pointer_cast<VideoCaptureMode>(presenter_->currentCaptureMode());
    ASSERT_TRUE(video);
    ASSERT_TRUE(camera().frameRate());
    settings_->video().setColorProfile(patinor::ColorProfile::flat);

    // The frame-rate change waits for the camera's answer on the main queue.
    const std::int32_t other = *camera().frameRate() == 60 ? 30 : 60;
    presenter_->topToolbarOptionSelected(VideoFrameRate(other), T::fps);
    EXPECT_TRUE(video->isLoadingSettings());
    presenter_->topToolbarOptionSelected(ColorSpace::hdr, T::color);
    presenter_->topToolbarOptionSelected(patinor::ColorProfile::vantorLog, T::color);
    EXPECT_EQ(toolbar_->headers, (std::vector<std::string>(2, "CAMERA BUSY, TRY AGAIN")));
    EXPECT_EQ(settings_->video().colorProfile(), patinor::ColorProfile::flat) << "a refused choice resets nothing";
    settle();
    EXPECT_FALSE(video->isLoadingSettings());
    EXPECT_EQ(*camera().frameRate(), other);
    EXPECT_EQ(settings_->video().frameRate(), VideoFrameRate(other));

    // A profile: the colour space goes to standard first, then the profile applies.
    choose(patinor::ColorProfile::vantorLog);
    EXPECT_EQ(settings_->video().colorSpace(), ColorSpace::standard);
    EXPECT_EQ(settings_->video().colorProfile(), patinor::ColorProfile::vantorLog);
    EXPECT_EQ(presenter_->imageProcessingModel()->colorProfile(), patinor::ColorProfile::vantorLog);
    EXPECT_EQ(toolbar_->images[T::color], "ico_profile_log");
    // A colour space turns the profile off before it changes.
    const auto spaces = presenter_->cameraModel()->supportedColorSpaces();
    const ColorSpace space = std::ranges::find(spaces, ColorSpace::wide) != spaces.end() ? ColorSpace::wide : ColorSpace::standard;
    choose(space);
    EXPECT_EQ(settings_->video().colorProfile(), patinor::ColorProfile::none);
    EXPECT_EQ(settings_->video().colorSpace(), space);
    EXPECT_EQ(toolbar_->images[T::color], *optionImage(space));
}

TEST_F(TopToolbarActionsTest, BurstModeSaysOnlyAChange)
{
    start(CaptureModeType::photo);
    presenter_->setBurstMode(false);
    presenter_->setBurstMode(true);
    presenter_->setBurstMode(true);
    presenter_->setBurstMode(false);
    EXPECT_EQ(toolbar_->headers, (std::vector<std::string>{"BURST MODE ON", "BURST MODE OFF"}));
    EXPECT_FALSE(settings_->photo().burstEnabled());
}

}  // namespace
}  // namespace app_test
