// The battery case on the camera screen: the case's reports through the presenter
// show, mark and take away the "CASE" button at the bottom toolbar's leading edge
// (read back from the rendered screen), and its drawer shows the batteries, the
// charging switch and the update offer, whose buttons reach the presenter.

#include "CameraScreenFixture.h"

#include <App/CameraScreen/CaseRoles.h>
#include <App/Services/RecordingServices.h>
#include <App/ManualControls/BottomToolbar.h>
#include <App/SettingsScreen/SettingsViewController.h>
#include <App/Theme/ThemeManager.h>
#include <App/ViewfinderAids/HeaderViews.h>
#include <App/ViewfinderAids/SmallViews.h>

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QWheelEvent>

#include <cmath>
#include <thread>

namespace app_test {
namespace {

class CaseScreenTest : public CameraScreenTest {
protected:
    using BatteryLevel = voltshell::BatteryLevel;
    using C = voltshell::ConnectionState;
    using F = voltshell::FirmwareUpdateState;
    using Underline = CaseToolbarButtonView::Underline;

    void SetUp() override
    {
        CameraScreenTest::SetUp();
        ASSERT_TRUE(loadAndWaitForMode());
        roles_ = screen_->caseRoles();
        ASSERT_NE(roles_, nullptr);
    }
    // The queued calls and the animations of `seconds` run.
    void step(double seconds = 0.4)
    {
        MainQueue::drain();
        QCoreApplication::processEvents();
        frames_->runFor(seconds);
        MainQueue::drain();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The colour the screen shows at a point of `view`.
    QColor shownAt(QWidget *view, QPointF p)
    {
        const QImage shot = screen_->grab().toImage();
        const QPoint at = view->mapTo(screen_.get(), p.toPoint());
        const double dpr = shot.devicePixelRatio();
        return shot.pixelColor(int(at.x() * dpr), int(at.y() * dpr));
    }
    void click(QWidget *widget, QPoint at = {})
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
        step();
    }
    // A tap at `at` in the drawer's panel, given to what lies there (as a finger's).
    void tapPanel(CaseDrawerView *drawer, QPoint at)
    {
        QWidget *hit = drawer->panel()->childAt(at);
        ASSERT_NE(hit, nullptr) << at.x() << "," << at.y();
        click(hit, hit->mapFrom(drawer->panel(), at));
    }
    VoltshellDrawerView *openDrawer(int prompt, const std::string &version = "1.4")
    {
        roles_->openVoltshellDrawer(prompt, version);
        step();
        return roles_->voltshellDrawer();
    }

    CameraScreenCaseRoles *roles_ = nullptr;
};

TEST_F(CaseScreenTest, TheCaseButtonFollowsTheBatteryCasesState)
{
    auto model = screen_->cameraPresenter()->voltshellModel();
    auto *button = roles_->caseButton();
    EXPECT_FALSE(button->isVisible()) << "no case, no button";
    const QColor red(233, 41, 40);
    const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
    struct Row {
        const char *name;
        C state;
        BatteryLevel level;
        F firmware;
        bool shown;
        Underline underline;
        std::optional<QColor> bar;
    };
    const Row rows[] = {
        {"attached, session not open", C::Connected, BatteryLevel::HIGH, F::None, true, Underline::connecting, {}},
        {"session open", C::SessionOpen, BatteryLevel::HIGH, F::None, true, Underline::none, {}},
        {"low battery", C::SessionOpen, BatteryLevel::LOW, F::UpdateAvailable, true, Underline::bar, red},
        {"empty battery", C::Bootloader, BatteryLevel::EMPTY, F::None, true, Underline::bar, red},
        {"update offered", C::SessionOpen, BatteryLevel::MID_LOW, F::UpdateAvailable, true, Underline::bar, accent},
        {"session closed", C::SessionClosed, BatteryLevel::MID_LOW, F::None, false, Underline::none, {}},
        {"back again", C::SessionOpen, BatteryLevel::FULL, F::None, true, Underline::none, {}},
        {"detached", C::Disconnected, BatteryLevel::FULL, F::None, false, Underline::none, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        model->voltshellDidChangeBatteryLevel(row.level);
        model->voltshellDidChangeFirmwareUpdateState(row.firmware);
        model->voltshellDidChangeConnectionState(row.state);
        step();
        EXPECT_EQ(button->isVisible(), row.shown);
        if (!row.shown)
            continue;
        EXPECT_EQ(button->underline(), row.underline);
        EXPECT_EQ(button->underlineColor(), row.bar);
        EXPECT_EQ(button->titleColor(), row.underline == Underline::connecting ? QColor(128, 128, 128) : QColor(Qt::white));
        // At the toolbar's leading edge, the bar 10 points below the middle.
        const QRect toolbar = screen_->bottomToolbarView()->geometry();
        EXPECT_EQ(button->geometry(), QRect(toolbar.left(), toolbar.top(), 62, toolbar.height()));
        const QPointF underlineAt(31, button->height() / 2 + 10);
        if (row.bar) {
            EXPECT_EQ(shownAt(button, underlineAt), *row.bar);
        } else if (row.underline == Underline::none) {
            EXPECT_EQ(shownAt(button, underlineAt), QColor(Qt::black));
        }
    }

    // Modes with a slow-shutter effect take the button away; photo mode brings it back.
    model->voltshellDidChangeConnectionState(C::SessionOpen);
    step();
    ASSERT_TRUE(button->isVisible());
    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::slowShutter));
    ASSERT_TRUE(runCamera([&] { return screen_->captureMode()->captureModeType() == CaptureModeType::slowShutter; }));
    step();
    EXPECT_FALSE(button->isVisible());
    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::photo));
    ASSERT_TRUE(runCamera([&] { return screen_->captureMode()->captureModeType() == CaptureModeType::photo; }));
    step();
    EXPECT_TRUE(button->isVisible());
}

// During a session a new band alone moves the bar: red at LOW and EMPTY, none above.
TEST_F(CaseScreenTest, TheBarFollowsTheBandDuringASession)
{
    auto model = screen_->cameraPresenter()->voltshellModel();
    auto *button = roles_->caseButton();
    model->voltshellDidChangeBatteryLevel(BatteryLevel::HIGH);
    model->voltshellDidChangeConnectionState(C::SessionOpen);
    step();
    ASSERT_TRUE(button->isVisible());
    const QColor red(233, 41, 40);
    for (const auto &[level, bar] : {std::pair{BatteryLevel::LOW, std::optional<QColor>(red)},
                                     {BatteryLevel::MID, std::optional<QColor>()},
                                     {BatteryLevel::EMPTY, std::optional<QColor>(red)},
                                     {BatteryLevel::FULL, std::optional<QColor>()}}) {
        model->voltshellDidChangeBatteryLevel(level);
        step();
        EXPECT_EQ(button->underlineColor(), bar) << int(level);
        EXPECT_EQ(button->titleColor(), QColor(Qt::white)) << int(level);
    }
}

