#pragma once
// The remembered cases: identifier → name, kept in the standard settings under
// "__<prefix>.caseconnector.storedperipheralskey" (a dictionary of upper-case UUID
// text to name), written whole on every change.
//
// Thread rules: used on the connector queue only.

#include <VantorCaseConnector/Profile.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace caseconnector {

std::string storedPeripheralsKey();

class PeripheralStore {
public:
    PeripheralStore() = default;
    // Replaces the map with the stored one; an absent or empty entry changes nothing.
    // Keys that are not UUID text are skipped.
    void loadPeripherals();
    std::optional<std::string> get(const BluetoothUUID &identifier) const;
    // A name stores it, none removes the identifier; either way the map is written.
    void set(const BluetoothUUID &identifier, std::optional<std::string> name);
    bool containsUUID(const BluetoothUUID &identifier) const;
    std::vector<BluetoothUUID> UUIDs() const;
    std::vector<std::string> names() const;
    const std::map<BluetoothUUID, std::string> &storedPeripherals() const { return stored_; }

private:
    void save() const;
    std::map<BluetoothUUID, std::string> stored_;
};

}  // namespace caseconnector
