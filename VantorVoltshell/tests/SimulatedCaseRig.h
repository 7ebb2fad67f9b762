#pragma once
// What the rigs of both accessory-port cases share: a simulated case on a
// pseudo-terminal reached through the real serial session, a manual clock, a port
// list that holds the case's port once plugged in, an accessory manager with the
// case's USB ids and settings in memory.

#include <VantorVoltshell/Log.h>

#include <Platform/Accessory/Accessory.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace voltshell::testing {

template<typename SimulatedCase>
struct SimulatedCaseRig {
    SimulatedCaseRig(typename SimulatedCase::Config config, std::uint16_t vendor, std::uint16_t product,
                     std::string name, std::string protocol)
        : vendorId(vendor), productId(product)
    {
        Log::sharedInstance().setPrinting(false);
        platform::dispatch::setClock(clock);
        auto made = SimulatedCase::make(std::move(config));
        EXPECT_TRUE(made) << made.error().text();
        simCase = std::move(*made);
        auto source = std::make_unique<platform::accessory::StaticPortSource>();
        ports = source.get();
        platform::accessory::AccessoryModel model;
        model.vendorId = vendor;
        model.productId = product;
        model.name = std::move(name);
        model.protocolStrings = {std::move(protocol)};
        manager = platform::accessory::AccessoryManager::make({model}, std::move(source));
    }
    ~SimulatedCaseRig()
    {
        platform::dispatch::MainQueue::drain();
        platform::dispatch::setClock(nullptr);
    }

    void plugIn() { ports->add(simCase->port(vendorId, productId)); }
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

    std::uint16_t vendorId, productId;
    std::shared_ptr<platform::dispatch::ManualClock> clock = std::make_shared<platform::dispatch::ManualClock>();
    std::unique_ptr<SimulatedCase> simCase;
    platform::accessory::StaticPortSource *ports = nullptr;
    std::shared_ptr<platform::accessory::AccessoryManager> manager;
    std::shared_ptr<platform::defaults::MemorySuite> defaults = std::make_shared<platform::defaults::MemorySuite>();
};

}  // namespace voltshell::testing