// The button slides in easing out and away easing in: halfway through the 0.15 s it is
// closer to its end than a steady slide would be (a steady one is at half the width).
TEST_F(CaseScreenTest, TheCaseButtonSlidesInEasingOutAndAwayEasingIn)
{
    auto model = screen_->cameraPresenter()->voltshellModel();
    auto *button = roles_->caseButton();
    const int home = screen_->bottomToolbarView()->geometry().left();
    model->voltshellDidChangeConnectionState(C::SessionOpen);
    MainQueue::drain();
    QCoreApplication::processEvents();
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->x(), home - CaseToolbarButtonView::kWidth) << "starts one width to the left";
    frames_->runFor(0.075);
    const int revealHalfway = button->x() - home;
    EXPECT_GT(revealHalfway, -CaseToolbarButtonView::kWidth / 2 + 4);
    EXPECT_LT(revealHalfway, 0);
    frames_->runFor(0.1);
    EXPECT_EQ(button->x(), home);

    model->voltshellDidChangeConnectionState(C::Disconnected);
    MainQueue::drain();
    QCoreApplication::processEvents();
    frames_->runFor(0.075);
    const int hideHalfway = button->x() - home;
    EXPECT_GT(hideHalfway, -CaseToolbarButtonView::kWidth / 2 + 4);
    EXPECT_LT(hideHalfway, 0);
    step();
    EXPECT_FALSE(button->isVisible());
}

// The battery case's gauge, read back from its drawing at four pixels a point: the
// band's segments by count and colour inside the outline (the colours picked at the
// segments' centres, outside them the dark behind); a second level replaces the
// first's drawing.
TEST(CaseBatteryGauge, SegmentsByBandCountAndColour)
{
    using BatteryLevel = voltshell::BatteryLevel;
    const QColor red = QColor::fromRgbF(0.8f, 0, 0), yellow = QColor::fromRgbF(0.97f, 0.91f, 0.11f),
                 green = QColor::fromRgbF(0.3f, 0.85f, 0.39f);
    const struct {
        BatteryLevel level;
        int segments;
        QColor color;
    } rows[] = {{BatteryLevel::EMPTY, 0, {}},          {BatteryLevel::LOW, 1, red},     {BatteryLevel::MID_LOW, 2, yellow},
                {BatteryLevel::MID, 3, yellow},       {BatteryLevel::MID_HIGH, 4, yellow}, {BatteryLevel::HIGH, 5, green},
                {BatteryLevel::FULL, 5, green}};
    CaseBatteryView gauge;
    gauge.resize(33, 44);
    gauge.setLevel(BatteryLevel::FULL);  // replaced by each row
    for (const auto &row : rows) {
        SCOPED_TRACE(int(row.level));
        gauge.setLevel(row.level);
        constexpr qreal scale = 4;
        QImage image(gauge.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::black);
        gauge.render(&image, {}, {}, QWidget::DrawChildren);
        const QRectF outline = gauge.outlineFrame();
        const double w = (CaseBatteryView::kOutlineWidth - 4) / 5;
        int lit = 0;
        for (int i = 0; i < 5; ++i) {
            // The segment's centre, inside the outline (its top at the outline's).
            const QPointF centre(w * i + 1 + (w - 1) / 2, outline.top() - 0.5 + 1 + 4);
            const QColor seen = image.pixelColor((centre * scale).toPoint());
            if (seen.lightness() > 40) {
                ++lit;
                EXPECT_NEAR(seen.red(), row.color.red(), 3) << "segment " << i;
                EXPECT_NEAR(seen.green(), row.color.green(), 3) << "segment " << i;
                EXPECT_NEAR(seen.blue(), row.color.blue(), 3) << "segment " << i;
            }
        }
        EXPECT_EQ(lit, row.segments);
    }
}

TEST_F(CaseScreenTest, TheDrawerShowsTheBatteriesAndTheChargingSwitch)
{
    auto *drawer = openDrawer(0);
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->title(), "VOLTSHELL");
    // Between the top of the screen and the bottom toolbar, its panel slid in at the bottom.
    EXPECT_EQ(drawer->geometry().bottom(), screen_->bottomToolbarView()->geometry().top() - 1);
    EXPECT_EQ(drawer->panel()->geometry(),
              QRect(0, drawer->height() - VoltshellDrawerView::kPanelHeight, drawer->width(), VoltshellDrawerView::kPanelHeight));
    EXPECT_EQ(drawer->phoneBatteryText(), "0%");
    EXPECT_EQ(drawer->chargingStatusText(), "Off");

    struct Level {
        float phone;
        const char *text;
    };
    for (const Level &l : {Level{0.456f, "45%"}, Level{0.7f, "70%"}, Level{1.0f, "100%"}, Level{0.0f, "0%"},
                           Level{-1.0f, "0%"}}) {
        roles_->showVoltshellBatteries(l.phone, BatteryLevel::MID);
        step();
        EXPECT_EQ(drawer->phoneBatteryText(), l.text) << l.phone;
    }
    roles_->updatePhoneBattery(0.81f);
    step();
    EXPECT_EQ(drawer->phoneBatteryText(), "81%");
    EXPECT_EQ(drawer->caseBatteryView()->level(), BatteryLevel::MID);
    EXPECT_EQ(drawer->caseBatteryView()->segments().size(), 3u);

    // The case's report moves the switch without sending it back; the user's change is sent.
    roles_->showVoltshellCharging(true, true);
    step();
    EXPECT_TRUE(drawer->chargingSwitch()->isChecked());
    EXPECT_EQ(drawer->chargingStatusText(), "On");
    EXPECT_TRUE(drawer->caseBatteryView()->charging());
    EXPECT_TRUE(drawer->phoneBatteryView()->charging());
    click(drawer->chargingSwitch());
    EXPECT_FALSE(drawer->chargingSwitch()->isChecked());
    EXPECT_EQ(drawer->chargingStatusText(), "Off");
    // A tap on the row's words flips it too.
    tapPanel(drawer, QPoint(30, 3 * 44 + 22));
    EXPECT_TRUE(drawer->chargingSwitch()->isChecked());
    EXPECT_EQ(drawer->chargingStatusText(), "On");
    tapPanel(drawer, QPoint(drawer->width() / 2, 3 * 44 + 22));
    EXPECT_FALSE(drawer->chargingSwitch()->isChecked());

    // A press inside the panel keeps it; one above it closes the drawer.
    click(drawer->panel(), QPoint(20, 100));
    ASSERT_EQ(roles_->voltshellDrawer(), drawer);
    // While the screen presents a page, a press beside the panel is the page's.
    screen_->presentNewFeatureOnboarding();
    ASSERT_NE(screen_->presentedViewController(), nullptr);
    click(drawer, QPoint(drawer->width() / 2, 20));
    step(0.5);
    ASSERT_EQ(roles_->voltshellDrawer(), drawer);
    delete screen_->presentedViewController();
    QPointer<VoltshellDrawerView> closing(drawer);
    click(drawer, QPoint(drawer->width() / 2, 20));
    EXPECT_EQ(roles_->voltshellDrawer(), nullptr);
    step(0.5);
    EXPECT_TRUE(closing.isNull()) << "the closed drawer is gone";

    // The case button closes an open drawer; a swipe down does too.
    drawer = openDrawer(0);
    ASSERT_NE(drawer, nullptr);
    roles_->handleVantorCaseEvent(C::SessionOpen, false, false);
    step();
    click(roles_->caseButton()->button());
    EXPECT_EQ(roles_->voltshellDrawer(), nullptr);
    step(0.5);
    drawer = openDrawer(0);
    ASSERT_NE(drawer, nullptr);
    QTest::mousePress(drawer, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseRelease(drawer, Qt::LeftButton, {}, QPoint(45, 120));
    step();
    EXPECT_EQ(roles_->voltshellDrawer(), nullptr);
}

