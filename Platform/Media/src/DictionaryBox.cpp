/*
 * Keeps one nlohmann::json on the heap and forwards lookups, tests and comparisons to it. Each
 * constructor allocates the value and assignment writes into the existing one, so json_ is never
 * null and the methods use it unchecked. A default-built box holds JSON null, which becomes an
 * object at the first write through operator[].
 */
#include <Platform/Media/DictionaryBox.h>

#include <nlohmann/json.hpp>

namespace platform::media {

DictionaryBox::DictionaryBox() : json_(std::make_unique<nlohmann::json>()) {}
DictionaryBox::DictionaryBox(const nlohmann::json &value)
    : json_(std::make_unique<nlohmann::json>(value))
{
}
DictionaryBox::DictionaryBox(nlohmann::json &&value)
    : json_(std::make_unique<nlohmann::json>(std::move(value)))
{
}
// Starts from an object, so an empty list gives {} and not null. The last of two entries with the
// same key wins.
DictionaryBox::DictionaryBox(std::initializer_list<Entry> entries)
    : json_(std::make_unique<nlohmann::json>(nlohmann::json::object()))
{
    for (const Entry &entry : entries)
        (*json_)[entry.key] = entry.value;
}
DictionaryBox::DictionaryBox(const DictionaryBox &other)
    : json_(std::make_unique<nlohmann::json>(*other.json_))
{
}
// The moved-from box keeps a dictionary of its own (null), so that it stays usable.
DictionaryBox::DictionaryBox(DictionaryBox &&other)
    : json_(std::make_unique<nlohmann::json>(std::move(*other.json_)))
{
}
DictionaryBox &DictionaryBox::operator=(const DictionaryBox &other)
{
    *json_ = *other.json_;
    return *this;
}
DictionaryBox &DictionaryBox::operator=(DictionaryBox &&other) noexcept
{
    *json_ = std::move(*other.json_);
    return *this;
}
DictionaryBox::~DictionaryBox() = default;

nlohmann::json &DictionaryBox::operator[](const std::string &key) { return (*json_)[key]; }
// Inserts nothing: the key has to exist, so ask contains() first.
const nlohmann::json &DictionaryBox::operator[](const std::string &key) const { return (*json_)[key]; }
bool DictionaryBox::contains(const std::string &key) const { return json_->contains(key); }
nlohmann::json DictionaryBox::value(const std::string &key, const nlohmann::json &fallback) const
{
    // Throws nlohmann's type_error when the box holds no object, null included; the fallback
    // covers only a missing key.
    return json_->value(key, fallback);
}
bool DictionaryBox::empty() const { return json_->empty(); }
bool DictionaryBox::is_object() const { return json_->is_object(); }
bool DictionaryBox::is_null() const { return json_->is_null(); }
bool DictionaryBox::operator==(const DictionaryBox &other) const
{
    return *json_ == *other.json_;
}
bool DictionaryBox::operator==(const nlohmann::json &other) const { return *json_ == other; }

}  // namespace platform::media
