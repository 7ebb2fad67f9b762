#include "LaunchSettingsAdapter.h"

#include <App/Logging/OSLogging.h>

namespace app {

namespace {

// Held in memory until the settings tree is part of the build: nothing survives
// the process, so every launch looks like a first launch.
class VolatileLaunchSettings final : public LaunchSettings {
public:
    void runMigrations(const std::string &) override
    {
        OSLogging::general().notice("Settings migrations: the settings store is not available yet");
    }
    std::optional<std::string> userID() const override { return userID_; }
    void setUserID(const std::string &id) override { userID_ = id; }
    std::optional<bool> appTerminatedProperly() const override { return terminatedProperly_; }
    void setAppTerminatedProperly(bool properly) override { terminatedProperly_ = properly; }
    void setCaptureCountSinceFirstLaunchOrLastCrash(int) override {}
    void setLastAppVersion(const std::string &) override {}
    void setShowZentrixFirmwareUpdate(bool) override {}

private:
    std::optional<std::string> userID_;
    std::optional<bool> terminatedProperly_;
};

}  // namespace

std::shared_ptr<LaunchSettings> makeLaunchSettings()
{
    return std::make_shared<VolatileLaunchSettings>();
}

}  // namespace app
