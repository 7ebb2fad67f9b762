// The presenter's side of the top toolbar over the simulated phone: menus open and
// close by their buttons, a choice closes the menu and reaches the mode, the
// settings and the camera, and the flash, colour and burst rules hold. Then the
// crosshairs' lock machine: the camera's focus and exposure points and modes read
// back after each gesture.

#include <App/Presenter/CameraPresenter.h>

#include <App/Settings/KeyValueStore.h>

#include "CameraModelFixture.h"
#include "PresenterEnvironment.h"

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
        auto env = presenterEnvironment(refusingModels());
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

// A manual dial and a top-toolbar menu share the screen: opening the dial closes it.
TEST_F(TopToolbarActionsTest, OpeningADialClosesTheMenu)
{
    start(CaptureModeType::photo);
    presenter_->selectTopToolButton(T::flash);
    toolbar_->calls.clear();
    presenter_->showAdjustmentControl(AdjustmentControlType{AdjustmentControlType::Kind::exposure, std::nullopt}, false,
                                      false);
    EXPECT_EQ(presenter_->selectedTopToolButton(), T::none);
    EXPECT_EQ(toolbar_->calls, (std::vector<std::string>{"select 5 false", "hide"}));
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

// ---- crosshairs ---------------------------------------------------------------

// A crosshair view as the screen's: a centre it reports back, a lock, a pulse whose
// end the test decides (finished runs the follow-up, interrupted drops it).
class FakeCrosshair final : public CrosshairViewControl {
public:
    FakeCrosshair(CrosshairType type, std::weak_ptr<CameraPresenter> presenter) : type_(type), presenter_(presenter) {}
    CrosshairPoint center() const override { return centre; }
    void setCenter(CrosshairPoint c) override
    {
        centre = c;
        shown = true;
        if (auto p = presenter_.lock())
            p->crosshairMoved(type_, c);
    }
    double frameWidth() const override { return 85; }
    bool locked() const override { return isLocked; }
    void setLocked(bool l) override { isLocked = l; }
    bool keepOnScreen() const override { return keep; }
    void setKeepOnScreen(bool k) override { keep = k; }
    bool isShown() const override { return shown; }
    void show() override { shown = true; }
    void hide() override { shown = false; }
    void scheduleHide() override { ++hidesScheduled; }
    void cancelHide() override {}
    void fadeOut() override { shown = false; }
    void animateMove(CrosshairPoint from, CrosshairPoint to, bool visible) override
    {
        ++moves;
        setCenter(from);
        setCenter(to);
        isLocked = false;
        shown = visible;
    }
    void pulse(std::function<void()> followUp) override { pulses.push_back(std::move(followUp)); }
    void setLifted(bool l) override { lifted = l; }
    // Runs the oldest pending pulse to its end (or interrupts it).
    void endPulse(bool finished = true)
    {
        ASSERT_FALSE(pulses.empty());
        auto followUp = std::move(pulses.front());
        pulses.erase(pulses.begin());
        if (finished && followUp)
            followUp();
    }

    CrosshairPoint centre;
    bool isLocked = false, keep = false, shown = false, lifted = false;
    int hidesScheduled = 0, moves = 0;
    std::vector<std::function<void()>> pulses;

private:
    CrosshairType type_;
    std::weak_ptr<CameraPresenter> presenter_;
};

class FakeCrosshairs final : public CameraPresenterCrosshairsDelegate {
public:
    explicit FakeCrosshairs(const std::shared_ptr<CameraPresenter> &p)
        : views{FakeCrosshair(CrosshairType::focus, p), FakeCrosshair(CrosshairType::exposure, p),
                FakeCrosshair(CrosshairType::combined, p)}
    {
    }
    CrosshairViewControl *crosshairView(CrosshairType t) override { return &views[std::size_t(t)]; }
    void setCrosshair(CrosshairType t, bool locked) override
    {
        auto &v = views[std::size_t(t)];
        v.setLocked(locked);
        if (!locked && !v.keepOnScreen())
            v.scheduleHide();
    }
    void collapseSensorSelector() override { ++collapses; }
    FakeCrosshair &operator[](CrosshairType t) { return views[std::size_t(t)]; }
    std::array<FakeCrosshair, 3> views;
    int collapses = 0;
};

using C = CrosshairType;
using Kind = AdjustmentControlType::Kind;
using platform::capture::ExposureMode;
using platform::capture::FocusMode;

// Over the simulated phone with a 400 x 800 viewfinder: the camera's focus and
// exposure points and modes are read back from the device.
class CrosshairsTest : public TopToolbarActionsTest {
protected:
    void startWithCrosshairs()
    {
        start(CaptureModeType::photo);
        crosshairs_ = std::make_shared<FakeCrosshairs>(presenter_);
        presenter_->setCrosshairsDelegate(crosshairs_);
        presenter_->setViewfinderViewSize(std::pair{400.0, 800.0});
        (*crosshairs_)[C::combined].setCenter({200, 400});
        settle();
    }
    // The camera point of a viewfinder point.
    static platform::capture::Point at(double x, double y) { return {y / 800, 1 - x / 400}; }
    static void expectAt(const std::optional<platform::capture::Point> &point, CrosshairPoint p)
    {
        ASSERT_TRUE(point);
        EXPECT_NEAR(point->x, at(p.x, p.y).x, 1e-6);
        EXPECT_NEAR(point->y, at(p.x, p.y).y, 1e-6);
    }
    void expectFocus(CrosshairPoint p, FocusMode mode)
    {
        settle();
        expectAt(camera().focusPoint(), p);
        EXPECT_EQ(camera().focusMode(), mode);
    }
    void expectExposure(CrosshairPoint p, ExposureMode mode)
    {
        settle();
        expectAt(camera().exposurePoint(), p);
        EXPECT_EQ(camera().exposureMode(), mode);
    }
    void longPress(C type)
    {
        presenter_->crosshairLongPressed(type, GestureState::began);
        (*crosshairs_)[type].endPulse();
        presenter_->crosshairLongPressed(type, GestureState::ended);
    }
    std::shared_ptr<FakeCrosshairs> crosshairs_;
};

TEST_F(CrosshairsTest, ATapMovesTheCombinedCrosshairAndTheCameraPointAndALongPressLocksIt)
{
    startWithCrosshairs();
    presenter_->selectTopToolButton(T::timer);
    presenter_->handleViewfinderTap({100, 600});
    (*crosshairs_)[C::combined].endPulse();
    EXPECT_EQ(presenter_->selectedTopToolButton(), T::none) << "a tap closes the menu";
    EXPECT_EQ(crosshairs_->collapses, 1);
    EXPECT_EQ((*crosshairs_)[C::combined].centre, (CrosshairPoint{100, 600}));
    expectFocus({100, 600}, FocusMode::continuousAutoFocus);
    expectExposure({100, 600}, ExposureMode::continuousAutoExposure);

    longPress(C::combined);
    EXPECT_TRUE(presenter_->combinedCrosshairLocked());
    EXPECT_TRUE((*crosshairs_)[C::combined].isLocked) << "tinted";
    expectFocus({100, 600}, FocusMode::locked);
    expectExposure({100, 600}, ExposureMode::locked);

    // A tap elsewhere moves it there unlocked: the lock goes with the move (flag,
    // tint and camera agree), and the pulse's end leaves it so.
    presenter_->handleViewfinderTap({300, 200});
    expectFocus({300, 200}, FocusMode::continuousAutoFocus);
    EXPECT_FALSE(presenter_->combinedCrosshairLocked());
    EXPECT_FALSE((*crosshairs_)[C::combined].isLocked);
    (*crosshairs_)[C::combined].endPulse();
    EXPECT_FALSE(presenter_->combinedCrosshairLocked());
    // Outside the viewfinder nothing moves.
    presenter_->handleViewfinderTap({500, 200});
    EXPECT_EQ((*crosshairs_)[C::combined].centre, (CrosshairPoint{300, 200}));
}

// A long press toggles the lock once its pulse has run; a cancelled press leaves the
// lock as it was before it, whenever the cancel comes.
TEST_F(CrosshairsTest, ACancelledLongPressChangesNoLock)
{
    startWithCrosshairs();
    struct Case {
        const char *name;
        bool lockedBefore;
        bool pulseFinishesBeforeCancel;
    };
    for (const Case c : {Case{"cancel before the pulse ends", false, false}, Case{"cancel after the toggle", false, true},
                         Case{"locked, cancel before", true, false}, Case{"locked, cancel after", true, true}}) {
        SCOPED_TRACE(c.name);
        presenter_->setCrosshair(C::combined, c.lockedBefore, false);
        auto &view = (*crosshairs_)[C::combined];
        presenter_->crosshairLongPressed(C::combined, GestureState::began);
        if (c.pulseFinishesBeforeCancel) {
            view.endPulse();
            EXPECT_NE(presenter_->combinedCrosshairLocked(), c.lockedBefore) << "toggled after the pulse";
        }
        presenter_->crosshairLongPressed(C::combined, GestureState::cancelled);
        if (!c.pulseFinishesBeforeCancel)
            view.endPulse();  // its follow-up is stale now
        EXPECT_EQ(presenter_->combinedCrosshairLocked(), c.lockedBefore);
        EXPECT_EQ(view.isLocked, c.lockedBefore);
        expectFocus({200, 400}, c.lockedBefore ? FocusMode::locked : FocusMode::continuousAutoFocus);
    }
}

// The temporary locks of a half press and what its release gives back.
TEST_F(CrosshairsTest, HalfPressLocksAndItsReleaseTable)
{
    struct Locks {
        bool focus, exposure, combined;
        bool operator==(const Locks &) const = default;
    };
    struct Case {
        const char *name;
        bool separate;
        std::vector<Kind> manual;
        std::vector<C> userLocks;
        Locks pressed, released;
    };
    const std::vector<Case> cases = {
        {"combined, free", false, {}, {}, {false, false, true}, {false, false, false}},
        {"combined, the user's lock", false, {}, {C::combined}, {false, false, true}, {false, false, true}},
        {"separate, free", true, {}, {}, {true, true, false}, {false, false, false}},
        {"separate, exposure the user's", true, {}, {C::exposure}, {true, true, false}, {false, true, false}},
        {"separate, focus the user's", true, {}, {C::focus}, {true, true, false}, {true, false, false}},
        {"manual ISO: focus only", true, {Kind::iso}, {}, {true, false, false}, {false, false, false}},
        {"manual shutter, focus the user's", true, {Kind::shutterSpeed}, {C::focus}, {true, false, false},
         {true, false, false}},
        {"manual focus: exposure only", true, {Kind::focus}, {}, {false, true, false}, {false, false, false}},
        {"manual focus, exposure the user's", true, {Kind::focus}, {C::exposure}, {false, true, false},
         {false, true, false}},
    };
    startWithCrosshairs();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        presenter_->resetManualControls();
        for (C t : {C::focus, C::exposure, C::combined})
            presenter_->setCrosshair(t, false, false);
        presenter_->setCrosshairsCombined(!c.separate);
        (*crosshairs_)[C::focus].setCenter({100, 100});
        (*crosshairs_)[C::exposure].setCenter({300, 700});
        for (Kind k : c.manual)
            presenter_->setManualControl(adjustmentControl(k), true);
        for (C t : c.userLocks)
            presenter_->setCrosshair(t, true, false);
        const auto locks = [&] {
            return Locks{presenter_->focusCrosshairLocked(), presenter_->exposureCrosshairLocked(),
                         presenter_->combinedCrosshairLocked()};
        };
        presenter_->lockCrosshairsForHalfPress();
        EXPECT_EQ(locks(), c.pressed);
        EXPECT_EQ((Locks{(*crosshairs_)[C::focus].isLocked, (*crosshairs_)[C::exposure].isLocked,
                         (*crosshairs_)[C::combined].isLocked}),
                  c.pressed)
            << "the views show the locks";
        presenter_->releaseHalfPressCrosshairLocks();
        EXPECT_EQ(locks(), c.released);
        if (c.separate && c.manual.empty())
            expectFocus({100, 100}, c.released.focus ? FocusMode::locked : FocusMode::continuousAutoFocus);
        presenter_->releaseHalfPressCrosshairLocks();  // a second release changes nothing
        EXPECT_EQ(locks(), c.released);
    }
}

