/*
 * Keeps announcement records, their list and their retired flags in the defaults suite, and works
 * out which of them may be shown now. refresh() starts the flow: the fetched list goes to
 * update(), which drops what is gone or over and asks for each remaining record;
 * prepareAnnouncement() then gets the images cached and tells the delegate. Clock, store, folder
 * URL, client and image cache come from one shared environment. Without a suite, reads come back
 * empty and writes do nothing.
 */
#include <App/Announcements/AnnouncementHandler.h>

#include <App/Device/UIDevice.h>
#include <App/Logging/OSLogging.h>
#include <App/Services/LocalSinks.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Settings/StandardDefaultsRecords.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/Net/Http.h>

#include <chrono>
#include <cstdlib>
#include <system_error>

#ifndef VANTOR_ANNOUNCEMENTS_FOLDER_URL
#define VANTOR_ANNOUNCEMENTS_FOLDER_URL ""
#endif

namespace app {
namespace {

namespace fs = std::filesystem;

std::mutex environmentMutex;

AnnouncementEnvironment &currentEnvironment()
{
    // Allocated once and never destroyed, so the reference stays good for code that runs during
    // static destruction.
    static AnnouncementEnvironment &environment = *new AnnouncementEnvironment(AnnouncementEnvironment::standard());
    return environment;
}

platform::defaults::Suite *defaults()
{
    return AnnouncementHandler::environment().standardDefaults.get();
}

std::vector<std::string> storedList()
{
    std::vector<std::string> names;
    auto *suite = defaults();
    if (!suite)
        return names;
    auto array = suite->array(announcementsListKey());
    if (!array)
        return names;
    for (const auto &v : *array) {
        const std::string *s = v.string();
        // One entry that is not a string voids the whole list: ["a", 3] reads as empty, not as
        // "a".
        if (!s)
            return {};
        names.push_back(*s);
    }
    return names;
}

double now()
{
    const auto &env = AnnouncementHandler::environment();
    if (env.now)
        return env.now();
    // Unix seconds are moved to the scale of the record dates, so the two can be compared
    // directly.
    return referenceSeconds(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

bool wasRetired(std::string_view name)
{
    auto *suite = defaults();
    return suite && suite->boolean(announcementShownStateKey(name)).value_or(false);
}

void removeRecord(const Announcement &announcement)
{
    if (auto *suite = defaults())
        (void)suite->remove(announcementRecordKey(announcement.contents.campaignName));
    AnnouncementHandler::deleteCachedImages(announcement);
}

}  // namespace

AnnouncementEnvironment AnnouncementEnvironment::standard()
{
    AnnouncementEnvironment env;
    env.standardDefaults = app::standardDefaults();
    env.imageCache = appDataDirectory() / "announcement_images";
    if (const char *url = std::getenv("VANTOR_ANNOUNCEMENTS_URL"); url && *url)
        env.folderURL = url;
    else
        env.folderURL = VANTOR_ANNOUNCEMENTS_FOLDER_URL;
    // https only; a folder on this machine's loopback (a local peer for a hand check)
    // may be plain http.
    platform::net::ClientOptions options;
    // The folder URL has to be settled by now, because the client takes this option when it is
    // built.
    options.httpsOnly = !platform::net::isLoopbackURL(env.folderURL);
    env.client = std::make_shared<platform::net::Client>(options);
    env.modelName = [] { return UIDevice::modelName(); };
    return env;
}

std::string announcementsListKey()
{
    return std::string(kDefaultsKeyPrefix) + "AllAvailableAnnouncements";
}

std::string announcementRecordKey(std::string_view name)
{
    return announcementKey(name);
}

// Kept apart from the record's key, so the flag survives removeRecord() and still hides the
// campaign from availableAnnouncements() if its record is fetched again.
std::string announcementShownStateKey(std::string_view name)
{
    return std::string(kDefaultsKeyPrefix) + "announcementShownState." + std::string(name);
}

void AnnouncementHandler::DelegateSlot::set(std::weak_ptr<AnnouncementHandlerDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// The lock ends before the caller uses the result, so a delegate may call set() from its own
// callback; the returned pointer keeps it alive for that call.
std::shared_ptr<AnnouncementHandlerDelegate> AnnouncementHandler::DelegateSlot::get() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

AnnouncementHandler &AnnouncementHandler::shared()
{
    static AnnouncementHandler &handler = *new AnnouncementHandler;
    return handler;
}

void AnnouncementHandler::setEnvironment(AnnouncementEnvironment environment)
{
    std::lock_guard lock(environmentMutex);
    currentEnvironment() = std::move(environment);
}

const AnnouncementEnvironment &AnnouncementHandler::environment()
{
    return currentEnvironment();
}

std::optional<Announcement> AnnouncementHandler::loadStored(std::optional<std::string_view> name)
{
    auto *suite = defaults();
    if (!suite)
        return std::nullopt;
    return loadAnnouncement(*suite, name);
}

void AnnouncementHandler::save(const Announcement &announcement)
{
    if (auto *suite = defaults())
        saveAnnouncement(*suite, announcement);
}

Announcement AnnouncementHandler::saveWithOfferWindow(const Announcement &announcement, double start, double end)
{
    Announcement copy = withOfferWindow(announcement, start, end);
    save(copy);
    return copy;
}

std::optional<Announcement> AnnouncementHandler::slowShutterPromo()
{
    auto stored = loadStored("slow-shutter-promo");
    if (!stored)
        return std::nullopt;
    const double t = now();
    // 6 * 86400 = 518400 seconds. Each call restarts the window at the present moment and writes
    // it back.
    return saveWithOfferWindow(*stored, t, t + 6 * 86400.0);
}

std::vector<Announcement> AnnouncementHandler::availableAnnouncements()
{
    std::vector<Announcement> out;
    const std::string model = environment().modelName ? environment().modelName() : UIDevice::modelName();
    const double t = now();
    for (const auto &name : storedList()) {
        auto record = loadStored(name);
        // `seen` is not tested here, so a dismissed announcement stays in the result. A listed
        // name whose record has not arrived yet is skipped.
        if (!record || wasRetired(name) || !isWithinDateWindow(*record, t) || !fitsDevice(*record, model))
            continue;
        out.push_back(std::move(*record));
    }
    return out;
}

std::optional<Announcement> AnnouncementHandler::announcement(std::string_view id)
{
    std::optional<Announcement> found;
    // No early exit: if two available records share an id, the later one in list order wins.
    for (auto &a : availableAnnouncements())
        if (a.contents.id == id)
            found = std::move(a);
    return found;
}

void AnnouncementHandler::dismiss(const Announcement &announcement)
{
    if (announcement.seen)
        return;
    Announcement copy = announcement;
    copy.seen = true;
    // Saved before the delegate is told, so a delegate that reads the store finds it seen. The
    // caller's own value is left unchanged.
    save(copy);
    if (auto d = shared().delegate.get())
        d->announcementDismissed();
}

// Gives the place where the file belongs, not proof that it exists; the cache folder is created on
// the way. The result is empty when there is no cache, the name is not a plain file name, or the
// folder cannot be made.
std::optional<fs::path> AnnouncementHandler::imagePath(std::string_view fileName)
{
    const auto &cache = environment().imageCache;
    if (!cache || !isPlainImageName(fileName))
        return std::nullopt;
    std::error_code ec;
    fs::create_directories(*cache, ec);
    if (ec || !fs::is_directory(*cache, ec))
        return std::nullopt;
    return *cache / fs::path(std::string(fileName));
}

void AnnouncementHandler::deleteCachedImages(const Announcement &announcement)
{
    const auto f = fields(announcement);
    const double scale = environment().screenScale;
    // The same scale choice as in prepareAnnouncement(), so the names removed are those it asked
    // for. A file already gone is no error.
    std::vector<std::optional<std::string>> names{forScale(f.bannerImageFileName2x, f.bannerImageFileName3x, scale),
                                                  forScale(f.modalImageFileName2x, f.modalImageFileName3x, scale)};
    for (const auto &name : names) {
        if (!name)
            continue;
        if (auto path = imagePath(*name)) {
            std::error_code ec;
            fs::remove(*path, ec);
        }
    }
}

void AnnouncementHandler::refresh()
{
    if (environment().folderURL.empty()) {
        OSLogging::network().debug("No announcements folder is set: nothing to refresh");
        return;
    }
    AnnouncementRetriever::fetchList([](std::optional<std::vector<std::string>> names) { update(std::move(names)); });
}

// An absent list means the fetch failed and leaves the store alone, while an empty list removes
// the records listed before. With {a, b} stored and {b, c} arriving, a is removed, and b and c are
// fetched unless they have ended. `completion` does not wait for the answers to those requests.
void AnnouncementHandler::update(std::optional<std::vector<std::string>> names, std::function<void()> completion)
{
    if (!names)
        return;
    const std::vector<std::string> previous = storedList();
    for (const auto &old : previous) {
        if (std::find(names->begin(), names->end(), old) != names->end())
            continue;
        if (auto record = loadStored(old))
            removeRecord(*record);
    }
    if (auto *suite = defaults()) {
        platform::defaults::Value::Array array;
        for (const auto &n : *names)
            array.emplace_back(n);
        if (auto r = suite->set(announcementsListKey(), platform::defaults::Value(std::move(array))); !r)
            OSLogging::fileIO().error("Could not store the announcement list: {}", r.error().text());
    }
    const double t = now();
    for (const auto &name : *names) {
        if (auto record = loadStored(name); record && hasEnded(*record, t)) {
            removeRecord(*record);
            if (auto *suite = defaults())
                (void)suite->set(announcementShownStateKey(record->contents.campaignName), platform::defaults::Value(true));
            continue;
        }
        AnnouncementRetriever::fetchAnnouncement(name, [name] { prepareAnnouncement(name); });
    }
    if (completion)
        completion();
}

// Waits for two images and then announces: each finished or unneeded image sets its flag, and
// notify() passes only when both are set. It runs after a failed record fetch too, and then works
// from the record stored earlier.
void AnnouncementHandler::prepareAnnouncement(const std::string &name)
{
    struct Flags {
        std::string name;
        bool banner = false;
        bool card = false;
    };
    auto flags = std::make_shared<Flags>(Flags{name});
    auto notify = [flags] {
        if (!flags->banner || !flags->card)
            return;
        // Loaded afresh because downloads take time: the record may have been dismissed, removed
        // or run out since.
        auto record = loadStored(flags->name);
        if (!record || record->seen || !isWithinDateWindow(*record, now()))
            return;
        if (auto d = shared().delegate.get())
            d->announcementAvailable(record->contents.id, fields(*record).displayOnLaunch);
    };
    auto record = loadStored(name);
    if (!record) {
        flags->banner = flags->card = true;
        notify();
        return;
    }
    const auto f = fields(*record);
    const double scale = environment().screenScale;
    auto mark = [flags, notify](bool banner) {
        (banner ? flags->banner : flags->card) = true;
        notify();
    };
    const std::string banner = forScale(f.bannerImageFileName2x, f.bannerImageFileName3x, scale);
    const auto card = forScale(f.modalImageFileName2x, f.modalImageFileName3x, scale);
    // Both paths are formed first: a mark that completes at once must not notify
    // before the other image has been asked for.
    const auto bannerPath = imagePath(banner);
    const auto cardPath = card ? imagePath(*card) : std::nullopt;
    if (!bannerPath)
        flags->banner = true;
    // Flags for absent images are set before any download starts. With no card and a banner
    // already cached, mark(true) fires at once; it would otherwise find `card` false, with no
    // later call to try again.
    if (!cardPath)
        flags->card = true;
    if (bannerPath)
        AnnouncementRetriever::cacheImage(banner, *bannerPath, [mark](auto) { mark(true); });
    if (cardPath)
        AnnouncementRetriever::cacheImage(*card, *cardPath, [mark](auto) { mark(false); });
    // With neither image to fetch no mark will run, so notify() has to be called from here.
    if (!bannerPath && !cardPath)
        notify();
}

}  // namespace app
