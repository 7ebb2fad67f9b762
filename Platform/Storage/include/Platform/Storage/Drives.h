#pragma once
// External drives: the removable drives that are mounted now, with their names and
// space, and the changes of that list.
//
// Backends: simulated drives (the default, and the tests'), and UDisks2 over the
// system D-Bus (`VANTOR_STORAGE_BACKEND=udisks2`). Both publish their mounted drives
// as process volumes (Volumes.h), so a folder on one counts as on a removable drive.
//
// Free and total space are the filesystem's as `df` reports them (statvfs: blocks
// times fragment size, and the blocks available to unprivileged users).
//
// Thread rules: a monitor lives on the main thread (the UDisks2 one needs its Qt
// event loop); observers run there.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::storage {

struct Drive {
    std::string id;                          // stable while mounted (the backend's object)
    std::optional<std::string> displayName;  // the filesystem label, else the drive's model
    std::string uuid;                        // filesystem UUID, may be empty
    std::filesystem::path mountPoint;
    std::string filesystemType;              // "vfat", "exfat", "ext4", …
    std::int64_t totalSize = 0;
    std::int64_t freeSize = 0;
    // FAT filesystems cannot hold a file of 4 GiB or more: no place for long videos.
    bool notRecommendedForCapture = false;
    friend bool operator==(const Drive &, const Drive &) = default;
};

struct Capacity {
    std::int64_t total = 0;
    std::int64_t available = 0;
};
// statvfs of the folder's filesystem; nothing when it cannot be read.
std::optional<Capacity> capacityOf(const std::filesystem::path &folder);
bool isNotRecommendedForCapture(std::string_view filesystemType);

class DriveMonitor {
public:
    virtual ~DriveMonitor() = default;
    virtual std::vector<Drive> drives() const = 0;
    // `observer` gets the new list after each change; returns an id for removeObserver.
    int addObserver(std::function<void(const std::vector<Drive> &)> observer);
    void removeObserver(int id);

protected:
    void publish(const std::vector<Drive> &drives);

private:
    std::map<int, std::function<void(const std::vector<Drive> &)>> observers_;
    int next_ = 0;
};

// Drives that mount into folders of the process: mounting makes the folder (a drive
// that was there before comes back with its files); unmounting moves it out of reach.
// As on a real system, an unmounted drive may leave its mount point behind (an empty
// folder of the disk beneath, which takes what is written into it), and another drive
// may be mounted at the same place (covering what the mount point holds until it is
// unmounted).
class SimulatedDrives final : public DriveMonitor {
public:
    // Drives mount as `<root>/<place>` (`place` defaults to the label); unmounted drives
    // wait in `<root>/.unmounted`, covered mount points in `<root>/.covered`.
    explicit SimulatedDrives(std::filesystem::path root);
    std::vector<Drive> drives() const override { return mounted_; }
    // Returns the mount point. Each label is its own drive (filesystem UUID "SIM-<label>").
    std::filesystem::path mount(const std::string &label, std::int64_t totalSize, std::int64_t freeSize,
                                std::string filesystemType = "exfat", std::optional<std::string> displayName = {},
                                std::optional<std::string> place = {});
    enum class MountPoint { removed, leftBehind };
    void unmount(const std::string &label, MountPoint mountPoint = MountPoint::removed);
    const std::filesystem::path &root() const { return root_; }

private:
    void changed();
    std::filesystem::path root_;
    std::vector<Drive> mounted_;
};

// UDisks2 on `busAddress` (empty: the system bus). Fails when the service is not
// there. Must be made on the main thread, with a Qt application.
std::expected<std::unique_ptr<DriveMonitor>, std::string> makeUDisks2Monitor(const std::string &busAddress = {});

// The process's monitor: simulated (under $XDG_RUNTIME_DIR or the temporary folder)
// unless VANTOR_STORAGE_BACKEND=udisks2 and UDisks2 answers.
DriveMonitor &sharedDriveMonitor();

}  // namespace platform::storage
