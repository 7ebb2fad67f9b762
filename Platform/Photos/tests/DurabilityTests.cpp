// What a crash, a full disk, a read-only folder, a foreign index, another process or
// a hand in the folder leaves behind, and what the library makes of it. Files are
// made by the standard tools (ffmpeg, heif-enc) and the index is read and written
// with the sqlite3 tool.

#include <Platform/Photos/Photos.h>

#include "TestFiles.h"

#include <Testing/ChildHalf.h>
#include <Testing/KillGate.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace platform::photos;
using photos_test::makeReadOnly;
using photos_test::quoted;
using photos_test::readAll;
using photos_test::run;
using photos_test::writeFile;

// Media files of every kind the library lists, made by the standard tools.
struct ToolFile {
    std::string name;
    std::string command;  // makes the file given as "{}"
};

const std::vector<ToolFile> &toolFiles()
{
    static const std::vector<ToolFile> files = {
        {"still.JPG", "ffmpeg -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 -f image2 -y {}"},
        {"still.PNG", "ffmpeg -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 -f image2 -y {}"},
        {"still.TIF", "ffmpeg -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 -f image2 -y {}"},
        {"still.HEIC", "ffmpeg -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 -y {}.png && heif-enc -q 50 {}.png -o {} "
                       ">/dev/null && rm {}.png"},
        {"clip.MOV", "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=5 -frames:v 3 -c:v mjpeg -f mov -y {}"},
        {"clip.MP4", "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=5 -frames:v 3 -c:v mpeg4 -f mp4 -y {}"},
    };
    return files;
}

fs::path makeToolFile(const fs::path &folder, const ToolFile &file)
{
    const auto path = folder / file.name;
    fs::create_directories(folder);
    const auto q = quoted(path);
    std::string command = file.command;
    for (std::size_t at; (at = command.find("{}")) != std::string::npos;)
        command.replace(at, 2, q);
    run(command);
    return path;
}

// A fresh folder under the temporary directory (or `parent`), removed at the end.
class Folder {
public:
    explicit Folder(const fs::path &parent = fs::temp_directory_path())
    {
        std::string pattern = (parent / "vantor-durability-XXXXXX").string();
        if (char *made = ::mkdtemp(pattern.data()))
            root_ = made;
    }
    ~Folder();
    const fs::path &root() const { return root_; }

private:
    fs::path root_;
};

Folder::~Folder()
{
    std::error_code ec;
    // A test that stopped half way may have left a folder read-only.
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec))
            makeReadOnly(it->path(), false);
    fs::remove_all(root_, ec);
}

std::set<std::string> namesIn(const fs::path &folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        names.insert(e.path().filename().string());
    return names;
}

std::string sql(const fs::path &index, const std::string &query)
{
    std::string escaped;
    for (char c : query)
        escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return run("sqlite3 -cmd \".timeout 10000\" " + quoted(index) + " '" + escaped + "' 2>&1");
}

// The index files set aside in the library's hidden folder.
std::set<std::string> setAsideIndexes(const fs::path &library)
{
    std::set<std::string> names;
    for (const auto &name : namesIn(library / ".library"))
        if (name.starts_with("index.sqlite."))
            names.insert(name);
    return names;
}

ResourceCreationOptions moved()
{
    ResourceCreationOptions o;
    o.shouldMoveFile = true;
    return o;
}

// A library with two photos in an album, closed again; the identifiers and album.
struct Filled {
    std::vector<std::string> assets;
    std::string album;
};

Filled fill(const fs::path &folder)
{
    Filled filled;
    auto library = Library::open(folder);
    EXPECT_TRUE(library);
    if (!library)
        return filled;
    (*library)->setAuthorizationStatus(AuthorizationStatus::authorized);
    for (const char *name : {"a.JPG", "b.JPG"}) {
        const auto source = makeToolFile(folder.parent_path() / "in", toolFiles()[0]);
        const auto renamed = source.parent_path() / name;
        fs::rename(source, renamed);
        EXPECT_TRUE((*library)->performChangesAndWait([&](ChangeRequests &c) {
            auto &r = c.creationRequestForAsset();
            r.addResource(ResourceType::photo, renamed, moved());
            r.setThumbnail(Thumbnail{1, 1, {1, 2, 3}});
            filled.assets.push_back(r.placeholderForCreatedAsset()->localIdentifier);
        }));
    }
    EXPECT_TRUE((*library)->performChangesAndWait([&](ChangeRequests &c) {
        filled.album = c.creationRequestForAssetCollection("Trip").localIdentifier;
        c.addAssets(filled.album, filled.assets);
    }));
    return filled;
}

std::vector<std::string> identifiers(Library &library)
{
    std::vector<std::string> ids;
    FetchOptions oldestFirst;
    oldestFirst.sortDescriptors = {{"creationDate", true}};
    if (auto all = library.fetchAssets(oldestFirst))
        for (const auto &a : all->objects)
            ids.push_back(a.localIdentifier);
    return ids;
}

std::vector<std::string> albumMembers(Library &library, const std::string &album)
{
    std::vector<std::string> ids;
    if (auto found = library.fetchAssets(AssetCollection{album, "Trip", AssetCollectionType::album}))
        for (const auto &a : found->objects)
            ids.push_back(a.localIdentifier);
    return ids;
}

}  // namespace

