#include <VantorZentrix/FirmwareImage.h>

#include <VantorVoltshell/Log.h>
#include <VantorZentrix/Log.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>

namespace zentrix {

std::string FirmwareImageError::text() const
{
    switch (kind) {
    case Kind::InvalidBinFile: return "Invalid bin file";
    case Kind::InvalidBinHeader: return "Invalid bin header";
    case Kind::InvalidBinRecordLen: return "Invalid bin record length";
    case Kind::InvalidBinRecordAddr: return "Invalid bin record address";
    case Kind::InvalidBinFirmwareLen: return "Invalid bin firmware len";
    }
    return {};
}

namespace {
std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16
           | std::uint32_t(bytes[at + 3]) << 24;
}
constexpr std::string_view kMagic = "vantor \x18";
constexpr std::size_t kRecordOverhead = 10;

// The loading step's own line for each fault (the caller's says what the image was).
std::unexpected<FirmwareImageError> loadFault(FirmwareImageError error)
{
    using Kind = FirmwareImageError::Kind;
    switch (error.kind) {
    case Kind::InvalidBinHeader: voltshell::LogError("Invalid Header"); break;
    case Kind::InvalidBinRecordLen: voltshell::LogError("Invalid Record Length"); break;
    case Kind::InvalidBinRecordAddr: voltshell::LogError("Invalid Record Address"); break;
    case Kind::InvalidBinFirmwareLen: voltshell::LogError("Invalid Firmware Length"); break;
    case Kind::InvalidBinFile: break;
    }
    return std::unexpected(error);
}
}  // namespace

std::expected<FirmwareLoader, FirmwareImageError> FirmwareLoader::load(
    std::span<const std::uint8_t> image, const std::function<void(float)> &onDownloadProgress)
{
    using Kind = FirmwareImageError::Kind;
    if (image.size() < kHeaderSize)
        return loadFault(FirmwareImageError{Kind::InvalidBinHeader, 0, true});
    if (!std::equal(kMagic.begin(), kMagic.end(), image.begin()))
        return loadFault(FirmwareImageError{Kind::InvalidBinHeader, 0, false});
    FirmwareLoader loader;
    std::copy_n(image.begin() + 8, 4, loader.fwLength_.begin());
    std::copy_n(image.begin() + 12, 4, loader.checksum_.begin());
    const std::uint32_t length = u32(image, 8);

    std::uint64_t total = 0;
    for (std::size_t p = kHeaderSize; p < image.size();) {
        const std::size_t left = image.size() - p;
        if (left < kRecordOverhead)
            return loadFault(FirmwareImageError{Kind::InvalidBinRecordLen, p, true});
        const std::size_t r = image[p];
        const std::size_t n = image[p + 9];
        if (n == 0 || n > kMaxRecordData || r != n + kRecordOverhead)
            return loadFault(FirmwareImageError{Kind::InvalidBinRecordLen, p, false});
        if (r > left)
            return loadFault(FirmwareImageError{Kind::InvalidBinRecordLen, p, true});
        const std::uint32_t address = u32(image, p + 1);
        if (address < kFirstAddress || address > kLastAddress)
            return loadFault(FirmwareImageError{Kind::InvalidBinRecordAddr, p, false});
        loader.binLines_.emplace_back(image.begin() + std::ptrdiff_t(p), image.begin() + std::ptrdiff_t(p + r));
        total += n;
        if (onDownloadProgress)
            onDownloadProgress(total >= length ? 1.0f : float(double(total) / double(length)));
        p += r;
    }
    if (total != length)
        return loadFault(FirmwareImageError{Kind::InvalidBinFirmwareLen, 0, false});
    LogBare("Loading Complete!");
    return loader;
}

std::expected<FirmwareLoader, FirmwareImageError> FirmwareLoader::loadFile(
    const std::filesystem::path &path, const std::function<void(float)> &onDownloadProgress)
{
    const auto unreadable = std::unexpected(FirmwareImageError{FirmwareImageError::Kind::InvalidBinFile, 0, false});
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxImageBytes)
        return unreadable;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(size);
    if (!in || !in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(size)))
        return unreadable;
    return load(bytes, onDownloadProgress);
}

std::vector<std::uint8_t> FirmwareLoader::startPayload(bool isBootloader) const
{
    std::vector<std::uint8_t> payload(checksum_.begin(), checksum_.end());
    payload.insert(payload.end(), fwLength_.begin(), fwLength_.end());
    if (isBootloader) {
        payload.push_back(0xB0);
        payload.push_back(0x07);
    }
    return payload;
}

}  // namespace zentrix
