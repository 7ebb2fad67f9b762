// The time-lapse panel on the offscreen platform: the texts it writes for the
// mode's values and a run's progress, the recording strip's dimmed zeros, the
// pages that alternate, the dials that follow the values, and the path list's
// marks and removals through the delegate.

#include <App/TimelapseTools/TimelapseTools.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <Testing/ApplicationMain.h>

namespace app {
namespace {

using platform::dispatch::MainQueue;

// A path point's picture from frames of every format the viewfinder hands over: the
// frame's two halves (left and right) in two colours, encoded here with BT.709's
// equations for each range and depth, come back as those colours (within 3 codes)
// on the same sides, at the frame's shape within 160 x 160.
namespace media = platform::media;
using Rgb = std::array<double, 3>;  // 0-255

// Codes at the requested bit depth, right-aligned; put() moves 10-bit ones to the top of their
// 16-bit sample.
struct Encoded {
    unsigned y, cb, cr;
};
// Turns a 0-255 colour into Y'CbCr codes. Luma is a weighted sum, and each chroma value is the
// distance of blue or red from it, scaled to -0.5 … 0.5. For (200, 40, 30) at 8 bits in video
// range, luma is 73.29 / 255, which gives y 79, cb 108 and cr 199.
Encoded encode709(const Rgb &c, bool fullRange, int bits)
{
    constexpr double kr = 0.2126, kb = 0.0722;
    const double r = c[0] / 255, g = c[1] / 255, b = c[2] / 255;
    // Green's weight is what kr and kb leave of 1, so a grey keeps its own value as luma and has
    // zero chroma.
    const double luma = kr * r + (1 - kr - kb) * g + kb * b;
    const double pb = (b - luma) / (2 * (1 - kb)), pr = (r - luma) / (2 * (1 - kr));
    // 1 at 8 bits and 4 at 10, so the video-range luma limits 16 and 235 become 64 and 940.
    const double scale = double(1 << (bits - 8));
    const double yOffset = fullRange ? 0 : 16 * scale, yScale = fullRange ? (1 << bits) - 1 : 219 * scale;
    // Chroma is signed, so its zero sits at the middle code, 128 or 512, in both ranges; just the
    // span around it differs.
    const double cOffset = 128 * scale, cScale = fullRange ? (1 << bits) - 1 : 224 * scale;
    return {unsigned(std::lround(yOffset + yScale * luma)), unsigned(std::lround(cOffset + cScale * pb)),
            unsigned(std::lround(cOffset + cScale * pr))};
}
// Writes one sample. x counts samples within the row, not pixels, which is why the interleaved
// chroma plane is addressed with 2 * cx and 2 * cx + 1.
void put(media::PixelBuffer &b, std::size_t plane, int x, int y, unsigned v, int bits)
{
    auto *row = b.row(plane, y);
    if (bits == 8) {
        row[x] = std::uint8_t(v);
        return;
    }
    const unsigned stored = v << 6;  // 10 bits at the top of 16
    // Low byte first: 940 shifted by 6 is 0xEB00, stored as 0x00 and then 0xEB.
    row[2 * x] = std::uint8_t(stored & 0xff);
    row[2 * x + 1] = std::uint8_t(stored >> 8);
}
// Builds a frame whose left half is one colour and right half the other, in the layout the format
// asks for. Returns null if the buffer can't be made, so callers check before use.
std::shared_ptr<media::PixelBuffer> twoColourFrame(media::FourCharCode format, int width, int height, const Rgb &left,
                                                   const Rgb &right)
{
    auto b = media::PixelBuffer::make(width, height, format);
    if (!b)
        return nullptr;
    // Names the matrix that encode709 applies, so that a reader of the buffer can decode with the
    // same one.
    b->setAttachment(media::attachment_key::yCbCrMatrix, std::string(media::ycbcr_matrix::itu_r_709_2));
    // The border is at width / 2: in a 640-wide frame, columns 0 to 319 are left and 320 onwards
    // right.
    const auto colour = [&](int x) { return x < width / 2 ? left : right; };
    // BGRA has a single plane and no chroma, so it is filled and returned before the biplanar
    // code, which writes to plane 1.
    if (format == media::pixel_format::bgra32) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                auto *px = b->row(0, y) + 4 * x;
                const auto &c = colour(x);
                // Bytes run blue, green, red, alpha, the reverse of Rgb's order, with alpha
                // opaque.
                px[0] = std::uint8_t(c[2]), px[1] = std::uint8_t(c[1]), px[2] = std::uint8_t(c[0]), px[3] = 255;
            }
        return b;
    }
    using namespace media::pixel_format;
    // A biplanar format not named here is encoded as video range, and one not named in the next
    // test as 8 bits. A new format has to be added to both lists where it applies.
    const bool full = format == yuv420BiPlanarFullRange || format == yuv420BiPlanar10FullRange ||
                      format == yuv422BiPlanarFullRange || format == yuv422BiPlanar10FullRange;
    const int bits = format == yuv420BiPlanar10VideoRange || format == yuv420BiPlanar10FullRange ||
                             format == yuv422BiPlanar10VideoRange || format == yuv422BiPlanar10FullRange
                         ? 10
                         : 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            put(*b, 0, x, y, encode709(colour(x), full, bits).y, bits);
    // The plane's own size sets the loop, so 4:2:0 and 4:2:2 share it: for 640 x 360 the chroma
    // plane is 320 x 180 in the first and 320 x 360 in the second.
    for (int cy = 0; cy < b->planeHeight(1); ++cy)
        for (int cx = 0; cx < b->planeWidth(1); ++cx) {
            // One chroma pair serves two columns and takes the colour of the left one. With 640
            // columns the border falls between pairs (159 reads column 318, 160 reads 320), so no
            // pair straddles both colours.
            const auto e = encode709(colour(2 * cx), full, bits);
            put(*b, 1, 2 * cx, cy, e.cb, bits);
            put(*b, 1, 2 * cx + 1, cy, e.cr, bits);
        }
    return b;
}

