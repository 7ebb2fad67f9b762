/*
 * Runs the photo library against real files in temporary folders and checks what it leaves on
 * disk, often with tools outside the library such as sqlite3, stat and ffmpeg. Most library tests
 * share one fixture: it writes a source file beside the library, saves it in a change that is
 * waited for, and gets back the identifier that later fetches use. Tests of opening, crashing and
 * damaged or edited indexes open a library on a folder of their own, so that they can open it
 * again. Tests of queued saves first block the library with a change that waits on a promise,
 * queue their saves, and then release it. The sample photo bytes cannot be decoded, so a thumbnail
 * obtained for such a photo must have come from the library's own store.
 */
#include <Platform/Photos/Photos.h>

#include "TestFiles.h"
#include "UprightCases.h"

#include <Testing/ScopedEnvironment.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <array>
#include <cmath>
#include <csignal>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::photos;
using photos_test::quoted;
using photos_test::readAll;
using photos_test::run;
using photos_test::writeFile;
using photos_test::kHeif;
using photos_test::kJpeg;
using photos_test::kMovie;

namespace {

// With false the source stays where it is and the library makes a copy, which is the path the file
// mode test needs.
ResourceCreationOptions options(bool move)
{
    ResourceCreationOptions o;
    o.shouldMoveFile = move;
    return o;
}

FetchOptions matching(Predicate p)
{
    FetchOptions o;
    o.predicate = std::move(p);
    return o;
}

// An empty key adds no sort descriptor, so sorted("", true, 1) is a fetch with nothing but a
// limit. A limit of 0 means no limit: the observer test fetches with it and gets both of its
// assets.
FetchOptions sorted(std::string key, bool ascending, std::size_t limit = 0)
{
    FetchOptions o;
    if (!key.empty())
        o.sortDescriptors.push_back({std::move(key), ascending});
    o.fetchLimit = limit;
    return o;
}


// Names that start with a dot are left out because the library keeps its index and thumbnails
// under ".library" in the same folder. The set also gives a fixed order, which a directory
// iterator does not promise. The folder must exist, or the iterator throws.
std::set<std::string> mediaFiles(const fs::path &folder)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        if (!e.path().filename().string().starts_with("."))
            names.insert(e.path().filename().string());
    return names;
}

// GoogleTest builds a new fixture object for each TEST_F, so every test starts with its own
// library and root folder, and counts such as "3 assets" need no allowance for earlier tests.
class LibraryTest : public ::testing::Test {
protected:
    TemporaryLibrary temp;
    Library &library() { return *temp.library(); }
    // Keeps the library busy with a change that waits until `release` is kept (or
    // dropped), so that the saves queued meanwhile arrive together.
    void holdBusy(std::promise<void> &release)
    {
        // A shared_future can be copied into the change block, where a plain future could only be
        // moved. If the caller drops the promise without setting it, the future becomes ready too,
        // so a test that ends early still lets the library go on.
        auto released = release.get_future().share();
        // Owned by the block as well as by this function: the waiting side can wake up and return
        // while set_value is still finishing on the library's thread.
        auto busy = std::make_shared<std::promise<void>>();
        auto started = busy->get_future();
        library().performChanges([busy, released](ChangeRequests &) {
            busy->set_value();
            // Bounded, so that a test that neither keeps nor drops its promise delays the library
            // by 30 seconds at most and does not hang it.
            released.wait_for(std::chrono::seconds(30));
        }, nullptr);
        // Returning before the block runs would let the next saves join the same batch as the
        // blocking change. A fatal assertion leaves only this function, so callers wrap the call
        // in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(started.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    // The "outside" folder lies under the test's root, not in the library's folder, so a move out
    // of it changes two directories. The same name may be used again, as once a save has moved the
    // earlier file away.
    fs::path outside(const std::string &name, const Bytes &data)
    {
        auto p = temp.root() / "outside" / name;
        writeFile(p, data);
        return p;
    }
    // The identifier is taken from the placeholder inside the block, before anything is committed,
    // and is returned only when the change succeeded. Capturing locals by reference works because
    // the call does not return before the block has run. The caller gets the library's own error
    // unchanged.
    std::expected<std::string, PhotosError> saveFile(const fs::path &file, ResourceType type, bool move = true)
    {
        std::string identifier;
        auto done = library().performChangesAndWait([&](ChangeRequests &changes) {
            auto &request = changes.creationRequestForAsset();
            request.addResource(type, file, options(move));
            identifier = request.placeholderForCreatedAsset()->localIdentifier;
        });
        if (!done)
            return std::unexpected(done.error());
        return identifier;
    }
};

}  // namespace

// Moving each kind of file in: the file lands in the folder under its own name, its
// original is gone, and the index (read by the sqlite3 tool) lists it newest first.
TEST_F(LibraryTest, MovedFilesLandInTheFolderAndTheIndexNewestFirst)
{
    struct Case {
        std::string name;
        Bytes data;
        ResourceType type;
        MediaType mediaType;
    };
    // The order counts: the cases are saved one after another into the same library, and the query
    // after the loop expects exactly the reverse of this list.
    const std::vector<Case> cases = {
        {"VNTR_20261217_010000001.JPG", kJpeg, ResourceType::photo, MediaType::image},
        {"VNTR_20261217_010000002.HEIC", kHeif, ResourceType::photo, MediaType::image},
        {"VNTR_20261217_010000003.MOV", kMovie, ResourceType::video, MediaType::video},
    };
    for (const auto &c : cases) {
        auto source = outside(c.name, c.data);
        auto identifier = saveFile(source, c.type);
        ASSERT_TRUE(identifier) << c.name;
        EXPECT_FALSE(fs::exists(source)) << c.name;
        EXPECT_EQ(readAll(library().folder() / c.name), c.data) << c.name;
        auto fetched = library().fetchAssets(std::vector<std::string>{*identifier});
        ASSERT_TRUE(fetched && fetched->count() == 1) << c.name;
        EXPECT_EQ(fetched->firstObject()->mediaType, c.mediaType) << c.name;
        auto resources = library().assetResources(*fetched->firstObject());
        // Fatal, because the next two lines index the first element.
        ASSERT_EQ(resources.size(), 1u);
        EXPECT_EQ(resources[0].type, c.type);
        EXPECT_EQ(resources[0].fileURL, library().folder() / c.name);
    }
    // A separate process reads the index while the library still has it open, so it sees only what
    // was committed. The SQL sits in single quotes for the shell and therefore must not contain
    // any itself.
    const auto listed = run("sqlite3 " + quoted(library().indexPath()) +
                            " 'SELECT filename FROM assets ORDER BY creation_date DESC'");
    EXPECT_EQ(listed, "VNTR_20261217_010000003.MOV\nVNTR_20261217_010000002.HEIC\nVNTR_20261217_010000001.JPG\n");
    // SQLite records write-ahead logging in the database file, so another connection reports it
    // too.
    EXPECT_EQ(run("sqlite3 " + quoted(library().indexPath()) + " 'PRAGMA journal_mode'"), "wal\n");

    // The limit applies after the sort: one asset out of three, and it is the movie that was saved
    // last.
    auto newest = library().fetchAssets(sorted("creationDate", false, 1));
    ASSERT_TRUE(newest && newest->count() == 1);
    EXPECT_EQ(newest->firstObject()->mediaType, MediaType::video);
}

// Nothing is ever overwritten: a clash gets "_1", "_2"; data gets the library's own name.
TEST_F(LibraryTest, ClashingNamesGetASuffixAndDataGetsItsOwnName)
{
    // Written straight into the folder, so the index has no row for it. The choice of a free name
    // must therefore look at the disk: A.JPG is taken, the first save becomes A_1.JPG, and the
    // second finds both taken and becomes A_2.JPG.
    writeFile(library().folder() / "A.JPG", {1, 2, 3});
    ASSERT_TRUE(saveFile(outside("A.JPG", kJpeg), ResourceType::photo));
    ASSERT_TRUE(saveFile(outside("A.JPG", kHeif), ResourceType::photo));
    EXPECT_EQ(readAll(library().folder() / "A.JPG"), (Bytes{1, 2, 3}));
    EXPECT_EQ(readAll(library().folder() / "A_1.JPG"), kJpeg);
    EXPECT_EQ(readAll(library().folder() / "A_2.JPG"), kHeif);

    ASSERT_TRUE(library().performChangesAndWait(
        [](ChangeRequests &c) { c.creationRequestForAsset().addResource(ResourceType::photo, kJpeg); }));
    auto names = mediaFiles(library().folder());
    // The planted file, the two with a suffix and the one made from data.
    EXPECT_EQ(names.size(), 4u);
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](auto &n) { return n.starts_with("IMG_") && n.ends_with(".JPG"); }));
}

