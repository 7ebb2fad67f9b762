/*
 * Builds announcement pages from property lists, and supplies one page that needs no list. load
 * fetches the bytes and passes them to read, which stops at the first unusable key; load then
 * reduces the error to log lines and an empty result. newFeaturePromos builds on load and may
 * append the stored offer. Images are resolved while pages are built, so they come from the
 * content folder in force at that moment.
 */
#include <App/OnboardingContent/OnboardingContent.h>

#include "ContentFiles.h"

#include <App/Announcements/AnnouncementHandler.h>
#include <App/Announcements/AnnouncementViews.h>
#include <App/Logging/OSLogging.h>
#include <App/OnboardingContent/ContentResources.h>

namespace app {

namespace {

// Lists write an absent part as an empty text, and this turns it into an unset field. Titles do
// not pass through here, so an empty title stays an empty string.
std::optional<std::string> unlessEmpty(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

}  // namespace

std::expected<NewFeaturePages, ContentReadError> OnboardingContent::read(std::span<const std::uint8_t> bytes)
{
    using namespace content_files;
    auto root = rootDictionary(bytes);
    if (!root)
        return std::unexpected(root.error());
    auto listTitle = text(*root, "Onboarding Title");
    if (!listTitle)
        return std::unexpected(listTitle.error());
    // The order fixes the indexes used below, from 0 for "Title" to 5 for "ButtonURL"; a change
    // here must be matched in the page loop.
    const char *const arrayKeys[] = {"Title", "Surtitle", "ImageName", "Description", "ButtonTitle", "ButtonURL"};
    std::vector<std::vector<std::string>> arrays;
    for (const char *key : arrayKeys) {
        auto values = texts(*root, key);
        if (!values)
            return std::unexpected(values.error());
        arrays.push_back(std::move(*values));
    }
    // The titles alone set the number of pages. With 3 titles and 2 button addresses the error
    // reads "ButtonURL: 2 entries for 3 titles", while surplus entries in a longer array are
    // ignored. No titles at all gives an empty list, not an error.
    const std::size_t count = arrays[0].size();
    // Entry i of every array belongs to page i: a shorter array leaves pages without
    // their parts, so the list is refused rather than read past its end.
    for (std::size_t k = 1; k < arrays.size(); ++k)
        if (arrays[k].size() < count)
            return std::unexpected(ContentReadError{ContentReadError::Kind::badValue,
                                                    std::string(arrayKeys[k]) + ": " + std::to_string(arrays[k].size()) +
                                                        " entries for " + std::to_string(count) + " titles"});
    NewFeaturePages pages;
    pages.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        AnnouncementModalContents page;
        page.campaignName = *listTitle;
        page.title = arrays[0][i];
        page.surtitle = unlessEmpty(arrays[1][i]);
        if (!arrays[2][i].empty())
            if (auto image = contentImage(arrays[2][i]))
                page.image = image->string();
        page.description = unlessEmpty(arrays[3][i]);
        page.buttonTitle = unlessEmpty(arrays[4][i]);
        page.buttonUrl = unlessEmpty(arrays[5][i]);
        pages.push_back(std::move(page));
    }
    return pages;
}

std::optional<NewFeaturePages> OnboardingContent::load(std::string_view plist)
{
    const auto &log = OSLogging::fileIO();
    auto bytes = content_files::readResource(plist);
    // A read failure is carried over into the same result type, so both kinds of failure share the
    // logging below.
    std::expected<NewFeaturePages, ContentReadError> pages =
        bytes ? read(*bytes) : std::expected<NewFeaturePages, ContentReadError>(std::unexpect, bytes.error());
    if (pages)
        return std::move(*pages);
    // Separates a file that gave no dictionary from one whose keys or values were at fault; the
    // exact reason goes only to the debug line.
    const auto kind = pages.error().kind;
    if (kind == ContentReadError::Kind::missingFile || kind == ContentReadError::Kind::notADictionary)
        log.error("Unable to retrieve dictionary for {}.plist", plist);
    else
        log.error("Values unusable from {}.plist", plist);
    log.debug("{}.plist: {}", plist, pages.error().text());
    return std::nullopt;
}

std::optional<NewFeaturePages> OnboardingContent::newFeaturePromos()
{
    auto pages = load("NewFeature_SlowShutter");
    // The stored offer gets a fresh six-day window (and is saved so) even when the
    // pages cannot be read; it only shows after them.
    auto offer = AnnouncementHandler::slowShutterPromo();
    // An empty but readable list still receives the offer.
    if (pages && offer)
        pages->push_back(modalContents(*offer));
    return pages;
}

const NewFeaturePages &OnboardingContent::osmoTroubleshooting()
{
    // Built on the first call and kept, so a content folder set later does not change the image
    // path.
    static const NewFeaturePages pages = [] {
        AnnouncementModalContents page;
        page.campaignName = "Osmo Troubleshooting";
        if (auto image = contentImage("osmo-troubleshooting"))
            page.image = image->string();
        page.surtitle = "OSMO TROUBLESHOOTING";
        page.title = "Make sure Osmo is turned on and in range";
        page.description = "Still having trouble? Press and hold the 'M', 'Record' and 'Trigger' buttons on Osmo to "
                           "reset its Bluetooth connection.";
        return NewFeaturePages{page};
    }();
    return pages;
}

}  // namespace app
