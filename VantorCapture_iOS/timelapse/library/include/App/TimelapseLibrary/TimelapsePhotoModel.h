#pragma once
// The time-lapse library of one base directory: the groups found there, the frames
// the time-lapse mode saves into them, their thumbnails, and deletion.
//
// Thread rules: fetchGroups works and answers on the global user-initiated queue;
// the other calls run on the caller's thread (the main thread for deletes and
// observers); thumbnail completions come on the main queue.

#include <App/TimelapseLibrary/TimelapseFrames.h>

#include <Camera/PhotoCodec.h>
#include <Platform/Media/StillImage.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::media {
class PixelBuffer;
}  // namespace platform::media

namespace app {

// One group folder read at one moment.
struct TimelapsePhotoGroup {
    std::string name;
    std::filesystem::path directoryUrl;
    // raw, jpg, heif and tiff lists, each oldest first (modification time, then
    // frame index, exposure and file name: a total order).
    std::map<TimelapseExportFormat, std::vector<std::filesystem::path>> sortedPhotoUrls;
    bool isBracketed = false;
    std::optional<std::filesystem::path> previewUrl;
    std::optional<std::uint64_t> totalSize;

    // The group of a folder, or nothing when the folder is not one (name without
    // "timelapse-", not a folder, unreadable, or holding no visible entry).
    // `caches` is where its preview movie would be.
    static std::optional<TimelapsePhotoGroup> make(const std::filesystem::path &folder,
                                                   const std::optional<std::filesystem::path> &caches);

    // The frames that stand for the group: the first non-empty list of heif, jpg,
    // tiff, raw; of a bracketed group only the second exposures ("EV-2") when it
    // has any.
    std::optional<std::vector<std::filesystem::path>> previewPhotoUrls() const;
    // One format's list; rawJpg is the JPG list followed by the RAW list.
    std::vector<std::filesystem::path> photoUrls(TimelapseExportFormat format) const;
    std::set<TimelapseExportFormat> availableExportFormats() const;

    // Groups are the same group when their names are.
    bool operator==(const TimelapsePhotoGroup &other) const { return name == other.name; }
};

class TimelapsePhotoModelDelegate {
public:
    virtual ~TimelapsePhotoModelDelegate() = default;
    virtual void timelapseGroupsDidChange() {}
};

enum class TimelapseSaveError : std::uint8_t { noFolder, writeFailed, nothingToWrite };
const char *text(TimelapseSaveError error);

struct TimelapseSaveFailure {
    TimelapseSaveError code;
    std::string detail;  // the system's reason
    std::string description() const;
};

class TimelapsePhotoModel {
public:
    // `caches` holds the thumbnail and preview-movie caches (none: no caching).
    TimelapsePhotoModel(std::filesystem::path baseDirectory, std::optional<std::filesystem::path> caches);

    const std::filesystem::path &baseDirectory() const { return baseDirectory_; }
    const std::optional<std::filesystem::path> &cachesDirectory() const { return caches_; }

    void addObserver(std::weak_ptr<TimelapsePhotoModelDelegate> observer);

    // The groups newest first (a group's folder modification time, then name); an
    // empty list when there are none, nothing when the base directory cannot be
    // listed. Runs and answers on the global user-initiated queue.
    void fetchGroups(std::function<void(std::optional<std::vector<TimelapsePhotoGroup>>)> completion) const;
    // The same on the caller's thread.
    std::optional<std::vector<TimelapsePhotoGroup>> groups() const;

    // Removes the group's frame files (and the folder once nothing else is left in
    // it). Refused (false) for a folder whose name is not a capture mode's
    // "timelapse-<17 digits>" or that is not in this library. True when no frame is
    // left; its cached thumbnail and preview movie are removed then, and observers
    // told, in the order they were added.
    bool deleteGroup(const TimelapsePhotoGroup &group);

    // Writes a frame (processed and/or RAW data) into the group folder `folderName`,
    // creating the base directory and the folder when missing. Each file is written
    // whole or not at all (a crash leaves no half frame). The processed file takes
    // the codec's extension ("JPG" for the RAW codecs), the RAW file "DNG". Frame 1
    // also makes the group's thumbnail. A failure is logged ("Could not save
    // processed timelpase frame: …") and returned; files written before it stay.
    std::expected<std::vector<std::filesystem::path>, TimelapseSaveFailure>
    saveProcessedFrame(const std::optional<platform::media::Bytes> &processed,
                       const std::optional<platform::media::Bytes> &raw, std::int64_t index,
                       const std::string &folderName, camera::PhotoCodecType format,
                       std::optional<std::int64_t> bracketNumber);

    // The group's thumbnail ('BGRA'): the cached one whatever the size, else made
    // from the first preview frame (a centred square of about `side` pixels) and
    // cached. The completion runs on the main queue; not at all when there is no
    // frame to make one from.
    void loadThumbnail(const TimelapsePhotoGroup &group, int side,
                       std::function<void(std::shared_ptr<platform::media::PixelBuffer>)> completion) const;

    // A centred square of the image file as it is shown (upright), scaled to about
    // `side` pixels ('BGRA').
    static std::shared_ptr<platform::media::PixelBuffer> squareThumbnail(const std::filesystem::path &file, int side);
    // Writes the picture as a JPEG at the highest quality to the group's cache file.
    void cacheThumbnail(const platform::media::PixelBuffer &picture, const std::string &groupName) const;
    // Returns once the thumbnails asked for so far are made (their main-queue
    // answers may still wait).
    static void waitForThumbnailWork();

private:
    std::filesystem::path baseDirectory_;
    std::optional<std::filesystem::path> caches_;
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<TimelapsePhotoModelDelegate>> observers_;
};

// A still file (JPEG or HEIF) decoded as 'BGRA', pixels as stored (the file's
// orientation is not applied). With `minSide`, a JPEG may be decoded at a reduced
// scale whose shorter side is still at least that. Nothing for other data.
std::shared_ptr<platform::media::PixelBuffer> decodeStillBGRA(const platform::media::Bytes &data,
                                                              int minSide = 0);
// The part x, y, width x height of a 'BGRA' picture scaled to outWidth x outHeight
// ('BGRA'; area averaging when `area`, else bicubic). Nothing when a size is not positive.
std::shared_ptr<platform::media::PixelBuffer> scaledBGRA(const platform::media::PixelBuffer &picture, int x, int y,
                                                         int width, int height, int outWidth, int outHeight,
                                                         bool area);
// The whole file, or nothing when it cannot be read.
std::optional<platform::media::Bytes> readWholeFile(const std::filesystem::path &path);

}  // namespace app
