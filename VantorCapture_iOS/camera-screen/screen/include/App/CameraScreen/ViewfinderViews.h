#pragma once
// The views over the live viewfinder: the gesture surface (tap, double tap,
// two-finger tap, pinch), the strip of floating elements that lets touches fall
// through, and the Metal view that shows the viewfinder engine's drawables.
//
// Thread rules: the main thread.

#include <Platform/GPUWidgets/RenderWidget.h>

#include <QPointF>
#include <QWidget>

namespace app {

class ViewfinderDelegate {
public:
    virtual ~ViewfinderDelegate() = default;
    virtual void viewfinderTapped(QPointF location) = 0;
    virtual void viewfinderDoubleTapped(QPointF location) = 0;
    // Two fingers at once; a right click, or a click with Ctrl held, stands in for
    // them with one point for both.
    virtual void viewfinderTwoFingerTapped(QPointF first, QPointF second) = 0;
    // A pinch's state (the gesture states' numbers) and its scale since it began.
    virtual void viewfinderPinched(int state, double scale) = 0;
};

class ViewfinderView final : public QWidget {
    Q_OBJECT
public:
    explicit ViewfinderView(QWidget *parent = nullptr);
    void setViewfinderDelegate(ViewfinderDelegate *delegate) { delegate_ = delegate; }
    ViewfinderDelegate *viewfinderDelegate() const { return delegate_; }
    // Its background over the picture: clear (0) to black (1), under the crosshairs.
    void setBlackness(double blackness);
    double blackness() const { return blackness_; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    ViewfinderDelegate *delegate_ = nullptr;
    double wheelScale_ = 1;
    double blackness_ = 0;
    bool swallowRelease_ = false;  // the release that ends a double click
};

// Holds the histogram on phones without a notch; touches fall through it.
class ViewfinderElementsContainerView final : public QWidget {
    Q_OBJECT
public:
    explicit ViewfinderElementsContainerView(QWidget *parent = nullptr);
};

// The live viewfinder: the render view's drawable scaled to fill the view; a
// landscape drawable in a portrait view (the camera's own orientation) is turned
// clockwise a quarter turn.
class MetalViewfinderView final : public platform::gpu::widgets::RenderWidget {
    Q_OBJECT
public:
    explicit MetalViewfinderView(QWidget *parent = nullptr);
    // Tells a renderer bound after the view's first layout the view's size again (a
    // renderer learns it only from layouts it sees).
    void relayoutForRenderer();
};

}  // namespace app
