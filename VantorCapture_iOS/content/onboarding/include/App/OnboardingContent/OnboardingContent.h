#pragma once
// The new-feature page lists: property lists of the content folder whose root
// dictionary holds "Onboarding Title" (a text) and the parallel arrays "Title",
// "Surtitle", "ImageName", "Description", "ButtonTitle" and "ButtonURL" (texts;
// entry i belongs to page i, an empty text means none). Every array holds at least
// as many entries as "Title"; a shorter one makes the whole list unusable.
//
// Thread rules: the main thread (the folder setting); read() is a pure function.

#include <App/ContentValues/AnnouncementModalContents.h>
#include <App/OnboardingContent/ContentReadError.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace app {

using NewFeaturePages = std::vector<AnnouncementModalContents>;

struct OnboardingContent {
    // The list `plist` (without ".plist") of the content folder; nothing, with one
    // line on the file log ("Unable to retrieve dictionary for %s.plist", "Values
    // unusable from %s.plist"), when it is missing or unusable.
    static std::optional<NewFeaturePages> load(std::string_view plist);
    // The same from bytes, saying why. Image names are looked up in the content
    // folder (a name without a file gives no image).
    static std::expected<NewFeaturePages, ContentReadError> read(std::span<const std::uint8_t> bytes);

    // The slow-shutter list ("NewFeature_SlowShutter"), then the stored offer
    // "slow-shutter-promo" as one more page when the store keeps one (its offer
    // window starts again now and runs six days, saved).
    static std::optional<NewFeaturePages> newFeaturePromos();
    // The gimbal troubleshooting page (built in).
    static const NewFeaturePages &osmoTroubleshooting();
};

}  // namespace app
