#pragma once
// The layer's thread pool for CPU work outside command buffers (the image layer's
// pixel passes): the same pool and thread limit (setMaxThreads) as the passes.

#include <cstddef>
#include <functional>

namespace platform::gpu {

// Runs body(i) for every i in [0, count) on the layer's thread pool; returns when all
// have run (an exception from a body is rethrown here). body(0) runs first, on the
// calling thread alone: its time decides how many threads share the rest (a call of
// little work stays on the caller). Bodies must not wait for one another.
void parallelFor(std::size_t count, const std::function<void(std::size_t)> &body);

}  // namespace platform::gpu
