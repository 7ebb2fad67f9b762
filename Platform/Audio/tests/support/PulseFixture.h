#pragma once
// Test support: a test with a PulseAudio server of its own (see PulseServer.h)
// in a short folder, named in PULSE_SERVER while the test runs; the test is
// skipped where pulseaudio cannot start.

#include <gtest/gtest.h>

#include <Testing/ShortFolder.h>

#include "PulseServer.h"

namespace audiotest {

class PulseFixture : public ::testing::Test {
protected:
    // With the speaker's tone or without it. Skips (check IsSkipped()) without a server.
    void startServer(const char *prefix, bool tone)
    {
        // A short folder: the server's socket is made inside.
        folder_ = testing_support::makeShortFolder(prefix, std::string("native").size());
        ASSERT_FALSE(folder_.empty());
        server_.emplace(folder_, tone);
        if (!server_->unavailableReason().empty())
            GTEST_SKIP() << server_->unavailableReason();
        use_.emplace(server_->address());
    }
    void TearDown() override
    {
        use_.reset();
        server_.reset();
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
    std::optional<PulseServer> server_;
    std::optional<UsePulseServer> use_;
};

}  // namespace audiotest