TEST_F(CaseScreenTest, TheDrawersUpdateOfferReachesThePresenter)
{
    // The version stands in the message; "Remind me later" stops the offer and closes.
    settings_->hardware().setShowVoltshellFirmwareUpdate(true);
    auto *drawer = openDrawer(1, "1.4.2");
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->title(), "CASE SOFTWARE UPDATE");
    EXPECT_EQ(drawer->message(), "Case software 1.4.2 is available to install");
    EXPECT_EQ(drawer->chargingSwitch(), nullptr);
    roles_->showVoltshellCharging(true, true);  // no charging rows in the offer
    step();
    ASSERT_NE(drawer->button("Update now"), nullptr);
    click(drawer->button("Remind me later"));
    EXPECT_FALSE(settings_->hardware().showVoltshellFirmwareUpdate());
    EXPECT_EQ(roles_->voltshellDrawer(), nullptr);
    step(0.5);

    // The retry message has one button; a second open while one shows changes nothing.
    drawer = openDrawer(2);
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->message(),
              "There was a problem updating your case. Please retry and we'll give it another shot.");
    EXPECT_EQ(drawer->button("Remind me later"), nullptr);
    roles_->openVoltshellDrawer(1, "2.0");
    step();
    EXPECT_EQ(roles_->voltshellDrawer(), drawer);
    click(drawer->button("Retry"));
    EXPECT_EQ(roles_->voltshellDrawer(), nullptr) << "the update page takes over";
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

// The second case: its bar and button at the screen's top follow the case's reports
// through the presenter (the battery dots read back from the rendered screen), and
// its drawer slides down below the bar.
class ZentrixScreenTest : public CaseScreenTest {
protected:
    std::array<QColor, 3> shownDots()
    {
        auto *button = roles_->zentrixButton();
        const double y = button->height() * 0.5 + 10;  // the dots' middle row
        return {shownAt(button, {31, y}), shownAt(button, {38, y}), shownAt(button, {45, y})};
    }
};

