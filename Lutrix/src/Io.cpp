/*
 * Wraps the POSIX calls that open, read, write and close descriptors, and measures how much of a
 * file is data. UniqueFd owns one descriptor, with -1 for none, while the functions that take a
 * descriptor only borrow it. openForReading, readSome and writeAll report failure in their return
 * value and leave the cause in errno.
 */
#include "Io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lutrix::detail {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool UniqueFd::close()
{
    // Ownership is given up before closing, so the destructor won't close the same number again
    // even if this close fails. Holding nothing counts as success.
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
}

int openForReading(const char *path)
{
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        // Set after the close, which may itself change errno.
        errno = error;
        return -1;
    }
    // Reads of a regular file never wait on O_NONBLOCK; clear it all the same.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool isNotRegularFileError(int error)
{
    return error == EISDIR || error == ENODEV;
}

ssize_t readSome(int fd, void *buffer, std::size_t size)
{
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool writeAll(int fd, const void *data, std::size_t size)
{
    const auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::uint64_t dataBytes(int fd, std::uint64_t size)
{
    std::uint64_t total = 0;
    off_t at = 0;
    while (static_cast<std::uint64_t>(at) < size) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) {
            if (errno != ENXIO)  // ENXIO: only a hole is left
                total = size;    // cannot tell
            break;
        }
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0) {
            total = size;
            break;
        }
        // Clips a data run that crosses `size`: with size 10000 and data at 0-4096 and 8192-12288,
        // the sum is 4096 + 1808 = 5904.
        total += static_cast<std::uint64_t>(std::min<off_t>(hole, off_t(size)) - data);
        at = hole;
    }
    ::lseek(fd, 0, SEEK_SET);
    return std::min(total, size);
}

}  // namespace lutrix::detail
