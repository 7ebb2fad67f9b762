/*
 * Gives compile-time string views over the platform's colour-attachment keys and values, so that
 * other code can compare attachment texts by content with ==. ColorConversion.cpp does this in
 * pickMatrix, where the three matrix values choose the conversion matrix.
 */
#pragma once
// The colour-attachment texts of pixel buffers as string views.

#include <Platform/Media/PixelBuffer.h>

#include <string_view>

namespace patinor::attachment {

namespace media = platform::media;

inline constexpr std::string_view kColorPrimariesKey = media::attachment_key::colorPrimaries;
inline constexpr std::string_view kTransferFunctionKey = media::attachment_key::transferFunction;
inline constexpr std::string_view kYCbCrMatrixKey = media::attachment_key::yCbCrMatrix;
inline constexpr std::string_view kLogTransferFunctionKey = media::attachment_key::logTransferFunction;

inline constexpr std::string_view kPrimariesITU_R_709_2 = media::color_primaries::itu_r_709_2;
inline constexpr std::string_view kPrimariesITU_R_2020 = media::color_primaries::itu_r_2020;
inline constexpr std::string_view kPrimariesP3_D65 = media::color_primaries::p3_d65;

inline constexpr std::string_view kTransferFunctionITU_R_709_2 = media::transfer_function::itu_r_709_2;
inline constexpr std::string_view kTransferFunctionITU_R_2100_HLG = media::transfer_function::itu_r_2100_hlg;
inline constexpr std::string_view kTransferFunctionAppleLog = media::transfer_function::appleLog;

// A YCbCr matrix text outside these three is not a failure for pickMatrix: it logs an error and
// takes the BT.709 matrix. A matrix added here needs a branch of its own there.
inline constexpr std::string_view kMatrixITU_R_709_2 = media::ycbcr_matrix::itu_r_709_2;
inline constexpr std::string_view kMatrixITU_R_2020 = media::ycbcr_matrix::itu_r_2020;
inline constexpr std::string_view kMatrixITU_R_601_4 = media::ycbcr_matrix::itu_r_601_4;

}  // namespace patinor::attachment
