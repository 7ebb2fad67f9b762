#pragma once
// The shader functions of the viewfinder and its analysis views, by name, and the
// image kernels that stand in for the platform's performance-shader library (image
// histogram, 3 x 3 convolution).
//
// Bindings (texture / buffer indices) and parameter blocks, little-endian:
// - "rotateKernel": texture 0 in, texture 1 out, buffer 0 the orientation code
//   (uint32, the still-image orientation codes 0 up, 1 down, 2 left, 3 right, 4-7 their
//   mirrored forms); the grid covers the input; codes 2, 3, 6, 7 swap the output's
//   width and height. Left is turned a quarter turn counter-clockwise to stand
//   upright, right clockwise; mirrored codes flip horizontally first.
// - "distortionCorrectionKernel": texture 0 in, texture 1 out (same size), buffer 0 the
//   28-byte block: scaled k1, k2, k3, raw k1, k2, k3 (floats), the lens type byte.
//   The scaled coefficients K describe the lens's barrel distortion: a point the
//   lens shows at distance rd from the image centre c belongs at
//   ru = rd (1 + K1 rd^2 + K2 rd^4 + K3 rd^6), distances in units of the image
//   diagonal (at most 0.5, where ru(rd) is monotonic for every coefficient row).
//   Output pixel p shows the input at c + (p - c) rd / ru for its own ru = |p - c|:
//   lines the lens bowed outward come out straight, and every output pixel reads
//   inside the input (no black corners for positive K). Bilinear, opaque black
//   outside the input. The raw coefficients and the lens type are carried for the
//   record and not used.
// - "rotateAndScaleKernel": texture 0 in, texture 1 the square out, buffer 0 16 bytes:
//   device orientation (uint32: 1 portrait, 2 portrait upside down, 3 landscape left,
//   4 landscape right, others as 3), 4 bytes padding, (input width / side, input
//   height / side) as floats. Nearest sampling; portrait turns the picture a quarter
//   turn clockwise, upside down counter-clockwise, landscape right half a turn.
// - "clearWaveformBufferKernel", "waveformCalculateKernel", "waveformCopyToTexture":
//   buffer 0 the 24-byte waveform block (uint32 columns, uint32 levels, three half
//   luma weights and 2 bytes padding, int64 transfer-function code), buffer 1 the
//   counters (uint32, counter[level * columns + column], level 0 darkest). The count
//   kernel runs over columns x input rows: column c counts the input pixels of its
//   row whose x lies in [c W / columns, (c + 1) W / columns), at level
//   min(levels - 1, floor(saturate(luma) levels)), luma = weights . rgb of the signal
//   as it is (every transfer-function code measures the encoded signal), the weights
//   taken as shares of their sum: a grey of 8-bit code v lands at floor(v / 255 levels). The copy
//   kernel writes texture 0 (columns x levels, top row the brightest level) with
//   grey min(1, 4 count / input height); buffer 2 holds the input height (uint32).
// - "drawRGBHistogram": texture 0 the picture, buffer 0 the 3 x 256 counts, buffer 1
//   (min, max) as int32. Column x shows bin x * 256 / width; channel c lights the
//   pixels of a column whose height from the bottom is within the bar
//   saturate((count - min) / (max - min)) of the picture height, in its own colour;
//   unlit pixels are transparent.
// - "zebraStripeKernel": texture 0 the unfiltered picture, 1 the picture so far, 2 out;
//   buffers 0 time, 1 low threshold, 2 high threshold (floats). A pixel whose Rec. 709
//   luma (of the unfiltered picture) is above the high threshold or below the low one
//   is marked with diagonal stripes 4 pixels wide that move with time: highlights
//   alternate black and mid grey, shadows white and mid grey. Other pixels keep the
//   picture so far.
// - "focusPeakingThreshold": texture 0 the picture so far, 1 the high-pass result,
//   2 out, buffer 0 the colour 0xRRGGBB (uint32), buffer 1 (optional) the threshold
//   (float, kPeakingThreshold when absent). A pixel whose high-pass result, channels
//   clamped to [0, 1], has a luma (27 red + 92 green + 9 blue) / 128 of the threshold
//   or more takes the colour; others keep the picture.
// - "imageHistogram": texture 0 the source, buffer 0 the 3 x 256 counts (red, green,
//   blue; written, whatever they held); bin = the 8-bit code for 8-bit formats,
//   otherwise min(255, floor(saturate(v) 256)). It reads the source at its own grid
//   position only, so it runs tile by tile with a pass before it that writes the
//   source there (the focus peaking's high-pass). Buffer 1 (optional, uint32) a row
//   step: only rows whose index is a multiple of it are counted.
// - "luminanceHistogram": the same arguments; counts into the red counts the luma
//   0.2126 R + 0.7152 G + 0.0722 B rounded to the source's format (what
//   "luminanceKernel" in place and then "imageHistogram" count there), the green
//   and blue counts left as they are.
// - "imageConvolution3x3": texture 0 in, texture 1 out, buffer 0 nine float weights
//   row by row; edges clamped; red, green and blue convolved, alpha kept.
// - "focusPeakingKernel": focus peaking of 8-bit BGRA textures of one size in one
//   walk, what "imageConvolution3x3" (texture 0 into a texture of its own), then
//   "imageHistogram" of that texture and "focusPeakingThreshold" (texture 1 marked by
//   it) give, without the high-pass texture: texture 0 the high-pass's source, 1 the
//   picture so far, 2 out; buffer 0 the counts, 1 (optional) the row step, 2 the nine
//   weights, 3 the colour, 4 the threshold; with buffer 5 (time, low, high: floats)
//   "zebraStripeKernel" of texture 0 over the marked picture follows in the same walk.
//   Other formats or sizes: nothing is written.
//
// Every kernel skips grid positions outside its output, runs row by row over its
// tile and keeps no state between dispatches (the counting kernels, image histogram
// and waveform, share per-worker counts within their dispatch; the tile that completes
// the grid writes the histograms' sums into the counters and adds the waveform's to
// them). The portable variant is the reference for the AVX2 one.

