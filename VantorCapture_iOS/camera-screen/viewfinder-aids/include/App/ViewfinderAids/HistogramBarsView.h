#pragma once
// The small luminance histogram over the viewfinder: 16 white bars whose heights
// follow the viewfinder engine's 16 luminance fractions. A bin holding a tenth or
// more of the pixels fills its bar; an empty one shows a 2-point stub. The bars run
// along the frame's longer side (a frame taller than wide draws turned a quarter turn
// clockwise).
//
// The geometry follows the view's size at every resize; while the view has no size,
// values are kept for later and nothing is drawn.
//
// Turned with the device (`place` with an angle), the view draws its upright picture
// turned about its centre, in a frame grown to the turned box of its upright frame;
// the geometry is the upright frame's.
//
// Values arrive from the engine's render thread: `HistogramFeed` (the image-
// processing model's `HistogramView`) hands them over latest-wins, so at most one
// drawing waits on the main queue however fast they come, and a bar keeps its last
// value when a shorter list arrives.
//
// Thread rules: the widget on the main thread; HistogramFeed::update anywhere.

#include <App/ImageProcessing/ImageProcessingModel.h>

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace app {

class HistogramBarsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxBars = 16;
    static constexpr double kPadding = 10, kBarSpacing = 2;

    // `tallScreen`: clear background (else the dark panel).
    explicit HistogramBarsView(bool tallScreen, QWidget *parent = nullptr);

    // Gives the view its upright frame and turns it by `radians` (clockwise on screen)
    // about the frame's centre.
    void place(const QRect &frame, double radians);
    // Turns the view about the centre of its upright frame.
    void setTurn(double radians);
    double turn() const { return turn_; }
    // The upright picture's size.
    QSize uprightSize() const;

    // Draws a set of values (main thread).
    void drawValues(const std::vector<float> &values);
    // The drawing area (long side, short side), a bar's width and the tallest bar.
    QSizeF viewSize() const;
    double barWidth() const;
    double maxBarHeight() const;
    // Bar i in the drawing area's coordinates (none before it was drawn).
    std::optional<QRectF> barRect(int i) const { return bars_[std::size_t(i)]; }
    // How many drawings ran on the main thread.
    std::size_t drawCount() const { return drawCount_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Draws the values kept again (a new size).
    void redraw();

    std::array<std::optional<QRectF>, kMaxBars> bars_{};
    std::array<std::optional<float>, kMaxBars> values_{};
    QSize drawnSize_;  // the size the bars were computed for
    QRect frame_;      // the upright frame while turned
    double turn_ = 0;
    bool tallScreen_;
    std::size_t drawCount_ = 0;
};

// The view as the image-processing model sees it.
class HistogramFeed final : public HistogramView, public std::enable_shared_from_this<HistogramFeed> {
public:
    static std::shared_ptr<HistogramFeed> make(HistogramBarsView *view);
    // Any thread: the values go to the view on the main thread, latest-wins.
    void update(const std::vector<float> &values) override;
    // Sets waiting for the main thread (0 or 1), and sets folded into a later one.
    std::size_t backlog() const;
    std::size_t coalescedCount() const;

private:
    explicit HistogramFeed(HistogramBarsView *view) : view_(view) {}
    void deliver();

    QPointer<HistogramBarsView> view_;  // read on the main thread only
    mutable std::mutex mutex_;
    std::array<std::optional<float>, HistogramBarsView::kMaxBars> pending_{};
    bool posted_ = false;
    std::size_t coalesced_ = 0;
};

}  // namespace app
