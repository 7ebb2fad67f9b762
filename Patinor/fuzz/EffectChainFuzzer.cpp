// Feeds arbitrary bytes to the chain JSON reader: whatever it keeps writes again and
// reads back as the same chain (types, order, every attribute), and nothing it reads
// is both kept and reported as skipped. A kept chain is within its count limit, and a
// kept frame system holds a layout the frame system accepts (a refused one is reported,
// never replaced by the default layout). Seeds reach both refusals (fuzz/chain-seeds).
#include <Patinor/EffectGraph/EffectChain.h>
#include <Patinor/EffectGraph/FrameSystemNode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto read = patinor::EffectChainConfig::read(text);
    if (read.failure && !read.config.effects.empty())
        std::abort();
    if (read.config.effects.size() > patinor::EffectChainLimits::kMaxEffects)
        std::abort();
    for (const auto &node : read.config.effects) {
        if (node->type() != patinor::EffectNodeType::frameSystem)
            continue;
        const auto grid = node->attribute(patinor::FrameSystemNode::layoutGridKey);
        if (!grid || !grid->grid() || !patinor::FrameSystemNode::checkGrid(*grid->grid()))
            std::abort();
    }
    const auto written = read.config.toJsonText();
    if (!written)
        return 0;  // a value JSON cannot hold is refused, never written
    const auto again = patinor::EffectChainConfig::read(*written);
    if (!again.complete() || again.config.effects.size() != read.config.effects.size())
        std::abort();
    if (again.config.toJsonText() != written)
        std::abort();
    return 0;
}
