#pragma once
// IEEE binary16 ("half") conversions. Rounding is to nearest, ties to even; values
// beyond the half range become infinities, NaNs stay NaNs (quiet).
//
// The single-value functions are portable scalar code. The bulk conversions pick, once
// per process, the CPU's F16C instructions when it has them and the scalar code
// otherwise; both give the same bits.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::gpu {

inline float halfToFloat(std::uint16_t h)
{
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1fu;
    std::uint32_t mantissa = h & 0x3ffu;
    std::uint32_t bits;
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13) | (mantissa ? 0x00400000u : 0u);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise.
        std::uint32_t e = 113;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((mantissa & 0x3ffu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline std::uint16_t floatToHalf(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t absBits = bits & 0x7fffffffu;
    if (absBits >= 0x7f800000u) {  // infinity or NaN
        const bool nan = absBits > 0x7f800000u;
        return static_cast<std::uint16_t>(sign | 0x7c00u | (nan ? (0x200u | ((absBits >> 13) & 0x3ffu)) : 0u));
    }
    if (absBits >= 0x477ff000u)  // rounds to a value beyond 65504
        return static_cast<std::uint16_t>(sign | 0x7c00u);
    if (absBits >= 0x38800000u) {  // normal half
        const std::uint32_t mantissaRounded =
            absBits + 0xfffu + ((absBits >> 13) & 1u);  // round to nearest even at bit 13
        return static_cast<std::uint16_t>(sign | ((mantissaRounded - 0x38000000u) >> 13));
    }
    if (absBits < 0x33000000u)  // below half the smallest subnormal: ±0
        return sign;
    // Subnormal half: shift the full mantissa into place with round to nearest even.
    const std::uint32_t exponent = absBits >> 23;
    const std::uint32_t mantissa = (absBits & 0x7fffffu) | 0x800000u;
    const std::uint32_t shift = 126u - exponent;  // 14 … 24
    std::uint32_t result = mantissa >> shift;
    const std::uint32_t remainder = mantissa & ((1u << shift) - 1u);
    const std::uint32_t halfway = 1u << (shift - 1u);
    if (remainder > halfway || (remainder == halfway && (result & 1u)))
        ++result;
    return static_cast<std::uint16_t>(sign | result);
}

// Bulk conversions of `count` values; the ranges must not overlap.
void convertFloatToHalf(const float *source, std::uint16_t *destination, std::size_t count);
void convertHalfToFloat(const std::uint16_t *source, float *destination, std::size_t count);

// The portable code of the bulk conversions (the reference the fast path is checked
// against).
void convertFloatToHalfScalar(const float *source, std::uint16_t *destination, std::size_t count);
void convertHalfToFloatScalar(const std::uint16_t *source, float *destination, std::size_t count);

// Whether the bulk conversions use the CPU's F16C instructions.
bool halfConversionIsVectorised();

}  // namespace platform::gpu
