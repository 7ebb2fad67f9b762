// The kit's services over the app: the facade's events reach the app's local
// analytics sink (read back with jq), and after the launch's install the kit reads
// the app's version and stores into the app's standard suite (read with plistutil).

#include <App/KitServices/KitServices.h>

#include <App/Constants/Constants.h>
#include <App/Services/LocalSinks.h>
#include <App/Services/OutsideServices.h>
#include <App/Settings/KeyValueStore.h>
#include <VantorAppKit/AppVersion.h>
#include <Platform/Defaults/Suite.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace app;
namespace fs = std::filesystem;

namespace {

std::string runTool(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

class KitServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("kit-services-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        installLocalServices(folder_);
    }
    void TearDown() override
    {
        OutsideServices::reset();
        appkit::setMainBundleInfo(std::nullopt);
        appkit::setStandardDefaults(nullptr);
        fs::remove_all(folder_);
    }
    std::string jq(const std::string &filter)
    {
        return runTool("jq -c '" + filter + "' '" + (folder_ / "analytics.jsonl").string() + "'");
    }
    fs::path folder_;
};

TEST_F(KitServicesTest, TheFacadesEventsReachTheAppsAnalytics)
{
    auto &analytics = kitAnalytics();
    analytics.log(appkit::BasicEvent("export_finished", std::map<std::string, appkit::AnalyticsValue>{
                                                             {"format", std::string("mp4")}, {"seconds", 12.5}}));
    analytics.log(appkit::BasicEvent("editor_opened"));
    analytics.logError(appkit::ErrorEvent(std::string("The file is gone.")));
    analytics.set(appkit::UserProperty{"plan", std::string("pro")});
    analytics.set(appkit::UserProperty{"plan", std::nullopt});
    EXPECT_EQ(jq("select(.call == \"logEvent\") | [.name, .parameters]"),
              "[\"export_finished\",{\"format\":\"mp4\",\"seconds\":12.5}]\n"
              "[\"editor_opened\",{}]\n"
              "[\"error\",{\"description\":\"The file is gone.\"}]\n");
    // User properties reach the sink in order; a cleared one is written as null.
    EXPECT_EQ(jq("select(.call == \"setUserProperty\") | [.name, .value]"), "[\"plan\",\"pro\"]\n[\"plan\",null]\n");

    // Without a logger nothing is sent and nothing fails.
    OutsideServices::reset();
    analytics.log(appkit::BasicEvent("after_reset"));
    EXPECT_EQ(jq("select(.name == \"after_reset\")"), "");
}

TEST_F(KitServicesTest, TheLaunchGivesTheKitTheAppsVersionAndStandardSuite)
{
    EXPECT_EQ(appkit::AppVersion::current(), appkit::AppVersion{}) << "no bundle before the launch";
    installKitServices();
    const auto version = appkit::AppVersion::current();
    EXPECT_EQ(version, appkit::AppVersion::from(currentAppVersion(), currentBuildNumber()));
    EXPECT_NE(version, appkit::AppVersion{});
    EXPECT_EQ(appkit::standardDefaults(), app::standardDefaults());

    // The kit's launch record lands in the app's standard suite file.
    appkit::AppLaunchInfo::saveCurrentAppVersion();
    EXPECT_EQ(appkit::AppLaunchInfo::lastAppVersion(), version);
    EXPECT_EQ(appkit::AppLaunchInfo::launchType(), appkit::AppLaunchType::sameVersion);
    const auto *file = dynamic_cast<const platform::defaults::FileSuite *>(app::standardDefaults().get());
    ASSERT_NE(file, nullptr);
    const std::string xml = runTool("plistutil -i '" + file->file().string() + "' -f xml");
    EXPECT_NE(xml.find("<key>AppVersion</key>"), std::string::npos) << xml;
}

}  // namespace
