// The capture bar, its shutter and the mode carousel, driven with QTest mouse
// events on the offscreen platform and a manual frame clock.

#include <App/CaptureBar/BottomCaptureBarView.h>
#include <App/Theme/ActivityViews.h>

#include <Platform/UI/Animation.h>

#include <App/Theme/ThemeManager.h>

#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

#include <vector>
#include <Testing/ApplicationMain.h>

namespace ui = platform::ui;
using namespace app;

namespace {

struct RecordingDelegate final : BottomCaptureBarDelegate, CaptureModeSelectorDelegate {
    std::vector<std::string> calls;
    std::vector<std::optional<SelectorOption>> offered;
    std::vector<bool> uiEnabled;
    bool accept = true;
    void captureButtonTapped() override { calls.push_back("tap"); }
    void captureButtonLongPressed(GestureRecognizerState s) override
    {
        calls.push_back("long" + std::to_string(int(s)));
    }
    void captureButtonForceTouched(GestureRecognizerState, double) override { calls.push_back("force"); }
    void galleryButtonTapped() override { calls.push_back("gallery"); }
    void settingsButtonTapped() override { calls.push_back("settings"); }
    void presetButtonTapped() override { calls.push_back("preset"); }
    void showHideToolbarButtonTapped() override { calls.push_back("showhide"); }
    bool captureModeSelected(std::optional<SelectorOption> option) override
    {
        offered.push_back(option);
        return accept;
    }
    void setCaptureUIEnabled(bool expanded) override { uiEnabled.push_back(expanded); }
};

class CaptureBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::setFrameClock(clock_);
        root_.resize(375, 812);
        bar_ = new BottomCaptureBarView(true, &root_);
        bar_->setGeometry(0, 635, 375, 137);
        bar_->setDelegate(&delegate_, &delegate_);
        root_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root_));
    }
    void TearDown() override
    {
        clock_->runFor(3);
        ui::setFrameClock(nullptr);
    }
    std::shared_ptr<ui::ManualFrameClock> clock_ = std::make_shared<ui::ManualFrameClock>(10.0);
    QWidget root_;
    BottomCaptureBarView *bar_ = nullptr;
    RecordingDelegate delegate_;
};

TEST_F(CaptureBarTest, ControlsSitInOneEvenlySpacedRowWithTheShutterInTheMiddle)
{
    const QRect shutter = bar_->captureButton()->geometry();
    EXPECT_EQ(shutter.size(), QSize(78, 78));
    // Equal spacing between 49 + 44 + 78 + 44 + 44 points, 24 in from each side.
    const double spacing = (375 - 48 - 259) / 4.0;
    EXPECT_NEAR(shutter.x(), 24 + 49 + 44 + 2 * spacing, 1.0);
    EXPECT_NEAR(shutter.center().y(), 137 / 2.0, 1.0);
    EXPECT_EQ(bar_->galleryThumbContainerView()->geometry().left(), 24);
    EXPECT_EQ(bar_->captureModeSelector()->geometry().right() + 1, 375 - 24);
    EXPECT_EQ(bar_->settingsButton()->size(), QSize(44, 44));
}

TEST_F(CaptureBarTest, PressesReachTheDelegateAndALongPressBeginsAfterHalfASecond)
{
    QTest::mouseClick(bar_->captureButton(), Qt::LeftButton, {}, QPoint(39, 39));
    QTest::mouseClick(bar_->galleryThumbContainerView(), Qt::LeftButton);
    QTest::mouseClick(bar_->settingsButton(), Qt::LeftButton);
    QTest::mouseClick(bar_->presetButton(), Qt::LeftButton);
    QTest::mousePress(bar_->captureButton(), Qt::LeftButton, {}, QPoint(39, 39));
    clock_->advance(0.3);
    EXPECT_EQ(delegate_.calls.size(), 4u);
    clock_->advance(0.25);
    QTest::mouseRelease(bar_->captureButton(), Qt::LeftButton, {}, QPoint(39, 39));
    EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"tap", "gallery", "settings", "preset", "long1", "long3"}));
}

