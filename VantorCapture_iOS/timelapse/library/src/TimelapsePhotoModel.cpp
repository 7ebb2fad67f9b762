/*
 * Lists time-lapse groups, saves frames into them, deletes them and keeps one cached thumbnail for
 * each. Listing reads a folder in one pass, sorts the entries and splits them by extension; saving
 * writes whole files under names that the listing can parse back. Thumbnails made while saving or
 * loading share one serial queue, and loadThumbnail answers on the main queue. Background blocks
 * copy the paths and build a temporary model, so they don't depend on the lifetime of the one that
 * queued them. The mutex guards only the observer list; the paths are set at construction and not
 * changed here afterwards.
 */
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>

#include <App/Logging/OSLogging.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Photos/ImageManager.h>

#include <fmt/format.h>
#include <libheif/heif.h>
#include <turbojpeg.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <tuple>

#include <dirent.h>
#include <sys/stat.h>

namespace app {

namespace fs = std::filesystem;
namespace media = platform::media;
namespace dispatch = platform::dispatch;

namespace {

// Thumbnails of frame 1 are 150 points on a 2x screen.
constexpr int kSavedThumbnailSide = 300;

bool isHidden(const fs::path &p)
{
    const std::string name = p.filename().string();
    return !name.empty() && name.front() == '.';
}

// What one stat and one name parse tell about a folder entry. When the stat fails, modified stays
// empty and isFile false, so the entry sorts last and joins no frame list, yet still counts as an
// entry of the folder.
struct Entry {
    fs::path path;
    std::string name;
    std::optional<fs::file_time_type> modified;
    std::optional<FrameName> frame;
    bool isFile = false;
};

// The visible entries of a folder, or nothing when it cannot be listed. One
// readdir pass with a stat of each name relative to the open folder (symbolic links
// followed, as the modification time and file type of a path are): a whole path is
// made only for the entries kept.
std::optional<std::vector<Entry>> listVisible(const fs::path &folder)
{
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return std::nullopt;
    // This descriptor belongs to the directory stream, which closes it; it must not be closed
    // separately.
    const int fd = ::dirfd(dir.get());
    std::vector<Entry> out;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared here and again after each kept entry, because the calls in the loop body may set it.
    errno = 0;
    while (const dirent *d = ::readdir(dir.get())) {
        const std::string_view name(d->d_name);
        // Besides "." and "..", this skips the dot-named temporary files of writeWhole, so a frame
        // that is still being written never shows up.
        if (name.empty() || name.front() == '.')
            continue;
        Entry e;
        e.name = std::string(name);
        struct stat st {};
        if (::fstatat(fd, d->d_name, &st, 0) == 0) {
            const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
            // Converts the system time of stat to the clock std::filesystem uses, keeping the
            // nanoseconds; frames taken in quick succession may differ only there.
            e.modified = std::chrono::file_clock::from_sys(
                std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::duration_cast<std::chrono::nanoseconds>(since)));
            e.isFile = S_ISREG(st.st_mode);
        }
        e.frame = parseFrameFileName(e.name);
        e.path = folder / e.name;
        out.push_back(std::move(e));
        errno = 0;
    }
    // A listing cut short by an error is dropped, so callers don't take part of a folder for all
    // of it.
    if (errno != 0)
        return std::nullopt;
    return out;
}

// A total order, oldest first: entries with a modification time before those
// without; then time, frame index, exposure and name.
bool frameBefore(const Entry &a, const Entry &b)
{
    // false sorts before true, so entries with a time come first. With equal times the index is
    // compared as a number, putting frame 9 before frame 10, where the names alone would do the
    // opposite. No bracket number counts as 0, and names outside the frame grammar go last among
    // equals. cref lets the tuple refer to the name and spares a string copy per comparison.
    auto key = [](const Entry &e) {
        return std::make_tuple(!e.modified.has_value(), e.modified.value_or(fs::file_time_type{}),
                               e.frame ? e.frame->index : INT64_MAX,
                               e.frame ? e.frame->bracketNumber.value_or(0) : INT64_MAX, std::cref(e.name));
    };
    return key(a) < key(b);
}

// Newest first, entries without a time last, then by name (descending, so that
// names made from start times keep the newest first too).
bool groupBefore(const Entry &a, const Entry &b)
{
    // Each test decides only when the two sides differ, which gives std::sort the strict ordering
    // it requires.
    if (a.modified.has_value() != b.modified.has_value())
        return a.modified.has_value();
    if (a.modified && *a.modified != *b.modified)
        return *a.modified > *b.modified;
    return a.name > b.name;
}

std::string systemText(const std::error_code &ec) { return ec.message(); }

// Writes the file whole; a file of that name is replaced.
std::expected<void, std::string> writeWhole(const fs::path &path, const media::Bytes &bytes)
{
    // A new name takes this direct route. Only when the file already exists does the write go to a
    // hidden neighbour that is then renamed over it, so a reader finds either the old file or the
    // new one.
    auto written = media::writeFileExclusively(path, bytes);
    if (written)
        return {};
    if (written.error().error != media::StillImageError::fileExists)
        return std::unexpected(media::text(written.error()));
    // The temporary file sits in the same folder so that the rename stays within one file system.
    // For frames its name has the form ".VNTR_LAPSE_….new", which deleteGroup recognises as a
    // leftover; change both together.
    const fs::path fresh = path.parent_path() / ("." + path.filename().string() + ".new");
    std::error_code ec;
    // A temporary file left by an interrupted write would make the exclusive write below fail with
    // fileExists.
    fs::remove(fresh, ec);
    if (auto again = media::writeFileExclusively(fresh, bytes); !again)
        return std::unexpected(media::text(again.error()));
    fs::rename(fresh, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(fresh, ignored);
        return std::unexpected(systemText(ec));
    }
    return {};
}

std::shared_ptr<media::PixelBuffer> decodeJPEG(const media::Bytes &data, int minSide)
{
    tjhandle tj = tjInitDecompress();
    if (!tj)
        return nullptr;
    std::shared_ptr<media::PixelBuffer> out;
    int w = 0, h = 0, sub = 0, cs = 0;
    if (tjDecompressHeader3(tj, data.data(), (unsigned long)data.size(), &w, &h, &sub, &cs) == 0 && w > 0 && h > 0) {
        // The smallest of TurboJPEG's scales that keeps the shorter side at minSide.
        int sw = w, sh = h;
        // With minSide 300 a 4000x3000 JPEG can be decoded at 1/8 as 500x375, since 375 is still
        // enough. For a 200x100 picture the bound drops to 100, so no reduced scale qualifies, and
        // enlarging scales fail the area test. The products are 64-bit because two large JPEG
        // sides can overflow an int.
        if (minSide > 0) {
            int count = 0;
            const tjscalingfactor *factors = tjGetScalingFactors(&count);
            for (int i = 0; i < count; ++i) {
                const int cw = TJSCALED(w, factors[i]), ch = TJSCALED(h, factors[i]);
                if (std::min(cw, ch) >= std::min(minSide, std::min(w, h)) && std::int64_t(cw) * ch < std::int64_t(sw) * sh) {
                    sw = cw;
                    sh = ch;
                }
            }
        }
        out = media::PixelBuffer::makeForOverwrite(sw, sh, media::pixel_format::bgra32);
        // Any nonzero result drops the buffer, so a partly decoded picture is not handed out.
        if (out && tjDecompress2(tj, data.data(), (unsigned long)data.size(), out->baseAddress(0), sw,
                                 int(out->bytesPerRow(0)), sh, TJPF_BGRA, TJFLAG_FASTDCT) != 0)
            out.reset();
    }
    // The handle has no owner object, so every path after its creation has to reach this line; an
    // early return above would leak it.
    tjDestroy(tj);
    return out;
}

std::shared_ptr<media::PixelBuffer> decodeHEIF(const media::Bytes &data)
{
    std::unique_ptr<heif_context, void (*)(heif_context *)> ctx(heif_context_alloc(), heif_context_free);
    // The context keeps pointing into data, so the bytes must stay alive and unchanged until it is
    // freed; here it ends with the function, before the caller's buffer can go.
    if (heif_context_read_from_memory_without_copy(ctx.get(), data.data(), data.size(), nullptr).code != heif_error_Ok)
        return nullptr;
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &handle).code != heif_error_Ok)
        return nullptr;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> handleOwner(handle,
                                                                                        heif_image_handle_release);
    heif_decoding_options *options = heif_decoding_options_alloc();
    options->ignore_transformations = 1;  // pixels as stored, like a JPEG's
    heif_image *img = nullptr;
    const auto decoded = heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options);
    heif_decoding_options_free(options);
    if (decoded.code != heif_error_Ok)
        return nullptr;
    // Ownership is taken only after a successful decode, when img is known to be set.
    std::unique_ptr<heif_image, void (*)(const heif_image *)> imgOwner(img, heif_image_release);
    const int w = heif_image_get_width(img, heif_channel_interleaved);
    const int h = heif_image_get_height(img, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t *p = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
    if (!p || w <= 0 || h <= 0)
        return nullptr;
    auto out = media::PixelBuffer::makeForOverwrite(w, h, media::pixel_format::bgra32);
    if (!out)
        return nullptr;
    // Swaps red and blue to turn RGBA into BGRA and makes each pixel opaque. Rows are addressed by
    // libheif's stride, which can be larger than width times 4.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *src = p + std::size_t(y) * std::size_t(stride);
        std::uint8_t *dst = out->row(0, y);
        for (int x = 0; x < w; ++x) {
            dst[x * 4 + 0] = src[x * 4 + 2];
            dst[x * 4 + 1] = src[x * 4 + 1];
            dst[x * 4 + 2] = src[x * 4 + 0];
            dst[x * 4 + 3] = 255;
        }
    }
    return out;
}

