/*
 * Carries settings between the app and its lock screen extension as a context: a dictionary of
 * values plus an optional set of modified keys. The app side makes a context without a modified
 * set; the lock screen side loads it into memory, records the keys that change, and makes a
 * context that lists them. syncFromLockedCaptureContext then applies only the listed keys to the
 * app's settings and replaces the context with a fresh one. Excluded keys are filtered out
 * whenever a context is made, and again when the app applies one.
 */
#include <App/Settings/LockScreenSettings.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <App/Coding/JSONCoding.h>
#include <Platform/Defaults/PropertyList.h>

#include "SettingsLog.h"

namespace app {

// CodableSerializationTypeDictionary ----------------------------------------------

namespace {

// The value in its JSON form, or none when it has none (an entry that is skipped):
// texts must be UTF-8, which the JSON writer would otherwise throw on.
std::optional<nlohmann::json> encodeValue(const SerializedValue &value)
{
    using T = SerializedValue::Type;
    switch (value.type()) {
    case T::string:
        if (!platform::defaults::isStorableText(*value.string()))
            return std::nullopt;
        return nlohmann::json(*value.string());
    case T::boolean: return nlohmann::json(*value.boolean());
    case T::integer: return nlohmann::json(*value.integer());
    case T::real: return jsonNumber(*value.real());
    // JSON has no byte type, so data travels as base64 text and only the key's declared type tells
    // it from a string when decoding.
    case T::data: return nlohmann::json(base64Encoded(*value.data()));
    case T::date: return jsonNumber(value.date()->secondsSinceReferenceDate);
    case T::array: {
        nlohmann::json items = nlohmann::json::array();
        for (const SerializedValue &item : *value.array()) {
            auto j = encodeValue(item);
            // One unsuitable item rejects the whole array instead of shortening it: an array
            // holding "a" and a nested array has no JSON form at all. An empty array is kept.
            if (!j || j->is_array())
                return std::nullopt;  // arrays hold one level of scalars
            items.push_back(std::move(*j));
        }
        return items;
    }
    case T::dictionary: return std::nullopt;
    }
    return std::nullopt;
}

// The kind decides how to read the JSON, since a number may stand for an integer, a real or a
// date, and a string for text or data. A mismatch gives nullopt, with no conversion between kinds.
std::optional<SerializedValue> decodeScalar(const nlohmann::json &j, SerializationKind kind)
{
    switch (kind) {
    case SerializationKind::string:
        if (j.is_string())
            return SerializedValue(j.get<std::string>());
        return std::nullopt;
    case SerializationKind::boolean:
        if (j.is_boolean())
            return SerializedValue(j.get<bool>());
        return std::nullopt;
    case SerializationKind::integer:
        // Numbers above the signed 64-bit maximum are refused before the signed read below, which
        // would otherwise change them: 9223372036854775808 would come out negative.
        if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        // False for a number written with a fraction, so 1 is accepted as an integer but 1.0 is
        // not. The real kinds accept both.
        if (j.is_number_integer())
            return SerializedValue(j.get<std::int64_t>());
        return std::nullopt;
    case SerializationKind::float32:
        // The range test comes before the cast, because converting a double beyond float's range
        // is undefined; 1e39 is refused. The value is then rounded to float precision but kept as
        // a double.
        if (j.is_number() && std::abs(j.get<double>()) <= std::numeric_limits<float>::max())
            return SerializedValue(double(float(j.get<double>())));
        return std::nullopt;
    case SerializationKind::float64:
        if (j.is_number())
            return SerializedValue(j.get<double>());
        return std::nullopt;
    case SerializationKind::data:
        if (j.is_string()) {
            if (auto bytes = base64Decoded(j.get<std::string>()))
                return SerializedValue(std::move(*bytes));
        }
        return std::nullopt;
    case SerializationKind::date:
        if (j.is_number())
            return SerializedValue(Date{j.get<double>()});
        return std::nullopt;
    }
    return std::nullopt;
}

// Array items must all be of the declared kind; a single mismatch rejects the array, so a reader
// never gets one with items missing.
std::optional<SerializedValue> decodeValue(const nlohmann::json &j, SerializationType type)
{
    if (!type.isArray)
        return decodeScalar(j, type.kind);
    if (!j.is_array())
        return std::nullopt;
    SerializedValue::Array items;
    for (const nlohmann::json &item : j) {
        auto v = decodeScalar(item, type.kind);
        if (!v)
            return std::nullopt;
        items.push_back(std::move(*v));
    }
    return SerializedValue(std::move(items));
}

}  // namespace

// Entries without a JSON form are left out silently, and the rest are still written.
nlohmann::json CodableSerializationTypeDictionary::toJson() const
{
    nlohmann::json out = nlohmann::json::object();
    for (const auto &[key, value] : dict) {
        if (!platform::defaults::isStorableText(key))
            continue;
        if (auto j = encodeValue(value))
            out[key] = std::move(*j);
    }
    return out;
}

// valueType supplies the type for each key, as the JSON does not carry it. Only a document that is
// not an object fails; an unknown key or a malformed value is logged and skipped, so one bad entry
// does not cost the others.
Decoded<CodableSerializationTypeDictionary> CodableSerializationTypeDictionary::fromJson(const nlohmann::json &json,
                                                                                        ValueType valueType)
{
    if (!json.is_object())
        return std::unexpected(DecodingError{DecodingError::Kind::typeMismatch, "", "expected an object"});
    SerializedDictionary out;
    for (const auto &[key, value] : json.items()) {
        auto type = valueType(key);
        if (!type) {
            settings_log::fileIOError(fmt::format("Could not get type info for key {}", key));
            continue;
        }
        auto decoded = decodeValue(value, *type);
        if (!decoded) {
            settings_log::fileIOError(fmt::format("Ignoring malformed entry for key {}", key));
            continue;
        }
        out.insert_or_assign(key, std::move(*decoded));
    }
    return CodableSerializationTypeDictionary{std::move(out)};
}

// An absent modified set leaves the member out, while an empty set is written as an empty array.
// The difference matters to the reader: the first means no change list exists, the second that
// nothing changed.
nlohmann::json toJson(const LockedCaptureIntentContext &context)
{
    nlohmann::json j;
    j["settings"] = context.settings.toJson();
    if (context.modified) {
        nlohmann::json modified = nlohmann::json::array();
        for (const auto &key : *context.modified)
            if (platform::defaults::isStorableText(key))
                modified.push_back(key);
        j["modified"] = std::move(modified);
    }
    return j;
}

// Stricter than the settings dictionary inside it: a missing "settings", a "modified" that is not
// an array, or an item in it that is not a text fails the whole context. Whether the keys are
// known is left to applyAppContext.
Decoded<LockedCaptureIntentContext> lockedCaptureIntentContextFromJson(const nlohmann::json &json)
{
    auto reader = JsonObjectReader::of(json);
    if (!reader)
        return std::unexpected(reader.error());
    auto settingsJson = reader->member("settings");
    if (!settingsJson)
        return std::unexpected(settingsJson.error());
    auto settings = CodableSerializationTypeDictionary::fromJson(**settingsJson, &AppSettingsTypeKey::valueType);
    if (!settings)
        return std::unexpected(settings.error());
    LockedCaptureIntentContext context{std::move(*settings), std::nullopt};
    if (reader->has("modified")) {
        const nlohmann::json &modified = json.at("modified");
        if (!modified.is_array())
            return std::unexpected(reader->error(DecodingError::Kind::typeMismatch, "modified", "expected an array"));
        std::set<std::string> keys;
        for (const nlohmann::json &k : modified) {
            if (!k.is_string())
                return std::unexpected(
                    reader->error(DecodingError::Kind::typeMismatch, "modified", "expected texts"));
            keys.insert(k.get<std::string>());
        }
        context.modified = std::move(keys);
    }
    return context;
}

// The result has two levels: an error means the read failed, an empty optional that there is no
// context. This store never gives the error. The caller gets a copy, so a later update does not
// affect it.
std::expected<std::optional<LockedCaptureIntentContext>, std::string> InMemoryLockedCaptureAppContextStore::read()
{
    std::lock_guard lock(mutex_);
    return context_;
}

std::expected<void, std::string> InMemoryLockedCaptureAppContextStore::update(const LockedCaptureIntentContext &c)
{
    std::lock_guard lock(mutex_);
    context_ = c;
    return {};
}

// Roots ----------------------------------------------------------------------------

const std::set<FotaroSettingsKey> &appContextExcludedKeys()
{
    using K = FotaroSettingsKey;
    // Keys that stay with the app. A key added here is dropped from contexts made on either side,
    // and a lock screen change to it is refused.
    static const std::set<FotaroSettingsKey> keys = {
        K::osmoDoubleZoomAction,       K::osmoSingleZoomAction,      K::hasSeenBluetoothMenu,
        K::previouslyConnectedToOsmo,  K::vantorCaseExists,          K::voltshellExists,
        K::zentrixExists,              K::zentrixOpensApp,           K::showVoltshellFirmwareUpdate,
        K::showZentrixFirmwareUpdate,  K::customPhotoDirectory,      K::customVideoDirectory,
        K::customSlowShutterDirectory, K::customTimelapseDirectory,  K::perModeCustomDirectories,
        K::globalCustomDirectory,      K::autoConnectExternalStorage, K::activeLUT,
        K::limitCleanFeedResolution,   K::cleanFeedEnabled,
    };
    return keys;
}

namespace {

// A name that matches no settings key counts as not excluded, so a caller that must reject unknown
// names needs its own check, as applyAppContext has.
bool isExcluded(std::string_view rawKey)
{
    auto key = fotaroSettingsKeyFromRawValue(rawKey);
    return key && appContextExcludedKeys().contains(*key);
}

}  // namespace

UserDefaultsAppSettingsProvider::UserDefaultsAppSettingsProvider(std::shared_ptr<KeyValueStore> store)
    : KeyValueAppSettingsProvider(std::move(store))
{
}

// The modified set is left empty of any value, not set to an empty list, because this is a
// snapshot for the lock screen. Applying such a context back to the app does nothing.
LockedCaptureIntentContext UserDefaultsAppSettingsProvider::makeAppContext() const
{
    SerializedDictionary values = serializedValues();
    std::erase_if(values, [](const auto &entry) { return isExcluded(entry.first); });
    return LockedCaptureIntentContext{{std::move(values)}, std::nullopt};
}

// The modified set drives the loop, not the settings. With values for "VideoBitrate" and
// "AVCaptureFlashMode" but only the latter listed, the bitrate is left alone. Each refused key is
// logged and skipped, and the remaining ones are still applied.
void UserDefaultsAppSettingsProvider::applyAppContext(const SerializedDictionary &settings,
                                                      const std::optional<std::set<std::string>> &modified)
{
    if (!modified)
        return;
    for (const std::string &key : *modified) {
        const auto type = AppSettingsTypeKey::valueType(key);
        if (!type) {
            settings_log::lockScreenError(fmt::format("Ignoring lock screen change of unknown key {}", key));
            continue;
        }
        if (isExcluded(key)) {
            settings_log::lockScreenError(fmt::format("Ignoring lock screen change of {}: not shared with it", key));
            continue;
        }
        // A listed key without a value means it was removed on the lock screen, so it is removed
        // here too.
        auto it = settings.find(key);
        if (it == settings.end()) {
            store()->removeValue(key);
            continue;
        }
        // setAny stores whatever it is given, so the type has to be checked first; otherwise a
        // mismatched value would replace a good one and then read as missing.
        if (!conforms(it->second, *type)) {
            settings_log::lockScreenError(fmt::format("Ignoring lock screen change of {}: a {} is not a {}", key,
                                                      platform::defaults::typeName(it->second.type()), name(*type)));
            continue;
        }
        store()->setAny(it->second, key);
    }
}

// Shared between the provider and the store's callback. The mutex guards both fields, and may be
// taken while the store's lock is held, so never call the store while holding it.
struct LockScreenAppSettingsProvider::Changes {
    mutable std::mutex mutex;
    bool save = true;
    std::set<std::string> keys;
};

LockScreenAppSettingsProvider::LockScreenAppSettingsProvider(std::shared_ptr<InMemoryKeyValueStore> store)
    : KeyValueAppSettingsProvider(store), changes_(std::make_shared<Changes>()), memory_(std::move(store))
{
    // The callback captures the shared Changes instead of this, so it owns what it touches. A
    // store has one callback, so a second provider on the same store would take over the first
    // one's recording.
    memory_->setOnChange([changes = changes_](std::string_view key) {
        std::lock_guard lock(changes->mutex);
        if (changes->save)
            changes->keys.insert(std::string(key));
    });
}

LockScreenAppSettingsProvider::~LockScreenAppSettingsProvider()
{
    // The store may outlive the provider; clearing the callback ends recording into its Changes.
    memory_->setOnChange({});
}

bool LockScreenAppSettingsProvider::saveChangesToAppContext() const
{
    std::lock_guard lock(changes_->mutex);
    return changes_->save;
}

// Affects later changes only. Keys recorded before saving was switched off stay in the set.
void LockScreenAppSettingsProvider::setSaveChangesToAppContext(bool save)
{
    std::lock_guard lock(changes_->mutex);
    changes_->save = save;
}

std::set<std::string> LockScreenAppSettingsProvider::modifiedKeys() const
{
    std::lock_guard lock(changes_->mutex);
    return changes_->keys;
}

// Always sets modified, even if it is empty. A key removed on the lock screen appears there but
// not among the values, which is how the app learns of the removal.
LockedCaptureIntentContext LockScreenAppSettingsProvider::makeAppContext() const
{
    // What the app does not share with the lock screen never goes back either.
    auto values = serializedValues();
    std::erase_if(values, [](const auto &entry) { return isExcluded(entry.first); });
    auto modified = modifiedKeys();
    std::erase_if(modified, [](const std::string &key) { return isExcluded(key); });
    return LockedCaptureIntentContext{{std::move(values)}, std::move(modified)};
}

// Loads through setValues, which does not run the callback, so these values do not count as
// modified. Keys missing from settings keep their present value in memory.
void LockScreenAppSettingsProvider::applyAppContext(const SerializedDictionary &settings,
                                                    const std::optional<std::set<std::string>> &)
{
    memory_->setValues(settings);
}

// Returns true when the context listed at least one modified key, whether or not the tree accepted
// it. A failed read and an absent context both return false and leave everything untouched.
bool syncFromLockedCaptureContext(AppContextTransitioning &tree, LockedCaptureAppContextStore &context)
{
    auto read = context.read();
    if (!read || !*read)
        return false;
    const LockedCaptureIntentContext &current = **read;
    settings_log::lockScreenNotice("Syncing settings from lock screen extension");
    // The changes go in before the new context is made, so that it already contains them. With
    // UserDefaultsAppSettingsProvider as the tree, the new context has no modified set, and a
    // second sync does not apply the same changes again.
    tree.applyAppContext(current.settings.dict, current.modified);
    (void)context.update(tree.makeAppContext());
    // current refers to the local read result, so this still sees the old list after the update.
    return current.modified && !current.modified->empty();
}

}  // namespace app