TEST_F(ZentrixScreenTest, TheBarAndButtonFollowTheSecondCase)
{
    using S = ZentrixButtonView::State;
    using U = ZentrixButtonView::Underline;
    auto presenter = screen_->cameraPresenter();
    auto model = presenter->zentrixModel();
    EXPECT_EQ(roles_->zentrixBar(), nullptr) << "no case, no bar";

    model->zentrixDidChangeConnectionState(C::Connected);
    step();
    ASSERT_NE(roles_->zentrixBar(), nullptr);
    EXPECT_TRUE(roles_->zentrixBar()->isVisible());
    const QRectF frame = screen_->screenFrame();
    EXPECT_EQ(roles_->zentrixBar()->geometry(), QRect(int(frame.left()), int(frame.top()), 100, 40));
    auto *button = roles_->zentrixButton();
    EXPECT_EQ(button->state(), S::caseConnecting);
    EXPECT_EQ(button->titleColor(), QColor(Qt::gray));

    model->zentrixDidChangeConnectionState(C::SessionOpen);
    step();
    EXPECT_EQ(button->state(), S::caseConnecting) << "no full state yet";
    model->zentrixDidReceiveStatus();
    step();
    EXPECT_EQ(button->state(), S::batteryLevel);
    EXPECT_EQ(button->titleColor(), QColor(Qt::white));

    const QColor red = app::UnderlineBar::red(), yellow = app::UnderlineBar::yellow(), green = app::UnderlineBar::green(),
                 gray = app::UnderlineBar::gray();
    struct Level {
        float fraction;
        std::array<QColor, 3> dots;
    };
    for (const Level &l : {Level{0.2f, {red, gray, gray}}, Level{0.3f, {yellow, yellow, gray}},
                           Level{0.69f, {yellow, yellow, gray}}, Level{0.7f, {green, green, green}}}) {
        presenter->updateZentrixBattery(l.fraction);
        step();
        EXPECT_EQ(button->batteryDotColors(), l.dots) << l.fraction;
        // Drawn, in 8-bit colour.
        const auto shown = shownDots();
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(shown[i].rgb(), l.dots[i].rgb()) << l.fraction << " dot " << i;
    }

    // The drawer below the bar: the underline makes way while it is open.
    roles_->openZentrixDrawer(0, "2.0.0");
    step();
    auto *drawer = roles_->zentrixDrawer();
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->geometry(),
              QRect(int(frame.left()), int(frame.top()) + 40, int(frame.width()), int(frame.height()) - 40));
    EXPECT_EQ(drawer->panel()->geometry(), QRect(0, 0, drawer->width(), 132));
    EXPECT_TRUE(presenter->zentrixMenuOpen());
    EXPECT_FALSE(screen_->histogramShown());
    EXPECT_EQ(button->underline(), U::none);
    model->zentrixDidChangeFirmwareUpdateState(zentrix::FirmwareUpdateState::UpdateAvailableOptional);
    step();
    EXPECT_EQ(button->underline(), U::none) << "kept until the drawer closes";

    for (const auto &[fraction, text] : {std::pair{0.456f, "45%"}, {0.7f, "70%"}, {1.0f, "100%"}}) {
        presenter->updateZentrixBattery(fraction);
        step();
        EXPECT_EQ(drawer->batteryText(), text) << fraction;
    }
    roles_->showZentrixCharging(true, false);
    step();
    EXPECT_EQ(drawer->batteryLabelText(), "Charging...");
    EXPECT_TRUE(drawer->chargingSwitch()->isChecked());
    EXPECT_FALSE(drawer->chargingSwitch()->isEnabled()) << "held on while the case charges";
    tapPanel(drawer, QPoint(30, 44 + 22));
    EXPECT_TRUE(drawer->chargingSwitch()->isChecked()) << "a tap on the row leaves a held switch";
    // The settings row ends in its arrow.
    ASSERT_NE(drawer->settingsArrow(), nullptr);
    EXPECT_EQ(drawer->settingsArrow()->geometry(), QRect(drawer->width() - 16 - 20, 2 * 44 + 12, 20, 20));
    EXPECT_TRUE(drawer->settingsArrow()->isVisible());
    roles_->showZentrixCharging(false, true);
    step();
    EXPECT_EQ(drawer->batteryLabelText(), "Case Battery");
    EXPECT_TRUE(drawer->chargingSwitch()->isEnabled());
    EXPECT_TRUE(drawer->chargingSwitch()->isChecked());
    EXPECT_EQ(drawer->chargingStatusText(), "On");
    // The switch shows its white knob at the end it is switched to; a tap on the pill
    // (off its knob) turns it.
    const auto knobCentre = [&] {
        const QImage image = drawer->chargingSwitch()->grab().toImage();
        double sum = 0;
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.red() > 235 && c.green() > 235 && c.blue() > 235)
                    sum += x, ++n;
        EXPECT_GT(n, 200) << "no knob drawn";
        return n ? sum / n / image.width() * image.devicePixelRatio() : 0.5;
    };
    EXPECT_GT(knobCentre(), 0.6) << "on: the knob at the right";
    click(drawer->chargingSwitch(), QPoint(drawer->chargingSwitch()->width() / 4, drawer->chargingSwitch()->height() / 2));
    EXPECT_FALSE(drawer->chargingSwitch()->isChecked());
    EXPECT_LT(knobCentre(), 0.4) << "off: the knob at the left";
    click(drawer->chargingSwitch(), QPoint(drawer->chargingSwitch()->width() * 3 / 4, drawer->chargingSwitch()->height() / 2));
    EXPECT_TRUE(drawer->chargingSwitch()->isChecked());

    // A swipe up closes it; the menu is closed and the underline is back.
    QTest::mousePress(drawer, Qt::LeftButton, {}, QPoint(60, 120));
    QTest::mouseRelease(drawer, Qt::LeftButton, {}, QPoint(62, 40));
    step(0.5);
    EXPECT_EQ(roles_->zentrixDrawer(), nullptr);
    EXPECT_FALSE(presenter->zentrixMenuOpen());
    EXPECT_FALSE(button->drawerOpen());
    EXPECT_EQ(button->underline(), U::dots);

    // Detached: the bar goes.
    model->zentrixDidChangeConnectionState(C::Disconnected);
    step();
    EXPECT_FALSE(roles_->zentrixBar()->isVisible());
}

// The full state reveals the button: from wherever it was moved it slides back to its
// place in 0.15 s, easing out.
TEST_F(ZentrixScreenTest, TheRevealSlidesTheButtonBackEasingOut)
{
    auto model = screen_->cameraPresenter()->zentrixModel();
    model->zentrixDidChangeConnectionState(C::SessionOpen);
    step();
    auto *button = roles_->zentrixButton();
    ASSERT_NE(button, nullptr);
    const int home = button->x();
    button->move(home - 80, button->y());
    model->zentrixDidReceiveStatus();
    MainQueue::drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(button->state(), ZentrixButtonView::State::batteryLevel);
    frames_->runFor(0.075);
    EXPECT_GT(button->x() - home, -40 + 4) << "past a steady slide's halfway";
    EXPECT_LT(button->x() - home, 0);
    frames_->runFor(0.1);
    EXPECT_EQ(button->x(), home);
}

// A tap beside the panel closes the drawer; in a landscape status bar the tap's x and
// y are swapped before the test, so the same point may fall inside.
TEST_F(ZentrixScreenTest, ATapIsTestedWithItsCoordinatesSwappedInALandscapeStatusBar)
{
    using O = DeviceOrientation;
    struct Case {
        O orientation;
        QPoint at;  // in the drawer; the panel is its top 132 points
        bool closes;
    };
    for (const Case &c : {Case{O::portrait, {60, 200}, true}, Case{O::landscapeLeft, {60, 200}, false},
                          Case{O::landscapeRight, {10, 300}, false}, Case{O::landscapeLeft, {200, 60}, true},
                          Case{O::portraitUpsideDown, {200, 60}, false}}) {
        SCOPED_TRACE(testing::Message() << int(c.orientation) << " " << c.at.x() << "," << c.at.y());
        roles_->openZentrixDrawer(0, "2.0.0");
        step();
        auto *drawer = roles_->zentrixDrawer();
        ASSERT_NE(drawer, nullptr);
        ASSERT_GT(drawer->width(), 300);
        drawer->setStatusBarOrientation(c.orientation);
        click(drawer, c.at);
        step(0.5);
        EXPECT_EQ(roles_->zentrixDrawer() == nullptr, c.closes);
        roles_->closeZentrixDrawer();
        step(0.5);
        ASSERT_EQ(roles_->zentrixDrawer(), nullptr);
    }
}

