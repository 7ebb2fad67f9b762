#pragma once
// Camera frames and GPU helpers for the frame-engine tests.

#include "YCbCrReference.h"

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/PixelBuffer.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace frames {

namespace gpu = platform::gpu;
namespace media = platform::media;

bool isTenBit(media::FourCharCode format);
int chromaRows(media::FourCharCode format);  // 2 for 4:2:0, 1 for 4:2:2

// A bi-planar buffer whose pixel (x, y) has luma `luma(x, y)` and whose chroma texel
// (cx, cy) holds `chroma(cx, cy)` (code values; 10-bit formats store them << 6).
std::shared_ptr<media::PixelBuffer> makeFrame(int width, int height, media::FourCharCode format,
                                              const std::function<int(int, int)> &luma,
                                              const std::function<std::array<int, 2>(int, int)> &chroma);
// A frame of a smooth scene: ramps, colour patches and some texture.
std::shared_ptr<media::PixelBuffer> makeScene(int width, int height, media::FourCharCode format, int seed = 1);

reference::Frame codesOf(const media::PixelBuffer &buffer);
// Writes codes back into a buffer (10-bit formats << 6).
void storeCodes(const reference::Frame &codes, media::PixelBuffer &buffer);
// All plane bytes, rows trimmed to the plane width.
std::vector<std::uint8_t> planeBytes(const media::PixelBuffer &buffer);

media::FormatDescription describe(const media::PixelBuffer &buffer, const char *matrix = "ITU_R_709_2");

// An N^3 table, red fastest, RGB floats.
std::vector<float> identityTable(int n);
std::vector<float> gradeTable(int n);  // a non-trivial grade
// A .cube file's table and edge length, read with Lutrix.
std::vector<float> readCube(const std::string &path, int &n);
// An RGB table as the half-float RGBA texels (alpha 1) of its 3-D texture.
std::vector<std::uint16_t> halfTexels(const std::vector<float> &table);
// The table as a 3-D texture (RGBA, alpha 1): rgba32Float, or rgba16Float when `half`.
std::shared_ptr<gpu::Texture> lutTexture(const std::vector<float> &table, int n, bool half);

// A shared 2-D texture usable as render target and shader input.
std::shared_ptr<gpu::Texture> sharedTexture(gpu::PixelFormat format, std::size_t w, std::size_t h);
std::shared_ptr<gpu::CommandQueue> queue();
// The texels of an rgba32Float texture the CPU can read, row by row.
std::vector<gpu::Float4> readFloats(const gpu::Texture &t);
// Commits and waits; true when the buffer completed without error.
bool run(const std::shared_ptr<gpu::CommandBuffer> &buffer);

}  // namespace frames
