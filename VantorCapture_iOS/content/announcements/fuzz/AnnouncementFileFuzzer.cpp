// The announcement file reader on arbitrary bytes, and the rules over what it read.
// Checked, for every file it accepts: the stored form reads back as the same record;
// a file written from the record's typed fields reads back as the same record (no
// member is lost or changed on the way in); setting a member to what it holds changes
// nothing; the date rules and the offer window run on the file's own dates.
#include <App/Announcements/AnnouncementFeed.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

using Json = nlohmann::json;

void require(bool ok)
{
    if (!ok)
        std::abort();
}

using Optional = std::optional<std::string> app::AnnouncementFields::*;
constexpr std::pair<const char *, Optional> kOptionalTexts[] = {
    {"startDate", &app::AnnouncementFields::startDate},
    {"endDate", &app::AnnouncementFields::endDate},
    {"couponCode", &app::AnnouncementFields::couponCode},
    {"bannerDescription", &app::AnnouncementFields::bannerDescription},
    {"modalImageFileName2x", &app::AnnouncementFields::modalImageFileName2x},
    {"modalImageFileName3x", &app::AnnouncementFields::modalImageFileName3x},
    {"modalSurtitle", &app::AnnouncementFields::modalSurtitle},
    {"modalButtonTitle", &app::AnnouncementFields::modalButtonTitle},
    {"modalButtonUrl", &app::AnnouncementFields::modalButtonUrl},
    {"modalCopyCouponText", &app::AnnouncementFields::modalCopyCouponText},
    {"modalExpirationText", &app::AnnouncementFields::modalExpirationText},
};

// A feed file carrying exactly the typed fields.
std::string fileOf(const app::AnnouncementFields &f)
{
    Json j = {{"id", f.id},
              {"campaignName", f.campaignName},
              {"bannerImageFileName2x", f.bannerImageFileName2x},
              {"bannerImageFileName3x", f.bannerImageFileName3x},
              {"bannerHeadlineText", f.bannerHeadlineText},
              {"bannerTitle", f.bannerTitle},
              {"bannerSubtitle", f.bannerSubtitle},
              {"modalTitle", f.modalTitle},
              {"modalDescription", f.modalDescription}};
    if (f.devicesCompatibility)
        j["devicesCompatibility"] = *f.devicesCompatibility;
    if (f.displayOnLaunch)
        j["displayOnLaunch"] = *f.displayOnLaunch;
    for (const auto &[key, member] : kOptionalTexts)
        if (const auto &value = f.*member)
            j[key] = *value;
    return j.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    auto record = app::decodeAnnouncementFile({reinterpret_cast<const char *>(data), size});
    if (!record)
        return 0;
    require(!record->seen && !record->altStartDate && !record->altEndDate);

    // The stored form (as the settings suite keeps it) reads back whole.
    const auto stored = app::announcementFromJson(Json::parse(app::toJson(*record).dump()));
    require(stored && *stored == *record);

    const auto f = app::fields(*record);
    auto again = app::decodeAnnouncementFile(fileOf(f));
    require(again && *again == *record);
    require(app::withField(*record, "modalTitle", f.modalTitle) == *record);
    for (const auto &[key, member] : kOptionalTexts)
        require(app::withField(*record, key, f.*member) == *record);

    for (const double now : {-1e9, 0.0, 7.6e8, 4e9}) {
        (void)app::isWithinDateWindow(*record, now);
        (void)app::hasEnded(*record, now);
    }
    (void)app::fitsDevice(*record, "iPhone 15 Pro");
    (void)app::isPlainImageName(f.bannerImageFileName3x);
    const auto start = f.startDate ? app::parseInternetDate(*f.startDate) : std::nullopt;
    const auto end = f.endDate ? app::parseInternetDate(*f.endDate) : std::nullopt;
    if (start && end) {
        const auto offer = app::withOfferWindow(*record, *start, *end);
        require(offer.altStartDate == start);
        require(offer.contents.id == record->contents.id);
    }
    return 0;
}
