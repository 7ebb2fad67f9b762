#pragma once
// The Qt widget backend of the GPU layer's render view: a widget that shows the
// drawables its view presents. The picture is an image over the drawable's own memory
// (no copy); the widget keeps the drawable it shows, so the layer does not hand it out
// again while it is on screen. A present schedules one repaint on the widget's thread,
// so repaints follow the frames the view presents; the picture is scaled to fit the
// widget, keeping its aspect ratio.
//
// The widget lays the view out: its size in points, its device pixel ratio as the
// screen scale, and its visibility.
//
// Thread rules: the widget lives on the Qt main thread; presents may come from any
// thread (the GPU queue's).

#include <Platform/GPU/DisplayPicture.h>
#include <Platform/GPU/Drawable.h>

#include <QImage>
#include <QWidget>

#include <memory>

namespace platform::gpu::widgets {

class RenderWidget : public QWidget {
public:
    explicit RenderWidget(std::shared_ptr<RenderView> view, QWidget *parent = nullptr);
    ~RenderWidget() override;

    const std::shared_ptr<RenderView> &view() const { return view_; }
    // A copy of the picture the widget shows now (null before the first present).
    QImage shownImage() const;
    // How many presented frames the widget has painted.
    std::size_t paintedFrames() const { return paintedFrames_; }
    // How the picture lies in the widget (from the next paint on).
    platform::gpu::DisplayPlacement placement() const;
    void setPlacement(platform::gpu::DisplayPlacement placement);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Link;
    void layOut();
    QImage imageOf(const std::shared_ptr<Drawable> &drawable) const;

    std::shared_ptr<RenderView> view_;
    std::shared_ptr<Link> link_;
    std::shared_ptr<Drawable> shown_;
    QImage shownPicture_;            // shown_ laid into the widget's pixels
    std::uint64_t shownLayout_ = 0;  // the layout it was drawn for
    std::size_t paintedFrames_ = 0;
};

}  // namespace platform::gpu::widgets