// Refused and failed changes leave every file where it was and add no row.
TEST_F(LibraryTest, FailedChangesLeaveFilesWhereTheyWere)
{
    struct Case {
        std::string what;
        std::function<void(Library &)> arrange;
        PhotosError expected;
    };
    // Must be the folder that outside() writes to, since the sync failure is set for a folder by
    // its path.
    const auto outsideFolder = temp.root() / "outside";
    const std::vector<Case> cases = {
        {"injected", [](Library &l) { l.failNextChanges(1); }, PhotosError::injectedFailure},
        // The move is on disk only once both folders are synced: the one that lost the
        // file (else it could be saved again after a power cut) and the library's.
        {"source folder not synced", [&](Library &l) { l.failSyncsOf(outsideFolder); }, PhotosError::fileOperation},
        {"library folder not synced", [](Library &l) { l.failSyncsOf(l.folder()); }, PhotosError::fileOperation},
        {"denied", [](Library &l) { l.setAuthorizationStatus(AuthorizationStatus::denied); }, PhotosError::notAuthorized},
        {"restricted", [](Library &l) { l.setAuthorizationStatus(AuthorizationStatus::restricted); },
         PhotosError::notAuthorized},
    };
    for (const auto &c : cases) {
        // A status stays until it is set again, so without this a case could fail because of the
        // status an earlier one left and not for its own reason.
        library().setAuthorizationStatus(AuthorizationStatus::authorized);
        c.arrange(library());
        auto source = outside("keep.JPG", kJpeg);
        auto result = saveFile(source, ResourceType::photo);
        ASSERT_FALSE(result) << c.what;
        // The error tells the cases apart: a refused change gives notAuthorized, a folder that
        // could not be synced gives fileOperation.
        EXPECT_EQ(result.error(), c.expected) << c.what;
        EXPECT_EQ(readAll(source), kJpeg) << c.what;
        // Holds in every round only because no round before it saved anything; a case that
        // succeeds must not be added to this list.
        EXPECT_TRUE(mediaFiles(library().folder()).empty()) << c.what;
        EXPECT_EQ(library().fetchAssets()->count(), 0u) << c.what;
    }
    // A change whose second file is missing moves the first one back.
    library().setAuthorizationStatus(AuthorizationStatus::authorized);
    // The bytes are the start of a little-endian TIFF header, the format DNG is built on.
    auto raw = outside("pair.DNG", {'I', 'I', 42, 0});
    auto result = library().performChangesAndWait([&](ChangeRequests &c) {
        auto &r = c.creationRequestForAsset();
        r.addResource(ResourceType::alternatePhoto, raw, options(true));
        r.addResource(ResourceType::photo, temp.root() / "outside" / "missing.JPG", options(true));
    });
    ASSERT_FALSE(result);
    // A source that does not exist counts as a bad request and not as a failed file operation,
    // although it is found while files are being handled.
    EXPECT_EQ(result.error(), PhotosError::invalidRequest);
    EXPECT_TRUE(fs::exists(raw));
    EXPECT_TRUE(mediaFiles(library().folder()).empty());
    // The failure injection was used up: the next change goes through.
    EXPECT_TRUE(saveFile(outside("after.JPG", kJpeg), ResourceType::photo));
}

// Asking for access settles only an undecided status: notDetermined becomes authorized, while
// limited is answered as limited. The answer comes through a callback, so each promise turns it
// into something the test can wait for.
TEST_F(LibraryTest, AuthorisationStatesAndRequests)
{
    // A second library beside the fixture's, so that the undecided status does not touch the one
    // used below.
    TemporaryLibrary fresh;
    fresh->setAuthorizationStatus(AuthorizationStatus::notDetermined);
    std::promise<AuthorizationStatus> answer;
    fresh->requestAuthorization([&](AuthorizationStatus s) { answer.set_value(s); });
    EXPECT_EQ(answer.get_future().get(), AuthorizationStatus::authorized);

    // A decided status stays; limited access may add assets.
    library().setAuthorizationStatus(AuthorizationStatus::limited);
    std::promise<AuthorizationStatus> limited;
    library().requestAuthorization([&](AuthorizationStatus s) { limited.set_value(s); });
    EXPECT_EQ(limited.get_future().get(), AuthorizationStatus::limited);
    EXPECT_TRUE(saveFile(outside("l.JPG", kJpeg), ResourceType::photo));
}

// Albums: placeholders name new albums; fetches by title bind the title as a value.
TEST_F(LibraryTest, AlbumsByPlaceholderAndTitle)
{
    std::string albumId;
    std::vector<std::string> assetIds;
    ASSERT_TRUE(library().performChangesAndWait([&](ChangeRequests &c) {
        // The identifier can be used at once in the same change, before the album has a row, which
        // is what lets the block fill the album it has just asked for.
        albumId = c.creationRequestForAssetCollection("Frames").localIdentifier;
        for (int i = 0; i < 3; ++i) {
            auto &r = c.creationRequestForAsset();
            r.addResource(ResourceType::photo, kJpeg);
            assetIds.push_back(r.placeholderForCreatedAsset()->localIdentifier);
        }
        // Neither the order of creation nor its reverse, so the check of the members below can
        // pass only if the album keeps the order in which they were added.
        c.addAssets(albumId, {assetIds[2], assetIds[0], assetIds[1]});
    }));
    struct Case {
        std::string title;
        std::size_t count;
    };
    // The lowercase title finds nothing, so equality minds case. The last title, pasted into the
    // SQL text, would make the condition true for every row and find the album; bound as a value
    // it is merely a title that no album has.
    for (const auto &c : std::vector<Case>{{"Frames", 1}, {"frames", 0}, {"x' OR '1'='1", 0}}) {
        auto found = library().fetchAssetCollections(
            AssetCollectionType::album, AssetCollectionSubtype::any,
            matching(Predicate::where("title", Predicate::Op::equal, c.title)));
        ASSERT_TRUE(found) << c.title;
        EXPECT_EQ(found->count(), c.count) << c.title;
    }
    // Copied out of the fetch result, which is a temporary that ends with this statement. Asking
    // for albumRegular also shows that an album made by a creation request has that subtype.
    auto album = *library()
                      .fetchAssetCollections(AssetCollectionType::album, AssetCollectionSubtype::albumRegular,
                                             matching(Predicate::where("localIdentifier", Predicate::Op::equal, albumId)))
                      ->firstObject();
    EXPECT_EQ(album.localizedTitle, "Frames");
    auto members = library().fetchAssets(album);
    ASSERT_TRUE(members);
    std::vector<std::string> order;
    for (const auto &a : members->objects)
        order.push_back(a.localIdentifier);
    EXPECT_EQ(order, (std::vector<std::string>{assetIds[2], assetIds[0], assetIds[1]}));

    // Adding to an album that does not exist fails the whole change.
    auto bad = library().performChangesAndWait([&](ChangeRequests &c) {
        // The asset itself is valid and its data could be saved, so the counts below staying at 3
        // show that the failing album request took the new asset and its file back with it.
        auto &r = c.creationRequestForAsset();
        r.addResource(ResourceType::photo, kJpeg);
        c.addAssets("NO-SUCH-ALBUM", {r.placeholderForCreatedAsset()->localIdentifier});
    });
    EXPECT_FALSE(bad);
    EXPECT_EQ(library().fetchAssets()->count(), 3u);
    EXPECT_EQ(mediaFiles(library().folder()).size(), 3u);
}

