/*
 * Pure arithmetic for a downward drag that dismisses a screen: fade follows the finger, and finish
 * compares the release with threshold to choose between flying off and snapping back.
 */
#include <App/PreviewShared/InteractiveDismiss.h>

#include <cmath>

namespace app::InteractiveDismiss {

double fade(double translationY, double height)
{
    if (translationY < 0 || !(height > 0))
        return 1;
    // Half the height reaches the full fade: 166.75 of 667 gives r = 0.5 and a fade of 0.55.
    const double r = std::fabs(translationY) / (height / 2);
    return r <= 1 ? 1 - 0.9 * r : 0.1;
}

double threshold(double height)
{
    return height * 50 / 667;
}

Ending finish(double translationY, double velocityY, double height, double currentCenterY, double restingCenterY,
              double midY)
{
    constexpr double kLongestFlyOff = 0.45;
    Ending ending;
    ending.completed = translationY > threshold(height);
    if (ending.completed) {
        ending.targetCenterY = midY + height;
        const double seconds = std::fabs((ending.targetCenterY - currentCenterY) / velocityY);
        // No velocity (or a 0 / 0 distance): the longest fly-off, not an endless or undefined one.
        ending.duration = std::isfinite(seconds) ? std::fmin(seconds, kLongestFlyOff) : kLongestFlyOff;
        ending.targetFade = 0;
    } else {
        ending.targetCenterY = restingCenterY;
        // A release at speed 1000 takes 0.07 + 0.2 = 0.27 s; one at rest takes 0.2 s.
        ending.duration = std::fabs(velocityY) * 0.00007 + 0.2;
        ending.targetFade = 1;
    }
    return ending;
}

}  // namespace app::InteractiveDismiss
