#pragma once
// System-call boundary of the readers and the rewriter: file descriptors, reads and
// writes that retry on EINTR.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace lutrix::detail {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset();
    // Closes now and says whether closing succeeded.
    bool close();

private:
    int fd_ = -1;
};

// Opens a regular file for reading, close-on-exec, without ever waiting on the
// open (a FIFO or a device is opened non-blocking and refused). -1 on failure with
// errno set: EISDIR for a directory, ENODEV for anything else that is not a
// regular file.
int openForReading(const char *path);
// True for the errno values openForReading gives for what is not a regular file.
bool isNotRegularFileError(int error);
// Reads up to `size` bytes: the count, 0 at the end, -1 on error.
ssize_t readSome(int fd, void *buffer, std::size_t size);
// Writes all `size` bytes; false on error.
bool writeAll(int fd, const void *data, std::size_t size);
// The bytes of the first `size` of a file that are data, its holes left out (all of
// them where the file system cannot tell). Leaves the file offset at 0.
std::uint64_t dataBytes(int fd, std::uint64_t size);

}  // namespace lutrix::detail
