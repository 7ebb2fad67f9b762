// Every node rendered with attribute values far outside their ranges (stored through
// updateAttribute, which keeps what it is given): no value may overrun a texture, loop
// without end or divide by zero. Run under the sanitizers, any such fault fails here.
// Each render ends, and either writes its output or refuses the values by name; it
// never reports success while leaving its output as it was.
#include "EffectNodeTestSupport.h"

#include <Patinor/EffectGraph/FilmEffectNodes.h>
#include <Patinor/EffectGraph/GeneratorNodes.h>
#include <Patinor/EffectGraph/LookEffectNodes.h>

#include <cmath>
#include <limits>

namespace patinor {
namespace {

using namespace testing_support;

struct NodeCase {
    const char *name;
    std::function<std::shared_ptr<ParametricEffectNode>()> make;
};
void PrintTo(const NodeCase &c, std::ostream *os) { *os << c.name; }

template<typename N>
NodeCase node(const char *name)
{
    return {name, [] { return std::make_shared<N>(); }};
}

// The same kind of value as the default, with every component set to v.
AttributeValue hostile(const AttributeValue &like, float v)
{
    switch (like.kind()) {
    case AttributeKind::float1: return AttributeValue::makeFloat(v, 0, 1);
    case AttributeKind::float2: return AttributeValue::makeFloat2({v, v}, {0, 0}, {1, 1});
    case AttributeKind::float4: return AttributeValue::makeFloat4({v, v, v, v}, {0, 0, 0, 0}, {1, 1, 1, 1});
    case AttributeKind::int3: {
        const auto i = std::isfinite(v) ? static_cast<std::int64_t>(std::clamp(v, -1e15f, 1e15f)) : std::int64_t(-1);
        return AttributeValue::makeInt3({i, i, i}, {0, 0, 0}, {10, 10, 10});
    }
    default: return like;
    }
}

class EffectNodeHostileValues : public testing::TestWithParam<NodeCase> {};

TEST_P(EffectNodeHostileValues, RenderWithoutFaults)
{
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, -5.0f, 0.0f, 7.0f};
    const std::size_t w = 24, h = 16;
    const auto bytes = randomBGRA(w, h, 21);
    // What the output holds before each render: no node's result can be these bytes.
    const auto before = randomBGRA(w, h, 77);
    for (const float v : values) {
        SCOPED_TRACE(v);
        auto n = GetParam().make();
        for (const auto &a : n->layout().attributes)
            n->updateAttribute(a.key, hostile(a.value, v));
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            const auto src = makeBGRA(w, h, bytes), dst = makeBGRA(w, h, before);
            auto config = configAt(w, h, frame == 2 ? 1e30f : 0.5f * frame);
            // Single-input where the node has it, else as a generator.
            const bool singleInput = dynamic_cast<SingleInputRenderable *>(n.get()) != nullptr;
            const auto result = n->renderChecked(singleInput ? src : nullptr, dst, config);
            run(config);
            if (result)
                EXPECT_NE(bytesOf(dst), before) << "reported success and left its output as it was";
            else
                EXPECT_EQ(result.error(), EffectRenderError::invalidAttribute) << text(result.error());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, EffectNodeHostileValues,
    testing::Values(node<LightLeakEffectNode>("LightLeak"), node<LightLeak2EffectNode>("LightLeak2"),
                    node<ScratchesEffectNode>("Scratches"), node<ScanlinesEffectNode>("Scanlines"),
                    node<SharpenEffectNode>("Sharpen"), node<VignetteEffectNode>("Vignette"),
                    node<LensDistortionEffectNode>("LensDistortion"), node<VHSColorNoiseEffectNode>("ColorWarp"),
                    node<VHSDistortionEffectNode>("AnalogDistortion"), node<VHSTapeNoiseEffectNode>("TapeNoise"),
                    node<VHSTapeWrinklesEffectNode>("TapeWrinkles"), node<ColorShiftEffectNode>("ColorShift"),
                    node<DirectionalBlurEffectNode>("DirectionalBlur"), node<FisheyeEffectNode>("Fisheye"),
                    node<GlowEffectNode>("Glow"), node<FilmRollEffectNode>("FilmRoll"), node<BloomEffectNode>("Bloom"),
                    node<ChromaDamageEffectNode>("ChromaDamage"), node<GrainEffectNode>("Grain"),
                    node<Grain2EffectNode>("Grain2"), node<DustEffectNode>("Dust"),
                    node<NoiseGeneratorNode>("Noise"), node<RampGeneratorNode>("Ramp"),
                    node<RectangleShapeNode>("Rectangle"), node<OverlayNoiseNode>("OverlayNoise"),
                    node<SprocketNode>("Sprocket"), node<RoundedOverlayEffectNode>("RoundedOverlay")),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace patinor
