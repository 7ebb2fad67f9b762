#pragma once
// A simulated phone on a manual clock, installed as the capture backend.

#include <Platform/Capture/Backend.h>
#include <Platform/Capture/Device.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

namespace capture_test {

using namespace platform::capture;
using platform::media::Time;

class SimulatedPhone : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_ = std::make_shared<platform::dispatch::ManualClock>(
            platform::dispatch::Clock::TimePoint(std::chrono::hours(1)));
        platform::dispatch::setClock(clock_);
        backend_ = simulated::SimulatedBackend::make(model());
        setBackend(backend_);
    }
    void TearDown() override
    {
        setBackend(nullptr);
        backend_.reset();
        platform::dispatch::setClock(nullptr);
    }
    virtual std::string model() const { return "iPhone14,2"; }

    std::shared_ptr<Device> device(const std::string &id) const { return backend_->device(model() + ":" + id); }

    // Advances the clock and waits until what it fired on the backend has run.
    void advance(std::chrono::milliseconds by)
    {
        clock_->advance(by);
        backend_->waitUntilIdle();
    }

    // Runs `change` on the device under its configuration lock.
    template<typename F>
    void locked(Device &device, F change)
    {
        ASSERT_TRUE(device.lockForConfiguration());
        change();
        device.unlockForConfiguration();
    }

    std::shared_ptr<platform::dispatch::ManualClock> clock_;
    std::shared_ptr<simulated::SimulatedBackend> backend_;
};

}  // namespace capture_test
