// The gimbal link alone: a zoom notification to the recognised press (p50, p99;
// target < 2 ms). The row itself is ZoomNotificationToPress.h.

#include "ZoomNotificationToPress.h"

namespace {
using osmobench::ZoomNotificationToPress;
BENCHMARK(ZoomNotificationToPress)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
