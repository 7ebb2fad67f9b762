#pragma once
// When the camera screen asks for a store review: not while a battery case is known,
// not before 20 captures since the first launch or the last crash, and, once a request
// is stored, only 7 days or more after it and for a newer minor or major version. A
// request stores its date and the running version whether or not the platform shows
// anything (the desktop's prompter records the request and shows nothing).
//
// Thread rules: the main thread.

#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/FotaroVersion.h>
#include <App/Settings/SerializationType.h>

#include <chrono>

namespace appkit {
class ReviewPrompter;
}

namespace app {

// Whole days from `date` to `now` (negative when `date` lies ahead).
int daysSince(Date date, Date now);

// Runs the rules above; true when the prompter was asked.
bool requestStoreReviewIfDue(KeyValueAppSettingsProvider &settings, const FotaroVersion &running, Date now,
                             appkit::ReviewPrompter &prompter);
// The same now, with the process's prompter.
bool requestStoreReviewIfDue(KeyValueAppSettingsProvider &settings, const FotaroVersion &running);

// The request itself: nothing below 20 captures; else the prompt, then the date and
// the version stored.
bool requestStoreReview(KeyValueAppSettingsProvider &settings, const FotaroVersion &running, Date now,
                        appkit::ReviewPrompter &prompter);

}  // namespace app
