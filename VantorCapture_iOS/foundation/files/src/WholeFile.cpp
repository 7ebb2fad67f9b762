/*
 * Reads a file into memory up to a size limit, and replaces a file in one step through a temporary
 * beside it. writeWholeFile puts the writer's process id into the temporary's name;
 * removeLeftoverTemporaries parses that id back and deletes files whose writer has ended. The
 * name's format is thus shared by both functions and must change in both together. Errors are
 * returned as text without the path.
 */
#include <App/Files/WholeFile.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

namespace {

std::string systemMessage(int error) { return std::system_category().message(error); }

}  // namespace

std::expected<std::string, std::string> readWholeFile(const fs::path &path, std::uintmax_t limit)
{
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the fstat check then
    // refuses anything but a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::unexpected(systemMessage(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(std::string("not a plain file"));
    }
    // An early refusal by the reported size. The loop checks again, since the file can grow while
    // it is read; exactly limit bytes are still accepted.
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        ::close(fd);
        return std::unexpected("larger than " + std::to_string(limit) + " bytes");
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(systemMessage(error));
        }
        if (n == 0)
            break;
        bytes.append(buffer, std::size_t(n));
        if (bytes.size() > limit) {
            ::close(fd);
            return std::unexpected("larger than " + std::to_string(limit) + " bytes");
        }
    }
    ::close(fd);
    return bytes;
}

std::expected<void, std::string> writeWholeFile(const fs::path &path, std::string_view bytes, std::string_view prefix)
{
    // The process id separates processes and the atomic counter separates calls within one, so
    // concurrent writers get different temporaries.
    static std::atomic<unsigned> counter{0};
    const fs::path folder = path.parent_path();
    // It must sit in the target's folder: rename cannot cross file systems. The result keeps the
    // temporary's 0600 mode, whatever the replaced file had.
    const fs::path temporary =
        folder / (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(systemMessage(errno));
    auto fail = [&](int error) -> std::expected<void, std::string> {
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(systemMessage(error));
    };
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        rest.remove_prefix(std::size_t(n));
    }
    // Flushed before the rename, so that after a crash the final name does not point at data that
    // never reached the disk.
    if (::fsync(fd) != 0)
        return fail(errno);
    // fail is not used from here on, because it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(systemMessage(error));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(systemMessage(error));
    }
    // Syncing the folder makes the rename itself durable. It is best effort: the new file is
    // already in place, so a failure here is not reported.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::size_t removeLeftoverTemporaries(const fs::path &folder, std::string_view prefix)
{
    // "<prefix>-<pid>-<n>.tmp", as writeWholeFile names them.
    const auto writer = [&](std::string_view name) -> std::optional<pid_t> {
        if (!name.starts_with(prefix) || !name.ends_with(".tmp"))
            return std::nullopt;
        name.remove_prefix(prefix.size());
        name.remove_suffix(4);
        // With prefix ".p", ".p-1234-0.tmp" is now "-1234-0"; the search from 1 skips the leading
        // dash and finds the one at 5, leaving "1234" as the id.
        const auto dash = name.find('-', 1);
        if (!name.starts_with('-') || dash == std::string_view::npos || dash + 1 == name.size() ||
            name.find_first_not_of("0123456789", dash + 1) != std::string_view::npos)
            return std::nullopt;
        pid_t pid = 0;
        const auto digits = name.substr(1, dash - 1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        // Overflow and stray characters are refused, and so is zero, which kill would take as the
        // caller's own process group.
        if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0)
            return std::nullopt;
        return pid;
    };
    // Signal 0 only probes. EPERM means the process exists but belongs to someone else, so its
    // file stays.
    const auto running = [](pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; };
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so that trouble with one entry does not end the walk. A folder that
        // cannot be opened sets ec and gives 0.
        std::error_code e;
        if (!it->is_regular_file(e))
            continue;
        if (const auto pid = writer(it->path().filename().native()); pid && !running(*pid) && fs::remove(it->path(), e))
            ++removed;
    }
    return removed;
}

}  // namespace app
