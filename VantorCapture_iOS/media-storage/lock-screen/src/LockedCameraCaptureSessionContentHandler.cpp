#include <App/LockScreen/LockedCameraCaptureSessionContentHandler.h>
#include <App/LockScreen/LockedCameraCaptureManager.h>

#include <App/Logging/OSLogging.h>
#include <App/MediaStorage/CameraRollData.h>
#include <App/MediaStorage/MediaRecovery.h>
#include <App/MediaStorage/StorageProviders.h>
#include <App/Services/OutsideServices.h>
#include <Platform/Dispatch/Dispatch.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <cstring>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace app {

namespace fs = std::filesystem;
using platform::dispatch::Queue;

namespace {

const platform::log::Logger &intakeLog() { return OSLogging::lockScreen(); }

// Moves `from` into `folder` under its own name or, when that is taken, the first
// free numbered one; never over an existing item.
std::expected<fs::path, std::string> moveWithoutReplacing(const fs::path &from, const fs::path &folder, bool isFolder)
{
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const fs::path to = folder / numberedName(from.filename(), attempt, isFolder);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return to;
        if (errno != EEXIST && errno != ENOTEMPTY)
            return std::unexpected(std::system_category().message(errno));
    }
    return std::unexpected(std::string("no free name"));
}

// Moves each item into `folder` (logging `failure` with the error of each one that
// could not go); true when all went.
bool moveAll(const std::vector<fs::path> &items, const fs::path &folder, bool areFolders,
             std::string_view failure)
{
    bool result = true;
    for (const auto &item : items) {
        auto moved = moveWithoutReplacing(item, folder, areFolders);
        if (!moved) {
            intakeLog().error("{}{}", failure, moved.error());
            result = false;
        } else if (moved->filename() != item.filename()) {
            intakeLog().notice("{} kept as {}: the name was taken", item.filename().string(),
                               moved->filename().string());
        }
    }
    return result;
}

// Closes a descriptor when it goes.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string_view kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISDIR(mode))
        return "a folder";
    return "not a regular file";
}

// Why the folder open as `dir` (named `where` in messages) holds something the
// locked session never writes, or none. Only folders and regular files may be
// there, nothing is followed (a link is refused, not read), and "media" holds
// regular files alone. Deeper than a time-lapse's frames is refused too.
std::optional<std::string> refusedEntry(int dir, const std::string &where, int depth)
{
    if (depth > 3)
        return fmt::format("{} is nested deeper than a session writes", where);
    const int listed = ::dup(dir);
    DIR *stream = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!stream) {
        if (listed >= 0)
            ::close(listed);
        return fmt::format("{} cannot be listed: {}", where, std::strerror(errno));
    }
    std::optional<std::string> refused;
    while (!refused) {
        errno = 0;
        const dirent *entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0)
                refused = fmt::format("{} cannot be listed: {}", where, std::strerror(errno));
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = where.empty() ? name : where + "/" + name;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            refused = fmt::format("{} cannot be read: {}", path, std::strerror(errno));
        } else if (S_ISREG(st.st_mode)) {
            continue;
        } else if (!S_ISDIR(st.st_mode) || where == "media") {
            refused = fmt::format("{} is {}", path, kindOf(st.st_mode));
        } else {
            Descriptor inner(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            refused = inner.fd < 0 ? fmt::format("{} cannot be opened: {}", path, std::strerror(errno))
                                   : refusedEntry(inner.fd, path, depth + 1);
        }
    }
    ::closedir(stream);
    return refused;
}

}  // namespace

fs::path numberedName(const fs::path &name, int number, bool isFolder)
{
    if (number == 0)
        return name;
    const std::string stem = isFolder ? name.string() : name.stem().string();
    const std::string ext = isFolder ? std::string() : name.extension().string();
    return stem + "_" + std::to_string(number) + ext;
}

std::shared_ptr<LockedCameraCaptureSessionContentHandler> LockedCameraCaptureSessionContentHandler::make(
    std::shared_ptr<LockedCameraCaptureManager> manager, CameraRollFilenameFormat filenameFormat, Folders folders,
    std::shared_ptr<CameraRollData> cameraRoll)
{
    std::shared_ptr<LockedCameraCaptureSessionContentHandler> handler(new LockedCameraCaptureSessionContentHandler());
    handler->manager_ = std::move(manager);
    handler->filenameFormat_ = filenameFormat;
    handler->folders_ = std::move(folders);
    handler->cameraRoll_ = std::move(cameraRoll);
    handler->queue_ = Queue::makeSerial("com.vantor.capture.lockedCaptureIntake");
    return handler;
}

