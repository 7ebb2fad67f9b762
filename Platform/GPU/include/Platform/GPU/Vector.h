/*
 * Holds two to four floats in plain structs and does arithmetic on them component by component, by
 * value and without allocating. One macro stamps the same operators out for each struct, and the
 * scalar forms widen the number to a vector first, so they share the vector path. The mixing
 * helpers are built on those operators, while saturation and clamping work on single components.
 */
#pragma once
// Small float vectors for shader functions written in C++ (the counterparts of the
// shading language's float2, float3 and float4).

#include <algorithm>
#include <cmath>

namespace platform::gpu {

struct Float2 {
    float x = 0.0f, y = 0.0f;
};

struct Float3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// A default value is zero in w as well, so as a colour it is transparent, not opaque black.
struct Float4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr Float3 xyz() const { return {x, y, z}; }
    // Compares exact float values: a NaN component makes a vector unequal even to itself, while 0
    // and -0 match.
    friend constexpr bool operator==(const Float4 &, const Float4 &) = default;
};

// splat##T pastes the type's name, so T must be the bare struct name and its splat function must
// be declared before the macro is used. Only multiplication takes the scalar on the left.
#define VANTOR_GPU_VECTOR_OPS(T, APPLY)                                                               \
    constexpr T operator+(T a, T b) { return APPLY(a, b, +); }                                        \
    constexpr T operator-(T a, T b) { return APPLY(a, b, -); }                                        \
    constexpr T operator*(T a, T b) { return APPLY(a, b, *); }                                        \
    constexpr T operator/(T a, T b) { return APPLY(a, b, /); }                                        \
    constexpr T operator*(T a, float s) { return a * splat##T(s); }                                   \
    constexpr T operator*(float s, T a) { return a * splat##T(s); }                                   \
    constexpr T operator/(T a, float s) { return a / splat##T(s); }                                   \
    constexpr T operator+(T a, float s) { return a + splat##T(s); }                                   \
    constexpr T operator-(T a, float s) { return a - splat##T(s); }                                   \
    constexpr T &operator+=(T &a, T b) { return a = a + b; }                                          \
    constexpr T &operator-=(T &a, T b) { return a = a - b; }                                          \
    constexpr T &operator*=(T &a, T b) { return a = a * b; }                                          \
    constexpr T &operator*=(T &a, float s) { return a = a * s; }

constexpr Float2 splatFloat2(float s) { return {s, s}; }
constexpr Float3 splatFloat3(float s) { return {s, s, s}; }
constexpr Float4 splatFloat4(float s) { return {s, s, s, s}; }

#define VANTOR_GPU_APPLY2(a, b, op) Float2{a.x op b.x, a.y op b.y}
#define VANTOR_GPU_APPLY3(a, b, op) Float3{a.x op b.x, a.y op b.y, a.z op b.z}
#define VANTOR_GPU_APPLY4(a, b, op) Float4{a.x op b.x, a.y op b.y, a.z op b.z, a.w op b.w}
VANTOR_GPU_VECTOR_OPS(Float2, VANTOR_GPU_APPLY2)
VANTOR_GPU_VECTOR_OPS(Float3, VANTOR_GPU_APPLY3)
VANTOR_GPU_VECTOR_OPS(Float4, VANTOR_GPU_APPLY4)
#undef VANTOR_GPU_APPLY2
#undef VANTOR_GPU_APPLY3
#undef VANTOR_GPU_APPLY4
#undef VANTOR_GPU_VECTOR_OPS

constexpr Float4 makeFloat4(Float3 v, float w) { return {v.x, v.y, v.z, w}; }

constexpr float dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Includes w: (1, 2, 3, 4) with four ones gives 10; take xyz() first to leave alpha out, giving 6.
constexpr float dot(Float4 a, Float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// a + (b − a) × t, as the shading language's mix().
constexpr float mix(float a, float b, float t) { return a + (b - a) * t; }
// t is not clamped: from 2 to 6, t = 1.5 gives 8.
constexpr Float3 mix(Float3 a, Float3 b, float t) { return a + (b - a) * t; }
constexpr Float4 mix(Float4 a, Float4 b, float t) { return a + (b - a) * t; }

// Clamps to [0, 1]; NaN becomes 0, as the shading language's saturate().
constexpr float saturate(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
constexpr Float3 saturate(Float3 v) { return {saturate(v.x), saturate(v.y), saturate(v.z)}; }
constexpr Float4 saturate(Float4 v) { return {saturate(v.x), saturate(v.y), saturate(v.z), saturate(v.w)}; }

// Needs lo <= hi, as std::clamp does. Unlike saturate, a NaN component stays NaN, because both
// comparisons fail.
inline Float3 clamp(Float3 v, float lo, float hi)
{
    return {std::clamp(v.x, lo, hi), std::clamp(v.y, lo, hi), std::clamp(v.z, lo, hi)};
}

}  // namespace platform::gpu
