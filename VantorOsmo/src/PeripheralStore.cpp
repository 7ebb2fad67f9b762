/*
 * Remembers peripherals across runs as a map from identifier to name, kept in a defaults suite
 * under one key. The constructor loads the map, queries answer from memory, and each change goes
 * through set, which updates memory and then rewrites the stored dictionary. The mutex guards the
 * map and is not held during suite calls.
 */
#include <VantorOsmo/PeripheralStore.h>

#include <VantorOsmo/Peripheral.h>

namespace osmo {

namespace bt = platform::bluetooth;
namespace defaults = platform::defaults;

// Loading and saving share this key; changing it would leave existing entries unread.
std::string storedPeripheralKey()
{
    return "com.vantor.capture.vantorosmo";
}

PeripheralStore::PeripheralStore(std::shared_ptr<defaults::Suite> suite) : suite_(std::move(suite))
{
    loadPeripherals();
}

namespace {
// The text form of a stored value that is not a text.
std::string textOf(const defaults::Value &v)
{
    if (const auto *s = v.string())
        return *s;
    if (auto i = v.integer())
        return std::to_string(*i);
    if (auto b = v.boolean())
        return *b ? "1" : "0";
    if (auto r = v.real())
        return std::to_string(*r);
    return "";
}
}  // namespace

void PeripheralStore::loadPeripherals()
{
    auto value = suite_->object(storedPeripheralKey());
    const auto *dict = value ? value->dictionary() : nullptr;
    // A missing value, one that is not a dictionary, or an empty one leaves the map untouched.
    if (!dict || dict->empty())
        return;
    std::map<bt::UUID, std::string> loaded;
    for (const auto &[key, v] : *dict) {
        auto id = bt::UUID::parse(key);
        // The full form has 32 hex digits and 4 hyphens, 36 characters. A short form such as
        // "180a" is skipped even if it parses.
        if (!id || key.size() != 36)
            continue;  // not written by the link: not an identifier
        loaded.emplace(*id, textOf(v));  // a second spelling of the same identifier is skipped
    }
    // The map is built aside and moved in under the lock, so readers do not see it half loaded.
    std::lock_guard lock(mutex_);
    storedPeripherals_ = std::move(loaded);
}

// Copies the map under the lock and writes after releasing it. The whole dictionary is replaced,
// so entries skipped during loading disappear from the suite at the next save.
void PeripheralStore::savePeripherals()
{
    defaults::Value::Dictionary dict;
    {
        std::lock_guard lock(mutex_);
        for (const auto &[id, name] : storedPeripherals_)
            dict.emplace(id.fullString(), defaults::Value(name));
    }
    // The suite writes through to its file at once.
    (void)suite_->set(storedPeripheralKey(), defaults::Value(std::move(dict)));
}

void PeripheralStore::save(const Peripheral &peripheral)
{
    set(peripheral.cbPeripheral()->identifier(), peripheral.name());
}

void PeripheralStore::remove(const Peripheral &peripheral)
{
    set(peripheral.cbPeripheral()->identifier(), std::nullopt);
}

// A name adds or overwrites the entry, nullopt erases it. The inner scope ends the lock before
// savePeripherals takes the same mutex. Erasing an unknown identifier changes nothing in memory
// but still writes.
void PeripheralStore::set(const bt::UUID &identifier, std::optional<std::string> name)
{
    {
        std::lock_guard lock(mutex_);
        if (name)
            storedPeripherals_[identifier] = std::move(*name);
        else
            storedPeripherals_.erase(identifier);
    }
    savePeripherals();
}

std::vector<bt::UUID> PeripheralStore::UUIDs() const
{
    std::lock_guard lock(mutex_);
    std::vector<bt::UUID> out;
    for (const auto &[id, name] : storedPeripherals_)
        out.push_back(id);
    return out;
}

bool PeripheralStore::containsUUID(const bt::UUID &identifier) const
{
    std::lock_guard lock(mutex_);
    return storedPeripherals_.count(identifier) != 0;
}

std::optional<std::string> PeripheralStore::get(const bt::UUID &identifier) const
{
    std::lock_guard lock(mutex_);
    if (auto it = storedPeripherals_.find(identifier); it != storedPeripherals_.end())
        return it->second;
    return std::nullopt;
}

// Returns a copy, so callers can iterate without the lock and do not see later changes.
std::map<bt::UUID, std::string> PeripheralStore::storedPeripherals() const
{
    std::lock_guard lock(mutex_);
    return storedPeripherals_;
}

}  // namespace osmo
