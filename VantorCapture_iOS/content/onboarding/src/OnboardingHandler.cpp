/*
 * Chooses the pages to show after a capture mode change. A seen flag for each mode in the general
 * settings lets timelapse and slow shutter offer theirs once, and other modes give nothing.
 */
#include <App/OnboardingContent/OnboardingHandler.h>

#include <App/Settings/SettingsProviders.h>

namespace app {

std::optional<NewFeaturePages> OnboardingHandler::pagesAfterModeChange(CaptureModeType mode,
                                                                       KeyValueGeneralSettingsProvider &general)
{
    std::optional<NewFeaturePages> pages;
    switch (mode) {
    case CaptureModeType::timelapse:
        if (general.timelapseOnboardingSeen())
            return std::nullopt;
        pages = OnboardingContent::load("NewFeature_Timelapse");
        // Set before the result is checked, so a list that fails to load is not tried again.
        general.setTimelapseOnboardingSeen(true);
        break;
    case CaptureModeType::slowShutter:
        if (general.slowShutterOnboardingSeen())
            return std::nullopt;
        pages = OnboardingContent::newFeaturePromos();
        general.setSlowShutterOnboardingSeen(true);
        break;
    default: return std::nullopt;
    }
    if (pages && pages->empty())
        return std::nullopt;
    return pages;
}

}  // namespace app
