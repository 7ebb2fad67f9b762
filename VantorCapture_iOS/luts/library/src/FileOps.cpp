/*
 * Compares paths by whole components, finds where they really lie on disk, makes folders inside a
 * root and writes files with cleanup after a failure. The path functions build on each other:
 * plainPath feeds relativeBelow, and resolved applies that to canonical paths to tell whether an
 * item lies under a root. The write functions report errno as an error_code and flush the data
 * before they report success.
 */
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

// Later calls such as close or unlink may overwrite errno, so this has to run before them.
std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

// write may take fewer bytes than asked, so the loop goes on with the rest: of 100 bytes with 60
// written, the next call gets the last 40. On false, errno still holds the cause for lastError.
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

// A rename survives a power loss only once the folder's own entry is on disk. This is best effort:
// a folder that cannot be opened is skipped.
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
    // A trailing "/" leaves an empty last component that relativeBelow would count as one more;
    // "/a/b/" becomes "/a/b", while "/" stays as it is.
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
        // "/lib/LUTs2" is not below "/lib/LUTs", though the text begins the same, because the last
        // components differ. An item equal to the root gives an empty path, not none.
        if (itemIt == plainItem.end() || *itemIt != *rootIt)
            return std::nullopt;
    }
    fs::path relative;
    for (; itemIt != plainItem.end(); ++itemIt)
        relative /= *itemIt;
    return relative;
}

namespace {

std::optional<fs::path> resolved(const fs::path &item, const fs::path &root, bool rootCounts)
{
    std::error_code ec;
    const fs::path realRoot = fs::canonical(plainPath(root), ec);
    if (ec)
        return std::nullopt;
    const fs::path plain = plainPath(item);
    if (!plain.is_absolute())
        return std::nullopt;
    fs::path real;
    if (plain == plain.root_path()) {
        real = plain;
    } else {
        // Canonicalising the whole path would replace a final link by its target, and a later
        // delete or rename would then hit that target.
        const fs::path folder = fs::canonical(plain.parent_path(), ec);
        if (ec)
            return std::nullopt;
        real = folder / plain.filename();
    }
    const auto relative = relativeBelow(real, realRoot);
    if (!relative || (relative->empty() && !rootCounts))
        return std::nullopt;
    return real;
}

}  // namespace

std::optional<fs::path> resolvedInside(const fs::path &item, const fs::path &root)
{
    return resolved(item, root, false);
}

std::optional<fs::path> resolvedInsideOrAt(const fs::path &item, const fs::path &root)
{
    return resolved(item, root, true);
}

std::optional<fs::path> makeFolderInside(const fs::path &folder, const fs::path &root)
{
    const auto relative = relativeBelow(folder, root);
    if (!relative)
        return std::nullopt;
    std::error_code ec;
    const fs::path realRoot = fs::canonical(plainPath(root), ec);
    if (ec)
        return std::nullopt;
    fs::path real = realRoot;
    for (const auto &component : *relative) {
        const fs::path next = real / component;
        const auto status = fs::symlink_status(next, ec);
        if (!fs::exists(status)) {
            // create_directory also returns false when the folder exists by now, so one made in
            // the meantime is accepted; a link put there is not.
            if (!fs::create_directory(next, ec) && !fs::is_directory(fs::symlink_status(next, ec)))
                return std::nullopt;
            real = next;
        } else if (fs::is_symlink(status)) {
            const fs::path target = fs::canonical(next, ec);
            if (ec || !fs::is_directory(target, ec) || !relativeBelow(target, realRoot))
                return std::nullopt;
            real = target;
        } else if (fs::is_directory(status)) {
            real = next;
        } else {
            return std::nullopt;
        }
    }
    return real;
}

std::error_code copyToNewFile(const fs::path &source, const fs::path &target)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0)
        return lastError();
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        // info starts zeroed, so after a failed fstat it does not look like a directory and the
        // result is EINVAL.
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(in);
        return std::error_code(error, std::generic_category());
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // No unlink here: the name may belong to someone else. Once this open succeeds, the target is
    // this call's own to remove.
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
    // fsync and close can report write errors that write did not; the first error found is the one
    // kept.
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
    // The temporary lies in the same folder because rename cannot cross file systems. For "a.json"
    // the pattern is ".a.json.XXXXXX", whose last six characters mkstemp fills in.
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
    // mkstemp creates the file readable by its owner only.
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