// A file is whole as its tool wrote it and not whole when cut anywhere: the check
// that keeps a file a crash cut short out of the library.
TEST(LibraryWholeFiles, ToolMadeFilesAreWholeAndTheirCutsAreNot)
{
    Folder folder;
    for (const auto &tool : toolFiles()) {
        const auto file = makeToolFile(folder.root(), tool);
        const auto bytes = readAll(file);
        ASSERT_GT(bytes.size(), 64u) << tool.name << " was not made";
        EXPECT_TRUE(isWholeMediaFile(file)) << tool.name;
        for (double share : {0.02, 0.25, 0.5, 0.75}) {
            const auto cut = folder.root() / ("cut-" + tool.name);
            const auto size = std::max<std::size_t>(1, std::size_t(double(bytes.size()) * share));
            writeFile(cut, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(size)));
            EXPECT_FALSE(isWholeMediaFile(cut)) << tool.name << " cut to " << size << " of " << bytes.size();
        }
        const auto last = folder.root() / ("last-" + tool.name);
        writeFile(last, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1));
        EXPECT_FALSE(isWholeMediaFile(last)) << tool.name << " without its last byte";
    }
    writeFile(folder.root() / "empty.JPG", {});
    EXPECT_FALSE(isWholeMediaFile(folder.root() / "empty.JPG"));
    writeFile(folder.root() / "text.JPG", {'h', 'e', 'l', 'l', 'o'});
    EXPECT_FALSE(isWholeMediaFile(folder.root() / "text.JPG"));
}

// What a kill left in the folder: a photo cut short, a hidden partial file, a staged
// render. Whole photos are listed, the rest set aside (never deleted) or cleared.
TEST(LibraryOpen, LeftoversOfACrashAreSetAsideNotListed)
{
    Folder folder;
    const auto library = folder.root() / "Library";
    { ASSERT_TRUE(Library::open(library)); }
    const auto whole = makeToolFile(library, toolFiles()[0]);
    const auto heic = makeToolFile(folder.root() / "made", toolFiles()[3]);
    const auto heicBytes = readAll(heic);
    writeFile(library / "cut.HEIC", std::vector<std::uint8_t>(heicBytes.begin(), heicBytes.begin() + 200));
    const auto jpeg = readAll(whole);
    writeFile(library / "cut.JPG", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2)));
    writeFile(library / ".next.JPG.partial-Ab12Cd", jpeg);
    writeFile(library / ".vantor-Ab12Cd34Ef56", jpeg);
    writeFile(library / ".library" / "staging" / "X.render.JPG", jpeg);

    auto opened = Library::open(library);
    ASSERT_TRUE(opened);
    EXPECT_EQ(sql((*opened)->indexPath(), "SELECT filename FROM assets"), "still.JPG\n");
    EXPECT_EQ(namesIn(library / ".library" / "set-aside"),
              (std::set<std::string>{"cut.HEIC", "cut.JPG", "next.JPG.partial-Ab12Cd", "vantor-Ab12Cd34Ef56"}));
    EXPECT_EQ(readAll(library / ".library" / "set-aside" / "cut.JPG").size(), jpeg.size() / 2);
    EXPECT_TRUE(namesIn(library / ".library" / "staging").empty());
    EXPECT_FALSE((*opened)->setAsideIndex());
}

// Only a damaged index is set aside. A full disk under its journal and a folder that
// cannot be written are reported as what they are; the index, its identifiers and
// albums are all there again once the disk has room or the folder can be written.
TEST(LibraryOpen, AFullDiskOrAReadOnlyFolderIsNoDamage)
{
    Folder folder;
    const auto library = folder.root() / "Library";
    const auto filled = fill(library);
    ASSERT_EQ(filled.assets.size(), 2u);
    const auto index = library / ".library" / "index.sqlite";

    // A full disk: nothing can be written to the journal at open (an index of the first
    // layout needs its tables brought up to date).
    sql(index, "DROP TABLE pending_removals; PRAGMA user_version = 0;");
    setIndexJournalFull(true);
    auto full = Library::open(library);
    setIndexJournalFull(false);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), PhotosError::diskFull) << text(full.error());
    EXPECT_TRUE(setAsideIndexes(library).empty()) << "nothing set aside";
    {
        auto again = Library::open(library);
        ASSERT_TRUE(again);
        EXPECT_FALSE((*again)->setAsideIndex());
        EXPECT_EQ(identifiers(**again), filled.assets);
        EXPECT_EQ(albumMembers(**again, filled.album), filled.assets);
        EXPECT_EQ(sql(index, "PRAGMA user_version"), "2\n");
    }

    // A folder that cannot be written: listed, not changed, not set aside.
    if (!makeReadOnly(library / ".library", true) || !makeReadOnly(library, true))
        GTEST_SKIP() << "the folder cannot be made read-only here";
    {
        auto readOnly = Library::open(library);
        ASSERT_TRUE(readOnly) << text(readOnly.error());
        EXPECT_TRUE((*readOnly)->isReadOnly());
        EXPECT_FALSE((*readOnly)->setAsideIndex());
        EXPECT_EQ(identifiers(**readOnly), filled.assets);
        EXPECT_EQ(albumMembers(**readOnly, filled.album), filled.assets);
        (*readOnly)->setAuthorizationStatus(AuthorizationStatus::authorized);
        auto refused = (*readOnly)->performChangesAndWait(
            [](ChangeRequests &c) { c.creationRequestForAssetCollection("Not made"); });
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), PhotosError::readOnly);
    }
    makeReadOnly(library, false);
    makeReadOnly(library / ".library", false);
    auto writable = Library::open(library);
    ASSERT_TRUE(writable);
    EXPECT_FALSE((*writable)->isReadOnly());
    EXPECT_EQ(identifiers(**writable), filled.assets);
    EXPECT_TRUE(setAsideIndexes(library).empty());
}

