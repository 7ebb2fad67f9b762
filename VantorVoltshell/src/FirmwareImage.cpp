/*
 * Reads a firmware image in Intel HEX text and turns it into records ready to send.
 * FirmwareLoader::load splits the text into lines, has iHexLine::parse check each one, and stops
 * at the first error, adding the line's index, which parse doesn't know. The image must close with
 * one end-of-file record, which can be turned into a trailer with the file's CRC and length.
 * toPayload then lays out a record as bytes.
 */
#include <VantorVoltshell/FirmwareImage.h>

#include <VantorVoltshell/Log.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace voltshell {

namespace {

std::optional<std::uint8_t> hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return std::uint8_t(c - '0');
    if (c >= 'a' && c <= 'f')
        return std::uint8_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return std::uint8_t(c - 'A' + 10);
    return std::nullopt;
}

// The byte whose two hexadecimal digits start at `at`.
std::optional<std::uint8_t> hexByte(std::string_view line, std::size_t at)
{
    // A line that is too short gives no value instead of reading past its end; parse() relies on
    // this for all its fields.
    if (at + 2 > line.size())
        return std::nullopt;
    const auto high = hexDigit(line[at]);
    const auto low = hexDigit(line[at + 1]);
    if (!high || !low)
        return std::nullopt;
    return std::uint8_t(*high << 4 | *low);
}

std::string_view withoutTrailingSpace(std::string_view line)
{
    // Lines are split at '\n' alone, so this also removes the '\r' of Windows line ends. The cast
    // is needed because isspace is undefined for negative char values.
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.remove_suffix(1);
    return line;
}

}  // namespace

std::string FirmwareUpdateError::text() const
{
    return "Invalid ihx file";
}

// Tells which field of which line failed, where text() gives one message for every case.
std::string FirmwareUpdateError::lineText() const
{
    switch (reason) {
    case Line::recordType: return "Error reading ihx file (record type) in line: " + line;
    case Line::numBytes: return "Error reading ihx file (numBytes) in line: " + line;
    case Line::address: return "Error reading ihx file (address) in line: " + line;
    case Line::data: return "Error reading ihx file (dat) in line: " + line;
    case Line::startCode: return "Error reading ihx file (start code) in line: " + line;
    case Line::checksum: return "Error reading ihx file (checksum) in line: " + line;
    case Line::trailing: return "Error reading ihx file (trailing characters) in line: " + line;
    case Line::unsupported: return fmt::format("Unrecognized record type {:x} in line: {}", recordType, line);
    case Line::afterEndOfFile: return "Record after the end-of-file record in line: " + line;
    case Line::noEndOfFile: return "The image ends without an end-of-file record after line: " + line;
    }
    return {};
}

