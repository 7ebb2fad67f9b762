#pragma once
// Values of the photo settings. Enumerations are stored as their raw integer, the
// case's position in declaration order (also the order of their option lists).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <Platform/Capture/Types.h>

namespace app {

enum class StandardPhotoCodec : std::int32_t { heif = 0, jpeg = 1 };
inline constexpr std::array<StandardPhotoCodec, 2> kStandardPhotoCodecAllCases = {StandardPhotoCodec::heif,
                                                                                  StandardPhotoCodec::jpeg};
// "HEIF", "JPEG".
std::string_view displayText(StandardPhotoCodec codec);

enum class RAWPhotoFormat : std::int32_t { raw = 0, rawPlusJpg = 1 };
inline constexpr std::array<RAWPhotoFormat, 2> kRAWPhotoFormatAllCases = {RAWPhotoFormat::raw,
                                                                          RAWPhotoFormat::rawPlusJpg};

enum class ProRAWPhotoFormat : std::int32_t { proRaw = 0, proRawPlusJpg = 1 };
inline constexpr std::array<ProRAWPhotoFormat, 2> kProRAWPhotoFormatAllCases = {ProRAWPhotoFormat::proRaw,
                                                                                ProRAWPhotoFormat::proRawPlusJpg};

enum class PreferredPhotoSize : std::int32_t { mp12 = 0, mp48 = 1 };
inline constexpr std::array<PreferredPhotoSize, 2> kPreferredPhotoSizeAllCases = {PreferredPhotoSize::mp12,
                                                                                  PreferredPhotoSize::mp48};

// standardiOS: the photo library names photos; date: "VNTR_" and the capture time.
enum class CameraRollFilenameFormat : std::int32_t { standardiOS = 0, date = 1 };
inline constexpr std::array<CameraRollFilenameFormat, 2> kCameraRollFilenameFormatAllCases = {
    CameraRollFilenameFormat::standardiOS, CameraRollFilenameFormat::date};

// The photo compression quality, 0…1 (1 is the best); stored as that number.
struct PhotoCompressionQuality {
    double compressionQuality = 1.0;

    // The integer part of quality × 100 and "%" (0.9 gives "90%").
    std::string percentageText() const;
    // The option list: none (the system's choice), 1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4.
    static const std::array<std::optional<PhotoCompressionQuality>, 8> &options();

    friend bool operator==(const PhotoCompressionQuality &, const PhotoCompressionQuality &) = default;
};

// The photo output's quality prioritisation (the capture layer's values speed 1,
// balanced 2, quality 3), stored as its integer.
using QualityPrioritization = platform::capture::QualityPrioritization;
inline constexpr std::array<QualityPrioritization, 3> kQualityPrioritizationOptions = {
    QualityPrioritization::speed, QualityPrioritization::balanced, QualityPrioritization::quality};
// "Speed", "Balanced", "Quality"; any other value "Unknown".
std::string_view title(QualityPrioritization q);
// The titles of the option list, in order.
std::array<std::string_view, 3> qualityPrioritizationTitles();
// "Balanced", "Quality" and "Speed" give their values; any other text gives balanced.
QualityPrioritization qualityPrioritizationFromTitle(std::string_view title);

}  // namespace app
