#pragma once
// The fuzz input as a file the readers can open: one in-memory file for the whole run,
// rewritten for every input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace lutrix::fuzz {

inline const std::string &fuzzFile(const std::uint8_t *data, std::size_t size)
{
    static const int fd = memfd_create("lutrix-fuzz", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0)
        std::abort();
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
        if (n <= 0)
            std::abort();
        written += static_cast<std::size_t>(n);
    }
    return path;
}

}  // namespace lutrix::fuzz
