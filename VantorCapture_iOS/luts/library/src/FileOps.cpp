#include "FileOps.h"

#include <App/LutLibrary/LUTRecords.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace app::detail {

namespace fs = std::filesystem;

namespace {

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void syncFolder(const fs::path &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

fs::path plainPath(const fs::path &path)
{
    fs::path normal = standardizedFilePath(path);
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

std::optional<fs::path> relativeBelow(const fs::path &item, const fs::path &root)
{
    const fs::path plainItem = plainPath(item);
    const fs::path plainRoot = plainPath(root);
    auto itemIt = plainItem.begin();
    for (auto rootIt = plainRoot.begin(); rootIt != plainRoot.end(); ++rootIt, ++itemIt) {
        if (itemIt == plainItem.end() || *itemIt != *rootIt)
            return std::nullopt;
    }
    fs::path relative;
    for (; itemIt != plainItem.end(); ++itemIt)
        relative /= *itemIt;
    return relative;
}

std::error_code copyToNewFile(const fs::path &source, const fs::path &target)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return lastError();
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const auto error = lastError();
        ::close(in);
        return error;
    }
    std::error_code error;
    std::array<char, 1 << 16> buffer;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = lastError();
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(got))) {
            error = lastError();
            break;
        }
    }
    if (!error && ::fsync(out) != 0)
        error = lastError();
    if (::close(out) != 0 && !error)
        error = lastError();
    ::close(in);
    if (error)
        ::unlink(target.c_str());
    return error;
}

std::error_code writeAtomically(const fs::path &file, std::string_view contents)
{
    fs::path temporary = file.parent_path() / ".";
    temporary += file.filename();
    temporary += ".XXXXXX";
    std::string pattern = temporary.string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return lastError();
    std::error_code error;
    if (!writeAll(fd, contents.data(), contents.size()) || ::fsync(fd) != 0)
        error = lastError();
    if (::fchmod(fd, 0644) != 0 && !error)
        error = lastError();
    if (::close(fd) != 0 && !error)
        error = lastError();
    if (!error && ::rename(pattern.c_str(), file.c_str()) != 0)
        error = lastError();
    if (error) {
        ::unlink(pattern.c_str());
        return error;
    }
    syncFolder(file.parent_path());
    return {};
}

}  // namespace app::detail
