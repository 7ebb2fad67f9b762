/*
 * Keeps the list of external drives and tells observers when it changes. A monitor hands its list
 * to publish, which first replaces the process volumes that path lookups read and then calls the
 * observers. The simulated monitor acts out mounting by renaming folders under one root, with
 * unmounted drives parked in .unmounted and hidden folders in .covered. sharedDriveMonitor picks
 * one monitor on its first call and keeps it for the life of the process.
 */
#include <Platform/Storage/Drives.h>
#include <Platform/Storage/Volumes.h>

#include <Platform/Device/System.h>

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;

namespace platform::storage {

std::optional<Capacity> capacityOf(const fs::path &folder)
{
    // The device layer's volume reading: one statvfs reading for the whole app.
    const auto volume = platform::device::system::statVolume(folder);
    if (!volume)
        return std::nullopt;
    return Capacity{volume->total, volume->availableForImportantUsage};
}

bool isNotRecommendedForCapture(std::string_view filesystemType)
{
    // Whole names are compared, case included, so "vfat" matches and "exfat" does not.
    return filesystemType == "vfat" || filesystemType == "msdos" || filesystemType == "fat";
}

int DriveMonitor::addObserver(std::function<void(const std::vector<Drive> &)> observer)
{
    observers_.emplace(++next_, std::move(observer));
    return next_;
}

void DriveMonitor::removeObserver(int id)
{
    observers_.erase(id);
}

void DriveMonitor::publish(const std::vector<Drive> &drives)
{
    std::vector<Volume> volumes;
    for (const auto &d : drives)
        volumes.push_back({d.uuid, d.mountPoint, true});
    // The volumes go first, so that an observer asking isRemovableDrivePath or volumeOf already
    // gets the new list.
    setProcessVolumes(std::move(volumes));
    // Walking a copy lets an observer add or remove observers while it runs. The contains check
    // skips one removed earlier in this round; one added now waits for the next publish.
    auto observers = observers_;
    for (auto &[id, observer] : observers)
        if (observers_.contains(id))
            observer(drives);
}

SimulatedDrives::SimulatedDrives(fs::path root) : root_(std::move(root))
{
    std::error_code ec;
    fs::create_directories(root_ / ".unmounted", ec);
    fs::create_directories(root_ / ".covered", ec);
}

fs::path SimulatedDrives::mount(const std::string &label, std::int64_t totalSize, std::int64_t freeSize,
                                std::string filesystemType, std::optional<std::string> displayName,
                                std::optional<std::string> place)
{
    // Example: with CARD's mount point left behind, mounting OTHER at place CARD moves that folder
    // to .covered/CARD and makes a new CARD folder. Unmounting OTHER parks its folder as
    // .unmounted/OTHER and brings the covered one back.
    const auto point = root_ / place.value_or(label);
    const auto parked = root_ / ".unmounted" / label;
    const auto covered = root_ / ".covered" / place.value_or(label);
    std::error_code ec;
    std::erase_if(mounted_, [&](const Drive &d) { return d.id == label; });
    // A folder left at the place (an earlier drive's mount point) is covered, not lost.
    const bool taken = std::any_of(mounted_.begin(), mounted_.end(), [&](const Drive &d) { return d.mountPoint == point; });
    if (!taken && fs::exists(point, ec)) {
        fs::remove_all(covered, ec);
        fs::rename(point, covered, ec);
    }
    if (fs::exists(parked, ec))
        fs::rename(parked, point, ec);
    fs::create_directories(point, ec);
    Drive drive;
    drive.id = label;
    drive.displayName = displayName ? displayName : std::optional<std::string>(label);
    drive.uuid = "SIM-" + label;
    drive.mountPoint = point;
    drive.filesystemType = filesystemType;
    drive.totalSize = totalSize;
    drive.freeSize = freeSize;
    drive.notRecommendedForCapture = isNotRecommendedForCapture(filesystemType);
    mounted_.push_back(std::move(drive));
    changed();
    return point;
}

void SimulatedDrives::unmount(const std::string &label, MountPoint mountPoint)
{
    const auto drive = std::find_if(mounted_.begin(), mounted_.end(), [&](const Drive &d) { return d.id == label; });
    // A copy, because the entry is erased below. A label that is not mounted falls back to the
    // folder of that name.
    const auto point = drive != mounted_.end() ? drive->mountPoint : root_ / label;
    const auto covered = root_ / ".covered" / point.filename();
    std::error_code ec;
    // An older parked folder has to go first: a rename cannot replace a folder that has contents.
    fs::remove_all(root_ / ".unmounted" / label, ec);
    fs::rename(point, root_ / ".unmounted" / label, ec);
    if (fs::exists(covered, ec))
        fs::rename(covered, point, ec);  // what the drive covered is there again
    else if (mountPoint == MountPoint::leftBehind)
        fs::create_directory(point, ec);
    std::erase_if(mounted_, [&](const Drive &d) { return d.id == label; });
    changed();
}

void SimulatedDrives::changed()
{
    publish(mounted_);
}

DriveMonitor &sharedDriveMonitor()
{
    static DriveMonitor &monitor = [] () -> DriveMonitor & {
        const char *backend = std::getenv("VANTOR_STORAGE_BACKEND");
        // When the UDisks2 monitor cannot be made, control falls through to the simulated drives.
        if (backend && std::string_view(backend) == "udisks2")
            if (auto udisks = makeUDisks2Monitor())
                return *udisks->release();
        fs::path root;
        if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
            root = fs::path(runtime) / "vantor-drives";
        else
            root = fs::temp_directory_path() / "vantor-drives";
        return *new SimulatedDrives(root);
    }();
    return monitor;
}

}  // namespace platform::storage
