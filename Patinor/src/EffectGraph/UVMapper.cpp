/*
 * Prepares one small argument buffer per UV map type, ahead of rendering. make() takes the layout
 * from a kernel in the shader library, checks it, and encodes each type's mode and flag; the
 * render filter then just picks a buffer by type.
 */
#include <Patinor/EffectGraph/UVMapper.h>
#include <Patinor/MetalCore.h>
#include <Patinor/ShaderLibrary.h>

#include <Platform/GPU/ArgumentEncoder.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Library.h>

#include <cstdint>
#include <cstring>

namespace patinor {

namespace gpu = platform::gpu;

const char *text(UVMapperError error)
{
    switch (error) {
    case UVMapperError::layoutKernelMissing: return "The kernel that declares the UV-map layout is missing.";
    }
    return "Unknown UV-map error.";
}

namespace {
struct UVParameters {
    std::int64_t mode;
    bool flag;
};
// CamPhotoLandscape and ImportVideo share the pair {2, false}. The return after the switch covers
// a value outside the enumerators.
UVParameters parametersOf(UVMapType type)
{
    switch (type) {
    case UVMapType::CamVideoPortrait: return {1, true};
    case UVMapType::CamVideoLandscape: return {0, false};
    case UVMapType::CamPhotoPortrait: return {0, true};
    case UVMapType::CamPhotoLandscape: return {2, false};
    case UVMapType::ImportVideo: return {2, false};
    }
    return {0, false};
}
}  // namespace

std::expected<std::unique_ptr<UVMapper>, UVMapperError> UVMapper::make()
{
    const auto &device = MetalCore::shared().device();
    const auto library = device->makeDefaultLibrary(kShaderLibraryName);
    if (!library)
        return std::unexpected(UVMapperError::layoutKernelMissing);
    const auto function = (*library)->makeFunction(kUVMapLayoutKernel);
    if (!function)
        return std::unexpected(UVMapperError::layoutKernelMissing);
    const auto encoder = gpu::makeArgumentEncoder((*library)->name(), **function, 1);
    // The copies below write 8 bytes to member 0 and 1 byte to member 1, so a kernel that declares
    // other types is refused before anything is written.
    if (!encoder || (*encoder)->memberCount() < 2 || (*encoder)->memberType(0) != gpu::ArgumentType::long1 ||
        (*encoder)->memberType(1) != gpu::ArgumentType::boolean)
        return std::unexpected(UVMapperError::layoutKernelMissing);
    std::unique_ptr<UVMapper> mapper(new UVMapper);
    for (const auto type : kAllUVMapTypes) {
        auto buffer = device->makeBuffer((*encoder)->encodedLength());
        if (!buffer) {
            // One failed allocation does not fail make(). The type is left without an entry, and
            // the render filter leaves frames untouched when it finds none.
            mapper->uvBuffers_.erase(type);
            continue;
        }
        (*encoder)->setArgumentBuffer(*buffer, 0);
        // One encoder serves all types, so constantData() must be called after the encoder has
        // been pointed at this type's buffer.
        const auto p = parametersOf(type);
        std::memcpy((*encoder)->constantData(0), &p.mode, sizeof p.mode);
        const std::uint8_t flag = p.flag ? 1 : 0;
        std::memcpy((*encoder)->constantData(1), &flag, 1);
        mapper->uvBuffers_[type] = *buffer;
    }
    return mapper;
}

}  // namespace patinor
