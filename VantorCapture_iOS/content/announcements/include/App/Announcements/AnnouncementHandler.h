#pragma once
// The announcement store and its refresh: the records in the standard defaults
// ("userdefaults.AllAvailableAnnouncements", "userdefaults.announcement.<name>",
// "userdefaults.announcementShownState.<name>" after the app identifier prefix), the
// "announcement_images" cache, which announcements may show now, dismissal, and the
// refresh from the announcements folder (the list, one file per name, the images of
// the screen's scale) that tells the delegate of each one that may show.
//
// The handler works on an environment: the standard defaults, the cache folder, the
// folder's URL (a deployment setting: $VANTOR_ANNOUNCEMENTS_URL, else the build's
// VANTOR_ANNOUNCEMENTS_FOLDER_URL; none: no refresh), an HTTPS-only client, the
// device's model name, the screen's scale and the time. Tests install their own.
//
// Thread rules: the main thread. Network answers arrive on the main queue.

#include <App/Announcements/AnnouncementFeed.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::defaults {
class Suite;
}
namespace platform::net {
class Client;
}

namespace app {

class AnnouncementHandlerDelegate {
public:
    virtual ~AnnouncementHandlerDelegate() = default;
    // A refreshed announcement with its images cached, inside its window and not seen.
    virtual void announcementAvailable(const std::string &id, std::optional<bool> displayOnLaunch)
    {
        (void)id;
        (void)displayOnLaunch;
    }
    // An announcement was just marked seen.
    virtual void announcementDismissed() {}
};

struct AnnouncementEnvironment {
    std::shared_ptr<platform::defaults::Suite> standardDefaults;
    // The image cache; none: no image is cached, shown or deleted.
    std::optional<std::filesystem::path> imageCache;
    // "https://…/" (names are appended); empty: nothing is fetched.
    std::string folderURL;
    std::shared_ptr<const platform::net::Client> client;
    std::function<std::string()> modelName;
    double screenScale = 3.0;
    // Seconds since 2001-01-01T00:00:00Z.
    std::function<double()> now;

    // The app's: the standard defaults, <data>/announcement_images, the deployment's
    // folder, an HTTPS-only client, the device's model, scale 3, the system time.
    static AnnouncementEnvironment standard();
};

// The keys after the app identifier prefix.
std::string announcementsListKey();
std::string announcementRecordKey(std::string_view name);
std::string announcementShownStateKey(std::string_view name);

class AnnouncementHandler {
public:
    static AnnouncementHandler &shared();

    // A weak delegate slot (the camera presenter).
    class DelegateSlot {
    public:
        void set(std::weak_ptr<AnnouncementHandlerDelegate> delegate);
        std::shared_ptr<AnnouncementHandlerDelegate> get() const;

    private:
        mutable std::mutex mutex_;
        std::weak_ptr<AnnouncementHandlerDelegate> delegate_;
    };
    DelegateSlot delegate;

    static void setEnvironment(AnnouncementEnvironment environment);
    static const AnnouncementEnvironment &environment();

    // The announcements that may show now, in list order.
    static std::vector<Announcement> availableAnnouncements();
    // The available announcement with this id (the last in list order).
    static std::optional<Announcement> announcement(std::string_view id);
    // Marks it seen (once) and tells the delegate.
    static void dismiss(const Announcement &announcement);

    static std::optional<Announcement> loadStored(std::optional<std::string_view> name);
    static void save(const Announcement &announcement);
    // The changed copy (saved) of withOfferWindow().
    static Announcement saveWithOfferWindow(const Announcement &announcement, double start, double end);

    // The new-feature pages' stored offer ("slow-shutter-promo") with its offer window
    // set from now to six days on, saved; none when no such record is stored.
    static std::optional<Announcement> slowShutterPromo();

    // The cache path of an image name; none when the cache cannot be had or the name
    // is not a plain file name.
    static std::optional<std::filesystem::path> imagePath(std::string_view fileName);
    // The banner and card images of the screen's scale, when present.
    static void deleteCachedImages(const Announcement &announcement);

    // Fetches the list and applies it. Nothing without a folder URL.
    static void refresh();
    // Applies a fetched list: purges, stores the list, retires what has ended and
    // fetches the rest. Without a list nothing happens.
    static void update(std::optional<std::vector<std::string>> names, std::function<void()> completion = {});
    // Caches the stored record's images, then tells the delegate when it may show.
    static void prepareAnnouncement(const std::string &name);
};

class AnnouncementRetriever {
public:
    AnnouncementRetriever() = delete;
    static void fetchList(std::function<void(std::optional<std::vector<std::string>>)> completion);
    static void fetchAnnouncement(const std::string &name, std::function<void()> completion);
    // Downloads one image unless it is cached; only a 200 body is written, whole.
    static void cacheImage(const std::string &fileName, const std::filesystem::path &path,
                           std::function<void(std::optional<AnnouncementRetrievalError>)> completion);
};

// The HTTP hand-off: status -1 when there was no HTTP response.
struct ApiResponse {
    int status = -1;
    std::optional<std::string> data;
    std::optional<std::string> error;
};

}  // namespace app