std::expected<FirmwareLoader::iHexLine, FirmwareUpdateError> FirmwareLoader::iHexLine::parse(
    std::string_view rawLine, std::optional<std::uint16_t> fileCRC, std::optional<std::uint16_t> fileLength)
{
    const auto line = withoutTrailingSpace(rawLine);
    const auto fail = [&](FirmwareUpdateError::Line reason) {
        return std::unexpected(FirmwareUpdateError{
            .kind = FirmwareUpdateError::Kind::InvalidiHexFile, .reason = reason, .lineIndex = 0,
            .line = std::string(rawLine)});
    };
    // Read first because success proves the line has at least nine characters, so line[0] below
    // exists.
    const auto type = hexByte(line, 7);
    if (!type)
        return fail(FirmwareUpdateError::Line::recordType);
    // Only data (0) and end-of-file (1) records are taken. Without the extended address types, an
    // address is limited to 16 bits.
    if (*type > 1) {
        auto unsupported = fail(FirmwareUpdateError::Line::unsupported);
        unsupported.error().recordType = *type;
        consolePrint(unsupported.error().lineText());
        return unsupported;
    }
    if (line[0] != ':')
        return fail(FirmwareUpdateError::Line::startCode);
    const auto count = hexByte(line, 1);
    if (!count)
        return fail(FirmwareUpdateError::Line::numBytes);
    const auto addressHigh = hexByte(line, 3);
    const auto addressLow = hexByte(line, 5);
    if (!addressHigh || !addressLow)
        return fail(FirmwareUpdateError::Line::address);
    std::vector<std::uint8_t> data;
    data.reserve(*count);
    for (std::size_t k = 0; k < *count; ++k) {
        // Data starts at character 9, after the colon, count, address and type. In
        // ":0300300002337A1E" the count 3 puts the checksum at 9 + 6 = 15.
        const auto b = hexByte(line, 9 + 2 * k);
        if (!b)
            return fail(FirmwareUpdateError::Line::data);
        data.push_back(*b);
    }
    const std::size_t checksumAt = 9 + 2 * std::size_t(*count);
    const auto checksum = hexByte(line, checksumAt);
    if (!checksum)
        return fail(FirmwareUpdateError::Line::checksum);
    // The record's bytes, checksum included, add up to 0 modulo 256.
    unsigned sum = *count + *addressHigh + *addressLow + *type + *checksum;
    for (auto b : data)
        sum += b;
    // For ":0300300002337A1E" the bytes add up to 256, whose low byte is 0.
    if ((sum & 0xFF) != 0)
        return fail(FirmwareUpdateError::Line::checksum);
    // The count fixes the exact length of the line, so anything after the checksum is an error.
    if (line.size() != checksumAt + 2)
        return fail(FirmwareUpdateError::Line::trailing);

    if (*type == 0x01) {
        LogPlain("Reached end of file");
        iHexLine end;
        // The trailer needs both values. A CRC of 0x1234 and a length of 0x2000 give 12 34 20 00
        // FE ED. If either is missing, the record is returned with its default members.
        if (fileCRC && fileLength) {
            end.numBytes = 6;
            end.data = {std::uint8_t(*fileCRC >> 8), std::uint8_t(*fileCRC & 0xFF), std::uint8_t(*fileLength >> 8),
                        std::uint8_t(*fileLength & 0xFF), 0xFE, 0xED};
        }
        return end;
    }
    return iHexLine{.address = std::uint16_t(*addressHigh << 8 | *addressLow), .numBytes = *count,
                    .data = std::move(data)};
}

// Puts the address, high byte first, and the count before the data: address 0x0030 with 02 33 7A
// becomes 00 30 03 02 33 7A.
std::vector<std::uint8_t> FirmwareLoader::iHexLine::toPayload() const
{
    std::vector<std::uint8_t> payload(3 + data.size());
    payload[0] = std::uint8_t(address >> 8);
    payload[1] = std::uint8_t(address & 0xFF);
    payload[2] = numBytes;
    std::copy(data.begin(), data.end(), payload.begin() + 3);
    return payload;
}

std::expected<FirmwareLoader, FirmwareUpdateError> FirmwareLoader::load(
    std::string_view text, std::optional<std::uint16_t> fileCRC, std::optional<std::uint16_t> fileLength,
    const std::function<void(float)> &onDownloadProgress)
{
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= text.size();) {
        const auto end = std::min(text.find('\n', start), text.size());
        // Empty lines are skipped and not counted, so lineIndex can be lower than the position in
        // the file. A line holding just '\r' isn't empty here and fails in parse().
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    FirmwareLoader loader;
    const std::size_t n = pieces.size();
    const auto failAt = [&](FirmwareUpdateError::Line reason, std::size_t i) {
        return std::unexpected(FirmwareUpdateError{.kind = FirmwareUpdateError::Kind::InvalidiHexFile, .reason = reason,
                                                   .lineIndex = i, .line = std::string(pieces[i])});
    };
    bool ended = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (ended)
            return failAt(FirmwareUpdateError::Line::afterEndOfFile, i);
        auto record = iHexLine::parse(pieces[i], fileCRC, fileLength);
        if (!record) {
            auto error = record.error();
            error.lineIndex = i;
            return std::unexpected(std::move(error));
        }
        // Taken from the text again, since a parsed end-of-file record can carry data just as a
        // data record does.
        ended = hexByte(withoutTrailingSpace(pieces[i]), 7) == 0x01;
        loader._lines.push_back(std::move(*record));
        // Four lines report 0, 0.25, 0.5 and 1. The final 1 comes before the check for a missing
        // end-of-file record, so an error can still follow it.
        if (onDownloadProgress)
            onDownloadProgress(i + 1 == n ? 1.0f : float(i) / float(n));
    }
    // Text without any lines gives a loader with no records; the test of n also keeps n - 1 from
    // wrapping around.
    if (n > 0 && !ended)
        return failAt(FirmwareUpdateError::Line::noEndOfFile, n - 1);
    return loader;
}

}  // namespace voltshell
