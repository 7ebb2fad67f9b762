#pragma once
// The battery case's firmware image: Intel-hex text read into data records and the
// end-of-file record, each turned into the payload of one firmware-write command.
//
// Every record's checksum is verified; the first line that cannot be read ends the
// load with an error naming that line, and nothing of the image is used. An image
// holds exactly one end-of-file record, as its last line: that record carries the
// check value the case's bootloader verifies the image against.
//
// Reading a line logs "Reached end of file" (plain) for the end-of-file record and
// prints "Unrecognized record type <type> in line: <line>" to standard output, not to
// the log, for a record type it does not take.
//
// Thread rules: callable from any thread (the log takes lines from any thread).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voltshell {

// Why a line of an image could not be read.
struct FirmwareUpdateError {
    enum class Kind : std::uint8_t { InvalidiHexFile };
    enum class Line : std::uint8_t {
        recordType,   // the record type is missing or not hexadecimal
        numBytes,     // the byte count is missing or not hexadecimal
        address,      // the address is missing or not hexadecimal
        data,         // a data byte is missing or not hexadecimal
        startCode,    // the line does not begin with ':'
        checksum,     // the checksum is missing, not hexadecimal or does not match
        trailing,     // characters after the checksum
        unsupported,  // a record type other than data (00) and end of file (01)
        afterEndOfFile,    // a record after the end-of-file record
        noEndOfFile,       // the image ends without an end-of-file record
    };
    Kind kind = Kind::InvalidiHexFile;
    Line reason = Line::recordType;
    std::size_t lineIndex = 0;  // counted from 0 among the non-empty lines
    std::string line;
    std::uint8_t recordType = 0;  // of an unsupported record

    // "Invalid ihx file"
    std::string text() const;
    // The line's own message, such as "Error reading ihx file (address) in line: <line>".
    std::string lineText() const;
};

class FirmwareLoader {
public:
    // One record: a data record or the end-of-file record.
    struct iHexLine {
        std::uint16_t address = 0;
        std::uint8_t numBytes = 2;
        std::vector<std::uint8_t> data{0xFE, 0xED};

        // Reads one line; the end-of-file record carries the expected check value and
        // length of the file when both are given.
        static std::expected<iHexLine, FirmwareUpdateError> parse(std::string_view line,
                                                                  std::optional<std::uint16_t> fileCRC = {},
                                                                  std::optional<std::uint16_t> fileLength = {});
        // address (high, low), numBytes, data.
        std::vector<std::uint8_t> toPayload() const;

        bool operator==(const iHexLine &) const = default;
    };

    // Splits the text at "\n", skips empty lines and reads each line in order;
    // `onDownloadProgress` gets i / n after line i and 1.0 after the last. The last
    // line, and only it, must be the end-of-file record.
    static std::expected<FirmwareLoader, FirmwareUpdateError> load(
        std::string_view text, std::optional<std::uint16_t> fileCRC = {},
        std::optional<std::uint16_t> fileLength = {}, const std::function<void(float)> &onDownloadProgress = {});

    const std::vector<iHexLine> &lines() const { return _lines; }

private:
    std::vector<iHexLine> _lines;
};

}  // namespace voltshell
