#pragma once
// The photo library: a folder of media files with an SQLite index beside them.
//
// A library is a folder ("$XDG_PICTURES_DIR/Vantor Capture" for the user's own,
// any folder for tests) whose files are the assets' resources, and a hidden
// ".library/index.sqlite" that lists assets, resources and albums. Changes run as
// one transaction each (`performChanges`): files are moved or written into the
// folder, never over an existing file ("name_1.JPG" on a clash), the rows are
// inserted, and on any failure the moved files go back where they came from and
// the written ones are removed. Observers hear of each committed change with the
// identifiers it inserted and changed.
//
// The index runs in WAL mode and keeps its layout's version. An index that is not
// a database or fails its check is moved aside to "index.sqlite.damaged-<UTC time>"
// (one of another layout to "index.sqlite.other-layout-<UTC time>"; never deleted)
// and a new one is built from the files in the folder. A full disk, a read-only
// folder or an I/O error is reported as such and sets nothing aside; a library that
// cannot be written is opened for listing when its index can be read.
//
// Every file takes its name whole: written under a hidden temporary name, synced,
// then renamed. Each open sets aside what a crash left half done (hidden partial
// files, media files that are not whole), drops the assets whose files are gone and
// lists the whole media files no row names.
//
// Thread rules: every member may be called from any thread. Change blocks and
// completions run on the library's own serial queue; observers are called there
// too, after the change's completion.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>
#include <variant>
#include <vector>

namespace platform::photos {

using Bytes = std::vector<std::uint8_t>;
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The platform's numbers.
enum class AuthorizationStatus : int { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };
enum class AccessLevel : int { addOnly = 1, readWrite = 2 };
enum class MediaType : int { unknown = 0, image = 1, video = 2, audio = 3 };
enum class ResourceType : int {
    photo = 1, video = 2, audio = 3, alternatePhoto = 4, fullSizePhoto = 5, fullSizeVideo = 6,
    adjustmentData = 7, adjustmentBasePhoto = 8, pairedVideo = 9, photoProxy = 19,
};
enum class AssetCollectionType : int { album = 1, smartAlbum = 2 };
enum class AssetCollectionSubtype : int { albumRegular = 2, any = 0x7fffffff };

enum class PhotosError {
    notAuthorized,     // access denied, restricted or not yet decided
    invalidRequest,    // a request without resources, a missing or unreadable file
    fileOperation,     // moving or writing a file into the library failed
    index,             // the index refused the rows
    invalidPredicate,  // a key the fetch does not know
    injectedFailure,   // a temporary library's failure injection
    diskFull,          // the disk (or the user's quota) is full
    readOnly,          // the library's folder or index cannot be written (it can still be listed)
    unavailable,       // the index cannot be read or written (an I/O error)
    declined,          // the user did not allow the deletion the change asks for
};
const char *text(PhotosError error);

struct Asset {
    std::string localIdentifier;
    MediaType mediaType = MediaType::unknown;
    Date creationDate{};
    bool isFavorite = false;
    friend bool operator==(const Asset &, const Asset &) = default;
};

struct AssetCollection {
    std::string localIdentifier;
    std::string localizedTitle;
    AssetCollectionType type = AssetCollectionType::album;
    friend bool operator==(const AssetCollection &, const AssetCollection &) = default;
};

struct AssetResource {
    std::string assetLocalIdentifier;
    ResourceType type = ResourceType::photo;
    std::string originalFilename;
    std::filesystem::path fileURL;  // the file in the library folder
};

struct AdjustmentData {
    std::string formatIdentifier;
    std::string formatVersion;
    Bytes data;
};

// Conditions joined by "and". Keys of assets: "localIdentifier", "mediaType",
// "creationDate" (microseconds since 1970), "filename", "isFavorite" (0 or 1); of albums:
// "localIdentifier", "title". Values are bound, never spliced into the query.
struct Predicate {
    enum class Op { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };
    using Value = std::variant<std::int64_t, std::string>;
    struct Term {
        std::string key;
        Op op = Op::equal;
        Value value;
    };
    std::vector<Term> terms;

