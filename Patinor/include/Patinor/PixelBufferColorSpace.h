#pragma once
// The colour space of a video frame as pixel buffers and format descriptions
// carry it: colour primaries, transfer function and YCbCr matrix (the texts of the
// pixel-buffer attachments) and whether the transfer function is a log curve
// stored under the log key.
//
// Thread rules: values are immutable once made; the constants are built once on
// first use and may be read from any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace platform::media {
class PixelBuffer;
struct FormatDescription;
}  // namespace platform::media

namespace patinor {

// The transfer-function text of Apple Log and the attachment key of log transfer
// functions.
std::string_view appleLogTransferFunction();
std::string_view logTransferFunctionKey();

// The display colour spaces a viewfinder can be set to.
enum class DisplayColorSpace {
    itur709,
    displayP3,
    itur2020,
    itur2100HLG,
};

struct DisplayColorSpaceInformation {
    std::optional<DisplayColorSpace> colorSpace;
    bool extendedDynamicRange = false;

    friend bool operator==(const DisplayColorSpaceInformation &, const DisplayColorSpaceInformation &) = default;
};

struct PixelBufferColorSpace {
    std::string colorPrimaries;
    std::string transferFunction;
    std::string yCbCrMatrix;
    bool isLog = false;

    friend bool operator==(const PixelBufferColorSpace &, const PixelBufferColorSpace &) = default;

    static const PixelBufferColorSpace &REC_709();
    static const PixelBufferColorSpace &REC_2020();
    static const PixelBufferColorSpace &DISPLAY_P3();
    static const PixelBufferColorSpace &APPLE_LOG();

    // The stored short form ("1-1-1", "9-18-9", "12-1-6", "9-2-9") of the constant
    // equal to this value, or none for any other value.
    std::optional<std::string> asColorTriple() const;
    // The constant whose triple is exactly `triple` (no trimming, no other spellings).
    static std::optional<PixelBufferColorSpace> fromColorTriple(std::string_view triple);

    // "Apple Log", "Rec.709", "Rec.2020", "Display P3", or none.
    std::optional<std::string> readableString() const;
    bool shouldDisplayEDR() const;
    DisplayColorSpaceInformation getDisplayColorSpaceInformation() const;
    // Luma weights (R, G, B) of the YCbCr matrix.
    std::array<float, 3> getLumaWeights() const;

    // Stamps the value on a buffer as its colour attachments: primaries, matrix, and
    // the transfer function under the log key when isLog is set (the plain
    // transfer-function attachment removed), under the plain key otherwise (the log
    // attachment removed). Must not race with another writer of the same buffer.
    void applyTo(platform::media::PixelBuffer &pixelBuffer) const;
};

// The colour space a format description declares: its primaries, matrix and
// transfer function extensions must be texts (the log key wins over the plain
// one), else none. A transfer function read from the log key gives isLog true, so
// that what applyTo writes reads back equal.
std::optional<PixelBufferColorSpace> getColorSpaceInfo(const platform::media::FormatDescription &description);

}  // namespace patinor
