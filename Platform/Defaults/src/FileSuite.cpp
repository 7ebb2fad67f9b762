// FileSuite: one binary property-list file per suite, shared by threads and processes.
//
// Reads: stat the file; when its identity (device, inode, size, times) differs from the
// one loaded, read it again. Writers replace the file by rename, so a reader always
// opens a complete file, old or new.
// Changes: under the in-process mutex and an exclusive flock on "<file>.lock" (a
// separate file, because the suite file itself is replaced on every write), read the
// current file, apply the edit, write "<file>.tmp-<pid>-<n>", fsync, rename over the
// file, fsync the folder.
// Corrupt contents: under the exclusive lock, moved aside to a timestamped name that
// never replaces an existing file; the suite then starts empty. Nothing is deleted.
// Entries that cannot be written back (a text that is not UTF-8): under the exclusive
// lock, the file's bytes are copied to such a name and the file is rewritten without
// them; without the copy, changes are refused.

#include <Platform/Defaults/Suite.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <Platform/Defaults/PropertyList.h>

namespace platform::defaults {

namespace {

std::string errnoText(int error)
{
    return std::strerror(error);
}

struct Identity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static Identity of(const struct stat &st)
    {
        return Identity{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    friend bool operator==(const Identity &a, const Identity &b)
    {
        if (a.exists != b.exists)
            return false;
        if (!a.exists)
            return true;
        return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
               a.mtime.tv_nsec == b.mtime.tv_nsec && a.ctime.tv_sec == b.ctime.tv_sec &&
               a.ctime.tv_nsec == b.ctime.tv_nsec;
    }
};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Moves `from` to `to` unless `to` exists.
int renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without RENAME_NOREPLACE: link refuses an existing target.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    if (::unlink(from.c_str()) != 0)
        return errno;
    return 0;
}

enum class State : std::uint8_t { ok, unreadable, corruptKept };

// An entry left out of a loaded file: its key (printable) and why.
struct Dropped {
    std::string key;
    std::string reason;
};

// `text` with every byte that is not printable UTF-8 written as "\xNN".
std::string printable(std::string_view text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        // The longest run that is valid on its own.
        std::size_t end = at;
        while (end < text.size()) {
            std::size_t len = 1;
            const auto c = static_cast<unsigned char>(text[end]);
            if (c >= 0xF0) len = 4; else if (c >= 0xE0) len = 3; else if (c >= 0xC0) len = 2;
            if (c < 0x20 || c == 0x7F || end + len > text.size() || !isStorableText(text.substr(end, len)))
                break;
            end += len;
        }
        out.append(text.substr(at, end - at));
        if (end < text.size()) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[end]));
            ++end;
        }
        at = end;
    }
    return out;
}

// Leaves out of `entries` every entry that cannot be written back.
std::vector<Dropped> dropUnstorable(Dictionary &entries)
{
    std::vector<Dropped> dropped;
    for (auto it = entries.begin(); it != entries.end();) {
        std::optional<std::string> reason;
        if (!isStorableText(it->first))
            reason = "its key is not UTF-8 or holds a NUL character";
        else if (auto checked = checkStorable(it->second); !checked)
            reason = checked.error().text();
        if (!reason) {
            ++it;
            continue;
        }
        dropped.push_back({printable(it->first), std::move(*reason)});
        it = entries.erase(it);
    }
    return dropped;
}

enum class LoadOutcome : std::uint8_t { loaded, missing, unreadable, corrupt };

}  // namespace

struct FileSuite::Impl {
    std::filesystem::path file;
    std::filesystem::path lockFile;
    FaultHandler onFault;

    std::mutex mutex;
    // Guarded by mutex:
    Dictionary entries;
    Identity identity;
    bool loaded = false;
    bool opened = false;  // stale temporaries were looked for
    State state = State::ok;
    Fd lockFd;
    std::vector<Fault> pendingFaults;
    unsigned tempCounter = 0;
    // The file whose entries were dropped and where its bytes were kept.
    Identity keptCopyOf;
    std::filesystem::path keptCopy;

    // Reports the faults collected under the mutex, after it is released.
    void flushFaults(std::unique_lock<std::mutex> &lock)
    {
        if (pendingFaults.empty())
            return;
        std::vector<Fault> faults = std::move(pendingFaults);
        pendingFaults.clear();
        lock.unlock();
        if (onFault) {
            for (const Fault &f : faults)
                onFault(f);
        }
    }