// A library an older build made, on a folder that cannot be written: its photos and
// albums are listed as its index holds them (no favourites, nothing pending), nothing
// is written to the index, and every change is refused as a read-only library's.
TEST(LibraryOpen, AReadOnlyLibraryOfAnOlderLayoutIsListedNotMigrated)
{
    // The layouts as the builds that wrote them made them, with sqlite3.
    const std::string firstLayout = R"(
CREATE TABLE assets(id INTEGER PRIMARY KEY, local_identifier TEXT NOT NULL UNIQUE, media_type INTEGER NOT NULL,
  creation_date INTEGER NOT NULL, filename TEXT NOT NULL);
CREATE INDEX assets_by_date ON assets(creation_date);
CREATE TABLE resources(id INTEGER PRIMARY KEY, asset_id INTEGER NOT NULL REFERENCES assets(id), type INTEGER NOT NULL,
  original_filename TEXT NOT NULL, file TEXT NOT NULL UNIQUE);
CREATE TABLE adjustments(asset_id INTEGER PRIMARY KEY REFERENCES assets(id), format_identifier TEXT NOT NULL,
  format_version TEXT NOT NULL, data BLOB NOT NULL);
CREATE TABLE thumbnail_refs(asset_id INTEGER PRIMARY KEY REFERENCES assets(id), offset INTEGER NOT NULL,
  width INTEGER NOT NULL, height INTEGER NOT NULL, checksum INTEGER NOT NULL);
CREATE TABLE albums(id INTEGER PRIMARY KEY, local_identifier TEXT NOT NULL UNIQUE, title TEXT NOT NULL,
  type INTEGER NOT NULL, subtype INTEGER NOT NULL);
CREATE TABLE album_assets(album_id INTEGER NOT NULL REFERENCES albums(id), asset_id INTEGER NOT NULL REFERENCES assets(id),
  position INTEGER NOT NULL, PRIMARY KEY(album_id, asset_id));
)";
    const std::string pendingRemovals =
        "CREATE TABLE pending_removals(file TEXT PRIMARY KEY, device INTEGER NOT NULL, inode INTEGER NOT NULL, "
        "size INTEGER NOT NULL);";
    const std::string rows = R"(
INSERT INTO assets VALUES(1, 'A-OLD/L0/001', 1, 1700000000000000, 'a.JPG');
INSERT INTO assets VALUES(2, 'B-OLD/L0/001', 2, 1700000060000000, 'b.MOV');
INSERT INTO resources VALUES(1, 1, 1, 'a.JPG', 'a.JPG');
INSERT INTO resources VALUES(2, 2, 2, 'b.MOV', 'b.MOV');
INSERT INTO albums VALUES(1, 'TRIP-OLD/L0/001', 'Trip', 1, 2);
INSERT INTO album_assets VALUES(1, 2, 0);
INSERT INTO album_assets VALUES(1, 1, 1);
)";
    struct Case {
        std::string what;
        std::string schema;
        int version;
        bool stagingFolder;  // the hidden folder's staging folder is there (a library used before)
    };
    const std::vector<Case> cases = {
        {"the layout before favourites", firstLayout + pendingRemovals, 1, true},
        {"the first layout", firstLayout, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        const auto library = folder.root() / "Library";
        makeToolFile(library, {"a.JPG", toolFiles()[0].command});
        makeToolFile(library, {"b.MOV", toolFiles()[4].command});
        fs::create_directories(library / ".library");
        if (c.stagingFolder)
            fs::create_directories(library / ".library" / "staging");
        const auto index = library / ".library" / "index.sqlite";
        ASSERT_EQ(sql(index, c.schema + rows + fmt::format("PRAGMA user_version = {};", c.version)), "");
        const auto before = readAll(index);
        const auto namesBefore = namesIn(library / ".library");

        if (!makeReadOnly(library / ".library", true) || !makeReadOnly(library, true))
            GTEST_SKIP() << "the folder cannot be made read-only here";
        {
            auto opened = Library::open(library);
            ASSERT_TRUE(opened) << text(opened.error());
            auto &lib = **opened;
            EXPECT_TRUE(lib.isReadOnly());
            EXPECT_EQ(identifiers(lib), (std::vector<std::string>{"A-OLD/L0/001", "B-OLD/L0/001"}));
            EXPECT_EQ(albumMembers(lib, "TRIP-OLD/L0/001"), (std::vector<std::string>{"B-OLD/L0/001", "A-OLD/L0/001"}));
            // The gallery's fetches: newest first, by kind, the favourites (none).
            FetchOptions newestFirst;
            newestFirst.sortDescriptors = {{"creationDate", false}};
            auto all = lib.fetchAssets(newestFirst);
            ASSERT_TRUE(all);
            ASSERT_EQ(all->objects.size(), 2u);
            EXPECT_EQ(all->objects[0].localIdentifier, "B-OLD/L0/001");
            EXPECT_FALSE(all->objects[0].isFavorite);
            FetchOptions favourites;
            favourites.predicate = Predicate::where("isFavorite", Predicate::Op::equal, std::int64_t(1));
            auto marked = lib.fetchAssets(favourites);
            ASSERT_TRUE(marked);
            EXPECT_TRUE(marked->objects.empty());
            FetchOptions videos;
            videos.predicate = Predicate::where("mediaType", Predicate::Op::equal, std::int64_t(MediaType::video));
            auto movies = lib.fetchAssets(videos);
            ASSERT_TRUE(movies);
            ASSERT_EQ(movies->objects.size(), 1u);
            EXPECT_EQ(movies->objects[0].localIdentifier, "B-OLD/L0/001");
            EXPECT_EQ(lib.fetchAssetCollections(AssetCollectionType::album, AssetCollectionSubtype::any)->objects.size(), 1u);

            lib.setAuthorizationStatus(AuthorizationStatus::authorized);
            auto refused = lib.performChangesAndWait([&](ChangeRequests &r) { r.setFavorite(all->objects[1].localIdentifier, true); });
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error(), PhotosError::readOnly);
            refused = lib.performChangesAndWait([&](ChangeRequests &r) { r.deleteAssets({all->objects[0].localIdentifier}); });
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error(), PhotosError::readOnly);
        }
        makeReadOnly(library, false);
        makeReadOnly(library / ".library", false);
        // Nothing was written: the index is the older build's, byte for byte.
        EXPECT_EQ(readAll(index), before);
        EXPECT_EQ(namesIn(library / ".library"), namesBefore);
        EXPECT_EQ(sql(index, "PRAGMA user_version"), fmt::format("{}\n", c.version));
        EXPECT_EQ(sql(index, "SELECT name FROM sqlite_master WHERE name = 'favorites'"), "");
        EXPECT_TRUE(fs::exists(library / "a.JPG") && fs::exists(library / "b.MOV"));
    }
}

