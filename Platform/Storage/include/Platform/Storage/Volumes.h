#pragma once
// The mounted volumes a folder can live on, as far as folders need them: which
// volume (filesystem UUID and mount point) holds a path, where a volume is mounted
// now, whether a path lies in a trash folder or on a removable drive.
//
// Volumes come from /proc/self/mountinfo and /dev/disk/by-uuid. A process may add
// volumes of its own (the simulated drives): those are looked up first, by the
// longest mount point that holds the path.
//
// Thread rules: every function may be called from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::storage {

struct Volume {
    std::string uuid;                   // the filesystem UUID; empty when unknown
    std::filesystem::path mountPoint;  // where it is mounted now
    bool removable = false;             // a drive the user plugs in and out
};

// The volume that holds `path` (which must exist), or nothing when it cannot be told.
std::optional<Volume> volumeOf(const std::filesystem::path &path);
// Where the volume with that filesystem UUID is mounted now.
std::optional<std::filesystem::path> mountPointOfVolume(const std::string &uuid);

// Volumes of this process, in addition to the system's (replaces the earlier list).
void setProcessVolumes(std::vector<Volume> volumes);
std::vector<Volume> processVolumes();

// True when a component of the path is a trash folder: ".Trash", ".Trash-<uid>", or
// the path lies in the user's trash ($XDG_DATA_HOME/Trash). Looks at the text only.
bool isInTrash(const std::filesystem::path &path);

// True when the path lies where removable drives are mounted ("/media/…",
// "/run/media/…") or under the mount point of a removable process volume. Looks at
// the text only: the drive need not be connected.
bool isRemovableDrivePath(const std::filesystem::path &path);

}  // namespace platform::storage
