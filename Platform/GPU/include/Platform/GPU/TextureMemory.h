#pragma once
// The texture memory the process holds: the bytes the textures alive now own (memory a
// texture only borrows, ExternalMemory, is not counted). What a test measures a
// renderer's working set by.
//
// Thread rules: any thread; the count is updated atomically as textures come and go.

#include <cstddef>

namespace platform::gpu {

std::size_t ownedTextureBytes();

}  // namespace platform::gpu
