// The effect-node kernels of all families (EffectNodeKernels.h), gathered for the
// framework's library.
#include <Platform/GPU/EffectNodeKernels.h>

#include "EffectNodeSupport.h"

namespace platform::gpu {

namespace {
// Gathers the kernels of all families into one table on first use; the two public functions each
// walk it, so their lists name the same kernels in the same order.
const std::vector<effectnodes::NodeKernel> &allKernels()
{
    // Initialised once, even if several threads arrive together; later calls share the same
    // vector.
    static const std::vector<effectnodes::NodeKernel> all = [] {
        std::vector<effectnodes::NodeKernel> out;
        effectnodes::addOpticsKernels(out);
        effectnodes::addFilmKernels(out);
        effectnodes::addVHSKernels(out);
        effectnodes::addGeneratorKernels(out);
        effectnodes::addFrameKernels(out);
        return out;
    }();
    return all;
}
}  // namespace

std::vector<FunctionDescriptor> effectNodeKernelFunctions()
{
    std::vector<FunctionDescriptor> out;
    for (const auto &k : allKernels()) {
        auto f = FunctionDescriptor::makeKernel(k.name, k.kernel);
        // Set separately because makeKernel receives just the name and function; optics kernels,
        // for example, mark texture 1.
        f.writtenTextures = k.writtenTextures;
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<std::pair<std::string, std::vector<ArgumentStructure>>> effectNodeArgumentStructures()
{
    std::vector<std::pair<std::string, std::vector<ArgumentStructure>>> out;
    // Copies, leaving the shared table intact for later calls.
    for (const auto &k : allKernels())
        out.emplace_back(k.name, k.structures);
    return out;
}

}  // namespace platform::gpu
