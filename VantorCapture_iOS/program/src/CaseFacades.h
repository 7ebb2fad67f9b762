#pragma once
// The cases on the accessory port: the process's facades over the standard
// defaults, on the machine's USB ports or on the port links of a folder; and the
// Bluetooth photo case's connector.
// (Apart from main.cpp: the accessory layer's reactive header and Qt's macros do
// not meet in one unit.)

#include "CaseLifecycle.h"

#include <VantorVoltshell/Voltshell.h>
#include <VantorZentrix/Zentrix.h>

#include <functional>
#include <memory>
#include <string>

namespace caseconnector {
class VantorCaseManager;
}

namespace app {

struct CaseFacades {
    std::shared_ptr<voltshell::Voltshell> battery;
    std::shared_ptr<zentrix::Zentrix> second;
    // The Bluetooth photo case's connector, made when first asked for.
    std::function<std::shared_ptr<caseconnector::VantorCaseManager>()> photoCase;
};

// `portFolder` empty: the machine's USB ports.
CaseFacades makeCaseFacades(const std::string &portFolder);

// The launch, background and foreground steps for these cases (CaseLifecycle.h):
// each goes to a case only while its session is open, the photo case's only on a
// phone it fits and while one is connected; at launch the photo case's manager is
// set from `photoCaseLaunch` (the update kind since the last launch, whether a case
// was ever found), read when the step runs.
struct PhotoCaseLaunchFacts {
    VersionUpdateKind kind;
    bool caseExists;
};
CaseShutterSteps caseShutterSteps(const CaseFacades &cases, std::function<bool()> secondOpensApp,
                                  std::function<PhotoCaseLaunchFacts()> photoCaseLaunch = {});

// For tests of the program: when VANTOR_SIMULATED_PHOTO_CASE names a pipe and the
// Bluetooth backend is the simulated world, a simulated photo case joins that world
// and the pipe's lines drive it: "connect" (the photo case's connect row), "full N"
// and "half N" (raw shutter values). Nothing happens without the variable.
void attachSimulatedPhotoCase();

}  // namespace app
