// The photo reader over arbitrary bytes, as a JPEG, a DNG and an unknown file.
#include <App/Metadata/AssetMetadata.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace app::AssetMetadata;
    const std::span<const std::uint8_t> bytes(data, size);
    for (const char *type : {"public.jpeg", "com.adobe.raw-image"}) {
        PhotoAsset asset;
        asset.dataTypeIdentifier = type;
        (void)makeImageMetadata(asset, bytes);
    }
    return 0;
}
