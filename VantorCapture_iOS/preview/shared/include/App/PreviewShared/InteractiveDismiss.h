#pragma once
// The swipe-down that closes the full-screen preview: how far the backdrop fades while
// the picture is dragged, and how a released swipe ends (it completes past
// H x 50 / 667 points, H the preview's height; it flies off one screen height down in
// at most 0.45 s, or snaps back in |v| x 0.00007 + 0.2 s).
//
// Thread rules: plain functions.

namespace app::InteractiveDismiss {

// The backdrop's alpha for a drag of `translationY` on a preview `height` high: 1
// dragged upwards, falling to 0.1 at half the height and staying there.
double fade(double translationY, double height);

// The completion threshold, H x 50 / 667.
double threshold(double height);

struct Ending {
    bool completed = false;
    double targetCenterY = 0;  // where the dragged picture goes
    double duration = 0;       // seconds, ease-out
    double targetFade = 1;
};
// How a swipe released at `translationY` with vertical velocity `velocityY` (points a
// second) ends; `currentCenterY` is the dragged picture's centre, `restingCenterY` its
// place at rest, `midY` the middle of the preview. A release without vertical
// velocity flies off in the longest time, 0.45 s (never a division by zero).
Ending finish(double translationY, double velocityY, double height, double currentCenterY, double restingCenterY,
              double midY);

}  // namespace app::InteractiveDismiss