// A click on the screen beside the open drawer's panel, where the viewfinder shows,
// closes the drawer and focuses there, as a tap on the viewfinder does.
TEST_F(ZentrixScreenTest, ATapBesideTheDrawerOverTheViewfinderClosesItAndFocusesThere)
{
    roles_->openZentrixDrawer(0, "2.0.0");
    step();
    auto *drawer = roles_->zentrixDrawer();
    ASSERT_NE(drawer, nullptr);
    auto *vf = screen_->viewfinderView();
    const QPoint inDrawer(drawer->width() / 3, ZentrixDrawerView::kPanelHeight + 90);
    ASSERT_FALSE(drawer->panel()->geometry().contains(inDrawer));
    const QPoint inScreen = drawer->mapTo(screen_.get(), inDrawer);
    ASSERT_EQ(screen_->childAt(inScreen), drawer) << "the drawer lies over the viewfinder there";
    const QPoint inViewfinder = vf->mapFrom(screen_.get(), inScreen);
    ASSERT_TRUE(vf->rect().contains(inViewfinder));

    QTest::mouseClick(screen_->windowHandle(), Qt::LeftButton, {}, inScreen);
    step(0.5);
    runCamera([] { return false; }, 0.2);
    step(0.1);
    EXPECT_EQ(roles_->zentrixDrawer(), nullptr) << "the drawer closes";
    auto *combined = screen_->crosshairView(CrosshairType::combined);
    EXPECT_TRUE(combined->isVisible());
    EXPECT_EQ(combined->geometry().center(), inViewfinder) << "the crosshair goes where the tap landed";
    const auto focus = screen_->cameraPresenter()->cameraModel()->camera()->device()->focusPointOfInterest();
    const auto wanted = CameraPresenter::cameraPoint({double(inViewfinder.x()), double(inViewfinder.y())},
                                                     vf->width(), vf->height());
    EXPECT_NEAR(focus.x, wanted.x, 1e-3);
    EXPECT_NEAR(focus.y, wanted.y, 1e-3);
}

// Each gesture on the viewfinder closes the open drawer after its own work.
TEST_F(ZentrixScreenTest, EveryViewfinderGestureClosesTheOpenDrawer)
{
    auto *vf = screen_->viewfinderView();
    const QPoint at(vf->width() / 2, vf->height() / 2);
    const std::vector<std::pair<const char *, std::function<void()>>> gestures{
        {"tap", [&] { QTest::mouseClick(vf, Qt::LeftButton, {}, at); }},
        {"two-finger tap", [&] { QTest::mouseClick(vf, Qt::RightButton, {}, at); }},
        {"double tap", [&] { QTest::mouseDClick(vf, Qt::LeftButton, {}, at); }},
        {"pinch",
         [&] {
             QWheelEvent wheel(QPointF(at), QPointF(vf->mapToGlobal(at)), {}, QPoint(0, 120), Qt::NoButton, {},
                               Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(vf, &wheel);
         }},
    };
    for (const auto &[name, gesture] : gestures) {
        SCOPED_TRACE(name);
        roles_->openZentrixDrawer(0, "2.0.0");
        step();
        ASSERT_NE(roles_->zentrixDrawer(), nullptr);
        gesture();
        step(0.5);
        EXPECT_EQ(roles_->zentrixDrawer(), nullptr);
        roles_->closeZentrixDrawer();
        step(0.5);
    }
}

TEST_F(ZentrixScreenTest, TheDrawersOfferFollowsTheNoticeAndTheSetting)
{
    struct Case {
        const char *name;
        int notice;
        bool offered;  // showZentrixFirmwareUpdate
        bool rows;
        std::vector<const char *> buttons;
        const char *message;
    };
    const Case cases[] = {
        {"optional", 1, true, false, {"Remind me later", "Update now"}, "Case software 2.0.0 is available to install"},
        {"retry", 2, true, false, {"Retry"},
         "There was a problem updating your case. Please retry and we'll give it another shot."},
        {"required", 3, true, false, {"Update now"}, "Case software 2.0.0 is available to install"},
        {"reminded later", 3, false, true, {"Case settings"}, ""},
        {"nothing offered", 0, true, true, {"Case settings"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings_->hardware().setShowZentrixFirmwareUpdate(c.offered);
        roles_->openZentrixDrawer(c.notice, "2.0.0");
        step();
        auto *drawer = roles_->zentrixDrawer();
        ASSERT_NE(drawer, nullptr);
        EXPECT_EQ(drawer->chargingSwitch() != nullptr, c.rows);
        EXPECT_EQ(drawer->message(), c.message);
        for (const char *b : c.buttons)
            EXPECT_NE(drawer->button(b), nullptr) << b;
        EXPECT_EQ(drawer->button("Remind me later") != nullptr, c.notice == 1 && c.offered);
        // "Remind me later" turns the offer off and closes; the others close through a tap below.
        if (auto *later = drawer->button("Remind me later")) {
            click(later);
            EXPECT_FALSE(settings_->hardware().showZentrixFirmwareUpdate());
        } else {
            click(drawer, QPoint(30, 200));  // below the panel
        }
        step(0.5);
        EXPECT_EQ(roles_->zentrixDrawer(), nullptr);
    }
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

// The cases' software-update pages: each state's texts and button, the progress the
// presenter feeds, and the page's first showing and button reaching the presenter.
class CaseUpdatePageTest : public CaseScreenTest {
protected:
    using S = CaseSoftwareUpdateState;
};

TEST_F(CaseUpdatePageTest, EachStateShowsItsTextsAndButton)
{
    struct Row {
        S state;
        const char *title, *detail, *button;
        bool acceptsTaps, bar;
        const char *image;
    };
    const char *keepConnected = "Please leave your case connected. Your case will restart to complete the update.";
    const Row rows[] = {
        {S::install, "Version 3.2.1 is available for your case.", "", "INSTALL", true, false, ""},
        {S::downloadAndInstall, "Version 3.2.1 is available for your case.", "", "DOWNLOAD & INSTALL", true, false, ""},
        {S::downloading, "Downloading...", "", keepConnected, false, true, ""},
        {S::updating, "Updating your case...", "", keepConnected, false, true, ""},
        {S::error, "Oops, there was a problem installing the update.",
         "We ran into a problem updating your case. Please tap retry and we'll give it another shot.", "RETRY", true,
         false, ""},
        {S::batteryLow, "Case battery too low",
         "Please charge your case to at least 20% in order to install the update.", "", false, false,
         "ico_settings_casefw_lowbattery"},
        {S::noInternet, "No internet connection", "Please check your connection to download the update.", "RETRY", true,
         false, "ico_settings_casefw_wifi"},
    };
    int taps = 0, loads = 0;
    screen_->resize(585, 1266);
    CaseSoftwareUpdatePage page({[&] { ++loads; }, [&] { ++taps; }}, screen_.get());
    page.setCaseSoftwareString("3.2.1");
    page.present();
    page.present();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(page.geometry(), screen_->rect());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title);
        page.setState(row.state);
        EXPECT_EQ(page.titleText(), row.title);
        EXPECT_EQ(page.detailText(), row.detail);
        EXPECT_EQ(page.buttonTitle(), row.button);
        EXPECT_EQ(page.buttonAcceptsTaps(), row.acceptsTaps);
        EXPECT_EQ(page.shownProgress().has_value(), row.bar);
        EXPECT_EQ(page.imageName(), row.image);
        QDir().mkpath(VANTOR_ARTIFACTS_DIR);
        page.grab().save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) +
                         QStringLiteral("/case-update-%1.png").arg(int(row.state)));
        const int before = taps;
        QTest::mouseClick(page.installButton(), Qt::LeftButton);
        EXPECT_EQ(taps - before, row.acceptsTaps ? 1 : 0);
    }
    // The back button hides the page; showing it again does not load it again.
    QTest::mouseClick(page.backButton(), Qt::LeftButton);
    EXPECT_FALSE(page.isPresented());
    page.present();
    EXPECT_EQ(loads, 1);
}

