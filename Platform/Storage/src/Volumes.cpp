/*
 * Answers which volume a path lies on, where a volume is mounted, and whether a path is in the
 * trash or on a removable drive. Volumes set by the process are asked first, under one mutex;
 * after them come the kernel's mount table and the links in /dev/disk/by-uuid. Path tests compare
 * whole components of the text, so they also work for folders that no longer exist.
 */
#include <Platform/Storage/Volumes.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace platform::storage {
namespace {

std::mutex &volumesMutex()
{
    // Allocated once and never destroyed, like the list below, so both stay usable while other
    // static objects are torn down at exit.
    static std::mutex &m = *new std::mutex;
    return m;
}
std::vector<Volume> &volumesOfProcess()
{
    static std::vector<Volume> &v = *new std::vector<Volume>;
    return v;
}

// Compares component by component, so /mediafiles is not under /media. A path counts as under
// itself.
bool isUnder(const fs::path &path, const fs::path &root)
{
    auto p = path.lexically_normal();
    auto r = root.lexically_normal();
    auto [rEnd, pIt] = std::mismatch(r.begin(), r.end(), p.begin(), p.end());
    if (rEnd == r.end())
        return true;
    // "/media/" normalises with an empty last component.
    return std::next(rEnd) == r.end() && rEnd->empty();
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescapeMountField(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Three characters must follow the backslash. For example, My\040Card has octal 040, which
        // is 32, a blank, and becomes "My Card"; anything that is not three octal digits is kept
        // as it stands.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const auto oct = text.substr(i + 1, 3);
            if (std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>(std::strtol(oct.c_str(), nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

struct MountEntry {
    dev_t device = 0;
    fs::path mountPoint;
    std::string source;
};

std::vector<MountEntry> mountEntries()
{
    std::vector<MountEntry> entries;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majorMinor, root, mountPoint;
        if (!(fields >> id >> parent >> majorMinor >> root >> mountPoint))
            continue;
        std::string word;
        // The number of optional fields varies from line to line, so words are skipped up to the
        // lone "-"; the type and source follow it.
        while (fields >> word && word != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        unsigned major = 0, minor = 0;
        if (std::sscanf(majorMinor.c_str(), "%u:%u", &major, &minor) != 2)
            continue;
        entries.push_back({makedev(major, minor), unescapeMountField(mountPoint), unescapeMountField(source)});
    }
    return entries;
}

// Resolves both the source and each by-uuid link to the device node and compares those. A source
// that does not resolve, or has no link, gives an empty uuid.
std::string uuidOfSource(const std::string &source)
{
    std::error_code ec;
    const auto device = fs::canonical(source, ec);
    if (ec)
        return {};
    for (const auto &entry : fs::directory_iterator("/dev/disk/by-uuid", ec)) {
        std::error_code linkError;
        if (fs::canonical(entry.path(), linkError) == device && !linkError)
            return entry.path().filename().string();
    }
    return {};
}

// The longest mount point wins, so a volume mounted inside another is preferred for paths beneath
// it. The pointer is valid only under the lock, hence the copy returned. The mutex is not
// recursive: callers must not hold it.
std::optional<Volume> processVolumeOf(const fs::path &path)
{
    std::lock_guard lock(volumesMutex());
    const Volume *best = nullptr;
    for (const auto &volume : volumesOfProcess())
        if (isUnder(path, volume.mountPoint)
            && (!best || volume.mountPoint.native().size() > best->mountPoint.native().size()))
            best = &volume;
    if (!best)
        return std::nullopt;
    return *best;
}

}  // namespace

// Replaces the whole list; an empty vector clears it.
void setProcessVolumes(std::vector<Volume> volumes)
{
    std::lock_guard lock(volumesMutex());
    volumesOfProcess() = std::move(volumes);
}

std::vector<Volume> processVolumes()
{
    std::lock_guard lock(volumesMutex());
    return volumesOfProcess();
}

std::optional<Volume> volumeOf(const fs::path &path)
{
    std::error_code ec;
    // Resolves links in the part of the path that exists and keeps the rest, so a process volume
    // can be found for a folder not there yet. The kernel lookup further down needs the path to
    // exist.
    const auto absolute = fs::weakly_canonical(path, ec);
    if (ec)
        return std::nullopt;
    if (auto own = processVolumeOf(absolute))
        return own;
    struct stat st {};
    if (::stat(absolute.c_str(), &st) != 0)
        return std::nullopt;
    // The last matching entry is the mount on top.
    std::optional<MountEntry> found;
    for (auto &entry : mountEntries())
        if (entry.device == st.st_dev && isUnder(absolute, entry.mountPoint))
            found = std::move(entry);
    if (!found)
        return std::nullopt;
    Volume volume;
    volume.mountPoint = found->mountPoint;
    volume.uuid = uuidOfSource(found->source);
    volume.removable = isRemovableDrivePath(found->mountPoint);
    return volume;
}

std::optional<fs::path> mountPointOfVolume(const std::string &uuid)
{
    // An empty uuid would otherwise match any process volume that has none.
    if (uuid.empty())
        return std::nullopt;
    {
        // The inner block releases the lock before the file system is read.
        std::lock_guard lock(volumesMutex());
        for (const auto &volume : volumesOfProcess())
            if (volume.uuid == uuid)
                return volume.mountPoint;
    }
    std::error_code ec;
    const auto device = fs::canonical(fs::path("/dev/disk/by-uuid") / uuid, ec);
    if (ec)
        return std::nullopt;
    for (const auto &entry : mountEntries()) {
        std::error_code sourceError;
        if (fs::canonical(entry.source, sourceError) == device && !sourceError)
            return entry.mountPoint;
    }
    return std::nullopt;
}

bool isInTrash(const fs::path &path)
{
    for (const auto &component : path) {
        const auto name = component.native();
        if (name == ".Trash")
            return true;
        // The prefix is 7 characters long, so at least one digit must follow: .Trash-1000 matches,
        // while .Trash-old and a bare .Trash- do not.
        if (name.starts_with(".Trash-") && name.size() > 7
            && std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    fs::path dataHome;
    // A relative XDG_DATA_HOME is ignored and HOME is used instead. With neither, only the
    // component names above decide.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        dataHome = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        dataHome = fs::path(home) / ".local/share";
    return !dataHome.empty() && isUnder(path, dataHome / "Trash");
}

bool isRemovableDrivePath(const fs::path &path)
{
    const auto normal = path.lexically_normal();
    // The folder that holds the mount points is not itself a drive.
    if (isUnder(normal, "/media") && normal != "/media")
        return true;
    if (isUnder(normal, "/run/media") && normal != "/run/media")
        return true;
    auto own = processVolumeOf(normal);
    return own && own->removable;
}

}  // namespace platform::storage
