/*
 * Connects the kit to the app: analytics calls are translated and passed to the app's logger,
 * while version entries and the settings store are handed over by installKitServices.
 */
#include <App/KitServices/KitServices.h>

#include <App/Constants/Constants.h>
#include <App/Services/OutsideServices.h>
#include <App/Settings/KeyValueStore.h>

namespace app {

void KitAnalyticsProvider::logEvent(const std::string &name, const appkit::AnalyticsParameters &parameters)
{
    auto logger = OutsideServices::analytics();
    if (!logger)
        return;
    AnalyticsParameters converted;
    // The kit and the app have separate value types, so each entry is rebuilt; a kit alternative
    // that AnalyticsValue cannot be built from fails to compile.
    if (parameters)
        for (const auto &[key, value] : *parameters)
            std::visit([&, &key = key](const auto &v) { converted.insert_or_assign(key, AnalyticsValue(v)); }, value);
    logger->logEvent(name, converted);
}

void KitAnalyticsProvider::setUserProperty(const std::optional<std::string> &value, const std::string &name)
{
    if (auto logger = OutsideServices::analytics())
        logger->setUserProperty(name, value);
}

appkit::Analytics &kitAnalytics()
{
    // Kept for the process: the kit's services may log while the program exits.
    static appkit::Analytics &analytics = *new appkit::Analytics(std::make_unique<KitAnalyticsProvider>());
    return analytics;
}

appkit::InfoDictionary kitBundleInfo()
{
    return {{"CFBundleShortVersionString", currentAppVersion()}, {"CFBundleVersion", currentBuildNumber()}};
}

void installKitServices()
{
    // The entries are built once here, at the time of the call.
    appkit::setMainBundleInfo(kitBundleInfo());
    appkit::setStandardDefaults(standardDefaults());
}

}  // namespace app
