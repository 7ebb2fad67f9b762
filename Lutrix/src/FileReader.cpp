/*
 * Reads a file chunk by chunk and hands out its delimiter-separated pieces as UTF-8 strings.
 * next() searches the unconsumed tail of buffer_ for the delimiter, reads another chunk when there
 * is none, and passes a completed piece through decode(), which drops a leading byte-order mark
 * and checks the encoding. bufferStart_ marks where that tail begins, and searchFrom_ counts from
 * the tail's start, not the buffer's. Once end of file, a failed read, an overlong line or invalid
 * UTF-8 sets ended_, next() returns nullopt.
 */
#include <Lutrix/FileReader.h>

#include "Io.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace lutrix {

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
}

std::expected<FileReader, std::error_code> FileReader::open(const std::filesystem::path &file,
                                                            std::string_view delimiter, Encoding encoding,
                                                            std::int64_t chunkSize)
{
    // An empty delimiter would match at once and consume nothing, so next() would return empty
    // strings forever.
    if (delimiter.empty())
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const int fd = detail::openForReading(file.c_str());
    if (fd < 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    // The chunk size must be at least 1: a zero-byte read returns 0, which next() takes for the
    // end of the file.
    return FileReader(file, std::string(delimiter), encoding, std::clamp<std::int64_t>(chunkSize, 1, kMaxChunkSize), fd);
}

FileReader::FileReader(std::filesystem::path file, std::string delimiter, Encoding encoding, std::int64_t chunkSize,
                       int fd)
    : file_(std::move(file)), delimiter_(std::move(delimiter)), chunkSize_(chunkSize), encoding_(encoding),
      fileHandle_(fd)
{
}

// The source is left with handle -1, so its destructor closes nothing and its next() returns
// nullopt.
FileReader::FileReader(FileReader &&other) noexcept
    : file_(std::move(other.file_)),
      delimiter_(std::move(other.delimiter_)),
      chunkSize_(other.chunkSize_),
      encoding_(other.encoding_),
      fileHandle_(std::exchange(other.fileHandle_, -1)),
      buffer_(std::move(other.buffer_)),
      bufferStart_(other.bufferStart_),
      searchFrom_(other.searchFrom_),
      atStart_(other.atStart_),
      ended_(other.ended_),
      readFailed_(other.readFailed_),
      maxLineLength_(other.maxLineLength_),
      lineTooLong_(other.lineTooLong_)
{
}

FileReader &FileReader::operator=(FileReader &&other) noexcept
{
    if (this != &other) {
        detail::UniqueFd(fileHandle_).reset();
        file_ = std::move(other.file_);
        delimiter_ = std::move(other.delimiter_);
        chunkSize_ = other.chunkSize_;
        encoding_ = other.encoding_;
        fileHandle_ = std::exchange(other.fileHandle_, -1);
        buffer_ = std::move(other.buffer_);
        bufferStart_ = other.bufferStart_;
        searchFrom_ = other.searchFrom_;
        atStart_ = other.atStart_;
        ended_ = other.ended_;
        readFailed_ = other.readFailed_;
        maxLineLength_ = other.maxLineLength_;
        lineTooLong_ = other.lineTooLong_;
    }
    return *this;
}

FileReader::~FileReader()
{
    detail::UniqueFd(fileHandle_).reset();
}

std::optional<std::string> FileReader::decode(std::string_view bytes)
{
    if (atStart_) {
        // Cleared whether or not a mark is found, so the same bytes opening a later line stay as
        // content.
        atStart_ = false;
        if (detail::startsWith(bytes, kByteOrderMark))
            bytes.remove_prefix(kByteOrderMark.size());
    }
    if (!detail::isValidUtf8(bytes)) {
        ended_ = true;
        return std::nullopt;
    }
    return std::string(bytes);
}

std::optional<std::string> FileReader::next()
{
    if (ended_ || fileHandle_ < 0)
        return std::nullopt;
    for (;;) {
        const std::string_view pending = std::string_view(buffer_).substr(bufferStart_);
        const std::size_t match = pending.find(delimiter_, searchFrom_);
        const std::size_t bound = maxLineLength_ + (atStart_ ? kByteOrderMark.size() : 0);
        // Without a match the whole tail counts as the line so far, which stops a file lacking
        // delimiters from filling memory. A maxLineLength_ of 0 means no limit.
        if (maxLineLength_ > 0 && (match == std::string_view::npos ? pending.size() : match) > bound) {
            // A line past the bound ends the sequence before more of it is read.
            lineTooLong_ = true;
            ended_ = true;
            buffer_.clear();
            bufferStart_ = 0;
            return std::nullopt;
        }
        if (match != std::string_view::npos) {
            const std::string_view line = pending.substr(0, match);
            bufferStart_ += match + delimiter_.size();
            searchFrom_ = 0;
            return decode(line);
        }
        // The delimiter may straddle the next chunk: resume the search just before it.
        searchFrom_ = pending.size() >= delimiter_.size() ? pending.size() - delimiter_.size() + 1 : 0;

        // Drop what was handed out before growing the buffer.
        buffer_.erase(0, bufferStart_);
        // searchFrom_ survives this shift because it is relative to the tail: with a two-byte
        // delimiter and 5 bytes pending it is 4, so the last old byte is searched again with the
        // new chunk.
        bufferStart_ = 0;
        const std::size_t had = buffer_.size();
        buffer_.resize(had + static_cast<std::size_t>(chunkSize_));
        const ssize_t n = detail::readSome(fileHandle_, buffer_.data() + had, static_cast<std::size_t>(chunkSize_));
        buffer_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0) {
            readFailed_ = true;
            ended_ = true;
            buffer_.clear();
            return std::nullopt;
        }
        // Bytes after the last delimiter form a final line, but a file ending in the delimiter
        // adds no empty one.
        if (n == 0) {
            ended_ = true;
            if (buffer_.empty())
                return std::nullopt;
            if (maxLineLength_ > 0 && buffer_.size() > maxLineLength_ + (atStart_ ? kByteOrderMark.size() : 0)) {
                lineTooLong_ = true;
                buffer_.clear();
                return std::nullopt;
            }
            std::string last;
            last.swap(buffer_);
            return decode(last);
        }
    }
}

// Takes the first piece at once, so making an iterator already advances the reader it shares.
FileReader::Iterator::Iterator(FileReader *reader) : reader_(reader)
{
    line_ = reader_->next();
}

FileReader::Iterator &FileReader::Iterator::operator++()
{
    line_ = reader_->next();
    return *this;
}

}  // namespace lutrix