TEST_F(CaseUpdatePageTest, TheVersionMessageAndProgressFollowTheirRules)
{
    CaseSoftwareUpdatePage page({}, screen_.get());
    page.present();
    // A version set while downloading waits for the next offer.
    page.setState(S::downloading);
    page.setCaseSoftwareString("4.0");
    EXPECT_EQ(page.titleText(), "Downloading...");
    page.setState(S::install);
    EXPECT_EQ(page.titleText(), "Version 4.0 is available for your case.");
    // A message shows in the offer too, until the next state shown.
    page.setCaseUpdateMessage("Faster shutter response.");
    EXPECT_EQ(page.detailText(), "Faster shutter response.");
    page.updateForState();
    EXPECT_EQ(page.detailText(), "");

    // Download progress moves the page to downloading, 0.99 on to updating with the bar
    // reset, which then follows the upload.
    struct Step {
        S phase;
        float value;
        S state;
        double bar;
    };
    const Step steps[] = {
        {S::downloading, 0.25f, S::downloading, 0.25}, {S::downloading, 0.5f, S::downloading, 0.5},
        {S::downloading, 0.99f, S::updating, 0.0},     {S::updating, 0.3f, S::updating, 0.3},
        {S::updating, 2.0f, S::updating, 1.0},         {S::updating, std::nanf(""), S::updating, 0.0},
    };
    page.setState(S::error);
    for (const auto &step : steps) {
        SCOPED_TRACE(step.value);
        page.setProgress(step.phase, step.value);
        EXPECT_EQ(page.state(), step.state);
        ASSERT_TRUE(page.shownProgress().has_value());
        EXPECT_NEAR(*page.shownProgress(), step.bar, 1e-3);
    }
    page.setProgress(S::updating, 0.5f);
    QDir().mkpath(VANTOR_ARTIFACTS_DIR);
    page.grab().save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + QStringLiteral("/case-update-progress.png"));
}

TEST_F(CaseUpdatePageTest, TheBatteryCasesPageAsksThePresenter)
{
    // A case with a low battery: "Update now" in the drawer opens the page, whose
    // first showing asks the presenter, which finds the battery too low.
    auto model = screen_->cameraPresenter()->voltshellModel();
    model->voltshellDidChangeBatteryLevel(voltshell::BatteryLevel::LOW);
    model->voltshellDidChangeConnectionState(C::SessionOpen);
    step();
    auto *drawer = openDrawer(1, "1.4.2");
    ASSERT_NE(drawer, nullptr);
    click(drawer->button("Update now"));
    auto *page = roles_->voltshellUpdatePage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isPresented());
    EXPECT_EQ(page->titleText(), "Case battery too low");
    EXPECT_FALSE(page->buttonAcceptsTaps());

    // "RETRY" goes to the presenter, which cannot start without the case's files.
    roles_->setVoltshellUpdateState(S::noInternet);
    step();
    click(page->installButton());
    EXPECT_EQ(page->state(), S::error);

    // Progress reported from another thread reaches the page.
    std::thread([&] { roles_->setVoltshellUpdateProgress(S::downloading, 0.4f); }).join();
    step();
    EXPECT_EQ(page->state(), S::downloading);
    EXPECT_NEAR(page->shownProgress().value_or(-1), 0.4, 1e-3);

    // The page keeps its state between showings; the screen closing what it presents hides it.
    click(page->backButton());
    EXPECT_FALSE(page->isPresented());
    roles_->showVoltshellSoftwareUpdate();
    step();
    EXPECT_EQ(roles_->voltshellUpdatePage(), page);
    EXPECT_TRUE(page->isPresented());
    EXPECT_EQ(page->state(), S::downloading);
    screen_->dismissPresentedScreens();
    EXPECT_FALSE(page->isPresented());
}

TEST_F(CaseUpdatePageTest, TheSecondCasesPageShowsTheOfferAndAsksThePresenter)
{
    roles_->showZentrixFirmwareStatus(true, "2.1.0", "Longer battery life.");
    roles_->showZentrixSoftwareUpdate();
    step();
    auto *page = roles_->zentrixUpdatePage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isPresented());
    EXPECT_EQ(page->state(), S::downloadAndInstall);
    EXPECT_EQ(page->titleText(), "Version 2.1.0 is available for your case.");
    EXPECT_EQ(page->detailText(), "Longer battery life.");
    EXPECT_EQ(page->buttonTitle(), "DOWNLOAD & INSTALL");
    // Without the case the presenter answers the button with the error.
    click(page->installButton());
    EXPECT_EQ(page->state(), S::error);
    EXPECT_EQ(page->buttonTitle(), "RETRY");
    // Unlike the battery case's, a nearly finished download stays downloading until
    // the upload reports; then the upload's progress, and a finished update closing the page.
    roles_->setZentrixUpdateProgress(S::downloading, 0.995f);
    step();
    EXPECT_EQ(page->state(), S::downloading);
    EXPECT_NEAR(page->shownProgress().value_or(-1), 0.995, 1e-3);
    roles_->setZentrixUpdateProgress(S::updating, 0.6f);
    step();
    EXPECT_EQ(page->state(), S::updating);
    EXPECT_NEAR(page->shownProgress().value_or(-1), 0.6, 1e-3);
    roles_->updateZentrixButton();
    step();
    EXPECT_FALSE(page->isPresented());
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

