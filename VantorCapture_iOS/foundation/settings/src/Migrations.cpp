#include <App/Settings/Migrations.h>

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <App/Settings/FotaroSettingsKey.h>
#include <App/Settings/StandardDefaultsRecords.h>
#include <App/Settings/StoredForms.h>
#include <Platform/Defaults/Suite.h>

#include "SettingsLog.h"

namespace app {

// Driver ---------------------------------------------------------------------

std::vector<FotaroVersion> KeyValueMigrationHistory::performMigrations(
    const FotaroVersion &from, const FotaroVersion &to, const std::optional<FotaroVersion> &lastMigration,
    KeyValueStore &store) const
{
    const std::map<FotaroVersion, KeyValueMigration> all = migrations();  // ascending by version order
    const FotaroVersion &start = lastMigration ? *lastMigration : from;
    std::vector<FotaroVersion> applied;
    for (const auto &[version, migration] : all) {
        if (version <= start)
            continue;
        if (version > to)
            break;
        for (const auto &update : migration.updates)
            update->apply(store);
        applied.push_back(version);
    }
    return applied;
}

// Rules ----------------------------------------------------------------------

namespace KeyValueMigrationRules {

void RenameKey::apply(KeyValueStore &store) const
{
    if (auto value = store.anyValue(oldKey))
        store.setAny(std::move(value), newKey);
    store.removeValue(oldKey);
}

void DeleteKey::apply(KeyValueStore &store) const
{
    store.removeValue(key);
}

}  // namespace KeyValueMigrationRules

BinaryEnumToBoolean::BinaryEnumToBoolean(std::string key, std::int64_t trueRawValue)
    : TransformValue(std::move(key), [trueRawValue](const std::int64_t &raw) { return raw == trueRawValue; }),
      trueRawValue(trueRawValue)
{
}

TrinaryToBoolean::TrinaryToBoolean(std::string key)
    : TransformOptionalValue(std::move(key), [](const std::optional<std::int64_t> &raw) -> std::optional<bool> {
          if (raw == 2)
              return true;
          if (raw == 1)
              return false;
          return std::nullopt;
      })
{
}

// The history ----------------------------------------------------------------

std::vector<std::shared_ptr<const KeyValueMigrationUpdate>> Migration_v5_5::updates() const
{
    using namespace KeyValueMigrationRules;
    auto flag = [](const char *key, std::int64_t trueRawValue) -> std::shared_ptr<const KeyValueMigrationUpdate> {
        return std::make_shared<BinaryEnumToBoolean>(key, trueRawValue);
    };
    auto trinary = [](const char *key) -> std::shared_ptr<const KeyValueMigrationUpdate> {
        return std::make_shared<TrinaryToBoolean>(key);
    };
    auto rename = [](const char *from, const char *to) -> std::shared_ptr<const KeyValueMigrationUpdate> {
        return std::make_shared<RenameKey>(from, to);
    };
    auto cameraDevice = std::make_shared<MergeTransform<std::string, std::int64_t, CameraDevice>>(
        "CameraDevicetype", "CameraDeviceposition", "CameraDevice",
        [](const std::string &type, const std::int64_t &position) {
            return CameraDevice(type, static_cast<platform::capture::DevicePosition>(position));
        });
    return {
        flag("PrioritizeFastCapture", 1),
        flag("BurstModeEnabled", 1),
        rename("AudioMeteringEnabledState", "AudioMeteringEnabled"),
        flag("AudioMeteringEnabled", 0),
        rename("Resolution", "VideoResolution"),
        rename("PhotoCodecTypetimelapse", "TimelapsePhotoCodec"),
        rename("Resolutiontimelapse", "TimelapseResolution"),
        flag("ShowLUTColorSpaceAlerts", 0),
        cameraDevice,
        rename("FrontCameraMirroring", "MirrorFrontCameraEnabled"),
        flag("MirrorFrontCameraEnabled", 1),
        flag("DesqueezeSavedFrames", 0),
        rename("LocationAccessGranted", "GeotaggingEnabled"),
        flag("BracketingModeEnabled", 1),
        // The volume shutter state is converted where the setting reads it (a Boolean
        // already stored there is not an integer and stays as it is).
        flag("UserDefinedVolumeShutterState", 0),
        rename("ForceTouchSettingsState", "ForceTouchEnabled"),
        flag("DeferSystemGestures", 1),
        flag("WaveformToolEnabled", 0),
        flag("RGBHistogramToolEnabled", 0),
        rename("HistogramEnabledState", "HistogramEnabled"),
        flag("HistogramEnabled", 0),
        flag("GridLevelHapticsEnabled", 1),
        flag("FocusPeakingEnabled", 0),
        flag("HighlightClippingEnabled", 1),
        flag("ShadowClippingEnabled", 1),
        flag("HDRImageDisplay", 1),
        trinary("UserIsSignedUpForNewsletter"),
        flag("SlowShutterOnboardingSeen", 1),
        flag("TimelapseOnboardingSeen", 1),
        flag("UserHasSeenBluetoothSettingsMenu", 1),
        flag("UserWasPreviouslyConnectedToOsmo", 1),
        flag("HasShownDarkroom", 1),
        trinary("VantorCaseExists"),
        trinary("VoltshellExists"),
        trinary("ZentrixExists"),
        flag("ZentrixOpensApp", 1),
        flag("ShowVoltshellFirmwareUpdateAvailable", 1),
        flag("ShowZentrixFirmwareUpdateAvailable", 1),
        std::make_shared<DeleteKey>("ReviewHasBeenPreviouslyRequested"),
        flag("HasCopiedExampleLUTs", 0),
        flag("DisableAllAnnouncements", 1),
    };
}

std::map<FotaroVersion, KeyValueMigration> FotaroMigrations::migrations() const
{
    return {{FotaroVersion("5.5"), KeyValueMigration{Migration_v5_5().updates()}}};
}

// Launch step ----------------------------------------------------------------

void moveStandardDefaultsToSuite(platform::defaults::Suite &standard, platform::defaults::Suite *suite)
{
    if (!suite) {
        settings_log::fileIOError("Could not load shared defaults");
        return;
    }
    for (const auto &[key, value] : standard.dictionaryRepresentation()) {
        if (!key.starts_with(kDefaultsKeyPrefix) || isStandardDefaultsRecordKey(key))
            continue;
        // Removed from the standard defaults only once the suite holds it.
        if (auto written = suite->set(key, value); !written) {
            settings_log::fileIOError(fmt::format("Could not move {} to the shared defaults: {}", key,
                                                  written.error().text()));
            continue;
        }
        if (auto removed = standard.remove(key); !removed)
            settings_log::fileIOError(fmt::format("Could not remove {}: {}", key, removed.error().text()));
    }
}

namespace {

// A stored version, or none when nothing is stored or the text is no version.
std::optional<FotaroVersion> readVersion(const std::string &key, const KeyValueStore &store)
{
    auto version = readStoredValue<FotaroVersion>(key, store);
    if (version && !version->isNumeric()) {
        settings_log::fileIOError(fmt::format("Ignoring the stored version {} of {}: not a version number",
                                              version->string, key));
        return std::nullopt;
    }
    return version;
}

}  // namespace

std::vector<FotaroVersion> runMigrations(KeyValueStore &store, const FotaroVersion &currentVersion,
                                         platform::defaults::Suite &standardDefaults,
                                         platform::defaults::Suite *sharedSuite,
                                         const KeyValueMigrationHistory &history)
{
    moveStandardDefaultsToSuite(standardDefaults, sharedSuite);

    const std::string lastMigrationKey(rawValue(FotaroSettingsKey::lastPreferencesMigrationVersion));
    const std::string lastAppVersionKey(rawValue(FotaroSettingsKey::lastAppVersion));
    const bool fresh = !store.anyValue(lastAppVersionKey) && !store.anyValue(lastMigrationKey);
    const auto lastAppVersion = readVersion(lastAppVersionKey, store);
    const auto lastMigration = readVersion(lastMigrationKey, store);
    const FotaroVersion from = lastAppVersion.value_or(FotaroVersion("0.0.0"));
    settings_log::fileIONotice(fmt::format("Running migrations from v{} to v{} (last: {})...", from.string,
                                           currentVersion.string,
                                           lastMigration ? lastMigration->string : std::string("nil")));

    std::vector<FotaroVersion> applied;
    FotaroVersion recorded = currentVersion;
    if (fresh) {
        const auto all = history.migrations();
        if (!all.empty() && all.rbegin()->first > recorded)
            recorded = all.rbegin()->first;
    } else {
        applied = history.performMigrations(from, currentVersion, lastMigration, store);
    }

    if (!lastMigration || *lastMigration < recorded)
        writeStoredValue<FotaroVersion>(recorded, lastMigrationKey, store);

    std::vector<std::string> texts;
    for (const FotaroVersion &v : applied)
        texts.push_back(v.string);
    settings_log::fileIONotice(fmt::format("Ran migrations for: {}", fmt::join(texts, ", ")));
    return applied;
}

}  // namespace app
