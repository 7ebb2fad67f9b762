#pragma once
// The texts that pixel buffers and format descriptions carry for their colour
// attachments: the keys and the values of colour primaries, transfer function and
// YCbCr matrix.

#include <string_view>

namespace patinor::attachment {

inline constexpr std::string_view kColorPrimariesKey = "ColorPrimaries";
inline constexpr std::string_view kTransferFunctionKey = "TransferFunction";
inline constexpr std::string_view kYCbCrMatrixKey = "YCbCrMatrix";
inline constexpr std::string_view kLogTransferFunctionKey = "LogTransferFunction";

inline constexpr std::string_view kPrimariesITU_R_709_2 = "ITU_R_709_2";
inline constexpr std::string_view kPrimariesITU_R_2020 = "ITU_R_2020";
inline constexpr std::string_view kPrimariesP3_D65 = "P3_D65";

inline constexpr std::string_view kTransferFunctionITU_R_709_2 = "ITU_R_709_2";
inline constexpr std::string_view kTransferFunctionITU_R_2100_HLG = "ITU_R_2100_HLG";
inline constexpr std::string_view kTransferFunctionAppleLog = "com.apple.rec2020.apple-log";

inline constexpr std::string_view kMatrixITU_R_709_2 = "ITU_R_709_2";
inline constexpr std::string_view kMatrixITU_R_2020 = "ITU_R_2020";
inline constexpr std::string_view kMatrixITU_R_601_4 = "ITU_R_601_4";

}  // namespace patinor::attachment
