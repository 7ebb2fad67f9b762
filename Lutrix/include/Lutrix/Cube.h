#pragma once
// A three-dimensional colour look-up table as read from a `.cube` file, and its text.
//
// Value order: entry n of `values` belongs to grid point (i, j, k) =
// (n mod N, floor(n / N) mod N, floor(n / N^2)), the first index changing fastest.
// The texture upload stores entry n at texel (x, y, z) = (i, j, k).
//
// Domain values are carried but never applied: no reader clamps or rescales entries.
//
// Thread rules: plain values, safe to copy between threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::gpu {
class Device;
class Texture;
}  // namespace platform::gpu

namespace lutrix {

// One table entry: four consecutive 32-bit floats red, green, blue, alpha, so that a
// list of entries is a packed array of RGBA32Float texels. Equality is IEEE equality
// of all four fields (an entry holding a NaN is unequal to itself).
class RGB {
public:
    RGB(float red, float green, float blue, float alpha = 1.0f)
        : red_(red), green_(green), blue_(blue), alpha_(alpha) {}

    float red() const { return red_; }
    float green() const { return green_; }
    float blue() const { return blue_; }
    float alpha() const { return alpha_; }

    friend bool operator==(const RGB &, const RGB &) = default;

private:
    float red_;
    float green_;
    float blue_;
    float alpha_;
};
static_assert(sizeof(RGB) == 16, "an entry is one RGBA32Float texel");

class Cube {
public:
    Cube() = default;
    Cube(std::optional<std::string> title, std::optional<RGB> domainMin, std::optional<RGB> domainMax,
         std::optional<std::uint64_t> size3D, std::vector<std::string> comments, std::vector<RGB> values);

    // "TITLE" line.
    const std::optional<std::string> &title() const { return title_; }
    // "DOMAIN_MIN" and "DOMAIN_MAX" lines.
    const std::optional<RGB> &domainMin() const { return domainMin_; }
    const std::optional<RGB> &domainMax() const { return domainMax_; }
    // "LUT_3D_SIZE" line: grid points along each axis (N).
    const std::optional<std::uint64_t> &size3D() const { return size3D_; }
    // Header comment lines, the text after the "#", trimmed (only the fast reader fills it).
    const std::vector<std::string> &comments() const { return comments_; }
    std::vector<std::string> &comments() { return comments_; }
    // The entries in file order (see the value order above).
    const std::vector<RGB> &values() const { return values_; }

    // The `.cube` text of the table: "TITLE", "LUT_3D_SIZE", "DOMAIN_MIN", "DOMAIN_MAX"
    // lines when present, then one "red green blue" line per entry, each line ending with
    // a line feed. Alpha and comments are never written. Numbers are the shortest text
    // that reads back to the same float ("1.0", "0.5", "1e-05"). A line break in the
    // title is written as a blank, so that a title never adds lines to the file.
    std::string string() const;

    // The table as a 3-D texture of N x N x N texels with shader-read usage, entry n at
    // texel (n mod N, floor(n / N) mod N, floor(n / N^2)): RGBA16Float holding the
    // entries as IEEE binary16 (round to nearest even) when `useHalfFloat`, else
    // RGBA32Float holding them unchanged. With `privateStorage` the table is copied by
    // the GPU into a GPU-only texture and the call waits for that copy. Nothing when the
    // table has no size, a size of 0 or one the device cannot make, fewer than N^3
    // entries (entries beyond N^3 are not read), or when the device gives no texture,
    // queue, command buffer or encoder, or the copy fails.
    // Runs on the caller's thread; shares no GPU object with the rest of the system.
    std::shared_ptr<platform::gpu::Texture> asMetalTexture(const std::shared_ptr<platform::gpu::Device> &device,
                                                           bool useHalfFloat, bool privateStorage) const;

    // The six fields compared in order; lists element by element.
    friend bool operator==(const Cube &, const Cube &) = default;

private:
    std::optional<std::string> title_;
    std::optional<RGB> domainMin_;
    std::optional<RGB> domainMax_;
    std::optional<std::uint64_t> size3D_;
    std::vector<std::string> comments_;
    std::vector<RGB> values_;
};

}  // namespace lutrix
