/*
 * Stores serialized settings by text key, either in a platform defaults suite or in a dictionary
 * in memory. The suite-backed store prefixes each key, passes the call on and logs failures, since
 * its callers get no result. The in-memory store does its work under one lock and reports
 * single-key changes to a callback, which the lock screen provider uses to learn what was
 * modified. The functions at the end hand out one shared suite or store per process.
 */
#include <App/Settings/KeyValueStore.h>

#include <mutex>

#include <fmt/format.h>

#include <Platform/Defaults/Suite.h>

#include "SettingsLog.h"

namespace app {

namespace {

// Success logs nothing. The store methods return void, so this log entry is the only sign their
// callers get of a refused write. The key is logged without its prefix.
void logFailure(std::string_view what, std::string_view key,
                const std::expected<void, platform::defaults::SuiteError> &result)
{
    // A suite that refuses changes because its file cannot be read has reported that
    // once, through its fault handler; each refused change adds nothing to it.
    if (!result && result.error().kind != platform::defaults::SuiteError::Kind::unreadable)
        settings_log::fileIOError(fmt::format("Could not {} settings key {}: {}", what, key, result.error().text()));
}

}  // namespace

// UserDefaultsKeyValueStore -------------------------------------------------

UserDefaultsKeyValueStore::UserDefaultsKeyValueStore(std::shared_ptr<platform::defaults::Suite> suite,
                                                     std::string keyPrefix)
    : suite_(std::move(suite)), prefix_(std::move(keyPrefix))
{
}

std::string UserDefaultsKeyValueStore::storedKey(std::string_view key) const
{
    return prefix_ + std::string(key);
}

// The type is not checked on writing; value does that on reading.
void UserDefaultsKeyValueStore::set(std::optional<SerializedValue> value, SerializationType, std::string_view key)
{
    logFailure("write", key, suite_->set(storedKey(key), std::move(value)));
}

// A stored value of another type reads as nullopt, the same as a missing key. Use anyValue to see
// it regardless of type.
std::optional<SerializedValue> UserDefaultsKeyValueStore::value(std::string_view key, SerializationType type) const
{
    auto v = suite_->object(storedKey(key));
    if (v && conforms(*v, type))
        return v;
    return std::nullopt;
}

void UserDefaultsKeyValueStore::setAny(std::optional<SerializedValue> value, std::string_view key)
{
    logFailure("write", key, suite_->set(storedKey(key), std::move(value)));
}

std::optional<SerializedValue> UserDefaultsKeyValueStore::anyValue(std::string_view key) const
{
    return suite_->object(storedKey(key));
}

void UserDefaultsKeyValueStore::removeValue(std::string_view key)
{
    logFailure("remove", key, suite_->remove(storedKey(key)));
}

// The entries go to the suite in a single call, so there is one result, and a failure is logged
// with the number of keys instead of their names.
void UserDefaultsKeyValueStore::setValues(const SerializedDictionary &values)
{
    std::vector<std::pair<std::string, SerializedValue>> entries;
    entries.reserve(values.size());
    for (const auto &[key, value] : values)
        entries.emplace_back(storedKey(key), value);
    logFailure("write", fmt::format("{} keys", values.size()), suite_->setValues(std::move(entries)));
}

// InMemoryKeyValueStore -----------------------------------------------------

struct InMemoryKeyValueStore::Impl {
    // Recursive because set calls value while already holding it, and because onChange runs under
    // it and may read the store again.
    mutable std::recursive_mutex lock;
    SerializedDictionary dict;  // guarded by lock
    std::function<void(std::string_view)> onChange;