TEST_F(CaptureBarTest, PressureShutterTurnsTapsOffAndIsDroppedWithoutADelegate)
{
    auto *button = bar_->captureButton();
    button->setForceTouchEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(39, 39));
    button->onForceTouch(GestureRecognizerState::began, 0.5);
    EXPECT_EQ(delegate_.calls, std::vector<std::string>{"force"});
    button->setDelegate(nullptr);
    button->onForceTouch(GestureRecognizerState::changed, 0.9);
    button->setForceTouchEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(39, 39));
    EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"force", "tap"}));
}

TEST_F(CaptureBarTest, ModeStyleFlashAndBusyLook)
{
    auto *button = bar_->captureButton();
    bar_->updateCaptureButtonImage(CaptureModeType::video);
    clock_->runFor(0.6);
    EXPECT_EQ(button->look().disc, QColor(Qt::red));
    EXPECT_EQ(bar_->captureModeSelector()->selectedOption(), CaptureModeType::video);
    EXPECT_EQ(button->timedShotTimerColor(), QColor(Qt::red));
    bar_->updateCaptureButtonImage(CaptureModeType::photo);
    clock_->runFor(0.6);
    EXPECT_EQ(button->look().disc, QColor(Qt::white));
    EXPECT_TRUE(button->stopMarkHidden());

    button->animateCaptureFlash();
    clock_->advance(0.1);
    EXPECT_LT(button->flashOpacity(), 0.05);  // faded out, then back
    clock_->runFor(0.2);
    EXPECT_DOUBLE_EQ(button->flashOpacity(), 1.0);

    button->setRecording(true);
    EXPECT_FALSE(button->acceptsTouches());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(39, 39));
    button->setRecording(false);
    EXPECT_TRUE(button->acceptsTouches());
    EXPECT_TRUE(delegate_.calls.empty());

    // A spring press takes touches away until it has run.
    button->animateSpring(0, [button] { button->setInnerCirclePressed(true); });
    EXPECT_FALSE(button->acceptsTouches());
    clock_->runFor(0.2);
    EXPECT_TRUE(button->acceptsTouches());
    EXPECT_LT(button->look().discScale, 0.01);
}

TEST_F(CaptureBarTest, CapturingFadesTheSideControlsAndShowsTheToolbarButton)
{
    bar_->applyLayoutStyle(true, false);
    EXPECT_TRUE(bar_->showHideToolbarButton()->isVisible());
    EXPECT_NE(bar_->backgroundColor().alpha(), 0);  // tall screen keeps its background
    bar_->applyLayoutStyle(true, true);
    EXPECT_EQ(bar_->backgroundColor().alpha(), 0);
    QTest::mouseClick(bar_->showHideToolbarButton(), Qt::LeftButton);
    EXPECT_EQ(delegate_.calls, std::vector<std::string>{"showhide"});
    bar_->applyLayoutStyle(false, false);
    EXPECT_FALSE(bar_->showHideToolbarButton()->isVisible());

    bar_->setSettingsNotificationDot(true);
    bar_->setSettingsNotificationDot(true);
    EXPECT_EQ(bar_->settingsButton()->findChildren<QWidget *>("SettingsNotificationDot").size(), 1);
    bar_->setSettingsNotificationDot(false);
    EXPECT_TRUE(bar_->settingsButton()->findChildren<QWidget *>("SettingsNotificationDot").isEmpty());
}

// A view behind the bar that records the presses it is given.
class Behind final : public QWidget {
public:
    explicit Behind(QWidget *parent) : QWidget(parent) {}
    std::vector<std::pair<QEvent::Type, QPoint>> events;

protected:
    void mousePressEvent(QMouseEvent *e) override { events.emplace_back(e->type(), e->position().toPoint()); }
    void mouseReleaseEvent(QMouseEvent *e) override { events.emplace_back(e->type(), e->position().toPoint()); }
};

