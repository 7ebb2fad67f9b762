#pragma once
// The two settings roots, and the hand-over of settings to and from the lock-screen
// capture context.
//
// The app pushes a snapshot of its settings (makeAppContext) into the locked-capture
// app context; a lock-screen session loads it into a LockScreenAppSettingsProvider,
// records the keys it changes and stores its own snapshot back; the app then takes
// over the changed keys (syncFromLockedCaptureContext). Only keys the settings know,
// with values of their stored type, are taken over; anything else is ignored and
// logged to the lock-screen log.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <App/Coding/DecodingError.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/FotaroSettingsKey.h>

namespace app {

// A dictionary of stored values that codes itself as one flat JSON object, each
// value in its own type's form (bytes as Base64 text, dates as seconds since 2001).
// Decoding asks `valueType(key)` (AppSettingsTypeKey::valueType for the settings)
// for each key's type: unknown keys are dropped with "Could not get type info for key
// <key>", values of another type with "Ignoring malformed entry for key <key>"
// (file-I/O log).
struct CodableSerializationTypeDictionary {
    using ValueType = std::optional<SerializationType> (*)(std::string_view key);

    SerializedDictionary dict;

    nlohmann::json toJson() const;
    static Decoded<CodableSerializationTypeDictionary> fromJson(const nlohmann::json &json, ValueType valueType);

    friend bool operator==(const CodableSerializationTypeDictionary &, const CodableSerializationTypeDictionary &) =
        default;
};

// The locked-capture app context: {"settings": {...}, "modified": [keys]} ("modified"
// only when present).
struct LockedCaptureIntentContext {
    CodableSerializationTypeDictionary settings;  // keyed by AppSettingsTypeKey
    std::optional<std::set<std::string>> modified;

    friend bool operator==(const LockedCaptureIntentContext &, const LockedCaptureIntentContext &) = default;
};
nlohmann::json toJson(const LockedCaptureIntentContext &context);
Decoded<LockedCaptureIntentContext> lockedCaptureIntentContextFromJson(const nlohmann::json &json);

// Where the platform keeps the locked-capture app context between the app and the
// lock-screen session.
class LockedCaptureAppContextStore {
public:
    virtual ~LockedCaptureAppContextStore() = default;
    // None when there is no context; an error text when it cannot be read.
    virtual std::expected<std::optional<LockedCaptureIntentContext>, std::string> read() = 0;
    virtual std::expected<void, std::string> update(const LockedCaptureIntentContext &context) = 0;
};

// An app context kept in memory (tests, and a process hosting both sides).
class InMemoryLockedCaptureAppContextStore final : public LockedCaptureAppContextStore {
public:
    std::expected<std::optional<LockedCaptureIntentContext>, std::string> read() override;
    std::expected<void, std::string> update(const LockedCaptureIntentContext &context) override;

private:
    std::mutex mutex_;
    std::optional<LockedCaptureIntentContext> context_;  // guarded by mutex_
};

// The keys that never travel to the lock screen: accessory records, storage
// locations, the active LUT and the clean-feed settings.
const std::set<FotaroSettingsKey> &appContextExcludedKeys();

class AppContextTransitioning {
public:
    virtual ~AppContextTransitioning() = default;
    virtual LockedCaptureIntentContext makeAppContext() const = 0;
    virtual void applyAppContext(const SerializedDictionary &settings,
                                 const std::optional<std::set<std::string>> &modified) = 0;
};

// The app's tree on the app group's shared suite.
class UserDefaultsAppSettingsProvider final : public KeyValueAppSettingsProvider, public AppContextTransitioning {
public:
    // The process-wide store of the shared suite unless another is given (tests).
    explicit UserDefaultsAppSettingsProvider(
        std::shared_ptr<KeyValueStore> store = UserDefaultsKeyValueConfiguration::store());

    // Every setting's current value except the excluded keys; `modified` none.
    LockedCaptureIntentContext makeAppContext() const override;
    // For each key in `modified`: ignored (and logged) unless it is a settings key
    // outside the excluded ones and its value has the key's stored type; otherwise
    // the value is stored, or the key removed when `settings` has no value for it.
    void applyAppContext(const SerializedDictionary &settings,
                         const std::optional<std::set<std::string>> &modified) override;
};

// The lock-screen session's tree, in memory. Keys changed through it are recorded
// in modifiedKeys while saveChangesToAppContext is on (the initial load through
// applyAppContext is not a change).
class LockScreenAppSettingsProvider final : public KeyValueAppSettingsProvider, public AppContextTransitioning {
public:
    explicit LockScreenAppSettingsProvider(
        std::shared_ptr<InMemoryKeyValueStore> store = InMemoryKeyValueConfiguration::store());
    ~LockScreenAppSettingsProvider() override;

    bool saveChangesToAppContext() const;
    void setSaveChangesToAppContext(bool save);
    std::set<std::string> modifiedKeys() const;

    // All its settings, with `modified` = modifiedKeys, both without the excluded keys.
    LockedCaptureIntentContext makeAppContext() const override;
    // Writes all of `settings` into its store; `modified` is not used.
    void applyAppContext(const SerializedDictionary &settings,
                         const std::optional<std::set<std::string>> &modified) override;

private:
    struct Changes;
    std::shared_ptr<Changes> changes_;
    std::shared_ptr<InMemoryKeyValueStore> memory_;
};

// Takes the lock screen's changes into `tree`: reads the app context (none or a
// failed read gives false), logs "Syncing settings from lock screen extension",
// applies it, stores a fresh snapshot of `tree` as the new context (a failure is
// dropped), and gives whether the context listed at least one modified key.
bool syncFromLockedCaptureContext(AppContextTransitioning &tree, LockedCaptureAppContextStore &context);

}  // namespace app
