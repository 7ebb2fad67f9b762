// The editing controls: scrubber texts, range and trim slider maths, touch
// points and the interpolation helpers, each against values worked out by hand.

#include <VantorAppKit/Interpolation.h>
#include <VantorAppKit/ShortTap.h>
#include <VantorAppKit/Sliders.h>
#include <VantorAppKit/TouchPoints.h>

#include <cmath>
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

#include <Platform/Dispatch/Dispatch.h>

#include "support/Application.h"
#include "support/MovieProbe.h"
#include "support/Clips.h"
#include "support/Times.h"

namespace appkit {
namespace {

using platform::dispatch::MainQueue;
using testing::ensureApplication;
using testing::sec;

TEST(Controls, PositionalTimeRoundsToWholeSeconds)
{
    struct Case {
        MediaTime time;
        const char *text;
    };
    // Rounding comes before the split into fields, so 59.5 s carries over to 01:00, while 3599.4 s
    // stays below the hour. The hours field appears only from 3600 s. A negative time keeps its
    // sign in the seconds field, and times that are not numeric, or too large, become dashes.
    for (const Case &c : {Case{sec(0), "00:00"}, Case{sec(59.4), "00:59"}, Case{sec(59.5), "01:00"},
                          Case{sec(3599.4), "59:59"}, Case{sec(3600), "1:00:00"}, Case{sec(3725), "1:02:05"},
                          Case{sec(36000), "10:00:00"}, Case{sec(-5), "00:-5"}, Case{MediaTime::invalid(), "--:--"},
                          Case{MediaTime::positiveInfinity(), "--:--"}, Case{MediaTime::indefinite(), "--:--"},
                          Case{MediaTime::make(INT64_MAX, 1), "--:--"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(positionalTime(c.time), c.text);
    }
}

TEST(Controls, ScrubberLabelSitsAboveTheBar)
{
    ensureApplication();
    // The last argument turns the tail on. The tail takes the place just above the bar, and the
    // label moves up to stay 5 above it.
    VideoScrubber plain(Qt::white, Qt::transparent, Qt::white, Qt::transparent, QFont(), false);
    VideoScrubber tailed(Qt::white, Qt::transparent, Qt::white, Qt::transparent, QFont(), true);
    for (VideoScrubber *s : {&plain, &tailed})
        s->resize(3, 64);
    // Frames are in the scrubber's own coordinates with 0 at its top edge, so negative values lie
    // above the bar. The 35 wide label is centred on the 3 wide bar, hence the middle at 1.5 and a
    // label that reaches past both sides.
    EXPECT_EQ(plain.timeLabelFrame().bottom(), -5);
    EXPECT_EQ(plain.timeLabelFrame().size(), QSizeF(35, 12));
    EXPECT_EQ(plain.timeLabelFrame().center().x(), 1.5);
    ASSERT_TRUE(tailed.tailFrame());
    EXPECT_EQ(tailed.tailFrame()->bottom(), -6);
    EXPECT_EQ(tailed.timeLabelFrame().bottom(), tailed.tailFrame()->top() - 5);
    EXPECT_EQ(plain.timeText(), "");
    plain.setTime(sec(59.5));
    EXPECT_EQ(plain.timeText(), "01:00");
    // The bar is only 3 wide, yet touches well beside it count: 25 points to the left is caught
    // and 31 is not.
    EXPECT_TRUE(plain.catches(QPointF(-25, 10)));
    EXPECT_FALSE(plain.catches(QPointF(-31, 10)));
}

// The window's pixel at a point, drawn as the screen shows it.
QColor shownAt(QWidget &window, QPoint point)
{
    // Each call renders the window and its children afresh, so a change made just before is
    // visible without running the event loop.
    return window.grab().toImage().pixelColor(point);
}

TEST(Controls, ScrubberLabelAndTailShowAboveTheBarUnclipped)
{
    ensureApplication();
    QWidget window;
    window.resize(240, 200);
    auto *row = new QWidget(&window);  // a parent as tall as the bar, as the trim slider is
    row->setGeometry(50, 100, 120, 40);
    // The pixel checks below look for green in the tail and red in the label's background.
    auto *scrubber = new VideoScrubber(Qt::green, Qt::transparent, Qt::white, Qt::red, QFont(), true, row);
    scrubber->setGeometry(40, 0, 3, 40);
    scrubber->setTime(sec(65));
    window.show();

    // Label 35 x 12 centred on the bar, its bottom 5 above the tail's top; the tail 1 x 11, 6 above the bar.
    const auto labelCentre = [&] { return row->mapTo(&window, QPoint(41, -6 - 11 - 5 - 6)); };
    // The 41 is the middle pixel of the 3 wide bar placed at x 40. Both lambdas map through the
    // row at each call and so follow it when it moves, but a move of the scrubber within the row
    // has to be added by the caller as dx.
    const auto tailMiddle = [&] { return row->mapTo(&window, QPoint(41, -6 - 5)); };
    // An offset of 15 stays inside the 35 wide label, whose half width is 17.5, but near its end
    // instead of in the middle of the text.
    EXPECT_NE(shownAt(window, labelCentre() + QPoint(-15, 0)), QColor(Qt::red)) << "hidden at first";
    scrubber->setShowTime(true);
    EXPECT_EQ(scrubber->timeText(), "01:05");
    // The font passed in has no letter spacing of its own, so the scrubber adds it for the label.
    EXPECT_DOUBLE_EQ(scrubber->timeLabel()->font().letterSpacing(), 1.0);
    EXPECT_EQ(scrubber->timeLabel()->font().letterSpacingType(), QFont::AbsoluteSpacing);
    struct Case {
        const char *name;
        std::function<void()> change;
    };
    // The cases run in order and their moves add up: in the third the row is still at (20, 120),
    // and dx becomes 90 - 40 = 50.
    for (const Case &c : {Case{"as placed", [] {}}, Case{"the parent moved", [&] { row->move(20, 120); }},
                          Case{"the scrubber moved", [&] { scrubber->move(90, 0); }}}) {
        SCOPED_TRACE(c.name);
        c.change();
        const int dx = scrubber->x() - 40;
        EXPECT_EQ(shownAt(window, labelCentre() + QPoint(dx - 15, 0)), QColor(Qt::red));
        EXPECT_EQ(shownAt(window, labelCentre() + QPoint(dx + 15, 0)), QColor(Qt::red));
        EXPECT_EQ(shownAt(window, tailMiddle() + QPoint(dx, 0)), QColor(Qt::green));
        // Three pixels to the side the green is gone, which holds the tail to a narrow line.
        EXPECT_NE(shownAt(window, tailMiddle() + QPoint(dx + 3, 0)), QColor(Qt::green));
    }
    scrubber->setShowTime(false);
    const int dx = scrubber->x() - 40;
    EXPECT_NE(shownAt(window, labelCentre() + QPoint(dx - 15, 0)), QColor(Qt::red));
    EXPECT_NE(shownAt(window, tailMiddle() + QPoint(dx, 0)), QColor(Qt::green));
    // The scrubber takes its label and tail with it.
    scrubber->setShowTime(true);
    // Deleting a child also takes it off its parent's list, so the window does not delete it a
    // second time at the end of the test.
    delete scrubber;
    EXPECT_NE(shownAt(window, labelCentre() + QPoint(dx - 15, 0)), QColor(Qt::red));
}

// Logs the callbacks of both delegates in order of arrival. The begin callback carries no time, so
// it is stored as -1, which tells it apart from the moves that follow. Range events and play-head
// events go to separate lists.
class Recorder final : public TimeRangeSliderDelegate, public TrimSliderScrubberDelegate {
public:
    void timeRangeSlider(TimeRangeSlider &, double to, GestureState state) override { events.emplace_back(to, state); }
    void timeRangeSliderDidBeginSliding(TimeRangeSlider &) override { events.emplace_back(-1, GestureState::began); }
    void trimSliderScrubberDidMove(double to, GestureState state) override { scrubs.emplace_back(to, state); }
    std::vector<std::pair<double, GestureState>> events, scrubs;
};

// The widget is returned without a parent, so the receiver has to take it over. Its fixed width
// enters the drag limits: two caps of 12 take 24 points.
QWidget *cap(int width)
{
    auto *view = new QWidget;
    view->setFixedSize(width, 40);
    return view;
}

TEST(Controls, RangeSliderMapsTimesAndHoldsItsGrabbers)
{
    ensureApplication();
    TimeRangeSlider slider;
    slider.resize(0, 40);
    slider.setEndTime(10);
    // Before the first layout both ends wait; one alone keeps waiting.
    slider.setRangeStartTime(sec(2.5));
    slider.setRangeEndTime(sec(7.5));
    // The width is still 0 here, so the time cannot come from the grabber's position; the waiting
    // value is returned.
    EXPECT_EQ(slider.rangeStartTime().seconds(), 2.5) << "read back without dividing by zero";
    slider.show();  // the first layout
    slider.resize(300, 40);
    // 300 points for 10 s make 30 points a second, so 2.5 s lies at 75. The end constant counts
    // back from the right edge: 7.5 s is at 225, and 225 - 300 = -75.
    EXPECT_DOUBLE_EQ(slider.startConstant(), 75);
    EXPECT_DOUBLE_EQ(slider.endConstant(), -75);
    // Times read from the grabbers are counted in thirtieths of a second: 75 / 30 is 2.5 s.
    EXPECT_EQ(slider.rangeStartTime(), MediaTime::make(75, 30));
    EXPECT_EQ(slider.rangeStartTime().timescale, 30);
    EXPECT_EQ(slider.rangeEndTime(), MediaTime::make(225, 30));

    slider.setStartSliderView(cap(12));
    slider.setEndSliderView(cap(12));
    auto recorder = std::make_shared<Recorder>();
    slider.setDelegate(recorder);
    slider.setRangeStartTime(sec(0));
    // The time is 10 * 250 / 300, about 8.33 s, which lies 250 points in and so 50 short of the
    // right edge. It has no exact binary form, hence the tolerance in the next check.
    slider.setRangeEndTime(sec(300.0 / 300 * 10 * (250.0 / 300)));  // end constant -50
    ASSERT_NEAR(slider.endConstant(), -50, 1e-9);
    slider.startSliderMoved(GestureState::began, 0);
    EXPECT_TRUE(slider.isSliding());
    slider.startSliderMoved(GestureState::changed, 500);
    // The start grabber stops where both caps still fit between the ends: 300 wide, less 50 for
    // the end grabber, less 24 for the caps.
    EXPECT_DOUBLE_EQ(slider.startConstant(), 226);  // -50 + 300 - 24
    slider.startSliderMoved(GestureState::ended, -900);
    EXPECT_DOUBLE_EQ(slider.startConstant(), 0);
    EXPECT_FALSE(slider.isSliding());
    // One begin callback plus one event for each of the three moves. Index 2 is therefore the
    // changed move, reported from the limited position 226, not from the 500 asked for.
    ASSERT_EQ(recorder->events.size(), 4u);
    EXPECT_EQ(recorder->events[0].first, -1);  // the begin callback comes first
    EXPECT_DOUBLE_EQ(recorder->events[2].first, 226.0 / 300 * 10);

    slider.endSliderMoved(GestureState::began, 0);
    slider.endSliderMoved(GestureState::changed, 400);
    EXPECT_DOUBLE_EQ(slider.endConstant(), 0);
    slider.endSliderMoved(GestureState::cancelled, -900);
    // The same limit seen from the other side: with the start at 0, the end grabber may go back
    // 300 - 24 = 276 points. A cancelled drag still applies its move and ends the sliding.
    EXPECT_DOUBLE_EQ(slider.endConstant(), 0 - 300 + 24);
    EXPECT_FALSE(slider.isSliding());

    // Zero length of time: writes put the grabbers home; zero width: drags report 0 s.
    slider.setEndTime(0);
    slider.setRangeStartTime(sec(3));
    EXPECT_EQ(slider.startConstant(), 0);
    TimeRangeSlider narrow;
    narrow.resize(0, 40);
    // The recorder is shared with the first slider and already holds its events, so the checks
    // read the last entry.
    narrow.setDelegate(recorder);
    narrow.startSliderMoved(GestureState::began, 5);
    EXPECT_TRUE(std::isfinite(recorder->events.back().first));
    EXPECT_EQ(recorder->events.back().first, 0);
    EXPECT_TRUE(narrow.rangeEndTime().isNumeric());
}

TEST(Controls, TrimSliderShowsATrimAndMovesItsPlayHead)
{
    ensureApplication();
    const auto clip = URLAsset::make(testing::clip(testing::kClip30WithSine));  // 4 s
    // The last argument is the number of tiles in the strip.
    TrimSlider slider(nullptr, Qt::black, Qt::gray, Qt::white, Qt::yellow, Qt::black, Qt::black, 4, 4);
    slider.resize(0, 64);
    EditFields fields;
    fields.start = sec(0.8);
    fields.end = sec(3.2);  // 2-8 s of 10 s in proportion: a fifth at each end
    slider.updateToClip(*Edit::make(clip, fields));
    EXPECT_EQ(slider.endTime(), 4);
    slider.show();
    slider.resize(300, 64);  // the trim waited for the width
    // The clip is 4 s long, so 0.8 s is 0.8 / 4 * 300 = 60 points in, and 3.2 s is at 240, which
    // is 60 short of the right edge.
    EXPECT_NEAR(slider.startConstant(), 60, 1e-9);
    EXPECT_NEAR(slider.endConstant(), -60, 1e-9);
    EXPECT_TRUE(slider.isTrimmed());
    EXPECT_EQ(slider.grabberColor(), QColor(Qt::yellow));
    // The same clip again keeps the range.
    EditFields other = fields;
    other.start = sec(0);
    slider.updateToClip(*Edit::make(clip, other));
    // Had the new start of 0 been applied, the constant would be 0. Keeping 60 means that repeated
    // updates for one clip do not undo what the user has dragged.
    EXPECT_NEAR(slider.startConstant(), 60, 1e-9);
    // Both grabbers back at the edges: untrimmed colours.
    slider.startSliderMoved(GestureState::began, 0);
    // The grabber stands at 60, so -100 overshoots the edge and is held at 0. The trimmed state
    // follows from both constants being back at 0.
    slider.startSliderMoved(GestureState::ended, -100);
    slider.endSliderMoved(GestureState::began, 0);
    slider.endSliderMoved(GestureState::ended, 100);
    EXPECT_FALSE(slider.isTrimmed());
    EXPECT_EQ(slider.grabberColor(), QColor(Qt::white));

    // Play-head: 300 points, no trim, 10 s.
    slider.setEndTime(10);
    slider.updateScrubberPosition(sec(5));
    // Half of 300 - 1.5, where 1.5 is half the play-head's width. A time past the end is held at
    // the full width, and an invalid one goes to 0.
    EXPECT_DOUBLE_EQ(slider.scrubberConstant(), 149.25);
    slider.updateScrubberPosition(sec(20));
    EXPECT_DOUBLE_EQ(slider.scrubberConstant(), 300);
    slider.updateScrubberPosition(MediaTime::invalid());
    EXPECT_DOUBLE_EQ(slider.scrubberConstant(), 0);

    // A drag past the end grabber stops half a play-head before it; playback does not move it meanwhile.
    auto recorder = std::make_shared<Recorder>();
    slider.setScrubberDelegate(recorder);
    // Here r is the end grabber's distance from the right edge: 8 s of 10 lies at 240, and 300 -
    // 240 = 60.
    slider.setRangeEndTime(sec(8));  // r = 60
    slider.scrubberMoved(GestureState::began, 0);
    EXPECT_TRUE(slider.scrubber().showTime());
    slider.scrubberMoved(GestureState::changed, 1000);
    EXPECT_DOUBLE_EQ(slider.scrubberConstant(), 300 - 60 - 1.5);
    slider.updateScrubberPosition(sec(1));
    // While a drag is on, playback updates are ignored; otherwise a playing video would pull the
    // play-head away from the finger.
    EXPECT_DOUBLE_EQ(slider.scrubberConstant(), 300 - 60 - 1.5);
    slider.scrubberMoved(GestureState::cancelled, 1000);
    EXPECT_FALSE(slider.scrubber().showTime());
    // The time reported is the position over the full width: 238.5 / 300 * 10 = 7.95 s, which the
    // label rounds to 00:08.
    EXPECT_DOUBLE_EQ(recorder->scrubs.back().first, 238.5 / 300 * 10);
    EXPECT_EQ(slider.scrubber().timeText(), "00:08");

    // Hidden caps still drag.
    slider.hideTrimSliders(true);
    EXPECT_TRUE(slider.trimSlidersHidden());
    slider.startSliderMoved(GestureState::began, 0);
    slider.startSliderMoved(GestureState::ended, 30);
    EXPECT_DOUBLE_EQ(slider.startConstant(), 30);

    // A zero-width slider never divides by zero.
    TrimSlider narrow(nullptr, Qt::black, Qt::gray, Qt::white, Qt::yellow, Qt::black, Qt::black, 4, 4);
    narrow.resize(0, 64);
    narrow.updateScrubberPosition(sec(5));
    EXPECT_EQ(narrow.scrubberConstant(), 0);
    narrow.scrubberMoved(GestureState::began, 10);
    EXPECT_TRUE(std::isfinite(narrow.scrubberConstant()));
}

// The cap drawn on its own: clear where it does not paint.
QImage drawn(const TrimSliderEnd &cap)
{
    // The slider hands out its caps as const references, while QWidget::render is not a const
    // method.
    auto &widget = const_cast<TrimSliderEnd &>(cap);
    QImage image(widget.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be cleared before the alpha of unpainted
    // places can be read.
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out DrawWindowBackground, which is on by default and would
    // fill the corners that the tests expect to be clear.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int pixelsNear(const QImage &image, const QColor &color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Counts nearly opaque pixels within 40 of the colour in each channel. Smoothed edge
            // pixels that blend further than that towards another colour are left out.
            if (c.alpha() > 200 && std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40 &&
                std::abs(c.blue() - color.blue()) < 40)
                ++count;
        }
    return count;
}

TEST(Controls, TrimCapsShowChevronsInTheEditColoursRoundedAwayFromTheRange)
{
    ensureApplication();
    EXPECT_FALSE(templateImage("chev-left-small").isNull());
    EXPECT_FALSE(templateImage("chev-right-small").isNull());
    // An unknown name gives a null image, so a misspelt name shows up as a missing picture and not
    // as an error.
    EXPECT_TRUE(templateImage("chev-up-small").isNull());

    // The four colours differ from each other by a full channel or more, far above the tolerance
    // of 40, so no pixel counts for two of them.
    const QColor noEdit(Qt::white), edited(Qt::yellow), chevronNoEdit(Qt::blue), chevronEdited(Qt::red);
    TrimSlider slider(nullptr, Qt::black, Qt::gray, noEdit, edited, chevronNoEdit, chevronEdited, 4, 0);
    slider.resize(300, 64);
    slider.setEndTime(10);
    const TrimSliderEnd &start = slider.startCap(), &end = slider.endCap();
    EXPECT_EQ(start.size(), QSize(12, 60));
    // The flag is false for the start cap and true for the end cap, the one at the right of the
    // range. Go by these values and not by the method's name.
    EXPECT_FALSE(start.isLeftEnd());
    EXPECT_TRUE(end.isLeftEnd());

    struct Case {
        const char *name;
        double startTime;
        QColor background, chevron, otherChevron;
    };
    for (const Case &c : {Case{"untrimmed", 0, noEdit, chevronNoEdit, chevronEdited},
                          Case{"trimmed", 2, edited, chevronEdited, chevronNoEdit}}) {
        SCOPED_TRACE(c.name);
        slider.setRangeStartTime(sec(c.startTime));
        slider.setRangeEndTime(sec(10));
        // Resizing to the size a widget already has does nothing, so the width goes to 301 and
        // back to have the layout done at 300.
        slider.resize(301, 64);  // a layout pass
        slider.resize(300, 64);
        for (const TrimSliderEnd *cap : {&start, &end}) {
            SCOPED_TRACE(cap == &start ? "start cap" : "end cap");
            const QImage image = drawn(*cap);
            // A cap is 12 x 60 = 720 pixels. The chevron covers a few of them and the background
            // must keep more than 400, while a single pixel in the other state's chevron colour
            // fails the test.
            EXPECT_GT(pixelsNear(image, c.chevron), 4);
            EXPECT_EQ(pixelsNear(image, c.otherChevron), 0);
            EXPECT_GT(pixelsNear(image, c.background), 400);
            // Rounded on the outer side, square on the side of the range.
            const int outer = cap == &start ? 0 : 11, inner = cap == &start ? 11 : 0;
            for (const int y : {0, 59}) {
                EXPECT_EQ(image.pixelColor(outer, y).alpha(), 0) << "outer corner at y " << y;
                EXPECT_EQ(image.pixelColor(inner, y), c.background) << "inner corner at y " << y;
            }
        }
    }
}

// The frame ffmpeg shows at a time, as 'BGRA' rows like the tiles'.
std::string ffmpegFrame(const std::filesystem::path &movie, double seconds)
{
    // With -ss ahead of -i, ffmpeg seeks in the input before decoding. Raw video has no header, so
    // one 64 x 48 frame is exactly 64 * 48 * 4 = 12288 bytes. Error text is dropped, and a failed
    // run shows only as output of another length.
    return movietest::run("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i " +
                          movietest::shellQuote(movie.string()) + " -frames:v 1 -f rawvideo -pix_fmt bgra - 2>/dev/null");
}

// Gives the mean difference per colour channel, from 0 for equal pictures to 255. Both sides hold
// blue, green, red and alpha in that byte order on a little-endian machine, and each fourth byte,
// the alpha, is skipped.
double meanDifference(const QImage &image, const std::string &bgra)
{
    const QImage rows = image.convertToFormat(QImage::Format_ARGB32);
    // A buffer of the wrong length would be read past its end below, so it counts as a huge
    // difference instead.
    if (bgra.size() != std::size_t(rows.width()) * std::size_t(rows.height()) * 4)
        return 1e9;
    double sum = 0;
    for (int y = 0; y < rows.height(); ++y)
        for (int x = 0; x < rows.width() * 4; x += 1)
            if (x % 4 != 3)
                sum += std::abs(int(rows.constScanLine(y)[x]) - int(std::uint8_t(bgra[std::size_t(y * rows.width() * 4 + x)])));
    // Three channels a pixel were summed, hence the factor 3 and not 4.
    return sum / (rows.width() * rows.height() * 3.0);
}

TEST(Controls, TrimStripShowsFramesAtEqualSteps)
{
    ensureApplication();
    const auto clip = URLAsset::make(testing::clip(testing::kClip30WithSine));  // 4 s, 64 x 48
    TrimSlider slider(nullptr, Qt::black, Qt::gray, Qt::white, Qt::yellow, Qt::black, Qt::black, 4, 4);
    slider.show();
    slider.resize(300, 64);
    EditFields fields;
    fields.filter = FilterInfo{"Look", UUID::random(), 0.5, false};
    slider.updateToClip(*Edit::make(clip, fields));
    ASSERT_EQ(slider.tileTimes().size(), 4u);
    // Four tiles over 4 s start at 0, 1, 2 and 3 s: each tile takes the time at its left edge, not
    // at its middle.
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(slider.tileTimes()[std::size_t(i)].seconds(), i * 1.0);
    // The images arrive later through the main queue, which has to be run here for them to land.
    // The test stops if one is still null after 60 s, since the comparisons below need all four.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            const auto images = slider.tileImages();
            return std::all_of(images.begin(), images.end(), [](const QImage &i) { return !i.isNull(); });
        },
        std::chrono::seconds(60)));
    const auto images = slider.tileImages();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(images[std::size_t(i)].size(), QSize(64, 48));
        // Each tile is its own time's frame, and not its neighbour's.
        EXPECT_LT(meanDifference(images[std::size_t(i)], ffmpegFrame(clip->url(), i * 1.0)), 6);
        // A frame only half a second away must differ by more than the same limit of 6, which
        // shows that the limit can tell frames apart.
        EXPECT_GT(meanDifference(images[std::size_t(i)], ffmpegFrame(clip->url(), i * 1.0 + 0.5)), 6);
    }
    // The same clip and look: nothing is rebuilt; another intensity rebuilds the strip, not the range.
    const int rebuilds = slider.stripRebuilds();
    slider.updateToClip(*Edit::make(clip, fields));
    EXPECT_EQ(slider.stripRebuilds(), rebuilds);
    fields.filter->intensity = 0.8;
    fields.start = sec(1);
    // Intensity and start change together. The strip is rebuilt once for the intensity, but the
    // start of 1 s, which would be 75 points, is not taken over because the clip is the same.
    slider.updateToClip(*Edit::make(clip, fields));
    EXPECT_EQ(slider.stripRebuilds(), rebuilds + 1);
    EXPECT_EQ(slider.startConstant(), 0);
    TrimSlider none(nullptr, Qt::black, Qt::gray, Qt::white, Qt::yellow, Qt::black, Qt::black, 4, -3);
    // A negative tile count gives an empty strip, even with a clip set.
    none.updateToClip(*Edit::make(clip, fields));
    EXPECT_TRUE(none.tileTimes().empty());
}