// An index of another layout (a column missing, a newer build's) is set aside and the
// library rebuilt from its files, without a crash; one of the first layout is brought
// up to date and keeps its albums.
TEST(LibraryOpen, AnIndexOfAnotherLayoutIsSetAsideOrMigrated)
{
    struct Case {
        std::string what;
        std::string change;  // run on the index with the sqlite3 tool
        bool setAside;
    };
    const std::vector<Case> cases = {
        {"a column missing",
         "PRAGMA foreign_keys=OFF; CREATE TABLE old AS SELECT id, local_identifier, media_type, creation_date FROM assets; "
         "DROP TABLE assets; ALTER TABLE old RENAME TO assets;",
         true},
        {"a column added by hand", "ALTER TABLE albums ADD COLUMN colour TEXT;", true},
        {"a newer build's", "PRAGMA user_version = 7;", true},
        {"the first layout", "DROP TABLE pending_removals; DROP TABLE favorites; PRAGMA user_version = 0;", false},
        {"the layout before favourites", "DROP TABLE favorites; PRAGMA user_version = 1;", false},
    };
    for (const auto &c : cases) {
        Folder folder;
        const auto library = folder.root() / "Library";
        const auto filled = fill(library);
        const auto index = library / ".library" / "index.sqlite";
        ASSERT_EQ(sql(index, c.change), "") << c.what;
        auto opened = Library::open(library);
        ASSERT_TRUE(opened) << c.what;
        EXPECT_EQ(bool((*opened)->setAsideIndex()), c.setAside) << c.what;
        // The photos are there either way (rebuilt from the folder's files or kept).
        EXPECT_EQ(sql(index, "SELECT filename FROM assets ORDER BY filename"), "a.JPG\nb.JPG\n") << c.what;
        EXPECT_EQ(sql(index, "PRAGMA user_version"), "2\n") << c.what;
        if (c.setAside) {
            EXPECT_TRUE((*opened)->setAsideIndex()->filename().string().starts_with("index.sqlite.other-layout-")) << c.what;
            EXPECT_NE(sql(*(*opened)->setAsideIndex(), "SELECT COUNT(*) FROM assets"), "") << c.what;
        } else {
            EXPECT_EQ(identifiers(**opened), filled.assets) << c.what;
            EXPECT_EQ(albumMembers(**opened, filled.album), filled.assets) << c.what;
        }
    }
}

// A photo deleted behind the library's back is no longer listed, in no album and
// without rows; the other stays.
TEST(LibraryOpen, FilesDeletedBehindItsBackAreDropped)
{
    Folder folder;
    const auto library = folder.root() / "Library";
    const auto filled = fill(library);
    ASSERT_EQ(filled.assets.size(), 2u);
    fs::remove(library / "a.JPG");
    auto opened = Library::open(library);
    ASSERT_TRUE(opened);
    EXPECT_EQ(identifiers(**opened), std::vector<std::string>{filled.assets[1]});
    EXPECT_EQ(albumMembers(**opened, filled.album), std::vector<std::string>{filled.assets[1]});
    const auto index = (*opened)->indexPath();
    EXPECT_EQ(sql(index, "SELECT COUNT(*) FROM resources"), "1\n");
    EXPECT_EQ(sql(index, "SELECT COUNT(*) FROM thumbnail_refs"), "1\n");
    EXPECT_EQ(sql(index, "SELECT COUNT(*) FROM album_assets"), "1\n");
}

// With the library's own names a file still moves in: it is never in two places.
TEST(LibraryFiles, AFileNamedByTheLibraryStillMoves)
{
    TemporaryLibrary temp;
    const auto source = makeToolFile(temp.root() / "in", toolFiles()[0]);
    ResourceCreationOptions named = moved();
    named.namedByLibrary = true;
    ASSERT_TRUE(temp->performChangesAndWait(
        [&](ChangeRequests &c) { c.creationRequestForAsset().addResource(ResourceType::photo, source, named); }));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(sql(temp->indexPath(), "SELECT a.filename, r.original_filename FROM assets a JOIN resources r ON r.asset_id = a.id"),
              "IMG_0001.JPG|IMG_0001.JPG\n");
    EXPECT_TRUE(isWholeMediaFile(temp->folder() / "IMG_0001.JPG"));
}

