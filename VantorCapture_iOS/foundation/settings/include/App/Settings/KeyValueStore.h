#pragma once
// The settings store: typed and untyped reads and writes of raw keys.
//
// Two implementations: UserDefaultsKeyValueStore over a defaults suite (every key
// gets the defaults-key prefix; the app group's shared suite in the app), and
// InMemoryKeyValueStore (the settings of the lock-screen capture context, tests).
// Writes report nothing: a failure to persist is logged to the file-I/O log.
//
// Thread rules: every member may be called from any thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <App/Settings/SerializationType.h>

namespace platform::defaults {
class Suite;
}

namespace app {

// The prefix of every settings key in a suite: the organisation's reverse-domain
// name followed by ".userdefaults.". The app and its extensions share it.
inline constexpr std::string_view kDefaultsKeyPrefix = "com.vantor.userdefaults.";
// The app group shared by the app and its extensions; its container holds the
// settings suite (named after the group) and the preset files.
inline constexpr std::string_view kAppGroupIdentifier = "group.com.vantor.capture";
// The name of the app's standard defaults (its bundle identifier).
inline constexpr std::string_view kStandardDefaultsName = "com.vantor.capture";

using SerializedDictionary = std::map<std::string, SerializedValue, std::less<>>;

class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    // Stores `value` (of serialisation type `type`) under `key`; none removes it.
    virtual void set(std::optional<SerializedValue> value, SerializationType type, std::string_view key) = 0;
    // The value under `key` when it is of `type` (conforms()), else none.
    virtual std::optional<SerializedValue> value(std::string_view key, SerializationType type) const = 0;
    // Untyped: stores whatever property-list value is given; none removes.
    virtual void setAny(std::optional<SerializedValue> value, std::string_view key) = 0;
    virtual std::optional<SerializedValue> anyValue(std::string_view key) const = 0;
    virtual void removeValue(std::string_view key) = 0;
    // Stores every entry.
    virtual void setValues(const SerializedDictionary &values) = 0;
};

class UserDefaultsKeyValueStore final : public KeyValueStore {
public:
    explicit UserDefaultsKeyValueStore(std::shared_ptr<platform::defaults::Suite> suite,
                                       std::string keyPrefix = std::string(kDefaultsKeyPrefix));

    const std::shared_ptr<platform::defaults::Suite> &suite() const { return suite_; }
    const std::string &keyPrefix() const { return prefix_; }

    void set(std::optional<SerializedValue> value, SerializationType type, std::string_view key) override;
    std::optional<SerializedValue> value(std::string_view key, SerializationType type) const override;
    void setAny(std::optional<SerializedValue> value, std::string_view key) override;
    std::optional<SerializedValue> anyValue(std::string_view key) const override;
    void removeValue(std::string_view key) override;
    // One change of the suite for all entries.
    void setValues(const SerializedDictionary &values) override;

private:
    std::string storedKey(std::string_view key) const;

    std::shared_ptr<platform::defaults::Suite> suite_;
    std::string prefix_;
};

class InMemoryKeyValueStore final : public KeyValueStore {
public:
    InMemoryKeyValueStore();
    ~InMemoryKeyValueStore() override;

    // Called with the raw key after a change (see each operation), on the writing
    // thread, with the store's recursive lock held: it may use the store.
    void setOnChange(std::function<void(std::string_view key)> onChange);

    // Stores and calls onChange unless the old value (read as `type`) equals the new
    // one. None removes the entry, whatever its type, and calls onChange when there
    // was one.
    void set(std::optional<SerializedValue> value, SerializationType type, std::string_view key) override;
    std::optional<SerializedValue> value(std::string_view key, SerializationType type) const override;
    // Stores a present value and calls onChange; an absent value leaves the entry as it is.
    void setAny(std::optional<SerializedValue> value, std::string_view key) override;
    std::optional<SerializedValue> anyValue(std::string_view key) const override;
    // Removes the entry and calls onChange, whether or not it was there.
    void removeValue(std::string_view key) override;
    // Merges `values` in; onChange is not called.
    void setValues(const SerializedDictionary &values) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Process-wide stores, created on first use.
struct UserDefaultsKeyValueConfiguration {
    // The store over the app group's shared suite (sharedSettingsSuite()).
    static std::shared_ptr<KeyValueStore> store();
};
struct InMemoryKeyValueConfiguration {
    static std::shared_ptr<InMemoryKeyValueStore> store();
};

// The app group's shared settings suite and the app's standard defaults, files in
// the app group's container (Platform/Defaults). Faults of either file (a corrupt
// file set aside, a failed write) are logged to the file-I/O log. Created once per
// process, on first use; XDG_DATA_HOME is read then.
std::shared_ptr<platform::defaults::Suite> sharedSettingsSuite();
std::shared_ptr<platform::defaults::Suite> standardDefaults();

}  // namespace app
