// The full-size decoders over arbitrary bytes: the first byte picks the kind (JPEG,
// HEIF, TIFF, PNG, RAW), the rest is the file. Small limits keep each input quick.
#include <App/GalleryResources/ImageResources.h>

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static constexpr const char *kTypes[] = {"public.jpeg", "public.heic", "public.tiff", "public.png",
                                             "com.adobe.raw-image"};
    const auto *type = kTypes[data[0] % std::size(kTypes)];
    app::DecodeLimits limits;
    limits.maxSourcePixels = 16'000'000;
    limits.maxDecodedPixels = 4'000'000;
    (void)app::decodeImage(std::span<const std::uint8_t>(data + 1, size - 1), type, {}, limits);
    return 0;
}