TEST(TimelapsePathThumbnails, EveryFrameFormatGivesItsColoursOnTheirSides)
{
    using namespace media::pixel_format;
    // The colours differ in all three channels, and red and blue are far apart in each, so swapped
    // sides or swapped chroma samples miss the tolerance.
    const Rgb left{200, 40, 30}, right{20, 90, 220};
    const struct {
        const char *name;
        media::FourCharCode format;
    } rows[] = {{"BGRA", bgra32},
                {"420v", yuv420BiPlanarVideoRange},
                {"420f", yuv420BiPlanarFullRange},
                {"x420", yuv420BiPlanar10VideoRange},
                {"xf20", yuv420BiPlanar10FullRange},
                {"422v", yuv422BiPlanarVideoRange},
                {"x422", yuv422BiPlanar10VideoRange}};
    for (const auto &row : rows) {
        // Adds the format's name to a failure message; otherwise the rows of the table would look
        // alike.
        SCOPED_TRACE(row.name);
        // 640 x 360 fits 160 x 160 at a quarter of its size, hence the 160 x 90 expected below.
        const auto frame = twoColourFrame(row.format, 640, 360, left, right);
        ASSERT_TRUE(frame);
        const QImage image = pathThumbnail(frame.get());
        ASSERT_EQ(image.size(), QSize(160, 90));
        // Columns 20 and 140 lie 60 away from the border at 80, so blending from the downscale
        // can't reach the sampled pixels.
        for (const auto &[x, expected] : {std::pair{20, left}, std::pair{140, right}}) {
            const QColor got = image.pixelColor(x, 45);
            const int channels[] = {got.red(), got.green(), got.blue()};
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(channels[c], expected[std::size_t(c)], 3.0) << "x " << x << " channel " << c;
        }
    }
    // Without a frame the result is a null image, not a blank one.
    EXPECT_TRUE(pathThumbnail(nullptr).isNull());
}

