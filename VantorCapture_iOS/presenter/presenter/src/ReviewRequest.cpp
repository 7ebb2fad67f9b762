/*
 * Decides whether to ask for a store review and remembers when it did. The due check looks at the
 * hardware, the version last asked about and the days since then, and hands over to
 * requestStoreReview, which still insists on enough captures. The date and version stored there
 * are what the next due check reads.
 */
#include <App/Presenter/ReviewRequest.h>

#include <VantorAppKit/PushNotifications.h>

#include <cmath>

namespace app {

namespace {

constexpr std::int64_t kCapturesBeforeReview = 20;
constexpr int kDaysBetweenReviews = 6;  // more than this many whole days

}  // namespace

int daysSince(Date date, Date now)
{
    const double days = (now.secondsSinceReferenceDate - date.secondsSinceReferenceDate) / 86400.0;
    // -1 is below any waiting time, so an unusable date does not lead to a request.
    if (!std::isfinite(days))
        return -1;
    // Clamped first, since casting a double outside int's range is undefined.
    return int(std::trunc(std::clamp(days, -1e9, 1e9)));
}

bool requestStoreReview(KeyValueAppSettingsProvider &settings, const FotaroVersion &running, Date now,
                        appkit::ReviewPrompter &prompter)
{
    auto &general = settings.general();
    if (general.captureCountSinceFirstLaunchOrLastCrash() < kCapturesBeforeReview)
        return false;
    prompter.requestReview();
    general.setLastReviewRequestDate(now);
    general.setReviewRequestedVersion(running);
    return true;
}

bool requestStoreReviewIfDue(KeyValueAppSettingsProvider &settings, const FotaroVersion &running, Date now,
                             appkit::ReviewPrompter &prompter)
{
    if (settings.hardware().voltshellExists())
        return false;
    auto &general = settings.general();
    const auto kind = FotaroVersion::updateKind(general.reviewRequestedVersion(), running);
    const auto last = general.lastReviewRequestDate();
    if (!last)
        return requestStoreReview(settings, running, now, prompter);
    const bool newerRelease = kind == VersionUpdateKind::minorUpdate || kind == VersionUpdateKind::majorUpdate;
    // Part days do not count: 6.9 days gives 6 and waits, 7.0 passes.
    if (newerRelease && daysSince(*last, now) > kDaysBetweenReviews)
        return requestStoreReview(settings, running, now, prompter);
    return false;
}

bool requestStoreReviewIfDue(KeyValueAppSettingsProvider &settings, const FotaroVersion &running)
{
    return requestStoreReviewIfDue(settings, running, Date::fromTimePoint(std::chrono::system_clock::now()),
                                   *appkit::ReviewPrompter::shared());
}

}  // namespace app
