#pragma once
// Input files for the command-line tools that benchmarks time beside our code, made
// from the same frame our code gets. Both writers throw std::runtime_error when the
// file cannot be written.

#include <Platform/Media/PixelBuffer.h>

#include <filesystem>

namespace bench {

// The frame as a binary PPM (P6, 8-bit RGB), converted as the still writers convert
// it (`platform::media::rgbSamples`).
void writePPM(const std::filesystem::path &path, const platform::media::PixelBuffer &frame);

enum class Turn { none, quarterClockwise };

// A bi-planar 4:2:0 frame's planes as a one-frame, full-range 4:2:0 Y4M (C420jpeg):
// luma, then Cb and Cr taken apart from the interleaved plane, 8 bits. With
// `Turn::quarterClockwise` the picture is turned as the HEIF writer stores a still
// upright (the file's width is the frame's height).
void writeY4M(const std::filesystem::path &path, const platform::media::PixelBuffer &frame, Turn turn = Turn::none);

}  // namespace bench