// Keys become names in the query and are accepted only if known, otherwise the fetch is refused
// with invalidPredicate. Values can hold anything, since they are bound and never read as SQL.
TEST_F(LibraryTest, FetchKeysAreCheckedAndValuesBound)
{
    ASSERT_TRUE(saveFile(outside("a.JPG", kJpeg), ResourceType::photo));
    ASSERT_TRUE(saveFile(outside("b.MOV", kMovie), ResourceType::video));
    struct Case {
        FetchOptions options;
        std::optional<std::size_t> count;  // none: refused
    };
    // The library holds one photo and one movie. The filename value with "OR 1=1" would match both
    // if it were read as SQL, but finds 0. The same kind of text used as a filter key or a sort
    // key is refused. The last case has no key at all, which is allowed, and its limit of 1 cuts
    // the two assets to one.
    const std::vector<Case> cases = {
        {matching(Predicate::where("mediaType", Predicate::Op::equal, std::int64_t(MediaType::video))), 1},
        {matching(Predicate::where("filename", Predicate::Op::equal, std::string("a.JPG"))), 1},
        {matching(Predicate::where("filename", Predicate::Op::equal, std::string("a.JPG' OR 1=1 --"))), 0},
        {matching(Predicate::where("creationDate", Predicate::Op::greater, std::int64_t(0))
                      .and_("mediaType", Predicate::Op::equal, std::int64_t(MediaType::image))),
         1},
        {matching(Predicate::where("filename; DROP TABLE assets", Predicate::Op::equal, std::string("x"))), {}},
        {sorted("id) --", true), {}},
        {sorted("", true, 1), 1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto r = library().fetchAssets(cases[i].options);
        if (!cases[i].count) {
            ASSERT_FALSE(r) << i;
            EXPECT_EQ(r.error(), PhotosError::invalidPredicate);
        } else {
            ASSERT_TRUE(r) << i;
            EXPECT_EQ(r->count(), *cases[i].count) << i;
        }
    }
    // Both assets are still listed after the key that carried a DROP TABLE.
    EXPECT_EQ(library().fetchAssets()->count(), 2u);
}

namespace {
// Passes the announced change to the test that waits for it. A promise can be set once, so one
// observer serves one announcement: it must be registered after the saves it should not hear of.
class RecordingObserver : public ChangeObserver {
public:
    std::promise<Change> change;
    void photoLibraryDidChange(const Change &c) override { change.set_value(c); }
};
}  // namespace

TEST_F(LibraryTest, ObserversHearOfCommittedChangesWithDetails)
{
    ASSERT_TRUE(saveFile(outside("old.JPG", kJpeg), ResourceType::photo));
    const FetchOptions newestFirst = sorted("creationDate", false);
    // Fetched with the same options that details() gets later. The indexes are positions in a
    // sorted list, so another order here would make them meaningless.
    auto before = *library().fetchAssets(newestFirst);
    auto observer = std::make_shared<RecordingObserver>();
    library().registerChangeObserver(observer);
    auto id = saveFile(outside("new.JPG", kJpeg), ResourceType::photo);
    ASSERT_TRUE(id);
    // Waits for the announcement, since the save returning does not by itself show that the
    // observer has been called.
    auto change = observer->change.get_future().get();
    EXPECT_EQ(change.insertedAssetIdentifiers, std::vector<std::string>{*id});
    auto details = change.details(before, newestFirst);
    ASSERT_TRUE(details);
    // Newest first puts the new asset in front of the old one: the list grows from 1 to 2 and the
    // insertion is at index 0.
    EXPECT_EQ(details->insertedIndexes, std::vector<std::size_t>{0});
    EXPECT_TRUE(details->removedIndexes.empty());
    EXPECT_EQ(details->fetchResultAfterChanges.count(), 2u);
    library().unregisterChangeObserver(observer);
    // Failed changes are not announced (a second set_value would throw).
    library().failNextChanges(1);
    EXPECT_FALSE(saveFile(outside("x.JPG", kJpeg), ResourceType::photo));
}

// A damaged index is moved aside, never deleted, and rebuilt from the files.
TEST(LibraryIndex, DamagedIndexIsSetAsideAndRebuiltFromTheFolder)
{
    TemporaryLibrary temp;
    const auto folder = temp.root() / "Other";
    fs::path index;
    {
        // Opened only to create the index and learn its path. The scope ends the library's life
        // before its files are replaced, so nothing still has them open.
        auto first = Library::open(folder);
        ASSERT_TRUE(first);
        index = (*first)->indexPath();
    }
    // Put in the folder without a change, so only a rebuild from the folder can list them. The
    // text file must be passed over, since it is no media.
    writeFile(folder / "one.JPG", kJpeg);
    writeFile(folder / "two.MOV", kMovie);
    writeFile(folder / "notes.txt", {'x'});
    // An SQLite database starts with a fixed header string, which these bytes lack, so the file
    // cannot be taken for an old or empty index.
    const Bytes garbage(8192, 0x5A);
    // A write-ahead log left beside the index could bring back pages of the old one and hide the
    // damage. Removing a file that is not there returns false and does not throw, so it does not
    // matter whether closing the library already removed them.
    fs::remove(fs::path(index.string() + "-wal"));
    fs::remove(fs::path(index.string() + "-shm"));
    writeFile(index, garbage);

    auto reopened = Library::open(folder);
    ASSERT_TRUE(reopened);
    ASSERT_TRUE((*reopened)->setAsideIndex());
    // Byte for byte the same, so the damaged file was moved and not written to on the way.
    EXPECT_EQ(readAll(*(*reopened)->setAsideIndex()), garbage);
    EXPECT_TRUE((*reopened)->setAsideIndex()->filename().string().starts_with("index.sqlite.damaged-"));
    auto all = (*reopened)->fetchAssets();
    ASSERT_TRUE(all);
    // A multiset compares the kinds whatever their order, yet would still show a file listed
    // twice.
    std::multiset<MediaType> kinds;
    for (const auto &a : all->objects)
        kinds.insert(a.mediaType);
    EXPECT_EQ(kinds, (std::multiset<MediaType>{MediaType::image, MediaType::video}));
    EXPECT_EQ(run("sqlite3 " + quoted(index) + " 'SELECT filename FROM assets ORDER BY filename'"), "one.JPG\ntwo.MOV\n");

    // A healthy index opens as it is.
    reopened->reset();
    auto again = Library::open(folder);
    ASSERT_TRUE(again);
    // Empty when the index was usable, which is how a caller tells a normal open from a rebuild.
    EXPECT_FALSE((*again)->setAsideIndex());
    EXPECT_EQ((*again)->fetchAssets()->count(), 2u);
}

// The sources are asked in a fixed order: the override variable, the pictures variable, the
// user-dirs file, then "Pictures" in the home folder. The override is used as it stands, while the
// other three get the application's own subfolder appended.
TEST(LibraryFolder, DefaultFolderFollowsTheUsersPicturesFolder)
{
    TemporaryLibrary temp;
    const auto home = temp.root() / "home";
    // Empty at first, so that the cases without userDirs find a file with no entry in it.
    writeFile(home / ".config" / "user-dirs.dirs", {});
    struct Case {
        std::string what;
        std::optional<std::string> override, pictures, userDirs;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"override", "/x/lib", "/p", {}, "/x/lib"},
        {"environment", {}, "/data/Bilder", {}, "/data/Bilder/Vantor Capture"},
        {"user-dirs", {}, {}, "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n", home / "Fotos" / "Vantor Capture"},
        {"fallback", {}, {}, "# nothing\n", home / "Pictures" / "Vantor Capture"},
    };
    // HOME leads into the test's root and XDG_CONFIG_HOME is unset, so the settings are looked for
    // in ".config" there and not in those of the user running the tests. A null value stands for a
    // variable that is not set.
    testing_support::ScopedEnvironment homeVariable("HOME", home.c_str()), configVariable("XDG_CONFIG_HOME", nullptr),
        overrideVariable("VANTOR_PHOTOS_LIBRARY", nullptr), picturesVariable("XDG_PICTURES_DIR", nullptr);
    for (const auto &c : cases) {
        // Both variables are set or unset for each case, so none inherits a value from the one
        // before. The user-dirs file does stay from case to case, which is why the fallback case
        // writes one that has no entry.
        overrideVariable.set(c.override ? c.override->c_str() : nullptr);
        picturesVariable.set(c.pictures ? c.pictures->c_str() : nullptr);
        if (c.userDirs)
            writeFile(home / ".config" / "user-dirs.dirs", Bytes(c.userDirs->begin(), c.userDirs->end()));
        EXPECT_EQ(Library::defaultFolder(), c.expected) << c.what;
    }
}

// A library put in place of the user's one that could not be opened is what
// shared() hands out, and no failed open is told any more (the capture-failure alert
// says the library cannot be opened only while none is there): also when the
// replacement is taken away again and the user's library then opens.
TEST(LibraryFolder, AReplacedLibraryLeavesNoOpenErrorOfTheOneBefore)
{
    TemporaryLibrary temp;
    const auto blocked = temp.root() / "blocked";
    writeFile(blocked, {1});  // a file where the library's folder would be made
    testing_support::ScopedEnvironment overrideVariable("VANTOR_PHOTOS_LIBRARY", (blocked / "Library").c_str());
    // The shared library belongs to the whole process, so it is dropped even when an ASSERT leaves
    // the test early. Declared last among the early objects, it is destroyed first, while the
    // environment variable and the temporary folder still exist.
    struct Restore {
        ~Restore() { Library::setShared(nullptr); }
    } restore;
    Library::setShared(nullptr);
    // The call is what tries to open the user's library, so it must come before the error is asked
    // for.
    EXPECT_FALSE(Library::shared());
    ASSERT_TRUE(Library::sharedOpenError()) << "the open failed";

    Library::setShared(temp.library());
    EXPECT_EQ(Library::shared(), temp.library());
    EXPECT_EQ(Library::sharedOpenError(), std::nullopt);

    // Taken away: the user's library is opened again, which now works.
    const auto reachable = temp.root() / "reachable";
    // Set before the replacement is taken away, so that whichever of the next two calls looks for
    // the folder finds the reachable one.
    overrideVariable.set(reachable.c_str());
    Library::setShared(nullptr);
    const auto opened = Library::shared();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->folder(), reachable);
    EXPECT_EQ(Library::sharedOpenError(), std::nullopt);
}

