#pragma once
// A simulated second case on a pseudo-terminal, reached through the real serial
// session: a manual clock, a port list holding the case's port, an accessory
// manager with the case's USB ids and settings in memory.

#include <VantorVoltshell/Log.h>

#include <Platform/Accessory/Accessory.h>
#include <Platform/Accessory/SimulatedSecondCase.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

namespace zentrix::testing {

inline constexpr std::uint16_t kVendor = 0x1209;
inline constexpr std::uint16_t kProduct = 0x5644;
inline const std::string kProtocol = "com.vantor.voltshell2";

struct SecondCaseRig {
    explicit SecondCaseRig(platform::accessory::SimulatedSecondCase::Config config = {})
    {
        voltshell::Log::sharedInstance().setPrinting(false);
        platform::dispatch::setClock(clock);
        auto made = platform::accessory::SimulatedSecondCase::make(std::move(config));
        EXPECT_TRUE(made) << made.error().text();
        simCase = std::move(*made);
        auto source = std::make_unique<platform::accessory::StaticPortSource>();
        ports = source.get();
        platform::accessory::AccessoryModel model;
        model.vendorId = kVendor;
        model.productId = kProduct;
        model.name = "Second Case";
        model.protocolStrings = {kProtocol};
        manager = platform::accessory::AccessoryManager::make({model}, std::move(source));
    }
    ~SecondCaseRig()
    {
        platform::dispatch::MainQueue::drain();
        platform::dispatch::setClock(nullptr);
    }

    void plugIn() { ports->add(simCase->port(kVendor, kProduct)); }
    void unplug()
    {
        ports->remove(simCase->devicePath());
        platform::dispatch::MainQueue::drain();
    }
    std::shared_ptr<platform::accessory::Accessory> accessory() { return manager->connectedAccessories().at(0); }

    static bool pumpUntil(const std::function<bool()> &done) { return platform::dispatch::MainQueue::runUntil(done); }
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        platform::dispatch::MainQueue::drain();
    }
    // Commands with this command byte that the case received.
    std::size_t commandsReceived(std::uint8_t command) const
    {
        std::size_t n = 0;
        for (const auto &p : simCase->receivedPackets())
            n += p.size() >= 2 && p[0] == 0xA2 && p[1] == command;
        return n;
    }

    std::shared_ptr<platform::dispatch::ManualClock> clock = std::make_shared<platform::dispatch::ManualClock>();
    std::unique_ptr<platform::accessory::SimulatedSecondCase> simCase;
    platform::accessory::StaticPortSource *ports = nullptr;
    std::shared_ptr<platform::accessory::AccessoryManager> manager;
    std::shared_ptr<platform::defaults::MemorySuite> defaults = std::make_shared<platform::defaults::MemorySuite>();
};

}  // namespace zentrix::testing