    static Predicate where(std::string key, Op op, Value value) { return Predicate{}.and_(std::move(key), op, std::move(value)); }
    Predicate and_(std::string key, Op op, Value value) &&
    {
        terms.push_back({std::move(key), op, std::move(value)});
        return std::move(*this);
    }
};

struct SortDescriptor {
    std::string key;
    bool ascending = true;
};

struct FetchOptions {
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0;  // 0: no limit
    bool wantsIncrementalChangeDetails = true;
};

template<typename T>
struct FetchResult {
    std::vector<T> objects;
    std::size_t count() const { return objects.size(); }
    const T *firstObject() const { return objects.empty() ? nullptr : &objects.front(); }
};

// A small 8-bit RGB picture of an asset, rows of width * 3 bytes.
struct Thumbnail {
    int width = 0;
    int height = 0;
    Bytes rgb;
};

// 8-bit pixels in memory: rows of `bytesPerRow` bytes, top row first.
// `yCbCr420BiPlanar` (a camera's processed photo): `data` is the luma plane and
// `chroma` the interleaved Cb Cr plane of half the width and height, in full range
// (0-255) or video range (luma 16-235, chroma 16-240), with the matrix named.
struct ImagePixels {
    enum class Layout { rgb, rgba, bgra, yCbCr420BiPlanar };
    enum class Matrix { bt601, bt709 };
    const std::uint8_t *data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    Layout layout = Layout::rgb;
    const std::uint8_t *chroma = nullptr;
    std::size_t chromaBytesPerRow = 0;
    bool videoRange = false;
    Matrix matrix = Matrix::bt601;
};

struct ObjectPlaceholder {
    std::string localIdentifier;
};

struct ResourceCreationOptions {
    bool shouldMoveFile = false;
    std::optional<std::string> originalFilename;
    // The file takes the library's own name ("IMG_0001" and its extension) instead of
    // its own; with `shouldMoveFile` it is still moved, so that it is never in both
    // places.
    bool namedByLibrary = false;
};

// The edited rendering of a new asset: write the rendered photo to
// `renderedContentURL`, set `adjustmentData`, hand it to the creation request.
struct ContentEditingOutput {
    std::string placeholderIdentifier;
    std::filesystem::path renderedContentURL;
    std::optional<AdjustmentData> adjustmentData;
};

// What an editor of an existing photo starts from (`Library::contentEditingInput`).
// When the editor can handle the photo's adjustment data, `fullSizeImageURL` is the
// original as taken and `adjustmentData` the stored edit, so the edit is redone from
// the original; otherwise the picture as shown now (its edited rendition when it has
// one) and no adjustment data.
struct ContentEditingInput {
    std::string assetIdentifier;
    std::filesystem::path fullSizeImageURL;
    std::optional<Thumbnail> displaySizeImage;  // upright, shorter side about `displaySizePixels`
    std::optional<AdjustmentData> adjustmentData;
};
struct ContentEditingInputRequestOptions {
    // Asked with the photo's stored adjustment data, when it has one.
    std::function<bool(const AdjustmentData &)> canHandleAdjustmentData;
    int displaySizePixels = 1024;
};

class AssetCreationRequest {
public:
    void addResource(ResourceType type, const std::filesystem::path &file, const ResourceCreationOptions &options = {});
    void addResource(ResourceType type, Bytes data, const ResourceCreationOptions &options = {});
    std::optional<ObjectPlaceholder> placeholderForCreatedAsset() const { return placeholder_; }
    void setContentEditingOutput(ContentEditingOutput output) { editingOutput_ = std::move(output); }
    // The asset's thumbnail, kept in the index beside its rows (made by the caller,
    // from pixels it holds, so the library never decodes the file for it).
    void setThumbnail(Thumbnail thumbnail) { thumbnail_ = std::move(thumbnail); }
    const std::optional<Thumbnail> &thumbnail() const { return thumbnail_; }
    // The same, made by `make` on a worker thread while the change's files and rows go
    // to disk (whatever `make` reads, it keeps alive itself). The change is answered
    // without waiting for it: a thumbnail not ready by the commit is stored right after
    // it, and `Library::thumbnail` waits for it meanwhile. None (or an exception): the
    // asset is saved without one.
    void setThumbnail(std::function<std::optional<Thumbnail>()> make) { makeThumbnail_ = std::move(make); }

