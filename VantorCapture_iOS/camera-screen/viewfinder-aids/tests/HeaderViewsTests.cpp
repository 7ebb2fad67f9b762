// The header banners and the screen's header machines, on a stepped frame clock.

#include <App/ViewfinderAids/HeaderViews.h>

#include <App/Theme/Animator.h>

#include <Platform/UI/Animation.h>
#include <Platform/UI/FrameClock.h>

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>

using namespace app;
namespace ui = platform::ui;

namespace {

class Headers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::setFrameClock(clock);
        host.resize(390, 844);
        host.show();
        messages = new HeaderMessages(&host);
        messages->placement = [this] {
            HeaderMessages::Placement where;
            where.anchor = QRectF(0, 40, 390, 48);  // the top toolbar: bottom at 88
            where.viewfinder = QRectF(0, 88, 390, 520);
            where.timelapse = timelapse;
            where.notched = notched;
            where.orientation = orientation;
            where.angle = angle;
            where.hardwareControlsWidth = 44;
            where.bottomToolbarHeight = 48;
            return where;
        };
        messages->cameraLoaded = [this] { return loaded; };
        messages->inTutorial = [this] { return tutorial; };
        messages->gimbalConnected = [this] { return gimbal; };
        messages->retry = [this] { ++retries; };
    }
    void TearDown() override
    {
        delete messages;
        ui::setFrameClock(nullptr);
    }
    void run(double seconds) { clock->runFor(seconds, 0.01); }
    QString quickText() const { return messages->quickHeaderView()->text(); }
    // The quick header's top, below the anchor.
    int quickTop() const { return messages->quickHeaderView()->parentWidget()->y() - 88; }

    std::shared_ptr<ui::ManualFrameClock> clock = std::make_shared<ui::ManualFrameClock>(30.0);
    QWidget host;
    HeaderMessages *messages = nullptr;
    bool loaded = true, tutorial = false, gimbal = false, timelapse = false, notched = true;
    int orientation = 1;
    double angle = 0;
    int retries = 0;
};

}  // namespace

TEST_F(Headers, QuickMessagesReplaceEachOtherAndGoOnTime)
{
    messages->showQuickHeader("ISO 100");
    EXPECT_EQ(quickText(), "ISO 100");
    EXPECT_EQ(quickTop(), 16);
    // Sized to its text: 24 high, the text's width on one line + 20.
    const auto *quick = messages->quickHeaderView();
    const auto oneLine = [&] {
        return QFontMetrics(quick->headerLabel()->font()).horizontalAdvance(quick->headerLabel()->text()) + 20;
    };
    EXPECT_EQ(quick->height(), 24);
    EXPECT_EQ(quick->width(), oneLine());
    // A long message fits its banner on one line too.
    messages->showQuickHeader("ZOOM NOT SUPPORTED WITH RAW CAPTURE");
    EXPECT_EQ(quick->width(), oneLine());
    const QLabel *label = quick->headerLabel();
    EXPECT_LE(label->fontMetrics().boundingRect(label->rect(), Qt::TextWordWrap | Qt::AlignCenter, label->text()).height(),
              label->height())
        << "the message breaks onto a line the banner cuts off";
    messages->showQuickHeader("ISO 100");
    run(0.5);
    // A new text replaces the old at once and keeps the first one's time.
    messages->showQuickHeader("ISO 200");
    EXPECT_EQ(quickText(), "ISO 200");
    run(1.1);  // 0.15 fade in + 1.5 up = 1.65 from the first
    EXPECT_EQ(quickText(), "ISO 200");
    run(0.3);
    EXPECT_EQ(quickText(), "");
    EXPECT_TRUE(quick->parentWidget()->isHidden());
    // 35 characters or more stay 2.5 s.
    const QString longText(35, 'A');
    messages->showQuickHeader(longText);
    run(2.5);
    EXPECT_EQ(quickText(), longText);
    run(0.5);
    EXPECT_EQ(quickText(), "");
}

TEST_F(Headers, QuickMessagesAreDroppedOnlyWhereTheyMustBe)
{
    loaded = false;
    messages->showQuickHeader("EARLY");
    EXPECT_EQ(quickText(), "");
    loaded = true;
    tutorial = true;
    messages->showQuickHeader("TUTORIAL");
    EXPECT_EQ(quickText(), "");
    tutorial = false;
    // A connected gimbal drops readouts, never notices (an error must be seen).
    gimbal = true;
    messages->showQuickHeader("DISTORTION: 0.125", true);
    EXPECT_EQ(quickText(), "");
    messages->showQuickHeader("Unable to add motion time-lapse path.");
    EXPECT_EQ(quickText(), "Unable to add motion time-lapse path.");
}

