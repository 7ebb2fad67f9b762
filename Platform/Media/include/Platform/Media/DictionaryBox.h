#pragma once
// A JSON dictionary (the image properties of StillImage.h, the writer settings of
// AssetWriter.h) kept as a member of a struct that many units see: encode options,
// photo settings, delivered photos, a recorder's track settings. The dictionary is
// held on the heap and made, copied and compared in this library, so that only the
// units that read or build it need JSON's whole definition (<nlohmann/json.hpp>), not
// every unit that includes the struct.
//
// It converts to and from the dictionary; `[key]`, `contains`, `value`, `empty`,
// `is_object` and `is_null` reach it directly, `json()` all of it.
// `{{"Orientation", 6}, {"{GPS}", gps}}` makes an object, as it does for the
// dictionary itself; any other braced list does not compile. Default: null.
//
// Thread rules: a plain value.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace platform::media {

class DictionaryBox {
public:
    // One entry of a braced object ({"key", value}).
    struct Entry {
        std::string key;
        const nlohmann::json &value;
    };

    DictionaryBox();
    DictionaryBox(std::nullptr_t) : DictionaryBox() {}
    DictionaryBox(const nlohmann::json &value);
    DictionaryBox(nlohmann::json &&value);
    DictionaryBox(std::initializer_list<Entry> entries);
    DictionaryBox(const DictionaryBox &other);
    DictionaryBox(DictionaryBox &&other);
    DictionaryBox &operator=(const DictionaryBox &other);
    DictionaryBox &operator=(DictionaryBox &&other) noexcept;
    ~DictionaryBox();

    const nlohmann::json &json() const { return *json_; }
    nlohmann::json &json() { return *json_; }
    operator const nlohmann::json &() const { return *json_; }
    operator nlohmann::json &() { return *json_; }

    nlohmann::json &operator[](const std::string &key);
    const nlohmann::json &operator[](const std::string &key) const;
    bool contains(const std::string &key) const;
    nlohmann::json value(const std::string &key, const nlohmann::json &fallback) const;
    bool empty() const;
    bool is_object() const;  // the dictionary's own spellings
    bool is_null() const;

    bool operator==(const DictionaryBox &other) const;
    bool operator==(const nlohmann::json &other) const;

private:
    std::unique_ptr<nlohmann::json> json_;  // never null
};

}  // namespace platform::media