TEST_F(CaptureBarTest, PressesOutsideTheRowOfControlsReachTheViewBehindTheBar)
{
    auto *behind = new Behind(&root_);
    behind->setGeometry(0, 600, 375, 212);
    behind->show();
    behind->stackUnder(bar_);
    // The tall screen's row: 24 in from each side, as high as the shutter, centred.
    struct Case {
        QPoint at;  // in the bar
        bool passes;
    };
    const Case cases[] = {
        {{10, 68}, true},    // left margin
        {{366, 68}, true},   // right margin
        {{187, 12}, true},   // above the row
        {{187, 128}, true},  // below the row
        {{142, 68}, false},  // in the row, between the settings button and the shutter
        {{26, 31}, false},   // the row's corner
    };
    // Clicks on the window, so that the application finds the receiver.
    const auto click = [this](QWidget *in, QPoint at) {
        QTest::mouseClick(root_.windowHandle(), Qt::LeftButton, {}, in->mapTo(&root_, at));
    };
    for (const auto &c : cases) {
        behind->events.clear();
        click(bar_, c.at);
        if (c.passes) {
            ASSERT_EQ(behind->events.size(), 2u) << c.at.x() << "," << c.at.y();
            EXPECT_EQ(behind->events[0].first, QEvent::MouseButtonPress);
            EXPECT_EQ(behind->events[1].first, QEvent::MouseButtonRelease);
            EXPECT_EQ(behind->events[0].second, c.at + QPoint(0, 35));  // in the view behind
        } else {
            EXPECT_TRUE(behind->events.empty()) << c.at.x() << "," << c.at.y();
        }
    }
    EXPECT_TRUE(delegate_.calls.empty());

    // While capturing, the faded side controls take no presses; the row still does.
    bar_->applyLayoutStyle(true, false);
    behind->events.clear();
    const QPoint gallery = bar_->galleryThumbContainerView()->geometry().center();
    click(bar_, gallery);
    EXPECT_TRUE(delegate_.calls.empty());
    EXPECT_TRUE(behind->events.empty());
    bar_->applyLayoutStyle(false, false);
    click(bar_, gallery);
    EXPECT_EQ(delegate_.calls, std::vector<std::string>{"gallery"});

    // A phone without a tall screen: the row is the bar's whole height.
    bar_->hide();
    BottomCaptureBarView flat(false, &root_);
    flat.setGeometry(0, 600, 375, 120);
    flat.show();
    behind->events.clear();
    click(&flat, QPoint(187, 3));
    click(&flat, QPoint(5, 60));
    ASSERT_EQ(behind->events.size(), 2u);
    EXPECT_EQ(behind->events[0].second, QPoint(5, 60));
}

// The share of pixels of two pictures of one size that differ visibly.
double differingShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            differing += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 48;
        }
    return double(differing) / (a.width() * a.height());
}

// Before the first capture the thumbnail shows the default picture; the burst badge
// sits in the accent colour at the thumbnail's top right, counts from 0, and goes a
// second after it is switched off.
TEST_F(CaptureBarTest, TheThumbnailsDefaultPictureAndBurstBadge)
{
    GalleryThumbContainerView gallery(QSize(44, 44));
    gallery.resize(44, 44);
    gallery.show();
    EXPECT_TRUE(gallery.showsDefaultPicture());
    const QImage empty = [] {
        GalleryThumbContainerView cleared(QSize(44, 44));
        cleared.resize(44, 44);
        cleared.setThumbnail(QImage());
        return cleared.grab().toImage();
    }();
    EXPECT_NE(gallery.grab().toImage(), empty) << "the default picture is drawn";
    gallery.setThumbnail(QImage());
    EXPECT_FALSE(gallery.showsDefaultPicture()) << "it does not come back";
    EXPECT_EQ(gallery.grab().toImage(), empty);

    const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
    const QPoint inBadge(44 + 5 - 20 + 3, 3);  // near the badge's top left, clear of its count
    gallery.setBurstCount(0);
    gallery.setBurstCounterVisible(true);
    EXPECT_EQ(gallery.grab().toImage().pixelColor(inBadge), accent);
    gallery.setBurstCounterVisible(false);
    EXPECT_TRUE(gallery.burstBadgeShown()) << "not yet";
    QTest::qWait(600);
    EXPECT_TRUE(gallery.burstBadgeShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gallery.burstBadgeShown(); }, 2000));
    EXPECT_NE(gallery.grab().toImage().pixelColor(inBadge), accent);
}

