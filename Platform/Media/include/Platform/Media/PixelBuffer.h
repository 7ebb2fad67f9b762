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
//   '422v' / '422f' / 'x422' / 'xf22'
//                     bi-planar 4:2:2: as the 4:2:0 codes, with chroma at half
//                     width (rounded up) and full height.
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
inline constexpr FourCharCode yuv422BiPlanarVideoRange = fourCC("422v");
inline constexpr FourCharCode yuv422BiPlanarFullRange = fourCC("422f");
inline constexpr FourCharCode yuv422BiPlanar10VideoRange = fourCC("x422");
inline constexpr FourCharCode yuv422BiPlanar10FullRange = fourCC("xf22");
}  // namespace pixel_format

// Keys and values of the colour attachments of pixel buffers (and of the
// extensions of format descriptions, which use the same texts).
namespace attachment_key {
inline constexpr const char *colorPrimaries = "ColorPrimaries";
inline constexpr const char *transferFunction = "TransferFunction";
inline constexpr const char *yCbCrMatrix = "YCbCrMatrix";
// A log transfer function is stored under its own key.
inline constexpr const char *logTransferFunction = "LogTransferFunction";
}  // namespace attachment_key
namespace color_primaries {
inline constexpr const char *itu_r_709_2 = "ITU_R_709_2";
inline constexpr const char *itu_r_2020 = "ITU_R_2020";
inline constexpr const char *p3_d65 = "P3_D65";
}  // namespace color_primaries
namespace transfer_function {
inline constexpr const char *itu_r_709_2 = "ITU_R_709_2";
inline constexpr const char *itu_r_2100_hlg = "ITU_R_2100_HLG";
inline constexpr const char *appleLog = "com.apple.rec2020.apple-log";
}  // namespace transfer_function
namespace ycbcr_matrix {
inline constexpr const char *itu_r_709_2 = "ITU_R_709_2";
inline constexpr const char *itu_r_2020 = "ITU_R_2020";
inline constexpr const char *itu_r_601_4 = "ITU_R_601_4";
}  // namespace ycbcr_matrix

using AttachmentValue = std::variant<bool, std::int64_t, double, std::string>;

class PixelBuffer {
public:
    // A zero-filled buffer; null when the format is not one of the codes above or
    // a side is not positive (or too large to allocate sensibly: over 16384).
    static std::shared_ptr<PixelBuffer> make(int width, int height, FourCharCode pixelFormat);
    // The same with every row padded to a multiple of `rowAlignment` bytes (a
    // positive multiple of 64; null otherwise).
    static std::shared_ptr<PixelBuffer> make(int width, int height, FourCharCode pixelFormat,
                                             std::size_t rowAlignment);
    // A buffer for a producer that writes every pixel of every plane before it
    // hands the buffer on (a camera frame, a conversion): the pixels are left
    // as the allocator gave them, only the padding at the end of each row is
    // zeroed. Null under the same conditions as make().
    static std::shared_ptr<PixelBuffer> makeForOverwrite(int width, int height, FourCharCode pixelFormat);
    static bool isSupportedFormat(FourCharCode pixelFormat);

    int width() const { return width_; }
    int height() const { return height_; }
    FourCharCode pixelFormat() const { return format_; }
    bool isPlanar() const { return planes_.size() > 1; }

    std::size_t planeCount() const { return planes_.size(); }
    int planeWidth(std::size_t plane) const { return planes_.at(plane).width; }
    int planeHeight(std::size_t plane) const { return planes_.at(plane).height; }
    std::size_t bytesPerRow(std::size_t plane) const { return planes_.at(plane).bytesPerRow; }
    std::uint8_t *baseAddress(std::size_t plane) { return planes_.at(plane).data.get(); }
    const std::uint8_t *baseAddress(std::size_t plane) const { return planes_.at(plane).data.get(); }
    std::uint8_t *row(std::size_t plane, int y) { return baseAddress(plane) + std::size_t(y) * bytesPerRow(plane); }
    const std::uint8_t *row(std::size_t plane, int y) const
    {
        return baseAddress(plane) + std::size_t(y) * bytesPerRow(plane);
    }

    // CPU access brackets. Locks nest (a count per buffer); unlocking an unlocked
    // buffer is refused. Locking never fails for memory buffers.
    bool lockBaseAddress();
    bool unlockBaseAddress();
    bool isLocked() const;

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
        std::unique_ptr<std::uint8_t[]> data;
    };
    enum class Fill : std::uint8_t { zeroed, padding };
    static std::shared_ptr<PixelBuffer> make(int width, int height, FourCharCode pixelFormat,
                                             std::size_t rowAlignment, Fill fill);
    PixelBuffer() = default;

    int width_ = 0;
    int height_ = 0;
    FourCharCode format_ = 0;
    std::vector<Plane> planes_;
    struct Attachments;
    std::unique_ptr<Attachments> attachments_;
};

}  // namespace platform::media
