#pragma once
// A folder of its own for each test, removed with everything in it when the test
// ends, and environment changes that are undone when the test ends, so that tests
// running at the same time share nothing and leave nothing behind.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace appkit::testing {

// A new empty folder under the test temporary folder ("<prefix>-XXXXXX").
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string &prefix)
    {
        std::string pattern = (std::filesystem::path(::testing::TempDir()) / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot make a folder like " << pattern;
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path &relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Sets (or, with no value, removes) an environment variable and puts back what
// it held before when it goes out of scope.
class EnvironmentOverride {
public:
    EnvironmentOverride(std::string name, const std::optional<std::string> &value) : name_(std::move(name))
    {
        if (const char *old = std::getenv(name_.c_str()))
            old_ = old;
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ~EnvironmentOverride()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace appkit::testing
