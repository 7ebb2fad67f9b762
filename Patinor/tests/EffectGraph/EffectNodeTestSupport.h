#pragma once
// Pictures, frame configurations and pass lists for the effect-node tests.
#include "EffectGraphSupport.h"

#include <Platform/GPU/PassLog.h>

#include <random>
#include <string>
#include <vector>

namespace patinor::testing_support {

// Random opaque BGRA bytes.
inline std::vector<std::uint8_t> randomBGRA(std::size_t w, std::size_t h, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(w * h * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(rng() & 0xff);
    return bytes;
}

// A frame's configuration with the frame time in the global arguments.
inline NodeRenderConfig configAt(std::size_t w, std::size_t h, float time, float intensity = 1.0f)
{
    auto config = makeConfig(w, h, intensity);
    const float globals[2] = {time, intensity};
    config.globalArgBuffer = *MetalCore::shared().device()->makeBuffer(globals, sizeof globals);
    return config;
}

inline std::vector<std::string> kernelsOf(const platform::gpu::PassLog &log)
{
    std::vector<std::string> names;
    for (const auto &p : log.passes())
        names.push_back(p.functionName);
    return names;
}

}  // namespace patinor::testing_support