    struct Resource {
        ResourceType type;
        std::optional<std::filesystem::path> file;
        Bytes data;
        ResourceCreationOptions options;
    };
    const std::vector<Resource> &resources() const { return resources_; }
    const std::optional<ContentEditingOutput> &contentEditingOutput() const { return editingOutput_; }

private:
    friend class Library;
    friend class ChangeRequests;
    explicit AssetCreationRequest(std::string identifier) : placeholder_(ObjectPlaceholder{std::move(identifier)}) {}
    std::optional<ObjectPlaceholder> placeholder_;
    std::vector<Resource> resources_;
    std::optional<ContentEditingOutput> editingOutput_;
    std::optional<Thumbnail> thumbnail_;
    std::function<std::optional<Thumbnail>()> makeThumbnail_;
};

// What one change block asks for; made by the library for each `performChanges`.
class ChangeRequests {
public:
    AssetCreationRequest &creationRequestForAsset();
    // A new album; its placeholder names it in later fetches.
    ObjectPlaceholder creationRequestForAssetCollection(std::string title);
    // Adds assets (or placeholders of this change) to an album.
    void addAssets(const std::string &collectionIdentifier, const std::vector<std::string> &assetIdentifiers);
    // An output for an asset created in this change; its rendered file is a staging file of the library.
    ContentEditingOutput contentEditingOutput(const ObjectPlaceholder &placeholder);
    // Deletes assets with their files: the rows go in the change's commit and the files
    // right after it (an open after a crash there removes them), so an asset is never
    // listed without its files nor do its files come back as a new asset. An asset the
    // library does not hold fails the change (nothing of it is deleted).
    void deleteAssets(const std::vector<std::string> &assetIdentifiers);
    // Marks an asset as a favourite or clears the mark (fails the change when the asset
    // is not there).
    void setFavorite(const std::string &assetIdentifier, bool favorite);
    // A content edit of an existing photo: the output's rendered file becomes the
    // photo's edited rendition (in place of an earlier one) with the output's
    // adjustment data (none: the earlier adjustment goes), and the thumbnail is made
    // from it; the original stays. Fails the change when the asset or the rendered file
    // is not there (nothing of the photo changes then).
    void setContentEditingOutput(const std::string &assetIdentifier, ContentEditingOutput output);

private:
    friend class Library;
    explicit ChangeRequests(std::filesystem::path staging) : staging_(std::move(staging)) {}
    std::filesystem::path staging_;
    std::vector<std::unique_ptr<AssetCreationRequest>> assets_;
    std::vector<std::pair<std::string, std::string>> newAlbums_;  // identifier, title
    std::vector<std::pair<std::string, std::vector<std::string>>> additions_;
    std::vector<std::string> deletions_;
    std::vector<std::pair<std::string, bool>> favorites_;
    std::vector<std::pair<std::string, ContentEditingOutput>> edits_;
};

// What a committed change did. `details(before)` tells a fetch's observer how its
// result moved: the result after the change, the indexes that came and went, and the
// indexes (in the result after the change) of assets whose marks changed in place.
struct ChangeDetails {
    FetchResult<Asset> fetchResultAfterChanges;
    std::vector<std::size_t> insertedIndexes;
    std::vector<std::size_t> removedIndexes;
    std::vector<std::size_t> changedIndexes;
    std::vector<Asset> changedObjects;
    bool hasIncrementalChanges = true;
};

class Library;

struct Change {
    std::vector<std::string> insertedAssetIdentifiers;
    std::vector<std::string> removedAssetIdentifiers;
    std::vector<std::string> changedAssetIdentifiers;  // favourite marks set or cleared
    std::vector<std::string> insertedCollectionIdentifiers;
    std::vector<std::string> changedCollectionIdentifiers;
    std::weak_ptr<Library> library;
    // Runs `before`'s query (`options`) again and compares the two results.
    std::optional<ChangeDetails> details(const FetchResult<Asset> &before, const FetchOptions &options) const;
};

// What a change that deletes asks the user about: how many of its assets are photos,
// videos and others.
struct DeletionRequest {
    std::size_t photos = 0, videos = 0, others = 0;
    std::size_t count() const { return photos + videos + others; }
};
// The question, as the platform's library words it: "Allow “<app>” to delete 2 photos?"
// ("this photo", "this video", "2 videos", "3 items" for a mixture).
std::string deletionQuestion(const DeletionRequest &request, std::string_view appName);
// Asks the user whether the assets may be deleted; `answer` is called once, on any
// thread, true to delete.
using DeletionConfirmation = std::function<void(const DeletionRequest &, std::function<void(bool allowed)> answer)>;

class ChangeObserver {
public:
    virtual ~ChangeObserver() = default;
    virtual void photoLibraryDidChange(const Change &change) = 0;
};

class Library : public std::enable_shared_from_this<Library> {
public:
    // Opens (or creates) the library in `folder`. Fails when the folder cannot be made
    // or its index cannot be opened (`diskFull`, `readOnly`, `unavailable`, `index`).
    static std::expected<std::shared_ptr<Library>, PhotosError> open(const std::filesystem::path &folder);
    // The user's library: `$VANTOR_PHOTOS_LIBRARY` when set, else the pictures folder
    // (XDG_PICTURES_DIR from the environment or ~/.config/user-dirs.dirs, else
    // ~/Pictures) + "Vantor Capture". Null when it cannot be opened.
    static std::shared_ptr<Library> shared();
    static std::filesystem::path defaultFolder();
    // Replaces what `shared()` returns (tests; null goes back to the user's library).
    static void setShared(std::shared_ptr<Library> library);
    // Why the last open of the user's library by `shared()` failed (none once it opened).
    static std::optional<PhotosError> sharedOpenError();