#include <Platform/GPU/Shader.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::gpu {

class Buffer;
class CommandBuffer;
class Texture;

// The 3 x 3 high-pass of flat sensor noise of standard deviation s codes has one of
// sqrt(72) s: at 0.98 (250 codes) noise of 12 codes marks under 1 % of a flat picture,
// while a sharp edge of 84 codes' contrast or more (3 x the contrast beside it) marks.
inline constexpr float kPeakingThreshold = 0.98f;

std::vector<FunctionDescriptor> viewfinderShaderFunctions();
std::vector<FunctionDescriptor> viewfinderShaderFunctionsPortable();

// The image histogram of the performance-shader library: 256 bins for red, green and
// blue over [0, 1], no alpha histogram.
class ImageHistogram {
public:
    ImageHistogram();
    // Bytes of the counts for a source format: 3 x 256 uint32.
    static std::size_t histogramSize(PixelFormat sourceFormat);
    // Writes the counts of `source` at `offset` (the luma's: the green and blue counts
    // cleared by a fill first); false (nothing encoded) when the buffer is too small or
    // an encoder cannot be made.
    bool encode(CommandBuffer &commandBuffer, const std::shared_ptr<Texture> &source,
                const std::shared_ptr<Buffer> &histogram, std::size_t offset) const;
    std::string label;
    // Counts the source's luma into the red counts instead ("luminanceHistogram"),
    // leaving the source as it is.
    bool luminance = false;
    // Counts rows 0, rowStep, 2 rowStep ... alone (a sample of the picture, for
    // statistics that need no full count); 0 and 1 count every row.
    std::uint32_t rowStep = 1;
};

// A 3 x 3 convolution of the performance-shader library, edges clamped.
class ImageConvolution {
public:
    explicit ImageConvolution(const float (&weights)[9]);
    bool encode(CommandBuffer &commandBuffer, const std::shared_ptr<Texture> &source,
                const std::shared_ptr<Texture> &destination) const;
    std::string label;

private:
    float weights_[9];
};

}  // namespace platform::gpu