TEST_F(Headers, WideBannersFollowTheirStates)
{
    // The dismissable banner, 32 narrower than the viewfinder, 16 under the anchor.
    messages->showActionableHeader(HeaderType::batteryCaseFWUpdateFailed, "BATTERY CASE UPDATED FAILED");
    auto *banner = messages->wideHeaderView();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->geometry(), QRect(16, 104, 358, 48));
    ASSERT_NE(banner->retryButton(), nullptr);
    EXPECT_EQ(banner->retryButton()->geometry(), QRect(303, 0, 55, 48));
    run(0.3);
    // A firmware message while a banner is up changes nothing.
    messages->showActionableHeader(HeaderType::batteryCaseFWUpdateFailed, "AGAIN");
    EXPECT_EQ(messages->wideHeaderView(), banner);
    // RETRY reaches the screen; a tap does nothing; a swipe up dismisses.
    QTest::mouseClick(banner->retryButton(), Qt::LeftButton);
    EXPECT_EQ(retries, 1);
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(messages->wideHeaderView(), banner);
    // The first quick message after the banner came up sits under it: 80.
    messages->showQuickHeader("ISO 100");
    EXPECT_EQ(quickTop(), 80);
    run(2);
    QTest::mousePress(banner, Qt::LeftButton, {}, QPoint(100, 40));
    QTest::mouseRelease(banner, Qt::LeftButton, {}, QPoint(100, 5));
    run(0.3);
    EXPECT_EQ(messages->wideHeaderView(), nullptr);
    // Swiped away: the next quick message is 16 under the anchor again.
    messages->showQuickHeader("ISO 100");
    EXPECT_EQ(quickTop(), 16);
    run(2);

    // The storage banner: a second message changes its text without a fade.
    messages->showHeaderMessage("1.2 GB LEFT");
    auto *storage = messages->wideHeaderView();
    ASSERT_NE(storage, nullptr);
    EXPECT_TRUE(storage->isPersistent);
    run(0.3);
    messages->showHeaderMessage("1.1 GB LEFT");
    EXPECT_EQ(messages->wideHeaderView(), storage);
    EXPECT_EQ(storage->headerText(), "1.1 GB LEFT");
    EXPECT_DOUBLE_EQ(viewOpacity(storage), 1);
    // It reacts to no gesture.
    QTest::mousePress(storage, Qt::LeftButton, {}, QPoint(100, 40));
    QTest::mouseRelease(storage, Qt::LeftButton, {}, QPoint(100, 5));
    run(0.3);
    EXPECT_EQ(messages->wideHeaderView(), storage);
}

TEST_F(Headers, AStorageMessageReplacesTheDismissableBannerAfterItsFade)
{
    messages->showActionableHeader(HeaderType::swipeable, "SWIPE ME");
    auto *old = messages->wideHeaderView();
    run(0.3);
    messages->showHeaderMessage("0.9 GB LEFT");
    run(0.05);
    EXPECT_FALSE(old->isHidden());  // still fading
    run(0.2);
    EXPECT_TRUE(old->isHidden());
    ASSERT_NE(messages->wideHeaderView(), nullptr);
    EXPECT_EQ(messages->wideHeaderView()->type(), HeaderType::storageLow);
    // On a phone without a notch the quick header keeps 16 under a storage banner;
    // in time-lapse mode the banner overlaps the tools and the quick header sits 24 lower.
    notched = false;
    messages->showQuickHeader("ISO 100");
    EXPECT_EQ(quickTop(), 16);
}

TEST_F(Headers, TimelapseOffsetsAndSlidesAreUndoneOnShow)
{
    timelapse = true;
    messages->showQuickHeader("INTERVAL 2 S");
    EXPECT_EQ(quickTop(), 24);
    run(2);
    messages->showActionableHeader(HeaderType::swipeable, "SWIPE ME");
    EXPECT_EQ(messages->wideHeaderView()->y(), 88 - 16);
    messages->showQuickHeader("INTERVAL 3 S");
    EXPECT_EQ(quickTop(), 48);
    run(2);
    // Hidden in portrait, a banner slides up by its height; shown again it is back
    // where it belongs.
    auto *banner = messages->wideHeaderView();
    const QRect placed = banner->geometry();
    banner->setVisible(false, {});
    run(0.3);
    EXPECT_DOUBLE_EQ(banner->slideOffset(), -48);
    banner->setVisible(true, {});
    EXPECT_EQ(banner->geometry(), placed);
    EXPECT_DOUBLE_EQ(banner->slideOffset(), 0);
    // In landscape it fades without moving.
    messages->deviceOrientation = [] { return 3; };
    run(0.3);
    banner->setVisible(false, {});
    run(0.3);
    EXPECT_DOUBLE_EQ(banner->slideOffset(), 0);
    // A tap dismisses the swipeable kind; a downward swipe does not.
    banner->setVisible(true, {});
    run(0.3);
    QTest::mousePress(banner, Qt::LeftButton, {}, QPoint(100, 5));
    QTest::mouseRelease(banner, Qt::LeftButton, {}, QPoint(100, 40));
    run(0.3);
    EXPECT_EQ(messages->wideHeaderView(), banner);
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(100, 20));
    run(0.3);
    EXPECT_EQ(messages->wideHeaderView(), nullptr);
}