// A copy from another file system names its original in the same commit; an open
// after a kill between the commit and the original's removal removes it (only that
// very file), so that it is not saved a second time.
TEST(LibraryOpen, OriginalsOfCommittedCopiesAreRemoved)
{
    Folder folder;
    const auto library = folder.root() / "Library";
    { ASSERT_TRUE(Library::open(library)); }
    const auto copied = makeToolFile(folder.root() / "recovery", {"copied.JPG", toolFiles()[0].command});
    const auto replaced = makeToolFile(folder.root() / "recovery", {"replaced.JPG", toolFiles()[0].command});
    struct stat a {}, b {};
    ASSERT_EQ(::stat(copied.c_str(), &a), 0);
    ASSERT_EQ(::stat(replaced.c_str(), &b), 0);
    const auto index = library / ".library" / "index.sqlite";
    ASSERT_EQ(sql(index, fmt::format("INSERT INTO pending_removals VALUES('{}', {}, {}, {}), ('{}', {}, {}, {})",
                                     copied.string(), a.st_dev, a.st_ino, a.st_size, replaced.string(), b.st_dev,
                                     b.st_ino + 1, b.st_size)),
              "");
    auto opened = Library::open(library);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(fs::exists(copied));
    EXPECT_TRUE(fs::exists(replaced)) << "another file under the copied one's name stays";
    EXPECT_EQ(sql(index, "SELECT COUNT(*) FROM pending_removals"), "0\n");

    // A real copy across file systems leaves neither the original nor a note of it.
    // The other file system is /dev/shm's (memory): a folder of the case's own there,
    // removed whatever happens.
    if (fs::is_directory("/dev/shm")) {
        const Folder shmFolder("/dev/shm");
        ASSERT_FALSE(shmFolder.root().empty());
        struct stat shm {}, tmp {};
        const auto original = makeToolFile(shmFolder.root(), {fmt::format("vantor-copy-{}.JPG", ::getpid()), toolFiles()[0].command});
        if (::stat(shmFolder.root().c_str(), &shm) == 0 && ::stat(library.c_str(), &tmp) == 0 && shm.st_dev != tmp.st_dev) {
            (*opened)->setAuthorizationStatus(AuthorizationStatus::authorized);
            ASSERT_TRUE((*opened)->performChangesAndWait(
                [&](ChangeRequests &c) { c.creationRequestForAsset().addResource(ResourceType::photo, original, moved()); }));
            EXPECT_FALSE(fs::exists(original));
            EXPECT_TRUE(isWholeMediaFile(library / original.filename()));
            EXPECT_EQ(sql(index, "SELECT COUNT(*) FROM pending_removals"), "0\n");
        }
    }
}

// Each photo's thumbnail is 8 x 6 pixels of one grey, told by the photo's name.
std::uint8_t greyOf(int process, int i)
{
    return std::uint8_t(process * 100 + i + 1);
}

constexpr int kPerProcess = 40;

// One process of the test below: saves its 40 photos with their thumbnails.
VANTOR_CHILD_HALF(LibraryThumbnails, SaverProcess, "VANTOR_SAVER_PROCESS")
{
    const char *library = std::getenv("VANTOR_SAVER_LIBRARY");
    const char *in = std::getenv("VANTOR_SAVER_FILES");
    const char *processText = std::getenv("VANTOR_SAVER_PROCESS");
    ASSERT_TRUE(library && in && processText);
    const int process = std::atoi(processText);
    auto opened = Library::open(library);
    ASSERT_TRUE(opened);
    (*opened)->setAuthorizationStatus(AuthorizationStatus::authorized);
    for (int i = 0; i < kPerProcess; ++i) {
        const auto file = fs::path(in) / fmt::format("p{}_{:02}.JPG", process, i);
        const auto grey = greyOf(process, i);
        ASSERT_TRUE((*opened)->performChangesAndWait([&](ChangeRequests &c) {
            auto &r = c.creationRequestForAsset();
            r.addResource(ResourceType::photo, file, moved());
            // Half of them made on a worker, half handed over made.
            if (i % 2)
                r.setThumbnail(Thumbnail{8, 6, std::vector<std::uint8_t>(8 * 6 * 3, grey)});
            else
                r.setThumbnail([grey]() -> std::optional<Thumbnail> {
                    return Thumbnail{8, 6, std::vector<std::uint8_t>(8 * 6 * 3, grey)};
                });
        }));
    }
}

