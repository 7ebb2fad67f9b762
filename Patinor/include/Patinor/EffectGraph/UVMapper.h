#pragma once
// The UV-map parameter buffers: per orientation of the picture, a 64-bit integer
// (member 0) and a flag (member 1) in the layout every effect kernel declares at
// buffer index 1. A render filter owns one mapper and binds the buffer of the frame's
// type as the render configuration's UV-map buffer.

#include <Platform/GPU/Resources.h>

#include <array>
#include <expected>
#include <memory>
#include <unordered_map>

namespace patinor {

enum class UVMapType { CamVideoPortrait, CamVideoLandscape, CamPhotoPortrait, CamPhotoLandscape, ImportVideo };
inline constexpr std::array<UVMapType, 5> kAllUVMapTypes = {UVMapType::CamVideoPortrait, UVMapType::CamVideoLandscape,
                                                            UVMapType::CamPhotoPortrait, UVMapType::CamPhotoLandscape,
                                                            UVMapType::ImportVideo};

enum class UVMapperError {
    layoutKernelMissing,  // the kernel that declares the UV-map layout is not in the library
};
const char *text(UVMapperError error);

// The kernel whose buffer-1 structure gives the layout.
inline constexpr const char *kUVMapLayoutKernel = "thresholdKernel";

class UVMapper {
public:
    static std::expected<std::unique_ptr<UVMapper>, UVMapperError> make();

    // A type whose buffer could not be made has no entry.
    const std::unordered_map<UVMapType, std::shared_ptr<platform::gpu::Buffer>> &uvBuffers() const { return uvBuffers_; }

private:
    UVMapper() = default;
    std::unordered_map<UVMapType, std::shared_ptr<platform::gpu::Buffer>> uvBuffers_;
};

}  // namespace patinor
