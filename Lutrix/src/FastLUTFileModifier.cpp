#include <Lutrix/FastLUTFileModifier.h>

#include "Io.h"
#include "Text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace lutrix {

namespace {

namespace fs = std::filesystem;

bool holdsLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Buffered output to a descriptor; the first failed write sticks.
class Output {
public:
    explicit Output(int fd) : fd_(fd), buffer_(new char[kSize]) {}

    void write(std::string_view bytes)
    {
        if (failed_)
            return;
        if (used_ + bytes.size() > kSize && !flush())
            return;
        if (bytes.size() >= kSize) {
            failed_ = !detail::writeAll(fd_, bytes.data(), bytes.size());
            return;
        }
        std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }

    bool flush()
    {
        if (!failed_ && used_ > 0)
            failed_ = !detail::writeAll(fd_, buffer_.get(), used_);
        used_ = 0;
        return !failed_;
    }

private:
    static constexpr std::size_t kSize = 64 * 1024;
    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

// Buffered input from a descriptor, looked at line by line without holding whole lines.
class Input {
public:
    Input(int fd, std::size_t size) : fd_(fd), size_(size), buffer_(new char[size]) {}

    // Makes at least `need` bytes of the current line visible (fewer when the line or the
    // file ends first). False on a read error.
    bool peek(std::size_t need)
    {
        while (!atEnd_ && end_ - begin_ < need && !std::memchr(data(), '\n', end_ - begin_))
            if (!fill())
                return false;
        return true;
    }

    // What is visible of the current line, up to and with its line feed.
    std::string_view head() const
    {
        const auto *newline = static_cast<const char *>(std::memchr(data(), '\n', end_ - begin_));
        return {data(), newline ? static_cast<std::size_t>(newline - data()) + 1 : end_ - begin_};
    }

    bool exhausted() const { return atEnd_ && begin_ == end_; }

    // Passes over `count` visible bytes of the current line.
    void skip(std::size_t count) { begin_ += std::min(count, end_ - begin_); }

    // Passes the rest of the current line, with its line feed, to `sink` (which may be
    // empty, to drop it). False on a read error.
    template<typename Sink>
    bool takeLine(Sink &&sink)
    {
        for (;;) {
            const auto *newline = static_cast<const char *>(std::memchr(data(), '\n', end_ - begin_));
            if (newline) {
                const auto length = static_cast<std::size_t>(newline - data()) + 1;
                sink(std::string_view(data(), length));
                begin_ += length;
                return true;
            }
            sink(std::string_view(data(), end_ - begin_));
            begin_ = end_;
            if (atEnd_)
                return true;
            if (!fill())
                return false;
            if (exhausted())
                return true;
        }
    }

private:
    const char *data() const { return buffer_.get() + begin_; }

    bool fill()
    {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        const ssize_t n = detail::readSome(fd_, buffer_.get() + end_, size_ - end_);
        if (n < 0)
            return false;
        if (n == 0)
            atEnd_ = true;
        end_ += static_cast<std::size_t>(n);
        return true;
    }

    int fd_;
    std::size_t size_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
};

// Copies `source` to `out` with the tag line set, replaced or removed.
bool copyWithTag(int source, Output &out, std::string_view tag, const std::optional<std::string> &value)
{
    std::string plainPrefix = "#";
    plainPrefix += tag;
    std::string spacedPrefix = "# ";
    spacedPrefix += tag;
    std::string tagLine;
    if (value) {
        tagLine = plainPrefix;
        tagLine += ' ';
        tagLine += *value;
        tagLine += '\n';
    }
    const auto write = [&out](std::string_view bytes) { out.write(bytes); };
    const auto drop = [](std::string_view) {};

    Input in(source, std::max<std::size_t>(64 * 1024, 2 * spacedPrefix.size()));
    // A byte-order mark stays first in the file and is no part of the first line, as
    // for the readers: a tag line behind it is found like any other.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (!in.peek(kByteOrderMark.size()))
        return false;
    if (!in.exhausted() && detail::startsWith(in.head(), kByteOrderMark)) {
        out.write(kByteOrderMark);
        in.skip(kByteOrderMark.size());
    }
    bool done = false;
    for (;;) {
        if (!in.peek(spacedPrefix.size()))
            return false;
        if (in.exhausted())
            return true;
        const std::string_view head = in.head();
        bool keep = true;
        if (!done) {
            if (detail::startsWith(head, plainPrefix) || detail::startsWith(head, spacedPrefix)) {
                keep = false;
                if (value) {
                    out.write(tagLine);
                    done = true;
                }
            } else if (value && detail::isAsciiDigit(head.front())) {
                out.write(tagLine);
                done = true;
            }
        }
        if (!(keep ? in.takeLine(write) : in.takeLine(drop)))
            return false;
    }
}

void syncFolder(const fs::path &folder)
{
    detail::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

}  // namespace

bool FastLUTFileModifier::modifyLUTFile(const fs::path &source, const fs::path &destination,
                                        std::string_view commentTag, const std::optional<std::string> &newValue)
{
    // A line break in the tag or value would add lines of its own to the file.
    if (commentTag.empty() || holdsLineBreak(commentTag) || (newValue && holdsLineBreak(*newValue)))
        return false;

    detail::UniqueFd in(detail::openForReading(source.c_str()));
    if (!in)
        return false;

    // Replace what a symbolic link points at, not the link.
    std::error_code error;
    fs::path target = destination;
    if (fs::is_symlink(destination, error)) {
        target = fs::canonical(destination, error);
        if (error)
            return false;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string name = ".";
    name += target.filename().string();
    name += ".XXXXXX";
    std::string temporary = (folder / name).string();
    detail::UniqueFd out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out)
        return false;

    // The new file keeps the destination's permissions, or the source's for a new file.
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 || ::fstat(in.get(), &info) == 0)
        ::fchmod(out.get(), info.st_mode & 07777);

    Output output(out.get());
    bool ok = copyWithTag(in.get(), output, commentTag, newValue);
    ok = output.flush() && ok;
    ok = ok && ::fsync(out.get()) == 0;
    ok = out.close() && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

}  // namespace lutrix