// The burst badge is the counter badge: the button shows what the badge alone draws
// for the same count on the accent colour, a long count shrunk to fit as the badge
// shrinks it; and while a capture is saved the spinner turns over the thumbnail.
TEST_F(CaptureBarTest, TheBurstBadgeIsTheCounterBadgeAndTheSpinnerCoversTheThumbnail)
{
    GalleryThumbContainerView gallery(QSize(44, 44));
    gallery.resize(44, 44);
    gallery.show();
    gallery.setThumbnail(QImage());
    gallery.setBurstCounterVisible(true);
    const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
    for (int count : {7, 12, 123456}) {
        gallery.setBurstCount(count);
        NotificationBadgeView alone;
        alone.resize(20, 20);
        QPalette palette = alone.palette();
        palette.setColor(QPalette::Window, accent);
        alone.setPalette(palette);
        alone.setCount(count);
        // The badge's right edge lies 5 points past the thumbnail's, outside the button;
        // its rounded corners show what lies behind, so the comparison keeps clear of them.
        const QImage shown = gallery.grab().toImage().copy(44 + 5 - 20 + 4, 4, 11, 12);
        const QImage expected = alone.grab().toImage().copy(4, 4, 11, 12);
        EXPECT_EQ(differingShare(shown, expected), 0) << count;
        EXPECT_EQ(gallery.burstBadge()->count(), count);
    }
    EXPECT_LT(gallery.burstBadge()->fittedFontSize(), 10) << "a long count is shrunk";

    auto *spinner = gallery.spinner();
    ASSERT_TRUE(spinner);
    EXPECT_FALSE(spinner->isVisibleTo(&gallery));
    gallery.setSpinnerVisible(true);
    EXPECT_TRUE(spinner->isVisibleTo(&gallery));
    EXPECT_TRUE(spinner->isRotating());
    EXPECT_EQ(spinner->geometry(), QRect(0, 0, 44, 44));
}

// The folder badge covers the thumbnail while a mode saves into a folder: one at a
// time, its menu names the folder and runs the stop action or opens the folder, the
// burst count stays visible on it, and without a folder the thumbnail is back. A
// cleared thumbnail shows the empty square, not the last picture.
TEST_F(CaptureBarTest, TheFolderBadgeCoversTheThumbnailUntilTheFolderIsLeft)
{
    auto *gallery = bar_->galleryThumbContainerView();
    QImage blue(44, 44, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    gallery->setThumbnail(blue);
    const QPoint centre = gallery->rect().center();
    const auto isBlue = [](const QColor &c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    ASSERT_TRUE(isBlue(gallery->grab().toImage().pixelColor(centre)));

    int stops = 0;
    const std::filesystem::path folder = "/media/user/CARD/My Clips";
    gallery->showCustomDirectory(folder, [&] { ++stops; });
    gallery->showCustomDirectory(folder, [&] { ++stops; });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(gallery->findChildren<QWidget *>("CustomDirectoryThumbnail").size(), 1u);
    auto *badge = gallery->directoryView();
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->geometry(), gallery->rect());
    EXPECT_FALSE(isBlue(gallery->grab().toImage().pixelColor(centre))) << "the thumbnail shows through";
    const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
    EXPECT_EQ(badge->grab().toImage().pixelColor(badge->width() / 2, 6), accent);

    ASSERT_TRUE(badge->menu());
    QStringList texts;
    for (auto *action : badge->menu()->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Saving to My Clips", "Stop Using", "Open in Files"}));
    std::vector<QUrl> opened;
    badge->openUrl = [&](const QUrl &url) { opened.push_back(url); };
    for (auto *action : badge->menu()->actions())
        if (action->text() != "Saving to My Clips")
            action->trigger();
    EXPECT_EQ(stops, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].scheme(), "file");
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), folder.string());

    // The burst count shows on the badge.
    const QImage plain = badge->grab().toImage();
    gallery->setBurstCount(8);
    gallery->setBurstCounterVisible(true);
    EXPECT_NE(badge->grab().toImage(), plain);

    gallery->showCustomDirectory(std::nullopt, {});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(gallery->directoryView(), nullptr);
    EXPECT_TRUE(gallery->findChildren<QWidget *>("CustomDirectoryThumbnail").empty());
    EXPECT_TRUE(isBlue(gallery->grab().toImage().pixelColor(centre + QPoint(10, 10))));

    gallery->setBurstCounterVisible(false);
    gallery->setThumbnail(QImage());
    EXPECT_EQ(gallery->grab().toImage().pixelColor(centre), QColor(34, 34, 34));
}

