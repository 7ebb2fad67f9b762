#pragma once
// The announcement feed's two file formats and the rules every announcement is
// judged by: the list file ({"list": [names…]}), one announcement file (the remote
// contents), the typed fields of a stored announcement, the date window, the end
// test and the offer window.
//
// Dates are seconds since 2001-01-01T00:00:00Z (the stored form's reference date).
//
// Thread rules: every function may be called from any thread.

#include <App/ContentValues/Announcement.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct AnnouncementRetrievalError {
    enum class Kind : std::uint8_t {
        ErrorSerializingJSONObject,
        ErrorCreatingAnnouncementsListFromJSON,
        ErrorCreatingAnnouncementFromJSON,
        ErrorWritingBannerImageToDisk,
        MissingDataInJSONFile,
        ErrorAccessingServer,
        JSONDictionaryIsNil,
        CouldNotRetrieveDocumentsDirectory,
    };
    Kind kind;
    // The underlying error's text (the decoder's, the file system's); may be empty.
    std::string detail;
    std::string text() const;
};

// Feed files larger than this are refused before they are parsed.
inline constexpr std::size_t kMaxAnnouncementFileBytes = 1u << 20;

// The names under "list", in order. Every value of the object must be an array of
// strings; a file without "list" is ErrorCreatingAnnouncementsListFromJSON with no
// detail.
std::expected<std::vector<std::string>, AnnouncementRetrievalError> decodeAnnouncementsList(std::string_view bytes);

// One announcement file as a fresh record (not seen, no alternative dates). The
// required keys must be strings; optional ones may be absent or null, and a value of
// the wrong type fails the record. Unknown keys are dropped.
std::expected<Announcement, AnnouncementRetrievalError> decodeAnnouncementFile(std::string_view bytes);

// The contents of a record, typed. Members of a stored record with the wrong type
// read as absent.
struct AnnouncementFields {
    std::string id;
    std::string campaignName;
    std::optional<std::vector<std::string>> devicesCompatibility;
    std::optional<bool> displayOnLaunch;
    std::optional<std::string> startDate;
    std::optional<std::string> endDate;
    std::optional<std::string> couponCode;
    std::string bannerImageFileName2x;
    std::string bannerImageFileName3x;
    std::string bannerHeadlineText;
    std::string bannerTitle;
    std::string bannerSubtitle;
    std::optional<std::string> bannerDescription;
    std::optional<std::string> modalImageFileName2x;
    std::optional<std::string> modalImageFileName3x;
    std::optional<std::string> modalSurtitle;
    std::string modalTitle;
    std::string modalDescription;
    std::optional<std::string> modalButtonTitle;
    std::optional<std::string> modalButtonUrl;
    std::optional<std::string> modalCopyCouponText;
    std::optional<std::string> modalExpirationText;
};
AnnouncementFields fields(const Announcement &announcement);
// The record with one text member set (none removes it); id and campaignName too.
Announcement withField(Announcement announcement, std::string_view key, std::optional<std::string> value);

// An internet date-time ("2024-11-25T08:00:00Z", "…+01:00"; no fractional seconds),
// as seconds since 2001; anything else is none.
std::optional<double> parseInternetDate(std::string_view text);
// The current time in the same measure.
double referenceSeconds(std::int64_t unixSeconds);

// Whether `now` lies strictly inside the window: the contents' pair when both parse,
// else the alternative pair; neither: false, logged.
bool isWithinDateWindow(const Announcement &announcement, double now);
// Whether `now` is past the end (the contents' end when it parses, else the
// alternative end; neither: false, logged).
bool hasEnded(const Announcement &announcement, double now);
// A copy whose alternative window runs from `start` to 23:59:59 local time on the
// day of `end`, and whose expiration line names that day ("Offer expires 11:59pm PT
// Nov 29, 2024").
Announcement withOfferWindow(const Announcement &announcement, double start, double end);
// The device rule: absent: every device; empty: none; else an exact name match.
bool fitsDevice(const Announcement &announcement, std::string_view modelName);

// The file name of the variant for the screen: the 2x name at scale 2.0 exactly,
// the 3x name at any other.
const std::string &forScale(const std::string &name2x, const std::string &name3x, double scale);
std::optional<std::string> forScale(const std::optional<std::string> &name2x,
                                    const std::optional<std::string> &name3x, double scale);

// Whether a remote image name may name a file of the cache: a plain file name (not
// empty, no "/", no "\\", not "." or "..", no NUL).
bool isPlainImageName(std::string_view name);

}  // namespace app
