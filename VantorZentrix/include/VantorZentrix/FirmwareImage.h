#pragma once
// The second case's firmware image: a 16-byte header ("vantor " and 0x18, the
// firmware length and four checksum bytes) followed by records of up to 128 data
// bytes for one flash address each. The loader checks every field against the bytes
// that are really there and fails the whole image on the first fault: nothing of an
// image that failed is used. It keeps what the update sends: the header's checksum
// and length bytes (the start payload) and the records, unchanged (one write each).
//
// Layout, little-endian:
//   header  0: "vantor "  7: 0x18  8: firmware length L (u32)  12: checksum (4 bytes)
//   record  0: length R = n + 10  1: address (u32, 0x08000000..0x08012D00)
//           5: four bytes handed on  9: data count n (1..128)  10: data
//   L is the sum of every record's n.
//
// A fault is logged at error level by its own line ("Invalid Header", "Invalid Record
// Length", "Invalid Record Address", "Invalid Firmware Length"); a valid image
// bare-logs "Loading Complete!".
//
// Thread rules: callable from any thread (the log takes lines from any thread).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zentrix {

struct FirmwareImageError {
    enum class Kind : std::uint8_t {
        InvalidBinFile,         // the file cannot be read, or is larger than any image
        InvalidBinHeader,       // the header is not "vantor " 0x18, or the file is shorter than it
        InvalidBinRecordLen,    // R is not n + 10, n is not 1..128, or the record runs past the end
        InvalidBinRecordAddr,   // the address lies outside the case's flash
        InvalidBinFirmwareLen,  // the records' data do not add up to L
    };
    Kind kind;
    std::size_t offset = 0;  // of the header or of the record at fault
    bool truncated = false;  // the file ends inside the header or the record

    // "Invalid bin header", … (the construction's log line).
    std::string text() const;
    bool operator==(const FirmwareImageError &) const = default;
};

class FirmwareLoader {
public:
    static constexpr std::size_t kHeaderSize = 16;
    static constexpr std::size_t kMaxRecordData = 128;
    static constexpr std::uint32_t kFirstAddress = 0x08000000;
    static constexpr std::uint32_t kLastAddress = 0x08012D00;
    // No image of the case's flash comes near this; a larger file is refused unread.
    static constexpr std::uintmax_t kMaxImageBytes = 1 << 20;

    // Reads an image held in memory; `onDownloadProgress` gets the share of the
    // header's length read so far after each record, never above 1 (1.0 after the
    // last record of a valid image).
    static std::expected<FirmwareLoader, FirmwareImageError> load(
        std::span<const std::uint8_t> image, const std::function<void(float)> &onDownloadProgress = {});
    // Reads an image file (InvalidBinFile when it cannot be read).
    static std::expected<FirmwareLoader, FirmwareImageError> loadFile(
        const std::filesystem::path &path, const std::function<void(float)> &onDownloadProgress = {});

    // Bytes 12..15 and 8..11 of the header, unchanged.
    const std::array<std::uint8_t, 4> &checksum() const { return checksum_; }
    const std::array<std::uint8_t, 4> &fwLength() const { return fwLength_; }
    // The records in file order, each exactly as in the file, length byte first.
    const std::vector<std::vector<std::uint8_t>> &binLines() const { return binLines_; }
    // The start command's payload: checksum, length, then 0xB0 0x07 for a bootloader image.
    std::vector<std::uint8_t> startPayload(bool isBootloader) const;

private:
    std::array<std::uint8_t, 4> checksum_{};
    std::array<std::uint8_t, 4> fwLength_{};
    std::vector<std::vector<std::uint8_t>> binLines_;
};

}  // namespace zentrix