// A move onto an existing name fails and leaves both files: "b" keeps its byte, and "a" is still
// there to be moved to "c" afterwards.
TEST(LibraryFiles, MovingNeverReplaces)
{
    TemporaryLibrary temp;
    writeFile(temp.root() / "a", {1});
    writeFile(temp.root() / "b", {2});
    EXPECT_FALSE(moveFileWithoutReplacing(temp.root() / "a", temp.root() / "b"));
    EXPECT_EQ(readAll(temp.root() / "b"), Bytes{2});
    EXPECT_TRUE(moveFileWithoutReplacing(temp.root() / "a", temp.root() / "c"));
    EXPECT_EQ(readAll(temp.root() / "c"), Bytes{1});
    // A taken name gets the first free suffix, at its end when it has no extension. A free name
    // comes back unchanged, and neither call creates a file.
    EXPECT_EQ(nextFreeName(temp.root() / "b"), temp.root() / "b_1");
    EXPECT_EQ(nextFreeName(temp.root() / "d.JPG"), temp.root() / "d.JPG");
}

// Every file the library writes (a new file beside others, a photo added from data,
// a copy from outside) gets the mode the umask gives, so other users and tools read
// what the user's other files let them read; `stat` says so.
TEST_F(LibraryTest, WrittenFilesTakeTheModeTheUmaskGives)
{
    struct Case {
        mode_t umask;
        const char *mode;
    };
    // New files ask for 0666 and lose the bits of the umask: 022 leaves 644, 027 leaves 640 and
    // 002 leaves 664.
    const Case cases[] = {{022, "644"}, {027, "640"}, {002, "664"}};
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // The umask belongs to the whole process, so it also applies to files written on the
        // library's own threads. It is put back right after the save and before the first ASSERT,
        // as an early return would otherwise leave it changed for later tests.
        const mode_t old = ::umask(c.umask);
        const auto written = writeNewFile(temp.root() / fmt::format("new{}.JPG", index), kJpeg);
        // The source is then narrowed to 0600, so a copy that took over the mode of its source
        // would show 600 and not the expected mode.
        const auto source = outside(fmt::format("copied{}.JPG", index), kJpeg);
        ::chmod(source.c_str(), 0600);
        std::string fromData, fromFile;
        auto saved = library().performChangesAndWait([&](ChangeRequests &changes) {
            auto &data = changes.creationRequestForAsset();
            data.addResource(ResourceType::photo, kJpeg);
            fromData = data.placeholderForCreatedAsset()->localIdentifier;
            auto &file = changes.creationRequestForAsset();
            // Copied, not moved: a move keeps the file itself and with it the mode it already had.
            file.addResource(ResourceType::photo, source, options(false));
            fromFile = file.placeholderForCreatedAsset()->localIdentifier;
        });
        ::umask(old);
        // Gives each round its own file names, since writeNewFile does not write over the file of
        // the round before.
        ++index;
        ASSERT_TRUE(written);
        ASSERT_TRUE(saved);
        // The output is the permission bits in octal and a newline. The -c option is the one of
        // GNU stat.
        EXPECT_EQ(run("stat -c %a " + quoted(*written)), std::string(c.mode) + "\n");
        for (const auto &identifier : {fromData, fromFile}) {
            auto fetched = library().fetchAssets(std::vector<std::string>{identifier});
            ASSERT_TRUE(fetched && fetched->count() == 1);
            const auto resources = library().assetResources(*fetched->firstObject());
            ASSERT_EQ(resources.size(), 1u);
            EXPECT_EQ(run("stat -c %a " + quoted(resources[0].fileURL)), std::string(c.mode) + "\n");
        }
    }
}

// Thumbnails decode at the smallest scale that still covers the target.
TEST(LibraryThumbnail, ScaledDecodeOfAJpeg)
{
    TemporaryLibrary temp;
    const int w = 800, h = 600;
    Bytes rgb(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 100;
        rgb[i + 2] = 50;
    }
    tjhandle tj = tjInitCompress();
    // A null buffer with no size makes TurboJPEG allocate the output, which then has to be
    // released with tjFree once the bytes are copied.
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 95, 0), 0);
    writeFile(temp.root() / "p.JPG", Bytes(jpeg, jpeg + size));
    tjFree(jpeg);
    tjDestroy(tj);
    struct Case {
        int target, width, height;
    };
    // The target is measured against the shorter side, and JPEG decodes in eighths. For 110, 1/8
    // gives 100 x 75, which is too small, so 2/8 gives 200 x 150. For 75, 1/8 just covers it. At
    // 600 the whole picture is needed, and 5000 also gives 800 x 600, because a thumbnail is not
    // enlarged.
    for (const auto &c : std::vector<Case>{{110, 200, 150}, {75, 100, 75}, {600, 800, 600}, {5000, 800, 600}}) {
        auto t = makeThumbnail(temp.root() / "p.JPG", c.target);
        ASSERT_TRUE(t) << c.target;
        EXPECT_EQ(t->width, c.width) << c.target;
        EXPECT_EQ(t->height, c.height) << c.target;
        // A flat colour survives JPEG within a few codes.
        const auto mid = (std::size_t(t->height / 2) * t->width + t->width / 2) * 3;
        // The centre pixel in rows without padding: for 200 x 150 it starts at (75 * 200 + 100) *
        // 3 = 45300.
        EXPECT_NEAR(t->rgb[mid], 200, 4);
        EXPECT_NEAR(t->rgb[mid + 1], 100, 4);
        EXPECT_NEAR(t->rgb[mid + 2], 50, 4);
    }
    // Bytes that are no JPEG and a file that is not there both give no thumbnail, and neither
    // throws.
    writeFile(temp.root() / "n.JPG", {1, 2, 3});
    EXPECT_FALSE(makeThumbnail(temp.root() / "n.JPG", 10));
    EXPECT_FALSE(makeThumbnail(temp.root() / "missing.JPG", 10));
}

