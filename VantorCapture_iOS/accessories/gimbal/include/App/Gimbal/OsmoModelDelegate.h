#pragma once
// What the gimbal model reports to its delegate, the presenter (DJIOsmoModel.h). A
// header of its own without the Bluetooth layer, so that the presenter's header stays
// free of it (its reactive header and Qt's keywords do not meet in one unit).
//
// Threads: every call on the main thread.

#include <VantorOsmo/Types.h>

namespace app {

class OsmoModelDelegate {
public:
    virtual ~OsmoModelDelegate() = default;
    virtual void newOsmoPaired(osmo::OsmoVersion) {}
    virtual void osmoConnectionStateChanged(bool /*connected*/, osmo::OsmoVersion) {}
    virtual void osmoShutterPressed() {}
    virtual void osmoZoomDoublePressed(osmo::ZoomButton) {}
    virtual void osmoZoomPressed(osmo::ZoomButton) {}
    virtual void osmoFunctionButtonPressed(bool) {}
    virtual void osmoConnectionFailed() {}
    virtual void osmoAttemptingConnection() {}
};

}  // namespace app
