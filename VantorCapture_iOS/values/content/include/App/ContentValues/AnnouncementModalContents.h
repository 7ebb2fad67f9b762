#pragma once
// What one announcement card shows: the remote announcements' cards and the pages of
// the new-feature lists share it. Pages read from a page list never carry the coupon
// fields.

#include <optional>
#include <string>

namespace app {

struct AnnouncementModalContents {
    std::string campaignName;
    // The image's path (a file of the app's content folder); none: no image.
    std::optional<std::string> image;
    std::optional<std::string> surtitle;
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> buttonTitle;
    std::optional<std::string> buttonUrl;
    std::optional<std::string> copyCouponText;
    std::optional<std::string> couponCode;
    std::optional<std::string> expirationText;

    friend bool operator==(const AnnouncementModalContents &, const AnnouncementModalContents &) = default;
};

}  // namespace app