    bool openLockFile(std::string &error)
    {
        if (lockFd.get() >= 0)
            return true;
        int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = fmt::format("lock file {}: {}", lockFile.string(), errnoText(errno));
            return false;
        }
        lockFd.reset(fd);
        return true;
    }

    bool lockExclusive(std::string &error)
    {
        if (!openLockFile(error))
            return false;
        while (::flock(lockFd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                error = fmt::format("lock file {}: {}", lockFile.string(), errnoText(errno));
                return false;
            }
        }
        return true;
    }

    void unlockExclusive()
    {
        if (lockFd.get() >= 0)
            ::flock(lockFd.get(), LOCK_UN);
    }

    // Reads the file into `out`, leaving out the entries that cannot be written back
    // (`dropped`; `bytes` then holds the file as read). `detail` explains a failure.
    LoadOutcome readFile(Dictionary &out, Identity &id, std::string &detail, std::vector<Dropped> &dropped,
                         Data &bytes)
    {
        // Not blocking: a FIFO in the file's place must not hang the reader.
        Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (fd.get() < 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                id = Identity{};
                return LoadOutcome::missing;
            }
            detail = errnoText(errno);
            return LoadOutcome::unreadable;
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            detail = errnoText(errno);
            return LoadOutcome::unreadable;
        }
        id = Identity::of(st);
        if (!S_ISREG(st.st_mode)) {
            detail = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
            return LoadOutcome::unreadable;
        }
        if (static_cast<std::uint64_t>(st.st_size) > kMaxPropertyListBytes) {
            detail = fmt::format("{} bytes, more than a settings file may hold", st.st_size);
            return LoadOutcome::corrupt;
        }
        bytes.assign(static_cast<std::size_t>(st.st_size), 0);
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                detail = errnoText(errno);
                return LoadOutcome::unreadable;
            }
            if (n == 0)
                break;  // shorter than stat said: parse what is there
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        auto value = decodePropertyList(bytes);
        if (!value) {
            detail = value.error().text();
            return LoadOutcome::corrupt;
        }
        if (!value->dictionary()) {
            detail = fmt::format("top level is {}, not a dictionary", typeName(value->type()));
            return LoadOutcome::corrupt;
        }
        out = *value->dictionary();
        dropped = dropUnstorable(out);
        return LoadOutcome::loaded;
    }

    // Keeps `bytes` (the file as read, of identity `id`) under a set-aside name and
    // rewrites the file as `cleaned`. Called under the exclusive lock.
    void rewriteWithout(Dictionary cleaned, const Identity &id, const Data &bytes, const std::vector<Dropped> &dropped)
    {
        Fault fault{Fault::Kind::entriesDropped, file, {}, {}, {}};
        std::vector<std::string> reasons;
        for (const Dropped &d : dropped) {
            fault.droppedKeys.push_back(d.key);
            reasons.push_back(fmt::format("{} ({})", d.key, d.reason));
        }
        fault.detail = fmt::format("{}", fmt::join(reasons, "; "));
        const bool reported = keptCopyOf.exists && keptCopyOf == id;
        if (!reported) {
            std::string error;
            keptCopy = keepCopy(bytes, error);
            if (keptCopy.empty())
                fault.detail += "; " + error;
            keptCopyOf = id;
            fault.setAsidePath = keptCopy;
            pendingFaults.push_back(fault);
        }
        entries = std::move(cleaned);
        identity = id;
        loaded = true;
        if (keptCopy.empty()) {
            state = State::corruptKept;  // reads go on without the entries, changes are refused
            return;
        }
        state = State::ok;
        auto encoded = encodeBinaryPropertyList(Value(entries));
        if (encoded && write(*encoded)) {
            struct stat st {};
            identity = ::stat(file.c_str(), &st) == 0 ? Identity::of(st) : Identity{};
        }
    }

    // Writes `bytes` to a new set-aside name beside the file; its path, or empty.
    std::filesystem::path keepCopy(const Data &bytes, std::string &error)
    {
        const auto now = std::chrono::system_clock::now();
        for (int attempt = 1; attempt <= 100; ++attempt) {
            const std::filesystem::path target = setAsideName(file, now, attempt);
            Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (fd.get() < 0) {
                if (errno == EEXIST)
                    continue;
                error = fmt::format("keeping a copy as {}: {}", target.string(), errnoText(errno));
                return {};
            }
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            if (done != bytes.size() || ::fsync(fd.get()) != 0) {
                error = fmt::format("keeping a copy as {}: {}", target.string(), errnoText(errno));
                ::unlink(target.c_str());
                return {};
            }
            return target;
        }
        error = "keeping a copy: no free name";
        return {};
    }

    // Removes "<file>.tmp-<pid>-<n>" files whose writer is gone (killed while it
    // wrote). A writer that still runs, or whose state cannot be told, keeps its file.
    void removeStaleTemporaries()
    {
        const std::string prefix = file.filename().string() + ".tmp-";
        std::error_code ec;
        for (std::filesystem::directory_iterator it(file.parent_path(), ec), last; !ec && it != last; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.starts_with(prefix))
                continue;
            const std::string_view rest = std::string_view(name).substr(prefix.size());
            const std::size_t dash = rest.find('-');
            if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size() ||
                rest.find_first_not_of("0123456789-") != std::string_view::npos ||
                rest.find('-', dash + 1) != std::string_view::npos)
                continue;
            pid_t pid = 0;
            const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
            if (error != std::errc() || end != rest.data() + dash || pid <= 0 || pid == ::getpid())
                continue;
            if (::kill(pid, 0) == 0 || errno != ESRCH)
                continue;
            ::unlink(it->path().c_str());
        }
    }

    // Brings `entries` up to date with the file. `exclusive`: the caller holds the
    // file lock; `force`: read even when the identity looks unchanged.
    void refresh(bool exclusive, bool force)
    {
        if (!opened) {
            opened = true;
            removeStaleTemporaries();
        }
        if (!force && loaded) {
            struct stat st {};
            Identity current;
            if (::stat(file.c_str(), &st) == 0)
                current = Identity::of(st);
            else if (errno != ENOENT && errno != ENOTDIR)
                current.exists = true;  // cannot tell: read again below
            if (current.exists ? (identity.exists && current == identity) : !identity.exists)
                return;
        }

        Dictionary fresh;
        Identity id;
        std::string detail;
        std::vector<Dropped> dropped;
        Data bytes;
        switch (readFile(fresh, id, detail, dropped, bytes)) {
        case LoadOutcome::loaded:
            if (!dropped.empty()) {
                // Only the holder of the exclusive lock rewrites the file, after reading
                // it again under that lock.
                if (exclusive) {
                    rewriteWithout(std::move(fresh), id, bytes, dropped);
                    return;
                }
                std::string lockError;
                if (lockExclusive(lockError)) {
                    refresh(true, true);
                    unlockExclusive();
                    return;
                }
            }
            entries = std::move(fresh);
            identity = id;
            state = State::ok;
            loaded = true;
            return;
        case LoadOutcome::missing:
            entries.clear();
            identity = Identity{};
            state = State::ok;
            loaded = true;
            return;
        case LoadOutcome::unreadable:
            // Reported once, when the file becomes unreadable, not at every access.
            if (state != State::unreadable)
                pendingFaults.push_back(Fault{Fault::Kind::unreadable, file, {}, detail, {}});
            entries.clear();
            identity = id;
            state = State::unreadable;
            loaded = true;
            return;
        case LoadOutcome::corrupt:
            break;
        }

        // Corrupt: only the holder of the exclusive lock may move it, and only after
        // reading it again under that lock (another process may just have replaced it).
        if (!exclusive) {
            std::string lockError;
            if (!lockExclusive(lockError)) {
                keepCorrupt(id, detail + "; " + lockError);
                return;
            }
            refresh(true, true);
            unlockExclusive();
            return;
        }
        setAside(id, detail);
    }

    void setAside(const Identity &id, const std::string &detail)
    {
        const auto now = std::chrono::system_clock::now();
        int error = EEXIST;
        std::filesystem::path target;
        for (int attempt = 1; attempt <= 100 && error == EEXIST; ++attempt) {
            target = setAsideName(file, now, attempt);
            error = renameNoReplace(file, target);
        }
        if (error != 0) {
            keepCorrupt(id, fmt::format("{}; moving it to {} failed: {}", detail, target.string(), errnoText(error)));
            return;
        }
        pendingFaults.push_back(Fault{Fault::Kind::corruptSetAside, file, target, detail, {}});
        entries.clear();
        identity = Identity{};
        state = State::ok;
        loaded = true;
    }

    void keepCorrupt(const Identity &id, const std::string &detail)
    {
        pendingFaults.push_back(Fault{Fault::Kind::corruptKept, file, {}, detail, {}});
        entries.clear();
        identity = id;
        state = State::corruptKept;
        loaded = true;
    }

    // Writes `next` as the new file. On failure the old file is untouched.
    std::expected<void, SuiteError> write(const Data &bytes)
    {
        const std::filesystem::path dir = file.parent_path();
        const std::filesystem::path temp =
            dir / fmt::format("{}.tmp-{}-{}", file.filename().string(), ::getpid(), ++tempCounter);
        auto fail = [&](std::string what) -> std::expected<void, SuiteError> {
            ::unlink(temp.c_str());
            pendingFaults.push_back(Fault{Fault::Kind::writeFailed, file, {}, what, {}});
            return std::unexpected(SuiteError{SuiteError::Kind::writeFailed, std::move(what)});
        };
        Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0)
            return fail(fmt::format("creating {}: {}", temp.string(), errnoText(errno)));
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail(fmt::format("writing {}: {}", temp.string(), errnoText(errno)));
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd.get()) != 0)
            return fail(fmt::format("flushing {}: {}", temp.string(), errnoText(errno)));
        if (::close(fd.release()) != 0)
            return fail(fmt::format("closing {}: {}", temp.string(), errnoText(errno)));
        if (::rename(temp.c_str(), file.c_str()) != 0)
            return fail(fmt::format("renaming {}: {}", temp.string(), errnoText(errno)));
        if (Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dirFd.get() >= 0)
            ::fsync(dirFd.get());
        return {};
    }
};

