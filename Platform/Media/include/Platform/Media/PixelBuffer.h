#pragma once
// A pixel buffer: an image in memory with one or more planes, its pixel-format
// code and a dictionary of attachments (colour space and other facts about it).
//
// Memory layout: each plane is rows of bytesPerRow(plane) bytes, top row first,
// left pixel first within a row; bytesPerRow is a multiple of 64 and at least the
// plane's width times its bytes per pixel.
//   'BGRA'            one plane, 4 bytes per pixel: blue, green, red, alpha.
//   '420v' / '420f'   bi-planar 4:2:0, 8 bits: plane 0 luma (1 byte per pixel),
//                     plane 1 interleaved Cb,Cr at half width and half height
//                     (rounded up), 2 bytes per chroma pixel. 'v' is video range
//                     (luma 16-235, chroma 16-240), 'f' full range (0-255).
//   'x420' / 'xf20'   the same with 16-bit little-endian samples holding 10 bits
//                     in the high bits.
//
// Thread rules: the attachments may be read and written from any thread; the
// pixels are not guarded (the producer writes them before handing the buffer on).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <Platform/Media/Time.h>

namespace platform::media {

namespace pixel_format {
inline constexpr FourCharCode bgra32 = fourCC("BGRA");
inline constexpr FourCharCode yuv420BiPlanarVideoRange = fourCC("420v");
inline constexpr FourCharCode yuv420BiPlanarFullRange = fourCC("420f");
inline constexpr FourCharCode yuv420BiPlanar10VideoRange = fourCC("x420");
inline constexpr FourCharCode yuv420BiPlanar10FullRange = fourCC("xf20");
}  // namespace pixel_format

using AttachmentValue = std::variant<bool, std::int64_t, double, std::string>;

class PixelBuffer {
public:
    // A zero-filled buffer; null when the format is not one of the codes above or
    // a side is not positive (or too large to allocate sensibly: over 16384).
    static std::shared_ptr<PixelBuffer> make(int width, int height, FourCharCode pixelFormat);
    static bool isSupportedFormat(FourCharCode pixelFormat);

    int width() const { return width_; }
    int height() const { return height_; }
    FourCharCode pixelFormat() const { return format_; }
    bool isPlanar() const { return planes_.size() > 1; }

    std::size_t planeCount() const { return planes_.size(); }
    int planeWidth(std::size_t plane) const { return planes_.at(plane).width; }
    int planeHeight(std::size_t plane) const { return planes_.at(plane).height; }
    std::size_t bytesPerRow(std::size_t plane) const { return planes_.at(plane).bytesPerRow; }
    std::uint8_t *baseAddress(std::size_t plane) { return planes_.at(plane).data.data(); }
    const std::uint8_t *baseAddress(std::size_t plane) const { return planes_.at(plane).data.data(); }
    std::uint8_t *row(std::size_t plane, int y) { return baseAddress(plane) + std::size_t(y) * bytesPerRow(plane); }
    const std::uint8_t *row(std::size_t plane, int y) const
    {
        return baseAddress(plane) + std::size_t(y) * bytesPerRow(plane);
    }

    void setAttachment(const std::string &key, AttachmentValue value);
    std::optional<AttachmentValue> attachment(const std::string &key) const;
    void removeAttachment(const std::string &key);
    std::map<std::string, AttachmentValue> attachments() const;

    ~PixelBuffer();

private:
    struct Plane {
        int width = 0;
        int height = 0;
        std::size_t bytesPerRow = 0;
        std::vector<std::uint8_t> data;
    };
    PixelBuffer() = default;

    int width_ = 0;
    int height_ = 0;
    FourCharCode format_ = 0;
    std::vector<Plane> planes_;
    struct Attachments;
    std::unique_ptr<Attachments> attachments_;
};

}  // namespace platform::media