TEST(TimelapseToolsTexts, IntervalCaptureAndOutput)
{
    // At least one decimal is shown, a second when the value has it, and 61 seconds stay seconds
    // instead of becoming minutes.
    struct {
        float interval;
        const char *text;
    } intervals[] = {{0.4f, "0.4s"}, {2.0f, "2.0s"}, {0.45f, "0.45s"}, {61.0f, "61.0s"}};
    for (auto i : intervals)
        EXPECT_EQ(timelapseIntervalText(i.interval), i.text);
    // Capture time is frames times interval; output time is frames at 30 a second, rounded down.
    // 300 frames at 2 s take 600 s and play for 10 s, while 45 frames play for 1.5 s, shown as 1.
    // Zero frames means an unlimited run, and hours may pass two digits.
    struct {
        std::int64_t frames;
        float interval;
        const char *capture, *output;
    } runs[] = {
        {300, 2.0f, "00:10:00", "00:00:10"},   {0, 2.0f, "∞", "∞"},
        {1, 5.0f, "00:00:05", "00:00:00"},     {45, 1.0f, "00:00:45", "00:00:01"},
        {108000, 1.0f, "30:00:00", "01:00:00"}, {3000, 0.5f, "00:25:00", "00:01:40"},
        {360000, 1.0f, "100:00:00", "03:20:00"},
    };
    for (auto r : runs) {
        EXPECT_EQ(timelapseCaptureText(r.frames, r.interval), r.capture) << r.frames;
        EXPECT_EQ(timelapseOutputText(r.frames), r.output) << r.frames;
    }
    // The dimmed count is the length of the text before its first non-zero digit, colons included:
    // 00:01:05 dims the four characters "00:0". At zero seconds all eight are dimmed.
    struct {
        std::int64_t seconds;
        const char *text;
        int dimmed;
    } elapsed[] = {{0, "00:00:00", 8},  {5, "00:00:05", 7},  {42, "00:00:42", 6},    {65, "00:01:05", 4},
                   {600, "00:10:00", 3}, {3600, "01:00:00", 1}, {36000, "10:00:00", 0}, {3725, "01:02:05", 1}};
    for (auto e : elapsed)
        EXPECT_EQ(timelapseElapsedText(e.seconds), (std::pair<std::string, int>{e.text, e.dimmed})) << e.seconds;
    EXPECT_EQ(timelapseFrameCountTicks().size(), 101u);
}

// Notes what the panel asks of its delegate. Neither adds nor removals change the list here, so
// tests can tell the panel's own changes from the delegate's.
struct Recorder : TimelapseToolsDelegate {
    std::vector<double> heights;
    int adds = 0;
    std::vector<int> removals;
    bool agree = true;
    void timelapseToolsHeightChanged(bool, double height) override { heights.push_back(height); }
    void addPathPoint() override { ++adds; }
    // The index is noted before the answer is given, so a refused removal is counted too.
    bool removePathPoint(int index) override
    {
        removals.push_back(index);
        return agree;
    }
};

class TimelapsePanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        panel.resize(320, 88);
        auto *interval = panel.intervalTool()->adjustmentView();
        interval->resize(260, 48);
        interval->showAdjustmentControl(adjustmentControl(AdjustmentControlType::Kind::interval), 66, 5);
        auto *frames = panel.framesTool()->adjustmentView();
        frames->resize(260, 48);
        // 101 is the number of ticks timelapseFrameCountTicks() returns.
        frames->showAdjustmentControl(adjustmentControl(AdjustmentControlType::Kind::duration), 101, 0);
    }
    // Runs the work still queued for the main queue while the panel and recorder exist; the
    // fixture's members are destroyed after TearDown.
    void TearDown() override { MainQueue::drain(); }
    // Declared before the panel, which holds a pointer to it, so it is built first and destroyed
    // last.
    Recorder recorder;
    TimelapseToolsView panel{&recorder};
};

