#pragma once
// What one announcement card shows: the remote announcements' cards and the pages of
// the new-feature lists share it. Pages read from a page list never carry the coupon
// fields.

#include <optional>
#include <string>

namespace app {

struct AnnouncementModalContents {
    std::string campaignName = {};
    // The image's path (a file of the app's content folder); none: no image.
    std::optional<std::string> image = std::nullopt;
    std::optional<std::string> surtitle = std::nullopt;
    std::string title = {};
    std::optional<std::string> description = std::nullopt;
    std::optional<std::string> buttonTitle = std::nullopt;
    std::optional<std::string> buttonUrl = std::nullopt;
    std::optional<std::string> copyCouponText = std::nullopt;
    std::optional<std::string> couponCode = std::nullopt;
    std::optional<std::string> expirationText = std::nullopt;

    friend bool operator==(const AnnouncementModalContents &, const AnnouncementModalContents &) = default;
};

}  // namespace app
