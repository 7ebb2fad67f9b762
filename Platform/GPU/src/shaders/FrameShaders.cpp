#include <Platform/GPU/FrameShaders.h>

#include <Platform/GPU/VectorVariants.h>

namespace platform::gpu {

namespace portable {
std::vector<FunctionDescriptor> functions();
}
#if defined(__x86_64__)
namespace avx2 {
std::vector<FunctionDescriptor> functions();
}
#endif

bool frameShadersAreVectorised() { return vectorVariantsRun(); }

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
