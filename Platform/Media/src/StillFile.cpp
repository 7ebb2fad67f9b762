// Writing a finished file without ever replacing one.

#include <Platform/Media/NewFile.h>
#include <Platform/Media/StillImage.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <span>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::media {

namespace {

// Every new file is created with this mode: the umask (and a folder's default
// ACL) decide what it becomes, as for any other program's new file.
constexpr mode_t kNewFileMode = 0666;

// Writes the bytes and starts their way to the disk. Without `synced` it does not
// wait: the file is new and replaces nothing, so a power cut before the data is
// down can cost only this file, never one stored before (the rule GLib applies
// to new files), and waiting for the disk would more than double the time of a
// large photo. Starting the write-back now, before the file gets its name,
// makes the data go down with the name on a journalled file system (ext4's
// ordered mode writes the blocks before the metadata that points at them).
// Answers 0 or the errno of the failing write.
int writeAll(int fd, std::span<const std::uint8_t> bytes, FileDurability durability)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += std::size_t(n);
    }
    if (durability == FileDurability::synced)
        return ::fsync(fd) == 0 ? 0 : errno;
    if (!bytes.empty())
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: a failure leaves it to the kernel
    return 0;
}

// Writes and closes `fd`; answers 0 or the first errno.
int writeAndClose(int fd, std::span<const std::uint8_t> bytes, FileDurability durability)
{
    const int written = writeAll(fd, bytes, durability);
    const int closed = ::close(fd) == 0 ? 0 : errno;
    return written ? written : closed;
}

// Where hard links are not available: create the file itself exclusively and
// remove it again when writing fails.
std::expected<void, int> writeInPlace(const std::filesystem::path &path, std::span<const std::uint8_t> bytes,
                                      FileDurability durability)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd < 0)
        return std::unexpected(errno);
    if (const int e = writeAndClose(fd, bytes, durability)) {
        ::unlink(path.c_str());
        return std::unexpected(e);
    }
    return {};
}

constexpr std::string_view kTemporaryPrefix = ".vantor-";
constexpr std::size_t kTemporaryRandomLetters = 12;
constexpr char kTemporaryLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A hidden temporary in `folder`, created exclusively with the new-file mode:
// ".vantor-" and 12 random letters and digits, so that its name stays short
// whatever the photo's name (a 255-byte name is legal, a longer temporary is not).
int createTemporary(const std::filesystem::path &folder, std::string &name)
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string hidden(kTemporaryPrefix);
        for (std::size_t i = 0; i < kTemporaryRandomLetters; ++i)
            hidden += kTemporaryLetters[random() % (sizeof kTemporaryLetters - 1)];
        name = (folder / hidden).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

std::string text(const FileWriteError &error)
{
    std::string out = text(error.error);
    if (error.systemError != 0 && error.error != StillImageError::fileExists) {
        out.pop_back();  // the full stop
        out.append(": ").append(std::strerror(error.systemError)).append(".");
    }
    return out;
}

std::expected<void, int> writeNewFileWhole(const std::filesystem::path &path, std::span<const std::uint8_t> bytes,
                                           FileDurability durability)
{
    if (path.empty() || !path.has_filename())
        return std::unexpected(EINVAL);
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0)
        return std::unexpected(EEXIST);
    if (errno != ENOENT)  // no permission to look, a name too long, a file where a folder should be …
        return std::unexpected(errno);
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary;
    const int fd = createTemporary(folder, temporary);
    if (fd < 0)
        return std::unexpected(errno);
    if (const int e = writeAndClose(fd, bytes, durability)) {
        ::unlink(temporary.c_str());
        return std::unexpected(e);
    }
    const int linked = ::link(temporary.c_str(), path.c_str());
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked == 0)
        return {};
    if (linkError == EPERM || linkError == EOPNOTSUPP || linkError == EXDEV)
        return writeInPlace(path, bytes, durability);
    return std::unexpected(linkError);
}

int createNewFileTemporary(const std::filesystem::path &folder, std::string &name)
{
    return createTemporary(folder, name);
}

bool isNewFileTemporaryName(std::string_view name)
{
    if (!name.starts_with(kTemporaryPrefix) || name.size() != kTemporaryPrefix.size() + kTemporaryRandomLetters)
        return false;
    const std::string_view letters(kTemporaryLetters, sizeof kTemporaryLetters - 1);
    return name.substr(kTemporaryPrefix.size()).find_first_not_of(letters) == std::string_view::npos;
}

std::expected<void, FileWriteError> writeFileExclusively(const std::filesystem::path &path, const Bytes &bytes)
{
    auto written = writeNewFileWhole(path, bytes);
    if (written)
        return {};
    const int e = written.error();
    return std::unexpected(FileWriteError{e == EEXIST ? StillImageError::fileExists : StillImageError::writeFailed, e});
}

}  // namespace platform::media
