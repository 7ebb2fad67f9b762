#pragma once
// Views laid over others: a grid over an image, a view whose content fades out at
// its ends, an image view that moves between a thumbnail and a full-screen layout,
// and a window that lets touches through wherever it shows nothing of its own.
//
// Thread rules: the main thread.

#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

namespace app {

// A grid of columns × rows over an image: white lines at 50 % on the edges and
// between, a white border. Each paint draws the grid once (it replaces what the last
// paint drew).
class GridOverlayView final : public QWidget {
    Q_OBJECT
public:
    GridOverlayView(int gridWidth, int gridHeight, QWidget *parent = nullptr);
    int gridWidth() const { return gridWidth_; }
    int gridHeight() const { return gridHeight_; }
    std::vector<QLineF> gridLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int gridWidth_, gridHeight_;
};

// Content fully visible over the middle 60 % of the width, fading out over the first
// and last 20 %; the mask follows the view's size.
class GradientMaskView final : public QWidget {
    Q_OBJECT
public:
    explicit GradientMaskView(QWidget *parent = nullptr);
    // The mask's opacity at x.
    double maskOpacity(double x) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// An image view that moves between a cropped thumbnail and the fitted whole image.
// The caller's animation drives `layoutTransitionImage(progress)` from 0 (where the
// view and its image frame were when the destination was set) to 1 (the destinations).
class AnimatingContentImageView final : public QWidget {
    Q_OBJECT
public:
    explicit AnimatingContentImageView(const QRectF &frame, QWidget *parent = nullptr);
    void setImage(const QImage &image);
    const QImage &image() const { return image_; }
    // The rectangle of the image's ratio that covers a size, centred.
    static QRectF coveringRect(const QSizeF &size, double ratio);
    void setDestinationFrame(const QRectF &destination, bool aspectFill);
    // Inside the caller's animation: the image and the view towards their destinations
    // (all the way at 1).
    void layoutTransitionImage(double progress = 1.0);
    std::optional<QRectF> thisDestFrame, imageDestFrame;
    QRectF transitionImageFrame() const { return imageFrame_; }
    // The view's frame without rounding to whole points, and where the picture is drawn
    // in it (fitted in the image frame).
    QRectF currentFrame() const { return frame_; }
    QRectF shownImageRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage image_;
    QRectF imageFrame_, frame_, startFrame_, startImageFrame_;
};

// A window that lets presses through wherever none of its children is: its input
// region is its visible children's frames.
class PassthroughWindow final : public QWidget {
    Q_OBJECT
public:
    explicit PassthroughWindow(const QRect &frame, QWidget *parent = nullptr);
    // The child at a point, or none (the press goes to the windows below).
    QWidget *hitTest(const QPoint &point) const;
    // Sets the input region from the children (call after adding or moving them).
    void updateInputRegion();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
};

}  // namespace app