// Two processes saving into one library at once: every thumbnail has its own bytes in
// the shared thumbnail file, and each is its photo's.
TEST(LibraryThumbnails, TwoProcessesWriteDistinctRanges)
{
    Folder folder;
    const auto library = folder.root() / "Library";
    { ASSERT_TRUE(Library::open(library)); }
    const auto source = makeToolFile(folder.root() / "made", toolFiles()[0]);
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process) {
        const auto in = folder.root() / fmt::format("in{}", process);
        fs::create_directories(in);
        for (int i = 0; i < kPerProcess; ++i)
            fs::copy_file(source, in / fmt::format("p{}_{:02}.JPG", process, i));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A fresh process (a forked one has no worker threads of its own).
            ::setenv("VANTOR_SAVER_LIBRARY", library.c_str(), 1);
            ::setenv("VANTOR_SAVER_FILES", in.c_str(), 1);
            ::setenv("VANTOR_SAVER_PROCESS", std::to_string(process).c_str(), 1);
            ::execl("/proc/self/exe", "saver", "--gtest_filter=LibraryThumbnails.SaverProcess", nullptr);
            ::_exit(127);
        }
        children.push_back(child);
    }
    for (auto child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    auto opened = Library::open(library);
    ASSERT_TRUE(opened);
    const auto ranges = sql((*opened)->indexPath(), "SELECT offset, width * height * 3 FROM thumbnail_refs ORDER BY offset");
    std::vector<std::pair<long long, long long>> spans;
    for (std::size_t at = 0; at < ranges.size();) {
        const auto end = ranges.find('\n', at);
        const auto line = ranges.substr(at, end - at);
        spans.emplace_back(std::stoll(line.substr(0, line.find('|'))), std::stoll(line.substr(line.find('|') + 1)));
        at = end + 1;
    }
    ASSERT_EQ(spans.size(), std::size_t(2 * kPerProcess)) << ranges;
    for (std::size_t i = 1; i < spans.size(); ++i)
        EXPECT_GE(spans[i].first, spans[i - 1].first + spans[i - 1].second) << "thumbnails " << i - 1 << " and " << i << " overlap";
    auto all = (*opened)->fetchAssets();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->count(), std::size_t(2 * kPerProcess));
    for (const auto &asset : all->objects) {
        const auto name = (*opened)->assetResources(asset).at(0).fileURL.filename().string();
        const int process = name[1] - '0';
        const int i = std::stoi(name.substr(3, 2));
        auto thumbnail = (*opened)->thumbnail(asset, 8);
        ASSERT_TRUE(thumbnail) << name;
        EXPECT_EQ(thumbnail->width, 8) << name;
        EXPECT_EQ(thumbnail->rgb, std::vector<std::uint8_t>(8 * 6 * 3, greyOf(process, i))) << name;
    }
}

namespace {

// Every asset of the index with its main file, and whether that file is there:
// "name|1" lines, sorted.
std::string rowsAndFiles(const fs::path &library)
{
    const auto rows = sql(library / ".library" / "index.sqlite", "SELECT filename FROM assets ORDER BY filename");
    std::string out;
    for (std::size_t at = 0; at < rows.size();) {
        const auto end = rows.find('\n', at);
        const auto name = rows.substr(at, end - at);
        out += name + "|" + (fs::exists(library / name) ? "1" : "0") + "\n";
        at = end + 1;
    }
    return out;
}

std::set<std::string> mediaFilesIn(const fs::path &folder)
{
    std::set<std::string> names;
    for (const auto &name : namesIn(folder))
        if (!name.starts_with("."))
            names.insert(name);
    return names;
}

// Observers hear of a change on the library's queue, after the change's completion
// has run: a test waits for the count it expects.
class Recorder : public ChangeObserver {
public:
    void photoLibraryDidChange(const Change &change) override
    {
        {
            std::lock_guard lock(mutex);
            changes.push_back(change);
        }
        heard.notify_all();
    }
    std::vector<Change> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        heard.wait_for(lock, std::chrono::seconds(30), [&] { return changes.size() >= count; });
        return changes;
    }
    std::mutex mutex;
    std::condition_variable heard;
    std::vector<Change> changes;
};

}  // namespace

// A favourite mark and a deletion are committed and read back by sqlite3 after the
// library is opened again; the deleted asset's file and every row of it are gone, the
// other asset keeps its file, album and mark.
TEST(LibraryChanges, FavouritesAndDeletionsPersistWithTheirFiles)
{
    Folder folder;
    const auto library = folder.root() / "Library";
    const auto filled = fill(library);
    ASSERT_EQ(filled.assets.size(), 2u);
    const auto index = library / ".library" / "index.sqlite";
    {
        auto opened = Library::open(library);
        ASSERT_TRUE(opened);
        (*opened)->setAuthorizationStatus(AuthorizationStatus::authorized);
        auto recorder = std::make_shared<Recorder>();
        (*opened)->registerChangeObserver(recorder);
        ASSERT_TRUE((*opened)->performChangesAndWait([&](ChangeRequests &c) {
            c.setFavorite(filled.assets[0], true);
            c.setFavorite(filled.assets[1], true);
        }));
        FetchOptions newestFirst;
        newestFirst.sortDescriptors = {{"creationDate", false}};
        const auto before = (*opened)->fetchAssets(newestFirst);
        ASSERT_TRUE(before);
        ASSERT_TRUE((*opened)->performChangesAndWait([&](ChangeRequests &c) { c.setFavorite(filled.assets[0], false); }));
        const auto changes = recorder->waitFor(2);
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_EQ(changes[1].changedAssetIdentifiers, std::vector<std::string>{filled.assets[0]});
        // Against the observer's own fetch (newest first): a.JPG is the second.
        const auto details = changes[1].details(*before, newestFirst);
        ASSERT_TRUE(details);
        EXPECT_EQ(details->changedIndexes, std::vector<std::size_t>{1});
        EXPECT_TRUE(details->insertedIndexes.empty() && details->removedIndexes.empty());
        ASSERT_EQ(details->changedObjects.size(), 1u);
        EXPECT_FALSE(details->changedObjects[0].isFavorite);

        ASSERT_TRUE((*opened)->performChangesAndWait([&](ChangeRequests &c) { c.deleteAssets({filled.assets[0]}); }));
        const auto deleted = recorder->waitFor(3);
        ASSERT_EQ(deleted.size(), 3u);
        EXPECT_EQ(deleted[2].removedAssetIdentifiers, std::vector<std::string>{filled.assets[0]});
        const auto afterDelete = deleted[2].details(*before, newestFirst);
        ASSERT_TRUE(afterDelete);
        EXPECT_EQ(afterDelete->removedIndexes, std::vector<std::size_t>{1});
    }
    EXPECT_EQ(mediaFilesIn(library), std::set<std::string>{"b.JPG"});
    auto opened = Library::open(library);
    ASSERT_TRUE(opened);
    EXPECT_EQ(identifiers(**opened), std::vector<std::string>{filled.assets[1]});
    EXPECT_EQ(albumMembers(**opened, filled.album), std::vector<std::string>{filled.assets[1]});
    EXPECT_EQ(sql(index, "SELECT a.filename FROM favorites f JOIN assets a ON a.id = f.asset_id"), "b.JPG\n");
    EXPECT_EQ(sql(index, "SELECT (SELECT COUNT(*) FROM resources), (SELECT COUNT(*) FROM thumbnail_refs), "
                         "(SELECT COUNT(*) FROM album_assets), (SELECT COUNT(*) FROM pending_removals)"),
              "1|1|1|0\n");
    FetchOptions favourites;
    favourites.predicate = Predicate::where("isFavorite", Predicate::Op::equal, std::int64_t(1));
    auto found = (*opened)->fetchAssets(favourites);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->count(), 1u);
    EXPECT_EQ(found->objects[0].localIdentifier, filled.assets[1]);
    EXPECT_TRUE(found->objects[0].isFavorite);
}

