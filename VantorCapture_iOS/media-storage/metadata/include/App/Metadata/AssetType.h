#pragma once
// A resource's kind by its uniform type identifier, and the identifier of a file by
// its name's extension.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::photos {
struct AssetResource;
}

namespace app {

enum class AssetType : std::uint8_t { raw, adobeRaw, tiff, mov, jpg, heic };
std::string_view rawValue(AssetType type);
std::optional<AssetType> assetType(std::string_view uniformTypeIdentifier);
// The uniform type identifier of a file by its extension ("public.jpeg", …); empty when unknown.
std::string uniformTypeIdentifier(const std::filesystem::path &file);
// The identifier of a library resource (by its original name, else its file).
std::string uniformTypeIdentifier(const platform::photos::AssetResource &resource);
// Whether the identifier names a RAW image type ("com.adobe.raw-image", "public.camera-raw-image").
bool conformsToRawImage(std::string_view uniformTypeIdentifier);

}  // namespace app