TEST_F(TimelapsePanel, IdleValuesSetTheTextsAndTheDials)
{
    panel.updateTools(300, 2.0f);
    EXPECT_EQ(panel.captureTimeView()->captureValueLabel()->text(), "00:10:00");
    EXPECT_EQ(panel.captureTimeView()->outputValueLabel()->text(), "00:00:10");
    EXPECT_EQ(panel.intervalTool()->valueLabel()->text(), "2.0s");
    EXPECT_EQ(panel.framesTool()->valueLabel()->text(), "300");
    EXPECT_EQ(panel.intervalTool()->adjustmentView()->dial()->curTick(), 6) << "0.4 … 0.8, then 1, 2";
    EXPECT_EQ(panel.framesTool()->adjustmentView()->dial()->curTick(), 10);
    // Between ticks: the nearest one.
    panel.updateTools(40, 0.45f);
    // 40 frames lie between ticks and settle on tick 1, while 300 sat on tick 10.
    EXPECT_EQ(panel.framesTool()->adjustmentView()->dial()->curTick(), 1);
    // 0.45 lies about halfway between the ticks 0.4 and 0.5, and the lower one is expected.
    EXPECT_EQ(panel.intervalTool()->adjustmentView()->dial()->curTick(), 0);
    // Zero frames turns the frame count and both times into ∞, whatever the interval.
    panel.updateTools(0, 1.0f);
    EXPECT_EQ(panel.framesTool()->valueLabel()->text(), "∞");
    EXPECT_EQ(panel.captureTimeView()->captureValueLabel()->text(), "∞");
    EXPECT_EQ(panel.captureTimeView()->outputValueLabel()->text(), "∞");
    EXPECT_EQ(panel.intervalTool()->titleLabel()->text(), "INTERVAL");
    EXPECT_EQ(panel.framesTool()->titleLabel()->text(), "FRAMES");
    // A control made without a type shows this fixed title. The temporary view lives until the end
    // of the statement, so its label can still be read.
    EXPECT_EQ(TimelapseControlView(std::nullopt).titleLabel()->text(), "USE CORRECT INIT");
}

// The arguments of update() are the frames taken, the frame limit (0 for none), whether a run is
// on, the interval and the seconds elapsed.
TEST_F(TimelapsePanel, ARunShowsTheStripWithItsProgress)
{
    panel.update(0, 0, true, 2.0f, 0);  // an unlimited run's first report
    auto *strip = panel.timelapseRecordingView();
    EXPECT_TRUE(panel.isRecording());
    EXPECT_FALSE(strip->isHidden());
    EXPECT_TRUE(panel.containerView()->isHidden());
    EXPECT_TRUE(panel.captureTimeView()->isHidden());
    // Before the first frame just the limit is shown; with 12 frames taken it becomes 12/∞.
    EXPECT_EQ(strip->framesStack()->valueLabel()->text(), "∞");
    EXPECT_EQ(strip->intervalStack()->valueLabel()->text(), "-") << "left as it was";
    MainQueue::drain();  // the cells' relayout
    panel.update(0, 0, true, 2.0f, 0);
    EXPECT_EQ(strip->timerText(), "00:00:00");
    EXPECT_EQ(strip->dimmedCount(), 8);
    // The half second is dropped, not rounded, and 00:00:24 dims its first six characters.
    panel.update(12, 0, true, 2.0f, 24.5);
    EXPECT_EQ(strip->framesStack()->valueLabel()->text(), "12/∞");
    EXPECT_EQ(strip->intervalStack()->valueLabel()->text(), "2.0s");
    EXPECT_EQ(strip->timerText(), "00:00:24");
    EXPECT_EQ(strip->dimmedCount(), 6);
    panel.update(45, 300, true, 2.0f, 90);
    EXPECT_EQ(strip->framesStack()->valueLabel()->text(), "45/300");
    // The output time follows the frames taken, not the limit: 45 frames at 30 a second give 1 s,
    // where 300 would give 10.
    EXPECT_EQ(strip->outputStack()->valueLabel()->text(), "00:00:01");
    EXPECT_EQ(strip->timerText(), "00:01:30");
    panel.update(45, 300, false, 2.0f, 90);
    EXPECT_FALSE(panel.isRecording());
    EXPECT_TRUE(strip->isHidden());
    EXPECT_FALSE(panel.containerView()->isHidden());
    // Gimbal preparation looks like a run, with the badge.
    panel.setGimbalPreparing(true);
    EXPECT_TRUE(panel.isRecording());
    EXPECT_FALSE(panel.gimbalPreparingView()->isHidden());
    panel.setGimbalPreparing(false);
    EXPECT_TRUE(panel.gimbalPreparingView()->isHidden());
}

