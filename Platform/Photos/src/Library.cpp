#include <Platform/Photos/Photos.h>
#include <Platform/Photos/ImageManager.h>

#include "IndexFaults.h"

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>
#include <Platform/Media/NewFile.h>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iterator>
#include <list>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::photos {

namespace fs = std::filesystem;
namespace media = platform::media;

namespace {

const platform::log::Logger &log()
{
    // Never destroyed: pool threads may still log while the process exits.
    static const platform::log::Logger &logger = *new platform::log::Logger("com.vantor.photos", "library");
    return logger;
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

MediaType mediaTypeForFile(const fs::path &file)
{
    // Plain arrays: nothing to destroy while pool threads may still read them at exit.
    static constexpr std::string_view movies[] = {".mov", ".mp4", ".m4v", ".qt"};
    static constexpr std::string_view images[] = {".jpg", ".jpeg", ".heic", ".heif", ".tif", ".tiff",
                                                  ".dng", ".png", ".gif", ".webp"};
    const auto ext = lower(file.extension().string());
    if (std::find(std::begin(movies), std::end(movies), ext) != std::end(movies))
        return MediaType::video;
    if (std::find(std::begin(images), std::end(images), ext) != std::end(images))
        return MediaType::image;
    return MediaType::unknown;
}

// The extension of encoded bytes, told by their first bytes.
std::string extensionForData(const Bytes &d)
{
    auto starts = [&](std::initializer_list<int> magic, std::size_t at = 0) {
        if (d.size() < at + magic.size())
            return false;
        std::size_t i = at;
        for (int m : magic)
            if (d[i++] != m)
                return false;
        return true;
    };
    if (starts({0xFF, 0xD8, 0xFF}))
        return "JPG";
    if (starts({'f', 't', 'y', 'p'}, 4)) {
        if (starts({'q', 't'}, 8))
            return "MOV";
        if (starts({'h', 'e', 'i', 'c'}, 8) || starts({'h', 'e', 'i', 'x'}, 8) || starts({'m', 'i', 'f', '1'}, 8))
            return "HEIC";
        return "MP4";
    }
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}))
        return "TIF";
    if (starts({0x89, 'P', 'N', 'G'}))
        return "PNG";
    return "DAT";
}

std::string makeIdentifier()
{
    // Never destroyed: changes may still be made on the library's queue while the process exits.
    static std::mutex &mutex = *new std::mutex;
    static std::mt19937_64 &engine = *new std::mt19937_64(std::random_device{}());
    std::lock_guard lock(mutex);
    std::uint64_t a = engine(), b = engine();
    return fmt::format("{:08X}-{:04X}-{:04X}-{:04X}-{:012X}/L0/001", std::uint32_t(a >> 32), std::uint16_t(a >> 16),
                       std::uint16_t(0x4000 | (a & 0x0fff)), std::uint16_t(0x8000 | (b >> 50)),
                       b & 0xffffffffffffULL);
}

Date now()
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

bool fsyncPath(const fs::path &path, int flags = O_RDONLY)
{
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Renames without replacing; EXDEV and other errors are returned in `error`.
bool renameNoReplace(const fs::path &from, const fs::path &to, int *error);

// The hidden name libraries of before the one writer wrote a file under before it
// took its own: a name that starts with "." and holds ".partial-" is never a photo.
constexpr std::string_view kPartialMarker = ".partial-";

// Hidden files of a write that never finished: the writer's temporaries, and the
// ".<name>.partial-XXXXXX" temporaries libraries written before it left.
bool isPartialName(const std::string &name)
{
    return media::isNewFileTemporaryName(name) ||
           (name.starts_with(".") && name.find(kPartialMarker) != std::string::npos);
}

// Writes `data` into a new file at `to`, whole or not at all, through the one
// writer of new files: the bytes are synced before they take the name (never over
// an existing file: EEXIST then), and the file gets the mode the umask gives. A kill
// at any moment leaves either nothing under `to` or the whole file.
bool writeExclusively(const fs::path &to, const std::uint8_t *data, std::size_t size, int *error)
{
    auto written = media::writeNewFileWhole(to, std::span(data, size), media::FileDurability::synced);
    if (!written)
        *error = written.error();
    return written.has_value();
}

bool copyExclusively(const fs::path &from, const fs::path &to, int *error)
{
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        *error = ENOENT;
        return false;
    }
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = EIO;
        return false;
    }
    return writeExclusively(to, data.data(), data.size(), error);
}

bool renameNoReplace(const fs::path &from, const fs::path &to, int *error)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // File systems without the flag: a hard link fails on an existing name.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
    }
    *error = errno;
    return false;
}

