// The library model over a real library in a temporary folder: what each filter
// fetches is what sqlite3 reads from the index; changes reach each observer for its
// own fetch; deletions and favourites persist across a new library on the folder.

#include <App/GalleryLibrary/PhotosModel.h>

#include "TestFiles.h"

#include <Platform/Device/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using app::GalleryFilterMode;
using app::PhotoAssets;
using app::PhotosModel;

// One identifier per line, each with a line break, the form in which the sqlite3 output is
// compared; the order of the assets counts too.
std::string lines(const PhotoAssets &assets)
{
    std::string out;
    for (const auto &a : assets.objects)
        out += a.localIdentifier + "\n";
    return out;
}

// Saves a photo or a movie (the smallest whole files of their kinds); its identifier.
std::string save(photos::Library &library, const fs::path &in, const std::string &name)
{
    // The ending decides both the content written and the resource type. The match is
    // case-sensitive, so use ".MOV".
    const bool movie = name.ends_with(".MOV");
    const auto file = in / name;
    photos_test::writeFile(file, movie ? photos_test::kMovie : photos_test::kJpeg);
    std::string id;
    // Returns only after the change has ended, so the captured id is set before it is returned.
    EXPECT_TRUE(library.performChangesAndWait([&](photos::ChangeRequests &c) {
        auto &r = c.creationRequestForAsset();
        photos::ResourceCreationOptions moved;
        moved.shouldMoveFile = true;
        r.addResource(movie ? photos::ResourceType::video : photos::ResourceType::photo, file, moved);
        id = r.placeholderForCreatedAsset()->localIdentifier;
    }));
    return id;
}

// Turns the asynchronous fetch into a value. It blocks until the completion has run on the sort
// queue, so it must not be called from that queue.
PhotoAssets fetchAndWait(PhotosModel &model, GalleryFilterMode mode, const app::PhotosModelDelegate *observer = nullptr)
{
    std::promise<PhotoAssets> done;
    model.fetchAssets(mode, [&](const PhotoAssets &r, std::uint64_t) { done.set_value(r); }, observer);
    return done.get_future().get();
}

