#pragma once
// The adjustment data a fisheye correction leaves with a photo-library edit: how
// strong the correction was (the lens type is not kept). Written by the capture-time
// correction and by the image editor's "Modify Original"; read by the editor to
// continue an earlier edit.
//
// JSON text: {"formatID":"com.vantor.capture.distortion_correction_adjustment",
// "formatVersion":"1.0","value":0.4}, written compactly in that member order.
// Reading is lenient, for data another editor may have written: only "value" is
// read (a JSON number within the range of a 32-bit float; an integer is taken as a
// float); every other member is ignored, and a read record always holds this
// format's identifier and version. A value outside 0...1 is handed back as it is.
//
// Thread rules: pure functions, any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::photos {
struct AdjustmentData;
}

namespace app {

inline constexpr std::string_view kDistortionCorrectionFormatID = "com.vantor.capture.distortion_correction_adjustment";
inline constexpr std::string_view kDistortionCorrectionFormatVersion = "1.0";

enum class DistortionCorrectionAdjustmentError : std::uint8_t {
    notAnObject,      // the bytes are not one JSON object
    missingValue,     // no "value" member
    valueNotANumber,  // "value" is null, a string, a Boolean, an array or an object
    valueOutOfRange,  // "value" lies beyond the range of a 32-bit float
    valueNotFinite,   // encoding a NaN or an infinity
};
const char *text(DistortionCorrectionAdjustmentError error);

struct DistortionCorrectionAdjustment {
    std::string formatID{kDistortionCorrectionFormatID};
    std::string formatVersion{kDistortionCorrectionFormatVersion};
    float value = 0.0f;

    static DistortionCorrectionAdjustment forStrength(float strength);
    friend bool operator==(const DistortionCorrectionAdjustment &, const DistortionCorrectionAdjustment &) = default;
};

// The JSON bytes; fails only for a value that is not finite. The number is the
// shortest decimal that reads back as the same 32-bit float ("0.4", not
// "0.4000000059604645").
std::expected<std::string, DistortionCorrectionAdjustmentError> encodeDistortionCorrectionAdjustment(
    const DistortionCorrectionAdjustment &record);
std::expected<DistortionCorrectionAdjustment, DistortionCorrectionAdjustmentError>
decodeDistortionCorrectionAdjustment(std::span<const std::uint8_t> bytes);
std::expected<DistortionCorrectionAdjustment, DistortionCorrectionAdjustmentError>
decodeDistortionCorrectionAdjustment(std::string_view text);

// The photo library's form: the record's identifier and version with its encoded
// bytes; none when encoding fails.
std::optional<platform::photos::AdjustmentData> makeAdjustmentData(const DistortionCorrectionAdjustment &record);
// Whether an editor can continue the edit the photo library offers: true exactly
// when its bytes decode (its own identifier and version are not compared).
bool canHandleDistortionCorrectionAdjustment(const platform::photos::AdjustmentData &data);

}  // namespace app
