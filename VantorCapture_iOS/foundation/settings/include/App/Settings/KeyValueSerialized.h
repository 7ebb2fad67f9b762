#pragma once
// One stored setting: a raw key on a store, read and written through Serializable.
//
// Reads never fail: nothing stored, a value of another type or one that does not
// decode reads as the default (KeyValueSerialized) or none
// (KeyValueOptionalSerialized); the stored value stays as it is. Nothing is cached.
// The objects hold no lock: two writers of one key race, the last write wins.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <App/Settings/KeyValueStore.h>
#include <App/Settings/Serializable.h>

namespace app {

using SerializationTypeDictionary = std::map<std::string, SerializationType, std::less<>>;

// Lists keys with their current stored values and their stored types.
class KeyValueReflectable {
public:
    virtual ~KeyValueReflectable() = default;
    virtual SerializedDictionary serializedValues() const = 0;
    virtual SerializationTypeDictionary serializationTypes() const = 0;
};

// The stored type of T.
template<typename T>
constexpr SerializationType serializationTypeOf()
{
    return SerializationTraits<typename Serializable<T>::SerializedType>::type;
}

template<typename T>
std::optional<T> readStoredValue(std::string_view key, const KeyValueStore &store)
{
    using S = typename Serializable<T>::SerializedType;
    auto stored = store.value(key, serializationTypeOf<T>());
    if (!stored)
        return std::nullopt;
    auto s = SerializationTraits<S>::fromValue(*stored);
    if (!s)
        return std::nullopt;
    return Serializable<T>::deserialize(*s);
}

template<typename T>
void writeStoredValue(const std::optional<T> &value, std::string_view key, KeyValueStore &store)
{
    using S = typename Serializable<T>::SerializedType;
    std::optional<SerializedValue> stored;
    if (value)
        stored = SerializationTraits<S>::toValue(Serializable<T>::serialized(*value));
    store.set(std::move(stored), serializationTypeOf<T>(), key);
}

template<typename T>
class KeyValueSerialized final : public KeyValueReflectable {
public:
    KeyValueSerialized(std::string key, T defaultValue, std::shared_ptr<KeyValueStore> store)
        : key_(std::move(key)), defaultValue_(std::move(defaultValue)), store_(std::move(store))
    {
    }

    const std::string &key() const { return key_; }
    const T &defaultValue() const { return defaultValue_; }

    T get() const { return readStoredValue<T>(key_, *store_).value_or(defaultValue_); }
    void set(const T &value) const { writeStoredValue<T>(std::optional<T>(value), key_, *store_); }

    SerializedDictionary serializedValues() const override
    {
        using S = typename Serializable<T>::SerializedType;
        SerializedDictionary out;
        out.emplace(key_, SerializationTraits<S>::toValue(Serializable<T>::serialized(get())));
        return out;
    }
    SerializationTypeDictionary serializationTypes() const override { return {{key_, serializationTypeOf<T>()}}; }

private:
    std::string key_;
    T defaultValue_;
    std::shared_ptr<KeyValueStore> store_;
};

template<typename T>
class KeyValueOptionalSerialized final : public KeyValueReflectable {
public:
    KeyValueOptionalSerialized(std::string key, std::shared_ptr<KeyValueStore> store)
        : key_(std::move(key)), store_(std::move(store))
    {
    }

    const std::string &key() const { return key_; }

    std::optional<T> get() const { return readStoredValue<T>(key_, *store_); }
    // None removes the key.
    void set(const std::optional<T> &value) const { writeStoredValue<T>(value, key_, *store_); }

    SerializedDictionary serializedValues() const override
    {
        using S = typename Serializable<T>::SerializedType;
        SerializedDictionary out;
        if (auto v = get())
            out.emplace(key_, SerializationTraits<S>::toValue(Serializable<T>::serialized(*v)));
        return out;
    }
    SerializationTypeDictionary serializationTypes() const override { return {{key_, serializationTypeOf<T>()}}; }

private:
    std::string key_;
    std::shared_ptr<KeyValueStore> store_;
};

// Merges the answers of several reflectables, in order (a later key replaces an
// earlier one).
SerializedDictionary mergedSerializedValues(const std::vector<const KeyValueReflectable *> &parts);
SerializationTypeDictionary mergedSerializationTypes(const std::vector<const KeyValueReflectable *> &parts);

}  // namespace app