TEST(Controls, ShortTapFailsWhenHeldTooLong)
{
    // Time moves only when the test advances it, so the holds take no real time and cannot vary
    // with the machine's load.
    auto clock = std::make_shared<platform::dispatch::ManualClock>();
    platform::dispatch::setClock(clock);
    auto hold = [&](std::shared_ptr<ShortTapGestureRecognizer> tap, int milliseconds) {
        tap->touchesBegan();
        // The order matters: advancing makes the length check due, and draining runs it while the
        // touch is still down. If the touch ended first, a tap held too long would not be seen as
        // such.
        clock->advance(std::chrono::milliseconds(milliseconds));
        MainQueue::drain();
        tap->touchesEnded();
        // A check that comes due after the touch has ended must leave the state as it is; a tap of
        // 100 ms has to stay ended.
        clock->advance(std::chrono::seconds(1));  // every check runs, also after the end
        MainQueue::drain();
        return tap->state();
    };
    auto make = [](double length) {
        auto tap = ShortTapGestureRecognizer::make();
        tap->setMaximumTapLength(length);
        return tap;
    };
    EXPECT_EQ(ShortTapGestureRecognizer::make()->maximumTapLength(), 0.3);
    EXPECT_EQ(hold(make(0.15), 200), GestureState::failed);
    EXPECT_EQ(hold(make(0.15), 100), GestureState::ended);
    // The same 200 ms that fails under a limit of 0.15 s passes under 0.3 s, so the set length
    // decides and not the default.
    EXPECT_EQ(hold(make(0.3), 200), GestureState::ended);
    // The clock is shared by the whole dispatch layer, so it is taken out again; later tests would
    // otherwise run on a clock that stands still.
    platform::dispatch::setClock(nullptr);
}