// The centred square of a 'BGRA' picture, scaled to side x side (never larger
// than the square itself).
std::shared_ptr<media::PixelBuffer> centerSquare(const media::PixelBuffer &picture, int side)
{
    const int s = std::min(picture.width(), picture.height());
    if (s <= 0)
        return nullptr;
    // std::clamp needs its lower bound not to exceed the upper, hence the check of s above. For a
    // 400x300 picture and side 150, s is 300, the crop starts at x 50, y 0, and the result is
    // 150x150. A side of zero or less becomes 1.
    const int out = std::clamp(side, 1, s);
    return scaledBGRA(picture, (picture.width() - s) / 2, (picture.height() - s) / 2, s, s, out, out, true);
}

const std::shared_ptr<dispatch::Queue> &thumbnailQueue()
{
    // The queue pointer is allocated once and deliberately not freed, so jobs still running at
    // process exit don't find it destroyed. Because the queue is serial, cache writes made through
    // it don't overlap.
    static const std::shared_ptr<dispatch::Queue> &queue =
        *new std::shared_ptr<dispatch::Queue>(dispatch::Queue::makeSerial("com.vantor.capture.timelapseThumbnails"));
    return queue;
}

}  // namespace

// On a serial queue an empty synchronous block runs only after the blocks queued before it, so its
// return means they have finished.
void TimelapsePhotoModel::waitForThumbnailWork() { (void)thumbnailQueue()->sync([] {}); }