void LockedCameraCaptureSessionContentHandler::start()
{
    std::weak_ptr<LockedCameraCaptureSessionContentHandler> weak = weak_from_this();
    queue_->async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        intakeLog().notice("Started handling lock screen session contents");
        for (const auto &url : self->manager_->contentURLs())
            self->handleSessionContent(url);
    });
    // The stream's updates queue behind the first pass, so folders go one at a time.
    manager_->setUpdateHandler([weak, queue = queue_](const LockedCameraCaptureUpdate &update) {
        if (update.kind == LockedCameraCaptureUpdate::Kind::initial)
            return;
        queue->async([weak, update] {
            auto self = weak.lock();
            if (!self)
                return;
            for (const auto &url : update.urls) {
                if (update.kind == LockedCameraCaptureUpdate::Kind::added) {
                    intakeLog().notice("Handling added session URL");
                    self->handleSessionContent(url);
                } else {
                    intakeLog().notice("Removed session URL");
                }
            }
        });
    });
}

void LockedCameraCaptureSessionContentHandler::handleSessionContent(const fs::path &url)
{
    std::error_code ec;
    // A folder listed at the start and reported again as added is taken in once.
    if (!fs::is_directory(fs::symlink_status(url, ec)))
        return;
    // The session's own folder, held open: its entries are checked through it, and
    // taken in through it (a folder put in its place meanwhile is not the one read).
    Descriptor session(::open(url.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (session.fd < 0) {
        intakeLog().error("Refused session contents {}: the folder cannot be opened: {}", url.filename().string(),
                          std::strerror(errno));
        return;
    }
    if (auto refused = refusedEntry(session.fd, "", 0)) {
        // Left where it is for whoever looks: nothing of it is read, moved or released.
        intakeLog().error("Refused session contents {}: {}; only regular files and folders are taken in",
                          url.filename().string(), *refused);
        return;
    }
    const fs::path held = fs::path("/proc/self/fd") / std::to_string(session.fd);
    const fs::path folder = fs::is_directory(held, ec) ? held : url;
    const fs::path media = folder / "media";
    const fs::path timelapses = folder / "timelapses";
    const bool mediaResult = fs::exists(media, ec) ? ingestMedia(media) : true;
    const bool timelapseResult = fs::exists(timelapses, ec) ? ingestTimelapses(timelapses) : true;
    if (mediaResult && timelapseResult) {
        intakeLog().notice("Successfully ingested session contents");
        if (auto analytics = OutsideServices::analytics())
            analytics->logEvent("lockscreen_session_occurred", {});
        if (auto released = manager_->invalidate(url); !released)
            intakeLog().error("Could not release session contents: {}", released.error());
    } else {
        intakeLog().notice("Failed to ingest session contents. Media: {}, timelapse: {}", int(mediaResult),
                           int(timelapseResult));
    }
    if (cameraRoll_)
        cameraRoll_->refreshLatestThumbnail();
}

bool LockedCameraCaptureSessionContentHandler::ingestMedia(const fs::path &mediaFolder)
{
    // The saves go to the library together (it commits them in batches), with the
    // thumbnails the capture kept; what is left moves to the recovery folder.
    if (cameraRoll_)
        MediaRecovery::recover(recoverableAssets(mediaFolder), filenameFormat_, *cameraRoll_,
                               mediaFolder.parent_path() / kLockedCaptureThumbnailFolder);
    std::error_code ec;
    fs::create_directories(folders_.recoveryDir, ec);
    std::vector<fs::path> left;
    for (fs::directory_iterator it(mediaFolder, ec), end; !ec && it != end; it.increment(ec))
        left.push_back(it->path());
    if (ec) {
        intakeLog().error("Could not get contents of media directory");
        return false;
    }
    return moveAll(left, folders_.recoveryDir, false, "Could not move item to recovered media: ");
}

bool LockedCameraCaptureSessionContentHandler::ingestTimelapses(const fs::path &timelapsesFolder)
{
    std::error_code ec;
    std::vector<fs::path> groups;
    for (fs::directory_iterator it(timelapsesFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError))
            groups.push_back(it->path());
    }
    if (ec) {
        intakeLog().error("Could not enumerate timelapses in {}", timelapsesFolder.string());
        return false;
    }
    fs::create_directories(folders_.timelapseDir, ec);
    return moveAll(groups, folders_.timelapseDir, true, "Could not move timelapse: ");
}

void LockedCameraCaptureSessionContentHandler::afterQueuedWork(std::function<void()> block)
{
    queue_->async(std::move(block));
}

}  // namespace app