// Records what the model tells it. The callbacks come on the library's and the sort queue while
// the test reads on its own thread, so each one locks and then wakes the waiter.
class Observer : public app::PhotosModelDelegate {
public:
    struct Heard {
        photos::ChangeDetails details;
        // Copies, so they can be examined after the callback has returned.
        PhotoAssets before, after;
    };
    void photosModelAuthorization(bool granted, int outcome) override
    {
        std::lock_guard lock(mutex);
        authorizations.emplace_back(granted, outcome);
        changed.notify_all();
    }
    void photosModelChangeOutcome(bool success, app::PhotosChangeOutcome outcome) override
    {
        std::lock_guard lock(mutex);
        outcomes.emplace_back(success, outcome);
        changed.notify_all();
    }
    void photosModelDidChange(const photos::ChangeDetails &details, const PhotoAssets &before, const PhotoAssets &after) override
    {
        std::lock_guard lock(mutex);
        heard.push_back({details, before, after});
        changed.notify_all();
    }
    template<typename F>
    bool waitUntil(F f)
    {
        std::unique_lock lock(mutex);
        // The condition is tested with the mutex held, so it may read the lists but must not lock
        // again. The result is false if it still fails after 60 seconds.
        return changed.wait_for(lock, std::chrono::seconds(60), f);
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<bool, int>> authorizations;
    std::vector<std::pair<bool, app::PhotosChangeOutcome>> outcomes;
    std::vector<Heard> heard;
};

// The order of the members matters: the model is built from temp, and being declared later it
// releases its hold first, before the temporary library goes.
struct Fixture {
    photos::TemporaryLibrary temp;
    std::shared_ptr<PhotosModel> model = PhotosModel::make(temp.library());
    fs::path index = temp->indexPath();
    fs::path in = temp.root() / "in";
    Fixture() { temp->setAuthorizationStatus(photos::AuthorizationStatus::authorized); }
};

// Each filter lists, newest first, what the same query on the index lists.
TEST(PhotosModel, EachFilterFetchesWhatTheIndexHolds)
{
    Fixture f;
    std::vector<std::string> ids;
    // Saved in this order, so ids[1] is b.MOV and ids[2] is c.JPG. The favourites are one movie
    // and one photo, which shows that this filter ignores the media type.
    for (const char *name : {"a.JPG", "b.MOV", "c.JPG", "d.MOV", "e.JPG"})
        ids.push_back(save(*f.temp.library(), f.in, name));
    ASSERT_TRUE(f.temp->performChangesAndWait([&](photos::ChangeRequests &c) {
        c.setFavorite(ids[1], true);
        c.setFavorite(ids[2], true);
    }));
    struct Case {
        GalleryFilterMode mode;
        std::string where;
    };
    // Each filter with the condition that selects the same rows in the index; "1" takes every row,
    // so the time-lapse filter must list the same as the camera roll.
    const std::vector<Case> cases = {
        {GalleryFilterMode::cameraRoll, "1"},
        {GalleryFilterMode::favorites, "id IN (SELECT asset_id FROM favorites)"},
        {GalleryFilterMode::videos, "media_type = 2"},
        {GalleryFilterMode::timelapses, "1"},
    };
    for (const auto &c : cases) {
        const auto fetched = fetchAndWait(*f.model, c.mode);
        // Compares order as well as content: the favourites must come as c.JPG, then b.MOV.
        EXPECT_EQ(lines(fetched), photos_test::sqlite(f.index, "SELECT local_identifier FROM assets WHERE " + c.where +
                                                   " ORDER BY creation_date DESC"))
            << int(c.mode);
        for (const auto &a : fetched.objects) {
            const bool favourite = a.localIdentifier == ids[1] || a.localIdentifier == ids[2];
            EXPECT_EQ(a.isFavorite, favourite);
        }
    }
    // The line break is added because the sqlite3 output ends with one.
    EXPECT_EQ(std::to_string(fetchAndWait(*f.model, GalleryFilterMode::cameraRoll).count()) + "\n",
              photos_test::sqlite(f.index, "SELECT COUNT(*) FROM assets"));
}

// Two observers with fetches of their own (favourites, camera roll): a favourite
// mark inserts into the first and changes in place in the second.
TEST(PhotosModel, ChangesAreToldAgainstEachObserversOwnFetch)
{
    Fixture f;
    const auto a = save(*f.temp.library(), f.in, "a.JPG");
    const auto b = save(*f.temp.library(), f.in, "b.JPG");
    auto favourites = std::make_shared<Observer>();
    auto roll = std::make_shared<Observer>();
    f.model->addObserver(favourites);
    f.model->addObserver(roll);
    // Nothing is a favourite yet, so this observer starts from an empty result.
    fetchAndWait(*f.model, GalleryFilterMode::favorites, favourites.get());
    // A late result of an older fetch never replaces a newer one: the camera roll's
    // fetch is the observer's after both finished.
    std::promise<void> bothDone;
    // The same observer asks twice without waiting. The calls are numbered in order on a serial
    // queue, so when the second completion runs, the first fetch has ended too.
    f.model->fetchAssets(GalleryFilterMode::favorites, {}, roll.get());
    f.model->fetchAssets(GalleryFilterMode::cameraRoll, [&](const PhotoAssets &, std::uint64_t) { bothDone.set_value(); },
                         roll.get());
    bothDone.get_future().get();

    auto toggled = fetchAndWait(*f.model, GalleryFilterMode::cameraRoll);
    std::promise<bool> answered;
    f.model->toggleFavorite({toggled.objects[1]}, [&](bool ok, auto) { answered.set_value(ok); });  // a.JPG (older)
    // The completion comes before the outcome is told to the observers, so it is not enough to
    // wait for this alone.
    ASSERT_TRUE(answered.get_future().get());
    ASSERT_TRUE(favourites->waitUntil([&] { return !favourites->heard.empty(); }));
    ASSERT_TRUE(roll->waitUntil([&] { return !roll->heard.empty() && !roll->outcomes.empty(); }));
    // The favourites were empty, so a.JPG is inserted at index 0. In the camera roll, listed as
    // b.JPG, a.JPG, the same mark is a change in place at index 1.
    EXPECT_EQ(favourites->heard[0].details.insertedIndexes, std::vector<std::size_t>{0});
    EXPECT_EQ(lines(favourites->heard[0].after), a + "\n");
    EXPECT_TRUE(roll->heard[0].details.insertedIndexes.empty());
    EXPECT_EQ(roll->heard[0].details.changedIndexes, std::vector<std::size_t>{1});
    EXPECT_EQ(lines(roll->heard[0].after), b + "\n" + a + "\n");
    EXPECT_TRUE(roll->heard[0].after.objects[1].isFavorite);
    EXPECT_EQ(roll->outcomes[0], std::make_pair(true, app::PhotosChangeOutcome::succeeded));
    EXPECT_EQ(photos_test::sqlite(f.index, "SELECT a.local_identifier FROM favorites f JOIN assets a ON a.id = f.asset_id"), a + "\n");

    // Toggling a favourite and a plain asset together swaps both.
    toggled = fetchAndWait(*f.model, GalleryFilterMode::cameraRoll);
    std::promise<bool> swapped;
    // Fetched again just before, because each mark is inverted from the asset passed in: a.JPG now
    // carries a mark and loses it, b.JPG has none and gains one.
    f.model->toggleFavorite(toggled.objects, [&](bool ok, auto) { swapped.set_value(ok); });
    ASSERT_TRUE(swapped.get_future().get());
    EXPECT_EQ(photos_test::sqlite(f.index, "SELECT a.local_identifier FROM favorites f JOIN assets a ON a.id = f.asset_id"), b + "\n");
}

// A deletion through the model: files and rows gone, every observer hears success;
// a failed one keeps everything and reports the deletion's failure code.
TEST(PhotosModel, DeletionsPersistAndFailuresKeepEverything)
{
    Fixture f;
    for (const char *name : {"a.JPG", "b.JPG", "c.MOV", "d.JPG"})
        save(*f.temp.library(), f.in, name);
    auto observer = std::make_shared<Observer>();
    f.model->addObserver(observer);
    // Newest first: d.JPG, c.MOV, b.JPG, a.JPG. This result is also stored as the observer's fetch
    // for the changes below.
    auto shown = fetchAndWait(*f.model, GalleryFilterMode::cameraRoll, observer.get());
    ASSERT_EQ(shown.count(), 4u);

    // Makes just the next change fail; the second deletion must then succeed.
    f.temp->failNextChanges(1);
    std::promise<std::optional<photos::PhotosError>> failed;
    f.model->deleteAssets({shown.objects[0]}, [&](bool, auto error) { failed.set_value(error); });
    EXPECT_EQ(failed.get_future().get(), photos::PhotosError::injectedFailure);
    // The outcome follows the completion, so the test waits for it separately.
    ASSERT_TRUE(observer->waitUntil([&] { return observer->outcomes.size() == 1; }));
    EXPECT_EQ(observer->outcomes[0], std::make_pair(false, app::PhotosChangeOutcome::deletionFailed));
    EXPECT_EQ(photos_test::sqlite(f.index, "SELECT COUNT(*) FROM assets"), "4\n");

    // Indexes 0, 1 and 3 are d.JPG, c.MOV and a.JPG, which leaves b.JPG.
    const std::vector<photos::Asset> chosen = {shown.objects[0], shown.objects[1], shown.objects[3]};
    std::vector<fs::path> files;
    // Done before the deletion for two reasons: the paths are needed to see that the files are
    // gone, and the look-up fills the cache that the deletion must clear.
    for (const auto &a : chosen)
        files.push_back(f.model->assetResources(a).at(0).fileURL);
    std::promise<bool> deleted;
    f.model->deleteAssets(chosen, [&](bool ok, auto) { deleted.set_value(ok); });
    ASSERT_TRUE(deleted.get_future().get());
    // Two outcomes, since the failed deletion already told one.
    ASSERT_TRUE(observer->waitUntil([&] { return !observer->heard.empty() && observer->outcomes.size() == 2; }));
    EXPECT_EQ(observer->outcomes[1], std::make_pair(true, app::PhotosChangeOutcome::succeeded));
    // The indexes refer to the result before the change, so all three keep their old places.
    EXPECT_EQ(observer->heard[0].details.removedIndexes, (std::vector<std::size_t>{0, 1, 3}));
    for (const auto &file : files)
        EXPECT_FALSE(fs::exists(file)) << file;
    // The relay drops the cached resources before it tells the observers, so no further wait is
    // needed.
    EXPECT_FALSE(f.model->cachedResources(chosen[0].localIdentifier));

    // A new library on the folder lists the one left, as sqlite3 does.
    const auto folder = f.temp->folder();
    auto reopened = photos::Library::open(folder);
    ASSERT_TRUE(reopened);
    // A model of its own over the reopened library, so the list comes from what is stored in the
    // folder and not from the first model's state.
    auto model = PhotosModel::make(*reopened);
    EXPECT_EQ(lines(fetchAndWait(*model, GalleryFilterMode::cameraRoll)), shown.objects[2].localIdentifier + "\n");
    EXPECT_EQ(photos_test::sqlite(f.index, "SELECT local_identifier FROM assets"), shown.objects[2].localIdentifier + "\n");
    // Four assets had one file each; only the row for b.JPG may remain.
    EXPECT_EQ(photos_test::sqlite(f.index, "SELECT COUNT(*) FROM resources"), "1\n");
}

// Access: every observer hears the outcome (granted 4, else 0); a change before any
// fetch reaches no observer; resources come from the cache the second time.
TEST(PhotosModel, AuthorizationOutcomesAndResources)
{
    auto device = std::make_shared<platform::device::SimulatedDeviceState>();
    // Must come before the fixture, because the model subscribes to the device that is current
    // when it is made.
    platform::device::setCurrent(device);
    Fixture f;
    auto observer = std::make_shared<Observer>();
    f.model->addObserver(observer);
    f.model->checkAuthorization();
    // Limited access is not full access, so the second answer must be false with 0.
    f.temp->setAuthorizationStatus(photos::AuthorizationStatus::limited);
    f.model->checkAuthorization();
    ASSERT_TRUE(observer->waitUntil([&] { return observer->authorizations.size() == 2; }));
    EXPECT_EQ(observer->authorizations[0], std::make_pair(true, 4));
    EXPECT_EQ(observer->authorizations[1], std::make_pair(false, 0));
    f.temp->setAuthorizationStatus(photos::AuthorizationStatus::authorized);

    const auto id = save(*f.temp.library(), f.in, "a.JPG");
    auto shown = fetchAndWait(*f.model, GalleryFilterMode::cameraRoll);
    // The observer is registered, but the fetch above was made without naming it, so the model has
    // nothing to compare the saved photo with.
    EXPECT_TRUE(observer->heard.empty());
    // Fetching an asset does not look up its resources; the cache is filled by the call below.
    EXPECT_FALSE(f.model->cachedResources(id));
    const auto resources = f.model->assetResources(shown.objects[0]);
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].fileURL.filename(), "a.JPG");
    ASSERT_TRUE(f.model->cachedResources(id));
    // A memory warning of the device empties the cache; the next look-up asks the library again.
    device->postMemoryWarning();
    // Work waiting on the main queue is run before the cache is checked.
    platform::dispatch::MainQueue::drain();
    EXPECT_FALSE(f.model->cachedResources(id));
    EXPECT_EQ(f.model->assetResources(shown.objects[0]).size(), 1u);
    ASSERT_TRUE(f.model->cachedResources(id));
    f.model->clearResourcesCache();
    EXPECT_FALSE(f.model->cachedResources(id));
    // The current device is process-wide, so it is put back for the tests that follow.
    platform::device::setCurrent(nullptr);
}