std::optional<media::Bytes> readWholeFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // One read of the whole file: a frame is megabytes, and a character at a time
    // was most of the movie writer's time.
    media::Bytes data;
    char buffer[1 << 16];
    // The last chunk is usually short: read then fails, but gcount still tells how many bytes
    // arrived. A file of 70000 bytes comes as 65536 and 4464. An empty file gives empty data, not
    // nothing.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        data.insert(data.end(), reinterpret_cast<const std::uint8_t *>(buffer),
                    reinterpret_cast<const std::uint8_t *>(buffer) + in.gcount());
        if (in.eof())
            break;
    }
    // Reaching the end sets the fail and eof bits in normal use; only the bad bit stands for a
    // real read error.
    if (in.bad())
        return std::nullopt;
    return data;
}

std::shared_ptr<media::PixelBuffer> scaledBGRA(const media::PixelBuffer &picture, int x, int y, int width,
                                               int height, int outWidth, int outHeight, bool area)
{
    // Only the sizes are checked here. The rectangle itself must lie inside the picture, which
    // centerSquare ensures by how it computes the offsets.
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
        return nullptr;
    auto out = media::PixelBuffer::makeForOverwrite(outWidth, outHeight, media::pixel_format::bgra32);
    SwsContext *sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, outWidth, outHeight, AV_PIX_FMT_BGRA,
                                     area ? SWS_AREA : SWS_BICUBIC, nullptr, nullptr, nullptr);
    // Either allocation may have failed alone; sws_freeContext accepts null, so one branch covers
    // both.
    if (!out || !sws) {
        sws_freeContext(sws);
        return nullptr;
    }
    // The crop is made by starting the source pointer y rows down and x pixels of 4 bytes in,
    // while the stride stays that of the full picture. Nothing is copied before scaling.
    const std::uint8_t *src[4] = {picture.row(0, y) + std::size_t(x) * 4, nullptr, nullptr, nullptr};
    const int srcStride[4] = {int(picture.bytesPerRow(0)), 0, 0, 0};
    std::uint8_t *dst[4] = {out->baseAddress(0), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(out->bytesPerRow(0)), 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, height, dst, dstStride);
    sws_freeContext(sws);
    return out;
}

