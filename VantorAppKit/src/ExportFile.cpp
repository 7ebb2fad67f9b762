#include <VantorAppKit/ExportFile.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace appkit {

namespace {

constexpr std::string_view kPartialSuffix = ".partial";
constexpr int kMaxClaimAttempts = 16;

std::unexpected<ExportFailure> failure(ExportError code, const std::filesystem::path &path, int error)
{
    return std::unexpected(ExportFailure{code, fmt::format("{}: {}", path.string(), std::strerror(error))});
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` still names the file open as `fd`.
bool stillNamed(const std::filesystem::path &path, int fd)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(open, named);
}

// Gives the file at `from` the name `to` as well, unless `to` exists (then
// EEXIST), then drops `from`: a hard link is made atomically or not at all, on
// every file system a temporary folder lives on (NFS too), and the file stays
// the same (so does its lock). A crash between the two steps leaves the file
// under both names; the old one is then a stale partial.
int moveNoReplace(const std::filesystem::path &from, const std::filesystem::path &to)
{
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

// Removes the partial at `path` when no live export holds it; true when it is
// gone (also when it was already).
bool removeIfStale(const std::filesystem::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT;
    struct stat info {};
    bool removed = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Its export is gone. Still under that name (not renamed by a commit, nor
        // replaced by a new claim since it was opened)?
        if (stillNamed(path, fd))
            removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
        else
            removed = true;
    }
    ::close(fd);
    return removed;
}

std::filesystem::path folderOf(const std::filesystem::path &url)
{
    const auto folder = url.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

std::filesystem::path ExportFile::partialPath(const std::filesystem::path &url)
{
    return folderOf(url) / fmt::format(".{}{}", url.filename().string(), kPartialSuffix);
}

std::expected<std::shared_ptr<ExportFile>, ExportFailure> ExportFile::claim(const std::filesystem::path &url,
                                                                           bool *taken)
{
    static std::atomic<unsigned> counter{0};
    if (taken)
        *taken = false;
    auto isTaken = [&]() -> std::unexpected<ExportFailure> {
        if (taken)
            *taken = true;
        return failure(ExportError::cannotCreateFile, url, EEXIST);
    };
    if (url.filename().empty())
        return failure(ExportError::cannotCreateFile, url, EISDIR);
    const auto partial = partialPath(url);
    for (int attempt = 0; attempt < kMaxClaimAttempts; ++attempt) {
        struct stat info {};
        if (::lstat(url.c_str(), &info) == 0)
            return isTaken();
        if (errno != ENOENT)
            return failure(ExportError::cannotCreateFile, url, errno);
        // Made under a private name and locked first, then moved to the partial's
        // name: the partial is never seen unlocked while its export lives.
        const auto staging = folderOf(url) / fmt::format(".{}.claim-{}-{}{}", url.filename().string(), ::getpid(),
                                                         counter.fetch_add(1), kPartialSuffix);
        const int fd = ::open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failure(ExportError::cannotCreateFile, url, errno);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::unlink(staging.c_str());
            ::close(fd);
            return failure(ExportError::cannotCreateFile, staging, error);
        }
        const int moved = moveNoReplace(staging, partial);
        if (moved == 0) {
            std::shared_ptr<ExportFile> file(new ExportFile(url, partial, fd));
            // A file may have come under the final name meanwhile.
            if (::lstat(url.c_str(), &info) == 0)
                return isTaken();  // the destructor removes the partial
            return file;
        }
        ::unlink(staging.c_str());
        ::close(fd);
        if (moved != EEXIST)
            return failure(ExportError::cannotCreateFile, partial, moved);
        // Another export's partial: a live one takes the name, a dead one goes.
        if (!removeIfStale(partial))
            return isTaken();
    }
    return isTaken();
}

int ExportFile::removeStale(const std::filesystem::path &folder)
{
    int removed = 0;
    std::error_code error;
    std::vector<std::filesystem::path> partials;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() > kPartialSuffix.size() + 1 && name.front() == '.' && name.ends_with(kPartialSuffix))
            partials.push_back(it->path());
    }
    for (const auto &partial : partials) {
        struct stat info {};
        if (::lstat(partial.c_str(), &info) == 0 && S_ISREG(info.st_mode) && removeIfStale(partial))
            ++removed;
    }
    return removed;
}

ExportFile::~ExportFile()
{
    if (fd_ < 0)
        return;
    if (!committed_ && stillNamed(partial_, fd_))
        ::unlink(partial_.c_str());
    ::close(fd_);
}

std::expected<void, ExportFailure> ExportFile::commit()
{
    if (committed_)
        return {};
    if (fd_ < 0)
        return failure(ExportError::writeFailed, partial_, EBADF);
    if (::fsync(fd_) != 0)
        return failure(ExportError::writeFailed, partial_, errno);
    if (const int moved = moveNoReplace(partial_, url_); moved != 0)
        return failure(moved == EEXIST ? ExportError::cannotCreateFile : ExportError::writeFailed, url_, moved);
    // The new name on the disk too. A file system that cannot sync folders
    // (EINVAL) has nothing more to do.
    const int folder = ::open(folderOf(url_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int synced = folder < 0 ? errno : (::fsync(folder) == 0 ? 0 : errno);
    if (folder >= 0)
        ::close(folder);
    if (synced != 0 && synced != EINVAL) {
        // Not known to be kept: not handed out as finished.
        ::unlink(url_.c_str());
        return failure(ExportError::writeFailed, folderOf(url_), synced);
    }
    committed_ = true;
    ::close(fd_);
    fd_ = -1;
    return {};
}

}  // namespace appkit
