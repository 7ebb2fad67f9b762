/*
 * Works out where everything on the camera screen goes, as pure calculations without widgets or
 * stored state. The window is first fitted to ScreenMetrics and an origin; layoutScreen() then
 * derives the frames from those metrics, from the bottom up: capture bar, bottom toolbar on it,
 * and the controls above that. Frames are computed from a zero corner and moved by the origin at
 * the end. The video tools' frame is computed afterwards from the finished layout and needs the
 * same input that produced it.
 */
#include <App/CameraScreen/ScreenLayout.h>

#include <cmath>

namespace app {

ViewfinderAspectRatio viewfinderAspectRatio(double ratio)
{
    // NaN fails both comparisons and would otherwise end up as video, so it is tested by name. Of
    // the usual ratios, 4:3 (1.33) gives photo, 16:9 (1.78) video and 2.39 anamorphic.
    if (std::isnan(ratio) || ratio < 0 || ratio >= 2)
        return ViewfinderAspectRatio::anamorphic;
    return ratio < 1.5 ? ViewfinderAspectRatio::photo : ViewfinderAspectRatio::video;
}

ViewfinderAspectRatio viewfinderAspectRatio(std::optional<double> ratio, ViewfinderAspectRatio current)
{
    return ratio ? viewfinderAspectRatio(*ratio) : current;
}

ScreenMetrics ScreenMetrics::of(double width, double height, bool iPad)
{
    ScreenMetrics m;
    m.shortSide = std::min(width, height);
    m.longSide = std::max(width, height);
    m.iPad = iPad;
    // The shape alone decides: 844 by 390 is 2.164 and counts as notched, 667 by 375 is 1.78 and
    // does not. The test for a positive short side keeps the division from meeting zero.
    m.notched = !iPad && m.shortSide > 0 && m.longSide / m.shortSide >= 2.16;
    return m;
}

ScreenFit fitScreen(double windowWidth, double windowHeight, bool iPad)
{
    ScreenFit fit;
    const double W = std::max(0.0, windowWidth), H = std::max(0.0, windowHeight);
    ScreenMetrics &m = fit.metrics;
    m.iPad = iPad;
    // Height over width, not long side over short, so a window lying on its side takes the branch
    // below. A window taller than kTallestPhoneRatio allows is cut to that height and centred
    // vertically.
    if (!iPad && W > 0 && H / W >= 2.16) {
        const double h = std::min(H, kTallestPhoneRatio * W);
        m.shortSide = W;
        m.longSide = h;
        m.notched = true;
        fit.origin = QPointF(0, (H - h) / 2);
        return fit;
    }
    const double minimumBar = iPad ? 200 : kMinimumCaptureBarHeight;
    // The photo viewfinder's widest 4:3 that leaves the bar its minimum below the
    // bottom toolbar.
    const double fitting = std::max(0.0, (H - kBottomToolbarHeight - minimumBar) / 1.33);
    // The layout is never wider than the window, even where that is less than kMinimumLayoutWidth.
    const double w = std::min(W, std::max(fitting, kMinimumLayoutWidth));
    m.shortSide = w;
    m.longSide = H;
    m.notched = false;
    // The minimum width won over the fitting one, so only the viewfinder shrinks to keep the bar's
    // height; the toolbars keep the full layout width.
    if (fitting < w)
        m.viewfinderWidth = fitting;
    fit.origin = QPointF((W - w) / 2, 0);
    return fit;
}

double bottomCaptureBarHeightPhoto(const ScreenMetrics &m)
{
    // What remains of the height after the strips at both ends, the two toolbars and a 4:3 picture
    // across the full width.
    return m.longSide - kNotchStrip - kTopToolbarHeight - kBottomToolbarHeight - 1.33 * m.shortSide - kNotchStrip;
}

double captureBarHeight(const ScreenMetrics &m, ViewfinderAspectRatio ratio)
{
    if (m.notched)
        return ratio == ViewfinderAspectRatio::photo ? bottomCaptureBarHeightPhoto(m) : kVideoCaptureBarHeight;
    if (m.iPad)
        return 200;
    // The ratio plays no part here: the bar is sized for the photo viewfinder in the other modes
    // too.
    return m.longSide - 1.33 * m.photoViewfinderWidth() - kBottomToolbarHeight;
}

ViewfinderGeometry viewfinderGeometry(const ScreenMetrics &m, ViewfinderAspectRatio ratio,
                                      std::optional<double> lensRatio)
{
    ViewfinderGeometry g;
    if (m.notched)
        g.top = ratio == ViewfinderAspectRatio::photo ? kTopToolbarHeight + kNotchStrip : kNotchStrip;
    if (ratio == ViewfinderAspectRatio::anamorphic && lensRatio && *lensRatio > 0) {
        // The picture stands upright, so its long side fills the height and the width follows: a
        // height of 956 at a lens ratio of 2.39 gives 400. The Metal view still takes the full
        // short side.
        const double w = (m.notched ? m.longSide - 2 * kNotchStrip : m.longSide) / *lensRatio;
        g.containerWidth = w;
        g.containerHeight = w * *lensRatio;
        g.metalWidth = m.shortSide;
        g.metalHeight = w * *lensRatio;
        return g;
    }
    g.metalWidth = m.shortSide;
    double h = 0, w = 0;
    if (ratio == ViewfinderAspectRatio::photo) {
        w = m.photoViewfinderWidth();
        h = w * 4.0 / 3.0;
        g.metalWidth = w;
    } else {
        // video, and anamorphic without a lens ratio
        h = m.notched ? m.longSide - 2 * kNotchStrip - kVideoCaptureBarHeight : m.longSide;
        // Upright 16:9: a height of 640 gives a width of 360.
        w = h / (16.0 / 9.0);
    }
    g.containerWidth = w;
    g.containerHeight = h;
    g.metalHeight = h;
    return g;
}

BarTheme barTheme(const ScreenMetrics &m, ViewfinderAspectRatio ratio)
{
    return ratio == ViewfinderAspectRatio::photo && !m.notched && !m.iPad ? BarTheme::opaque : BarTheme::translucent;
}

ScreenLayout layoutScreen(const LayoutInput &in)
{
    const ScreenMetrics &m = in.metrics;
    const double W = m.shortSide, H = m.longSide;
    ScreenLayout l;
    l.theme = barTheme(m, in.ratio);
    l.separatorLines = m.notched;

    const double topStrip = m.notched ? kNotchStrip : 0;
    l.topToolbar = QRectF(0, topStrip, W, kTopToolbarHeight);
    l.topToolbarMenuContainer = QRectF(0, topStrip, W, 48);

    // Capture bar, then the bottom toolbar on top of it.
    double barHeight = captureBarHeight(m, in.ratio);
    // A kept height replaces the computed one, and everything stacked on the bar moves with it.
    // Notched screens ignore it.
    if (!m.notched && in.keptCaptureBarHeight)
        barHeight = *in.keptCaptureBarHeight;
    l.captureBarHeight = barHeight;
    double bottomToolbarBottom = 0;
    if (m.notched) {
        const double barBottom = H - kNotchStrip;
        l.captureBar = QRectF(0, barBottom - barHeight, W, barHeight);
        bottomToolbarBottom = l.captureBar.top() + 1;  // the bar's top is 1 above it
        l.bottomShim = QRectF(0, barBottom, W, H - barBottom);
    } else {
        l.captureBar = QRectF(0, H - barHeight, W, barHeight);
        bottomToolbarBottom = l.captureBar.top();
    }
    l.bottomToolbar = QRectF(0, bottomToolbarBottom - kBottomToolbarHeight, W, kBottomToolbarHeight);

    // Viewfinder: the container centred horizontally, the Metal view centred on it.
    const ViewfinderGeometry g = viewfinderGeometry(m, in.ratio, in.lensRatio);
    // A container wider than the layout gets a negative left edge and overhangs equally on both
    // sides.
    l.viewfinderContainer = QRectF((W - g.containerWidth) / 2, g.top, g.containerWidth, g.containerHeight);
    const QPointF centre = l.viewfinderContainer.center();
    l.metalViewfinder = QRectF(centre.x() - g.metalWidth / 2, centre.y() - g.metalHeight / 2, g.metalWidth, g.metalHeight);
    l.loadingView = l.viewfinderContainer;

    l.viewfinderElements = QRectF(0, l.bottomToolbar.top() - 60, W, 60);
    const QSizeF histogram = H > 1000 ? QSizeF(160, 60) : QSizeF(80, 32);
    // On notched screens the histogram sits in the strip above the top toolbar, at the right;
    // elsewhere it lies at the lower left, above the bottom toolbar.
    if (m.notched)
        l.histogram = QRectF(W - 4 - histogram.width(), l.topToolbar.top() - 4 - histogram.height(), histogram.width(),
                             histogram.height());
    else
        l.histogram = QRectF(16, l.viewfinderElements.bottom() - 16 - histogram.height(), histogram.width(),
                             histogram.height());

    l.zoomView = QRectF((W - 35) / 2, l.bottomToolbar.top() - 48 - 35, 35, 35);
    l.adjustmentContainer = QRectF(0, l.bottomToolbar.top() - 48, W, 96);

    // Gap between the hardware controls and the bottom toolbar: 16 normally, 64 with the
    // adjustment dial, 116 with a drawer 100 high. The dial wins when both are open.
    double offset = -16;
    if (in.adjustmentDialShowing)
        offset = -16 - 48;
    else if (in.gimbalDrawerHeight)
        offset = -16 - *in.gimbalDrawerHeight;
    const QSizeF hw = in.hardwareControlsSize;
    const double hwLeft = in.captureOrientation == 4 ? 16 : W - 16 - hw.width();
    l.hardwareControls = QRectF(hwLeft, l.bottomToolbar.top() + offset - hw.height(), hw.width(), hw.height());

    l.audioMeter = QRectF(19, l.topToolbarMenuContainer.bottom() + 16, W - 38, 43);
    l.lutButton = QRectF(l.audioMeter.right() - 50, l.audioMeter.bottom() + 10, 50, 32);
    // The single place where the origin is applied. A frame added to the layout must join this
    // list, or it stays behind when the window is larger than the fitted screen.
    if (!in.origin.isNull())
        for (QRectF *frame : {&l.topToolbar, &l.topToolbarMenuContainer, &l.viewfinderContainer, &l.metalViewfinder,
                              &l.loadingView, &l.bottomToolbar, &l.captureBar, &l.bottomShim, &l.viewfinderElements,
                              &l.histogram, &l.zoomView, &l.hardwareControls, &l.adjustmentContainer, &l.audioMeter,
                              &l.lutButton})
            frame->translate(in.origin);
    return l;
}

QRectF timelapseToolsFrame(const QRectF &viewfinder, const QRectF &menus, double height, int orientation)
{
    // As wide as the viewfinder less 28 a side, 16 under the top toolbar's menus.
    // In whole points, cut towards the top left (the viewfinder may lie on a half point).
    const double width = std::max(0, int(viewfinder.width() - 56)), top = int(menus.bottom() + 16);
    if (orientation != 3 && orientation != 4)
        return {double(int(viewfinder.left() + 28)), top, width, height};
    // Turned a quarter: a strip 40 in from the viewfinder's side away from the
    // hardware controls (left in landscape left, right in landscape right), its
    // turned top 16 under the menus; its side in whole points too.
    const double side = orientation == 3 ? int(viewfinder.left() + 40) + height / 2
                                         : int(viewfinder.right() - 40) - height / 2;
    const QPointF centre(side, top + width / 2);
    // The rectangle is returned unturned, placed so that a quarter turn about its centre lands it
    // right. With the viewfinder's left at 0 and a height of 40, the centre is at x 60 and the
    // turned strip covers 40 to 80.
    return {centre.x() - width / 2, centre.y() - height / 2, width, height};
}

QRectF videoToolsFrame(const LayoutInput &in, const ScreenLayout &l, bool recording, bool bottomToolbarShown)
{
    constexpr double kHeight = 44, kLandscapeLength = 400, kLandscapeOffset = 162;
    // The bar's frame already includes the origin, so the side edges must have it added as well.
    const double left = in.origin.x(), right = in.origin.x() + in.metrics.shortSide, barTop = l.captureBar.top();
    const std::optional<double> drawer = in.gimbalDrawerHeight;
    if (in.captureOrientation == 3 || in.captureOrientation == 4) {
        // Also an unturned frame. In orientation 3 it runs from 162 left of the edge to 238 right
        // of it, so its centre is 38 in; turned, the 44 high strip covers 16 to 60. Orientation 4
        // mirrors this at the right edge.
        const double x = in.captureOrientation == 3 ? left - kLandscapeOffset : right + kLandscapeOffset - kLandscapeLength;
        if (recording)
            return {x, l.viewfinderContainer.center().y() - kHeight / 2, kLandscapeLength, kHeight};
        // Counted to the unturned frame's bottom. At -248 the centre is 270 above the bar, so the
        // turned strip of 400 reaches from 70 to 470 above it.
        double bottom = -248;
        if (in.adjustmentDialShowing)
            bottom = -496;
        else if (drawer)
            bottom = -248 - *drawer;
        return {x, barTop + bottom - kHeight, kLandscapeLength, kHeight};
    }
    if (recording) {
        // While recording, the dial counts only if the bottom toolbar is shown.
        double bottom = bottomToolbarShown ? -64 : -16;
        if (bottomToolbarShown && in.adjustmentDialShowing)
            bottom = -112;
        else if (drawer)
            bottom = -16 - *drawer;
        return {(left + right) / 2 - 105, barTop + bottom - kHeight, 210, kHeight};
    }
    double bottom = -64;
    if (in.adjustmentDialShowing)
        bottom = -112;
    else if (drawer)
        bottom = -64 - *drawer;
    return {left + 16, barTop + bottom - kHeight, 160, kHeight};
}

QPointF initialCrosshairCentre(const ScreenMetrics &m, ViewfinderAspectRatio ratio)
{
    // Measured from the viewfinder's own corner, without the origin: a photo width of 375 gives
    // (187.5, 250).
    if (ratio == ViewfinderAspectRatio::photo)
        return {m.photoViewfinderWidth() / 2, m.photoViewfinderWidth() * 4.0 / 3.0 / 2};
    double h = 0;
    if (m.notched)
        h = m.longSide - 2 * kNotchStrip - kVideoCaptureBarHeight;
    else
        h = m.shortSide * 16.0 / 9.0;
    return {m.shortSide / 2, h / 2};
}

}  // namespace app
