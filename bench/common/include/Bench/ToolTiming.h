#pragma once
// Timing a command-line tool per frame, beside our code.

#include <functional>
#include <string>

namespace bench {

// Seconds one frame costs a tool: a run over `frames` frames less a run over one,
// over frames − 1, so that start-up and probing cancel. `command(n)` is the shell
// command that processes n frames. Negative when either run fails.
double toolSecondsPerFrame(const std::function<std::string(int frames)> &command, int frames);

}  // namespace bench
