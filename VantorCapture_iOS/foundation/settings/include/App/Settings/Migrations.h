#pragma once
// Settings migrations: rules that rewrite stored keys when an app version renames,
// merges, retypes or drops settings; a migration (the ordered rules of one
// version); the history of all migrations; and the driver that applies, in version
// order, every migration after the one applied last and not after the running app.
//
// Rules address raw keys; the store adds its prefix. No rule reports an error and
// nothing stops the driver.
//
// Thread rules: run on the main thread during launch, before anything reads settings.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <App/Settings/FotaroVersion.h>
#include <App/Settings/KeyValueSerialized.h>

namespace platform::defaults {
class Suite;
}

namespace app {

class KeyValueMigrationUpdate {
public:
    virtual ~KeyValueMigrationUpdate() = default;
    virtual void apply(KeyValueStore &store) const = 0;
};

struct KeyValueMigration {
    std::vector<std::shared_ptr<const KeyValueMigrationUpdate>> updates;
};

class KeyValueMigrationHistory {
public:
    virtual ~KeyValueMigrationHistory() = default;
    virtual std::map<FotaroVersion, KeyValueMigration> migrations() const = 0;

    // Applies, in ascending version order, every migration after `lastMigration`
    // (or after `from` when there is none) and not after `to`; gives the versions
    // applied, in order.
    std::vector<FotaroVersion> performMigrations(const FotaroVersion &from, const FotaroVersion &to,
                                                 const std::optional<FotaroVersion> &lastMigration,
                                                 KeyValueStore &store) const;
};

namespace KeyValueMigrationRules {

// True when `key` already holds a value of the rule's target type (of another
// stored type than its source): the value was converted before, or written by
// this version of the app, and a rule leaves it as it is.
template<typename Source, typename Target>
bool holdsTarget(std::string_view key, const KeyValueStore &store)
{
    if constexpr (std::is_same_v<typename Serializable<Source>::SerializedType,
                                 typename Serializable<Target>::SerializedType>)
        return false;
    else
        return readStoredValue<Target>(key, store).has_value();
}

// Moves the untyped value of `oldKey` to `newKey` (when there is one; else `newKey`
// stays as it is), then removes `oldKey`.
struct RenameKey final : KeyValueMigrationUpdate {
    RenameKey(std::string oldKey, std::string newKey) : oldKey(std::move(oldKey)), newKey(std::move(newKey)) {}
    void apply(KeyValueStore &store) const override;
    std::string oldKey;
    std::string newKey;
};

struct DeleteKey final : KeyValueMigrationUpdate {
    explicit DeleteKey(std::string key) : key(std::move(key)) {}
    void apply(KeyValueStore &store) const override;
    std::string key;
};

// Reads `key` as Source; when something usable is stored, writes transform(it) under
// the same key as Target. Nothing stored: nothing happens.
template<typename Source, typename Target>
class TransformValue : public KeyValueMigrationUpdate {
public:
    TransformValue(std::string key, std::function<Target(const Source &)> transform)
        : key(std::move(key)), transform(std::move(transform))
    {
    }
    void apply(KeyValueStore &store) const override
    {
        if (holdsTarget<Source, Target>(key, store))
            return;
        auto source = readStoredValue<Source>(key, store);
        if (!source)
            return;
        writeStoredValue<Target>(std::optional<Target>(transform(*source)), key, store);
    }
    std::string key;
    std::function<Target(const Source &)> transform;
};

// Reads `key` as Source (none when missing or undecodable) and writes transform(it)
// under the same key as Target; a none result removes the key.
template<typename Source, typename Target>
class TransformOptionalValue : public KeyValueMigrationUpdate {
public:
    TransformOptionalValue(std::string key,
                           std::function<std::optional<Target>(const std::optional<Source> &)> transform)
        : key(std::move(key)), transform(std::move(transform))
    {
    }
    void apply(KeyValueStore &store) const override
    {
        if (holdsTarget<Source, Target>(key, store))
            return;
        writeStoredValue<Target>(transform(readStoredValue<Source>(key, store)), key, store);
    }
    std::string key;
    std::function<std::optional<Target>(const std::optional<Source> &)> transform;
};

// When both `key1` (as Source1) and `key2` (as Source2) hold usable values, writes
// transform(both) under `newKey` as Target. Both source keys are removed on every path.
template<typename Source1, typename Source2, typename Target>
class MergeTransform : public KeyValueMigrationUpdate {
public:
    MergeTransform(std::string key1, std::string key2, std::string newKey,
                   std::function<Target(const Source1 &, const Source2 &)> transform)
        : key1(std::move(key1)), key2(std::move(key2)), newKey(std::move(newKey)), transform(std::move(transform))
    {
    }
    void apply(KeyValueStore &store) const override
    {
        if (auto a = readStoredValue<Source1>(key1, store)) {
            if (auto b = readStoredValue<Source2>(key2, store))
                writeStoredValue<Target>(std::optional<Target>(transform(*a, *b)), newKey, store);
        }
        store.removeValue(key1);
        store.removeValue(key2);
    }
    std::string key1;
    std::string key2;
    std::string newKey;
    std::function<Target(const Source1 &, const Source2 &)> transform;
};

}  // namespace KeyValueMigrationRules

// An integer enumeration of two cases that became a Boolean: true exactly when the
// stored integer equals `trueRawValue`.
class BinaryEnumToBoolean final : public KeyValueMigrationRules::TransformValue<std::int64_t, bool> {
public:
    BinaryEnumToBoolean(std::string key, std::int64_t trueRawValue);
    std::int64_t trueRawValue;
};

// A three-state integer (0 unknown, 1 no, 2 yes) that became an optional Boolean:
// 2 true, 1 false, anything else (and nothing) removes the key.
class TrinaryToBoolean final : public KeyValueMigrationRules::TransformOptionalValue<std::int64_t, bool> {
public:
    explicit TrinaryToBoolean(std::string key);
};

// The migration of version 5.5: from the small integer enumerations and older key
// names of earlier versions to the keys and types of FotaroSettingsKey.
struct Migration_v5_5 {
    std::vector<std::shared_ptr<const KeyValueMigrationUpdate>> updates() const;
};

// The app's migration history: one entry, version 5.5.
class FotaroMigrations final : public KeyValueMigrationHistory {
public:
    std::map<FotaroVersion, KeyValueMigration> migrations() const override;
};

// Moves every entry of `standard` whose key starts with the defaults-key prefix into
// `suite` under the same key, then removes it from `standard`. Entries without the
// prefix stay, and so do the records the app keeps in the standard defaults (gimbal
// pairing records and announcements, StandardDefaultsRecords.h): they are read from
// there. A null `suite` logs "Could not load shared defaults" and moves nothing.
void moveStandardDefaultsToSuite(platform::defaults::Suite &standard, platform::defaults::Suite *suite);

// The migration step of launch, with its log lines (file-I/O log):
// 1. moveStandardDefaultsToSuite(standardDefaults, sharedSuite);
// 2. "Running migrations from v<from> to v<to> (last: <last>)...", from being the
//    stored last app version ("AppVersionInfo") or "0.0.0", last the stored last
//    migration ("LastPreferencesMigration") or "nil"; a stored version that is not
//    numeric (FotaroVersion::isNumeric) reads as none;
// 3. performMigrations of `history` on `store`; a fresh store (neither a last app
//    version nor a last migration stored) has nothing to migrate and runs none;
// 4. stores `currentVersion` as the last migration, unless the stored one is later:
//    the last-migration version never goes down, so running an older build does
//    not make a later update run migrations again. A fresh store records the
//    newest migration's version when it is later than `currentVersion`: its
//    values are written by this app and must never go through older rules;
// 5. "Ran migrations for: <versions joined by ", ">".
// Gives the versions applied.
std::vector<FotaroVersion> runMigrations(KeyValueStore &store, const FotaroVersion &currentVersion,
                                         platform::defaults::Suite &standardDefaults,
                                         platform::defaults::Suite *sharedSuite,
                                         const KeyValueMigrationHistory &history);

}  // namespace app