TEST_F(CrosshairsTest, TwoFingersSplitFocusFromExposureAndADoubleTapJoinsThem)
{
    startWithCrosshairs();
    presenter_->setManualControl(adjustmentControl(Kind::iso), true);
    presenter_->handleViewfinderTwoFingerTap({100, 200}, {300, 600});
    EXPECT_FALSE(presenter_->isISOManual()) << "two fingers give exposure back to the camera";
    EXPECT_FALSE(presenter_->crosshairsCombined());
    EXPECT_EQ((*crosshairs_)[C::focus].centre, (CrosshairPoint{100, 200}));
    EXPECT_EQ((*crosshairs_)[C::exposure].centre, (CrosshairPoint{300, 600}));
    EXPECT_FALSE((*crosshairs_)[C::combined].shown);
    EXPECT_TRUE((*crosshairs_)[C::focus].keep && (*crosshairs_)[C::exposure].keep);
    expectFocus({100, 200}, FocusMode::continuousAutoFocus);
    expectExposure({300, 600}, ExposureMode::continuousAutoExposure);

    // Separate: a tap does nothing more; during a half press it meters at the tap
    // and locks both, focus staying at the old combined point.
    presenter_->handleViewfinderTap({50, 50});
    EXPECT_EQ((*crosshairs_)[C::exposure].centre, (CrosshairPoint{300, 600}));
    presenter_->lockCrosshairsForHalfPress();
    presenter_->handleViewfinderTap({50, 50});
    expectFocus({200, 400}, FocusMode::locked);
    expectExposure({50, 50}, ExposureMode::locked);
    presenter_->releaseHalfPressCrosshairLocks();
    EXPECT_TRUE(presenter_->focusCrosshairLocked() && presenter_->exposureCrosshairLocked())
        << "a tap's locks are the user's";

    presenter_->handleViewfinderDoubleTap({120, 640});
    EXPECT_TRUE(presenter_->crosshairsCombined());
    EXPECT_EQ((*crosshairs_)[C::combined].centre, (CrosshairPoint{120, 640}));
    EXPECT_TRUE((*crosshairs_)[C::combined].shown);
    EXPECT_FALSE((*crosshairs_)[C::focus].shown);

    // One pointer standing in for two fingers: the two open around it.
    presenter_->handleViewfinderTwoFingerTap({100, 600}, {100, 600});
    EXPECT_EQ((*crosshairs_)[C::focus].centre, (CrosshairPoint{100, 515}));
    EXPECT_EQ((*crosshairs_)[C::exposure].centre, (CrosshairPoint{185, 600}));
}

