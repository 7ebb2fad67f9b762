/*
 * Tests act through the process-wide session and use `backend_`, the same phone, to force refusals
 * and check what arrived.
 */
#pragma once
// The shared audio session over a fresh simulated phone for each test.

#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>

#include <gtest/gtest.h>

class AudioSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend_ = platform::audio::SimulatedAudioBackend::makePhone();
        platform::audio::AudioSession::sharedInstance().setBackend(backend_);
    }
    // The session outlives the fixture, so it must let go of this test's phone here; `backend_`
    // keeps its own reference until the fixture is destroyed.
    void TearDown() override { platform::audio::AudioSession::sharedInstance().setBackend(nullptr); }
    platform::audio::AudioSession &session() { return platform::audio::AudioSession::sharedInstance(); }
    std::shared_ptr<platform::audio::SimulatedAudioBackend> backend_;
};
