/*
 * Describes a video colour space as primaries, transfer function and matrix plus a log flag, and
 * converts it to and from other forms. Four shared constants anchor the code: triples translate to
 * and from them through one table, while the display, name and luma lookups test single fields and
 * so also accept combinations outside the table. getColorSpaceInfo reads a space from a format
 * description and applyTo writes one onto a pixel buffer, both using separate keys for log and
 * ordinary transfer functions.
 */
#include <Patinor/PixelBufferColorSpace.h>

#include "FrameEngine/ColorAttachmentTexts.h"

#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/PixelBuffer.h>

namespace patinor {

std::string_view appleLogTransferFunction() { return attachment::kTransferFunctionAppleLog; }
std::string_view logTransferFunctionKey() { return attachment::kLogTransferFunctionKey; }

namespace {

struct NamedSpace {
    // Refers to one of the function-local statics below, which live until program exit, so copies
    // of the table stay valid.
    const PixelBufferColorSpace &space;
    std::string_view triple;
};

// The stored triples: they stand in LUT file headers, never change them.
std::array<NamedSpace, 4> namedSpaces()
{
    return {{
        {PixelBufferColorSpace::REC_709(), "1-1-1"},
        {PixelBufferColorSpace::REC_2020(), "9-18-9"},
        {PixelBufferColorSpace::DISPLAY_P3(), "12-1-6"},
        {PixelBufferColorSpace::APPLE_LOG(), "9-2-9"},
    }};
}

}  // namespace

const PixelBufferColorSpace &PixelBufferColorSpace::REC_709()
{
    static const PixelBufferColorSpace s{std::string(attachment::kPrimariesITU_R_709_2),
                                         std::string(attachment::kTransferFunctionITU_R_709_2),
                                         std::string(attachment::kMatrixITU_R_709_2), false};
    return s;
}

const PixelBufferColorSpace &PixelBufferColorSpace::REC_2020()
{
    // The transfer function here is HLG, which is why this is the one constant that
    // shouldDisplayEDR accepts.
    static const PixelBufferColorSpace s{std::string(attachment::kPrimariesITU_R_2020),
                                         std::string(attachment::kTransferFunctionITU_R_2100_HLG),
                                         std::string(attachment::kMatrixITU_R_2020), false};
    return s;
}

const PixelBufferColorSpace &PixelBufferColorSpace::DISPLAY_P3()
{
    // Mixes standards: P3 primaries, the Rec.709 transfer function and the Rec.601 matrix.
    // getLumaWeights therefore yields the 0.299, 0.587, 0.114 set for it.
    static const PixelBufferColorSpace s{std::string(attachment::kPrimariesP3_D65),
                                         std::string(attachment::kTransferFunctionITU_R_709_2),
                                         std::string(attachment::kMatrixITU_R_601_4), false};
    return s;
}

const PixelBufferColorSpace &PixelBufferColorSpace::APPLE_LOG()
{
    // Differs from REC_2020 only in the transfer function and the log flag, so code that tells the
    // two apart has to look beyond the primaries.
    static const PixelBufferColorSpace s{std::string(attachment::kPrimariesITU_R_2020),
                                         std::string(attachment::kTransferFunctionAppleLog),
                                         std::string(attachment::kMatrixITU_R_2020), true};
    return s;
}

std::optional<std::string> PixelBufferColorSpace::asColorTriple() const
{
    // Only a space equal to one of the four constants has a triple: REC_2020 gives "9-18-9", and a
    // space matching none of them gives nullopt.
    for (const auto &named : namedSpaces())
        if (named.space == *this)
            return std::string(named.triple);
    return std::nullopt;
}

std::optional<PixelBufferColorSpace> PixelBufferColorSpace::fromColorTriple(std::string_view triple)
{
    // The whole string must match an entry; the numbers are not parsed, so "1-1-6" gives nullopt
    // although each number occurs in the table.
    for (const auto &named : namedSpaces())
        if (named.triple == triple)
            return named.space;
    return std::nullopt;
}

std::optional<std::string> PixelBufferColorSpace::readableString() const
{
    // Must come before the primaries tests: Apple Log has Rec.2020 primaries and would otherwise
    // be named "Rec.2020".
    if (transferFunction == attachment::kTransferFunctionAppleLog)
        return "Apple Log";
    if (colorPrimaries == attachment::kPrimariesITU_R_709_2)
        return "Rec.709";
    if (colorPrimaries == attachment::kPrimariesITU_R_2020)
        return "Rec.2020";
    if (colorPrimaries == attachment::kPrimariesP3_D65)
        return "Display P3";
    return std::nullopt;
}

bool PixelBufferColorSpace::shouldDisplayEDR() const { return *this == REC_2020(); }

DisplayColorSpaceInformation PixelBufferColorSpace::getDisplayColorSpaceInformation() const
{
    if (colorPrimaries == attachment::kPrimariesP3_D65)
        return {DisplayColorSpace::displayP3, false};
    // With Rec.2020 primaries, every transfer function other than Apple Log is shown as HLG with
    // the flag set.
    if (colorPrimaries == attachment::kPrimariesITU_R_2020) {
        if (transferFunction == attachment::kTransferFunctionAppleLog)
            return {DisplayColorSpace::itur2020, false};
        return {DisplayColorSpace::itur2100HLG, true};
    }
    return {DisplayColorSpace::itur709, false};
}

std::array<float, 3> PixelBufferColorSpace::getLumaWeights() const
{
    // Chosen by the matrix alone, not the primaries. Each set adds up to 1, so white keeps a luma
    // of 1; an unknown matrix falls through to the Rec.709 weights.
    if (yCbCrMatrix == attachment::kMatrixITU_R_601_4)
        return {0.299f, 0.587f, 0.114f};
    if (yCbCrMatrix == attachment::kMatrixITU_R_2020)
        return {0.2627f, 0.678f, 0.0593f};
    return {0.2126f, 0.7152f, 0.0722f};
}

void PixelBufferColorSpace::applyTo(platform::media::PixelBuffer &buffer) const
{
    namespace key = platform::media::attachment_key;
    buffer.setAttachment(key::colorPrimaries, colorPrimaries);
    buffer.setAttachment(key::yCbCrMatrix, yCbCrMatrix);
    // Exactly one of the two transfer keys may remain. A buffer reused after a log frame would
    // otherwise keep its old log entry, and getColorSpaceInfo prefers that key when both are
    // present.
    if (isLog) {
        buffer.removeAttachment(key::transferFunction);
        buffer.setAttachment(key::logTransferFunction, transferFunction);
    } else {
        buffer.removeAttachment(key::logTransferFunction);
        buffer.setAttachment(key::transferFunction, transferFunction);
    }
}

std::optional<PixelBufferColorSpace> getColorSpaceInfo(const platform::media::FormatDescription &description)
{
    namespace key = platform::media::attachment_key;
    const auto &ext = description.extensions;
    // Gives null both for a missing key and for a value that is not a string. The pointer leads
    // into the description's own map, so it is used only within this call.
    auto text = [&](const char *k) -> const std::string * {
        const auto it = ext.find(k);
        return it == ext.end() ? nullptr : std::get_if<std::string>(&it->second);
    };
    const std::string *primaries = text(key::colorPrimaries);
    const std::string *matrix = text(key::yCbCrMatrix);
    // Primaries and matrix are both required, and so is one of the transfer keys; nothing is
    // filled in with a default.
    if (!primaries || !matrix)
        return std::nullopt;
    if (const std::string *log = text(key::logTransferFunction))
        return PixelBufferColorSpace{*primaries, *log, *matrix, true};
    if (const std::string *transfer = text(key::transferFunction))
        return PixelBufferColorSpace{*primaries, *transfer, *matrix, false};
    return std::nullopt;
}

}  // namespace patinor
