#include <Lutrix/FastLutrix.h>

#include <Lutrix/FileReader.h>

#include "Checks.h"
#include "DataScanner.h"
#include "Io.h"
#include "NumberText.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace lutrix {

namespace {

struct ParserState {
    std::optional<std::string> title;
    std::optional<RGB> domainMin;
    std::optional<RGB> domainMax;
    std::optional<std::uint64_t> size3D;
    std::vector<std::string> comments;
    std::optional<std::string> shaper;  // the "LUT_1D_SIZE" line, when there is one
    std::optional<ReadError> refusal;   // the first header line a full read refuses

    Cube cube(std::vector<RGB> values) &&
    {
        return Cube(std::move(title), domainMin, domainMax, size3D, std::move(comments), std::move(values));
    }
};

// "r g b": exactly three numbers between the first and the last blank.
std::optional<RGB> parseRGB(std::string_view line)
{
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    float red, green, blue;
    if (!detail::readWholeFloat(line.substr(0, first), red))
        return std::nullopt;
    const std::size_t last = line.rfind(' ');
    if (last == first)
        return std::nullopt;
    if (!detail::readWholeFloat(line.substr(first + 1, last - first - 1), green) ||
        !detail::readWholeFloat(line.substr(last + 1), blue))
        return std::nullopt;
    return RGB(red, green, blue);
}

// Everything after the keyword's blank; a second blank makes it fail.
std::optional<RGB> parseDomain(std::string_view line)
{
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    return parseRGB(line.substr(blank + 1));
}

// The size a "LUT_3D_SIZE" word gives: a signed 64-bit decimal (optional sign and
// digits, nothing else, within range) that is 0 or more; nothing otherwise.
std::optional<std::uint64_t> sizeFrom(std::string_view word)
{
    bool negative = false;
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    const auto magnitude = detail::decimalFrom(word);
    if (!magnitude || (negative ? *magnitude != 0 : *magnitude > std::uint64_t(INT64_MAX)))
        return std::nullopt;
    return magnitude;
}

// `lineNumber` names the line in a refusal: a size out of bounds or a domain that is
// not finite is kept for the full read, which refuses it; the header read shows it.
void parseHeader(std::string_view line, std::uint64_t lineNumber, ParserState &state)
{
    std::optional<ReadErrorCode> refused;
    const auto domainOf = [&](std::optional<RGB> &domain) {
        domain = parseDomain(line);
        if (domain && !detail::isFinite(*domain))
            refused = ReadErrorCode::nonFiniteValue;
    };
    if (detail::startsWith(line, "#")) {
        state.comments.emplace_back(detail::trimWhitespaceAndNewlines(line.substr(1)));
    } else if (detail::startsWith(line, "TITLE")) {
        const auto pieces = detail::splitDroppingEmpty(line, '"');
        state.title = pieces.empty() ? std::string() : std::string(pieces.back());
    } else if (detail::startsWith(line, "DOMAIN_MIN")) {
        domainOf(state.domainMin);
    } else if (detail::startsWith(line, "DOMAIN_MAX")) {
        domainOf(state.domainMax);
    } else if (detail::startsWith(line, "LUT_3D_SIZE")) {
        const auto words = detail::splitDroppingEmpty(line, ' ');
        refused = detail::sizeBoundError(words.back());
        if (const auto size = sizeFrom(words.back()))
            state.size3D = size;
    } else if (detail::startsWith(line, "LUT_1D_SIZE")) {
        state.shaper = std::string(line);
    }
    if (refused && !state.refusal)
        state.refusal = ReadError{*refused, detail::lineDetail(lineNumber, line)};
}

ReadError openError(int error, const std::filesystem::path &file)
{
    return ReadError{detail::isNotRegularFileError(error) ? ReadErrorCode::notAFile : ReadErrorCode::cannotOpen,
                     file.string()};
}

}  // namespace

std::uint64_t FastLutrix::maxFileBytes(std::uint64_t size)
{
    const std::uint64_t n = std::min(size, kMaxSize);
    return 2 * kMaxHeaderBytes + n * n * n * kMaxBytesPerEntry;
}

std::optional<Cube> FastLutrix::parse(bool headerOnly) const
{
    auto cube = read(headerOnly);
    if (!cube)
        return std::nullopt;
    return std::move(*cube);
}

