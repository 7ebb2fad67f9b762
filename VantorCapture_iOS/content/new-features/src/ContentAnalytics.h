#pragma once
// One analytics event with one text parameter, both normalised as every event is.

#include <App/Analytics/Analytics.h>
#include <App/Services/OutsideServices.h>

#include <string>
#include <string_view>

namespace app::content_analytics {

inline void send(std::string_view name, std::string_view key, std::string_view value)
{
    if (auto logger = OutsideServices::analytics())
        logger->logEvent(normalize(name), AnalyticsParameters{{normalize(key), AnalyticsValue(normalize(value))}});
}

}  // namespace app::content_analytics