// A kept thumbnail file is a PPM the standard tools read as the same pixels; it never
// replaces a file, and the reader refuses every other layout, short or long.
TEST(LibraryThumbnail, AKeptThumbnailFileIsAPpmReadBackWhole)
{
    TemporaryLibrary temp;
    Thumbnail t;
    t.width = 5;
    t.height = 3;
    // The 45 bytes wrap around at 256 but are all different, because 17 is odd. A swapped channel,
    // a shifted row or a lost byte therefore changes the comparison.
    for (int i = 0; i < t.width * t.height * 3; ++i)
        t.rgb.push_back(std::uint8_t(i * 17));
    const auto file = temp.root() / "IMG_0001.JPG.ppm";
    ASSERT_TRUE(writeThumbnailFile(file, t));
    const auto byTool = run("ffmpeg -v error -i " + quoted(file) + " -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    EXPECT_EQ(Bytes(byTool.begin(), byTool.end()), t.rgb) << "ffmpeg reads the same pixels";
    const auto back = readThumbnailFile(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 5);
    EXPECT_EQ(back->height, 3);
    EXPECT_EQ(back->rgb, t.rgb);
    const auto before = readAll(file);
    Thumbnail other = t;
    // The same size but all black, so the refusal below can only be due to the file that already
    // exists.
    other.rgb.assign(other.rgb.size(), 0);
    // The error is the errno value, so a caller can tell a name that is taken from other failures.
    EXPECT_EQ(writeThumbnailFile(file, other), std::unexpected(EEXIST)) << "never over a file";
    EXPECT_EQ(readAll(file), before);
    // A 2 x 2 picture needs 12 bytes and gets 3. The size is checked before the file is created,
    // so nothing is left behind.
    EXPECT_FALSE(writeThumbnailFile(temp.root() / "bad.ppm", Thumbnail{2, 2, Bytes(3)})) << "pixels of the wrong size";
    EXPECT_FALSE(fs::exists(temp.root() / "bad.ppm"));

    const std::string pixels(12, 'x');  // 2 x 2 RGB
    struct Case {
        const char *name;
        std::string bytes;
        bool read;
    };
    // The reader wants exactly width * height * 3 bytes after one white space character. Some
    // refused cases have a fitting length so that the header alone decides: 0 x 2 needs no pixels
    // at all, and 4097 x 1 comes with all of its 12291 bytes. Without a separator after 255 the
    // first pixel stands where the white space should be. The huge number does not fit in 32 bits.
    const std::vector<Case> cases = {
        {"whole", "P6\n2 2\n255\n" + pixels, true},
        {"other white space", "P6 2\t2\r255 " + pixels, true},
        {"one byte short", "P6\n2 2\n255\n" + pixels.substr(1), false},
        {"one byte over", "P6\n2 2\n255\n" + pixels + "x", false},
        {"ASCII PPM", "P3\n2 2\n255\n" + pixels, false},
        {"16-bit", "P6\n2 2\n65535\n" + pixels + pixels, false},
        {"zero side", "P6\n0 2\n255\n", false},
        {"side too large", "P6\n4097 1\n255\n" + std::string(4097 * 3, 'x'), false},
        {"sign", "P6\n+2 2\n255\n" + pixels, false},
        {"comment", "P6\n# kept\n2 2\n255\n" + pixels, false},
        {"no separator after maxval", "P6\n2 2\n255" + pixels, false},
        {"huge number", "P6\n99999999999 2\n255\n" + pixels, false},
        {"header only", "P6\n2 2\n255\n", false},
        {"empty", "", false},
    };
    // Each case goes through the parser and through a file, so both entry points have to agree.
    for (const auto &c : cases) {
        const Bytes bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(parseThumbnailFile(bytes).has_value(), c.read) << c.name;
        writeFile(temp.root() / "case.ppm", bytes);
        EXPECT_EQ(readThumbnailFile(temp.root() / "case.ppm").has_value(), c.read) << c.name;
    }
    EXPECT_FALSE(readThumbnailFile(temp.root() / "missing.ppm"));
    EXPECT_FALSE(readThumbnailFile(temp.root())) << "a folder";
}

// Thumbnails from pixels in memory: each pixel averages its area (two halves of
// different colours stay apart, a BGRA picture reads as RGB), and the library keeps
// the one a creation handed it instead of decoding the file.
TEST_F(LibraryTest, ThumbnailsFromPixelsAreKeptInTheIndex)
{
    const int w = 400, h = 300;
    Bytes bgra(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto *p = &bgra[(std::size_t(y) * w + x) * 4];
            const bool left = x < w / 2;
            p[0] = left ? 10 : 250;   // blue
            p[1] = 128;               // green
            p[2] = left ? 240 : 20;   // red
            p[3] = 255;
        }
    const ImagePixels pixels{bgra.data(), w, h, std::size_t(w) * 4, ImagePixels::Layout::bgra};
    // The shorter side becomes 30, so the width is 400 * 30 / 300 = 40 and each pixel averages 10
    // x 10 source pixels. The colours meet at x = 200, exactly the edge of column 20, so no pixel
    // mixes the two and the checks can ask for exact values.
    auto small = makeThumbnail(pixels, 30);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 40);
    EXPECT_EQ(small->height, 30);
    // Points into the pixels of the small thumbnail, red first. Getting 240 at index 0, where the
    // source has red at index 2, shows the change from BGRA to RGB.
    const auto at = [&](int x, int y) { return &small->rgb[(std::size_t(y) * small->width + x) * 3]; };
    EXPECT_EQ(at(2, 15)[0], 240);
    EXPECT_EQ(at(2, 15)[2], 10);
    EXPECT_EQ(at(37, 15)[0], 20);
    EXPECT_EQ(at(37, 15)[2], 250);
    EXPECT_EQ(makeThumbnail(pixels, 1000)->width, w) << "never larger than the picture";
    // No data and no size: refused before anything is read through the null pointer.
    EXPECT_FALSE(makeThumbnail(ImagePixels{}, 30));

    // Stored with the asset; the file (not a decodable JPEG) is never read for it.
    std::string id;
    ASSERT_TRUE(library().performChangesAndWait([&](ChangeRequests &changes) {
        auto &request = changes.creationRequestForAsset();
        request.addResource(ResourceType::photo, outside("t.JPG", kJpeg), options(true));
        request.setThumbnail(*small);
        id = request.placeholderForCreatedAsset()->localIdentifier;
    }));
    // Read right after the save it is still in memory; read again, it comes from the
    // library's thumbnail file.
    auto asset = library().fetchAssets(std::vector<std::string>{id});
    for (int read = 0; read < 2; ++read) {
        auto stored = library().thumbnail(*asset->firstObject(), 30);
        ASSERT_TRUE(stored) << read;
        EXPECT_EQ(stored->width, 40) << read;
        EXPECT_EQ(stored->rgb, small->rgb) << read;
    }
    // Without one, the photo file is decoded (and this one cannot be).
    auto other = saveFile(outside("u.JPG", kJpeg), ResourceType::photo);
    ASSERT_TRUE(other);
    EXPECT_FALSE(library().thumbnail(*library().fetchAssets(std::vector<std::string>{*other})->firstObject(), 30));
    // Thumbnail pixels that no longer match their checksum are not used: the file is read instead.
    {
        // Opened for reading as well as writing, because opening for writing alone would empty the
        // file. The scope closes the stream, so the two bytes are on their way to the file before
        // the thumbnail is read again.
        std::fstream damage(library().folder() / ".library" / "thumbnails.data", std::ios::in | std::ios::out | std::ios::binary);
        // The pixels of the small thumbnail are made of 10, 20, 128, 240 and 250, so writing 1 and
        // 2 over them is sure to change them.
        damage.seekp(100);
        damage.put('\x01').put('\x02');
    }
    EXPECT_FALSE(library().thumbnail(*asset->firstObject(), 30));

    // Right after their saves thumbnails are read from memory (the file is emptied
    // here), within a bound (16 MiB): a larger one pushes out the others, whose reads
    // then go to the file.
    const auto saveWith = [&](const std::string &name, const Thumbnail &thumbnail) {
        std::string saved;
        EXPECT_TRUE(library().performChangesAndWait([&](ChangeRequests &changes) {
            auto &request = changes.creationRequestForAsset();
            request.addResource(ResourceType::photo, outside(name, kJpeg), options(true));
            request.setThumbnail(thumbnail);
            saved = request.placeholderForCreatedAsset()->localIdentifier;
        }));
        // Copied, as the fetch result is gone after this statement.
        return *library().fetchAssets(std::vector<std::string>{saved})->firstObject();
    };
    const auto kept = saveWith("kept.JPG", *small);
    const auto pushedOut = saveWith("pushed.JPG", *small);
    // With the file emptied and the photo not decodable, memory is the only place left that can
    // supply these pixels.
    fs::resize_file(library().folder() / ".library" / "thumbnails.data", 0);
    auto fromMemory = library().thumbnail(kept, 30);
    ASSERT_TRUE(fromMemory);
    EXPECT_EQ(fromMemory->rgb, small->rgb);
    // The pixels take 2400 * 2400 * 3 = 17,280,000 bytes, more than the bound of 16,777,216, so
    // this one thumbnail is enough to push the others out.
    saveWith("big.JPG", Thumbnail{2400, 2400, Bytes(std::size_t(2400) * 2400 * 3, 7)});
    EXPECT_FALSE(library().thumbnail(pushedOut, 30));
}

// Thumbnails handed over as makers are made on workers while the batch goes to disk,
// and never hold the answer back: one still being made when the batch commits is
// listed right after it (read back meanwhile by waiting for it); one that fails or
// throws leaves the asset without a thumbnail.
TEST_F(LibraryTest, ThumbnailMakersNeverHoldTheCommitBack)
{
    // The count comes from another process and so covers committed rows only, which makes it a
    // measure of when the listing reached the disk.
    const auto countRefs = [&] {
        return run("sqlite3 " + quoted(library().indexPath()) + " 'SELECT COUNT(*) FROM thumbnail_refs'");
    };
    const Thumbnail made{2, 1, {1, 2, 3, 4, 5, 6}};
    std::promise<void> release;
    auto released = release.get_future().share();
    // Shared with the completion handler, which may still be inside set_value when the test has
    // moved on.
    auto answer = std::make_shared<std::promise<bool>>();
    auto answered = answer->get_future();
    std::string lateId;
    library().performChanges(
        [&](ChangeRequests &changes) {
            auto &request = changes.creationRequestForAsset();
            request.addResource(ResourceType::photo, outside("late.JPG", kJpeg), options(true));
            // The maker blocks on purpose until the test releases it, and gives up waiting after
            // 30 seconds so that a failed test can still end.
            request.setThumbnail([released, made] {
                released.wait_for(std::chrono::seconds(30));
                return std::optional(made);
            });
            lateId = request.placeholderForCreatedAsset()->localIdentifier;
        },
        [answer](bool ok, std::optional<PhotosError>) { answer->set_value(ok); });
    // Ten seconds is well below the 30 the maker may wait, so a save that held its answer back for
    // the thumbnail would miss this limit and fail here.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the save waited for its thumbnail";
    EXPECT_TRUE(answered.get());
    // The maker is still blocked, so the asset is committed while its thumbnail is not yet listed.
    EXPECT_EQ(countRefs(), "0\n");
    release.set_value();
    const auto late = *library().fetchAssets(std::vector<std::string>{lateId})->firstObject();
    auto thumbnail = library().thumbnail(late, 1);
    ASSERT_TRUE(thumbnail) << "waited for, not decoded from the file (which cannot be)";
    EXPECT_EQ(thumbnail->rgb, made.rgb);
    ASSERT_TRUE(library().performChangesAndWait([](ChangeRequests &) {}));  // after the listing
    EXPECT_EQ(countRefs(), "1\n");

    // A maker can report that it has no thumbnail by an empty result or end with an exception.
    // Both have to leave the save itself successful.
    const std::vector<std::pair<std::string, std::function<std::optional<Thumbnail>()>>> failing = {
        {"none", [] { return std::optional<Thumbnail>(); }},
        {"throws", []() -> std::optional<Thumbnail> { throw std::runtime_error("no pixels"); }},
    };
    for (const auto &[what, make] : failing) {
        std::string id;
        ASSERT_TRUE(library().performChangesAndWait([&](ChangeRequests &changes) {
            auto &request = changes.creationRequestForAsset();
            request.addResource(ResourceType::photo, outside(what + ".JPG", kJpeg), options(true));
            request.setThumbnail(make);
            id = request.placeholderForCreatedAsset()->localIdentifier;
        })) << what;
        EXPECT_FALSE(library().thumbnail(*library().fetchAssets(std::vector<std::string>{id})->firstObject(), 1)) << what;
        // Still the one row of the late thumbnail: a maker that failed adds none.
        EXPECT_EQ(countRefs(), "1\n") << what;
    }
}

