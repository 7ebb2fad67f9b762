#pragma once
// A short time slice for the threads that answer the user.
//
// Linux's fair scheduler (EEVDF, since 6.6) lets a woken thread wait until the running
// one has used its slice (about 3 ms on a machine of 13 CPUs) when both have the same
// slice, whatever their nice values: the main thread or a queue's worker woken while a
// render worker (nice 10) runs waited that long. Since 6.12 a thread may ask for a
// shorter slice (sched_setattr's sched_runtime for SCHED_OTHER); a woken thread whose
// slice is shorter than the running one's takes the processor at once when it is owed
// time. Nothing needs a privilege. Where the kernel ignores the request (older kernels)
// or refuses it (a seccomp filter), the thread runs as before and nothing is reported.

#include <chrono>

namespace platform::dispatch {

// The slice asked for: long enough for a block of a queue or a pass of the main loop to
// finish most of its work in one go, short enough to be well below the default.
inline constexpr std::chrono::microseconds kShortSlice{250};

// Asks the kernel for kShortSlice for the calling thread, keeping its policy and nice
// value; threads it starts afterwards get the kernel's default slice again (a render
// worker started by the main thread must not inherit it). Only a SCHED_OTHER thread
// asks (a batch or idle thread is left alone). The reset on fork also starts those threads
// at nice 0 where the caller had a negative nice value. True when the kernel took it.
// Any thread.
bool useShortSlice();

}  // namespace platform::dispatch
