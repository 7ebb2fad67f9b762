#pragma once
// The remembered gimbals: system identifier → name when it last connected, kept in
// the standard settings under "com.vantor.capture.vantorosmo" as a dictionary of
// upper-case UUID text to name, written whole on every change.
//
// Thread rules: every member may be called from any thread (a mutex guards the map).

#include <Platform/Bluetooth/Bluetooth.h>
#include <Platform/Defaults/Suite.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace osmo {

class Peripheral;

std::string storedPeripheralKey();

class PeripheralStore {
public:
    // Loads the stored map from `suite`.
    explicit PeripheralStore(std::shared_ptr<platform::defaults::Suite> suite);

    // The peripheral's current name under its identifier (added or replaced), saved.
    void save(const Peripheral &peripheral);
    // Its entry removed, if any; saved either way.
    void remove(const Peripheral &peripheral);
    std::vector<platform::bluetooth::UUID> UUIDs() const;
    bool containsUUID(const platform::bluetooth::UUID &identifier) const;
    std::optional<std::string> get(const platform::bluetooth::UUID &identifier) const;
    // A name stores it, none removes the identifier; either way the map is saved.
    void set(const platform::bluetooth::UUID &identifier, std::optional<std::string> name);
    std::map<platform::bluetooth::UUID, std::string> storedPeripherals() const;

private:
    // Replaces the map with the stored one; an absent or empty entry changes nothing.
    // Keys that are not 36-character UUID text, and a second key naming the same
    // identifier, are skipped; values that are not texts are kept as their text form.
    void loadPeripherals();
    void savePeripherals();

    std::shared_ptr<platform::defaults::Suite> suite_;
    mutable std::mutex mutex_;
    std::map<platform::bluetooth::UUID, std::string> storedPeripherals_;
};

}  // namespace osmo