// Thumbnails of a camera's 4:2:0 two-plane pixels: each half of the picture a flat
// colour, encoded here with the matrix and range of the case; the thumbnail shows
// the colours back within rounding.
TEST(LibraryThumbnail, FromYCbCrPlanes)
{
    struct Case {
        std::string what;
        ImagePixels::Matrix matrix;
        bool videoRange;
    };
    const std::vector<Case> cases = {
        {"601 full", ImagePixels::Matrix::bt601, false},
        {"601 video", ImagePixels::Matrix::bt601, true},
        {"709 full", ImagePixels::Matrix::bt709, false},
        {"709 video", ImagePixels::Matrix::bt709, true},
    };
    // The colours meet at x = 201, inside a chroma pair, so the pixels around the middle mix and
    // are not checked. The thumbnail is 402 * 30 / 300 = 40.2, so 40 wide.
    const int w = 402, h = 300;  // odd chroma width: 201 pairs
    const std::array<std::array<double, 3>, 2> colours = {{{230, 40, 70}, {30, 160, 220}}};
    for (const auto &c : cases) {
        // The weights of red and blue in the luma of each standard; green takes the rest, so the
        // three add up to 1.
        const double kr = c.matrix == ImagePixels::Matrix::bt709 ? 0.2126 : 0.299;
        const double kb = c.matrix == ImagePixels::Matrix::bt709 ? 0.0722 : 0.114;
        auto encode = [&](const std::array<double, 3> &rgb) {
            const double y = kr * rgb[0] + (1 - kr - kb) * rgb[1] + kb * rgb[2];
            // The colour differences are scaled to run from -127.5 to 127.5. For 230, 40, 70 with
            // the 601 weights, y is 100.23, pb is -17.06 and pr is 92.56.
            const double pb = (rgb[2] - y) / (2 * (1 - kb)), pr = (rgb[0] - y) / (2 * (1 - kr));
            // Video range squeezes luma into 16 to 235 and chroma into 16 to 240 around 128. The
            // same colour becomes 102, 113, 209 here and 100, 111, 221 in full range, so mixing up
            // the two ranges would exceed the tolerance of the check.
            if (c.videoRange)
                return std::array<std::uint8_t, 3>{std::uint8_t(std::lround(16 + y * 219 / 255)),
                                                   std::uint8_t(std::lround(128 + pb * 224 / 255)),
                                                   std::uint8_t(std::lround(128 + pr * 224 / 255))};
            // Needs colours that are not fully saturated: pure blue would give 128 + 127.5, which
            // rounds to 256 and no longer fits in a byte.
            return std::array<std::uint8_t, 3>{std::uint8_t(std::lround(y)), std::uint8_t(std::lround(128 + pb)),
                                               std::uint8_t(std::lround(128 + pr))};
        };
        // Both planes have rows longer than their 402 bytes, and the two lengths differ. The
        // padding holds 0xEE, so a reader that ignores a stride or uses the wrong one picks up
        // other colours.
        const std::size_t lumaStride = 416, chromaStride = 448;  // padded rows
        Bytes luma(lumaStride * h, 0xEE), chroma(chromaStride * (h / 2), 0xEE);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto code = encode(colours[x < w / 2 ? 0 : 1]);
                luma[std::size_t(y) * lumaStride + std::size_t(x)] = code[0];
                // One chroma pair serves a block of 2 x 2 pixels and is taken here from its top
                // left pixel. Pair x / 2 starts at byte (x / 2) * 2, which for an even x is x
                // itself; blue difference comes first, then red.
                if (x % 2 == 0 && y % 2 == 0) {
                    chroma[std::size_t(y / 2) * chromaStride + std::size_t(x)] = code[1];
                    chroma[std::size_t(y / 2) * chromaStride + std::size_t(x) + 1] = code[2];
                }
            }
        ImagePixels pixels{luma.data(), w, h, lumaStride, ImagePixels::Layout::yCbCr420BiPlanar};
        pixels.chroma = chroma.data();
        pixels.chromaBytesPerRow = chromaStride;
        pixels.videoRange = c.videoRange;
        pixels.matrix = c.matrix;
        auto t = makeThumbnail(pixels, 30);
        ASSERT_TRUE(t) << c.what;
        EXPECT_EQ(t->width, 40) << c.what;
        EXPECT_EQ(t->height, 30) << c.what;
        // Columns 3 and 36 lie well inside the left and the right half, away from the mixed
        // middle.
        for (const auto &[x, colour] : {std::pair{3, colours[0]}, std::pair{36, colours[1]}})
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(t->rgb[(std::size_t(15) * t->width + std::size_t(x)) * 3 + std::size_t(ch)], colour[std::size_t(ch)], 2)
                    << c.what << " x " << x << " channel " << ch;
    }
    // The chroma pointer was never set, so the picture is refused. The temporary buffer lives
    // until the call has returned.
    EXPECT_FALSE(makeThumbnail(ImagePixels{Bytes(4).data(), 2, 2, 2, ImagePixels::Layout::yCbCr420BiPlanar}, 2))
        << "no chroma plane";
}

// Thumbnails are upright for each TIFF orientation, whichever way they are made: from
// RGB, BGRA and 4:2:0 pixels turned as the caller says (the sampling itself as for an
// unturned picture), and from a JPEG file turned as its EXIF says (little- and
// big-endian EXIF; none at all for orientation 1).
TEST(LibraryThumbnail, UprightForEveryOrientation)
{
    using namespace upright_cases;
    const int w = 4, h = 3;
    // Chroma of 128 means no colour, so the two-plane picture shows the same greys as the others.
    // Three rows of luma need two rows of chroma, each with two pairs, which is four bytes.
    Bytes rgb, bgra, luma, chroma(std::size_t(w) * 2, 128);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t grey = fixtureGrey(x, y, w, 1);
            rgb.insert(rgb.end(), {grey, grey, grey});
            bgra.insert(bgra.end(), {grey, grey, grey, 255});
            luma.push_back(grey);
        }
    ImagePixels planes{luma.data(), w, h, std::size_t(w), ImagePixels::Layout::yCbCr420BiPlanar};
    planes.chroma = chroma.data();
    planes.chromaBytesPerRow = std::size_t(w);
    // These entries hold pointers into the buffers above, so the buffers must not grow or go away
    // while the list is in use.
    const std::vector<std::pair<std::string, ImagePixels>> layouts = {
        {"rgb", {rgb.data(), w, h, std::size_t(w) * 3, ImagePixels::Layout::rgb}},
        {"bgra", {bgra.data(), w, h, std::size_t(w) * 4, ImagePixels::Layout::bgra}},
        {"4:2:0", planes},
    };

    // The JPEG: 8 x 8 corner blocks (no block straddles an edge of the marks).
    const int jw = 32, jh = 24;
    Bytes jrgb;
    for (int y = 0; y < jh; ++y)
        for (int x = 0; x < jw; ++x)
            jrgb.insert(jrgb.end(), 3, fixtureGrey(x, y, jw, 8));
    tjhandle tj = tjInitCompress();
    unsigned char *encoded = nullptr;
    unsigned long size = 0;
    // Full quality and no chroma subsampling keep each 8 x 8 block to itself, so the greys come
    // back nearly unchanged.
    ASSERT_EQ(tjCompress2(tj, jrgb.data(), jw, 0, jh, TJPF_RGB, &encoded, &size, TJSAMP_444, 100, 0), 0);
    const Bytes jpeg(encoded, encoded + size);
    tjFree(encoded);
    tjDestroy(tj);
    // The length in bytes 4 and 5 is used below to find the end of this segment, so its marker has
    // to be where it is expected.
    ASSERT_TRUE(jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) << "starts with its JFIF segment";
    // An EXIF segment after the JFIF one: a TIFF header and one directory entry.
    const auto withOrientation = [&](int orientation, bool bigEndian) {
        auto u16 = [&](unsigned v) {
            return bigEndian ? Bytes{std::uint8_t(v >> 8), std::uint8_t(v)} : Bytes{std::uint8_t(v), std::uint8_t(v >> 8)};
        };
        // Built from two halves whose order follows the byte order: 8 becomes 8, 0, 0, 0 in
        // little-endian and 0, 0, 0, 8 in big-endian.
        auto u32 = [&](unsigned v) {
            Bytes high = u16(v >> 16), low = u16(v & 0xFFFF);
            Bytes out = bigEndian ? high : low;
            const Bytes &rest = bigEndian ? low : high;
            out.insert(out.end(), rest.begin(), rest.end());
            return out;
        };
        Bytes tiff = bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
        // After the magic number 42 comes the offset of the directory (8, right behind this
        // header), then one entry: tag 0x0112 for orientation, type 3 for a 16-bit number, a count
        // of 1 and the value. A short value stands at the front of its four-byte field in both
        // byte orders, hence the zero after it. The last number says that no directory follows.
        for (const Bytes &part : {u16(42), u32(8), u16(1), u16(0x0112), u16(3), u32(1), u16(unsigned(orientation)),
                                  u16(0), u32(0)})
            tiff.insert(tiff.end(), part.begin(), part.end());
        Bytes segment{0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
        segment.insert(segment.end(), tiff.begin(), tiff.end());
        // The length counts its own two bytes but not the marker: a segment of 36 bytes says 34.
        // It is big-endian in every JPEG, whatever the byte order of the TIFF data inside.
        segment[2] = std::uint8_t((segment.size() - 2) >> 8);
        segment[3] = std::uint8_t(segment.size() - 2);
        Bytes file = jpeg;
        // The length counts from byte 4, where it is stored itself, so a length of 16 puts the new
        // segment at offset 20.
        const std::size_t afterJfif = 4 + (std::size_t(jpeg[4]) << 8 | jpeg[5]);
        file.insert(file.begin() + std::ptrdiff_t(afterJfif), segment.begin(), segment.end());
        return file;
    };

    TemporaryLibrary temp;
    for (const Case &c : kCases) {
        for (const auto &[what, pixels] : layouts) {
            // A target of 3 equals the shorter side, so nothing is scaled and a wrong turn cannot
            // hide behind averaging.
            auto t = makeThumbnail(pixels, 3, c.orientation);
            ASSERT_TRUE(t) << what;
            EXPECT_TRUE(isUpright(*t, c, w, h, 0, 1)) << what;
        }
        const auto file = temp.root() / fmt::format("o{}.JPG", c.orientation);
        // Even orientations are written big-endian and the odd ones from 3 on little-endian, so
        // both byte orders are covered without doubling the cases.
        writeFile(file, c.orientation == 1 ? jpeg : withOrientation(c.orientation, c.orientation % 2 == 0));
        auto t = makeThumbnail(file, jh);
        ASSERT_TRUE(t);
        EXPECT_TRUE(isUpright(*t, c, jw, jh, 4, 6)) << "JPEG file";
    }
    // Values outside 1-8 leave the picture as it is stored.
    for (int orientation : {0, 9, -6})
        EXPECT_TRUE(isUpright(*makeThumbnail(layouts[0].second, 3, orientation), kCases[0], w, h)) << orientation;
}