// One SQL statement with bound values: prepared for one use, or borrowed from the
// library's prepared statements (reset and cleared, not finalised, when done).
class Statement {
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            log().error("Cannot prepare a library query: {}", sqlite3_errmsg(db));
            stmt_ = nullptr;
        }
    }
    static Statement borrowed(sqlite3_stmt *stmt) { return Statement(stmt); }
    ~Statement()
    {
        // A statement that failed to prepare (an index of another schema) has nothing
        // to reset or finalise.
        if (!stmt_)
            return;
        if (!owned_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        } else {
            sqlite3_finalize(stmt_);
        }
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    explicit operator bool() const { return stmt_ != nullptr; }

    Statement &bind(int i, std::int64_t v)
    {
        if (stmt_)
            sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement &bind(int i, const std::string &v)
    {
        if (stmt_)
            sqlite3_bind_text(stmt_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(int i, const Bytes &v)
    {
        if (stmt_)
            sqlite3_bind_blob(stmt_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(int i, const Predicate::Value &v)
    {
        std::visit([&](const auto &x) { bind(i, x); }, v);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // Ready to bind and run again.
    void reset()
    {
        if (!stmt_)
            return;
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t integer(int c) const { return sqlite3_column_int64(stmt_, c); }
    std::string text(int c) const
    {
        auto p = sqlite3_column_text(stmt_, c);
        return p ? std::string(reinterpret_cast<const char *>(p), std::size_t(sqlite3_column_bytes(stmt_, c))) : "";
    }
    Bytes blob(int c) const
    {
        const auto *p = static_cast<const std::uint8_t *>(sqlite3_column_blob(stmt_, c));
        return p ? Bytes(p, p + sqlite3_column_bytes(stmt_, c)) : Bytes{};
    }

private:
    explicit Statement(sqlite3_stmt *stmt) : stmt_(stmt), owned_(false) {}
    sqlite3_stmt *stmt_ = nullptr;
    bool owned_ = true;
};

bool exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        log().error("Library index statement failed: {}", message ? message : "?");
        sqlite3_free(message);
        return false;
    }
    return true;
}

constexpr const char *kSchema = R"(
CREATE TABLE IF NOT EXISTS assets(
  id INTEGER PRIMARY KEY, local_identifier TEXT NOT NULL UNIQUE, media_type INTEGER NOT NULL,
  creation_date INTEGER NOT NULL, filename TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS assets_by_date ON assets(creation_date);
CREATE TABLE IF NOT EXISTS resources(
  id INTEGER PRIMARY KEY, asset_id INTEGER NOT NULL REFERENCES assets(id), type INTEGER NOT NULL,
  original_filename TEXT NOT NULL, file TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS adjustments(
  asset_id INTEGER PRIMARY KEY REFERENCES assets(id), format_identifier TEXT NOT NULL,
  format_version TEXT NOT NULL, data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS thumbnail_refs(
  asset_id INTEGER PRIMARY KEY REFERENCES assets(id), offset INTEGER NOT NULL, width INTEGER NOT NULL,
  height INTEGER NOT NULL, checksum INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS albums(
  id INTEGER PRIMARY KEY, local_identifier TEXT NOT NULL UNIQUE, title TEXT NOT NULL,
  type INTEGER NOT NULL, subtype INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS album_assets(
  album_id INTEGER NOT NULL REFERENCES albums(id), asset_id INTEGER NOT NULL REFERENCES assets(id),
  position INTEGER NOT NULL, PRIMARY KEY(album_id, asset_id));
CREATE TABLE IF NOT EXISTS pending_removals(
  file TEXT PRIMARY KEY, device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS favorites(asset_id INTEGER PRIMARY KEY REFERENCES assets(id));
)";

// The index's layout, kept in its user_version. An index of another version (or of
// this one whose tables have other columns) is set aside, never read as this one.
// 2: favourite marks (an index of version 1 gets their table).
constexpr int kSchemaVersion = 2;

struct TableColumns {
    std::string_view table;
    std::array<std::string_view, 5> columns;  // empty names after the last
};
constexpr std::array<TableColumns, 8> kTables = {{
    {"assets", {"id", "local_identifier", "media_type", "creation_date", "filename"}},
    {"resources", {"id", "asset_id", "type", "original_filename", "file"}},
    {"adjustments", {"asset_id", "format_identifier", "format_version", "data"}},
    {"thumbnail_refs", {"asset_id", "offset", "width", "height", "checksum"}},
    {"albums", {"id", "local_identifier", "title", "type", "subtype"}},
    {"album_assets", {"album_id", "asset_id", "position"}},
    {"pending_removals", {"file", "device", "inode", "size"}},
    {"favorites", {"asset_id"}},
}};

const char *opText(Predicate::Op op)
{
    switch (op) {
    case Predicate::Op::equal: return "=";
    case Predicate::Op::notEqual: return "<>";
    case Predicate::Op::less: return "<";
    case Predicate::Op::lessOrEqual: return "<=";
    case Predicate::Op::greater: return ">";
    case Predicate::Op::greaterOrEqual: return ">=";
    }
    return "=";
}

// The fetch keys and their columns (a plain table: nothing to destroy at exit).
struct ColumnTable {
    std::array<std::pair<std::string_view, std::string_view>, 5> entries;
    std::optional<std::string_view> column(std::string_view key) const
    {
        for (const auto &[k, c] : entries)
            if (!k.empty() && k == key)
                return c;
        return std::nullopt;
    }
};

// Builds " AND col op ?" clauses and " ORDER BY" from known keys only.
std::expected<std::pair<std::string, std::string>, PhotosError> clauses(const FetchOptions &options,
                                                                        const ColumnTable &columns,
                                                                        const std::string &defaultOrder)
{
    std::string where, order;
    if (options.predicate)
        for (const auto &term : options.predicate->terms) {
            auto c = columns.column(term.key);
            if (!c)
                return std::unexpected(PhotosError::invalidPredicate);
            where += fmt::format(" AND {} {} ?", *c, opText(term.op));
        }
    for (const auto &sort : options.sortDescriptors) {
        auto c = columns.column(sort.key);
        if (!c)
            return std::unexpected(PhotosError::invalidPredicate);
        order += fmt::format("{}{} {}", order.empty() ? " ORDER BY " : ", ", *c, sort.ascending ? "ASC" : "DESC");
    }
    order += order.empty() ? " ORDER BY " + defaultOrder : ", " + defaultOrder;
    if (options.fetchLimit > 0)
        order += fmt::format(" LIMIT {}", options.fetchLimit);
    return std::pair{where, order};
}

constexpr ColumnTable kAssetColumns = {{{{"localIdentifier", "a.local_identifier"},
                                         {"mediaType", "a.media_type"},
                                         {"creationDate", "a.creation_date"},
                                         {"filename", "a.filename"},
                                         {"isFavorite", "EXISTS(SELECT 1 FROM favorites f WHERE f.asset_id = a.id)"}}}};
constexpr ColumnTable kAlbumColumns = {{{{"localIdentifier", "local_identifier"}, {"title", "title"}, {}, {}, {}}}};

std::mutex sharedMutex;
std::shared_ptr<Library> sharedLibrary;
std::optional<PhotosError> sharedError;

}  // namespace

const char *text(PhotosError error)
{
    switch (error) {
    case PhotosError::notAuthorized: return "The photo library may not be changed: access is not authorised.";
    case PhotosError::invalidRequest: return "The change asks for a file that cannot be read or adds nothing.";
    case PhotosError::fileOperation: return "A file could not be moved or written into the photo library.";
    case PhotosError::index: return "The photo library's index refused the change.";
    case PhotosError::invalidPredicate: return "The fetch names a key the photo library does not know.";
    case PhotosError::injectedFailure: return "The change failed by request of the test.";
    case PhotosError::diskFull: return "the disk is full";
    case PhotosError::readOnly: return "the library's folder cannot be written";
    case PhotosError::unavailable: return "the library cannot be read or written (an input/output error)";
    case PhotosError::declined: return "the deletion was not allowed";
    }
    return "Unknown photo library error.";
}

fs::path nextFreeName(const fs::path &preferred, int from)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(preferred, ec)))
        return preferred;
    for (int n = from;; ++n) {
        fs::path candidate = preferred.parent_path() /
                             fmt::format("{}_{}{}", preferred.stem().string(), n, preferred.extension().string());
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
}

std::optional<fs::path> fileInside(const fs::path &folder, std::string_view stored)
{
    if (stored.empty() || stored.find('\0') != std::string_view::npos)
        return std::nullopt;
    const fs::path relative(stored);
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
        return std::nullopt;
    for (const auto &part : relative)
        if (part == "..")
            return std::nullopt;
    // Symbolic links (of the file or of a folder on its way) must stay inside too.
    std::error_code ec;
    fs::path root = fs::canonical(folder, ec);
    if (ec)
        root = folder.lexically_normal();
    const fs::path file = folder / relative;
    const fs::path resolved = fs::weakly_canonical(file, ec);
    if (ec)
        return std::nullopt;
    const auto [rootEnd, at] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    if (rootEnd != root.end() || at == resolved.end())
        return std::nullopt;
    return file;
}

std::expected<fs::path, int> writeNewFile(const fs::path &preferred, const std::vector<std::uint8_t> &data)
{
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const auto target = nextFreeName(preferred, 1 + attempt);
        int error = 0;
        if (writeExclusively(target, data.data(), data.size(), &error))
            return target;
        if (error != EEXIST)
            return std::unexpected(error);
    }
    return std::unexpected(EEXIST);
}

bool moveFileWithoutReplacing(const fs::path &from, const fs::path &to)
{
    int error = 0;
    if (renameNoReplace(from, to, &error))
        return true;
    if (error != EXDEV)
        return false;
    if (!copyExclusively(from, to, &error))
        return false;
    ::unlink(from.c_str());
    return true;
}

bool removeFileDurably(const fs::path &file)
{
    if (::unlink(file.c_str()) != 0) {
        log().error("Cannot remove {}: {}", file.string(), std::strerror(errno));
        return false;
    }
    if (!fsyncPath(file.parent_path(), O_RDONLY | O_DIRECTORY)) {
        log().error("Cannot sync {}: {}", file.parent_path().string(), std::strerror(errno));
        return false;
    }
    return true;
}

void AssetCreationRequest::addResource(ResourceType type, const fs::path &file, const ResourceCreationOptions &options)
{
    resources_.push_back({type, file, {}, options});
}

void AssetCreationRequest::addResource(ResourceType type, Bytes data, const ResourceCreationOptions &options)
{
    resources_.push_back({type, std::nullopt, std::move(data), options});
}

AssetCreationRequest &ChangeRequests::creationRequestForAsset()
{
    assets_.push_back(std::unique_ptr<AssetCreationRequest>(new AssetCreationRequest(makeIdentifier())));
    return *assets_.back();
}

ObjectPlaceholder ChangeRequests::creationRequestForAssetCollection(std::string title)
{
    auto id = makeIdentifier();
    newAlbums_.emplace_back(id, std::move(title));
    return {id};
}

void ChangeRequests::addAssets(const std::string &collectionIdentifier, const std::vector<std::string> &assetIdentifiers)
{
    additions_.emplace_back(collectionIdentifier, assetIdentifiers);
}

void ChangeRequests::deleteAssets(const std::vector<std::string> &assetIdentifiers)
{
    deletions_.insert(deletions_.end(), assetIdentifiers.begin(), assetIdentifiers.end());
}

void ChangeRequests::setFavorite(const std::string &assetIdentifier, bool favorite)
{
    favorites_.emplace_back(assetIdentifier, favorite);
}

void ChangeRequests::setContentEditingOutput(const std::string &assetIdentifier, ContentEditingOutput output)
{
    edits_.emplace_back(assetIdentifier, std::move(output));
}

ContentEditingOutput ChangeRequests::contentEditingOutput(const ObjectPlaceholder &placeholder)
{
    std::string name = placeholder.localIdentifier.substr(0, placeholder.localIdentifier.find('/'));
    return {placeholder.localIdentifier, staging_ / (name + ".render.JPG"), std::nullopt};
}

std::optional<ChangeDetails> Change::details(const FetchResult<Asset> &before, const FetchOptions &options) const
{
    auto lib = library.lock();
    if (!lib)
        return std::nullopt;
    auto after = lib->fetchAssets(options);
    if (!after)
        return std::nullopt;
    ChangeDetails details;
    details.hasIncrementalChanges = options.wantsIncrementalChangeDetails;
    std::set<std::string> old, fresh;
    for (const auto &a : before.objects)
        old.insert(a.localIdentifier);
    for (const auto &a : after->objects)
        fresh.insert(a.localIdentifier);
    for (std::size_t i = 0; i < before.objects.size(); ++i)
        if (!fresh.contains(before.objects[i].localIdentifier))
            details.removedIndexes.push_back(i);
    const std::set<std::string> changed(changedAssetIdentifiers.begin(), changedAssetIdentifiers.end());
    for (std::size_t i = 0; i < after->objects.size(); ++i) {
        const auto &id = after->objects[i].localIdentifier;
        if (!old.contains(id)) {
            details.insertedIndexes.push_back(i);
        } else if (changed.contains(id)) {
            details.changedIndexes.push_back(i);
            details.changedObjects.push_back(after->objects[i]);
        }
    }
    details.fetchResultAfterChanges = std::move(*after);
    return details;
}

// A change waiting for the next batch.
struct Library::Pending {
    std::function<void(ChangeRequests &)> block;
    std::function<void(bool, std::optional<PhotosError>)> completion;
    // What an allowed deletion's block asked for, run in place of the block.
    std::shared_ptr<ChangeRequests> allowed{};
};

std::string deletionQuestion(const DeletionRequest &request, std::string_view appName)
{
    const std::size_t n = request.count();
    std::string what;
    if (request.photos == n || request.videos == n) {
        const char *kind = request.photos == n ? "photo" : "video";
        what = n == 1 ? std::string("this ") + kind : std::to_string(n) + " " + kind + "s";
    } else {
        what = std::to_string(n) + (n == 1 ? " item" : " items");
    }
    return "Allow \u201c" + std::string(appName) + "\u201d to delete " + what + "?";
}

namespace {

std::mutex &defaultConfirmationMutex()
{
    static std::mutex &m = *new std::mutex;
    return m;
}

DeletionConfirmation &defaultConfirmation()  // guarded by defaultConfirmationMutex
{
    static DeletionConfirmation &c = *new DeletionConfirmation;
    return c;
}

}  // namespace

void Library::setDefaultDeletionConfirmation(DeletionConfirmation confirmation)
{
    std::lock_guard lock(defaultConfirmationMutex());
    defaultConfirmation() = std::move(confirmation);
}

namespace {

// Changes committed together at most: the batch keeps every file it created until
// the end to sync them.
constexpr std::size_t kMaxBatch = 128;
// The memory the thumbnails of the last saves may keep (about 150 of 12 MP photos).
constexpr std::size_t kRecentThumbnailBytes = 16 << 20;
// An edited photo without a thumbnail before: its new one has this shorter side.
constexpr int kEditedThumbnailPixels = 165;

// A 64-bit check of a thumbnail's bytes, eight at a time in four lanes (independent
// chains of multiplications, which overlap: a thumbnail is checked at every read).
std::uint64_t checksum(const Bytes &bytes)
{
    constexpr std::uint64_t kPrime = 0x100000001B3ULL;
    const auto mix = [](std::uint64_t h, std::uint64_t word) {
        h = (h ^ word) * kPrime;
        return h ^ (h >> 29);
    };
    const std::uint64_t seed = 0x9E3779B97F4A7C15ULL ^ bytes.size();
    std::uint64_t lanes[4] = {seed, seed + 0x632BE59BD9B4E019ULL, seed + 0x8CB92BA72F3D8DD7ULL, seed + 0x4F1BBCDCBFA53E0BULL};
    const std::uint8_t *p = bytes.data();
    std::size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32)
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            std::memcpy(&word, p + i + 8 * lane, 8);
            lanes[lane] = mix(lanes[lane], word);
        }
    std::uint64_t h = mix(mix(mix(lanes[0], lanes[1]), lanes[2]), lanes[3]);
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = mix(h, word);
    }
    for (; i < bytes.size(); ++i)
        h = (h ^ p[i]) * kPrime;
    // Stored in a signed SQLite integer.
    return h & 0x7fffffffffffffffULL;
}

}  // namespace

// Where a thumbnail's pixels lie in ".library/thumbnails.data".
struct Library::StoredThumbnail {
    std::int64_t offset = 0;
    int width = 0;
    int height = 0;
    std::uint64_t checksum = 0;
};

// A thumbnail made on a worker while its change goes to disk.
struct Library::ThumbnailJob {
    std::function<std::optional<Thumbnail>()> make;  // dropped once run
    std::shared_ptr<platform::dispatch::WorkItem> work;
    std::string identifier;  // the asset's
    std::mutex mutex;        // guards the fields below
    bool finished = false;
    std::optional<StoredThumbnail> stored;
    std::optional<Thumbnail> made;
    std::int64_t lateRow = 0;  // the asset's row, once its change committed without the thumbnail
};

// What one change did to the folder, to take back when it fails.
struct Library::Placement {
    std::vector<std::pair<fs::path, fs::path>> movedBack;  // placed, original
    std::vector<fs::path> created;                        // written or copied, not synced yet
    std::vector<fs::path> removeAfterCommit;              // originals of cross-device copies
    std::vector<fs::path> deleteAfterCommit;              // files of deleted assets
    bool usedRenders = false;
    // Thumbnails being made for the change's assets, by asset row.
    std::vector<std::pair<std::int64_t, std::shared_ptr<ThumbnailJob>>> thumbnails;
    // The thumbnails stored, by asset identifier, to keep in memory once committed.
    std::vector<std::pair<std::string, Thumbnail>> recent;

    void revert() const
    {
        for (auto it = movedBack.rbegin(); it != movedBack.rend(); ++it) {
            int error = 0;
            if (!renameNoReplace(it->first, it->second, &error))
                log().error("Cannot move {} back to {}", it->first.string(), it->second.string());
        }
        for (const auto &file : created)
            ::unlink(file.c_str());
    }
};

// One change of a batch and its outcome.
struct Library::BatchItem {
    ChangeRequests requests;
    Change change;
    std::optional<PhotosError> error;
    // The thumbnails made for the requests' assets (by index; null where none is made).
    std::vector<std::shared_ptr<ThumbnailJob>> thumbnails;
};

namespace {

// Holds an advisory lock on the library's lock file for a scope: shared while a batch
// moves files in and commits them, exclusive while the folder is compared with the
// index, so that no process indexes the files of another's batch in flight.
class FolderLock {
public:
    FolderLock(int fd, int operation) : fd_(fd)
    {
        if (fd_ >= 0)
            while (::flock(fd_, operation) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_UN);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int fd_;
};

}  // namespace

struct Library::Impl {
    mutable std::mutex mutex;  // guards db, statements, lastDate and assetCount
    sqlite3 *db = nullptr;
    // Reads go through a connection of their own (WAL lets them see the last commit
    // while a batch syncs its files), so the gallery never waits behind a commit.
    mutable std::mutex readMutex;  // guards readDb
    sqlite3 *readDb = nullptr;
    bool readOnly = false;         // the folder or its index cannot be written: listing only
    bool readImmutable = false;    // read as an unchanging file (not even the log's shared memory can be made)
    // Guards the thumbnails kept in memory (recent and late ones, below).
    mutable std::mutex memoryMutex;
    std::mutex thumbnailsAllocation;  // one writer at a time takes its place in the thumbnail file
    std::map<std::string_view, sqlite3_stmt *> statements;  // prepared once, keyed by their text
    Date lastDate{};
    std::int64_t assetCount = 0;
    int thumbnailsFd = -1;  // ".library/thumbnails.data": thumbnail pixels, appended
    // Thumbnails of committed assets still being made, by asset identifier (guarded by memoryMutex).
    std::map<std::string, std::shared_ptr<ThumbnailJob>> lateThumbnails;
    // The thumbnails of the last saves, oldest first, kept until read once (the gallery
    // button reads each new asset's right after its save) or pushed out by newer ones
    // (guarded by memoryMutex).
    std::list<std::pair<std::string, Thumbnail>> recentThumbnails;
    std::map<std::string, std::list<std::pair<std::string, Thumbnail>>::iterator> recentByIdentifier;
    std::size_t recentBytes = 0;

    void keepRecent(const std::string &identifier, Thumbnail thumbnail)
    {
        (void)takeRecent(identifier);
        recentBytes += thumbnail.rgb.size();
        recentThumbnails.emplace_back(identifier, std::move(thumbnail));
        recentByIdentifier[identifier] = std::prev(recentThumbnails.end());
        while (recentBytes > kRecentThumbnailBytes)
            (void)takeRecent(recentThumbnails.front().first);
    }
    std::optional<Thumbnail> takeRecent(const std::string &identifier)
    {
        auto found = recentByIdentifier.find(identifier);
        if (found == recentByIdentifier.end())
            return std::nullopt;
        Thumbnail t = std::move(found->second->second);
        recentBytes -= t.rgb.size();
        recentThumbnails.erase(found->second);
        recentByIdentifier.erase(found);
        return t;
    }
    int lockFd = -1;  // ".library/lock"
    std::shared_ptr<platform::dispatch::Queue> queue;
    std::atomic<AuthorizationStatus> status{AuthorizationStatus::notDetermined};
    std::atomic<int> failures{0};
    std::mutex syncFailuresMutex;
    std::map<fs::path, int> syncFailures;  // injected: folder, syncs left to fail
    std::mutex observersMutex;
    std::vector<std::weak_ptr<ChangeObserver>> observers;
    std::mutex confirmationMutex;  // guards confirmation
    DeletionConfirmation confirmation;
    std::mutex pendingMutex;  // guards pending and drainQueued
    std::vector<Pending> pending;
    bool drainQueued = false;

    // The connection to read with and its lock: the readers' own, or the library's
    // when that one could not be opened.
    std::pair<std::unique_lock<std::mutex>, sqlite3 *> reader() const
    {
        if (readDb)
            return {std::unique_lock(readMutex), readDb};
        return {std::unique_lock(mutex), db};
    }

    // A prepared statement of `sql` (a string literal), ready to bind; caller holds `mutex`.
    Statement statement(const char *sql)
    {
        auto &slot = statements[sql];
        if (!slot && sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
            log().error("Cannot prepare a library query: {}", sqlite3_errmsg(db));
            slot = nullptr;
        }
        return Statement::borrowed(slot);
    }

    ~Impl()
    {
        for (auto &[sql, stmt] : statements)
            sqlite3_finalize(stmt);
        if (readDb)
            sqlite3_close(readDb);
        if (db)
            sqlite3_close(db);
        if (thumbnailsFd >= 0)
            ::close(thumbnailsFd);
        if (lockFd >= 0)
            ::close(lockFd);
    }
};

Library::Library(fs::path folder) : folder_(std::move(folder)), impl_(std::make_unique<Impl>())
{
    impl_->queue = platform::dispatch::Queue::makeSerial("com.vantor.photos.library");
    if (const char *s = std::getenv("VANTOR_PHOTOS_AUTHORIZATION")) {
        const std::string v = s;
        static const std::map<std::string, AuthorizationStatus> names = {
            {"authorized", AuthorizationStatus::authorized}, {"limited", AuthorizationStatus::limited},
            {"denied", AuthorizationStatus::denied},         {"restricted", AuthorizationStatus::restricted}};
        if (auto it = names.find(v); it != names.end())
            impl_->status = it->second;
    }
}

// Queued changes hold the library, so none is left when it ends.
Library::~Library() = default;

fs::path Library::indexPath() const
{
    return folder_ / ".library" / "index.sqlite";
}

namespace {

// What an open of the index found.
enum class IndexOpen {
    ok,
    damaged,      // not a database, or its integrity check failed: set aside and rebuilt
    otherSchema,  // a database of another layout (an older or newer build, a hand-edited file)
    unavailable,  // the disk is full, the folder is read-only, an I/O error: nothing is set aside
};

// The error a failing SQLite call stands for, told by the system's error beneath it.
PhotosError errorOf(sqlite3 *db, int code)
{
    const int primary = code & 0xff;
    const int system = db ? sqlite3_system_errno(db) : 0;
    if (primary == SQLITE_FULL || system == ENOSPC || system == EDQUOT)
        return PhotosError::diskFull;
    if (primary == SQLITE_READONLY || primary == SQLITE_PERM || system == EACCES || system == EPERM || system == EROFS)
        return PhotosError::readOnly;
    return PhotosError::unavailable;
}

bool isDamage(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Runs `sql`; its result code (logged when it fails).
int run(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
        log().error("Library index statement failed: {}", message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return rc;
}

// Whether the tables that exist have this build's columns.
bool columnsMatch(sqlite3 *db)
{
    for (const auto &table : kTables) {
        const auto sql = fmt::format("PRAGMA table_info({})", table.table);
        Statement info(db, sql.c_str());
        if (!info)
            return false;
        std::vector<std::string> names;
        while (info.step() == SQLITE_ROW)
            names.push_back(info.text(1));
        if (names.empty())
            continue;  // made below
        std::vector<std::string> expected;
        for (auto c : table.columns)
            if (!c.empty())
                expected.emplace_back(c);
        if (names != expected) {
            log().error("The photo library index's table {} has other columns than this build's", table.table);
            return false;
        }
    }
    return true;
}

// The tables of this build an older index lacks (favourite marks, pending removals),
// made empty in the connection's temporary schema, which names resolve first: a
// library that cannot be written reads as one with no marks and nothing pending,
// and its own file is left as it is.
int addMissingTablesForReading(sqlite3 *db)
{
    for (const auto &table : kTables) {
        const std::string name(table.table);
        if (sqlite3_table_column_metadata(db, "main", name.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr) == SQLITE_OK)
            continue;
        std::string columns;
        for (auto c : table.columns)
            if (!c.empty())
                columns += fmt::format("{}{}", columns.empty() ? "" : ", ", c);
        const auto create = fmt::format("CREATE TEMP TABLE IF NOT EXISTS {}({})", table.table, columns);
        if (const int rc = run(db, create.c_str()); rc != SQLITE_OK)
            return rc;
        log().notice("The photo library index has no table {} (an older layout); read without it", table.table);
    }
    return SQLITE_OK;
}

struct OpenedIndex {
    sqlite3 *db = nullptr;
    IndexOpen state = IndexOpen::ok;
    PhotosError error = PhotosError::unavailable;
    bool readOnly = false;
};

// Opens the index and checks it.
//
// The index is a WAL database with synchronous=NORMAL: a commit is not synced, so a
// power cut may take the last committed changes with it (never corrupting the
// index). Their files are synced in the folder before the commit, and every open
// indexes the folder's files that no row names, so the photos come back.
//
// Only a file that is not a database, fails its integrity check or has another
// layout is reported as such; a full disk, a read-only folder or an I/O error is
// reported as the error it is (the index stays where it is). A library that cannot
// be written is opened for reading when its index can be read.
OpenedIndex openChecked(const fs::path &path, bool writable, bool immutable = false)
{
    OpenedIndex result;
    auto fail = [&](int rc, IndexOpen state) {
        result.state = isDamage(rc) ? IndexOpen::damaged : state;
        result.error = errorOf(result.db, rc);
        log().error("The photo library index {} cannot be opened: {} ({})", path.string(), sqlite3_errstr(rc),
                    text(result.error));
        sqlite3_close(result.db);
        result.db = nullptr;
        return result;
    };
    int flags = (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    std::string name = path.string();
    if (immutable) {
        // A folder where not even the shared memory of the log can be made: the index
        // is read as the file it is (a library closed cleanly keeps nothing in its log).
        flags |= SQLITE_OPEN_URI;
        char *uri = sqlite3_mprintf("file:%q?immutable=1", path.c_str());
        name = uri;
        sqlite3_free(uri);
    }
    int rc = sqlite3_open_v2(name.c_str(), &result.db, flags, faultyIndexFileSystem());
    if (rc != SQLITE_OK)
        return fail(rc, IndexOpen::unavailable);
    sqlite3_extended_result_codes(result.db, 1);
    sqlite3_busy_timeout(result.db, 5000);
    result.readOnly = !writable || sqlite3_db_readonly(result.db, "main") == 1;
    if (!result.readOnly) {
        if ((rc = run(result.db, "PRAGMA journal_mode=WAL;")) != SQLITE_OK ||
            (rc = run(result.db, "PRAGMA synchronous=NORMAL;")) != SQLITE_OK)
            return fail(rc, IndexOpen::unavailable);
    }
    if ((rc = run(result.db, "PRAGMA foreign_keys=ON;")) != SQLITE_OK)
        return fail(rc, IndexOpen::unavailable);
    {
        Statement check(result.db, "PRAGMA quick_check;");
        rc = check ? check.step() : sqlite3_errcode(result.db);
        if (rc != SQLITE_ROW)
            return fail(rc, IndexOpen::unavailable);
        if (check.text(0) != "ok") {
            log().error("The photo library index failed its check: {}", check.text(0));
            return fail(SQLITE_CORRUPT, IndexOpen::damaged);
        }
    }
    int version = 0;
    {
        Statement v(result.db, "PRAGMA user_version;");
        rc = v ? v.step() : sqlite3_errcode(result.db);
        if (rc != SQLITE_ROW)
            return fail(rc, IndexOpen::unavailable);
        version = int(v.integer(0));
    }
    if (version > kSchemaVersion || !columnsMatch(result.db)) {
        log().error("The photo library index has another layout (version {}, this build's {})", version, kSchemaVersion);
        return fail(SQLITE_OK, IndexOpen::otherSchema);
    }
    if (version < kSchemaVersion) {
        if (result.readOnly) {
            // Listed as it is; nothing is written to a library that cannot be written.
            // The tables of later layouts stand in empty on this connection.
            if ((rc = addMissingTablesForReading(result.db)) != SQLITE_OK)
                return fail(rc, IndexOpen::unavailable);
            return result;
        }
        // This build's tables, made where missing (a new index, or one of the first layout).
        const auto migrate = fmt::format("BEGIN IMMEDIATE; {} PRAGMA user_version = {}; COMMIT;", kSchema, kSchemaVersion);
        if ((rc = run(result.db, migrate.c_str())) != SQLITE_OK) {
            run(result.db, "ROLLBACK");
            return fail(rc, IndexOpen::unavailable);
        }
    }
    return result;
}

// Moves `file` into ".library/set-aside" (never deleted): a file the library will not
// list, kept for whoever wants to look at it.
void setAside(const fs::path &folder, const fs::path &file, const char *why)
{
    const auto aside = folder / ".library" / "set-aside";
    std::error_code ec;
    fs::create_directories(aside, ec);
    auto name = file.filename().string();
    if (name.starts_with("."))
        name = name.substr(1);
    const auto target = nextFreeName(aside / name);
    if (moveFileWithoutReplacing(file, target))
        log().error("Set {} aside ({}): {}", file.filename().string(), why, target.string());
    else
        log().error("Cannot set {} aside ({})", file.string(), why);
}

// The files of a crash: renders staged for a change that never ran, and files
// written under a hidden name that never took their own (incomplete by definition).
void clearLeftovers(const fs::path &folder)
{
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(folder / ".library" / "staging", ec)) {
        std::error_code removeError;
        fs::remove_all(entry.path(), removeError);
    }
    for (const auto &entry : fs::directory_iterator(folder, ec))
        if (isPartialName(entry.path().filename().string()) && entry.is_regular_file(ec))
            setAside(folder, entry.path(), "not written completely");
}

// Renditions no row names: an edit killed between moving its rendition in and its
// commit left it (the edit never happened). They go, unless the index was just
// rebuilt (it names no rendition then): those are set aside.
void clearUnlistedRenditions(sqlite3 *db, const fs::path &folder, bool rebuilt)
{
    const fs::path renders = folder / ".library" / "renders";
    std::error_code ec;
    if (!fs::is_directory(renders, ec))
        return;
    std::set<std::string> listed;
    {
        Statement q(db, "SELECT file FROM resources");
        while (q && q.step() == SQLITE_ROW)
            listed.insert(q.text(0));
    }
    for (const auto &entry : fs::directory_iterator(renders, ec)) {
        if (!entry.is_regular_file(ec) || listed.contains(fs::relative(entry.path(), folder, ec).string()))
            continue;
        if (rebuilt)
            setAside(folder, entry.path(), "a rendition the rebuilt index does not name");
        else if (removeFileDurably(entry.path()))
            log().notice("Removed {}: the edit it was made for was not saved", entry.path().filename().string());
    }
}

// Files removed after a commit that named them in `pending_removals` (the originals
// of copies from another file system): a kill between the commit and the removal
// left them, and the recovery folder would save them again. Only the very file that
// was copied goes (same device, inode and size).
void finishPendingRemovals(sqlite3 *db)
{
    std::vector<std::string> done;
    {
        Statement q(db, "SELECT file, device, inode, size FROM pending_removals");
        while (q && q.step() == SQLITE_ROW) {
            const auto file = q.text(0);
            struct stat st {};
            if (::stat(file.c_str(), &st) == 0 && std::int64_t(st.st_dev) == q.integer(1) &&
                std::int64_t(st.st_ino) == q.integer(2) && std::int64_t(st.st_size) == q.integer(3)) {
                if (!removeFileDurably(file))
                    continue;
                log().notice("Removed {}: its copy was saved before the app ended", file);
            }
            done.push_back(file);
        }
    }
    for (const auto &file : done) {
        Statement del(db, "DELETE FROM pending_removals WHERE file = ?");
        del.bind(1, file).step();
    }
}

// Every row of an asset, its own last.
constexpr std::array<const char *, 6> kAssetRowDeletions = {
    "DELETE FROM album_assets WHERE asset_id = ?", "DELETE FROM thumbnail_refs WHERE asset_id = ?",
    "DELETE FROM adjustments WHERE asset_id = ?",  "DELETE FROM favorites WHERE asset_id = ?",
    "DELETE FROM resources WHERE asset_id = ?",    "DELETE FROM assets WHERE id = ?"};

// Sets aside (into ".library/set-aside/index-rows-<UTC>.json", never deleted) and drops
// every row that names a file outside the library folder: a hand-edited "../x", an
// absolute path, a name whose file or folder is a symbolic link out. An asset whose
// main file is outside goes with all its rows; a render, paired movie or other
// resource outside goes alone. So no such file is ever handed out, read or deleted.
std::size_t setAsideRowsOutside(sqlite3 *db, const fs::path &folder)
{
    nlohmann::json rows = nlohmann::json::array();
    std::set<std::int64_t> assets;
    std::vector<std::int64_t> resources;
    {
        Statement q(db, "SELECT a.id, a.local_identifier, a.filename FROM assets a");
        while (q && q.step() == SQLITE_ROW)
            if (!fileInside(folder, q.text(2))) {
                assets.insert(q.integer(0));
                rows.push_back({{"table", "assets"}, {"local_identifier", q.text(1)}, {"filename", q.text(2)}});
            }
    }
    {
        Statement q(db, "SELECT r.id, r.asset_id, r.type, r.original_filename, r.file, a.filename = r.file "
                        "FROM resources r LEFT JOIN assets a ON a.id = r.asset_id");
        while (q && q.step() == SQLITE_ROW) {
            if (fileInside(folder, q.text(4)))
                continue;
            if (q.integer(5) != 0)
                assets.insert(q.integer(1));
            else
                resources.push_back(q.integer(0));
            rows.push_back({{"table", "resources"}, {"asset_id", q.integer(1)}, {"type", q.integer(2)},
                            {"original_filename", q.text(3)}, {"file", q.text(4)}});
        }
    }
    if (rows.empty())
        return 0;
    const auto stamp = fmt::format("{:%Y%m%dT%H%M%S}Z", fmt::gmtime(std::time(nullptr)));
    const auto aside = folder / ".library" / "set-aside";
    std::error_code ec;
    fs::create_directories(aside, ec);
    const std::string text = rows.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const auto kept = writeNewFile(aside / fmt::format("index-rows-{}.json", stamp),
                                   std::vector<std::uint8_t>(text.begin(), text.end()));
    if (!kept) {
        log().error("Cannot set aside the photo library's rows of files outside its folder: {}", std::strerror(kept.error()));
        return 0;
    }
    if (!exec(db, "BEGIN IMMEDIATE"))
        return 0;
    for (const auto &row : rows)
        log().error("Set aside the photo library's {} row of {} (it leaves the library folder): {}",
                    row.at("table").get<std::string>() == "assets" ? "asset" : "resource",
                    row.value("file", row.value("filename", "")), kept->string());
    for (const auto id : assets)
        for (const char *sql : kAssetRowDeletions) {
            Statement del(db, sql);
            del.bind(1, id).step();
        }
    for (const auto id : resources) {
        Statement del(db, "DELETE FROM resources WHERE id = ?");
        del.bind(1, id).step();
    }
    if (!exec(db, "COMMIT")) {
        exec(db, "ROLLBACK");
        return 0;
    }
    return rows.size();
}

// Drops the assets whose main file is gone (deleted behind the library's back), with
// their rows; files of theirs that are still there are listed again as their own.
std::size_t dropAssetsWithoutFiles(sqlite3 *db, const fs::path &folder)
{
    std::vector<std::int64_t> gone;
    {
        Statement q(db, "SELECT a.id, r.file FROM assets a JOIN resources r ON r.asset_id = a.id AND r.file = a.filename");
        std::error_code ec;
        while (q && q.step() == SQLITE_ROW)
            if (auto file = fileInside(folder, q.text(1)); file && !fs::exists(*file, ec) && !ec)
                gone.push_back(q.integer(0));
    }
    if (gone.empty() || run(db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return 0;
    for (auto id : gone)
        for (const char *sql : kAssetRowDeletions) {
            Statement del(db, sql);
            del.bind(1, id).step();
        }
    if (run(db, "COMMIT") != SQLITE_OK) {
        run(db, "ROLLBACK");
        return 0;
    }
    return gone.size();
}

// Makes an asset of every media file of the folder that no resource row names (all of
// them for a new index), dated by its modification time. A file that is not whole
// (cut short by a crash while it was written, or damaged) is set aside instead. The
// number added.
std::size_t indexUnlistedFiles(sqlite3 *db, const fs::path &folder)
{
    std::set<std::string> listed;
    {
        Statement q(db, "SELECT file FROM resources");
        while (q.step() == SQLITE_ROW)
            listed.insert(q.text(0));
    }
    std::error_code ec;
    std::vector<std::pair<fs::path, Date>> files;
    for (const auto &entry : fs::directory_iterator(folder, ec)) {
        const auto name = entry.path().filename().string();
        // A link is never taken for a file of the library: it may point anywhere.
        if (name.starts_with(".") || listed.contains(name) || !fs::is_regular_file(entry.symlink_status(ec)) ||
            mediaTypeForFile(entry.path()) == MediaType::unknown)
            continue;
        if (!isWholeMediaFile(entry.path())) {
            setAside(folder, entry.path(), "incomplete or damaged");
            continue;
        }
        auto mtime = fs::last_write_time(entry.path(), ec);
        auto sys = std::chrono::file_clock::to_sys(mtime);
        files.emplace_back(entry.path(), std::chrono::time_point_cast<std::chrono::microseconds>(sys));
    }
    if (files.empty())
        return 0;
    std::sort(files.begin(), files.end(), [](auto &a, auto &b) { return a.second < b.second; });
    if (!exec(db, "BEGIN IMMEDIATE"))
        return 0;
    Statement asset(db, "INSERT INTO assets(local_identifier, media_type, creation_date, filename) VALUES(?,?,?,?)");
    Statement resource(db, "INSERT INTO resources(asset_id, type, original_filename, file) VALUES(?,?,?,?)");
    for (const auto &[file, date] : files) {
        const auto type = mediaTypeForFile(file);
        const auto name = file.filename().string();
        asset.bind(1, makeIdentifier()).bind(2, std::int64_t(type)).bind(3, std::int64_t(date.time_since_epoch().count()));
        const bool inserted = asset.bind(4, name).step() == SQLITE_DONE;
        asset.reset();
        if (!inserted)
            continue;
        resource.bind(1, std::int64_t(sqlite3_last_insert_rowid(db)))
            .bind(2, std::int64_t(type == MediaType::video ? ResourceType::video : ResourceType::photo))
            .bind(3, name)
            .bind(4, name)
            .step();
        resource.reset();
    }
    if (!exec(db, "COMMIT")) {
        exec(db, "ROLLBACK");
        return 0;
    }
    return files.size();
}

// Sets the index (and its journal files) aside as "index.sqlite.<reason>-<UTC time>".
std::optional<fs::path> setIndexAside(const fs::path &index, const char *reason)
{
    std::error_code ec;
    const auto stamp = fmt::format("{:%Y%m%dT%H%M%S}Z", std::chrono::floor<std::chrono::seconds>(
                                                            std::chrono::system_clock::now()));
    const auto aside = nextFreeName(index.parent_path() / fmt::format("index.sqlite.{}-{}", reason, stamp));
    if (!moveFileWithoutReplacing(index, aside))
        return std::nullopt;
    for (const char *suffix : {"-wal", "-shm"}) {
        fs::path journal = index.string() + suffix;
        if (fs::exists(journal, ec))
            moveFileWithoutReplacing(journal, aside.string() + suffix);
    }
    return aside;
}

}  // namespace

std::expected<std::shared_ptr<Library>, PhotosError> Library::open(const fs::path &folder)
{
    std::error_code ec;
    const auto index = folder / ".library" / "index.sqlite";
    fs::create_directories(folder / ".library" / "staging", ec);
    bool writable = !ec;
    if (ec) {
        // A library that cannot be written (a read-only folder or disk, a full disk) is
        // still listed when its index is there.
        const auto error = ec.value() == ENOSPC   ? PhotosError::diskFull
                           : ec.value() == EACCES || ec.value() == EPERM || ec.value() == EROFS ? PhotosError::readOnly
                                                                                                : PhotosError::unavailable;
        log().error("Cannot create the photo library folder {}: {}", folder.string(), ec.message());
        if (!fs::is_regular_file(index, ec))
            return std::unexpected(error);
    }
    std::shared_ptr<Library> library(new Library(folder));
    auto &impl = *library->impl_;
    const auto lockPath = folder / ".library" / "lock";
    impl.lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (impl.lockFd < 0)
        impl.lockFd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    FolderLock exclusive(impl.lockFd, LOCK_EX);
    auto opened = openChecked(index, writable);
    bool rebuild = false;
    // A library that cannot be written is listed; a full disk is reported as such (and
    // the next open tries again).
    if (!opened.db && opened.state == IndexOpen::unavailable && opened.error != PhotosError::diskFull &&
        fs::is_regular_file(index, ec)) {
        writable = false;
        opened = openChecked(index, false);
        if (!opened.db && opened.state == IndexOpen::unavailable) {
            opened = openChecked(index, false, true);
            impl.readImmutable = opened.db != nullptr;
        }
    }
    if (!opened.db) {
        if (opened.state == IndexOpen::unavailable || !writable) {
            log().error("The photo library cannot be opened: {}", text(opened.error));
            return std::unexpected(opened.error);
        }
        // Set the damaged (or foreign) index aside with its journal files; a new one is
        // built from the folder.
        const char *reason = opened.state == IndexOpen::otherSchema ? "other-layout" : "damaged";
        const auto aside = setIndexAside(index, reason);
        if (!aside) {
            log().error("Cannot set the photo library index aside");
            return std::unexpected(PhotosError::index);
        }
        log().fault("The photo library index was {}; set aside as {}",
                    opened.state == IndexOpen::otherSchema ? "of another layout" : "damaged", aside->string());
        library->setAside_ = aside;
        opened = openChecked(index, true);
        if (!opened.db)
            return std::unexpected(opened.state == IndexOpen::unavailable ? opened.error : PhotosError::index);
        rebuild = true;
    }
    sqlite3 *db = opened.db;
    impl.db = db;
    impl.readOnly = opened.readOnly;
    if (impl.readOnly)
        log().error("The photo library {} can only be read: its photos are listed, but new photos, deletions and "
                    "favourite marks cannot be saved to it",
                    folder.string());
    const auto thumbnails = folder / ".library" / "thumbnails.data";
    // A new index starts a new thumbnail file: nothing points into the old one.
    impl.thumbnailsFd = impl.readOnly ? ::open(thumbnails.c_str(), O_RDONLY | O_CLOEXEC)
                                      : ::open(thumbnails.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (rebuild ? O_TRUNC : 0), 0644);
    if (!impl.readOnly) {
        // What a crash left: staged renders, partly written files, originals of
        // committed copies, renditions of edits never committed; rows of files deleted behind the library's back; files
        // moved in by a change that never committed, or rows a power cut took.
        clearLeftovers(folder);
        finishPendingRemovals(db);
        setAsideRowsOutside(db, folder);
        clearUnlistedRenditions(db, folder, rebuild);
        if (const auto dropped = dropAssetsWithoutFiles(db, folder))
            log().notice("Dropped {} assets of the photo library whose files are gone", dropped);
        if (const auto added = indexUnlistedFiles(db, folder); rebuild)
            log().notice("Rebuilt the photo library index from {} files", added);
        else if (added > 0)
            log().notice("Indexed {} files of the photo library folder that its index did not list", added);
    }
    {
        Statement last(db, "SELECT MAX(creation_date), COUNT(*) FROM assets");
        if (last.step() == SQLITE_ROW) {
            impl.lastDate = Date(std::chrono::microseconds(last.integer(0)));
            impl.assetCount = last.integer(1);
        }
    }
    // The readers' connection (a library read as an unchanging file reads through the
    // one it has).
    if (!impl.readImmutable) {
        if (sqlite3_open_v2(index.c_str(), &impl.readDb, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            faultyIndexFileSystem()) == SQLITE_OK) {
            sqlite3_busy_timeout(impl.readDb, 5000);
            if (impl.readOnly && addMissingTablesForReading(impl.readDb) != SQLITE_OK) {
                sqlite3_close(impl.readDb);
                impl.readDb = nullptr;
            }
        } else {
            log().error("The photo library's reading connection cannot be opened: {}", sqlite3_errmsg(impl.readDb));
            sqlite3_close(impl.readDb);
            impl.readDb = nullptr;
        }
    }
    return library;
}

fs::path Library::defaultFolder()
{
    if (const char *override = std::getenv("VANTOR_PHOTOS_LIBRARY"); override && *override)
        return override;
    const char *homeEnv = std::getenv("HOME");
    const fs::path home = homeEnv && *homeEnv ? homeEnv : fs::temp_directory_path();
    auto expand = [&](std::string v) -> fs::path {
        if (v.starts_with("$HOME"))
            return home / v.substr(std::min<std::size_t>(v.size(), 6));
        return v;
    };
    fs::path pictures;
    if (const char *env = std::getenv("XDG_PICTURES_DIR"); env && *env) {
        pictures = expand(env);
    } else {
        const char *config = std::getenv("XDG_CONFIG_HOME");
        std::ifstream dirs((config && *config ? fs::path(config) : home / ".config") / "user-dirs.dirs");
        std::string line;
        while (std::getline(dirs, line)) {
            if (!line.starts_with("XDG_PICTURES_DIR="))
                continue;
            auto value = line.substr(17);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            pictures = expand(value);
        }
        if (pictures.empty() || pictures.is_relative())
            pictures = home / "Pictures";
    }
    return pictures / "Vantor Capture";
}

std::shared_ptr<Library> Library::shared()
{
    std::lock_guard lock(sharedMutex);
    if (!sharedLibrary) {
        // Tried again at the next call: a full disk or a drive that comes back.
        auto opened = open(defaultFolder());
        if (!opened) {
            log().error("The photo library cannot be opened: {}", text(opened.error()));
            sharedError = opened.error();
            return nullptr;
        }
        sharedLibrary = *opened;
        sharedError.reset();
    }
    return sharedLibrary;
}

std::optional<PhotosError> Library::sharedOpenError()
{
    std::lock_guard lock(sharedMutex);
    return sharedError;
}

void Library::setShared(std::shared_ptr<Library> library)
{
    std::lock_guard lock(sharedMutex);
    sharedLibrary = std::move(library);
    // What a failed open before found is no longer so: the library given is handed
    // out, or (none given) the user's library is opened anew at the next call.
    sharedError.reset();
}

AuthorizationStatus Library::authorizationStatus(AccessLevel) const
{
    return impl_->status.load();
}

void Library::requestAuthorization(std::function<void(AuthorizationStatus)> handler)
{
    auto expected = AuthorizationStatus::notDetermined;
    impl_->status.compare_exchange_strong(expected, AuthorizationStatus::authorized);
    auto status = impl_->status.load();
    impl_->queue->async([handler = std::move(handler), status] {
        if (handler)
            handler(status);
    });
}

void Library::setAuthorizationStatus(AuthorizationStatus status)
{
    impl_->status = status;
}

void Library::failNextChanges(int count)
{
    impl_->failures = count;
}

void Library::failSyncsOf(const fs::path &folder, int count)
{
    std::lock_guard lock(impl_->syncFailuresMutex);
    impl_->syncFailures[folder.lexically_normal()] = count;
}

// Syncs a file or a folder's entries; false when that fails (or a test made it fail).
bool Library::syncPath(const fs::path &path, bool folder)
{
    {
        std::lock_guard lock(impl_->syncFailuresMutex);
        if (auto it = impl_->syncFailures.find(path.lexically_normal()); it != impl_->syncFailures.end() && it->second > 0) {
            --it->second;
            log().error("Cannot sync {}: {}", path.string(), std::strerror(ENOSPC));
            return false;
        }
    }
    if (fsyncPath(path, folder ? O_RDONLY | O_DIRECTORY : O_RDONLY))
        return true;
    log().error("Cannot sync {}: {}", path.string(), std::strerror(errno));
    return false;
}

// The syncs run side by side, so that the disk takes their writes together.
bool Library::syncAll(const std::vector<std::pair<fs::path, bool>> &paths)
{
    if (paths.empty())
        return true;
    std::atomic<bool> ok{true};
    std::vector<std::shared_ptr<platform::dispatch::WorkItem>> others;
    const auto queue = platform::dispatch::Queue::global(platform::dispatch::QualityOfService::userInitiated);
    for (std::size_t i = 1; i < paths.size(); ++i) {
        // Waited for below before `paths` and `ok` go.
        others.push_back(std::make_shared<platform::dispatch::WorkItem>([this, &ok, &path = paths[i]] {
            if (!syncPath(path.first, path.second))
                ok = false;
        }));
        queue->async(others.back());
    }
    if (!syncPath(paths.front().first, paths.front().second))
        ok = false;
    for (const auto &item : others) {
        item->perform();  // here, when no worker has taken it yet
        item->wait();
    }
    return ok;
}

// Each thumbnail handed over as a maker is made on a worker from now on, while the
// batch moves its files in and syncs them.
void Library::startThumbnails(BatchItem &item)
{
    const auto &assets = item.requests.assets_;
    item.thumbnails.assign(assets.size(), nullptr);
    for (std::size_t i = 0; i < assets.size(); ++i) {
        if (!assets[i]->makeThumbnail_ || assets[i]->thumbnail_)
            continue;
        auto job = std::make_shared<ThumbnailJob>();
        job->make = std::move(assets[i]->makeThumbnail_);
        job->identifier = assets[i]->placeholder_->localIdentifier;
        std::weak_ptr<Library> weak = weak_from_this();
        // Holds the job weakly: the job holds its work item.
        std::weak_ptr<ThumbnailJob> weakJob = job;
        job->work = std::make_shared<platform::dispatch::WorkItem>([weak, weakJob] {
            auto job = weakJob.lock();
            if (!job)
                return;
            std::optional<Thumbnail> made;
            try {
                made = job->make();
            } catch (const std::exception &e) {
                log().error("Making a thumbnail failed: {}", e.what());
            } catch (...) {
                log().error("Making a thumbnail failed");
            }
            job->make = nullptr;
            auto self = weak.lock();
            std::optional<StoredThumbnail> stored;
            if (self && made)
                stored = self->writeThumbnailPixels(*made);
            bool late = false;
            {
                std::lock_guard lock(job->mutex);
                job->finished = true;
                job->stored = stored;
                if (stored)
                    job->made = std::move(made);
                late = job->lateRow != 0;
            }
            if (late && self)
                self->impl_->queue->async([self] { self->storeLateThumbnails(); });
        });
        item.thumbnails[i] = job;
        platform::dispatch::Queue::global(platform::dispatch::QualityOfService::userInitiated)->async(job->work);
    }
}

void Library::registerChangeObserver(const std::shared_ptr<ChangeObserver> &observer)
{
    std::lock_guard lock(impl_->observersMutex);
    impl_->observers.push_back(observer);
}

void Library::unregisterChangeObserver(const std::shared_ptr<ChangeObserver> &observer)
{
    std::lock_guard lock(impl_->observersMutex);
    std::erase_if(impl_->observers, [&](const auto &w) {
        auto s = w.lock();
        return !s || s == observer;
    });
}

// Changes that arrive while a batch is being committed wait for the next one, which
// takes them all: one transaction, one sync of the folder, then every caller of the
// batch hears its answer.
void Library::performChanges(std::function<void(ChangeRequests &)> block,
                             std::function<void(bool, std::optional<PhotosError>)> completion)
{
    bool queueDrain = false;
    {
        std::lock_guard lock(impl_->pendingMutex);
        impl_->pending.push_back({.block = std::move(block), .completion = std::move(completion)});
        queueDrain = !std::exchange(impl_->drainQueued, true);
    }
    if (queueDrain)
        impl_->queue->async([self = shared_from_this()] { self->drain(); });
}

std::expected<void, PhotosError> Library::performChangesAndWait(std::function<void(ChangeRequests &)> block)
{
    std::promise<std::optional<PhotosError>> done;
    auto future = done.get_future();
    performChanges(std::move(block), [&done](bool, std::optional<PhotosError> error) { done.set_value(error); });
    if (auto error = future.get())
        return std::unexpected(*error);
    return {};
}

void Library::drain()
{
    std::vector<Pending> batch;
    bool more = false;
    {
        std::lock_guard lock(impl_->pendingMutex);
        auto &pending = impl_->pending;
        const auto taken = std::min(pending.size(), kMaxBatch);
        std::move(pending.begin(), pending.begin() + std::ptrdiff_t(taken), std::back_inserter(batch));
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(taken));
        more = impl_->drainQueued = !pending.empty();
    }
    // What is left over the batch's size goes next.
    if (more)
        impl_->queue->async([self = shared_from_this()] { self->drain(); });

    // Held from the change blocks (which may stage renders) to the commit: an open of
    // the folder by another library waits, and never takes this batch's files for
    // leftovers of a crash.
    std::optional<FolderLock> shared;
    shared.emplace(impl_->lockFd, LOCK_SH);
    std::vector<BatchItem> items;
    items.reserve(batch.size());
    std::vector<Pending> answered;  // the batch's changes this batch commits or fails
    answered.reserve(batch.size());
    for (auto &pending : batch) {
        items.push_back({ChangeRequests(folder_ / ".library" / "staging"), {}, std::nullopt, {}});
        auto &item = items.back();
        if (pending.allowed)
            item.requests = std::move(*pending.allowed);
        else if (pending.block)
            pending.block(item.requests);
        item.change.library = weak_from_this();
        item.error = check(item.requests);
        if (!item.error && !pending.allowed && askBeforeDeleting(item, pending)) {
            items.pop_back();
            continue;
        }
        if (!item.error)
            startThumbnails(item);
        answered.push_back(std::move(pending));
    }
    batch = std::move(answered);
    commitBatch(items);
    shared.reset();

    // The observers of the moment of the commit hear of it; one registered by a
    // completion hears only later changes.
    std::vector<std::shared_ptr<ChangeObserver>> observers;
    {
        std::lock_guard lock(impl_->observersMutex);
        for (const auto &w : impl_->observers)
            if (auto o = w.lock())
                observers.push_back(o);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (batch[i].completion)
            batch[i].completion(!items[i].error, items[i].error);
        if (items[i].error)
            continue;
        for (const auto &o : observers)
            o->photoLibraryDidChange(items[i].change);
    }
}

void Library::setDeletionConfirmation(DeletionConfirmation confirmation)
{
    std::lock_guard lock(impl_->confirmationMutex);
    impl_->confirmation = std::move(confirmation);
}

DeletionRequest Library::deletionRequestOf(const ChangeRequests &requests) const
{
    DeletionRequest request;
    std::set<std::string> unique(requests.deletions_.begin(), requests.deletions_.end());
    auto [lock, db] = impl_->reader();
    Statement q(db, "SELECT media_type FROM assets WHERE local_identifier = ?");
    for (const auto &id : unique) {
        q.reset();
        q.bind(1, id);
        const auto type = q.step() == SQLITE_ROW ? MediaType(q.integer(0)) : MediaType::unknown;
        (type == MediaType::image ? request.photos : type == MediaType::video ? request.videos : request.others) += 1;
    }
    return request;
}

bool Library::askBeforeDeleting(BatchItem &item, Pending &pending)
{
    if (item.requests.deletions_.empty())
        return false;
    DeletionConfirmation ask;
    {
        std::lock_guard lock(impl_->confirmationMutex);
        ask = impl_->confirmation;
    }
    if (!ask) {
        std::lock_guard lock(defaultConfirmationMutex());
        ask = defaultConfirmation();
    }
    if (!ask)
        return false;
    const DeletionRequest request = deletionRequestOf(item.requests);
    // The answer comes once, from any thread: allowed, the recorded requests join the
    // next batch; refused, the change fails and nothing of it happens.
    auto requests = std::make_shared<ChangeRequests>(std::move(item.requests));
    auto completion = std::make_shared<std::function<void(bool, std::optional<PhotosError>)>>(std::move(pending.completion));
    auto once = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<Library> weak = weak_from_this();
    log().info("Asking before deleting {} asset(s)", request.count());
    ask(request, [weak, requests, completion, once](bool allowed) {
        if (once->exchange(true))
            return;
        auto self = weak.lock();
        if (!allowed || !self) {
            log().info("The deletion was not allowed");
            if (*completion)
                (*completion)(false, PhotosError::declined);
            return;
        }
        bool queueDrain = false;
        {
            std::lock_guard lock(self->impl_->pendingMutex);
            self->impl_->pending.push_back({{}, std::move(*completion), requests});
            queueDrain = !std::exchange(self->impl_->drainQueued, true);
        }
        if (queueDrain)
            self->impl_->queue->async([self] { self->drain(); });
    });
    return true;
}

std::optional<PhotosError> Library::check(const ChangeRequests &requests)
{
    const auto status = impl_->status.load();
    if (status != AuthorizationStatus::authorized && status != AuthorizationStatus::limited)
        return PhotosError::notAuthorized;
    if (impl_->failures > 0) {
        --impl_->failures;
        return PhotosError::injectedFailure;
    }
    if (impl_->readOnly)
        return PhotosError::readOnly;
    for (const auto &asset : requests.assets_) {
        if (asset->resources().empty())
            return PhotosError::invalidRequest;
        for (const auto &r : asset->resources()) {
            std::error_code ec;
            if (r.file && !fs::is_regular_file(*r.file, ec))
                return PhotosError::invalidRequest;
        }
    }
    return std::nullopt;
}

void Library::commitBatch(std::vector<BatchItem> &items)
{
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].error)
            todo.push_back(i);
    if (todo.empty())
        return;

    std::lock_guard lock(impl_->mutex);
    sqlite3 *db = impl_->db;
    if (const int rc = run(db, "BEGIN IMMEDIATE"); rc != SQLITE_OK) {
        const auto error = isDamage(rc) ? PhotosError::index : errorOf(db, rc);
        for (auto i : todo)
            items[i].error = error;
        return;
    }
    std::vector<Placement> placements(items.size());
    std::vector<std::size_t> applied;
    const auto countBefore = impl_->assetCount;
    for (auto i : todo) {
        auto &item = items[i];
        const auto assetCount = impl_->assetCount;
        exec(db, "SAVEPOINT change");
        if (auto failed = apply(item, placements[i])) {
            exec(db, "ROLLBACK TO change");
            exec(db, "RELEASE change");
            placements[i].revert();
            impl_->assetCount = assetCount;
            item.error = *failed;
            continue;
        }
        exec(db, "RELEASE change");
        applied.push_back(i);
    }
    auto fail = [&](PhotosError error) {
        exec(db, "ROLLBACK");
        for (auto i : applied) {
            placements[i].revert();
            items[i].error = error;
        }
        impl_->assetCount = countBefore;
    };
    // Every file of the batch and its name in the folder are on disk before the rows
    // that list them are committed, and so is the loss of each moved file's old name:
    // a folder that still listed it after a power cut would have it saved twice.
    std::vector<std::pair<fs::path, bool>> syncs;  // path, whether a folder
    std::set<fs::path> folders;
    // (Files written or copied in were synced by their writer before they took their name.)
    for (auto i : applied) {
        for (const auto &[placed, original] : placements[i].movedBack)
            folders.insert(original.parent_path());
        if (placements[i].usedRenders) {
            folders.insert(folder_ / ".library" / "renders");
            folders.insert(folder_ / ".library");
        }
    }
    if (!applied.empty()) {
        folders.insert(folder_);
        for (const auto &folder : folders)
            syncs.emplace_back(folder, true);
    }
    const bool synced = syncAll(syncs);
    if (!synced) {
        fail(PhotosError::fileOperation);
        return;
    }
    // Thumbnails made meanwhile join the transaction; the commit never waits for one
    // still to be made: that one follows it.
    std::vector<std::pair<std::int64_t, std::shared_ptr<ThumbnailJob>>> late;
    for (auto i : applied)
        for (const auto &[row, job] : placements[i].thumbnails) {
            std::lock_guard jobLock(job->mutex);
            if (!job->finished) {
                late.emplace_back(row, job);
            } else if (job->stored) {
                if (!storeThumbnailRef(row, *job->stored))
                    log().error("Cannot list a thumbnail in the photo library index: {}", sqlite3_errmsg(db));
                else if (job->made)
                    placements[i].recent.emplace_back(job->identifier, *std::exchange(job->made, std::nullopt));
            }
        }
    if (const int rc = run(db, "COMMIT"); rc != SQLITE_OK) {
        fail(isDamage(rc) ? PhotosError::index : errorOf(db, rc));
        return;
    }
    std::unique_lock memory(impl_->memoryMutex);
    for (auto i : applied)
        for (auto &[identifier, thumbnail] : placements[i].recent)
            impl_->keepRecent(identifier, std::move(thumbnail));
    for (auto &[row, job] : late) {
        std::lock_guard jobLock(job->mutex);
        if (job->finished) {
            if (job->stored && storeThumbnailRef(row, *job->stored) && job->made)
                impl_->keepRecent(job->identifier, *std::exchange(job->made, std::nullopt));
            continue;
        }
        job->lateRow = row;
        impl_->lateThumbnails[job->identifier] = job;
    }
    memory.unlock();
    // Originals of files copied from another file system go once their copies are
    // committed (the commit names them in pending_removals, so an open after a kill
    // here removes them), and their folders are synced before the callers hear of it.
    // The files of deleted assets go the same way.
    std::set<fs::path> emptied;
    std::vector<fs::path> removed;
    for (auto i : applied)
        for (const auto *list : {&placements[i].removeAfterCommit, &placements[i].deleteAfterCommit})
            for (const auto &original : *list) {
                if (::unlink(original.c_str()) != 0 && errno != ENOENT) {
                    log().error("Cannot remove {}: {}", original.string(), std::strerror(errno));
                    continue;  // named in pending_removals: the next open tries again
                }
                emptied.insert(original.parent_path());
                removed.push_back(original);
            }
    bool allSynced = true;
    for (const auto &folder : emptied)
        allSynced = syncPath(folder, true) && allSynced;
    if (allSynced)
        for (const auto &file : removed) {
            auto del = impl_->statement("DELETE FROM pending_removals WHERE file = ?");
            del.bind(1, file.string()).step();
        }
}

// The thumbnails finished since their changes committed, listed together. A job
// leaves the late ones only once its row is committed, so a reader finds it in one
// place or the other.
void Library::storeLateThumbnails()
{
    std::lock_guard lock(impl_->mutex);
    std::vector<std::shared_ptr<ThumbnailJob>> finished;
    {
        std::lock_guard memory(impl_->memoryMutex);
        for (const auto &[identifier, job] : impl_->lateThumbnails) {
            std::lock_guard jobLock(job->mutex);
            if (job->finished)
                finished.push_back(job);
        }
    }
    if (finished.empty())
        return;
    bool began = false;
    std::vector<std::pair<std::string, Thumbnail>> kept;
    for (const auto &job : finished) {
        std::lock_guard jobLock(job->mutex);
        if (!job->stored)
            continue;
        began = began || exec(impl_->db, "BEGIN");
        if (!storeThumbnailRef(job->lateRow, *job->stored))
            log().error("Cannot list a thumbnail in the photo library index: {}", sqlite3_errmsg(impl_->db));
        else if (job->made)
            kept.emplace_back(job->identifier, *std::exchange(job->made, std::nullopt));
    }
    if (began && !exec(impl_->db, "COMMIT"))
        exec(impl_->db, "ROLLBACK");
    std::lock_guard memory(impl_->memoryMutex);
    for (auto &[identifier, thumbnail] : kept)
        impl_->keepRecent(identifier, std::move(thumbnail));
    for (const auto &job : finished)
        impl_->lateThumbnails.erase(job->identifier);
}

std::optional<PhotosError> Library::apply(BatchItem &item, Placement &placement)
{
    auto &requests = item.requests;
    auto &change = item.change;
    sqlite3 *db = impl_->db;
    // Places a file in the folder under a free name; the name placed is returned.
    auto place = [&](const AssetCreationRequest::Resource &r, const std::string &defaultStem) -> std::optional<fs::path> {
        std::string name;
        if (r.options.namedByLibrary)
            name = defaultStem + (r.file ? r.file->extension().string() : "." + extensionForData(r.data));
        else if (r.options.originalFilename)
            name = fs::path(*r.options.originalFilename).filename().string();
        else if (r.file)
            name = r.file->filename().string();
        else
            name = defaultStem + "." + extensionForData(r.data);
        if (name.empty() || name.starts_with("."))
            name = defaultStem + (name.empty() ? std::string(".DAT") : name);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const fs::path target = nextFreeName(folder_ / name, 1 + attempt);
            int error = 0;
            if (!r.file) {
                if (writeExclusively(target, r.data.data(), r.data.size(), &error)) {
                    placement.created.push_back(target);
                    return target;
                }
            } else if (r.options.shouldMoveFile) {
                if (renameNoReplace(*r.file, target, &error)) {
                    placement.movedBack.emplace_back(target, *r.file);
                    return target;
                }
                if (error == EXDEV && copyExclusively(*r.file, target, &error)) {
                    placement.created.push_back(target);
                    placement.removeAfterCommit.push_back(*r.file);
                    struct stat st {};
                    if (::stat(r.file->c_str(), &st) == 0) {
                        auto pending = impl_->statement(
                            "INSERT OR REPLACE INTO pending_removals(file, device, inode, size) VALUES(?,?,?,?)");
                        pending.bind(1, r.file->string()).bind(2, std::int64_t(st.st_dev)).bind(3, std::int64_t(st.st_ino));
                        if (pending.bind(4, std::int64_t(st.st_size)).step() != SQLITE_DONE)
                            return std::nullopt;
                    }
                    return target;
                }
            } else if (copyExclusively(*r.file, target, &error)) {
                placement.created.push_back(target);
                return target;
            }
            if (error != EEXIST) {
                log().error("Cannot place {} in the photo library: {}", target.string(), std::strerror(error));
                return std::nullopt;
            }
        }
        return std::nullopt;
    };

    std::map<std::string, std::int64_t> assetRows;
    for (std::size_t index = 0; index < requests.assets_.size(); ++index) {
        const auto &asset = requests.assets_[index];
        const auto identifier = asset->placeholder_->localIdentifier;
        const auto stem = fmt::format("IMG_{:04}", ++impl_->assetCount % 10000);
        // The asset's kind and name come from its main resource.
        MediaType type = MediaType::image;
        bool hasPhoto = false;
        for (const auto &r : asset->resources()) {
            if (r.type == ResourceType::photo || r.type == ResourceType::photoProxy)
                hasPhoto = true;
        }
        if (!hasPhoto)
            for (const auto &r : asset->resources())
                if (r.type == ResourceType::video)
                    type = MediaType::video;
        std::vector<std::pair<const AssetCreationRequest::Resource *, fs::path>> placed;
        for (const auto &r : asset->resources()) {
            auto target = place(r, stem);
            if (!target)
                return PhotosError::fileOperation;
            placed.emplace_back(&r, *target);
        }
        std::string mainName = placed.front().second.filename().string();
        for (const auto &[r, path] : placed)
            if (r->type == (type == MediaType::video ? ResourceType::video : ResourceType::photo) ||
                (type == MediaType::image && r->type == ResourceType::photoProxy)) {
                mainName = path.filename().string();
                break;
            }
        Date date = std::max(now(), impl_->lastDate + std::chrono::microseconds(1));
        {
            auto insert = impl_->statement(
                "INSERT INTO assets(local_identifier, media_type, creation_date, filename) VALUES(?,?,?,?)");
            insert.bind(1, identifier).bind(2, std::int64_t(type)).bind(3, std::int64_t(date.time_since_epoch().count()));
            if (insert.bind(4, mainName).step() != SQLITE_DONE)
                return PhotosError::index;
        }
        impl_->lastDate = date;
        const auto row = sqlite3_last_insert_rowid(db);
        assetRows[identifier] = row;
        constexpr const char *kInsertResource =
            "INSERT INTO resources(asset_id, type, original_filename, file) VALUES(?,?,?,?)";
        for (const auto &[r, path] : placed) {
            auto res = impl_->statement(kInsertResource);
            res.bind(1, row).bind(2, std::int64_t(r->type));
            res.bind(3, r->options.originalFilename.value_or(r->file && !r->options.namedByLibrary ? r->file->filename().string()
                                                                                                  : path.filename().string()));
            if (res.bind(4, path.filename().string()).step() != SQLITE_DONE)
                return PhotosError::index;
        }
        if (auto &thumbnail = asset->thumbnail_) {
            if (auto stored = writeThumbnailPixels(*thumbnail)) {
                if (!storeThumbnailRef(row, *stored))
                    return PhotosError::index;
                placement.recent.emplace_back(identifier, std::move(*thumbnail));
            }
        } else if (index < item.thumbnails.size() && item.thumbnails[index]) {
            placement.thumbnails.emplace_back(row, item.thumbnails[index]);
        }
        if (const auto &output = asset->contentEditingOutput()) {
            std::error_code ec;
            if (fs::is_regular_file(output->renderedContentURL, ec)) {
                const fs::path rendered = folder_ / ".library" / "renders" / output->renderedContentURL.filename();
                fs::create_directories(rendered.parent_path(), ec);
                int error = 0;
                const auto target = nextFreeName(rendered);
                if (!renameNoReplace(output->renderedContentURL, target, &error))
                    return PhotosError::fileOperation;
                placement.movedBack.emplace_back(target, output->renderedContentURL);
                placement.usedRenders = true;
                auto res = impl_->statement(kInsertResource);
                res.bind(1, row).bind(2, std::int64_t(ResourceType::fullSizePhoto)).bind(3, mainName);
                if (res.bind(4, fs::relative(target, folder_).string()).step() != SQLITE_DONE)
                    return PhotosError::index;
            }
            if (output->adjustmentData) {
                auto adj = impl_->statement(
                    "INSERT INTO adjustments(asset_id, format_identifier, format_version, data) VALUES(?,?,?,?)");
                adj.bind(1, row).bind(2, output->adjustmentData->formatIdentifier).bind(3, output->adjustmentData->formatVersion);
                if (adj.bind(4, output->adjustmentData->data).step() != SQLITE_DONE)
                    return PhotosError::index;
            }
        }
        change.insertedAssetIdentifiers.push_back(identifier);
    }
    std::map<std::string, std::int64_t> albumRows;
    for (const auto &[identifier, title] : requests.newAlbums_) {
        auto insert = impl_->statement("INSERT INTO albums(local_identifier, title, type, subtype) VALUES(?,?,?,?)");
        insert.bind(1, identifier).bind(2, title).bind(3, std::int64_t(AssetCollectionType::album));
        if (insert.bind(4, std::int64_t(AssetCollectionSubtype::albumRegular)).step() != SQLITE_DONE)
            return PhotosError::index;
        albumRows[identifier] = sqlite3_last_insert_rowid(db);
        change.insertedCollectionIdentifiers.push_back(identifier);
    }
    auto rowOf = [&](Statement query, const std::string &identifier,
                     const std::map<std::string, std::int64_t> &fresh) -> std::optional<std::int64_t> {
        if (auto it = fresh.find(identifier); it != fresh.end())
            return it->second;
        query.bind(1, identifier);
        if (query.step() == SQLITE_ROW)
            return query.integer(0);
        return std::nullopt;
    };
    for (const auto &[album, assets] : requests.additions_) {
        auto albumRow = rowOf(impl_->statement("SELECT id FROM albums WHERE local_identifier = ?"), album, albumRows);
        if (!albumRow)
            return PhotosError::invalidRequest;
        for (const auto &assetId : assets) {
            auto assetRow = rowOf(impl_->statement("SELECT id FROM assets WHERE local_identifier = ?"), assetId, assetRows);
            if (!assetRow)
                return PhotosError::invalidRequest;
            auto add = impl_->statement("INSERT OR IGNORE INTO album_assets(album_id, asset_id, position) "
                                        "VALUES(?1, ?2, (SELECT COUNT(*) FROM album_assets WHERE album_id = ?1))");
            if (add.bind(1, *albumRow).bind(2, *assetRow).step() != SQLITE_DONE)
                return PhotosError::index;
        }
        if (std::find(change.insertedCollectionIdentifiers.begin(), change.insertedCollectionIdentifiers.end(), album) ==
            change.insertedCollectionIdentifiers.end())
            change.changedCollectionIdentifiers.push_back(album);
    }
    for (const auto &[assetId, favorite] : requests.favorites_) {
        auto assetRow = rowOf(impl_->statement("SELECT id FROM assets WHERE local_identifier = ?"), assetId, assetRows);
        if (!assetRow)
            return PhotosError::invalidRequest;
        auto mark = favorite ? impl_->statement("INSERT OR IGNORE INTO favorites(asset_id) VALUES(?)")
                             : impl_->statement("DELETE FROM favorites WHERE asset_id = ?");
        if (mark.bind(1, *assetRow).step() != SQLITE_DONE)
            return PhotosError::index;
        if (std::find(change.changedAssetIdentifiers.begin(), change.changedAssetIdentifiers.end(), assetId) ==
            change.changedAssetIdentifiers.end())
            change.changedAssetIdentifiers.push_back(assetId);
    }
    // Deleted assets lose their rows in this commit; their files are named in
    // pending_removals by the same commit and removed right after it.
    // Names a file in pending_removals (a file already gone needs nothing); false when
    // the index refuses the row.
    auto removeAfterCommit = [&](const fs::path &file) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0)
            return true;
        auto pending =
            impl_->statement("INSERT OR REPLACE INTO pending_removals(file, device, inode, size) VALUES(?,?,?,?)");
        pending.bind(1, file.string()).bind(2, std::int64_t(st.st_dev)).bind(3, std::int64_t(st.st_ino));
        if (pending.bind(4, std::int64_t(st.st_size)).step() != SQLITE_DONE)
            return false;
        placement.deleteAfterCommit.push_back(file);
        return true;
    };
    for (const auto &assetId : requests.deletions_) {
        if (std::find(change.removedAssetIdentifiers.begin(), change.removedAssetIdentifiers.end(), assetId) !=
            change.removedAssetIdentifiers.end())
            continue;
        auto assetRow = rowOf(impl_->statement("SELECT id FROM assets WHERE local_identifier = ?"), assetId, {});
        if (!assetRow)
            return PhotosError::invalidRequest;
        std::vector<fs::path> files;
        {
            auto q = impl_->statement("SELECT file FROM resources WHERE asset_id = ?");
            q.bind(1, *assetRow);
            while (q.step() == SQLITE_ROW)
                if (auto file = fileInside(folder_, q.text(0)))
                    files.push_back(std::move(*file));
                else
                    log().error("Not removing {} with its asset: it is outside the library folder", q.text(0));
        }
        for (const auto &file : files) {
            if (!removeAfterCommit(file))
                return PhotosError::index;
        }
        for (const char *sql : kAssetRowDeletions) {
            auto del = impl_->statement(sql);
            if (del.bind(1, *assetRow).step() != SQLITE_DONE)
                return PhotosError::index;
        }
        change.removedAssetIdentifiers.push_back(assetId);
        std::erase(change.changedAssetIdentifiers, assetId);
    }
    // Edits of existing photos: the rendered file takes the place of an earlier
    // rendition (whose file goes after the commit, named in pending_removals), the
    // adjustment row is replaced, and the thumbnail is made anew from the rendition.
    for (const auto &[assetId, output] : requests.edits_) {
        auto assetRow = rowOf(impl_->statement("SELECT id FROM assets WHERE local_identifier = ?"), assetId, assetRows);
        std::error_code ec;
        if (!assetRow || !fs::is_regular_file(output.renderedContentURL, ec))
            return PhotosError::invalidRequest;
        std::vector<fs::path> earlier;
        {
            auto q = impl_->statement("SELECT file FROM resources WHERE asset_id = ? AND type = ?");
            q.bind(1, *assetRow).bind(2, std::int64_t(ResourceType::fullSizePhoto));
            while (q.step() == SQLITE_ROW)
                if (auto file = fileInside(folder_, q.text(0)))
                    earlier.push_back(std::move(*file));
        }
        const fs::path rendered = folder_ / ".library" / "renders" / output.renderedContentURL.filename();
        fs::create_directories(rendered.parent_path(), ec);
        int error = 0;
        const auto target = nextFreeName(rendered);
        if (!renameNoReplace(output.renderedContentURL, target, &error))
            return PhotosError::fileOperation;
        placement.movedBack.emplace_back(target, output.renderedContentURL);
        placement.usedRenders = true;
        for (const auto &file : earlier) {
            if (!removeAfterCommit(file))
                return PhotosError::index;
        }
        std::string mainName;
        {
            auto q = impl_->statement("SELECT filename FROM assets WHERE id = ?");
            q.bind(1, *assetRow);
            if (q.step() == SQLITE_ROW)
                mainName = q.text(0);
        }
        for (const char *sql : {"DELETE FROM resources WHERE asset_id = ?1 AND type = ?2",
                                "DELETE FROM adjustments WHERE asset_id = ?1"}) {
            auto del = impl_->statement(sql);
            del.bind(1, *assetRow);
            if (std::string_view(sql).find("?2") != std::string_view::npos)
                del.bind(2, std::int64_t(ResourceType::fullSizePhoto));
            if (del.step() != SQLITE_DONE)
                return PhotosError::index;
        }
        auto res = impl_->statement("INSERT INTO resources(asset_id, type, original_filename, file) VALUES(?,?,?,?)");
        res.bind(1, *assetRow).bind(2, std::int64_t(ResourceType::fullSizePhoto)).bind(3, mainName);
        if (res.bind(4, fs::relative(target, folder_).string()).step() != SQLITE_DONE)
            return PhotosError::index;
        if (output.adjustmentData) {
            auto adj = impl_->statement(
                "INSERT INTO adjustments(asset_id, format_identifier, format_version, data) VALUES(?,?,?,?)");
            adj.bind(1, *assetRow).bind(2, output.adjustmentData->formatIdentifier).bind(3, output.adjustmentData->formatVersion);
            if (adj.bind(4, output.adjustmentData->data).step() != SQLITE_DONE)
                return PhotosError::index;
        }
        // The thumbnail of the rendition, at the size of the one it replaces.
        int side = kEditedThumbnailPixels;
        {
            auto q = impl_->statement("SELECT width, height FROM thumbnail_refs WHERE asset_id = ?");
            q.bind(1, *assetRow);
            if (q.step() == SQLITE_ROW)
                side = int(std::min(q.integer(0), q.integer(1)));
        }
        auto del = impl_->statement("DELETE FROM thumbnail_refs WHERE asset_id = ?");
        if (del.bind(1, *assetRow).step() != SQLITE_DONE)
            return PhotosError::index;
        if (auto thumbnail = makeThumbnail(target, std::max(1, side)))
            if (auto stored = writeThumbnailPixels(*thumbnail)) {
                if (!storeThumbnailRef(*assetRow, *stored))
                    return PhotosError::index;
                placement.recent.emplace_back(assetId, std::move(*thumbnail));
            }
        if (std::find(change.changedAssetIdentifiers.begin(), change.changedAssetIdentifiers.end(), assetId) ==
                change.changedAssetIdentifiers.end() &&
            std::find(change.insertedAssetIdentifiers.begin(), change.insertedAssetIdentifiers.end(), assetId) ==
                change.insertedAssetIdentifiers.end())
            change.changedAssetIdentifiers.push_back(assetId);
    }
    return std::nullopt;
}

// Thumbnails are appended to ".library/thumbnails.data" (never synced: a lost or
// damaged one fails its checksum and the photo file is decoded instead) and the index
// row points at them. Writers take their place at the end of the file first, so that
// workers write side by side.
std::optional<Library::StoredThumbnail> Library::writeThumbnailPixels(const Thumbnail &thumbnail)
{
    const auto size = thumbnail.rgb.size();
    if (impl_->thumbnailsFd < 0 || thumbnail.width <= 0 || thumbnail.height <= 0 ||
        size != std::size_t(thumbnail.width) * std::size_t(thumbnail.height) * 3)
        return std::nullopt;
    // The place is taken at the file's end under its lock (other libraries, in this
    // process or another, append to the same file) and reserved by growing the file;
    // the pixels are written after, side by side with other writers.
    std::int64_t offset = 0;
    {
        std::lock_guard allocation(impl_->thumbnailsAllocation);
        FolderLock locked(impl_->thumbnailsFd, LOCK_EX);
        struct stat st {};
        if (::fstat(impl_->thumbnailsFd, &st) != 0 || ::ftruncate(impl_->thumbnailsFd, st.st_size + off_t(size)) != 0) {
            log().error("Cannot keep a thumbnail in the photo library: {}", std::strerror(errno));
            return std::nullopt;
        }
        offset = st.st_size;
    }
    std::size_t done = 0;
    while (done < size) {
        const auto n = ::pwrite(impl_->thumbnailsFd, thumbnail.rgb.data() + done, size - done, off_t(offset + std::int64_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            log().error("Cannot keep a thumbnail in the photo library: {}", std::strerror(errno));
            return std::nullopt;  // the photo is saved without it
        }
        done += std::size_t(n);
    }
    return StoredThumbnail{offset, thumbnail.width, thumbnail.height, checksum(thumbnail.rgb)};
}

bool Library::storeThumbnailRef(std::int64_t assetRow, const StoredThumbnail &stored)
{
    auto insert = impl_->statement("INSERT INTO thumbnail_refs(asset_id, offset, width, height, checksum) VALUES(?,?,?,?,?)");
    insert.bind(1, assetRow).bind(2, stored.offset).bind(3, std::int64_t(stored.width)).bind(4, std::int64_t(stored.height));
    return insert.bind(5, std::int64_t(stored.checksum)).step() == SQLITE_DONE;
}

std::optional<Thumbnail> Library::readThumbnailPixels(const StoredThumbnail &stored) const
{
    if (impl_->thumbnailsFd < 0 || stored.width <= 0 || stored.height <= 0 || stored.width > 16384 ||
        stored.height > 16384 || stored.offset < 0)
        return std::nullopt;
    // Within the file before anything is allocated: a row is outside input too.
    const std::size_t size = std::size_t(stored.width) * std::size_t(stored.height) * 3;
    struct stat st {};
    if (::fstat(impl_->thumbnailsFd, &st) != 0 || std::uint64_t(stored.offset) > std::uint64_t(st.st_size) ||
        size > std::uint64_t(st.st_size) - std::uint64_t(stored.offset))
        return std::nullopt;
    Thumbnail t{stored.width, stored.height, {}};
    t.rgb.resize(size);
    if (::pread(impl_->thumbnailsFd, t.rgb.data(), t.rgb.size(), off_t(stored.offset)) != ssize_t(t.rgb.size()) ||
        checksum(t.rgb) != stored.checksum)
        return std::nullopt;
    return t;
}

std::expected<FetchResult<Asset>, PhotosError> Library::fetchAssets(const FetchOptions &options) const
{
    return fetchAssets(std::vector<std::string>{}, options);
}

namespace {

std::expected<FetchResult<Asset>, PhotosError> queryAssets(sqlite3 *db, const std::string &from,
                                                           const std::vector<Predicate::Value> &leading,
                                                           const FetchOptions &options,
                                                           const std::string &defaultOrder = "a.id ASC")
{
    auto parts = clauses(options, kAssetColumns, defaultOrder);
    if (!parts)
        return std::unexpected(parts.error());
    const auto sql = fmt::format("SELECT a.local_identifier, a.media_type, a.creation_date, "
                                 "EXISTS(SELECT 1 FROM favorites f WHERE f.asset_id = a.id) FROM {}{}{}",
                                 from, parts->first, parts->second);
    Statement q(db, sql.c_str());
    if (!q)
        return std::unexpected(PhotosError::index);
    int i = 1;
    for (const auto &v : leading)
        q.bind(i++, v);
    if (options.predicate)
        for (const auto &term : options.predicate->terms)
            q.bind(i++, term.value);
    FetchResult<Asset> result;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
        result.objects.push_back(
            {q.text(0), MediaType(q.integer(1)), Date(std::chrono::microseconds(q.integer(2))), q.integer(3) != 0});
    if (rc != SQLITE_DONE)
        return std::unexpected(PhotosError::index);
    return result;
}

}  // namespace

std::expected<FetchResult<Asset>, PhotosError> Library::fetchAssets(const std::vector<std::string> &identifiers,
                                                                    const FetchOptions &options) const
{
    auto [lock, db] = impl_->reader();
    if (identifiers.empty())
        return queryAssets(db, "assets a WHERE 1", {}, options);
    FetchResult<Asset> all;
    for (const auto &identifier : identifiers) {
        auto one = queryAssets(db, "assets a WHERE a.local_identifier = ?", {identifier}, options);
        if (!one)
            return one;
        for (auto &a : one->objects)
            all.objects.push_back(std::move(a));
    }
    return all;
}

std::expected<FetchResult<Asset>, PhotosError> Library::fetchAssets(const AssetCollection &collection,
                                                                    const FetchOptions &options) const
{
    auto [lock, db] = impl_->reader();
    // Without sort descriptors an album lists its assets in the order they were added.
    return queryAssets(db,
                       "assets a JOIN album_assets m ON m.asset_id = a.id JOIN albums c ON c.id = m.album_id "
                       "WHERE c.local_identifier = ?",
                       {collection.localIdentifier}, options, "m.position ASC");
}

std::expected<FetchResult<AssetCollection>, PhotosError> Library::fetchAssetCollections(
    AssetCollectionType type, AssetCollectionSubtype subtype, const FetchOptions &options) const
{
    auto [lock, db] = impl_->reader();
    auto parts = clauses(options, kAlbumColumns, "id ASC");
    if (!parts)
        return std::unexpected(parts.error());
    const auto sql = fmt::format("SELECT local_identifier, title, type FROM albums WHERE type = ? AND (? = {} OR subtype = ?){}{}",
                                 int(AssetCollectionSubtype::any), parts->first, parts->second);
    Statement q(db, sql.c_str());
    if (!q)
        return std::unexpected(PhotosError::index);
    q.bind(1, std::int64_t(type)).bind(2, std::int64_t(subtype)).bind(3, std::int64_t(subtype));
    int i = 4;
    if (options.predicate)
        for (const auto &term : options.predicate->terms)
            q.bind(i++, term.value);
    FetchResult<AssetCollection> result;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
        result.objects.push_back({q.text(0), q.text(1), AssetCollectionType(q.integer(2))});
    if (rc != SQLITE_DONE)
        return std::unexpected(PhotosError::index);
    return result;
}

std::vector<AssetResource> Library::assetResources(const Asset &asset) const
{
    auto [lock, db] = impl_->reader();
    Statement q(db, "SELECT r.type, r.original_filename, r.file FROM resources r JOIN assets a ON a.id = r.asset_id "
                           "WHERE a.local_identifier = ? ORDER BY r.id");
    q.bind(1, asset.localIdentifier);
    std::vector<AssetResource> resources;
    while (q.step() == SQLITE_ROW) {
        auto file = fileInside(folder_, q.text(2));
        if (!file)
            continue;
        const auto type = ResourceType(q.integer(0));
        fs::path name = q.text(1);
        // A rendition is named after the photo but is of its own format (the editor
        // renders JPEG whatever the original was): its name takes the file's extension.
        if (type == ResourceType::fullSizePhoto && file->has_extension())
            name.replace_extension(file->extension());
        resources.push_back({asset.localIdentifier, type, name.string(), std::move(*file)});
    }
    return resources;
}

std::optional<Thumbnail> Library::thumbnail(const Asset &asset, int targetPixels) const
{
    if (auto stored = storedThumbnail(asset))
        return stored;
    // The picture as shown: an edited rendition before the original.
    const auto resources = assetResources(asset);
    for (const auto &resource : resources)
        if (resource.type == ResourceType::fullSizePhoto)
            return decodePicture(resource.fileURL, targetPixels);
    for (const auto &resource : resources)
        if (resource.type == ResourceType::photo || resource.type == ResourceType::video)
            return decodePicture(resource.fileURL, targetPixels);
    return std::nullopt;
}

std::optional<AdjustmentData> Library::adjustmentData(const Asset &asset) const
{
    auto [lock, db] = impl_->reader();
    Statement q(db, "SELECT j.format_identifier, j.format_version, j.data FROM adjustments j JOIN assets a ON a.id = j.asset_id "
                    "WHERE a.local_identifier = ?");
    q.bind(1, asset.localIdentifier);
    if (q.step() != SQLITE_ROW)
        return std::nullopt;
    return AdjustmentData{q.text(0), q.text(1), q.blob(2)};
}

std::optional<ContentEditingInput> Library::contentEditingInput(const Asset &asset,
                                                                const ContentEditingInputRequestOptions &options) const
{
    std::optional<fs::path> original, rendition;
    for (const auto &resource : assetResources(asset)) {
        if (resource.type == ResourceType::photo && !original)
            original = resource.fileURL;
        if (resource.type == ResourceType::fullSizePhoto)
            rendition = resource.fileURL;
    }
    if (!original)
        return std::nullopt;
    ContentEditingInput input;
    input.assetIdentifier = asset.localIdentifier;
    input.fullSizeImageURL = rendition ? *rendition : *original;
    if (auto stored = adjustmentData(asset))
        if (options.canHandleAdjustmentData && options.canHandleAdjustmentData(*stored)) {
            input.fullSizeImageURL = *original;
            input.adjustmentData = std::move(*stored);
        }
    input.displaySizeImage = decodePicture(input.fullSizeImageURL, std::max(1, options.displaySizePixels));
    return input;
}

void Library::requestContentEditingInput(const Asset &asset, ContentEditingInputRequestOptions options,
                                         std::function<void(std::optional<ContentEditingInput>)> completion)
{
    impl_->queue->async([self = shared_from_this(), asset, options = std::move(options), completion = std::move(completion)] {
        completion(self->contentEditingInput(asset, options));
    });
}

ContentEditingOutput Library::contentEditingOutput(const ContentEditingInput &input) const
{
    std::string name = input.assetIdentifier.substr(0, input.assetIdentifier.find('/'));
    const fs::path staging = folder_ / ".library" / "staging";
    std::error_code ec;
    fs::create_directories(staging, ec);
    return {input.assetIdentifier, nextFreeName(staging / (name + ".edit.render.JPG")), std::nullopt};
}

std::optional<Thumbnail> Library::storedThumbnail(const Asset &asset) const
{
    std::shared_ptr<ThumbnailJob> late;
    {
        std::lock_guard memory(impl_->memoryMutex);
        // Saved a moment ago: still in memory, the same pixels as in the file.
        if (auto recent = impl_->takeRecent(asset.localIdentifier))
            return recent;
        if (auto it = impl_->lateThumbnails.find(asset.localIdentifier); it != impl_->lateThumbnails.end())
            late = it->second;
    }
    // Saved a moment ago, its thumbnail still being made: made here if no worker has
    // started it yet, else waited for.
    if (late) {
        late->work->perform();
        late->work->wait();
        std::optional<StoredThumbnail> stored;
        {
            std::lock_guard jobLock(late->mutex);
            if (late->made)
                return late->made;
            stored = late->stored;
        }
        if (stored)
            if (auto t = readThumbnailPixels(*stored))
                return t;
    } else {
        std::optional<StoredThumbnail> stored;
        {
            auto [lock, db] = impl_->reader();
            Statement q(db, "SELECT t.offset, t.width, t.height, t.checksum FROM thumbnail_refs t "
                            "JOIN assets a ON a.id = t.asset_id WHERE a.local_identifier = ?");
            q.bind(1, asset.localIdentifier);
            if (q.step() == SQLITE_ROW)
                stored = StoredThumbnail{q.integer(0), int(q.integer(1)), int(q.integer(2)), std::uint64_t(q.integer(3))};
        }
        if (stored)
            if (auto t = readThumbnailPixels(*stored))
                return t;
    }
    return std::nullopt;
}

bool Library::isReadOnly() const
{
    return impl_->readOnly;
}

TemporaryLibrary::TemporaryLibrary()
{
    std::string pattern = (fs::temp_directory_path() / "vantor-photos-XXXXXX").string();
    if (char *made = ::mkdtemp(pattern.data()))
        root_ = made;
    auto opened = Library::open(root_ / "Library");
    if (opened) {
        library_ = *opened;
        library_->setAuthorizationStatus(AuthorizationStatus::authorized);
    }
}

TemporaryLibrary::~TemporaryLibrary()
{
    library_.reset();
    std::error_code ec;
    if (!root_.empty())
        fs::remove_all(root_, ec);
}

}  // namespace platform::photos