// What a movie or Live Photo request answers, with its progress.
struct MediaAnswer {
    std::vector<double> progress;
    std::optional<fs::path> movie;
    std::optional<app::LivePhoto> livePhoto;
};

// Progress and completion both run on the resource queue, the completion last, so once the promise
// is set the answer is complete and can be read from this thread.
MediaAnswer requestMovie(PhotosModel &model, const photos::Asset &asset)
{
    auto answer = std::make_shared<MediaAnswer>();
    std::promise<void> done;
    model.requestAVAsset(asset, [answer](double p) { answer->progress.push_back(p); },
                         [answer, &done](std::optional<fs::path> url) {
                             answer->movie = std::move(url);
                             done.set_value();
                         });
    done.get_future().wait();
    return *answer;
}

MediaAnswer requestLive(PhotosModel &model, const photos::Asset &asset)
{
    auto answer = std::make_shared<MediaAnswer>();
    std::promise<void> done;
    // A missing fraction is recorded as -1, which would stand out against the expected values
    // between 0 and 1.
    model.requestLivePhoto(asset, [answer](std::optional<double> p) { answer->progress.push_back(p.value_or(-1)); },
                           [answer, &done](std::optional<app::LivePhoto> live) {
                               answer->livePhoto = std::move(live);
                               done.set_value();
                           });
    done.get_future().wait();
    return *answer;
}

