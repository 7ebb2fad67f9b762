/*
 * Saves photos and movies into the photo library and keeps a thumbnail of the latest asset for a
 * delegate. A save writes in-memory photo bytes to the recovery folder, makes a missing thumbnail,
 * holds the files in PendingSaves, then asks for authorisation and submits one change to the
 * library. Once the files are held, every way out goes through the closure finish, which releases
 * them and reports the result. Thumbnails are fetched on a serial queue and handed to the delegate
 * on the main queue. The mutex guards the delegate, identifier and thumbnail; library_,
 * recoveryFolder_ and thumbnailQueue_ are set in make and afterwards just read.
 */
#include <App/MediaStorage/CameraRollData.h>

#include <unistd.h>

#include <App/Logging/OSLogging.h>
#include <App/MediaStorage/StorageProviders.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Photos/MoviePicture.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <fstream>
#include <future>
#include <iterator>

namespace app {

namespace fs = std::filesystem;
namespace photos = platform::photos;
namespace media = platform::media;
using namespace asset_to_save;

namespace {

// Joins several lambdas into one visitor for std::visit. Where a lambda names the alternative's
// exact type it wins over a generic `const auto &` one, since overload resolution prefers a
// non-template on an equal match; the generic lambda gets what is left.
template<class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template<class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// Every file a value names.
std::vector<fs::path> filesOf(const AssetToSaveType &type)
{
    // saveAsset holds the files listed here, so a file left out could be picked up by a recovery
    // running beside the save. Types that carry just bytes end in the last lambda, and so would an
    // alternative added later, without a compile error.
    return std::visit(Overloaded{
                          [](const LivePhoto &v) { return std::vector<fs::path>{v.livePhotoURL}; },
                          [](const ImageURL &v) { return std::vector<fs::path>{v.url}; },
                          [](const VideoURL &v) { return std::vector<fs::path>{v.url}; },
                          [](const RAWFileWithProcessedData &v) { return std::vector<fs::path>{v.rawURL}; },
                          [](const RAWFileWithProcessedFile &v) { return std::vector<fs::path>{v.rawURL, v.processedURL}; },
                          [](const ProcessedImageWithEditedData &v) { return std::vector<fs::path>{v.processedURL}; },
                          [](const auto &) { return std::vector<fs::path>{}; },
                      },
                      type);
}

// Picks the extension from the leading bytes, as data in memory has no file name. The choice
// matters after a failed save: recoverableAssets goes by the file name to tell images from movies
// and to skip the rest.
std::string extensionOf(const MediaBytes &d)
{
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return "JPG";
    // ISO media files open with a four-byte box size and then the letters "ftyp" at offsets 4 to
    // 7. The brand that follows is not looked at, so any such container is named HEIC.
    if (d.size() >= 12 && std::string(d.begin() + 4, d.begin() + 8) == "ftyp")
        return "HEIC";
    // TIFF data starts with its byte order, "II" for little-endian or "MM" for big-endian.
    if (d.size() >= 4 && ((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M')))
        return "TIF";
    // Bytes of an unknown kind are still kept, under the JPG name, rather than refused.
    return "JPG";
}

bool authorised(photos::AuthorizationStatus s)
{
    // Limited access is enough to save; any other status makes saveAsset end with a failed result.
    return s == photos::AuthorizationStatus::authorized || s == photos::AuthorizationStatus::limited;
}

// The file of the asset's photo: the one named, or its in-memory bytes' copy in the
// recovery folder. None for movies.
std::optional<fs::path> photoFileOf(const AssetToSaveType &type, const std::optional<fs::path> &keptPhoto)
{
    // std::visit needs the same return type from each lambda, so the movie case spells out an
    // empty optional of a path. The generic case serves the types whose photo is in memory; it
    // yields none when keeping the bytes failed.
    return std::visit(Overloaded{
                          [](const ImageURL &v) { return std::optional(v.url); },
                          [](const RAWFileWithProcessedFile &v) { return std::optional(v.processedURL); },
                          [](const ProcessedImageWithEditedData &v) { return std::optional(v.processedURL); },
                          [](const VideoURL &) { return std::optional<fs::path>(); },
                          [&](const auto &) { return keptPhoto; },
                      },
                      type);
}

}  // namespace

// Decoded at the smallest scale that still covers the size (an eighth of a 12 MP
// photo), turned upright, then brought down to it.
std::optional<photos::Thumbnail> thumbnailOfPhotoFile(const fs::path &file)
{
    auto decoded = photos::makeThumbnail(file, kThumbnailPixelSize);
    if (!decoded)
        return std::nullopt;
    // The decoded rows are packed without padding, three bytes a pixel, so a picture 400 pixels
    // wide has a stride of 1200. `pixels` borrows the memory of `decoded`, which must outlive the
    // second call.
    const photos::ImagePixels pixels{decoded->rgb.data(), decoded->width, decoded->height,
                                     std::size_t(decoded->width) * 3, photos::ImagePixels::Layout::rgb};
    // No orientation is passed, because the decoded picture is upright already; passing one would
    // turn it twice.
    return photos::makeThumbnail(pixels, kThumbnailPixelSize);
}

// Makes the thumbnail straight from the buffer's planes, without encoding or a file. It handles
// BGRA and two-plane 4:2:0 YCbCr; any other format gives none, and saveAsset then makes the
// thumbnail from the photo's file if it has one.
std::optional<photos::Thumbnail> thumbnailOf(const media::PixelBuffer &buffer, int orientation)
{
    namespace pf = media::pixel_format;
    const auto format = buffer.pixelFormat();
    // Plane 0 is the whole picture for BGRA and the luma plane for YCbCr. The row length comes
    // from the buffer, since rows may be padded beyond the width.
    photos::ImagePixels pixels{buffer.baseAddress(0), buffer.width(), buffer.height(), buffer.bytesPerRow(0)};
    if (format == pf::bgra32) {
        pixels.layout = photos::ImagePixels::Layout::bgra;
    } else if ((format == pf::yuv420BiPlanarFullRange || format == pf::yuv420BiPlanarVideoRange) &&
               buffer.planeCount() == 2) {
        pixels.layout = photos::ImagePixels::Layout::yCbCr420BiPlanar;
        pixels.chroma = buffer.baseAddress(1);
        pixels.chromaBytesPerRow = buffer.bytesPerRow(1);
        // Video range keeps luma within 16 to 235 and full range uses 0 to 255; mixing them up
        // would give washed-out or crushed tones.
        pixels.videoRange = format == pf::yuv420BiPlanarVideoRange;
        const auto matrix = buffer.attachment(media::attachment_key::yCbCrMatrix);
        // The attachment may be absent or hold something other than a string; both leave `name`
        // null, and BT.709 is then used, as for any matrix name other than BT.601.
        const auto *name = matrix ? std::get_if<std::string>(&*matrix) : nullptr;
        pixels.matrix = name && *name == media::ycbcr_matrix::itu_r_601_4 ? photos::ImagePixels::Matrix::bt601
                                                                          : photos::ImagePixels::Matrix::bt709;
    } else {
        return std::nullopt;
    }
    return photos::makeThumbnail(pixels, kThumbnailPixelSize, orientation);
}

std::string description(const AssetToSave &asset)
{
    // Text for logs: bytes are given by their count, never their content. There is no generic
    // lambda here, so a new alternative of the variant stops the build until it gets its own text.
    auto name = std::visit(Overloaded{
                               [](const LivePhoto &v) { return fmt::format("LivePhoto(livePhotoURL: {})", v.livePhotoURL.string()); },
                               [](const ProcessedImageData &v) { return fmt::format("ProcessedImageData({} bytes)", v.data.size()); },
                               [](const DeferredProxyData &v) { return fmt::format("DeferredProxyData({} bytes)", v.data.size()); },
                               [](const ImageURL &v) { return fmt::format("ImageURL({})", v.url.string()); },
                               [](const VideoURL &v) { return fmt::format("VideoURL({})", v.url.string()); },
                               [](const RAWFileWithProcessedData &v) { return fmt::format("RAWFileWithProcessedData(rawURL: {})", v.rawURL.string()); },
                               [](const RAWFileWithProcessedFile &v) {
                                   return fmt::format("RAWFileWithProcessedFile(rawURL: {}, processedURL: {})", v.rawURL.string(),
                                                      v.processedURL.string());
                               },
                               [](const ProcessedImageWithEditedData &v) {
                                   return fmt::format("ProcessedImageWithEditedData(processedURL: {})", v.processedURL.string());
                               },
                           },
                           asset.type);
    return fmt::format("AssetToSave(type: {})", name);
}

std::shared_ptr<CameraRollData> CameraRollData::shared()
{
    // The static is initialised once, even when threads race to it. The library is passed as a
    // function rather than an object, so it is looked up at each use, not when the instance is
    // made.
    static const auto instance =
        make([] { return photos::Library::shared(); }, FileStorage::shared().recoveredFilesDir());
    return instance;
}

std::shared_ptr<CameraRollData> CameraRollData::make(std::function<std::shared_ptr<photos::Library>()> library,
                                                     fs::path recoveryFolder)
{
    // The object must be owned by a shared_ptr from the start, because saving and thumbnail
    // loading call shared_from_this and weak_from_this. The queue is made here too, before
    // anything can be queued on it.
    std::shared_ptr<CameraRollData> data(new CameraRollData());
    data->library_ = std::move(library);
    data->recoveryFolder_ = std::move(recoveryFolder);
    data->thumbnailQueue_ = platform::dispatch::Queue::makeSerial("com.vantor.capture.cameraRoll.thumbnails");
    return data;
}

void CameraRollData::setDelegate(std::weak_ptr<CameraRollDelegate> delegate)
{
    // A notification already queued has its own copy of the former delegate and still goes to that
    // one.
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::optional<std::string> CameraRollData::thumbnailAssetIdentifier() const
{
    std::lock_guard lock(mutex_);
    return thumbnailAssetIdentifier_;
}

std::optional<photos::Thumbnail> CameraRollData::latestThumbnail() const
{
    std::lock_guard lock(mutex_);
    return latestThumbnail_;
}

void CameraRollData::refreshLatestThumbnail()
{
    // With no library the call does nothing and leaves the present thumbnail as it is.
    auto library = library_ ? library_() : nullptr;
    if (!library)
        return;
    // The queued work holds a weak reference, so waiting thumbnail work does not prolong this
    // object's life; if it is gone by then, the work is dropped.
    std::weak_ptr<CameraRollData> weak = weak_from_this();
    thumbnailQueue_->async([weak, library] {
        auto self = weak.lock();
        if (!self)
            return;
        photos::FetchOptions newest;
        // Descending by creation date with a limit of one: the first object is the newest asset.
        newest.sortDescriptors = {{"creationDate", false}};
        newest.fetchLimit = 1;
        newest.wantsIncrementalChangeDetails = false;
        const auto fetched = library->fetchAssets(newest);
        // A failed fetch is not an empty library: the stored thumbnail stays and the delegate
        // hears nothing.
        if (!fetched)
            return;
        if (fetched->firstObject()) {
            // This queues a second block on the same serial queue instead of waiting for it, which
            // would deadlock, so it runs after this one returns.
            self->loadThumbnail(library, fetched->firstObject()->localIdentifier);
            return;
        }
        std::weak_ptr<CameraRollDelegate> delegate;
        {
            // Identifier and thumbnail are cleared under one lock, so the pair changes together.
            // The delegate is copied out here and called later, with the mutex free.
            std::lock_guard lock(self->mutex_);
            self->thumbnailAssetIdentifier_.reset();
            self->latestThumbnail_.reset();
            delegate = self->delegate_;
        }
        platform::dispatch::Queue::main()->async([delegate = std::move(delegate)] {
            if (auto strong = delegate.lock())
                strong->cameraRollIsEmpty();
        });
    });
}

void CameraRollData::loadThumbnail(const std::shared_ptr<photos::Library> &library, const std::string &identifier)
{
    std::weak_ptr<CameraRollData> weak = weak_from_this();
    // Loads run one after another on the serial queue, so with several saves the load queued last
    // also stores its result last.
    thumbnailQueue_->async([weak, library, identifier] {
        auto self = weak.lock();
        if (!self)
            return;
        photos::FetchOptions newestFirst;
        newestFirst.sortDescriptors = {{"creationDate", false}};
        newestFirst.wantsIncrementalChangeDetails = false;
        auto fetched = library->fetchAssets(std::vector<std::string>{identifier}, newestFirst);
        // The asset may have been deleted between the save and this fetch. Its old picture is
        // dropped and the delegate is not called.
        if (!fetched || !fetched->firstObject()) {
            std::lock_guard lock(self->mutex_);
            self->latestThumbnail_.reset();
            return;
        }
        // The library is asked before the lock is taken, so readers of latestThumbnail never wait
        // for a decode.
        auto thumbnail = library->thumbnail(*fetched->firstObject(), kThumbnailPixelSize);
        std::weak_ptr<CameraRollDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            self->thumbnailAssetIdentifier_ = identifier;
            // Stored even when there is no picture, so that a former asset's thumbnail is not
            // shown for this identifier. The delegate is called just when there is one.
            self->latestThumbnail_ = thumbnail;
            delegate = self->delegate_;
        }
        if (thumbnail)
            platform::dispatch::Queue::main()->async([delegate = std::move(delegate), thumbnail = std::move(*thumbnail)] {
                if (auto strong = delegate.lock())
                    strong->cameraRoll(thumbnail);
            });
    });
}

// The delegate (the presenter) is called on the main thread only, and only a weak
// reference crosses threads: its last strong reference is never dropped on the
// library's thread, where its destructor would run.
void CameraRollData::notify(bool willSave) const
{
    std::weak_ptr<CameraRollDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
    }
    platform::dispatch::Queue::main()->async([delegate = std::move(delegate), willSave] {
        auto strong = delegate.lock();
        if (!strong)
            return;
        if (willSave)
            strong->cameraRollWillSave();
        else
            strong->cameraRollDidEndSaving();
    });
}

// The movie check, the recovery copy and the thumbnail are all done on the calling thread before
// the library is asked, so this call can take a while. The completion may run before saveAsset
// returns, as it does when there is no library or the movie shows no picture; otherwise it runs
// from the library's callbacks.
void CameraRollData::saveAsset(AssetToSave asset, CameraRollFilenameFormat format, bool loadThumbnailAfterSave,
                               std::function<void(SaveResult)> completion)
{
    if (loadThumbnailAfterSave)
        notify(true);
    // A Live Photo whose movie shows no picture is its photo alone; a movie without a
    // single video sample holds nothing and is removed.
    if (const auto *live = std::get_if<LivePhoto>(&asset.type)) {
        const auto picture = photos::moviePicture(live->livePhotoURL);
        // This has to come before the bytes are kept and the files listed, as both go by
        // asset.type, which may change here.
        if (picture != photos::MoviePicture::decodes) {
            const auto name = live->livePhotoURL.filename().string();
            // The order of the test matters: the file is removed just when it holds no sample, and
            // a damaged movie falls through to the other message and stays on disk.
            if (picture == photos::MoviePicture::noVideoSample && photos::removeFileDurably(live->livePhotoURL))
                OSLogging::fileIO().error("Removed {}: the movie holds no picture; saving the photo alone", name);
            else
                OSLogging::fileIO().error("Saving the photo without {}: the movie shows no picture", name);
            // `live` points into asset.type. The bytes are copied into the new value before the
            // assignment destroys the old one, and `live` must not be used after it.
            asset.type = ProcessedImageData{live->processedImageData};
        }
    }
    // Bytes held only in memory go into the recovery folder first, so that a failed
    // save (or an end of the process) leaves them for the next launch.
    auto keep = [&](const MediaBytes &data) -> std::optional<fs::path> {
        if (data.empty())
            return std::nullopt;
        std::error_code ec;
        // The folder may have been removed while empty, so it is made again. An error is not
        // checked here; it shows up as a failed write just below.
        fs::create_directories(recoveryFolder_, ec);
        // Floored to milliseconds, the seconds are formatted with a fraction, and the dot is then
        // erased to leave one extension: 10:20:30.123 ends the name in 102030123.
        const auto stamp = fmt::format("{:%Y%m%d_%H%M%S}", std::chrono::floor<std::chrono::milliseconds>(
                                                               std::chrono::system_clock::now()));
        std::string name = "VNTR_" + stamp;
        std::erase(name, '.');
        auto written = photos::writeNewFile(recoveryFolder_ / (name + "." + extensionOf(data)), data);
        // A failed copy does not end the save: keptPhoto stays empty and addPhoto later gives the
        // library the bytes from memory.
        if (!written) {
            OSLogging::fileIO().error("Error saving file {}", std::strerror(written.error()));
            return std::nullopt;
        }
        return *written;
    };
    std::optional<fs::path> keptPhoto;
    std::visit(Overloaded{
                   [&](const LivePhoto &v) { keptPhoto = keep(v.processedImageData); },
                   [&](const ProcessedImageData &v) { keptPhoto = keep(v.data); },
                   [&](const DeferredProxyData &v) { keptPhoto = keep(v.data); },
                   [&](const RAWFileWithProcessedData &v) { keptPhoto = keep(v.processedData); },
                   [](const auto &) {},
               },
               asset.type);
    auto files = filesOf(asset.type);
    if (keptPhoto)
        files.push_back(*keptPhoto);
    // The thumbnail goes into the library with the asset; made here, on the caller's
    // thread, when the creator had no pixels to make it from.
    if (!asset.thumbnail)
        if (const auto photo = photoFileOf(asset.type, keptPhoto))
            asset.thumbnail = thumbnailOfPhotoFile(*photo);
    // Held before any asynchronous step, so that a recovery started meanwhile finds the files
    // taken and does not save them a second time. From here on each way out must call finish, or
    // they stay held.
    for (const auto &f : files)
        PendingSaves::shared().hold(f);

    auto self = shared_from_this();
    auto library = library_ ? library_() : nullptr;
    // Runs once per save. It owns a strong reference to this object, which therefore lives until
    // the library has answered, and its own copy of the file list, as the asset is moved away
    // later.
    auto finish = [self, library, files, loadThumbnailAfterSave, completion](
                      bool success, std::optional<std::string> identifier, std::string failure = {}) {
        // The holds go before the completion is called, so the caller's code runs after this save
        // has let go of its files.
        for (const auto &f : files)
            PendingSaves::shared().release(f);
        if (completion)
            completion(SaveResult{success, std::move(failure)});
        // A success without an identifier takes the other branch, as there is no asset to load. A
        // failure tells the delegate that saving ended even if loadThumbnailAfterSave is false; a
        // success does so just when it is true.
        if (success && identifier) {
            if (loadThumbnailAfterSave)
                self->notify(false);
            // Loaded whatever loadThumbnailAfterSave says.
            self->loadThumbnail(library, *identifier);
        } else {
            self->notify(false);
        }
    };
    // finish uses the library only after a success, so calling it with a null one is fine here.
    if (!library) {
        finish(false, std::nullopt);
        return;
    }
    // A movie that shows no picture is never an asset. One without a single video
    // sample (a recording killed before its first fragment reached the disk, or started
    // on a full disk) holds nothing and is removed; a damaged one stays where it is.
    if (const auto *video = std::get_if<VideoURL>(&asset.type)) {
        // Checked after the holds are taken, so no recovery can be saving this movie while it is
        // examined or removed.
        const auto picture = photos::moviePicture(video->url);
        if (picture != photos::MoviePicture::decodes) {
            const auto name = video->url.filename().string();
            if (picture == photos::MoviePicture::noVideoSample && photos::removeFileDurably(video->url))
                OSLogging::fileIO().error("Removed {}: the movie holds no picture", name);
            else
                OSLogging::fileIO().error("Not saving {}: the movie shows no picture", name);
            finish(false, std::nullopt);
            return;
        }
    }
    library->requestAuthorization([self, library, asset = std::move(asset), format, keptPhoto,
                                   finish](photos::AuthorizationStatus status) mutable {
        if (!authorised(status)) {
            finish(false, std::nullopt);
            return;
        }
        // The identifier is known inside the change block but needed in the completion handler, so
        // both share this slot. It stays empty if the request has no placeholder.
        auto identifier = std::make_shared<std::optional<std::string>>();
        library->performChanges(
            [asset, format, keptPhoto, identifier](photos::ChangeRequests &changes) {
                auto &request = changes.creationRequestForAsset();
                if (asset.thumbnail)
                    request.setThumbnail(*asset.thumbnail);
                photos::ResourceCreationOptions moved;
                moved.shouldMoveFile = true;
                if (auto p = request.placeholderForCreatedAsset())
                    *identifier = p->localIdentifier;
                using RT = photos::ResourceType;
                // A photo the caller held in memory, or its copy in the recovery folder.
                auto addPhoto = [&](RT type, const MediaBytes &data) {
                    // The kept copy is moved in, which also empties the recovery folder of it once
                    // the save succeeds. Raw bytes are the fallback when no copy could be written.
                    if (keptPhoto)
                        request.addResource(type, *keptPhoto, moved);
                    else
                        request.addResource(type, data);
                };
                std::visit(Overloaded{
                               [&](const LivePhoto &v) {
                                   addPhoto(RT::photo, v.processedImageData);
                                   request.addResource(RT::pairedVideo, v.livePhotoURL, moved);
                               },
                               [&](const ProcessedImageData &v) { addPhoto(RT::photo, v.data); },
                               [&](const DeferredProxyData &v) { addPhoto(RT::photoProxy, v.data); },
                               [&](const ImageURL &v) {
                                   // With the library's own names the file still moves in (under
                                   // the library's name): it is never in both places, whenever
                                   // the app ends.
                                   photos::ResourceCreationOptions options = moved;
                                   // This is the one place where the filename format has an
                                   // effect; the other types ignore it.
                                   options.namedByLibrary = format == CameraRollFilenameFormat::standardiOS;
                                   request.addResource(RT::photo, v.url, options);
                               },
                               [&](const VideoURL &v) { request.addResource(RT::video, v.url, moved); },
                               [&](const RAWFileWithProcessedData &v) {
                                   // The raw file is the alternate and the processed picture the
                                   // main photo, so the processed one represents the asset.
                                   request.addResource(RT::alternatePhoto, v.rawURL, moved);
                                   addPhoto(RT::photo, v.processedData);
                               },
                               [&](const RAWFileWithProcessedFile &v) {
                                   request.addResource(RT::alternatePhoto, v.rawURL, moved);
                                   request.addResource(RT::photo, v.processedURL, moved);
                               },
                               [&](const ProcessedImageWithEditedData &v) {
                                   request.addResource(RT::photo, v.processedURL, moved);
                                   // The edit is attached to the asset being created in this same
                                   // change, which can be named just through its placeholder.
                                   // Without one the processed photo is saved without its edit.
                                   if (auto placeholder = request.placeholderForCreatedAsset()) {
                                       auto output = changes.contentEditingOutput(*placeholder);
                                       output.adjustmentData = v.adjustmentData;
                                       if (auto written = photos::writeNewFile(output.renderedContentURL, v.editedImageData);
                                           !written)
                                           OSLogging::fileIO().error(
                                               "Failed to write edited image data to output.renderedContentURL: {}",
                                               std::strerror(written.error()));
                                       else
                                           output.renderedContentURL = *written;
                                       request.setContentEditingOutput(output);
                                   }
                               },
                           },
                           asset.type);
            },
            [identifier, finish, library](bool success, std::optional<photos::PhotosError> error) {
                if (!success)
                    OSLogging::fileIO().error("Failed to save PHAsset: {}", error ? photos::text(*error) : "nil");
                // A move or write refused by the library: when its folder itself cannot be
                // written (read-only, immutable, another owner), that is what the user is told;
                // the log has the folder and the errno the system gives for it.
                if (!success && (error == photos::PhotosError::readOnly || error == photos::PhotosError::fileOperation)) {
                    // Finds out why the library refused, so that a folder problem reaches the user
                    // as such. With errno 13 (permission denied) the code is 13 and the message is
                    // sent; a fileOperation error in a writable folder gives 0 and falls through
                    // to the plain failure below.
                    const auto &folder = library->folder();
                    // errno is read just when access fails, as a successful call need not reset
                    // it, and before any other call could change it.
                    const int code = ::access(folder.c_str(), W_OK) == 0 ? 0 : errno;
                    // readOnly is reported even with code 0: the folder can be written but the
                    // index cannot.
                    if (code != 0 || error == photos::PhotosError::readOnly) {
                        OSLogging::fileIO().error("{}: {} ({}, errno {})", kLibraryNotWritable, folder.string(),
                                                  code ? std::strerror(code) : "the index cannot be written", code);
                        return finish(false, *identifier, kLibraryNotWritable);
                    }
                }
                finish(success, *identifier);
            });
    });
}

// Blocks the caller until the save has ended. It must not run on a thread the library needs for
// its callbacks, or it would wait forever. The promise lives on this stack frame, which stays in
// place because get() returns after the value is set.
bool CameraRollData::saveAssetAndWait(AssetToSave asset, CameraRollFilenameFormat format, bool loadThumbnailAfterSave)
{
    std::promise<bool> answer;
    auto future = answer.get_future();
    saveAsset(std::move(asset), format, loadThumbnailAfterSave, [&answer](bool ok) { answer.set_value(ok); });
    return future.get();
}

// Adds all files as photos to the album of that title in one change, creating the album there if
// none is found. Unlike saveAsset it takes no holds, makes no thumbnails and does not notify the
// delegate.
void CameraRollData::saveFrames(std::vector<fs::path> files, const std::string &albumTitle,
                                std::function<void(bool)> completion)
{
    auto library = library_ ? library_() : nullptr;
    if (!library) {
        if (completion)
            completion(false);
        return;
    }
    photos::FetchOptions byTitle;
    byTitle.predicate = photos::Predicate::where("title", photos::Predicate::Op::equal, albumTitle);
    auto found = library->fetchAssetCollections(photos::AssetCollectionType::album, photos::AssetCollectionSubtype::any, byTitle);
    std::optional<std::string> album;
    // Titles need not be unique; with several matches the first one fetched is used.
    if (found && found->firstObject())
        album = found->firstObject()->localIdentifier;
    library->performChanges(
        [files, album, albumTitle](photos::ChangeRequests &changes) {
            // A new album is referred to by its placeholder identifier, so it can receive assets
            // before the change is committed. An empty file list still creates a missing album.
            const auto target = album ? *album : changes.creationRequestForAssetCollection(albumTitle).localIdentifier;
            std::vector<std::string> added;
            for (const auto &file : files) {
                auto &request = changes.creationRequestForAsset();
                // The move option is not set here, unlike in saveAsset.
                request.addResource(photos::ResourceType::photo, file);
                if (auto p = request.placeholderForCreatedAsset())
                    added.push_back(p->localIdentifier);
            }
            changes.addAssets(target, added);
        },
        [completion](bool success, std::optional<photos::PhotosError>) {
            if (completion)
                completion(success);
        });
}

}  // namespace app