    // Must be called with the lock held. The callback may take further locks of its own, so code
    // holding one of those must not call into the store, or the two orders can deadlock.
    void changed(std::string_view key)
    {
        if (onChange)
            onChange(key);
    }
};

InMemoryKeyValueStore::InMemoryKeyValueStore() : d(std::make_unique<Impl>()) {}
InMemoryKeyValueStore::~InMemoryKeyValueStore() = default;

// There is a single callback: setting one replaces the last, and an empty function turns reporting
// off.
void InMemoryKeyValueStore::setOnChange(std::function<void(std::string_view)> onChange)
{
    std::lock_guard guard(d->lock);
    d->onChange = std::move(onChange);
}

void InMemoryKeyValueStore::set(std::optional<SerializedValue> value, SerializationType type, std::string_view key)
{
    std::lock_guard guard(d->lock);
    if (!value) {
        // None removes whatever is stored, also a value of another type.
        auto it = d->dict.find(key);
        if (it == d->dict.end())
            return;
        d->dict.erase(it);
        d->changed(key);
        return;
    }
    // Writing an equal value is not a change, so the callback stays silent. If the stored value
    // has another type, value returns nullopt, the two differ, and the write goes ahead.
    if (this->value(key, type) == value)
        return;
    d->dict.insert_or_assign(std::string(key), std::move(*value));
    d->changed(key);
}

std::optional<SerializedValue> InMemoryKeyValueStore::value(std::string_view key, SerializationType type) const
{
    std::lock_guard guard(d->lock);
    if (auto it = d->dict.find(key); it != d->dict.end() && conforms(it->second, type))
        return it->second;
    return std::nullopt;
}

// Unlike set, this ignores an empty value instead of removing the key, and it reports a change
// even when the new value equals the old one.
void InMemoryKeyValueStore::setAny(std::optional<SerializedValue> value, std::string_view key)
{
    if (!value)
        return;
    std::lock_guard guard(d->lock);
    d->dict.insert_or_assign(std::string(key), std::move(*value));
    d->changed(key);
}

std::optional<SerializedValue> InMemoryKeyValueStore::anyValue(std::string_view key) const
{
    std::lock_guard guard(d->lock);
    if (auto it = d->dict.find(key); it != d->dict.end())
        return it->second;
    return std::nullopt;
}

void InMemoryKeyValueStore::removeValue(std::string_view key)
{
    std::lock_guard guard(d->lock);
    if (auto it = d->dict.find(key); it != d->dict.end())
        d->dict.erase(it);
    // The callback runs even if the key was not stored, so a removal is recorded either way.
    d->changed(key);
}

// Merges into the dictionary: keys absent from values keep what they have. The callback is not
// run, which lets LockScreenAppSettingsProvider load settings without marking them as modified.
void InMemoryKeyValueStore::setValues(const SerializedDictionary &values)
{
    std::lock_guard guard(d->lock);
    for (const auto &[key, value] : values)
        d->dict.insert_or_assign(key, value);
}

// Configurations ------------------------------------------------------------

namespace {

platform::defaults::FaultHandler logFaults()
{
    return [](const platform::defaults::Fault &fault) { settings_log::fileIOError(fault.text()); };
}

}  // namespace

// The function-local static is initialised once, even with concurrent first calls, so callers
// share one suite object for this file.
std::shared_ptr<platform::defaults::Suite> sharedSettingsSuite()
{
    static const std::shared_ptr<platform::defaults::Suite> suite = std::make_shared<platform::defaults::FileSuite>(
        platform::defaults::suiteFile(platform::defaults::appGroupContainer(kAppGroupIdentifier), kAppGroupIdentifier),
        logFaults());
    return suite;
}

// Lives in the same app group container as the shared suite but under its own name, so the two do
// not share keys.
std::shared_ptr<platform::defaults::Suite> standardDefaults()
{
    static const std::shared_ptr<platform::defaults::Suite> suite = std::make_shared<platform::defaults::FileSuite>(
        platform::defaults::suiteFile(platform::defaults::appGroupContainer(kAppGroupIdentifier),
                                      kStandardDefaultsName),
        logFaults());
    return suite;
}

std::shared_ptr<KeyValueStore> UserDefaultsKeyValueConfiguration::store()
{
    static const std::shared_ptr<KeyValueStore> store =
        std::make_shared<UserDefaultsKeyValueStore>(sharedSettingsSuite());
    return store;
}

std::shared_ptr<InMemoryKeyValueStore> InMemoryKeyValueConfiguration::store()
{
    static const std::shared_ptr<InMemoryKeyValueStore> store = std::make_shared<InMemoryKeyValueStore>();
    return store;
}

}  // namespace app
