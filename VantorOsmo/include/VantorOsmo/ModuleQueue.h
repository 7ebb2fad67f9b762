#pragma once
// The link's one serial queue, "com.vantor.capture.vantorosmo.dispatch_queue": the
// central manager is made with it, so every Bluetooth callback of the link arrives
// there, and the connection operations run their bodies there.
//
// Thread rules: every function may be called from any thread.

#include <Platform/Dispatch/Dispatch.h>

#include <functional>
#include <memory>

namespace osmo {

// The queue and the key of its specific value (66).
const std::shared_ptr<platform::dispatch::Queue> &dispatchQueue();
platform::dispatch::Queue::SpecificKey dispatchSpecificKey();
inline constexpr std::intptr_t kDispatchSpecificValue = 66;

// Runs `work` at once when the caller already runs on the module queue, else submits
// it there asynchronously and returns at once.
void runOnDispatchQueue(std::function<void()> work);

}  // namespace osmo
