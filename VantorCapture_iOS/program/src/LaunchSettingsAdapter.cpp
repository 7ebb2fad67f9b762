/*
 * Forwards the launch code's reads and writes to the general or hardware section of one settings
 * provider, so a value written here is the one that other holders of the same provider read.
 * Migrations, the test for a value never stored and the question whether settings can be saved go
 * below those sections, to the key-value store itself.
 */
#include "LaunchSettingsAdapter.h"

#include <App/Logging/OSLogging.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/FotaroSettingsKey.h>
#include <App/Settings/FotaroVersion.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Settings/LockScreenSettings.h>
#include <App/Settings/Migrations.h>
#include <Platform/Defaults/Suite.h>

namespace app {

namespace {

class TreeLaunchSettings final : public LaunchSettings {
public:
    explicit TreeLaunchSettings(std::shared_ptr<KeyValueAppSettingsProvider> settings)
        : settings_(std::move(settings))
    {
    }

    void runMigrations(const std::string &currentVersion) override
    {
        const auto standard = standardDefaults();
        const auto shared = sharedSettingsSuite();
        const FotaroMigrations history;
        // The app:: is needed: inside the class the plain name finds this member instead. The
        // shared suite goes in as a bare pointer, so the local that holds it has to last until the
        // call returns.
        app::runMigrations(*settings_->store(), FotaroVersion(currentVersion), *standard, shared.get(), history);
    }
    // The delegate's "UserId" is the general settings' user identifier.
    std::optional<std::string> userID() const override { return settings_->general().userID(); }
    void setUserID(const std::string &id) override { settings_->general().setUserID(id); }
    std::optional<bool> appTerminatedProperly() const override
    {
        // Nothing stored: the first launch, which is not a crash.
        const auto key = rawValue(FotaroSettingsKey::appTerminatedProperly);
        // Keeps absence apart from a stored false: without the key the answer is nullopt, while a
        // stored false goes on to the getter.
        if (!settings_->store()->anyValue(key))
            return std::nullopt;
        return settings_->general().appTerminatedProperly();
    }
    void setAppTerminatedProperly(bool properly) override { settings_->general().setAppTerminatedProperly(properly); }
    void setCaptureCountSinceFirstLaunchOrLastCrash(int count) override
    {
        settings_->general().setCaptureCountSinceFirstLaunchOrLastCrash(count);
    }
    void setLastAppVersion(const std::string &version) override
    {
        settings_->general().setLastAppVersion(FotaroVersion(version));
    }
    void setShowZentrixFirmwareUpdate(bool show) override { settings_->hardware().setShowZentrixFirmwareUpdate(show); }
    std::optional<std::string> whySettingsCannotBeSaved() const override
    {
        const auto *store = dynamic_cast<const UserDefaultsKeyValueStore *>(settings_->store().get());
        // Only a suite kept in a file can be asked. Another store or suite type gives nullopt, as
        // does a file that takes changes, so nullopt means no known obstacle.
        const auto *file = store ? dynamic_cast<const platform::defaults::FileSuite *>(store->suite().get()) : nullptr;
        if (!file)
            return std::nullopt;
        if (auto refused = file->changesRefused())
            return refused->text();
        return std::nullopt;
    }

private:
    // Must not be null: the methods dereference it unchecked.
    std::shared_ptr<KeyValueAppSettingsProvider> settings_;
};

}  // namespace

std::shared_ptr<KeyValueAppSettingsProvider> makeAppSettingsProvider()
{
    // The user-defaults root: it also makes and takes the locked-capture context.
    return std::make_shared<UserDefaultsAppSettingsProvider>(UserDefaultsKeyValueConfiguration::store());
}

std::shared_ptr<LaunchSettings> makeLaunchSettings(std::shared_ptr<KeyValueAppSettingsProvider> settings)
{
    return std::make_shared<TreeLaunchSettings>(std::move(settings));
}

}  // namespace app
