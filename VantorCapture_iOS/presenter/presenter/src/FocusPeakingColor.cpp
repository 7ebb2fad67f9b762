// The peaking colour, in a unit of its own: the theme's header brings Qt's keywords,
// which the camera model's observable headers must not meet.
#include <App/Presenter/CameraPresenter.h>

#include <App/Settings/ViewfinderSettingValues.h>
#include <App/Theme/ThemeManager.h>

namespace app {

void CameraPresenter::updateFocusPeakingColor()
{
    imageProcessingModel_->viewfinderOverlays()->setFocusPeakingColor(
        uiColor(settingsProvider_->viewfinder().focusPeakingColor(), AppThemeManager::shared().colorTheme().accentColor));
}

}  // namespace app