namespace {

// The box around the bright ink (the white text) that `view` shows in the host's
// picture, in the host's coordinates.
QRect inkBox(QWidget &host, QWidget *view)
{
    const QImage image = host.grab().toImage();
    const QRect area(view->mapTo(&host, QPoint(0, 0)), view->size());
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) > 200)
                box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

// Turned to landscape, the headers stand beside the hardware controls (44 wide, 16
// in from the edge: at the right in landscape left, at the left in landscape right),
// centred along the viewfinder, and read along the long side: their frames are the
// turned boxes and their text is drawn turned. The dismissable banner's hide only
// fades in landscape; in portrait it also slides up by its height. RETRY is pressed
// where it is drawn.
TEST_F(Headers, HeadersTurnWithTheInterface)
{
    host.setAutoFillBackground(true);
    QPalette black = host.palette();
    black.setColor(QPalette::Window, Qt::black);
    host.setPalette(black);
    // Host 390 wide; the viewfinder (0, 88, 390, 520): centre (195, 348); the quick
    // container is 374 × 24 unturned, the banner 358 × 48.
    const struct {
        int orientation;
        double angle;
        QRect quick, wide, quickBesideWide;
        int slide;  // the banner's move when hidden
    } cases[] = {
        {1, 0, QRect(8, 104, 374, 24), QRect(16, 104, 358, 48), QRect(8, 168, 374, 24), -48},
        // Centres 16 + 44 + 12 = 72 and 16 + 44 + 24 = 84 from the left, beside the
        // banner 72 + 48; the banner's centre 92 above the viewfinder's.
        {4, -M_PI / 2, QRect(60, 161, 24, 374), QRect(60, 77, 48, 358), QRect(108, 161, 24, 374), 0},
        {3, M_PI / 2, QRect(306, 161, 24, 374), QRect(282, 77, 48, 358), QRect(258, 161, 24, 374), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.orientation);
        orientation = c.orientation;
        angle = c.angle;
        messages->deviceOrientation = [o = c.orientation] { return o; };
        messages->layOut();
        messages->showQuickHeader("WB 5600K");
        run(0.2);
        auto *container = messages->quickHeaderContainer();
        EXPECT_EQ(container->geometry(), c.quick);
        // The header centred in its container, its ink along the long side.
        auto *quick = messages->quickHeaderView();
        const QPointF quickCentre = QRectF(quick->mapTo(&host, QPoint(0, 0)), quick->size()).center();
        EXPECT_NEAR(quickCentre.x(), QRectF(c.quick).center().x(), 1);
        EXPECT_NEAR(quickCentre.y(), QRectF(c.quick).center().y(), 1);
        const QRect quickInk = inkBox(host, quick);
        ASSERT_FALSE(quickInk.isEmpty());
        if (c.angle == 0)
            EXPECT_GT(quickInk.width(), 2 * quickInk.height());
        else
            EXPECT_GT(quickInk.height(), 2 * quickInk.width());
        run(3);

        messages->showActionableHeader(HeaderType::batteryCaseFWUpdateFailed, "BATTERY CASE UPDATED FAILED");
        auto *banner = messages->wideHeaderView();
        ASSERT_NE(banner, nullptr);
        run(0.3);
        EXPECT_EQ(banner->geometry(), c.wide);
        const QRect bannerInk = inkBox(host, banner);
        if (c.angle == 0)
            EXPECT_GT(bannerInk.width(), 2 * bannerInk.height());
        else
            EXPECT_GT(bannerInk.height(), 2 * bannerInk.width());
        // The next quick message stands beside (portrait: under) the banner.
        messages->showQuickHeader("WB 5600K");
        EXPECT_EQ(messages->quickHeaderContainer()->geometry(), c.quickBesideWide);
        run(3);
        // RETRY: the last 55 of the banner's length, which a quarter turn clockwise
        // takes to the bottom and a quarter turn back to the top (a click on the
        // window: whatever lies there takes it).
        const int before = retries;
        const QPoint retry = c.angle == 0 ? QPoint(c.wide.width() - 27, 24)
                             : c.angle > 0 ? QPoint(24, c.wide.height() - 27)
                                           : QPoint(24, 27);
        QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, banner->mapTo(&host, retry));
        EXPECT_EQ(retries, before + 1);
        // Hidden: a fade, and in portrait a slide up by its height.
        banner->setVisible(false, {});
        run(0.3);
        EXPECT_TRUE(banner->isHidden());
        EXPECT_DOUBLE_EQ(viewOpacity(banner), 0);
        EXPECT_EQ(banner->geometry(), c.wide.translated(0, c.slide));
        messages->removeWideHeader();
        run(0.1);
    }
}
