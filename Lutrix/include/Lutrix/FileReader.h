#pragma once
// A file as a sequence of text lines, read in fixed-size chunks so that a large file is
// never held whole: at most one chunk plus the unfinished line is in memory.
//
// The reader is its own iterator: iterating consumes it, and a second iteration goes on
// where the first stopped. Lines are split at the delimiter, which is dropped; a file
// that ends with the delimiter gives no empty last line; empty lines in the middle come
// out as empty texts. A UTF-8 byte-order mark at the start of the file is not part of
// the first line. A line that is not valid text in the encoding ends the sequence
// there; so does a read error, which `readFailed()` then reports, and a line longer
// than a bound set with setMaxLineLength(), which `lineTooLong()` reports.
//
// Thread rules: one thread at a time.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace lutrix {

class FileReader {
public:
    enum class Encoding : std::uint8_t { utf8 };
    static constexpr std::int64_t kMaxChunkSize = 16 * 1024 * 1024;

    // Opens `file` for reading. Fails with the system's error when the file cannot be
    // opened, and with std::errc::invalid_argument for an empty delimiter. The chunk
    // size is held between 1 byte and kMaxChunkSize.
    static std::expected<FileReader, std::error_code> open(const std::filesystem::path &file,
                                                           std::string_view delimiter = "\n",
                                                           Encoding encoding = Encoding::utf8,
                                                           std::int64_t chunkSize = 4096);

    FileReader(FileReader &&other) noexcept;
    FileReader &operator=(FileReader &&other) noexcept;
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;
    ~FileReader();  // closes the file; an error on closing is ignored

    // The next line, or nothing at the end of the sequence.
    std::optional<std::string> next();

    // True when the sequence ended on a read error rather than at the end of the file.
    bool readFailed() const { return readFailed_; }

    // Lines longer than `bytes` (0: no bound, the default) end the sequence without
    // being held whole; lineTooLong() then says so.
    void setMaxLineLength(std::size_t bytes) { maxLineLength_ = bytes; }
    bool lineTooLong() const { return lineTooLong_; }

    const std::filesystem::path &file() const { return file_; }
    const std::string &delimiter() const { return delimiter_; }
    std::int64_t chunkSize() const { return chunkSize_; }
    Encoding encoding() const { return encoding_; }

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        const std::string &operator*() const { return *line_; }
        const std::string *operator->() const { return &*line_; }
        Iterator &operator++();
        void operator++(int) { ++*this; }
        friend bool operator==(const Iterator &it, std::default_sentinel_t) { return !it.line_; }

    private:
        friend class FileReader;
        explicit Iterator(FileReader *reader);
        FileReader *reader_ = nullptr;
        std::optional<std::string> line_;
    };

    // The reader itself, at its current position.
    Iterator begin() { return Iterator(this); }
    std::default_sentinel_t end() { return {}; }

private:
    FileReader(std::filesystem::path file, std::string delimiter, Encoding encoding, std::int64_t chunkSize, int fd);
    std::optional<std::string> decode(std::string_view bytes);

    std::filesystem::path file_;
    std::string delimiter_;
    std::int64_t chunkSize_ = 4096;
    Encoding encoding_ = Encoding::utf8;
    int fileHandle_ = -1;
    std::string buffer_;         // bytes read and not yet handed out start at bufferStart_
    std::size_t bufferStart_ = 0;
    std::size_t searchFrom_ = 0;  // where the delimiter search resumes, relative to bufferStart_
    bool atStart_ = true;         // the next line is the file's first
    bool ended_ = false;
    bool readFailed_ = false;
    std::size_t maxLineLength_ = 0;
    bool lineTooLong_ = false;
};

}  // namespace lutrix
