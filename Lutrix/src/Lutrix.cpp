#include <Lutrix/Lutrix.h>

#include <Lutrix/FileReader.h>

#include "NumberText.h"
#include "Text.h"

#include <utility>

namespace lutrix {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The longest line read from a file.
constexpr std::size_t kMaxLine = 64 * 1024;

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
    void consume(std::string_view rawLine)
    {
        // Every CR and LF goes, wherever it stands.
        line_.clear();
        for (char c : rawLine)
            if (c != '\r' && c != '\n')
                line_ += c;
        const std::string_view line = line_;

        if (line.empty() || line.front() == '#')
            return;
        if (detail::startsWith(line, "TITLE")) {
            const auto pieces = detail::splitDroppingEmpty(line, '"');
            title_ = pieces.empty() ? std::string() : std::string(pieces.back());
        } else if (detail::startsWith(line, "DOMAIN_MIN")) {
            domainMin_ = domainFrom(line);
        } else if (detail::startsWith(line, "DOMAIN_MAX")) {
            domainMax_ = domainFrom(line);
        } else if (detail::startsWith(line, "LUT_3D_SIZE")) {
            const auto words = detail::splitDroppingEmpty(line, ' ');
            size3D_ = unsignedFrom(words.back());
        } else if (detail::startsWith(line, "LUT_1D_SIZE")) {
            shaper_ = std::string(line);
        } else if (auto rgb = rgbFrom(detail::splitDroppingEmpty(line, ' '))) {
            values_.push_back(*rgb);
        }
    }

    // A 1-D shaper table was declared: its rows and the 3-D table's cannot be told apart.
    const std::optional<std::string> &shaper() const { return shaper_; }

    Cube cube() &&
    {
        return Cube(std::move(title_), domainMin_, domainMax_, size3D_, {}, std::move(values_));
    }

private:
    static std::optional<RGB> domainFrom(std::string_view line)
    {
        auto words = detail::splitDroppingEmpty(line, ' ');
        words.erase(words.begin());
        return rgbFrom(words);
    }

    std::string line_;
    std::optional<std::string> title_;
    std::optional<RGB> domainMin_;
    std::optional<RGB> domainMax_;
    std::optional<std::uint64_t> size3D_;
    std::vector<RGB> values_;
    std::optional<std::string> shaper_;  // the "LUT_1D_SIZE" line
};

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
                parser.consume(line);
            if (reader->readFailed())
                return std::unexpected(ReadError{ReadErrorCode::readFailed, reader->file().string()});
            if (reader->lineTooLong())
                return std::unexpected(ReadError{ReadErrorCode::lineTooLong, reader->file().string()});
            if (parser.shaper())
                return std::unexpected(ReadError{ReadErrorCode::shaperTable, *parser.shaper()});
            return std::move(parser).cube();
        }
        if (!string_)
            return std::unexpected(ReadError{ReadErrorCode::cannotOpen, fileURL_->string()});
    }
    if (string_) {
        std::string_view text = *string_;
        if (detail::startsWith(text, kByteOrderMark))
            text.remove_prefix(kByteOrderMark.size());
        LineParser parser;
        for (std::string_view line : detail::splitDroppingEmpty(text, '\n')) {
            if (!detail::isValidUtf8(line))
                break;
            parser.consume(line);
        }
        if (parser.shaper())
            return std::unexpected(ReadError{ReadErrorCode::shaperTable, *parser.shaper()});
        return std::move(parser).cube();
    }
    return std::unexpected(ReadError{ReadErrorCode::cannotOpen, {}});
}

}  // namespace lutrix
