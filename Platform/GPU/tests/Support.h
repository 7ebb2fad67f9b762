#pragma once
// Helpers shared by the GPU layer's tests.

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

namespace gputest {

using namespace platform::gpu;

inline std::shared_ptr<Device> device() { return Device::systemDefault(); }

inline std::shared_ptr<Texture> makeTexture(const TextureDescriptor &d)
{
    auto t = device()->makeTexture(d);
    EXPECT_TRUE(t.has_value()) << (t ? "" : text(t.error()));
    return t ? *t : nullptr;
}

inline std::shared_ptr<Function> function(std::string_view library, std::string_view name)
{
    auto lib = device()->makeDefaultLibrary(library);
    EXPECT_TRUE(lib.has_value());
    if (!lib)
        return nullptr;
    auto f = (*lib)->makeFunction(name);
    EXPECT_TRUE(f.has_value()) << name;
    return f ? *f : nullptr;
}

inline std::shared_ptr<ComputePipelineState> computeState(std::string_view library, std::string_view name)
{
    auto state = device()->makeComputePipelineState(function(library, name));
    EXPECT_TRUE(state.has_value());
    return state ? *state : nullptr;
}

// Commits and waits; the status it ended with.
inline CommandBufferStatus run(const std::shared_ptr<CommandBuffer> &buffer)
{
    EXPECT_TRUE(buffer->commit().has_value());
    buffer->waitUntilCompleted();
    return buffer->status();
}

// Bytes of a shared 2-D texture, rows packed.
inline std::vector<std::byte> contents(const Texture &t)
{
    const std::size_t row = t.width() * pixelFormatInfo(t.pixelFormat()).bytesPerPixel;
    std::vector<std::byte> bytes(row * t.height() * t.depth());
    EXPECT_TRUE(t.getBytes(bytes.data(), row, row * t.height(), Region{{}, t.size()}).has_value());
    return bytes;
}

}  // namespace gputest
