#pragma once
// The video-editing kit's app services, served by the app: the kit's analytics
// facade logs through the app's analytics logger (OutsideServices, looked up at each
// call, so the services installed later are the ones used), and the kit reads the
// app's version entries and its standard suite. The program installs both at launch.
//
// Thread rules: any thread; the adapter's calls go on on the caller's thread.

#include <VantorAppKit/Analytics.h>
#include <VantorAppKit/AppEnvironment.h>

#include <memory>

namespace app {

// The kit's analytics back end over OutsideServices::analytics(): events with their
// parameters (an absent map is sent as an empty one) and user properties (no value
// clears one). Nothing is sent while no logger is installed.
class KitAnalyticsProvider final : public appkit::AnalyticsProvider {
public:
    void configure() override {}
    void logEvent(const std::string &name, const appkit::AnalyticsParameters &parameters) override;
    void setUserProperty(const std::optional<std::string> &value, const std::string &name) override;
};

// The kit's analytics facade over that back end.
appkit::Analytics &kitAnalytics();

// "CFBundleShortVersionString": the app's version, "CFBundleVersion": its build.
appkit::InfoDictionary kitBundleInfo();

// The bundle's entries and the app's standard suite for the kit's services.
void installKitServices();

}  // namespace app
