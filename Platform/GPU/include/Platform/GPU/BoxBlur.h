#pragma once
// A box blur of straight RGBA float pixels (`width` × `height`, rows packed, four
// floats a pixel): every channel of every pixel becomes the mean of the
// (2 radius + 1)² pixels around it, indices outside the image reading its edge
// (radius 0 copies). `out` must not overlap `in`.
//
// `boxBlurScalar` is the reference: running sums in double precision, rows then
// columns, on the calling thread. `boxBlur` keeps running sums in floats (bands of
// rows, each row's column means then its row means, one pass over memory) on the
// layer's threads, with the AVX2 loops where the CPU has them (`setBoxBlurLoops`
// picks the portable ones); its results stay within 1e-4 of the reference for values
// of 0…2 (a float sum's rounding over a band's rows and a row: 3e-5 at most at
// 1080 × 1920, well under one 8-bit level).
//
// `boxBlurToSrgbBytes` is `boxBlur` whose rows go straight into the 8-bit sRGB bytes
// a view paints (`linearToSrgbBytes` of each row as it is made, in the cache): the
// bytes of the two calls one after the other, without a float frame written and read
// back.
//
// `boxBlur16ToSrgbBytes` is the same blur into the view's bytes for a picture whose
// linear light lies in 0…1 and is held as 16-bit fractions of 1 (`linearToUnorm16`: an
// 8-bit photo loses nothing a view shows): half the memory of the floats to read,
// and every square's sum a whole number, exact (so the loops give the bytes of
// `boxBlur16ToSrgbBytesScalar`, the reference), then the sRGB table as
// `linearToSrgbBytes` reads it. Within one level of the double-precision blur of the
// same values converted. Radii up to kBoxBlur16MaxRadius (a sum stays under 2³¹);
// false, nothing written, for another.
//
// `boxBlur16RgbToSrgbBytes` is that blur of an opaque picture held as its colours
// alone, three 16-bit values a pixel (`linearToUnorm16Rgb`): a quarter less to read
// and to sum, and every alpha byte 255. Its bytes are those of `boxBlur16ToSrgbBytes`
// (and of its reference) on the same picture with alpha 1.
//
// Thread rules: any thread; the functions keep no state.

#include <cstddef>
#include <cstdint>

namespace platform::gpu {

void boxBlurScalar(const float *in, float *out, int width, int height, int radius);
void boxBlur(const float *in, float *out, int width, int height, int radius);
void boxBlurToSrgbBytes(const float *in, std::uint8_t *out, int width, int height, int radius);

inline constexpr int kBoxBlur16MaxRadius = 90;
// `values` floats to ⌊v × 65535 + 0.5⌋; false at the first outside 0…1 (or NaN).
bool linearToUnorm16(const float *rgba, std::uint16_t *out, std::size_t values);
bool boxBlur16ToSrgbBytesScalar(const std::uint16_t *in, std::uint8_t *out, int width, int height, int radius);
bool boxBlur16ToSrgbBytes(const std::uint16_t *in, std::uint8_t *out, int width, int height, int radius);
// `pixels` RGBA pixels' colours to three 16-bit values a pixel as linearToUnorm16; false
// at the first pixel whose alpha is not 1 or whose colour lies outside 0…1.
bool linearToUnorm16Rgb(const float *rgba, std::uint16_t *rgb, std::size_t pixels);
bool boxBlur16RgbToSrgbBytes(const std::uint16_t *rgb, std::uint8_t *out, int width, int height, int radius);

enum class BoxBlurLoops { best, portable };
void setBoxBlurLoops(BoxBlurLoops loops);

}  // namespace platform::gpu
