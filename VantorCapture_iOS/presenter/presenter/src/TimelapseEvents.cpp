// The presenter's reactions to the time-lapse mode's runs.

#include <App/Presenter/CameraPresenter.h>

namespace app {

void CameraPresenter::timelapseGimbalStartFailed()
{
    if (auto header = headerMessagingDelegate())
        header->showQuickHeaderMessage("UNABLE TO BEGIN TIME-LAPSE");
}

}  // namespace app