std::shared_ptr<media::PixelBuffer> decodeStillBGRA(const media::Bytes &data, int minSide)
{
    // Chosen by content, not by name, which matters for cached thumbnails: they are JPEG data in a
    // file ending in ".png". A JPEG starts with ff d8; a HEIF file has "ftyp" after a four-byte
    // box size. The length tests keep these reads within the data. minSide has no effect on HEIF.
    if (data.size() > 3 && data[0] == 0xff && data[1] == 0xd8)
        return decodeJPEG(data, minSide);
    if (data.size() > 12 && std::memcmp(&data[4], "ftyp", 4) == 0)
        return decodeHEIF(data);
    return nullptr;
}

// ---- groups ----

std::optional<TimelapsePhotoGroup> TimelapsePhotoGroup::make(const fs::path &folder,
                                                             const std::optional<fs::path> &caches)
{
    TimelapsePhotoGroup group;
    group.name = folder.filename().string();
    if (!looksLikeTimelapseFolder(group.name))
        return std::nullopt;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return std::nullopt;
    auto entries = listVisible(folder);
    // Any visible entry is enough for a group, even one that joins no list, so a group may have no
    // frames at all.
    if (!entries || entries->empty())
        return std::nullopt;
    // Sorting before the split gives every per-format list its order without sorting each one.
    std::sort(entries->begin(), entries->end(), frameBefore);
    group.directoryUrl = folder;
    for (auto &e : *entries) {
        // One entry with an exposure number marks the whole group as bracketed.
        if (e.frame && e.frame->bracketNumber)
            group.isBracketed = true;
        if (!e.isFile)
            continue;
        // The name's extension, as path::extension() reads it (none for a name that
        // is only a dot and letters).
        const auto dot = e.name.rfind('.');
        const std::string_view extension =
            dot == std::string::npos || dot == 0 ? std::string_view{} : std::string_view(e.name).substr(dot + 1);
        // The extension alone decides the list, so a file outside the frame grammar is included
        // too. Only the path is moved out; the name must stay intact because extension is a view
        // into it.
        if (const auto kind = frameKindOfExtension(extension))
            group.sortedPhotoUrls[*kind].push_back(std::move(e.path));
    }
    if (caches) {
        const fs::path preview = previewMovieURL(*caches, group.name);
        if (fs::exists(preview, ec))
            group.previewUrl = preview;
    }
    return group;
}

std::optional<std::vector<fs::path>> TimelapsePhotoGroup::previewPhotoUrls() const
{
    for (const auto kind : {TimelapseExportFormat::heif, TimelapseExportFormat::jpg, TimelapseExportFormat::tiff,
                            TimelapseExportFormat::raw}) {
        const auto it = sortedPhotoUrls.find(kind);
        if (it == sortedPhotoUrls.end() || it->second.empty())
            continue;
        if (!isBracketed)
            return it->second;
        std::vector<fs::path> second;
        std::copy_if(it->second.begin(), it->second.end(), std::back_inserter(second),
                     [](const fs::path &p) { return p.filename().string().find("EV-2") != std::string::npos; });
        // When no name carries the second exposure the full list is used, so a returned list is
        // never empty and loadThumbnail can take its first element.
        return second.empty() ? it->second : second;
    }
    return std::nullopt;
}