// The cases' settings pages: their rows, the case-software row leading to the update
// page only while an update is offered, the second case's launch switch and the
// Bluetooth photo case's status rows.
class CaseSettingsPageTest : public CaseScreenTest {
protected:
    static QStringList titles(CaseSettingsPage *page)
    {
        QStringList out;
        for (auto *row : page->findChildren<CaseSettingsRow *>())
            out << row->title();
        return out;
    }
};

TEST_F(CaseSettingsPageTest, TheBatteryCasesPageOpensTheUpdateOnlyWhenOffered)
{
    auto model = screen_->cameraPresenter()->voltshellModel();
    model->voltshellDidChangeConnectionState(C::SessionOpen);
    step();
    auto *drawer = openDrawer(0);
    ASSERT_NE(drawer, nullptr);
    click(drawer->findChild<QPushButton *>("menu_button"));
    EXPECT_EQ(roles_->voltshellDrawer(), nullptr);
    auto *page = roles_->voltshellSettingsPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isPresented());
    EXPECT_EQ(page->heading(), "BATTERY CASE");
    EXPECT_EQ(titles(page), (QStringList{"Case Software", "Getting Started", "Send us feedback"}));
    auto *software = page->row("Case Software");
    EXPECT_FALSE(software->badgeShown());

    // No update offered: nothing opens.
    click(software);
    EXPECT_EQ(roles_->voltshellUpdatePage(), nullptr);
    // Offered: the update page opens over the settings, once.
    model->voltshellDidChangeFirmwareUpdateState(F::UpdateAvailable);
    step();
    click(software);
    auto *update = roles_->voltshellUpdatePage();
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update->isPresented());
    // The presenter looked at the case (no battery report: too low to update).
    EXPECT_EQ(update->state(), CaseSoftwareUpdateState::batteryLow);
    click(software);
    EXPECT_EQ(roles_->voltshellUpdatePage(), update);
    // Its back button leads back to the settings; closing what the screen presents closes both.
    click(update->backButton());
    EXPECT_FALSE(update->isPresented());
    EXPECT_TRUE(page->isPresented());
    screen_->dismissPresentedScreens();
    EXPECT_FALSE(page->isPresented());
}

TEST_F(CaseSettingsPageTest, TheSecondCasesPageShowsItsVersionOfferAndLaunchSwitch)
{
    auto presenter = screen_->cameraPresenter();
    settings_->hardware().setZentrixOpensApp(false);
    presenter->openZentrixSettings();
    step();
    auto *page = roles_->zentrixSettingsPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isPresented());
    EXPECT_EQ(page->heading(), "ZENTRIX");
    EXPECT_EQ(titles(page),
              (QStringList{"Case Software", "Getting Started", "Send us feedback", "Launch Vantor Fotaro"}));
    // Loading asked the presenter: without a case, version "0.0" and no offer.
    auto *software = page->row("Case Software");
    EXPECT_EQ(software->detail(), "0.0");
    EXPECT_FALSE(software->badgeShown());
    EXPECT_FALSE(software->highlights());
    click(software);
    EXPECT_EQ(roles_->zentrixUpdatePage(), nullptr);

    // An offer: the badge instead of the version; the row leads to the update page
    // with the offered version and message.
    presenter->zentrixModel()->zentrixDidChangeFirmwareUpdateState(zentrix::FirmwareUpdateState::UpdateAvailableOptional);
    roles_->showZentrixFirmwareStatus(true, "2.4.0", "Quieter shutter.");
    step();
    EXPECT_TRUE(software->badgeShown());
    EXPECT_EQ(software->detail(), "");
    EXPECT_TRUE(software->hasDisclosure());
    click(software);
    auto *update = roles_->zentrixUpdatePage();
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update->isPresented());
    EXPECT_EQ(update->titleText(), "Version 2.4.0 is available for your case.");
    EXPECT_EQ(update->detailText(), "Quieter shutter.");
    click(update->backButton());

    // The launch switch flips with a tap on its row and keeps the setting.
    auto *launch = page->row("Launch Vantor Fotaro");
    EXPECT_EQ(launch->switchOn(), false);
    click(launch);
    EXPECT_EQ(launch->switchOn(), true);
    EXPECT_TRUE(settings_->hardware().zentrixOpensApp());
    click(launch);
    EXPECT_FALSE(settings_->hardware().zentrixOpensApp());

    // A second showing keeps the same page.
    click(page->backButton());
    EXPECT_FALSE(page->isPresented());
    presenter->openZentrixSettings();
    step();
    EXPECT_EQ(roles_->zentrixSettingsPage(), page);
    EXPECT_TRUE(page->isPresented());
    // The page follows the screen's size.
    screen_->resize(585, 1266);
    step();
    EXPECT_EQ(page->geometry(), screen_->rect());
    QDir().mkpath(VANTOR_ARTIFACTS_DIR);
    page->grab().save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + QStringLiteral("/case-settings-zentrix.png"));
}

TEST_F(CaseSettingsPageTest, ThePhotoCasesPageShowsItsStatus)
{
    roles_->showVantorCaseSettings();
    step();
    auto *page = roles_->vantorCaseSettingsPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->heading(), "VANTOR CASE");
    EXPECT_EQ(page->windowTitle(), "ARKELL SETTINGS");
    EXPECT_EQ(titles(page), (QStringList{"Bluetooth", "Case connected", "Battery level", "Case software", "Connect"}));
    EXPECT_EQ(page->row("Bluetooth")->detail(), "Off");
    EXPECT_EQ(page->row("Case connected")->detail(), "No");
    EXPECT_EQ(page->row("Battery level")->detail(), "Unknown");
    EXPECT_EQ(page->row("Case software")->detail(), "Unknown");

    struct Level {
        std::optional<int> percent;
        const char *shown;
    };
    for (const Level &level : {Level{81, "High"}, Level{80, "Med"}, Level{41, "Med"}, Level{40, "Low"}, Level{0, "Low"},
                               Level{std::nullopt, "Unknown"}}) {
        roles_->showVantorCaseBatteryLevel(level.percent);
        step(0);
        EXPECT_EQ(page->row("Battery level")->detail(), level.shown) << level.percent.value_or(-1);
    }
    struct Button {
        VantorCaseConnectButtonState state;
        const char *text;
        bool highlights;
    };
    using B = VantorCaseConnectButtonState;
    for (const Button &button : {Button{B::disconnect, "Disconnect", true}, Button{B::turnOnBluetooth, "Turn on Bluetooth", true},
                                 Button{B::pressShutterButton, "Press the shutter button", false},
                                 Button{B::connect, "Connect", true}}) {
        roles_->updateVantorCaseConnectButton(button.state);
        step(0);
        auto *row = page->row(button.text);
        ASSERT_NE(row, nullptr) << button.text;
        EXPECT_EQ(row->highlights(), button.highlights);
    }
    // Reports from another thread reach the page.
    std::thread([&] {
        roles_->showVantorCaseBluetoothState("On");
        roles_->showVantorCaseConnectionState("Yes");
        roles_->showVantorCaseSoftwareVersion("1.2");
        roles_->showVantorCaseFirmwareUpdateAvailable(true);
    }).join();
    step();
    EXPECT_EQ(page->row("Bluetooth")->detail(), "On");
    EXPECT_EQ(page->row("Case connected")->detail(), "Yes");
    EXPECT_EQ(page->row("Case software")->detail(), "1.2");
    EXPECT_TRUE(page->row("Case software")->badgeShown());
    screen_->resize(585, 1266);
    step();
    QDir().mkpath(VANTOR_ARTIFACTS_DIR);
    page->grab().save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + QStringLiteral("/case-settings-photo-case.png"));
}

