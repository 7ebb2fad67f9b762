// Writing a finished file without ever replacing one.

#include <Platform/Media/StillImage.h>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace platform::media {

namespace {

// Writes the bytes and starts their way to the disk without waiting for it. No
// fsync: the file is new and replaces nothing, so a power cut before the data is
// down can cost only this file, never one stored before (the rule GLib applies
// to new files), and waiting for the disk would more than double the time of a
// large photo. Starting the write-back now, before the file gets its name,
// makes the data go down with the name on a journalled file system (ext4's
// ordered mode writes the blocks before the metadata that points at them).
bool writeAll(int fd, const Bytes &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    if (!bytes.empty())
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: a failure leaves it to the kernel
    return true;
}

// Where hard links are not available: create the file itself exclusively and
// remove it again when writing fails.
std::expected<void, StillImageError> writeInPlace(const std::filesystem::path &path, const Bytes &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(errno == EEXIST ? StillImageError::fileExists : StillImageError::writeFailed);
    const bool ok = writeAll(fd, bytes);
    if (::close(fd) != 0 || !ok) {
        ::unlink(path.c_str());
        return std::unexpected(StillImageError::writeFailed);
    }
    return {};
}

}  // namespace

std::expected<void, StillImageError> writeFileExclusively(const std::filesystem::path &path, const Bytes &bytes)
{
    if (path.empty() || !path.has_filename())
        return std::unexpected(StillImageError::writeFailed);
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found)
        return std::unexpected(StillImageError::fileExists);
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // A hidden temporary beside the file: ".<name>.XXXXXX".
    std::string hidden(".");
    hidden.append(path.filename().string()).append(".XXXXXX");
    std::string temporary = (folder / hidden).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(StillImageError::writeFailed);
    const bool ok = writeAll(fd, bytes);
    if (::close(fd) != 0 || !ok) {
        ::unlink(temporary.c_str());
        return std::unexpected(StillImageError::writeFailed);
    }
    const int linked = ::link(temporary.c_str(), path.c_str());
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked == 0)
        return {};
    if (linkError == EEXIST)
        return std::unexpected(StillImageError::fileExists);
    if (linkError == EPERM || linkError == EOPNOTSUPP || linkError == EXDEV)
        return writeInPlace(path, bytes);
    return std::unexpected(StillImageError::writeFailed);
}

}  // namespace platform::media