std::vector<fs::path> TimelapsePhotoGroup::photoUrls(TimelapseExportFormat format) const
{
    // The combined format has no list of its own; it is put together from two calls that each take
    // the plain lookup below.
    if (format == TimelapseExportFormat::rawJpg) {
        auto out = photoUrls(TimelapseExportFormat::jpg);
        const auto raw = photoUrls(TimelapseExportFormat::raw);
        out.insert(out.end(), raw.begin(), raw.end());
        return out;
    }
    const auto it = sortedPhotoUrls.find(format);
    return it == sortedPhotoUrls.end() ? std::vector<fs::path>{} : it->second;
}

std::set<TimelapseExportFormat> TimelapsePhotoGroup::availableExportFormats() const
{
    // The movie formats are offered whatever the folder holds, even when there are no frames.
    // rawJpg is added last because it depends on both jpg and raw having been found.
    std::set<TimelapseExportFormat> out{TimelapseExportFormat::h264, TimelapseExportFormat::hevc};
    for (const auto &[kind, list] : sortedPhotoUrls)
        if (!list.empty())
            out.insert(kind);
    if (out.contains(TimelapseExportFormat::jpg) && out.contains(TimelapseExportFormat::raw))
        out.insert(TimelapseExportFormat::rawJpg);
    return out;
}

// ---- model ----

const char *text(TimelapseSaveError error)
{
    switch (error) {
    case TimelapseSaveError::noFolder: return "The time-lapse folder could not be created";
    case TimelapseSaveError::writeFailed: return "The frame could not be written";
    case TimelapseSaveError::nothingToWrite: return "There is no frame to write";
    }
    return "";
}

std::string TimelapseSaveFailure::description() const
{
    return detail.empty() ? text(code) : fmt::format("{}: {}", text(code), detail);
}

TimelapsePhotoModel::TimelapsePhotoModel(fs::path baseDirectory, std::optional<fs::path> caches)
    : baseDirectory_(std::move(baseDirectory)), caches_(std::move(caches))
{
}

