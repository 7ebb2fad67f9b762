#include <Lutrix/Lutrix.h>

#include <Lutrix/FileReader.h>

#include "Checks.h"
#include "Io.h"
#include "NumberText.h"
#include "Text.h"

#include <utility>

namespace lutrix {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The longest line read (a byte-order mark before the first line not counted).
constexpr std::size_t kMaxLine = 64 * 1024;
// The most bytes of lines that are no entries (comments, keywords, blank and other
// lines, each with its line feed).
constexpr std::uint64_t kMaxOtherBytes = 256 * 1024;
// The most entries: a table of the largest size.
constexpr std::size_t kMaxEntries = detail::kMaxCubeSize * detail::kMaxCubeSize * detail::kMaxCubeSize;

// Three words that are each wholly a number give an entry; further words are ignored.
std::optional<RGB> rgbFrom(const std::vector<std::string_view> &components)
{
    if (components.size() < 3)
        return std::nullopt;
    float red, green, blue;
    if (!detail::readWholeFloat(components[0], red) || !detail::readWholeFloat(components[1], green) ||
        !detail::readWholeFloat(components[2], blue))
        return std::nullopt;
    return RGB(red, green, blue);
}

// An unsigned decimal with an optional leading plus sign, nothing else, within range.
std::optional<std::uint64_t> unsignedFrom(std::string_view word)
{
    if (!word.empty() && word.front() == '+')
        word.remove_prefix(1);
    return detail::decimalFrom(word);
}

class LineParser {
public:
    // Takes one line; an error ends the read. `where` names the source for the errors
    // that are about the whole of it.
    std::optional<ReadError> consume(std::string_view rawLine, const std::string &where)
    {
        ++lineNumber_;
        const bool entry = take(rawLine);
        if (lineError_)
            return ReadError{*lineError_, detail::lineDetail(lineNumber_, rawLine)};
        if (!entry) {
            otherBytes_ += rawLine.size() + 1;
            if (otherBytes_ > kMaxOtherBytes)
                return ReadError{ReadErrorCode::headerTooLarge, where};
        } else if (values_.size() > kMaxEntries) {
            return ReadError{ReadErrorCode::tooManyEntries, where};
        }
        return std::nullopt;
    }

    // A 1-D shaper table was declared: its rows and the 3-D table's cannot be told apart.
    const std::optional<std::string> &shaper() const { return shaper_; }

    Cube cube() &&
    {
        return Cube(std::move(title_), domainMin_, domainMax_, size3D_, {}, std::move(values_));
    }

private:
    // True when the line was an entry.
    bool take(std::string_view rawLine)
    {
        // Every CR and LF goes, wherever it stands.
        line_.clear();
        for (char c : rawLine)
            if (c != '\r' && c != '\n')
                line_ += c;
        const std::string_view line = line_;

        if (line.empty() || line.front() == '#')
            return false;
        if (detail::startsWith(line, "TITLE")) {
            const auto pieces = detail::splitDroppingEmpty(line, '"');
            title_ = pieces.empty() ? std::string() : std::string(pieces.back());
        } else if (detail::startsWith(line, "DOMAIN_MIN")) {
            domainMin_ = domainFrom(line);
        } else if (detail::startsWith(line, "DOMAIN_MAX")) {
            domainMax_ = domainFrom(line);
        } else if (detail::startsWith(line, "LUT_3D_SIZE")) {
            const auto words = detail::splitDroppingEmpty(line, ' ');
            lineError_ = detail::sizeBoundError(words.back());
            size3D_ = unsignedFrom(words.back());
        } else if (detail::startsWith(line, "LUT_1D_SIZE")) {
            shaper_ = std::string(line);
        } else if (auto rgb = rgbFrom(detail::splitDroppingEmpty(line, ' '))) {
            if (!detail::isFinite(*rgb))
                lineError_ = ReadErrorCode::nonFiniteValue;
            values_.push_back(*rgb);
            return true;
        }
        return false;
    }

    std::optional<RGB> domainFrom(std::string_view line)
    {
        auto words = detail::splitDroppingEmpty(line, ' ');
        words.erase(words.begin());
        auto domain = rgbFrom(words);
        if (domain && !detail::isFinite(*domain))
            lineError_ = ReadErrorCode::nonFiniteValue;
        return domain;
    }

    std::string line_;
    std::optional<std::string> title_;
    std::optional<RGB> domainMin_;
    std::optional<RGB> domainMax_;
    std::optional<std::uint64_t> size3D_;
    std::vector<RGB> values_;
    std::optional<std::string> shaper_;  // the "LUT_1D_SIZE" line
    std::uint64_t otherBytes_ = 0;
    std::uint64_t lineNumber_ = 0;
    std::optional<ReadErrorCode> lineError_;  // what is wrong with the line just taken
};

// The end of a read: the table, or why there is none.
std::expected<Cube, ReadError> finish(LineParser &&parser)
{
    if (parser.shaper())
        return std::unexpected(ReadError{ReadErrorCode::shaperTable, *parser.shaper()});
    return std::move(parser).cube();
}

}  // namespace

Lutrix Lutrix::fromFileURL(std::filesystem::path fileURL)
{
    Lutrix lutrix;
    lutrix.fileURL_ = std::move(fileURL);
    return lutrix;
}

Lutrix Lutrix::fromString(std::string string)
{
    Lutrix lutrix;
    lutrix.string_ = std::move(string);
    return lutrix;
}

std::optional<Cube> Lutrix::parse() const
{
    auto cube = read();
    if (!cube)
        return std::nullopt;
    return std::move(*cube);
}

std::expected<Cube, ReadError> Lutrix::read() const
{
    if (fileURL_) {
        auto reader = FileReader::open(*fileURL_, "\n", FileReader::Encoding::utf8, 4096);
        if (reader) {
            reader->setMaxLineLength(kMaxLine);
            LineParser parser;
            for (const std::string &line : *reader)
                if (auto error = parser.consume(line, reader->file().string()))
                    return std::unexpected(std::move(*error));
            if (reader->readFailed())
                return std::unexpected(ReadError{ReadErrorCode::readFailed, reader->file().string()});
            if (reader->lineTooLong())
                return std::unexpected(ReadError{ReadErrorCode::lineTooLong, reader->file().string()});
            return finish(std::move(parser));
        }
        if (!string_)
            return std::unexpected(ReadError{detail::isNotRegularFileError(reader.error().value())
                                                 ? ReadErrorCode::notAFile
                                                 : ReadErrorCode::cannotOpen,
                                             fileURL_->string()});
    }
    if (string_) {
        // Lines as the file reader gives them: split at line feeds (a final one ends
        // the last line), a byte-order mark dropped from the first, the same bound on
        // their length, and the end at the first line that is not UTF-8.
        std::string_view text = *string_;
        LineParser parser;
        bool first = true;
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            const bool marked = first && detail::startsWith(line, kByteOrderMark);
            if (line.size() > kMaxLine + (first ? kByteOrderMark.size() : 0))
                return std::unexpected(ReadError{ReadErrorCode::lineTooLong, {}});
            if (marked)
                line.remove_prefix(kByteOrderMark.size());
            first = false;
            if (!detail::isValidUtf8(line))
                break;
            if (auto error = parser.consume(line, {}))
                return std::unexpected(std::move(*error));
        }
        return finish(std::move(parser));
    }
    return std::unexpected(ReadError{ReadErrorCode::cannotOpen, {}});
}

}  // namespace lutrix