FileSuite::FileSuite(std::filesystem::path file, FaultHandler onFault) : d(std::make_unique<Impl>())
{
    d->file = std::move(file);
    d->lockFile = d->file;
    d->lockFile += ".lock";
    d->onFault = std::move(onFault);
}

FileSuite::~FileSuite() = default;

const std::filesystem::path &FileSuite::file() const
{
    return d->file;
}

std::optional<Value> FileSuite::object(std::string_view key) const
{
    std::unique_lock lock(d->mutex);
    d->refresh(false, false);
    std::optional<Value> result;
    if (auto it = d->entries.find(key); it != d->entries.end())
        result = it->second;
    d->flushFaults(lock);
    return result;
}

Dictionary FileSuite::dictionaryRepresentation() const
{
    std::unique_lock lock(d->mutex);
    d->refresh(false, false);
    Dictionary result = d->entries;
    d->flushFaults(lock);
    return result;
}

std::optional<SuiteError> FileSuite::changesRefused() const
{
    std::unique_lock lock(d->mutex);
    d->refresh(false, false);
    std::optional<SuiteError> refused;
    if (d->state == State::unreadable)
        refused = SuiteError{SuiteError::Kind::unreadable, d->file.string()};
    else if (d->state == State::corruptKept)
        refused = SuiteError{SuiteError::Kind::unreadable, d->file.string() + " is damaged and could not be set aside"};
    d->flushFaults(lock);
    return refused;
}

