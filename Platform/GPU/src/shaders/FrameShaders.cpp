/*
 * Picks at run time which build of the frame-path shader functions this CPU gets: AVX2 first, then
 * SSE4.1, else portable. The variant name and the function list test the CPU in the same order, so
 * the name reported matches the kernels handed out; change both together.
 */
#include <Platform/GPU/FrameShaders.h>

#include <Platform/GPU/VectorVariants.h>

#include "../CpuFeatures.h"
#include "LUTRecording.h"

namespace platform::gpu {

namespace portable {
std::vector<FunctionDescriptor> functions();
}
#if defined(__x86_64__)
namespace avx2 {
std::vector<FunctionDescriptor> functions();
}
namespace sse41 {
std::vector<FunctionDescriptor> functions();
}
#endif

bool frameShadersAreVectorised()
{
#if defined(__x86_64__)
    return detail::cpuRunsAVX2Variants() || detail::cpuRunsSSE41Variants();
#else
    return false;
#endif
}

const char *frameShaderVariantName()
{
#if defined(__x86_64__)
    if (detail::cpuRunsAVX2Variants())
        return kVectorVariantName;
    if (detail::cpuRunsSSE41Variants())
        return detail::cpuHasAVX() ? "SSE4.1/AVX" : "SSE4.1";
#endif
    return "portable";
}

std::vector<FunctionDescriptor> frameShaderFunctionsPortable() { return portable::functions(); }

std::vector<FunctionDescriptor> frameShaderFunctions()
{
#if defined(__x86_64__)
    // Tested before the call, since code built for AVX2 can fault on a CPU without it.
    if (detail::cpuRunsAVX2Variants())
        return avx2::functions();
    if (detail::cpuRunsSSE41Variants()) {
        auto f = sse41::functions();
        // A CPU with AVX (and without AVX2) runs the recording kernels' sums in doubles
        // four lanes at a time.
        if (detail::cpuHasAVX())
            for (auto &d : f) {
                // Matched by name: a kernel renamed elsewhere would quietly keep its SSE4.1
                // version here.
                if (d.name == "lutRecording8Kernel")
                    d.kernel = avx::lutRecording8Kernel;
                else if (d.name == "yCbCr8ToBGRAKernel")
                    d.kernel = avx::yCbCr8ToBGRAKernel;
            }
        return f;
    }
#endif
    return portable::functions();
}

}  // namespace platform::gpu