TEST(Controls, TouchesInVideoCoordinates)
{
    const QRectF shown(0, 60, 320, 180);  // a 16:9 video letterboxed in a 320 x 300 view
    const Size video{1920, 1080};
    struct Case {
        QPointF at;
        std::optional<Point> want;
    };
    // The scale is 1920 / 320 = 6, and y is turned round to count from the bottom edge at 240: a
    // touch at 150 gives (240 - 150) * 6 = 540, and the top edge gives 1080. The top and left
    // edges belong to the picture, but the bottom edge at 240 does not, and touches in the black
    // bars give nothing.
    for (const Case &c : {Case{{160, 150}, Point{960, 540}}, Case{{160, 60}, Point{960, 1080}},
                          Case{{160, 240}, std::nullopt}, Case{{160, 20}, std::nullopt},
                          Case{{0, 195}, Point{0, 270}}}) {
        SCOPED_TRACE(::testing::Message() << c.at.x() << ", " << c.at.y());
        EXPECT_EQ(videoLocation(c.at, shown, video), c.want);
    }
    EXPECT_FALSE(videoLocation({160, 150}, shown, std::nullopt));
    // A movement is divided by the shown size and y is turned to point up: 9 points up of 180 is
    // 0.05, which is 54 of 1080 video pixels. The second argument is the touch position, and one
    // outside the picture gives no movement.
    const auto up = normalizedTranslation({0, -9}, {160, 150}, shown);
    ASSERT_TRUE(up);
    EXPECT_DOUBLE_EQ(up->y, 0.05);
    EXPECT_EQ(videoTranslation(up, video), (Point{0, 54}));
    EXPECT_FALSE(normalizedTranslation({0, -9}, {160, 10}, shown));
    // The axis has length 1 and agrees with the direction from the second touch to the first, y
    // pointing up: 200 - 100 gives +1 in x here, and in the vertical case 80 lies above 200 and
    // gives +1 in y.
    const auto flat = pinchAxis({{200, 100}, {100, 100}}, shown);
    ASSERT_TRUE(flat);
    EXPECT_NEAR(flat->x, 1, 1e-12);
    EXPECT_NEAR(flat->y, 0, 1e-12);
    const auto vertical = pinchAxis({{100, 80}, {100, 200}}, shown);
    ASSERT_TRUE(vertical);
    EXPECT_NEAR(vertical->x, 0, 1e-12);
    EXPECT_NEAR(vertical->y, 1, 1e-12);
    // Two touches at one point have no direction, so the vertical axis stands in for a division by
    // zero. A touch outside the picture, or a single touch, gives no axis at all.
    EXPECT_EQ(pinchAxis({{100, 100}, {100, 100}}, shown), (Point{0, 1}));
    EXPECT_FALSE(pinchAxis({{100, 100}, {100, 10}}, shown));
    EXPECT_FALSE(pinchAxis({{100, 100}}, shown));
}