// The compact bar: a press on each column, where the finger lands, reports its
// control; the frames and the capture column report the same one.
TEST(TimelapseCompactBar, EachColumnReportsItsControl)
{
    struct Recording final : TimelapseToolsDelegate {
        std::vector<AdjustmentControlType::Kind> selected;
        void timelapseToolSelected(const AdjustmentControlType &type) override { selected.push_back(type.kind); }
    } delegate;
    TimelapseView bar;
    bar.resize(300, TimelapseView::kMainViewHeight);
    // A child of an unshown window is never visible, so without this the check on the adjustment
    // container would pass whatever its state.
    bar.show();
    EXPECT_EQ(bar.height(), 42);
    EXPECT_EQ(bar.intervalLabel()->text(), "INTERVAL");
    EXPECT_EQ(bar.framesLabel()->text(), "FRAMES");
    EXPECT_EQ(bar.durationLabel()->text(), "CAPTURE");
    EXPECT_EQ(bar.intervalValueLabel()->text(), "-");
    EXPECT_FALSE(bar.adjustmentContainerView()->isVisible());
    // Clicks the deepest child under the point, as a finger would, with the point mapped into that
    // child's coordinates. 21 is half of the bar's height of 42. A failed assertion leaves the
    // lambda, not the test.
    const auto press = [&](int x) {
        QWidget *hit = bar.childAt(QPoint(x, 21));
        ASSERT_NE(hit, nullptr) << x;
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&bar, QPoint(x, 21)));
    };
    press(50);  // nothing without a delegate
    bar.setDelegate(&delegate);
    for (int x : {50, 150, 250})
        press(x);
    using K = AdjustmentControlType::Kind;
    // Three entries for four presses: the one made before the delegate was set is not delivered
    // later.
    EXPECT_EQ(delegate.selected, (std::vector<K>{K::interval, K::duration, K::duration}));
}

TEST_F(TimelapsePanel, TapsOnTheRowsLeftAlternateTheFramesAndIntervalPages)
{
    auto *pages = panel.overlayPageView();
    ASSERT_EQ(pages->pageCount(), 2);
    EXPECT_EQ(pages->pages()[0], panel.framesTool()) << "frames first";
    EXPECT_EQ(pages->pages()[1], panel.intervalTool());
    // Waits out any transition still running from the panel's setup, so that the first click meets
    // a settled page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pages->isTransitioning(); }, 2000));
    std::vector<int> shown;
    for (int i = 0; i < 4; ++i) {
        QTest::mouseClick(panel.nextButton(), Qt::LeftButton);
        // Gives the event loop a turn, so a transition that the click has queued can begin before
        // the wait below looks for its end.
        QTest::qWait(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pages->isTransitioning(); }, 2000));
        shown.push_back(pages->currentPageIndex());
    }
    // Which page comes up first is left open; the test requires just that the pages alternate from
    // there.
    const int first = shown[0];
    EXPECT_EQ(shown, (std::vector<int>{first, 1 - first, first, 1 - first}));
    // The results follow (current + 1) modulo the page count, the last argument: page 1 of 2 wraps
    // to 0, and a single page stays at 0.
    EXPECT_EQ(panel.nextPageIndex(0, 0, 2), 1);
    EXPECT_EQ(panel.nextPageIndex(1, 0, 2), 0);
    EXPECT_EQ(panel.nextPageIndex(0, 0, 1), 0);
    EXPECT_EQ(panel.nextPageIndex(1, 0, 3), 2);
}

