#pragma once
// Links to the maker's web pages (guide, changelog, shop, courses, gimbal help),
// opened in the system's browser; the getting-started and shop links report the
// referral to analytics right after asking for the page.
//
// Thread rules: the main thread.

#include <App/Analytics/Analytics.h>

#include <memory>
#include <string>
#include <string_view>

namespace app {

// Opens links with the system (the program installs the desktop's opener).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const std::string &url) = 0;
    // Whether some application takes links of this kind.
    virtual bool canOpen(const std::string &url) = 0;

    static std::shared_ptr<UrlOpener> shared();
    static void setShared(std::shared_ptr<UrlOpener> opener);
};

// Whether `text` is an absolute URL (a scheme and a valid rest).
bool isValidURL(std::string_view text);

// The addresses, one per link.
namespace web_links {
inline constexpr std::string_view shopGimbals = "https://vntr.link/shop-gimbals";
inline constexpr std::string_view shopMicrophones = "https://vntr.link/shop-mics";
inline constexpr std::string_view shopBluetoothRemotes = "https://vntr.link/shop-remotes";
inline constexpr std::string_view gimbalSupport = "https://help.vantor.com/articles/gimbal-support";
inline constexpr std::string_view gettingStarted = "https://vntr.link/getting-started";
inline constexpr std::string_view gettingStartedArticle = "https://www.vantor.com/pages/getting-started";
inline constexpr std::string_view changelog = "https://www.vantor.com/pages/changelog";
inline constexpr std::string_view shop =
    "https://shop.vantor.com/?utm_source=vantor_capture_linux&utm_medium=app&utm_campaign=in%20app&utm_content=settings";
inline constexpr std::string_view courses = "https://www.vantor.com/courses?camera=mobile&sort=rating";
}  // namespace web_links

class LaunchWebLink {
public:
    LaunchWebLink() = delete;

    static void openShopGimbals();
    static void openShopMicrophones();
    static void openShopBluetoothRemotes();
    static void openGimbalSupport();
    static void openGettingStarted(ReferralLocation from);
    static void openGettingStartedArticle(ReferralLocation from);
    static void openChangelog();
    static void openShop(ReferralLocation from);
    static void openCourses();

    // Opens an address; an address that is not a URL opens nothing.
    static void open(std::string_view address);
    // Opens an address, then logs the getting-started referral (nothing for a bad address).
    static void open(std::string_view address, ReferralLocation loggingGettingStartedFrom);
};

}  // namespace app