void TimelapsePhotoModel::addObserver(std::weak_ptr<TimelapsePhotoModelDelegate> observer)
{
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

std::optional<std::vector<TimelapsePhotoGroup>> TimelapsePhotoModel::groups() const
{
    auto entries = listVisible(baseDirectory_);
    if (!entries)
        return std::nullopt;
    // The order comes from the modification times read in the base directory's single pass; make
    // then lists each candidate folder again for its frames.
    std::sort(entries->begin(), entries->end(), groupBefore);
    std::vector<TimelapsePhotoGroup> out;
    // Entries that are not groups, such as plain files or folders with other names, are skipped
    // silently.
    for (const auto &e : *entries)
        if (auto group = TimelapsePhotoGroup::make(e.path, caches_))
            out.push_back(std::move(*group));
    return out;
}

void TimelapsePhotoModel::fetchGroups(
    std::function<void(std::optional<std::vector<TimelapsePhotoGroup>>)> completion) const
{
    // The block captures copies of the two paths instead of this, so the model may be destroyed
    // before the block runs. The temporary model starts without observers, which groups() doesn't
    // need.
    dispatch::Queue::global(dispatch::QualityOfService::userInitiated)
        ->async([base = baseDirectory_, caches = caches_, completion = std::move(completion)] {
            completion(TimelapsePhotoModel(base, caches).groups());
        });
}

bool TimelapsePhotoModel::deleteGroup(const TimelapsePhotoGroup &group)
{
    const fs::path folder = group.directoryUrl;
    // The fields of a group are public and may disagree, so the name, the last path component and
    // the parent folder are all checked before anything is removed. The path comparison is purely
    // textual. This is stricter than listing: a folder called "Timelapse-old" can be listed but is
    // refused here.
    if (!isTimelapseFolderName(group.name) || folder.filename() != group.name ||
        folder.parent_path().lexically_normal() != baseDirectory_.lexically_normal())
        return false;
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder elsewhere is refused, although
    // the listing does follow links.
    const auto status = fs::symlink_status(folder, ec);
    if (ec || !fs::is_directory(status))
        return false;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    bool allRemoved = true;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        const std::string name = it->path().filename().string();
        const std::string ext = it->path().extension().string();
        // Frame files, and the hidden halves of frames a crash left behind.
        const bool frame = !isHidden(it->path()) && ext.size() > 1 && frameKindOfExtension(ext.substr(1));
        const bool leftover = name.starts_with(".vantor-") ||
                              (name.starts_with(".VNTR_LAPSE_") && name.ends_with(".new"));
        std::error_code typeError;
        // Subfolders and unrelated files are left alone; they also keep the folder itself from
        // being removed below.
        if (!(frame || leftover) || !it->is_regular_file(typeError))
            continue;
        std::error_code removeError;
        // One failure doesn't stop the loop. The other frames still go, but the call then returns
        // false with the caches kept and the observers not told.
        if (!fs::remove(it->path(), removeError) || removeError)
            allRemoved = false;
    }
    if (!allRemoved)
        return false;
    // A folder that still holds other entries stays on disk, and the deletion counts as done all
    // the same.
    if (fs::is_empty(folder, ec) && !ec)
        fs::remove(folder, ec);
    // The group's thumbnail and preview movie go with it: a later group of the same
    // name would otherwise show them.
    if (caches_) {
        std::error_code cacheError;
        fs::remove(thumbnailCacheURL(*caches_, group.name), cacheError);
        fs::remove(previewMovieURL(*caches_, group.name), cacheError);
    }
    std::vector<std::weak_ptr<TimelapsePhotoModelDelegate>> observers;
    {
        // The list is copied under the lock and the observers are called without it. std::mutex is
        // not recursive, so an observer that called addObserver from its callback would otherwise
        // block on the lock its own thread holds. Observers that no longer exist are passed over.
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    for (const auto &weak : observers)
        if (auto observer = weak.lock())
            observer->timelapseGroupsDidChange();
    return true;
}

std::expected<std::vector<fs::path>, TimelapseSaveFailure>
TimelapsePhotoModel::saveProcessedFrame(const std::optional<media::Bytes> &processed,
                                        const std::optional<media::Bytes> &raw, std::int64_t index,
                                        const std::string &folderName, camera::PhotoCodecType format,
                                        std::optional<std::int64_t> bracketNumber)
{
    // Every failure leaves through this helper, so each is logged exactly once. The description is
    // taken before the failure is moved into the result.
    auto fail = [](TimelapseSaveError code, std::string detail) {
        TimelapseSaveFailure failure{code, std::move(detail)};
        OSLogging::fileIO().error("Could not save processed timelpase frame: {}", failure.description());
        return std::unexpected(std::move(failure));
    };
    if (!processed && !raw)
        return fail(TimelapseSaveError::nothingToWrite, {});
    // The name must be a single path component: a slash or ".." would put the frames outside the
    // base directory.
    if (folderName.empty() || folderName == "." || folderName == ".." ||
        folderName.find('/') != std::string::npos)
        return fail(TimelapseSaveError::noFolder, "not a folder name");
    std::error_code ec;
    // create_directory returns false without an error when the folder already exists, so one that
    // appears between the two calls is accepted. It makes a single level only; the parent of the
    // base directory must already be there.
    if (!fs::exists(baseDirectory_, ec) && !fs::create_directory(baseDirectory_, ec) && ec)
        return fail(TimelapseSaveError::noFolder, systemText(ec));
    const fs::path folder = baseDirectory_ / folderName;
    if (!fs::exists(folder, ec) && !fs::create_directory(folder, ec) && ec)
        return fail(TimelapseSaveError::noFolder, systemText(ec));
    const std::string id = timelapseId(folderName);
    // With a RAW codec the processed picture is named "JPG", so it and the "DNG" share a stem and
    // differ only in extension.
    const auto processedCodec = camera::isRaw(format) ? camera::PhotoCodecType::jpeg : format;
    std::vector<fs::path> written;
    auto write = [&](const media::Bytes &bytes, camera::PhotoCodecType codec) -> std::optional<std::string> {
        const fs::path path = folder / frameFileName(id, codec, index, bracketNumber);
        if (auto done = writeWhole(path, bytes); !done)
            return done.error();
        // A path is recorded only after its write succeeded, so the thumbnail step and the
        // returned list see finished files only.
        written.push_back(path);
        return std::nullopt;
    };
    if (processed)
        if (auto error = write(*processed, processedCodec))
            return fail(TimelapseSaveError::writeFailed, *error);
    if (raw)
        if (auto error = write(*raw, camera::PhotoCodecType::raw))
            return fail(TimelapseSaveError::writeFailed, *error);
    // Files are queued in the order written, processed before RAW, and each job that manages to
    // decode its file replaces the cached thumbnail. The exposures of a bracket share index 1, so
    // each of them does this too. The temporary model has an empty base directory, as
    // cacheThumbnail uses only the caches path.
    if (index == 1 && caches_)
        for (const auto &file : written)
            thumbnailQueue()->async([file, name = folderName, caches = *caches_] {
                if (auto picture = squareThumbnail(file, kSavedThumbnailSide))
                    TimelapsePhotoModel(fs::path(), caches).cacheThumbnail(*picture, name);
            });
    return written;
}

std::shared_ptr<media::PixelBuffer> TimelapsePhotoModel::squareThumbnail(const fs::path &file, int side)
{
    // Decoded upright (the JPEG's EXIF orientation, the HEIF's rotation), as the frame
    // is shown: a portrait run's frames are stored turned.
    const auto picture = platform::photos::decodePicture(file, side);
    if (!picture || picture->width <= 0 || picture->height <= 0)
        return nullptr;
    auto bgra = media::PixelBuffer::makeForOverwrite(picture->width, picture->height, media::pixel_format::bgra32);
    if (!bgra)
        return nullptr;
    // The decoded picture is packed RGB, 3 bytes a pixel with no row padding, so row y starts at y
    // * width * 3. The target is addressed through row(), since its rows may be longer than the
    // pixels need.
    for (int y = 0; y < picture->height; ++y) {
        const std::uint8_t *src = picture->rgb.data() + std::size_t(y) * std::size_t(picture->width) * 3;
        std::uint8_t *dst = bgra->row(0, y);
        for (int x = 0; x < picture->width; ++x) {
            dst[x * 4 + 0] = src[x * 3 + 2];
            dst[x * 4 + 1] = src[x * 3 + 1];
            dst[x * 4 + 2] = src[x * 3 + 0];
            dst[x * 4 + 3] = 255;
        }
    }
    return centerSquare(*bgra, side);
}

void TimelapsePhotoModel::cacheThumbnail(const media::PixelBuffer &picture, const std::string &groupName) const
{
    if (!caches_)
        return;
    media::EncodeOptions options;
    options.quality = 1.0;
    const auto jpeg = media::encodeJPEG(picture, options);
    if (!jpeg)
        return;
    // Errors of the folder creation and of the write are both ignored: without a cached file,
    // loadThumbnail simply makes the picture again.
    std::error_code ec;
    fs::create_directories(*caches_, ec);
    (void)writeWhole(thumbnailCacheURL(*caches_, groupName), *jpeg);
}

void TimelapsePhotoModel::loadThumbnail(const TimelapsePhotoGroup &group, int side,
                                        std::function<void(std::shared_ptr<media::PixelBuffer>)> completion) const
{
    // A hit is read and decoded on the caller's thread; only the answer is queued. The cached
    // pixels were already turned upright by squareThumbnail, so decodeStillBGRA ignoring the
    // orientation does no harm. A picture cached for side 150 also answers a later request for
    // 600.
    if (caches_)
        if (const auto cached = readWholeFile(thumbnailCacheURL(*caches_, group.name))) {
            auto picture = decodeStillBGRA(*cached);
            dispatch::Queue::main()->async([picture = std::move(picture), completion] { completion(picture); });
            return;
        }
    const auto frames = group.previewPhotoUrls();
    if (!frames || frames->empty())
        return;
    // Runs behind any thumbnail job already queued. The file, name and caches path are copied, so
    // neither the group nor the model has to outlive the call.
    thumbnailQueue()->async([file = frames->front(), side, name = group.name, caches = caches_, completion] {
        auto picture = squareThumbnail(file, side);
        if (!picture)
            return;  // nothing to make a thumbnail from: no answer
        // Cached before the answer is queued, so a request made from inside the completion can
        // already find the file.
        TimelapsePhotoModel(fs::path(), caches).cacheThumbnail(*picture, name);
        dispatch::Queue::main()->async([picture = std::move(picture), completion] { completion(picture); });
    });
}

}  // namespace app