// A deletion that fails (an asset the library does not hold, an injected failure, a
// journal that cannot grow as on a full disk) loses nothing: every row and file stays.
TEST(LibraryChanges, AFailedDeletionLosesNothing)
{
    Folder folder;
    const auto library = folder.root() / "Library";
    const auto filled = fill(library);
    ASSERT_EQ(filled.assets.size(), 2u);
    auto opened = Library::open(library);
    ASSERT_TRUE(opened);
    auto &lib = **opened;
    lib.setAuthorizationStatus(AuthorizationStatus::authorized);
    const auto whole = rowsAndFiles(library);
    ASSERT_EQ(whole, "a.JPG|1\nb.JPG|1\n");
    struct Case {
        std::string what;
        std::function<void()> arrange, restore;
        std::vector<std::string> ids;
        PhotosError error;
    };
    const std::vector<Case> cases = {
        {"an unknown asset among them", [] {}, [] {}, {filled.assets[0], "no-such-asset"}, PhotosError::invalidRequest},
        {"an injected failure", [&] { lib.failNextChanges(1); }, [] {}, filled.assets, PhotosError::injectedFailure},
    };
    for (const auto &c : cases) {
        c.arrange();
        auto result = lib.performChangesAndWait([&](ChangeRequests &r) { r.deleteAssets(c.ids); });
        c.restore();
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what << ": " << text(result.error());
        EXPECT_EQ(rowsAndFiles(library), whole) << c.what;
        EXPECT_EQ(identifiers(lib), filled.assets) << c.what;
    }
    // A journal that cannot grow, as on a full disk (a library opened meanwhile).
    setIndexJournalFull(true);
    auto full = Library::open(library);
    if (full) {
        (*full)->setAuthorizationStatus(AuthorizationStatus::authorized);
        auto result = (*full)->performChangesAndWait([&](ChangeRequests &r) { r.deleteAssets(filled.assets); });
        setIndexJournalFull(false);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), PhotosError::diskFull) << text(result.error());
    }
    setIndexJournalFull(false);
    EXPECT_EQ(rowsAndFiles(library), whole);
    EXPECT_EQ(identifiers(lib), filled.assets);
}

// A kill between a deletion's commit and the removal of its files: the commit named
// them in pending_removals, and the next open removes them, so they do not come
// back as new assets.
TEST(LibraryChanges, FilesOfACommittedDeletionGoAtTheNextOpen)
{
    Folder folder;
    const auto library = folder.root() / "Library";
    const auto filled = fill(library);
    ASSERT_EQ(filled.assets.size(), 2u);
    const auto index = library / ".library" / "index.sqlite";
    struct stat st {};
    const auto file = library / "a.JPG";
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // What the deletion's commit leaves before its removal runs.
    ASSERT_EQ(sql(index, fmt::format("PRAGMA foreign_keys=ON; BEGIN; "
                                     "INSERT INTO pending_removals VALUES('{}', {}, {}, {}); "
                                     "DELETE FROM album_assets WHERE asset_id = (SELECT id FROM assets WHERE filename = 'a.JPG'); "
                                     "DELETE FROM thumbnail_refs WHERE asset_id = (SELECT id FROM assets WHERE filename = 'a.JPG'); "
                                     "DELETE FROM resources WHERE file = 'a.JPG'; DELETE FROM assets WHERE filename = 'a.JPG'; COMMIT;",
                                     file.string(), st.st_dev, st.st_ino, st.st_size)),
              "");
    auto opened = Library::open(library);
    ASSERT_TRUE(opened);
    EXPECT_EQ(identifiers(**opened), std::vector<std::string>{filled.assets[1]});
    EXPECT_EQ(mediaFilesIn(library), std::set<std::string>{"b.JPG"});
    EXPECT_EQ(rowsAndFiles(library), "b.JPG|1\n");
}

