#pragma once
// One texture copied into another on a queue of its own, the caller waiting until the
// copy has run: for a one-off hand-over between storage modes (a private table read on
// the CPU through a shared copy, a shared upload moved into private storage).
//
// Thread rules: any thread; it blocks until the copy completed or failed.

#include <memory>

namespace platform::gpu {

class Device;
class Texture;

// True when the copy completed; false when no queue, buffer or encoder could be made
// or the command buffer did not complete.
bool copyAndWait(Device &device, const std::shared_ptr<Texture> &source, const std::shared_ptr<Texture> &destination);

}  // namespace platform::gpu
