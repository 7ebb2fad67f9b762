#pragma once
// The gimbals at launch: the maker's SDK (the simulated one: the real SDK does not
// exist on this platform), the launch step that reconnects a remembered gimbal, and
// a simulated gimbal driven through a pipe for tests of the program.
// (Apart from main.cpp: the Bluetooth layer's reactive header and Qt's macros do not
// meet in one unit.)

namespace app {

class KeyValueHardwareConnectionSettingsProvider;

// Before anything reaches the gimbals' device manager: installs the SDK; then the
// launch step (auto-connect when the settings say so).
void startGimbals(KeyValueHardwareConnectionSettingsProvider &settings);

// When VANTOR_SIMULATED_GIMBAL names a pipe: its lines drive a simulated gimbal.
// "connect 2": an Osmo Mobile 2 joins the simulated Bluetooth world and is
// connected as the devices page's row would; "connect 3": an Osmo Mobile 3 product
// of the simulated SDK, likewise. "rocker up|down": a short press; "hold up|down N":
// held N seconds; "double up|down": two quick presses; "action", "function": the SDK
// gimbal's buttons. Nothing happens without the variable.
void attachSimulatedGimbal();

}  // namespace app
