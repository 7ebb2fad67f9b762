#pragma once
// The camera screen's portrait layout as numbers: the viewfinder's shape from the
// capture format's aspect ratio, the capture bar's height and every view's frame,
// for the two families of phones (a notch, which keeps 40 points free at the top
// and the bottom, or none) and tablets. All sizes are layout points.
//
// An anamorphic ratio without an attached lens's ratio lays the viewfinder out
// as video (the lens formula has nothing to divide by).

#include <QRectF>

#include <cstdint>
#include <optional>

namespace app {

enum class ViewfinderAspectRatio : std::uint8_t { photo = 0, video = 1, anamorphic = 2 };

// photo: 0 ≤ r < 1.5; video: 1.5 ≤ r < 2; anamorphic: 2 or more, negative, not a number.
ViewfinderAspectRatio viewfinderAspectRatio(double ratio);
// The ratio a value gives, or `current` when there is none.
ViewfinderAspectRatio viewfinderAspectRatio(std::optional<double> ratio, ViewfinderAspectRatio current);

struct ScreenMetrics {
    double shortSide = 0, longSide = 0;
    bool notched = false;  // a phone whose long side is at least 2.16 × its short side
    bool iPad = false;
    // The photo viewfinder's width when it is narrower than the screen (a window too
    // low for a viewfinder as wide as the screen above a reachable capture bar); 0:
    // the short side.
    double viewfinderWidth = 0;

    // From a phone's screen size in either orientation; `iPad` from the device model.
    static ScreenMetrics of(double width, double height, bool iPad);
    double photoViewfinderWidth() const { return viewfinderWidth > 0 ? viewfinderWidth : shortSide; }
};

// A window is not a phone: it may be wider than high, or too low for the phone's
// layout. The phone's portrait screen is laid out in a column of the window, centred:
// - a window at least 2.16 times as high as wide is a phone with a notch, its height
//   capped at the tallest phone's shape (2.17) and centred;
// - any other window gets a column as wide as the window allows while the photo
//   viewfinder (as wide as the column, 4:3) leaves the capture bar its minimum height
//   (94, the smallest phone's: the shutter and its margins); never narrower than the
//   capture bar's row (320). Where even that column is too low, the viewfinder narrows
//   within it, keeping its shape, so that it stays whole above a reachable shutter.
inline constexpr double kMinimumLayoutWidth = 320;
inline constexpr double kMinimumCaptureBarHeight = 94;
inline constexpr double kTallestPhoneRatio = 2.17;
// The smallest window the screen accepts (its titles stay legible).
inline constexpr double kMinimumWindowWidth = 320, kMinimumWindowHeight = 480;

struct ScreenFit {
    QPointF origin;  // the column's top left in the window
    ScreenMetrics metrics;
};
ScreenFit fitScreen(double windowWidth, double windowHeight, bool iPad);

inline constexpr double kTopToolbarHeight = 48;
inline constexpr double kBottomToolbarHeight = 48;
inline constexpr double kNotchStrip = 40;
inline constexpr double kVideoCaptureBarHeight = 95;

// long − 40 − 48 − 48 − 1.33 × short − 40.
double bottomCaptureBarHeightPhoto(const ScreenMetrics &metrics);
// The capture bar's height for a ratio: on a notched phone the photo height or 95;
// 200 on a tablet; long − 1.33 × short − 48 on other phones (the photo viewfinder's
// width in place of the short side when it is narrower).
double captureBarHeight(const ScreenMetrics &metrics, ViewfinderAspectRatio ratio);

struct ViewfinderGeometry {
    double top = 0;  // the container's top below the root's
    double containerWidth = 0, containerHeight = 0;
    double metalWidth = 0, metalHeight = 0;  // on screen
};
ViewfinderGeometry viewfinderGeometry(const ScreenMetrics &metrics, ViewfinderAspectRatio ratio,
                                      std::optional<double> lensRatio);

enum class BarTheme : std::uint8_t { translucent, opaque };
// Opaque for photo on a phone without a notch; translucent otherwise.
BarTheme barTheme(const ScreenMetrics &metrics, ViewfinderAspectRatio ratio);

struct LayoutInput {
    ScreenMetrics metrics;
    QPointF origin;  // where the screen's top left lies in the window (every frame moves by it)
    ViewfinderAspectRatio ratio = ViewfinderAspectRatio::photo;
    std::optional<double> lensRatio;
    // The bar height of the layout families that keep it (phones without a notch
    // keep the height of the launch; none: computed here).
    std::optional<double> keptCaptureBarHeight;
    bool adjustmentDialShowing = false;
    std::optional<double> gimbalDrawerHeight;  // shown when set
    QSizeF hardwareControlsSize{44, 44};
    // The device orientation the controls are turned for (1 portrait, 2 upside
    // down, 3 landscape left, 4 landscape right): the hardware controls hug the
    // left edge in landscape right, the right edge otherwise.
    int captureOrientation = 1;
};

struct ScreenLayout {
    QRectF topToolbar, topToolbarMenuContainer;
    QRectF viewfinderContainer;  // the viewfinder view and the guides fill it
    QRectF metalViewfinder;      // centred on the container
    QRectF loadingView;
    QRectF bottomToolbar, captureBar, bottomShim;
    QRectF viewfinderElements, histogram, zoomView, hardwareControls, adjustmentContainer;
    QRectF audioMeter, lutButton;
    bool separatorLines = false;  // the notch family's line under the top strip
    BarTheme theme = BarTheme::opaque;
    double captureBarHeight = 0;
};

ScreenLayout layoutScreen(const LayoutInput &input);

// The video tools panel's unturned frame (the screen turns it about its centre by the
// interface's angle). Portrait: 160 × 44, 16 in from the left, its bottom 64 above the
// capture bar (112 with the dial, 64 + the drawer's height with the gimbal drawer);
// while recording 210 × 44 centred, its bottom 112 above the bar with the bottom
// toolbar and the dial, 16 + the drawer's height with the drawer, 64 with the
// toolbar, 16 without. Landscape (orientation 3 or 4): 400 × 44 whose turned strip's
// centre lies 38 in from the left edge (landscape left) or the right edge (landscape
// right); while recording centred on the viewfinder, else its bottom 248 above the
// bar (496 with the dial, 248 + the drawer's height).
QRectF videoToolsFrame(const LayoutInput &input, const ScreenLayout &layout, bool recording, bool bottomToolbarShown);
// The time-lapse panel's unturned frame over the viewfinder, `height` tall, for an
// interface orientation: 28 in from the viewfinder's sides and 16 under the menus;
// in landscape (3, 4), where it is turned a quarter about its centre, the turned
// strip lies 40 in from the viewfinder's left (3) or right (4) edge, its top 16
// under the menus.
QRectF timelapseToolsFrame(const QRectF &viewfinder, const QRectF &menus, double height, int orientation);

// Where the combined crosshair starts: the middle of the launch viewfinder (in the
// viewfinder's coordinates).
QPointF initialCrosshairCentre(const ScreenMetrics &metrics, ViewfinderAspectRatio ratio);

}  // namespace app