// A double tap on the combined crosshair splits it towards the viewfinder's centre.
TEST_F(CrosshairsTest, SplitPositionsByQuadrant)
{
    struct Case {
        CrosshairPoint centre, focus, exposure;
    };
    const std::vector<Case> cases = {
        {{100, 600}, {100, 515}, {185, 600}},  // lower left
        {{300, 600}, {300, 515}, {215, 600}},  // lower right
        {{100, 200}, {185, 200}, {100, 285}},  // upper left
        {{300, 200}, {300, 285}, {215, 200}},  // upper right
    };
    startWithCrosshairs();
    for (const auto &c : cases) {
        presenter_->handleViewfinderDoubleTap(c.centre);  // combined at the point when separate
        (*crosshairs_)[C::combined].setCenter(c.centre);
        presenter_->crosshairDoubleTapped(C::combined);
        EXPECT_FALSE(presenter_->crosshairsCombined());
        EXPECT_EQ((*crosshairs_)[C::focus].centre, c.focus);
        EXPECT_EQ((*crosshairs_)[C::exposure].centre, c.exposure);
    }
}

// A drag unlocks at its start, moves the point with every step inside the
// viewfinder, and on release merges crosshairs whose quarter-inset frames meet.
// A manual shutter, ISO or focus tick takes the lock that would fight it: the flag,
// the camera's mode and the view's tint go, the view hides itself again later; the
// separate crosshairs fade, a locked one of the other kind staying.
TEST_F(CrosshairsTest, AManualTickUnlocksItsCrosshairsTintAndFadesTheOthers)
{
    startWithCrosshairs();
    const auto tick = [&](Kind kind) {
        presenter_->adjustmentTickSelected(adjustmentControl(kind), 1, true);
        settle();
    };
    // Combined: an ISO tick unlocks it.
    longPress(C::combined);
    ASSERT_TRUE((*crosshairs_)[C::combined].isLocked);
    const int hidesBefore = (*crosshairs_)[C::combined].hidesScheduled;
    tick(Kind::iso);
    EXPECT_FALSE(presenter_->combinedCrosshairLocked());
    EXPECT_FALSE((*crosshairs_)[C::combined].isLocked) << "the tint goes with the lock";
    EXPECT_EQ((*crosshairs_)[C::combined].hidesScheduled, hidesBefore + 1);
    expectFocus({200, 400}, FocusMode::continuousAutoFocus);

    // Separate, focus locked: a shutter tick fades the exposure crosshair, the locked
    // focus one stays.
    presenter_->handleViewfinderTwoFingerTap({100, 200}, {300, 600});
    presenter_->setCrosshair(C::focus, true, false);
    presenter_->setCrosshair(C::exposure, true, false);
    tick(Kind::shutterSpeed);
    EXPECT_FALSE(presenter_->exposureCrosshairLocked());
    EXPECT_FALSE((*crosshairs_)[C::exposure].isLocked);
    EXPECT_FALSE((*crosshairs_)[C::exposure].shown);
    EXPECT_TRUE((*crosshairs_)[C::focus].isLocked);
    EXPECT_TRUE((*crosshairs_)[C::focus].shown);
    // A focus tick: the focus crosshair unlocked and faded, the exposure one (unlocked) too.
    (*crosshairs_)[C::exposure].show();
    tick(Kind::focus);
    EXPECT_FALSE(presenter_->focusCrosshairLocked());
    EXPECT_FALSE((*crosshairs_)[C::focus].isLocked);
    EXPECT_FALSE((*crosshairs_)[C::focus].shown);
    EXPECT_FALSE((*crosshairs_)[C::exposure].shown);
    // With the exposure crosshair locked, a focus tick leaves it on screen.
    presenter_->setCrosshair(C::exposure, true, false);
    (*crosshairs_)[C::exposure].show();
    tick(Kind::focus);
    EXPECT_TRUE((*crosshairs_)[C::exposure].shown);
    EXPECT_TRUE(presenter_->exposureCrosshairLocked());
}

