/*
 * Picks the build of the viewfinder's kernels that suits the CPU and encodes three of them as
 * compute passes: two histograms and a 3x3 convolution. Each encode() finds its pipeline state in
 * one process-wide table; dispatchOver() then opens an encoder, binds the arguments through a
 * callback and dispatches one thread per texel. The passes are only added to the command buffer,
 * and committing it is left to the caller.
 */
#include <Platform/GPU/ViewfinderShaders.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/FrameShaders.h>
#include <Platform/GPU/Library.h>

#include "../CpuFeatures.h"

#include <algorithm>
#include <map>
#include <string>

namespace platform::gpu {

namespace portable_viewfinder {
std::vector<FunctionDescriptor> functions();
}
#if defined(__x86_64__)
namespace avx2_viewfinder {
std::vector<FunctionDescriptor> functions();
}
namespace sse41_viewfinder {
std::vector<FunctionDescriptor> functions();
}
#endif

std::vector<FunctionDescriptor> viewfinderShaderFunctionsPortable() { return portable_viewfinder::functions(); }

// AVX2 is asked about first because a CPU that has it also has SSE4.1 and would otherwise get the
// narrower build.
std::vector<FunctionDescriptor> viewfinderShaderFunctions()
{
#if defined(__x86_64__)
    if (detail::cpuRunsAVX2Variants())
        return avx2_viewfinder::functions();
    if (detail::cpuRunsSSE41Variants())
        return sse41_viewfinder::functions();
#endif
    return portable_viewfinder::functions();
}

namespace {

// The compute state of one of the image kernels, made once and never destroyed: the
// shared queues' threads may encode a frame while the process exits.
std::shared_ptr<ComputePipelineState> imageKernel(std::string_view name)
{
    using States = std::map<std::string, std::shared_ptr<ComputePipelineState>, std::less<>>;
    // A function-local static is initialised once even if several threads arrive together, and the
    // map doesn't change afterwards, so lookups need no lock.
    static const States &states = *[] {
        auto *m = new States;
        for (auto &f : viewfinderShaderFunctions())
            if (f.name == "imageHistogram" || f.name == "luminanceHistogram" || f.name == "imageConvolution3x3") {
                // Copied before f is moved: emplace's arguments are evaluated in no fixed order,
                // so f.name can't be read beside std::move(f).
                std::string key = f.name;
                m->emplace(std::move(key), std::make_shared<ComputePipelineState>(
                                               std::make_shared<const Function>(std::move(f))));
            }
        return m;
    }();
    // std::less<> lets find() compare the string_view directly, without building a string.
    const auto it = states.find(name);
    return it == states.end() ? nullptr : it->second;
}

// The size texture sets only the grid: the histogram passes its source, the convolution its
// destination. True means the pass was encoded, not that it has run.
bool dispatchOver(CommandBuffer &commandBuffer, const std::shared_ptr<ComputePipelineState> &state,
                  const std::shared_ptr<Texture> &size, const std::string &label,
                  const std::function<void(ComputeCommandEncoder &)> &bind)
{
    auto encoder = commandBuffer.makeComputeCommandEncoder();
    if (!encoder)
        return false;
    (*encoder)->setLabel(label);
    (*encoder)->setComputePipelineState(state);
    // Called before this function returns, so the callers' lambdas may capture their locals by
    // reference.
    bind(**encoder);
    (*encoder)->dispatchThreads(Size{size->width(), size->height(), 1}, Size{32, 32, 1});
    (*encoder)->endEncoding();
    return true;
}

}  // namespace

ImageHistogram::ImageHistogram() : label("Image Histogram") {}

// Three tables of 256 32-bit counts, 3072 bytes whatever the format, so encode() can ask even when
// it has no source.
std::size_t ImageHistogram::histogramSize(PixelFormat) { return 3 * 256 * sizeof(std::uint32_t); }

bool ImageHistogram::encode(CommandBuffer &commandBuffer, const std::shared_ptr<Texture> &source,
                            const std::shared_ptr<Buffer> &histogram, std::size_t offset) const
{
    const std::size_t size = histogramSize(source ? source->pixelFormat() : PixelFormat::invalid);
    // The offset is checked against the length before the subtraction, which would otherwise wrap
    // around. In a 4096-byte buffer, offset 1024 leaves exactly 3072 bytes and passes, while 1028
    // fails.
    if (!source || !histogram || offset % 4 != 0 || offset > histogram->length() ||
        histogram->length() - offset < size)
        return false;
    auto state = imageKernel(luminance ? "luminanceHistogram" : "imageHistogram");
    if (!state)
        return false;
    // The colour counts are written by the kernel itself: no fill between the pass
    // that made the source and the count, which can then run tile by tile with it.
    if (luminance) {
        auto blit = commandBuffer.makeBlitCommandEncoder();
        if (!blit)
            return false;
        (*blit)->fill(histogram, offset, size, 0);
        (*blit)->endEncoding();
    }
    return dispatchOver(commandBuffer, state, source, label, [&](ComputeCommandEncoder &e) {
        e.setTexture(source, 0);
        e.setBuffer(histogram, offset, 0);
        // Buffer 1 is bound only for steps above 1.
        if (rowStep > 1)
            e.setBytes(&rowStep, sizeof rowStep, 1);
    });
}

// The array reference makes the compiler insist on exactly nine weights.
ImageConvolution::ImageConvolution(const float (&weights)[9]) : label("Convolution")
{
    std::copy(std::begin(weights), std::end(weights), weights_);
}

bool ImageConvolution::encode(CommandBuffer &commandBuffer, const std::shared_ptr<Texture> &source,
                              const std::shared_ptr<Texture> &destination) const
{
    auto state = imageKernel("imageConvolution3x3");
    if (!source || !destination || !state)
        return false;
    // The grid follows the destination, so each output texel gets its own thread even if the
    // source differs in size.
    return dispatchOver(commandBuffer, state, destination, label, [&](ComputeCommandEncoder &e) {
        e.setTexture(source, 0);
        e.setTexture(destination, 1);
        e.setBytes(weights_, sizeof weights_, 0);
    });
}

}  // namespace platform::gpu