    ~Library();

    const std::filesystem::path &folder() const { return folder_; }
    std::filesystem::path indexPath() const;
    // Where the damaged index went when this open set one aside.
    const std::optional<std::filesystem::path> &setAsideIndex() const { return setAside_; }
    // The library can be listed but not changed (its changes fail with `readOnly`).
    bool isReadOnly() const;

    AuthorizationStatus authorizationStatus(AccessLevel level = AccessLevel::readWrite) const;
    // Answers at once (on the library's queue) once the status is decided; a status
    // not determined yet becomes authorized (a local folder asks nobody).
    void requestAuthorization(std::function<void(AuthorizationStatus)> handler);
    void setAuthorizationStatus(AuthorizationStatus status);

    // Who is asked before a change deletes assets: the library's own confirmation,
    // else the process's (`setDefaultDeletionConfirmation`, the app's prompt), else
    // nobody (the deletion goes ahead: tools and tests that install none). While the
    // question is open the change waits and the library goes on with other changes;
    // allowed, it runs in a later batch with what its block asked for (the block is
    // not run again); refused, it fails with `declined` and changes nothing.
    void setDeletionConfirmation(DeletionConfirmation confirmation);
    static void setDefaultDeletionConfirmation(DeletionConfirmation confirmation);

    // Runs `block` and commits what it asked for as one transaction.
    void performChanges(std::function<void(ChangeRequests &)> block,
                        std::function<void(bool, std::optional<PhotosError>)> completion);
    std::expected<void, PhotosError> performChangesAndWait(std::function<void(ChangeRequests &)> block);

