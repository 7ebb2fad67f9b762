#include <Platform/GPU/FrameShaders.h>

#include <Platform/GPU/VectorVariants.h>

#include "../CpuFeatures.h"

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
        return "SSE4.1";
#endif
    return "portable";
}

std::vector<FunctionDescriptor> frameShaderFunctionsPortable() { return portable::functions(); }

std::vector<FunctionDescriptor> frameShaderFunctions()
{
#if defined(__x86_64__)
    if (detail::cpuRunsAVX2Variants())
        return avx2::functions();
    if (detail::cpuRunsSSE41Variants())
        return sse41::functions();
#endif
    return portable::functions();
}

}  // namespace platform::gpu
