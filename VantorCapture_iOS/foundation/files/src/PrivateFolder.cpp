/*
 * Makes owner-only folders with random names, writes new files readable by the owner alone, and
 * deletes such folders again. makePrivateFolder asks privateFolderParent for a place unless it is
 * given one. removePrivateFolder accepts only names of the shape makePrivateFolder produces, so
 * both calls need the same prefix. Failures to make or write come back as values carrying the path
 * and the system's message.
 */
#include <App/Files/PrivateFolder.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace fs = std::filesystem;

fs::path privateFolderParent()
{
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && fs::path(runtime).is_absolute()) {
        struct stat st {};
        // lstat does not follow links, so a symlink is refused here. Mode 0700 passes; 0750 falls
        // through to the temporary folder.
        if (::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            (st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
            return runtime;
    }
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : temporary;
}

std::expected<fs::path, std::string> makePrivateFolder(std::string_view prefix, const std::optional<fs::path> &parent)
{
    // mkdtemp overwrites the six X's in this buffer, so pattern holds the real path afterwards.
    std::string pattern = ((parent ? *parent : privateFolderParent()) / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp makes the folder 0700 whatever the umask.
    if (!::mkdtemp(pattern.data()))
        return std::unexpected(std::string("cannot make a folder at ") + pattern + ": " + std::strerror(errno));
    return fs::path(pattern);
}

std::expected<void, std::string> writePrivateFile(const fs::path &path, std::span<const std::uint8_t> bytes)
{
    // O_EXCL fails on an existing name, so the unlinks below act on a file this call created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(path.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Copied first, because close and unlink may change errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return std::unexpected(path.string() + ": " + why);
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(path.c_str());
        return std::unexpected(path.string() + ": " + why);
    }
    return {};
}

bool removePrivateFolder(const fs::path &folder, std::string_view prefix)
{
    const std::string name = folder.filename().string();
    // The dash and six characters make 7: prefix "cap" needs a name of 10, such as "cap-a1B2c3".
    if (name.size() != prefix.size() + 7 || !name.starts_with(std::string(prefix) + "-"))
        return false;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return false;
    // On an error remove_all returns the largest count, which is also above zero, so ec has to be
    // checked too.
    return fs::remove_all(folder, ec) > 0 && !ec;
}

}  // namespace app