// Saves that arrive while the library is busy are committed together: each one is
// answered once, in the order they came, and one that fails (here after its file was
// moved in) takes back only its own file while the others are saved.
TEST_F(LibraryTest, SavesArrivingTogetherAreCommittedAsOneBatch)
{
    std::promise<void> release;
    ASSERT_NO_FATAL_FAILURE(holdBusy(release));

    // The answers arrive on a thread of the library, so the list they fill is guarded.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::optional<PhotosError>>> answers;
    std::promise<void> allAnswered;
    const std::vector<std::string> names = {"first.JPG", "orphan.JPG", "second.JPG"};
    // Neither map has a lock. The test fills them while the library is still held, the blocks
    // touch them only after the release, and the test reads them again only once all answers are
    // in.
    std::map<std::string, fs::path> sources;
    std::map<std::string, std::string> ids;
    for (const auto &name : names) {
        sources[name] = outside(name, kJpeg);
        // The name is copied because the loop variable changes before the block runs. The rest can
        // be captured by reference, as the test waits for the last answer before it ends.
        library().performChanges(
            [&, name](ChangeRequests &c) {
                auto &r = c.creationRequestForAsset();
                r.addResource(ResourceType::photo, sources[name], options(true));
                ids[name] = r.placeholderForCreatedAsset()->localIdentifier;
                // The failing save is the middle one, so there is a good one both before and after
                // it in the batch.
                if (name == "orphan.JPG")
                    c.addAssets("NO-SUCH-ALBUM", {ids[name]});
            },
            [&, name](bool ok, std::optional<PhotosError> error) {
                std::lock_guard lock(mutex);
                // An error is given exactly when the change failed.
                EXPECT_EQ(ok, !error) << name;
                answers.emplace_back(name, error);
                if (answers.size() == names.size())
                    allAnswered.set_value();
            });
    }
    release.set_value();
    ASSERT_EQ(allAnswered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The promise is set while the last handler still holds the mutex. Taking it here waits for
    // that handler to let go before the list is read.
    std::lock_guard lock(mutex);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], std::pair(std::string("first.JPG"), std::optional<PhotosError>()));
    EXPECT_EQ(answers[1], std::pair(std::string("orphan.JPG"), std::optional(PhotosError::invalidRequest)));
    EXPECT_EQ(answers[2], std::pair(std::string("second.JPG"), std::optional<PhotosError>()));
    EXPECT_EQ(mediaFiles(library().folder()), (std::set<std::string>{"first.JPG", "second.JPG"}));
    EXPECT_EQ(readAll(sources["orphan.JPG"]), kJpeg) << "moved back";
    EXPECT_EQ(library().fetchAssets()->count(), 2u);
    EXPECT_EQ(library().fetchAssets(std::vector<std::string>{ids["orphan.JPG"]})->count(), 0u);
    EXPECT_EQ(library().fetchAssets(std::vector<std::string>{ids["second.JPG"]})->count(), 1u);
}

// More saves waiting than one batch takes: the rest follow in the next batches, every
// one answered.
TEST_F(LibraryTest, SavesBeyondOneBatchFollowInTheNext)
{
    std::promise<void> release;
    ASSERT_NO_FATAL_FAILURE(holdBusy(release));
    constexpr int kSaves = 300;
    // Owned by the answers too: the last one may still be unlocking when the test ends.
    struct Answers {
        std::mutex mutex;
        int answered = 0, saved = 0;
        std::promise<void> all;
    };
    auto answers = std::make_shared<Answers>();
    auto all = answers->all.get_future();
    // All of them pass the same bytes without a name, so the library also has to find 300
    // different file names, which the count of files at the end confirms.
    for (int i = 0; i < kSaves; ++i)
        library().performChanges([](ChangeRequests &c) { c.creationRequestForAsset().addResource(ResourceType::photo, kJpeg); },
                                 [answers](bool ok, std::optional<PhotosError>) {
                                     std::lock_guard lock(answers->mutex);
                                     answers->saved += ok ? 1 : 0;
                                     // Only the answer that brings the count to 300 sets the
                                     // promise; setting it twice would throw.
                                     if (++answers->answered == kSaves)
                                         answers->all.set_value();
                                 });
    release.set_value();
    ASSERT_EQ(all.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    std::lock_guard lock(answers->mutex);
    EXPECT_EQ(answers->saved, kSaves);
    EXPECT_EQ(library().fetchAssets()->count(), std::size_t(kSaves));
    EXPECT_EQ(mediaFiles(library().folder()).size(), std::size_t(kSaves));
}

// A photo answered as saved is in the library after the process is killed right
// then (kill -9), thumbnail included; a media file a crash left in the folder without
// its row (moved in, never committed) is listed at the next open, once.
TEST(LibraryCrash, SavedPhotosAndLeftoversSurviveAKill)
{
    TemporaryLibrary temp;
    const auto folder = temp.root() / "Killed";
    writeFile(temp.root() / "in" / "VNTR_kill.JPG", kJpeg);
    const Thumbnail small{2, 1, {10, 20, 30, 40, 50, 60}};
    // Only the calling thread continues in the child, so the child opens a library of its own and
    // does not use the one in temp. It leaves through _exit or a signal, so the test program's own
    // cleanup does not run a second time.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto library = Library::open(folder);
        if (!library)
            ::_exit(2);
        (*library)->setAuthorizationStatus(AuthorizationStatus::authorized);
        (*library)->performChanges(
            [&](ChangeRequests &c) {
                auto &r = c.creationRequestForAsset();
                r.addResource(ResourceType::photo, temp.root() / "in" / "VNTR_kill.JPG", options(true));
                r.setThumbnail(small);
            },
            [](bool ok, std::optional<PhotosError>) { ::kill(::getpid(), ok ? SIGKILL : SIGTERM); });
        ::sleep(30);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child's end tells what happened: SIGKILL after a successful answer, SIGTERM after a
    // failed one, exit status 2 when the library did not open and 3 when no answer came within 30
    // seconds.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    writeFile(folder / "VNTR_left.HEIC", kHeif);  // moved in by a change that never committed
    writeFile(folder / "notes.txt", {'x'});
    // The first open lists the leftover, and the second shows that it is not listed again.
    for (int open = 0; open < 2; ++open) {
        auto library = Library::open(folder);
        ASSERT_TRUE(library);
        // Sorted by name so that the positions are known: "VNTR_kill" comes before "VNTR_left".
        auto all = (*library)->fetchAssets(sorted("filename", true));
        ASSERT_TRUE(all);
        ASSERT_EQ(all->count(), 2u) << "open " << open;
        EXPECT_EQ((*library)->assetResources(all->objects[0]).at(0).fileURL, folder / "VNTR_kill.JPG");
        EXPECT_EQ((*library)->assetResources(all->objects[1]).at(0).fileURL, folder / "VNTR_left.HEIC");
        // The photo cannot be decoded, so these pixels must have reached the disk before the save
        // was answered.
        auto thumbnail = (*library)->thumbnail(all->objects[0], 1);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->rgb, small.rgb);
    }
    EXPECT_EQ(readAll(folder / "VNTR_kill.JPG"), kJpeg);
}