TEST_F(CrosshairsTest, DragUnlocksMovesAndMergesOnOverlap)
{
    startWithCrosshairs();
    presenter_->handleViewfinderTwoFingerTap({100, 200}, {300, 600});
    presenter_->setCrosshair(C::exposure, true, false);
    expectExposure({300, 600}, ExposureMode::locked);
    presenter_->crosshairDragged(C::exposure, GestureState::began, {});
    EXPECT_FALSE(presenter_->exposureCrosshairLocked());
    EXPECT_TRUE((*crosshairs_)[C::exposure].lifted);
    expectExposure({300, 600}, ExposureMode::continuousAutoExposure);
    presenter_->crosshairDragged(C::exposure, GestureState::changed, {250, 500});
    expectExposure({250, 500}, ExposureMode::continuousAutoExposure);
    presenter_->crosshairDragged(C::exposure, GestureState::changed, {-5, 500});  // outside: ignored
    EXPECT_EQ((*crosshairs_)[C::exposure].centre, (CrosshairPoint{250, 500}));
    // 43 points apart (just over half the width of 85): they stay apart.
    presenter_->crosshairDragged(C::exposure, GestureState::changed, {143, 200});
    presenter_->crosshairDragged(C::exposure, GestureState::ended, {});
    EXPECT_FALSE((*crosshairs_)[C::exposure].lifted);
    EXPECT_FALSE(presenter_->crosshairsCombined());
    // 42 apart in x and 10 in y: merged at the midpoint.
    presenter_->crosshairDragged(C::exposure, GestureState::began, {});
    presenter_->crosshairDragged(C::exposure, GestureState::changed, {142, 210});
    presenter_->crosshairDragged(C::exposure, GestureState::ended, {});
    EXPECT_TRUE(presenter_->crosshairsCombined());
    EXPECT_EQ((*crosshairs_)[C::combined].centre, (CrosshairPoint{121, 205}));
    expectFocus({121, 205}, FocusMode::continuousAutoFocus);
}

}  // namespace
}  // namespace app_test
