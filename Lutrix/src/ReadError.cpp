#include <Lutrix/ReadError.h>

namespace lutrix {

std::string_view text(ReadErrorCode code)
{
    switch (code) {
    case ReadErrorCode::cannotOpen:
        return "The file cannot be opened";
    case ReadErrorCode::readFailed:
        return "The file could not be read to its end";
    case ReadErrorCode::missingSize:
        return "The header has no LUT_3D_SIZE line";
    case ReadErrorCode::sizeTooLarge:
        return "LUT_3D_SIZE is larger than 256";
    case ReadErrorCode::tooFewEntries:
        return "The file has fewer data lines than LUT_3D_SIZE requires";
    case ReadErrorCode::lineTooLong:
        return "A line of the file is longer than 64 KiB";
    case ReadErrorCode::shaperTable:
        return "Files with a 1-D shaper table (LUT_1D_SIZE) are not supported";
    }
    return "Unknown error";
}

std::string ReadError::message() const
{
    std::string out(text(code));
    if (!detail.empty()) {
        out += ": ";
        out += detail;
    }
    return out;
}

}  // namespace lutrix
