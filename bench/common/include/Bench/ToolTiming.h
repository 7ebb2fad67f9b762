#pragma once
// Timing a command-line tool per frame, beside our code.

#include <functional>
#include <string>

namespace bench {

// What one frame costs a tool, in seconds: wall-clock time and CPU time (user + system,
// all of the tool's threads). Both negative when the tool failed.
struct ToolCost {
    double wall = -1, cpu = -1;
};

// The cost of one frame: a run over `frames` frames less a run over one, over
// frames − 1, so that start-up and probing cancel. `command(n)` is the shell command
// that processes n frames.
ToolCost toolCostPerFrame(const std::function<std::string(int frames)> &command, int frames);

// The wall-clock seconds of toolCostPerFrame; negative when either run fails.
double toolSecondsPerFrame(const std::function<std::string(int frames)> &command, int frames);

}  // namespace bench