TEST_F(CaptureBarTest, SideControlsTurnWithTheDeviceAndTheShutterDoesNot)
{
    bar_->galleryThumbContainerView()->setThumbnail([] {
        QImage image(44, 44, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QPainter(&image).fillRect(0, 0, 22, 11, Qt::yellow);  // a corner that shows the turn
        return image;
    }());
    bar_->updateCaptureButtonImage(CaptureModeType::photo);
    // The square controls turn as a whole; the thumbnail (49 x 44) about its centre.
    QWidget *turning[] = {bar_->settingsButton(), bar_->presetButton(), bar_->captureModeSelector(),
                          bar_->galleryThumbContainerView()};
    std::vector<QImage> upright;
    for (QWidget *view : turning)
        upright.push_back(view->grab().toImage());
    const QImage shutter = bar_->captureButton()->grab().toImage();
    const auto yellow = [](const QColor &c) { return c.red() > 200 && c.green() > 200 && c.blue() < 60; };
    ASSERT_TRUE(yellow(upright[3].pixelColor(13, 5)));  // the thumbnail's top left

    bar_->rotate(M_PI / 2);  // landscape left: a quarter turn clockwise on the glass
    EXPECT_DOUBLE_EQ(bar_->rotationAngle(), M_PI / 2);
    for (std::size_t i = 0; i < 3; ++i) {
        const QImage turned = turning[i]->grab().toImage();
        const QImage expected = upright[i].transformed(QTransform().rotate(90));
        EXPECT_GT(differingShare(upright[i], turned), 0.01) << turning[i]->objectName().toStdString();
        EXPECT_LT(differingShare(expected, turned), 0.01) << turning[i]->objectName().toStdString();
    }
    const QImage thumb = turning[3]->grab().toImage();
    EXPECT_FALSE(yellow(thumb.pixelColor(13, 5)));
    EXPECT_TRUE(yellow(thumb.pixelColor(41, 11)));  // (13.5, 5.5) turned about (24.5, 22)
    EXPECT_EQ(differingShare(shutter, bar_->captureButton()->grab().toImage()), 0);
    bar_->rotate(0);
    for (std::size_t i = 0; i < std::size(turning); ++i)
        EXPECT_EQ(differingShare(upright[i], turning[i]->grab().toImage()), 0);
}

TEST_F(CaptureBarTest, CarouselOpensOverTheBarAndATappedCellIsOffered)
{
    auto *selector = bar_->captureModeSelector();
    QTest::mouseClick(selector->button(), Qt::LeftButton);
    ASSERT_TRUE(selector->isExpanded());
    ASSERT_TRUE(selector->row());
    EXPECT_EQ(delegate_.uiEnabled, std::vector{true});
    // Four cells across the bar, reaching 48 above it.
    EXPECT_DOUBLE_EQ(selector->row()->cellSize().width(), 375 / 4.0);
    EXPECT_EQ(selector->row()->geometry().top(), 635 - 48);
    // The "VIDEO" cell (third of time-lapse, slow shutter, video, photo).
    auto *row = selector->row();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->cellRect(2).center().toPoint());
    ASSERT_EQ(delegate_.offered.size(), 1u);
    EXPECT_EQ(delegate_.offered[0], CaptureModeType::video);
    EXPECT_EQ(selector->selectedOption(), CaptureModeType::video);
    EXPECT_FALSE(selector->isExpanded());
    EXPECT_EQ(delegate_.uiEnabled, (std::vector{true, false}));

    // A refused offer leaves the selection.
    delegate_.accept = false;
    QTest::mouseClick(selector->button(), Qt::LeftButton);
    row = selector->row();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->cellRect(0).center().toPoint());
    EXPECT_EQ(delegate_.offered.back(), CaptureModeType::timelapse);
    EXPECT_EQ(selector->selectedOption(), CaptureModeType::video);
}

