#include <VantorAppKit/Analytics.h>

#include <cstdio>

namespace appkit {

ErrorEvent::ErrorEvent(const std::error_code &error) : ErrorEvent(error.message()) {}

ErrorEvent::ErrorEvent(const std::string &description)
    : parameters_(std::map<std::string, AnalyticsValue>{{"description", description}})
{
}

void Analytics::configure() { analyticsProvider_->configure(); }

void Analytics::log(const AnalyticsEvent &event)
{
    const auto name = event.name();
    analyticsProvider_->logEvent(name, event.parameters());
}

void Analytics::logError(const ErrorEvent &event) { log(static_cast<const AnalyticsEvent &>(event)); }

void Analytics::logError(const std::error_code &error) { logError(ErrorEvent(error)); }

void Analytics::log(const std::optional<DurationEvent> &event, DurationEvent::Clock::time_point now)
{
    if (!event) {
        std::fputs("Attempting to log event that hasn't been started\n", stdout);
        std::fflush(stdout);
        return;
    }
    const double seconds = event->duration(now);
    analyticsProvider_->logEvent(event->name(), std::map<std::string, AnalyticsValue>{{event->durationKey(), seconds}});
}

void Analytics::set(const UserProperty &property) { analyticsProvider_->setUserProperty(property.value, property.name); }

}  // namespace appkit