std::expected<Cube, ReadError> FastLutrix::read(bool headerOnly) const
{
    auto reader = FileReader::open(fileURL_, "\n", FileReader::Encoding::utf8, 4096);
    if (!reader)
        return std::unexpected(openError(reader.error().value(), fileURL_));

    reader->setMaxLineLength(kMaxHeaderLine);
    ParserState state;
    std::uint64_t headerBytes = 0;
    std::uint64_t lineNumber = 0;
    while (auto line = reader->next()) {
        ++lineNumber;
        const std::string_view trimmed = detail::trimWhitespaceAndNewlines(*line);
        if (detail::startsWithDecimalDigit(trimmed))
            break;
        headerBytes += line->size() + 1;
        if (headerBytes > kMaxHeaderBytes)
            return std::unexpected(ReadError{ReadErrorCode::headerTooLarge, fileURL_.string()});
        parseHeader(trimmed, lineNumber, state);
    }
    if (reader->readFailed())
        return std::unexpected(ReadError{ReadErrorCode::readFailed, fileURL_.string()});
    if (reader->lineTooLong())
        return std::unexpected(ReadError{ReadErrorCode::lineTooLong, fileURL_.string()});
    if (headerOnly)
        return std::move(state).cube({});

    if (state.shaper)
        return std::unexpected(ReadError{ReadErrorCode::shaperTable, *state.shaper});
    if (state.refusal)
        return std::unexpected(std::move(*state.refusal));
    if (!state.size3D)
        return std::unexpected(ReadError{ReadErrorCode::missingSize, {}});
    const std::uint64_t size = *state.size3D;
    if (size == 0 || size > kMaxSize)  // a size line says so first
        return std::unexpected(ReadError{size == 0 ? ReadErrorCode::sizeZero : ReadErrorCode::sizeTooLarge,
                                         "LUT_3D_SIZE " + std::to_string(size)});
    const auto count = static_cast<std::int64_t>(size * size * size);

    // The data is read from a second opening, by its own rule.
    detail::UniqueFd fd(detail::openForReading(fileURL_.c_str()));
    if (!fd)
        return std::unexpected(openError(errno, fileURL_));
    // A counting data line takes at least five bytes ("0 0 0"): a regular file with
    // less data than that cannot hold the table, so nothing is allocated for it. The
    // holes of a sparse file read as NUL bytes, which no data line holds. A file far
    // larger than the table can be is refused before it is read.
    struct stat info {};
    const bool regular = fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
    if (regular) {
        const std::uint64_t limit = maxFileBytes(size);
        if (static_cast<std::uint64_t>(info.st_size) > limit)
            return std::unexpected(ReadError{ReadErrorCode::fileTooLarge,
                                             std::to_string(info.st_size) + " bytes, at most " +
                                                 std::to_string(limit) + " for LUT_3D_SIZE " + std::to_string(size)});
        const std::uint64_t data = detail::dataBytes(fd.get(), static_cast<std::uint64_t>(info.st_size));
        if (data / 5 < static_cast<std::uint64_t>(count))
            return std::unexpected(ReadError{ReadErrorCode::tooFewEntries,
                                             "the file's " + std::to_string(data) + " bytes of data cannot hold " +
                                                 std::to_string(count) + " data lines"});
    }

    std::vector<RGB> values(static_cast<std::size_t>(count), RGB(0.0f, 0.0f, 0.0f, 1.0f));
    // A regular file of a megabyte and more is read whole and its lines split over
    // threads; others (pipes, small files) stream through a window.
    auto *out = reinterpret_cast<float *>(values.data());
    const detail::DataScan scan =
        regular && info.st_size >= (1 << 20)
            ? detail::scanDataLinesWhole(fd.get(), static_cast<std::uint64_t>(info.st_size), count, out)
            : detail::scanDataLines(fd.get(), count, out);
    if (scan.readFailed)
        return std::unexpected(ReadError{ReadErrorCode::readFailed, fileURL_.string()});
    if (scan.nonFiniteLine)
        return std::unexpected(
            ReadError{ReadErrorCode::nonFiniteValue, detail::lineDetail(scan.nonFiniteLine, scan.nonFiniteText)});
    if (scan.count != count)
        return std::unexpected(ReadError{ReadErrorCode::tooFewEntries,
                                         "found " + std::to_string(scan.count) + " of " + std::to_string(count)});
    return std::move(state).cube(std::move(values));
}

}  // namespace lutrix