TEST(Controls, InterpolationHelpers)
{
    EXPECT_EQ(lerp(0.25, 10.0, 20.0), 12.5);
    EXPECT_EQ(ilerp(12.5, 10.0, 20.0), 0.25);
    // An empty range divides 2.5 by 0. The result is passed on as it is, so callers whose range
    // can be empty must check it.
    EXPECT_FALSE(std::isfinite(ilerp(12.5, 10.0, 10.0)));
    // The bounds may come in either order: with 1 and 0, the value 2 is held at 1 and -1 at 0.
    EXPECT_EQ(clamp(2.0, 1.0, 0.0), 1.0);
    EXPECT_EQ(clamp(-1.0, 1.0, 0.0), 0.0);
    EXPECT_EQ(clamp(0.5, 1.0, 0.0), 0.5);
    // NaN is passed through and not turned into one of the bounds.
    EXPECT_TRUE(std::isnan(clamp(double(NAN), 0.0, 1.0)));
    const QRectF rect(10, 20, 100, 50);
    // A unit point is mapped into the rectangle: 10 + 0.5 * 100 = 60 and 20 + 0.5 * 50 = 45. The
    // inverse takes it back.
    EXPECT_EQ(lerp(QPointF(0.5, 0.5), rect), QPointF(60, 45));
    EXPECT_EQ(ilerp(QPointF(60, 45), rect), QPointF(0.5, 0.5));
    // Each axis is held on its own, and the far edge counts as inside: 500 becomes 10 + 100 = 110,
    // and -5 becomes 20.
    EXPECT_EQ(clamp(QPointF(500, -5), rect), QPointF(110, 20));
    EXPECT_EQ(lerp(QRectF(0, 0, 1, 1), rect), rect);
    // The origin is mapped like a point, but the size is only scaled: x is 10 + 0.5 * 100 = 60 and
    // the width 0.5 * 100 = 50.
    EXPECT_EQ(lerp(QRectF(0.5, 0, 0.5, 1), rect), QRectF(60, 20, 50, 50));
    EXPECT_EQ(ilerp(QRectF(60, 20, 50, 50), rect), QRectF(0.5, 0, 0.5, 1));
    // 2.5 is a quarter of the way from 0 to 10, and a quarter of the way from 100 to 200 is 125.
    EXPECT_EQ(mapRange(2.5f, 0, 10, 100, 200), 125.0f);
    struct Case {
        AffineTransform t;
        std::optional<DeviceOrientation> want;
    };
    const double s = std::sqrt(0.5);
    // Only quarter turns have an orientation; scale and offset do not matter, as the case with 2
    // and 5 shows, and a turn of 45 degrees gives none. The half turn comes with both signs of
    // zero because an angle from atan2 would be -pi for one and pi for the other, and both must
    // give the same answer.
    for (const Case &c : {Case{{}, DeviceOrientation::landscapeLeft}, Case{{0, 1, -1, 0, 0, 0}, DeviceOrientation::portrait},
                          Case{{0, -1, 1, 0, 0, 0}, DeviceOrientation::portraitUpsideDown},
                          Case{{0, 2, -2, 0, 5, 5}, DeviceOrientation::portrait},
                          Case{{-1, -0.0, 0, -1, 0, 0}, DeviceOrientation::landscapeRight},
                          Case{{-1, 0.0, 0, -1, 0, 0}, DeviceOrientation::landscapeRight},
                          Case{{s, s, -s, s, 0, 0}, std::nullopt}}) {
        SCOPED_TRACE(::testing::Message() << c.t.a << " " << c.t.b);
        EXPECT_EQ(deviceOrientation(c.t), c.want);
    }
    EXPECT_EQ(translation(AffineTransform{2, 0, 0, 3, 4, 5}), (Point{4, 5}));
    EXPECT_EQ(scaleX(AffineTransform{2, 0, 0, 3, 4, 5}), 2);
    EXPECT_EQ(scaleY(AffineTransform{2, 0, 0, 3, 4, 5}), 3);
}

}  // namespace
}  // namespace appkit
