#pragma once
// An environment variable set (or, with null, unset) until the end of the scope, when
// what it held before is put back: a case that changes HOME, XDG_* or the app's
// settings leaves the next case of the program the surroundings it started with.

#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support {

class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const char *value) : name_(std::move(name))
    {
        if (const char *previous = std::getenv(name_.c_str()))
            saved_ = previous;
        set(value);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment() { set(saved_ ? saved_->c_str() : nullptr); }
    void set(const char *value)
    {
        if (value)
            ::setenv(name_.c_str(), value, 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace testing_support