    std::expected<FetchResult<Asset>, PhotosError> fetchAssets(const FetchOptions &options = {}) const;
    std::expected<FetchResult<Asset>, PhotosError> fetchAssets(const std::vector<std::string> &identifiers,
                                                                const FetchOptions &options = {}) const;
    std::expected<FetchResult<Asset>, PhotosError> fetchAssets(const AssetCollection &collection,
                                                                const FetchOptions &options = {}) const;
    std::expected<FetchResult<AssetCollection>, PhotosError> fetchAssetCollections(
        AssetCollectionType type, AssetCollectionSubtype subtype, const FetchOptions &options = {}) const;
    std::vector<AssetResource> assetResources(const Asset &asset) const;
    // The thumbnail the asset's creation stored; else one decoded from its photo or
    // movie file at `targetPixels` (any kind `decodePicture` reads, upright).
    std::optional<Thumbnail> thumbnail(const Asset &asset, int targetPixels) const;
    // Only the thumbnail the asset's creation stored (none when it has none or its
    // bytes fail their check); never decodes a file.
    std::optional<Thumbnail> storedThumbnail(const Asset &asset) const;

    // The editing input of a photo, answered on the library's queue (none for an asset
    // that is not a photo the library holds).
    void requestContentEditingInput(const Asset &asset, ContentEditingInputRequestOptions options,
                                    std::function<void(std::optional<ContentEditingInput>)> completion);
    std::optional<ContentEditingInput> contentEditingInput(const Asset &asset,
                                                           const ContentEditingInputRequestOptions &options) const;
    // An output for an edit of that photo: write the rendered JPEG to its
    // `renderedContentURL` (a new name in the library's staging folder), set its
    // adjustment data and hand it to `ChangeRequests::setContentEditingOutput`.
    ContentEditingOutput contentEditingOutput(const ContentEditingInput &input) const;
    // The adjustment data stored with the photo's edit, if any.
    std::optional<AdjustmentData> adjustmentData(const Asset &asset) const;

    void registerChangeObserver(const std::shared_ptr<ChangeObserver> &observer);
    void unregisterChangeObserver(const std::shared_ptr<ChangeObserver> &observer);

    // Failure injection for tests: the next `count` changes fail before touching a file.
    void failNextChanges(int count);
    // The next `count` syncs of `folder` (the library's, or one that a change moves a
    // file out of) fail as a full disk would make them: the changes of that batch fail.
    void failSyncsOf(const std::filesystem::path &folder, int count = 1);

private:
    struct Impl;
    struct Pending;
    struct Placement;
    struct BatchItem;
    struct StoredThumbnail;
    struct ThumbnailJob;
    explicit Library(std::filesystem::path folder);
    // Commits the changes waiting on the library's queue (as one batch).
    void drain();
    std::optional<PhotosError> check(const ChangeRequests &requests);
    // Asks whether the item's deletions may go ahead; true when the question is asked
    // (the item then waits for its answer outside this batch).
    bool askBeforeDeleting(BatchItem &item, Pending &pending);
    DeletionRequest deletionRequestOf(const ChangeRequests &requests) const;
    void startThumbnails(BatchItem &item);
    void commitBatch(std::vector<BatchItem> &items);
    std::optional<PhotosError> apply(BatchItem &item, Placement &placement);
    bool syncPath(const std::filesystem::path &path, bool folder);
    bool syncAll(const std::vector<std::pair<std::filesystem::path, bool>> &paths);
    // Thumbnail pixels into the thumbnail file (any thread), and their row (the caller
    // holds the index).
    std::optional<StoredThumbnail> writeThumbnailPixels(const Thumbnail &thumbnail);
    bool storeThumbnailRef(std::int64_t assetRow, const StoredThumbnail &stored);
    void storeLateThumbnails();
    std::optional<Thumbnail> readThumbnailPixels(const StoredThumbnail &stored) const;

    std::filesystem::path folder_;
    std::optional<std::filesystem::path> setAside_;
    std::unique_ptr<Impl> impl_;
};

// A library in a fresh temporary folder, removed with its files when destroyed.
class TemporaryLibrary {
public:
    TemporaryLibrary();
    ~TemporaryLibrary();
    TemporaryLibrary(const TemporaryLibrary &) = delete;
    TemporaryLibrary &operator=(const TemporaryLibrary &) = delete;

