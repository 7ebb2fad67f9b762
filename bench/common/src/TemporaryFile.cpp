/*
 * Creates an empty file under a unique name and owns it by its path: whichever object holds a
 * non-empty path_ removes the file on destruction.
 */
#include <Bench/TemporaryFile.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace bench {

TemporaryFile::TemporaryFile(const std::string &stem, const std::string &suffix)
{
    const std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string() + suffix;
    // mkstemps overwrites the X's in place, so it needs a writable, terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        throw std::runtime_error("cannot make a temporary file " + pattern + ": " + std::strerror(errno));
    ::close(fd);
    path_ = name.data();
}

TemporaryFile::TemporaryFile(TemporaryFile &&other) noexcept : path_(std::move(other.path_))
{
    // Without this the moved-from object could still delete the file.
    other.path_.clear();
}

TemporaryFile::~TemporaryFile()
{
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove(path_, ignored);
}

}  // namespace bench
