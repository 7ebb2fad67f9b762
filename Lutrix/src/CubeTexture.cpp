// The upload of a table into a 3-D texture of the GPU layer.
#include <Lutrix/Cube.h>

#include <Platform/GPU/BlockingCopy.h>
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Half.h>
#include <Platform/GPU/Resources.h>

#include <vector>

namespace lutrix {

namespace gpu = platform::gpu;

// Fills a shared texture from memory first and, for private storage, copies it into a second one.
// A null result stands for a missing size or device as well as for any step that failed.
std::shared_ptr<gpu::Texture> Cube::asMetalTexture(const std::shared_ptr<gpu::Device> &device, bool useHalfFloat,
                                                   bool privateStorage) const
{
    if (!size3D_ || !device)
        return nullptr;
    // A side the layer cannot hold never reaches the descriptor, so N^3 cannot overflow.
    const std::uint64_t n = *size3D_;
    if (n == 0 || n > gpu::kMaxTextureSize3D)
        return nullptr;
    const std::size_t side = static_cast<std::size_t>(n);
    const std::size_t count = side * side * side;
    // The upload reads exactly N^3 entries: never past the list.
    if (values_.size() < count)
        return nullptr;

    gpu::TextureDescriptor descriptor = gpu::TextureDescriptor::texture3D(
        useHalfFloat ? gpu::PixelFormat::rgba16Float : gpu::PixelFormat::rgba32Float, side, side, side,
        gpu::TextureUsage::shaderRead, gpu::StorageMode::shared);
    auto made = device->makeTexture(descriptor);
    if (!made)
        return nullptr;
    std::shared_ptr<gpu::Texture> shared = std::move(*made);

    const gpu::Region whole = gpu::makeRegion(side, side, side);
    // The entries are read as one flat float array, which relies on RGB being four packed floats:
    // 16 bytes an entry.
    const auto *floats = reinterpret_cast<const float *>(values_.data());
    if (useHalfFloat) {
        // Four halves make 8 bytes an entry: with side 33, a row is 264 bytes and a slice 8712.
        std::vector<std::uint16_t> halves(count * 4);
        gpu::convertFloatToHalf(floats, halves.data(), halves.size());
        if (!shared->replaceRegion(whole, 0, halves.data(), side * 8, side * side * 8))
            return nullptr;
    } else if (!shared->replaceRegion(whole, 0, floats, side * 16, side * side * 16)) {
        return nullptr;
    }
    if (!privateStorage)
        return shared;

    // Only the storage mode changes, so both textures keep the same size and format for the copy.
    descriptor.storageMode = gpu::StorageMode::privateStorage;
    auto privateTexture = device->makeTexture(descriptor);
    if (!privateTexture)
        return nullptr;
    // The copy has to be finished before returning, since the caller gets only the private texture
    // and no handle to wait on.
    if (!gpu::copyAndWait(*device, shared, *privateTexture))
        return nullptr;
    return std::move(*privateTexture);
}

}  // namespace lutrix
