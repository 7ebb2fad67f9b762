/*
 * Turns a read failure into English text: the code selects a fixed sentence, and the message adds
 * the detail after a colon when there is one.
 */
#include <Lutrix/ReadError.h>

namespace lutrix {

std::string_view text(ReadErrorCode code)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new code that has no sentence yet.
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
    case ReadErrorCode::notAFile:
        return "The path is not a regular file";
    case ReadErrorCode::headerTooLarge:
        return "The header and comments are longer than 256 KiB";
    case ReadErrorCode::fileTooLarge:
        return "The file is larger than a table of its LUT_3D_SIZE can be";
    case ReadErrorCode::tooManyEntries:
        return "The file has more entries than a table of size 256";
    case ReadErrorCode::sizeZero:
        return "LUT_3D_SIZE is 0";
    case ReadErrorCode::nonFiniteValue:
        return "A value of the file is not a finite number";
    }
    // Reached only by a value that matches no case, such as an integer cast to the enum.
    return "Unknown error";
}

std::string ReadError::message() const
{
    std::string out(text(code));
    // With the detail "look.cube", cannotOpen gives "The file cannot be opened: look.cube"; an
    // empty detail leaves no trailing colon.
    if (!detail.empty()) {
        out += ": ";
        out += detail;
    }
    return out;
}

}  // namespace lutrix