// Only debug lines count, so a progress line logged at another level would be missing from the
// comparison.
std::vector<std::string> loadingLines(std::chrono::system_clock::time_point since)
{
    std::vector<std::string> lines;
    for (const auto &e : platform::log::LogStore::currentProcess().entries(since).value_or(std::vector<platform::log::Entry>{}))
        if (e.message.starts_with("Loading percent") && e.level == platform::log::Level::debug)
            lines.push_back(e.message);
    return lines;
}

photos::Asset assetOf(PhotosModel &model, const std::string &id)
{
    for (const auto &a : fetchAndWait(model, GalleryFilterMode::cameraRoll).objects)
        if (a.localIdentifier == id)
            return a;
    // Marks the test as failed but does not stop it; the caller goes on with an empty asset.
    ADD_FAILURE() << "no asset " << id;
    return {};
}

// A video's playable movie is its file, found whole, with the progress reported and
// logged; a photo has none, and neither has a movie cut short; a Live Photo is its
// still and its paired movie; a cancelled request answers nothing.
TEST(PhotosModel, PlayableMoviesAndLivePhotosWithProgressAndCancellation)
{
    Fixture f;
    const auto videoId = save(*f.temp.library(), f.in, "v.MOV");
    const auto photoId = save(*f.temp.library(), f.in, "p.JPG");
    const auto stillFile = f.in / "l.JPG", pairedFile = f.in / "l.MOV";
    photos_test::writeFile(stillFile, photos_test::kJpeg);
    photos_test::writeFile(pairedFile, photos_test::kMovie);
    std::string liveId;
    // One asset with two resources, a photo and its paired movie, is what makes a Live Photo here.
    ASSERT_TRUE(f.temp->performChangesAndWait([&](photos::ChangeRequests &c) {
        auto &r = c.creationRequestForAsset();
        photos::ResourceCreationOptions moved;
        moved.shouldMoveFile = true;
        r.addResource(photos::ResourceType::photo, stillFile, moved);
        r.addResource(photos::ResourceType::pairedVideo, pairedFile, moved);
        liveId = r.placeholderForCreatedAsset()->localIdentifier;
    }));
    const auto video = assetOf(*f.model, videoId), photo = assetOf(*f.model, photoId), live = assetOf(*f.model, liveId);
    // Asks the library directly, so the expected paths do not come from the model being tested or
    // from its cache. An empty path means there is no such resource.
    const auto fileOf = [&](const photos::Asset &a, photos::ResourceType type) {
        for (const auto &r : f.temp->assetResources(a))
            if (r.type == type)
                return r.fileURL;
        return fs::path();
    };

    // Taken just before the request, so earlier progress lines are left out.
    const auto since = std::chrono::system_clock::now();
    const auto movie = requestMovie(*f.model, video);
    ASSERT_TRUE(movie.movie);
    EXPECT_EQ(*movie.movie, fileOf(video, photos::ResourceType::video));
    // A single file has two steps, at the start and when it is found whole.
    EXPECT_EQ(movie.progress, (std::vector<double>{0, 1}));
    EXPECT_EQ(loadingLines(since), (std::vector<std::string>{"Loading percent 0.000000", "Loading percent 1.000000"}));

    const auto livePhoto = requestLive(*f.model, live);
    ASSERT_TRUE(livePhoto.livePhoto);
    EXPECT_EQ(livePhoto.livePhoto->photoURL, fileOf(live, photos::ResourceType::photo));
    EXPECT_EQ(livePhoto.livePhoto->pairedVideoURL, fileOf(live, photos::ResourceType::pairedVideo));
    // Two files have three steps: the start, the still found whole at 0.5 and the movie at 1.
    EXPECT_EQ(livePhoto.progress, (std::vector<double>{0, 0.5, 1}));

    // Nothing to play: a photo as a movie, a plain photo or a video as a Live Photo.
    EXPECT_FALSE(requestMovie(*f.model, photo).movie);
    EXPECT_FALSE(requestLive(*f.model, photo).livePhoto);
    EXPECT_FALSE(requestLive(*f.model, video).livePhoto);

    // Cut short (as a crash leaves a file being written): neither plays.
    for (const auto &file : {fileOf(video, photos::ResourceType::video), fileOf(live, photos::ResourceType::pairedVideo)})
        fs::resize_file(file, photos_test::kMovie.size() / 2);
    // The model has cached this asset's resources from the first request, so this also shows that
    // the file itself is checked again each time.
    const auto cut = requestMovie(*f.model, video);
    EXPECT_FALSE(cut.movie);
    // The start is reported before the file is checked, the end only for a whole one.
    EXPECT_EQ(cut.progress, (std::vector<double>{0}));
    EXPECT_FALSE(requestLive(*f.model, live).livePhoto);

    // Cancelled while it waits: no progress, no answer; a later request still answers.
    f.model->resourceQueue().suspend();
    // Atomic, because the callbacks would run on the resource queue while the test reads the count
    // here.
    std::atomic<int> heard = 0;
    // Without cancellation the count would reach 4: one empty answer for the photo, and for the
    // Live Photo with its cut movie progress 0 and 0.5 and one empty answer.
    const auto id = f.model->requestAVAsset(photo, [&](double) { ++heard; }, [&](std::optional<fs::path>) { ++heard; });
    const auto liveRequest = f.model->requestLivePhoto(live, [&](std::optional<double>) { ++heard; },
                                                       [&](std::optional<app::LivePhoto>) { ++heard; });
    f.model->cancelMediaRequest(id);
    f.model->cancelMediaRequest(liveRequest);
    f.model->resourceQueue().resume();
    EXPECT_FALSE(requestMovie(*f.model, photo).movie);  // runs after the cancelled ones
    // The queue is serial, so once the request above has answered, both cancelled ones have
    // already run and the count is final.
    EXPECT_EQ(heard, 0);
}

}  // namespace
