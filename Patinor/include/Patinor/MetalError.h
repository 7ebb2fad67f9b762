#pragma once
// The framework's GPU error enumeration.

namespace patinor {

enum class MetalError {
    outOfBuffers,
    couldNotMakeCommandBuffer,
    couldNotMakeCommandEncoder,
    couldNotRetrievePipelineState,
    invalidFormat,
    couldNotCreateTexture,
    noPipelineState,
};

}  // namespace patinor