// Each case page reports its screen view to the usage tracker when it first loads, by
// the app's screen names; the second case's settings page has none and reports nothing.
TEST_F(CaseSettingsPageTest, TheCasePagesReportTheirScreenViewsOnLoad)
{
    auto usage = std::make_shared<RecordingUsageTracker>();
    OutsideServices::setUsageTracker(usage);
    const auto presenter = screen_->cameraPresenter();
    struct Case {
        const char *name;
        std::function<void()> open;
        std::function<QWidget *()> page;
        std::vector<std::string> views;
    };
    const std::vector<Case> cases{
        {"battery case", [this] { roles_->showVoltshellSettings(); }, [this] { return roles_->voltshellSettingsPage(); },
         {"Battery Case Settings"}},
        {"its update page", [this] { roles_->showVoltshellSoftwareUpdate(); },
         [this] { return roles_->voltshellUpdatePage(); }, {"Case Software Update Screen"}},
        {"photo case", [this] { roles_->showVantorCaseSettings(); }, [this] { return roles_->vantorCaseSettingsPage(); },
         {"Vantor Case Settings"}},
        {"second case", [presenter] { presenter->openZentrixSettings(); },
         [this] { return roles_->zentrixSettingsPage(); }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = usage->screenViews().size();
        c.open();
        step();
        ASSERT_NE(c.page(), nullptr);
        EXPECT_TRUE(c.page()->isVisible());
        auto views = usage->screenViews();
        EXPECT_EQ(std::vector<std::string>(views.begin() + std::ptrdiff_t(before), views.end()), c.views);
        // Shown again, the page has loaded already: no second report.
        c.page()->hide();
        c.open();
        step();
        EXPECT_EQ(usage->screenViews().size(), before + c.views.size());
        screen_->dismissPresentedScreens();
        step();
    }
    OutsideServices::setUsageTracker(nullptr);
}

// RETRY on the failed update's banner opens the settings screen and lands on the
// settings page of each case the hardware settings know of, with its update page on
// top; a page opened before shows the case as it is now.
TEST_F(CaseSettingsPageTest, RetryOnTheFailedUpdateBannerLandsOnTheCasePages)
{
    const auto presenter = screen_->cameraPresenter();
    // The second case's page seen before, with no update offered; since then the
    // case asked for an update, which the page shows once it opens again.
    presenter->openZentrixSettings();
    step();
    ASSERT_NE(roles_->zentrixSettingsPage(), nullptr);
    EXPECT_FALSE(roles_->zentrixSettingsPage()->row("Case Software")->badgeShown());
    click(roles_->zentrixSettingsPage()->backButton());
    presenter->zentrixModel()->zentrixDidChangeFirmwareUpdateState(zentrix::FirmwareUpdateState::UpdateAvailableRequired);
    step();
    EXPECT_FALSE(roles_->zentrixSettingsPage()->row("Case Software")->badgeShown()) << "a closed page waits";

    const struct {
        const char *name;
        bool batteryCase, secondCase;
    } rows[] = {
        {"the battery case", true, false},
        {"the second case", false, true},
        {"no case known", false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        settings_->hardware().setVoltshellExists(row.batteryCase);
        settings_->hardware().setZentrixExists(row.secondCase);
        screen_->showActionableHeader(HeaderType::batteryCaseFWUpdateFailed, "BATTERY CASE UPDATED FAILED");
        step();
        auto *banner = screen_->findChild<ActionableHeaderView *>();
        ASSERT_NE(banner, nullptr);
        ASSERT_NE(banner->retryButton(), nullptr);
        click(banner->retryButton());

        ASSERT_NE(screen_->settingsMenu(), nullptr);
        EXPECT_TRUE(screen_->settingsMenu()->isVisible());
        const auto shown = [](QWidget *page) { return page && page->isVisible(); };
        EXPECT_EQ(shown(roles_->voltshellSettingsPage()), row.batteryCase);
        EXPECT_EQ(shown(roles_->voltshellUpdatePage()), row.batteryCase);
        EXPECT_EQ(shown(roles_->zentrixSettingsPage()), row.secondCase);
        EXPECT_EQ(shown(roles_->zentrixUpdatePage()), row.secondCase);
        // What the user sees in the middle of the screen: the update page, and under
        // it (its back button) the case's settings page.
        const auto topAtCentre = [this]() -> QWidget * {
            QWidget *w = screen_->childAt(screen_->rect().center());
            while (w && w->parentWidget() != screen_.get())
                w = w->parentWidget();
            return w;
        };
        if (row.batteryCase || row.secondCase) {
            auto *update = row.batteryCase ? roles_->voltshellUpdatePage() : roles_->zentrixUpdatePage();
            CaseSettingsPage *page = row.batteryCase ? roles_->voltshellSettingsPage() : roles_->zentrixSettingsPage();
            EXPECT_EQ(topAtCentre(), update);
            click(update->backButton());
            EXPECT_EQ(topAtCentre(), page);
        } else {
            EXPECT_EQ(topAtCentre(), screen_->settingsMenu());
        }
        if (row.secondCase)
            EXPECT_TRUE(roles_->zentrixSettingsPage()->row("Case Software")->badgeShown());
        screen_->dismissPresentedScreens();
        screen_->closeSettingsMenu();
        screen_->removeWideHeader();
        step(0.5);
    }
}

}  // namespace
}  // namespace app_test
