#pragma once
// A simulated battery case on a pseudo-terminal, reached through the real serial
// session: a manual clock, a port list holding the case's port, an accessory
// manager with the case's USB ids, settings in memory and a smoothing of its own.

#include <VantorVoltshell/CaseValues.h>
#include <VantorVoltshell/Log.h>

#include <Platform/Accessory/Accessory.h>
#include <Platform/Accessory/SimulatedBatteryCase.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

namespace voltshell::testing {

inline constexpr std::uint16_t kVendor = 0x1209;
inline constexpr std::uint16_t kProduct = 0x5643;
inline const std::string kProtocol = "com.vantor.voltshell";

struct CaseRig {
    explicit CaseRig(platform::accessory::SimulatedBatteryCase::Config config = {})
    {
        Log::sharedInstance().setPrinting(false);
        platform::dispatch::setClock(clock);
        auto made = platform::accessory::SimulatedBatteryCase::make(config);
        EXPECT_TRUE(made) << made.error().text();
        simCase = std::move(*made);
        auto source = std::make_unique<platform::accessory::StaticPortSource>();
        ports = source.get();
        platform::accessory::AccessoryModel model;
        model.vendorId = kVendor;
        model.productId = kProduct;
        model.name = "Battery Case";
        model.protocolStrings = {kProtocol};
        manager = platform::accessory::AccessoryManager::make({model}, std::move(source));
        smoothing.setDefaults(defaults);
    }
    ~CaseRig()
    {
        platform::dispatch::MainQueue::drain();
        platform::dispatch::setClock(nullptr);
    }

    void plugIn() { ports->add(simCase->port(kVendor, kProduct)); }
    // The notification is handled before the call returns.
    void unplug()
    {
        ports->remove(simCase->devicePath());
        platform::dispatch::MainQueue::drain();
    }
    std::shared_ptr<platform::accessory::Accessory> accessory() { return manager->connectedAccessories().at(0); }

    // Pumps the main queue until `done` holds (the case answers on its own thread).
    static bool pumpUntil(const std::function<bool()> &done) { return platform::dispatch::MainQueue::runUntil(done); }
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        platform::dispatch::MainQueue::drain();
    }
    // Packets of the app that the case received with this command byte.
    std::size_t commandsReceived(std::uint8_t command) const
    {
        std::size_t n = 0;
        for (const auto &p : simCase->receivedPackets())
            n += p.size() >= 2 && p[0] == 0xA2 && p[1] == command;
        return n;
    }

    std::shared_ptr<platform::dispatch::ManualClock> clock = std::make_shared<platform::dispatch::ManualClock>();
    std::unique_ptr<platform::accessory::SimulatedBatteryCase> simCase;
    platform::accessory::StaticPortSource *ports = nullptr;
    std::shared_ptr<platform::accessory::AccessoryManager> manager;
    std::shared_ptr<platform::defaults::MemorySuite> defaults = std::make_shared<platform::defaults::MemorySuite>();
    BatterySmoothing smoothing;
};

}  // namespace voltshell::testing
