#include <Platform/GPU/FrameShaders.h>

#include "../CpuFeatures.h"

namespace platform::gpu {

namespace portable {
std::vector<FunctionDescriptor> functions();
}
#if defined(__x86_64__)
namespace avx2 {
std::vector<FunctionDescriptor> functions();
}
#endif

bool frameShadersAreVectorised()
{
#if defined(__x86_64__)
    return detail::cpuRunsAVX2Variants();
#else
    return false;
#endif
}

std::vector<FunctionDescriptor> frameShaderFunctionsPortable() { return portable::functions(); }

std::vector<FunctionDescriptor> frameShaderFunctions()
{
#if defined(__x86_64__)
    if (frameShadersAreVectorised())
        return avx2::functions();
#endif
    return portable::functions();
}

}  // namespace platform::gpu
