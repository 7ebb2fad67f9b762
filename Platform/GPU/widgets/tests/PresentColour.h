/*
 * Encodes a render pass with no draw calls, so the clear colour alone makes the picture, and
 * blocks until the command buffer has completed.
 */
#pragma once
// Test helper: fills a view's current drawable with one colour and presents it.

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Drawable.h>

#include <gtest/gtest.h>

namespace widgettest {

// A failed ASSERT returns from this helper only; the calling test goes on.
inline void presentColour(platform::gpu::RenderView &view, platform::gpu::ClearColor colour)
{
    using namespace platform::gpu;
    auto queue = Device::systemDefault()->makeCommandQueue();
    auto cb = queue->makeCommandBuffer();
    auto pass = view.currentRenderPassDescriptor();
    ASSERT_TRUE(pass);
    pass->colorAttachments[0].clearColor = colour;
    (*cb->makeRenderCommandEncoder(*pass))->endEncoding();
    ASSERT_TRUE(present(*cb, view.currentDrawable()).has_value());
    view.draw();
    ASSERT_TRUE(cb->commit().has_value());
    cb->waitUntilCompleted();
}

}  // namespace widgettest
