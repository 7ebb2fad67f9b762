#pragma once
// The messages the app's loggers wrote since a test step began.

#include <chrono>
#include <string>
#include <vector>

#include <Platform/Log/Log.h>

class LogCapture {
public:
    LogCapture() { platform::log::LogStore::currentProcess().clear(); }

    // Messages of loggers whose subsystem ends with ".<area>" ("fileIO", "lockScreen").
    std::vector<std::string> messages(const std::string &area) const
    {
        std::vector<std::string> out;
        const std::string suffix = "." + area;
        auto entries = platform::log::LogStore::currentProcess().entries(
            start_, [&](const platform::log::Entry &e) { return e.subsystem.ends_with(suffix); });
        for (const auto &e : entries.value_or(std::vector<platform::log::Entry>{}))
            out.push_back(e.message);
        return out;
    }

private:
    std::chrono::system_clock::time_point start_ = std::chrono::system_clock::now() - std::chrono::seconds(1);
};