TEST_F(CaptureBarTest, ADragThatLeavesNoCellOverTheSlotKeepsTheCurrentMode)
{
    auto *selector = bar_->captureModeSelector();
    selector->setSelectedOption(CaptureModeType::video);
    QTest::mouseClick(selector->button(), Qt::LeftButton);
    auto *row = selector->row();
    ASSERT_TRUE(row);
    // Dragged far to the left: every cell leaves the slot at the right edge.
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(300, 60));
    QTest::mouseMove(row, QPoint(200, 60));
    QTest::mouseMove(row, QPoint(-500, 60));
    EXPECT_EQ(selector->rowUnderSlot(), std::nullopt);
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(-500, 60));
    clock_->runFor(0.5);
    ASSERT_EQ(delegate_.offered.size(), 1u);
    EXPECT_EQ(delegate_.offered[0], CaptureModeType::video);

    // Moved two cells to the right, the first cell (time lapse) covers most of
    // the slot.
    QTest::mouseClick(selector->button(), Qt::LeftButton);
    row = selector->row();
    const int cell = int(row->cellSize().width());
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(100, 60));
    QTest::mouseMove(row, QPoint(120, 60));
    QTest::mouseMove(row, QPoint(100 + 2 * cell, 60));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(100 + 2 * cell, 60));
    clock_->runFor(0.5);
    ASSERT_EQ(delegate_.offered.size(), 2u);
    EXPECT_EQ(delegate_.offered[1], CaptureModeType::timelapse);
}

// The readout titles of the camera's values, against the texts the values read as.
TEST(Readouts, TitlesOfTheCamerasValues)
{
    const struct {
        std::string got, want;
    } cases[] = {
        {isoReadoutTitle(400), "ISO 400"},
        {isoReadoutTitle(99.4f, 100), "ISO 100"},  // settled near a tick: the tick
        {isoReadoutTitle(98, 100), "ISO 98"},
        {isoReadoutTitle(101.5f, 100), "ISO 100"},
        {isoReadoutTitle(32.6f), "ISO 33"},
        {shutterSpeedReadoutTitle(250), "S 1/250"},
        {shutterSpeedReadoutTitle(59.6f), "S 1/60"},
        {exposureReadoutTitle(-0.33f), "EV -0.3"},
        {exposureReadoutTitle(1.0f), "EV 1.0"},
        {exposureReadoutTitle(-0.04f), "EV 0.0"},
        {exposureReadoutTitle(0), "EV 0.0"},
        {focusReadoutTitle(0.5f, true), "FOCUS: 0.50"},
        {focusReadoutTitle(0.5f, false), "AUTO F"},
        {whiteBalanceReadoutTitle(5600.4f, true), "WB 5600K"},
        {whiteBalanceReadoutTitle(5600, false), "AWB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want);
}

// The low-storage banner's figure: decimal megabytes below a gigabyte, gigabytes
// above, in the user's locale.
TEST(Readouts, TheLowStorageBannerSaysWhatIsLeftInTheUsersLocale)
{
    const QLocale before;
    struct Restore {
        QLocale locale;
        ~Restore() { QLocale::setDefault(locale); }
    } restore{before};
    const struct {
        QLocale::Language language;
        std::optional<std::int64_t> bytes;
        std::string want;
    } cases[] = {
        {QLocale::English, std::nullopt, "STORAGE LOW"},
        {QLocale::English, 0, "STORAGE LOW: 0 MB REMAINING"},
        {QLocale::English, 104'857'599, "STORAGE LOW: 104.9 MB REMAINING"},
        {QLocale::English, 50'000'000, "STORAGE LOW: 50 MB REMAINING"},
        {QLocale::English, 1'500'000'000, "STORAGE LOW: 1.5 GB REMAINING"},
        {QLocale::English, 2'147'483'647, "STORAGE LOW: 2.15 GB REMAINING"},
        {QLocale::English, 1'250'000'000'000, "STORAGE LOW: 1,250 GB REMAINING"},
        {QLocale::German, 1'500'000'000, "STORAGE LOW: 1,5 GB REMAINING"},
        {QLocale::German, 104'857'599, "STORAGE LOW: 104,9 MB REMAINING"},
    };
    for (const auto &c : cases) {
        QLocale::setDefault(QLocale(c.language, c.language == QLocale::German ? QLocale::Germany
                                                                               : QLocale::UnitedStates));
        EXPECT_EQ(lowStorageMessage(c.bytes), c.want);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