// One process of the test below: deletes its library's assets one change at a time,
// writing each identifier to the log before it asks and again once answered; it
// passes the parent's gate before each deletion.
VANTOR_CHILD_HALF(LibraryChanges, DeleterProcess, "VANTOR_DELETER_LOG")
{
    const char *library = std::getenv("VANTOR_DELETER_LIBRARY");
    const char *logPath = std::getenv("VANTOR_DELETER_LOG");
    ASSERT_TRUE(library && logPath);
    auto opened = Library::open(library);
    ASSERT_TRUE(opened);
    (*opened)->setAuthorizationStatus(AuthorizationStatus::authorized);
    const int log = ::open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(log, 0);
    auto note = [&](const std::string &line) {
        const auto text = line + "\n";
        ASSERT_EQ(::write(log, text.data(), text.size()), ssize_t(text.size()));
    };
    for (const auto &id : identifiers(**opened)) {
        testing_support::passKillGate();
        note("asked " + id);
        ASSERT_TRUE((*opened)->performChangesAndWait([&](ChangeRequests &c) { c.deleteAssets({id}); }));
        note("deleted " + id);
    }
    ::close(log);
}

// A deleter killed with SIGKILL at some point of its work: at the next open every
// asset it was not answered for is whole (row and file), every answered one is gone
// (row and file), and no asset is listed without its file or has files left over.
TEST(LibraryChanges, AKilledDeletionLosesNothingUnanswered)
{
    Folder folder;
    const auto library = folder.root() / "Library";
    constexpr int kAssets = 24;
    {
        auto opened = Library::open(library);
        ASSERT_TRUE(opened);
        (*opened)->setAuthorizationStatus(AuthorizationStatus::authorized);
        const auto source = makeToolFile(folder.root() / "made", toolFiles()[0]);
        for (int i = 0; i < kAssets; ++i) {
            const auto copy = folder.root() / "in" / fmt::format("p{:02}.JPG", i);
            fs::create_directories(copy.parent_path());
            fs::copy_file(source, copy);
            ASSERT_TRUE((*opened)->performChangesAndWait(
                [&](ChangeRequests &c) { c.creationRequestForAsset().addResource(ResourceType::photo, copy, moved()); }));
        }
    }
    // Three kills, each after a number of answers and a moment into the next deletion
    // (or after it, at the gate) chosen from the printed seed. The gate lets the
    // deleter start one deletion more than the answers waited for, so every kill lands
    // before it could finish: at most 3 x 7 of the 24 assets are deleted.
    const auto seed = testing_support::killSeed();
    std::mt19937 random(seed);
    std::printf("kill points from seed %u (VANTOR_KILL_SEED=%u gives them again)\n", seed, seed);
    SCOPED_TRACE(fmt::format("seed {}", seed));
    for (int round = 0; round < 3; ++round) {
        const int answersBeforeKill = int(random() % 7);
        const auto delay = std::chrono::microseconds(random() % 5000);
        std::printf("kill %d: after %d answers and %lld us into the next deletion\n", round, answersBeforeKill,
                    static_cast<long long>(delay.count()));
        std::fflush(stdout);
        const auto logPath = folder.root() / fmt::format("deleter-{}.log", round);
        std::set<std::string> before;
        {
            auto opened = Library::open(library);
            ASSERT_TRUE(opened);
            for (const auto &id : identifiers(**opened))
                before.insert(id);
        }
        testing_support::KillGate gate;
        ASSERT_TRUE(gate.valid());
        const std::string gateVariable = gate.childVariable();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gate.keepForChild();
            ::setenv("VANTOR_DELETER_LIBRARY", library.c_str(), 1);
            ::setenv("VANTOR_DELETER_LOG", logPath.c_str(), 1);
            ::putenv(const_cast<char *>(gateVariable.c_str()));
            ::execl("/proc/self/exe", "deleter", "--gtest_filter=LibraryChanges.DeleterProcess", nullptr);
            ::_exit(127);
        }
        auto logged = [&](std::string_view prefix) {
            std::set<std::string> ids;
            const auto text = readAll(logPath);
            std::string line;
            for (char ch : text) {
                if (ch != '\n') {
                    line += ch;
                    continue;
                }
                if (line.starts_with(prefix))
                    ids.insert(line.substr(prefix.size()));
                line.clear();
            }
            return ids;
        };
        auto answered = [&] { return logged("deleted "); };
        ASSERT_TRUE(gate.let(answersBeforeKill + 1));
        // Waits until the deletion after the chosen answers has been asked for (a bound
        // of minutes, never a measure of speed).
        int status = 0;
        bool exited = false;
        for (int i = 0; i < 120000 && int(logged("asked ").size()) <= answersBeforeKill; ++i) {
            if (::waitpid(child, &status, WNOHANG) == child) {
                exited = true;
                break;
            }
            ::usleep(1000);
        }
        ASSERT_FALSE(exited) << "the deleter ended before it was killed, status " << status;
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        EXPECT_GE(int(answered().size()), answersBeforeKill);
        const auto gone = answered();
        auto opened = Library::open(library);
        ASSERT_TRUE(opened);
        std::set<std::string> after;
        for (const auto &id : identifiers(**opened))
            after.insert(id);
        for (const auto &id : gone)
            EXPECT_FALSE(after.contains(id)) << "answered as deleted but listed: " << id;
        std::size_t lostUnanswered = 0;
        for (const auto &id : before)
            if (!after.contains(id) && !gone.contains(id))
                ++lostUnanswered;
        // The one being deleted when the kill came may have committed without its answer.
        EXPECT_LE(lostUnanswered, 1u);
        EXPECT_EQ(after.size() + gone.size() + lostUnanswered, before.size());
        // Row and file together: as many media files as assets, each listed one there.
        const auto rows = rowsAndFiles(library);
        EXPECT_EQ(rows.find("|0"), std::string::npos) << rows;
        EXPECT_EQ(mediaFilesIn(library).size(), after.size()) << rows;
        EXPECT_EQ(sql(library / ".library" / "index.sqlite", "SELECT COUNT(*) FROM pending_removals"), "0\n");
    }
}