std::expected<void, SuiteError> FileSuite::update(const std::function<void(Dictionary &)> &edit)
{
    std::unique_lock lock(d->mutex);
    auto result = [&]() -> std::expected<void, SuiteError> {
        std::error_code ec;
        std::filesystem::create_directories(d->file.parent_path(), ec);
        std::string lockError;
        if (ec || !d->lockExclusive(lockError)) {
            std::string what = ec ? fmt::format("creating {}: {}", d->file.parent_path().string(), ec.message())
                                  : lockError;
            d->pendingFaults.push_back(Fault{Fault::Kind::writeFailed, d->file, {}, what, {}});
            return std::unexpected(SuiteError{SuiteError::Kind::writeFailed, std::move(what)});
        }
        struct Unlock {
            Impl *d;
            ~Unlock() { d->unlockExclusive(); }
        } unlock{d.get()};

        d->refresh(true, true);
        if (d->state != State::ok)
            return std::unexpected(SuiteError{SuiteError::Kind::unreadable, d->file.string()});

        Dictionary next = d->entries;
        edit(next);
        if (next == d->entries)
            return {};
        auto bytes = encodeBinaryPropertyList(Value(next));
        if (!bytes)
            return std::unexpected(SuiteError{SuiteError::Kind::invalidValue, bytes.error().text()});
        if (auto written = d->write(*bytes); !written)
            return written;
        d->entries = std::move(next);
        struct stat st {};
        d->identity = ::stat(d->file.c_str(), &st) == 0 ? Identity::of(st) : Identity{};
        return {};
    }();
    d->flushFaults(lock);
    return result;
}

}  // namespace platform::defaults
