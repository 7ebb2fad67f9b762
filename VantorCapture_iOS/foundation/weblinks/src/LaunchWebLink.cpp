/*
 * Checks a web address, hands it to the process's one opener and, for some links, logs a referral
 * event. Each named link goes through openAddress, and an event is logged only once the address
 * has passed isValidURL. The opener sits behind a mutex and can be replaced at run time.
 */
#include <App/WebLinks/LaunchWebLink.h>

#include <QString>
#include <QUrl>

#include <mutex>

namespace app {

namespace {
std::mutex openerMutex;
std::shared_ptr<UrlOpener> &opener()
{
    static std::shared_ptr<UrlOpener> o;
    return o;
}

// Asks the opener; false when the address is not a URL or there is no opener.
bool openAddress(std::string_view address)
{
    if (!isValidURL(address))
        return false;
    // The local copy keeps the opener alive through the call, and the mutex is already released.
    if (auto o = UrlOpener::shared())
        o->open(std::string(address));
    return true;
}
}  // namespace

std::shared_ptr<UrlOpener> UrlOpener::shared()
{
    std::lock_guard lock(openerMutex);
    return opener();
}

void UrlOpener::setShared(std::shared_ptr<UrlOpener> o)
{
    std::lock_guard lock(openerMutex);
    opener() = std::move(o);
}

bool isValidURL(std::string_view text)
{
    const QUrl url(QString::fromUtf8(text.data(), qsizetype(text.size())), QUrl::StrictMode);
    // A scheme is required: "example.com" parses as a relative address and is refused.
    return url.isValid() && !url.scheme().isEmpty() && !url.isRelative();
}

void LaunchWebLink::open(std::string_view address)
{
    openAddress(address);
}

void LaunchWebLink::open(std::string_view address, ReferralLocation from)
{
    if (openAddress(address))
        logReferralGettingStarted(from);
}

void LaunchWebLink::openShopGimbals() { open(web_links::shopGimbals); }
void LaunchWebLink::openShopMicrophones() { open(web_links::shopMicrophones); }
void LaunchWebLink::openShopBluetoothRemotes() { open(web_links::shopBluetoothRemotes); }
void LaunchWebLink::openGimbalSupport() { open(web_links::gimbalSupport); }
void LaunchWebLink::openGettingStarted(ReferralLocation from) { open(web_links::gettingStarted, from); }
void LaunchWebLink::openGettingStartedArticle(ReferralLocation from) { open(web_links::gettingStartedArticle, from); }
void LaunchWebLink::openChangelog() { open(web_links::changelog); }
void LaunchWebLink::openCourses() { open(web_links::courses); }

// Uses openAddress directly, because open with a location would log the getting-started event
// instead.
void LaunchWebLink::openShop(ReferralLocation from)
{
    if (openAddress(web_links::shop))
        logReferralStore(from, ReferralDestination::general);
}

}  // namespace app
