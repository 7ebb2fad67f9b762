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

    // From a view size; `iPad` from the device model.
    static ScreenMetrics of(double width, double height, bool iPad);
};

inline constexpr double kTopToolbarHeight = 48;
inline constexpr double kBottomToolbarHeight = 48;
inline constexpr double kNotchStrip = 40;
inline constexpr double kVideoCaptureBarHeight = 95;

// long − 40 − 48 − 48 − 1.33 × short − 40.
double bottomCaptureBarHeightPhoto(const ScreenMetrics &metrics);
// The capture bar's height for a ratio: on a notched phone the photo height or 95;
// 200 on a tablet; long − 1.33 × short − 48 on other phones.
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

// Where the combined crosshair starts: the middle of the launch viewfinder.
QPointF initialCrosshairCentre(const ScreenMetrics &metrics, ViewfinderAspectRatio ratio);

}  // namespace app