TEST_F(TimelapsePanel, ThePathListOpensClosesAndRemovesMarkedPointsThroughTheDelegate)
{
    panel.handlePathButtonPressed();
    MainQueue::drain();
    EXPECT_EQ(panel.panelHeight(), 139);
    panel.handlePathButtonPressed();
    MainQueue::drain();
    EXPECT_EQ(panel.panelHeight(), 88);
    // One report per press, in order: opening and closing each notify the delegate once.
    EXPECT_EQ(recorder.heights, (std::vector<double>{139, 88}));

    auto *path = panel.timelapsePathView();
    EXPECT_EQ(path->itemCount(), 1) << "the add cell";
    path->addButtonTapped();
    EXPECT_EQ(recorder.adds, 1) << "the delegate adds; the list waits for the presenter";
    // Fills the list directly, in the presenter's place, since the add button left it unchanged.
    for (int i = 0; i < 3; ++i)
        path->pathPoints.push_back({});
    EXPECT_EQ(path->itemCount(), 4);
    EXPECT_EQ((std::vector<std::string>{path->markName(0), path->markName(1), path->markName(2)}),
              (std::vector<std::string>{"path-a", "path-b", "path-c"}));
    panel.updatePathIcon();
    MainQueue::drain();
    EXPECT_EQ(panel.pathIconName(), "path-blue");
    path->pointTapped(1);
    EXPECT_TRUE(recorder.removals.empty()) << "an unmarked point stays";
    path->pointLongPressed(1);
    // A second long press moves the mark instead of adding another, so at most one point is up for
    // removal.
    path->pointLongPressed(2);
    EXPECT_EQ(path->markedPoint(), 2);
    EXPECT_EQ(path->markName(2), "path-trash");
    recorder.agree = false;
    path->pointTapped(2);
    EXPECT_EQ(path->pathPoints.size(), 3u) << "refused: the point and its mark stay";
    EXPECT_EQ(path->markedPoint(), 2);
    recorder.agree = true;
    // With the delegate agreeing, the same tap now removes point 2. Two points remain, so index 1
    // marked next is the last of them.
    path->pointTapped(2);
    path->pointLongPressed(1);
    path->pointTapped(1);
    // The first 2 is the refused request, the second the one that was granted.
    EXPECT_EQ(recorder.removals, (std::vector<int>{2, 2, 1}));
    EXPECT_EQ(path->pathPoints.size(), 1u);
    EXPECT_EQ(path->markName(0), "path-a");
    // One haptic for each of the three long presses; taps and removals add none.
    EXPECT_EQ(path->hapticCount(), 3);
    MainQueue::drain();
    // Back to the plain icon with one point left. The test doesn't call updatePathIcon() again, so
    // the removals themselves bring this about.
    EXPECT_EQ(panel.pathIconName(), "path");
    path->pathPoints.resize(4);
    EXPECT_EQ(path->itemCount(), 4) << "four points: no add cell";
}

// By touch: holding a point marks it while the finger is still down, and letting go
// after that neither deletes it nor clears the mark; a tap on the marked point deletes it.
TEST_F(TimelapsePanel, HoldingAPointMarksItBeforeItIsLetGo)
{
    auto *path = panel.timelapsePathView();
    // A fixed size makes the click positions meaningful: x 50 lands on the first point and x 150
    // on the second. The height of 51 is what the panel gains when the list opens, 139 less 88.
    path->resize(400, 51);
    for (int i = 0; i < 2; ++i)
        path->pathPoints.push_back({});
    const QPoint second(150, 25);
    // Pressed without a release; the wait below runs the event loop, which lets the hold be
    // recognised while the button is down.
    QTest::mousePress(path, Qt::LeftButton, {}, second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return path->markedPoint().has_value(); }, 3000)) << "marked while held";
    EXPECT_EQ(path->markName(1), "path-trash");
    EXPECT_EQ(path->hapticCount(), 1);
    QTest::mouseRelease(path, Qt::LeftButton, {}, second);
    EXPECT_EQ(path->markedPoint(), 1) << "letting go keeps the mark";
    EXPECT_TRUE(recorder.removals.empty());
    QTest::mouseClick(path, Qt::LeftButton, {}, QPoint(50, 25));
    EXPECT_TRUE(recorder.removals.empty()) << "a tap on an unmarked point does nothing";
    // The mark outlived both the release and the tap on the other point, so this click deletes,
    // and the mark goes with the point.
    QTest::mouseClick(path, Qt::LeftButton, {}, second);
    EXPECT_EQ(recorder.removals, (std::vector<int>{1}));
    EXPECT_EQ(path->pathPoints.size(), 1u);
    EXPECT_FALSE(path->markedPoint());
    MainQueue::drain();
}

}  // namespace
}  // namespace app

// Widgets need a QApplication before the first one is built, so the tests run inside one through
// this main.
int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
