#pragma once
// The kit's analytics facade: named events with parameters, error events, timed
// events and user properties, each handed to the one back end the app supplies
// (`AnalyticsProvider`) as one of its three calls. The facade keeps nothing and sends
// nothing itself.
//
// Thread rules: every call runs on the caller's thread and calls the provider there;
// whether the provider takes calls from several threads is its own contract.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

namespace appkit {

// A parameter value: a text or a double-precision number.
using AnalyticsValue = std::variant<std::string, double>;
// An absent map and an empty map are different and are passed on as they are.
using AnalyticsParameters = std::optional<std::map<std::string, AnalyticsValue>>;

class AnalyticsProvider {
public:
    virtual ~AnalyticsProvider() = default;
    virtual void configure() = 0;
    virtual void logEvent(const std::string &name, const AnalyticsParameters &parameters) = 0;
    virtual void setUserProperty(const std::optional<std::string> &value, const std::string &name) = 0;
};

class AnalyticsEvent {
public:
    virtual ~AnalyticsEvent() = default;
    virtual std::string name() const = 0;
    virtual AnalyticsParameters parameters() const = 0;
};

class BasicEvent final : public AnalyticsEvent {
public:
    explicit BasicEvent(std::string name, AnalyticsParameters parameters = std::nullopt)
        : name_(std::move(name)), parameters_(std::move(parameters))
    {
    }
    std::string name() const override { return name_; }
    AnalyticsParameters parameters() const override { return parameters_; }

private:
    std::string name_;
    AnalyticsParameters parameters_;
};

class ErrorEvent final : public AnalyticsEvent {
public:
    // Name "error", parameters {"description": the error's message}.
    explicit ErrorEvent(const std::error_code &error);
    explicit ErrorEvent(const std::string &description);
    std::string name() const override { return name_; }
    AnalyticsParameters parameters() const override { return parameters_; }
    void setName(std::string name) { name_ = std::move(name); }
    void setParameters(AnalyticsParameters parameters) { parameters_ = std::move(parameters); }

private:
    std::string name_ = "error";
    AnalyticsParameters parameters_;
};

// A timed event: its duration is measured afresh from its construction on every read.
class DurationEvent {
public:
    using Clock = std::chrono::steady_clock;
    DurationEvent(std::string name, std::string durationKey, Clock::time_point start = Clock::now())
        : start_(start), durationKey_(std::move(durationKey)), name_(std::move(name))
    {
    }
    const std::string &durationKey() const { return durationKey_; }
    const std::string &name() const { return name_; }
    // Seconds since construction (since `now` when given: tests).
    double duration(Clock::time_point now = Clock::now()) const
    {
        return std::chrono::duration<double>(now - start_).count();
    }

private:
    Clock::time_point start_;
    std::string durationKey_;
    std::string name_;
};

struct UserProperty {
    std::string name;
    std::optional<std::string> value;
};

class Analytics {
public:
    explicit Analytics(std::unique_ptr<AnalyticsProvider> provider) : analyticsProvider_(std::move(provider)) {}

    void configure();
    void log(const AnalyticsEvent &event);
    void logError(const ErrorEvent &event);
    void logError(const std::error_code &error);
    // No event: writes "Attempting to log event that hasn't been started" to standard
    // output and calls nothing. `now` stands for the current time (tests).
    void log(const std::optional<DurationEvent> &event,
             DurationEvent::Clock::time_point now = DurationEvent::Clock::now());
    void set(const UserProperty &property);

private:
    std::unique_ptr<AnalyticsProvider> analyticsProvider_;
};

}  // namespace appkit