    const std::shared_ptr<Library> &library() const { return library_; }
    Library *operator->() const { return library_.get(); }
    const std::filesystem::path &root() const { return root_; }

private:
    std::filesystem::path root_;
    std::shared_ptr<Library> library_;
};

// Thumbnails are handed out as the photo is shown: upright, the TIFF orientation of
// its pixels (1-8, the EXIF "Orientation") applied.
//
// A small picture of a JPEG file: decoded at the smallest scale whose shorter side is
// at least `targetPixels` (or the full size), as 8-bit RGB rows, turned as the file's
// EXIF orientation says. None for other files.
std::optional<Thumbnail> makeThumbnail(const std::filesystem::path &file, int targetPixels);
// The same from a JPEG held in memory.
std::optional<Thumbnail> makeJpegThumbnail(const Bytes &jpeg, int targetPixels);
// The same from pixels already in memory (no file is read or decoded): each
// thumbnail pixel averages 2 rows of 4 samples spread over its area of the image
// (chroma: 1 row of 2 in its half-size plane), then the small picture is turned as
// `orientation` (the pixels' TIFF orientation) says. None for an empty image.
std::optional<Thumbnail> makeThumbnail(const ImagePixels &pixels, int targetPixels, int orientation = 1);
// A thumbnail kept in a file of its own beside a photo by the process that captured
// it (so that whoever takes the photo in later decodes nothing): a binary PPM ("P6",
// width and height, maxval 255, then the RGB rows), which image tools read as it is.
// `writeThumbnailFile` writes a new file (never over one; not synced: a lost one is
// made again from the photo) and returns the errno on failure. The reader takes
// outside bytes: only that exact layout with sides of 1-4096 and the right length;
// anything else is none.
std::expected<void, int> writeThumbnailFile(const std::filesystem::path &file, const Thumbnail &thumbnail);
std::optional<Thumbnail> readThumbnailFile(const std::filesystem::path &file);
std::optional<Thumbnail> parseThumbnailFile(const Bytes &bytes);
// The thumbnail as a viewer shows pixels of the TIFF orientation: 2 mirrored left to
// right, 3 turned half round, 4 mirrored top to bottom, 5 transposed (the top row
// becomes the left column), 6 turned a quarter clockwise, 7 transposed the other way
// round, 8 turned a quarter anticlockwise; 5-8 swap width and height. 1 and values
// outside 1-8 leave it as it is.
Thumbnail upright(Thumbnail thumbnail, int orientation);

// Moves `from` to `to` without replacing anything at `to` (false then, nothing moved).
// Across file systems the file is copied, synced and the original removed.
bool moveFileWithoutReplacing(const std::filesystem::path &from, const std::filesystem::path &to);
// Writes `data` into a new file at `preferred` or, when that name is taken, at the next
// free "stem_N.ext"; whole (synced) or not at all. The path written, or the errno.
std::expected<std::filesystem::path, int> writeNewFile(const std::filesystem::path &preferred,
                                                       const std::vector<std::uint8_t> &data);
// Removes `file` and syncs its folder, so that a power cut cannot bring it back; false
// (logged) when either fails.
bool removeFileDurably(const std::filesystem::path &file);
// Whether a media file is whole, by its own structure (not by decoding its pixels):
// a JPEG's segments up to its scan and its end marker, the boxes of a HEIF or
// QuickTime/MP4 file up to its end (with the box that describes the content), a
// TIFF's or DNG's directories and the strips or tiles they name, a PNG's end chunk.
// A file cut short by a crash while it was written is not. Files of other kinds are
// taken as whole.
bool isWholeMediaFile(const std::filesystem::path &file);
// Tests: while true, the index's journal cannot be written or grown, as on a full
// disk (for libraries opened or changed meanwhile).
void setIndexJournalFull(bool full);
// `preferred`, or the first free "stem_N.ext" beside it (N from 1).
std::filesystem::path nextFreeName(const std::filesystem::path &preferred, int from = 1);
// The file a name of the library's index stands for ("<folder>/<stored>"), or none when
// it would leave the folder: empty, absolute, with a ".." part, or through a symbolic
// link (of the file or a folder on the way) that points out of it. Index rows are
// outside input: no file of a row is read, handed out or removed without this.
std::optional<std::filesystem::path> fileInside(const std::filesystem::path &folder, std::string_view stored);

}  // namespace platform::photos