// Index rows are outside input: a hand-edited row that names a file outside the
// library folder must never make the library hand that file out or delete it with
// the asset. Each case puts the test's own file ("outside/victim.JPG", beside the
// library) behind a row, then deletes every asset the library lists.
TEST(LibraryIndex, RowsOfFilesOutsideTheFolderAreSetAsideAndTheirFilesNeverTouched)
{
    struct Case {
        const char *name;
        std::string file;        // the row's file, "{outside}" standing for the victim's folder
        bool mainFile;           // the asset's own file, else a paired movie of a saved photo
        bool editedWhileOpen;    // the row added while the library is open
    };
    // The paths leave the folder in different ways: by "..", by an absolute path, by a link to the
    // file and by a link to its folder. The placeholder is needed because the root folder is made
    // anew for each case.
    const Case cases[] = {
        {"a ../ row", "../outside/victim.JPG", true, false},
        {"an absolute row", "{outside}/victim.JPG", true, false},
        {"a link out", "link.JPG", true, false},
        {"through a folder linked out", "dir/victim.JPG", true, false},
        {"a paired movie ../", "../outside/victim.JPG", false, false},
        {"a render, absolute", "{outside}/victim.JPG", false, false},
        {"a ../ row added while open", "../outside/victim.JPG", true, true},
        {"a paired movie added while open", "{outside}/victim.JPG", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryLibrary temp;
        const fs::path folder = temp.root() / "Case";
        const fs::path outside = temp.root() / "outside";
        auto opened = Library::open(folder);
        ASSERT_TRUE(opened);
        std::shared_ptr<Library> library = *opened;
        library->setAuthorizationStatus(AuthorizationStatus::authorized);
        writeFile(outside / "victim.JPG", kJpeg);
        // With this link "dir/victim.JPG" has neither ".." nor a leading slash, so only resolving
        // links can show that it leads out.
        fs::create_directory_symlink(outside, folder / "dir");
        fs::create_symlink(outside / "victim.JPG", folder / "link.JPG");
        writeFile(temp.root() / "own.JPG", kJpeg);
        // A photo that belongs to the library. The paired movie and render rows are attached to
        // it, and it has to stay listed when such a row is set aside.
        ASSERT_TRUE(library->performChangesAndWait([&](ChangeRequests &changes) {
            changes.creationRequestForAsset().addResource(ResourceType::photo, temp.root() / "own.JPG", options(true));
        }));
        std::string file = c.file;
        // Nine is the length of the placeholder. Relative cases do not contain it and stay as they
        // are.
        if (auto at = file.find("{outside}"); at != std::string::npos)
            file.replace(at, 9, outside.string());
        // Either a whole asset whose resource is tied to it by last_insert_rowid(), or a resource
        // added to each existing asset, which here is the one saved photo. Its type depends on the
        // third letter of the case's name: "a render" gives a full-size photo, the "a paired"
        // names a paired movie, so renaming a case can change what it tests.
        const std::string rows =
            c.mainFile ? fmt::format("INSERT INTO assets(local_identifier, media_type, creation_date, filename) "
                                     "VALUES('hostile', 1, 0, '{0}'); INSERT INTO resources(asset_id, type, "
                                     "original_filename, file) VALUES(last_insert_rowid(), 1, 'victim.JPG', '{0}');",
                                     file)
                       : fmt::format("INSERT INTO resources(asset_id, type, original_filename, file) "
                                     "SELECT id, {}, 'victim.JPG', '{}' FROM assets;",
                                     int(c.name[2] == 'r' ? ResourceType::fullSizePhoto : ResourceType::pairedVideo), file);
        const fs::path index = library->indexPath();
        if (!c.editedWhileOpen)
            library.reset();
        // The stream is a temporary and closes at the end of this statement, so the rows are
        // written before the shell reads them.
        std::ofstream(temp.root() / "rows.sql") << rows << "\n";
        // The SQL comes from a file, so its quotes need no care in the shell. The echo runs only
        // if sqlite3 ended without an error.
        ASSERT_EQ(run("sqlite3 " + quoted(index) + " < " + quoted(temp.root() / "rows.sql") + " && echo ok"), "ok\n");
        if (!c.editedWhileOpen) {
            auto reopened = Library::open(folder);
            ASSERT_TRUE(reopened);
            library = *reopened;
            library->setAuthorizationStatus(AuthorizationStatus::authorized);
            // Set aside at the open, kept in a file of its own.
            std::vector<fs::path> kept;
            // With an error code the iterator does not throw when the folder is absent; the list
            // stays empty and the count below reports it.
            std::error_code ec;
            for (const auto &e : fs::directory_iterator(folder / ".library" / "set-aside", ec))
                kept.push_back(e.path());
            EXPECT_EQ(kept.size(), 1u);
            if (!kept.empty()) {
                EXPECT_TRUE(kept[0].filename().string().starts_with("index-rows-")) << kept[0];
                const auto text = readAll(kept[0]);
                // The path of the refused row can be found in the kept file, so what was taken out
                // of the index is not lost.
                EXPECT_NE(std::string(text.begin(), text.end()).find(file), std::string::npos);
            }
            EXPECT_EQ(run("sqlite3 " + quoted(index) + " \"SELECT COUNT(*) FROM resources WHERE file LIKE '%victim%'\""),
                      "0\n");
        }
        auto all = library->fetchAssets();
        ASSERT_TRUE(all);
        std::vector<std::string> ids;
        for (const auto &asset : all->objects) {
            ids.push_back(asset.localIdentifier);
            for (const auto &resource : library->assetResources(asset)) {
                // The slash at the end matters: without it a sibling folder whose name begins with
                // the same letters would pass.
                EXPECT_TRUE(resource.fileURL.string().starts_with(folder.string() + "/")) << resource.fileURL;
                // The text of a path can lie inside the folder while a link in it leads out, so
                // the resolved place is compared as well.
                EXPECT_EQ(fs::weakly_canonical(resource.fileURL).parent_path(), fs::canonical(folder));
            }
            // The result does not matter. The call makes the library go through its reading path
            // for each listed asset before the deletion below.
            library->thumbnail(asset, 64);
        }
        // Rows added while the library is open have not been through the check at opening, so the
        // number of assets is not fixed there.
        if (!c.editedWhileOpen)
            EXPECT_EQ(ids.size(), 1u) << "only the saved photo";
        ASSERT_TRUE(library->performChangesAndWait([&](ChangeRequests &changes) { changes.deleteAssets(ids); }));
        EXPECT_EQ(readAll(outside / "victim.JPG"), kJpeg) << "the test's own file is still there";
        // Deleting must neither follow the link nor remove it.
        EXPECT_TRUE(fs::is_symlink(folder / "link.JPG"));
    }
}

// A name counts as inside when it still leads into the folder after ".." and links are resolved.
// The file need not exist: IMG_0001.JPG is never created here.
TEST(LibraryFiles, OnlyNamesInsideTheFolderStandForAFile)
{
    TemporaryLibrary temp;
    const fs::path folder = temp.root() / "Library";
    writeFile(temp.root() / "outside" / "x.JPG", kJpeg);
    fs::create_directories(folder / "timelapse-1");
    fs::create_directory_symlink(temp.root() / "outside", folder / "out");
    // A link is no reason for refusal in itself; this one stays within the folder, so names
    // through it are accepted, while those through "out" are not.
    fs::create_directory_symlink(folder / "timelapse-1", folder / "in");
    // The empty name and "." stand for the folder and not for a file in it. The last name needs
    // its length given, because the literal would otherwise end at the zero byte, just as the
    // system's file calls would cut it to "a".
    const std::pair<std::string, bool> names[] = {
        {"IMG_0001.JPG", true}, {"timelapse-1/0001.JPG", true}, {".library/renders/a.JPG", true},
        {"in/0001.JPG", true},  {"./IMG_0001.JPG", true},       {"", false},
        {"..", false},          {"../outside/x.JPG", false},    {"a/../../outside/x.JPG", false},
        {"/etc/passwd", false}, {"out/x.JPG", false},           {".", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto &[name, inside] : names) {
        SCOPED_TRACE(name);
        const auto file = fileInside(folder, name);
        EXPECT_EQ(file.has_value(), inside);
        // The accepted path is the folder and the name joined as given: "in/0001.JPG" keeps its
        // link and "./IMG_0001.JPG" its dot, so callers do not get a resolved path.
        if (file)
            EXPECT_EQ(*file, folder / name);
    }
}
