/*
 * Keeps a map from peripheral identifier to name and mirrors it to the user defaults under one
 * key. loadPeripherals replaces the map with the stored dictionary, and each set writes the whole
 * map back. Load before the first set, or that write replaces stored entries that were never read.
 */
#include <VantorCaseConnector/PeripheralStore.h>

#include <VantorCaseConnector/Environment.h>
#include <VantorCaseConnector/Log.h>

namespace caseconnector {

std::string storedPeripheralsKey()
{
    return "__" + std::string(kMakerIdentifierPrefix) + ".caseconnector.storedperipheralskey";
}

void PeripheralStore::loadPeripherals()
{
    auto value = standardDefaults()->object(storedPeripheralsKey());
    const auto *dict = value ? value->dictionary() : nullptr;
    // A missing, empty or wrongly typed value leaves the current map untouched.
    if (!dict || dict->empty())
        return;
    std::map<BluetoothUUID, std::string> loaded;
    for (const auto &[key, v] : *dict) {
        auto id = BluetoothUUID::parse(key);
        // Only the 36-character dashed form is taken, so a shorter key is skipped even if it
        // parses. A skipped entry disappears from the defaults at the next save.
        if (!id || key.size() != 36) {
            LogWarn("skipping stored case with an identifier that is not a UUID: " + key);
            continue;
        }
        // Numbers are kept as text. Other types become an empty name, so the identifier stays
        // remembered.
        if (const auto *s = v.string())
            loaded[*id] = *s;
        else if (auto i = v.integer())
            loaded[*id] = std::to_string(*i);
        else
            loaded[*id] = "";
    }
    stored_ = std::move(loaded);
}

std::optional<std::string> PeripheralStore::get(const BluetoothUUID &identifier) const
{
    if (auto it = stored_.find(identifier); it != stored_.end())
        return it->second;
    return std::nullopt;
}

void PeripheralStore::set(const BluetoothUUID &identifier, std::optional<std::string> name)
{
    // nullopt forgets the peripheral, whereas an empty string keeps it with an empty name.
    if (name)
        stored_[identifier] = *name;
    else
        stored_.erase(identifier);
    save();
}

bool PeripheralStore::containsUUID(const BluetoothUUID &identifier) const
{
    return stored_.count(identifier) != 0;
}

std::vector<BluetoothUUID> PeripheralStore::UUIDs() const
{
    std::vector<BluetoothUUID> out;
    // names walks the same map in the same order, so both results match index by index if no
    // change happens in between.
    for (auto &[id, name] : stored_)
        out.push_back(id);
    return out;
}

std::vector<std::string> PeripheralStore::names() const
{
    std::vector<std::string> out;
    for (auto &[id, name] : stored_)
        out.push_back(name);
    return out;
}

void PeripheralStore::save() const
{
    platform::defaults::Value::Dictionary dict;
    for (auto &[id, name] : stored_)
        dict.emplace(id.fullString(), platform::defaults::Value(name));
    // A failed write is only logged. The change stays in memory, and the next set writes the full
    // map again.
    if (auto r = standardDefaults()->set(storedPeripheralsKey(), platform::defaults::Value(std::move(dict))); !r)
        LogError("could not store the remembered cases: " + r.error().text());
}

}  // namespace caseconnector
