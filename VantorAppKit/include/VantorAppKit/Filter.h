#pragma once
// Looks: what a look offers the editing kit (Filter), the small stored reference
// to a look that clip edits keep (FilterInfo), and the lookup from reference to
// look (FilterProvider), which whoever embeds the editor supplies.
//
// Stored form of a FilterInfo (keys in this order):
//   {"name": text, "identifier": upper-case UUID (only when present),
//    "intensity": number, "isPreapplied": boolean}
// Reading: "identifier" holding a UUID (either case) gives the identifier and
// the name from "name". Otherwise the reference has no identifier and its name
// is "identifier" when that is a text (the oldest form, in which it carried the
// name), else "name" (what the writer gives a reference without identifier, so
// that such a look survives a save). "intensity" and "isPreapplied" are required.
//
// Thread rules: FilterInfo is a plain value. Looks and providers say their own.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <Platform/Media/PixelBuffer.h>
#include <VantorAppKit/Geometry.h>
#include <VantorAppKit/MediaTime.h>
#include <VantorAppKit/TimeCoding.h>
#include <VantorAppKit/UUID.h>
#include <VantorAppKit/VideoComposition.h>

namespace appkit {

class Asset;
class EditedVideo;
class WatermarkElement;

struct FilterInfo {
    std::string name;
    std::optional<UUID> identifier;
    double intensity = 0;
    bool isPreapplied = false;

    bool operator==(const FilterInfo &) const = default;
};

std::expected<nlohmann::ordered_json, EncodingError> toJson(const FilterInfo &info);
std::expected<FilterInfo, DecodingError> filterInfoFromJson(const nlohmann::json &json);

class Filter {
public:
    virtual ~Filter() = default;
    virtual UUID identifier() const = 0;
    virtual std::string name() const = 0;
    virtual double intensity() const = 0;
    virtual void setIntensity(double intensity) = 0;
    // A composition that renders the asset's frames with the look, the transform
    // applied to the picture and the overlay drawn over every frame; none when
    // the look gives none.
    virtual std::optional<VideoComposition> videoComposition(const std::shared_ptr<Asset> &asset,
                                                              std::optional<AffineTransform> transform,
                                                              const Image &overlayImage, const EditedVideo &video,
                                                              std::optional<MediaTime> frameDuration) = 0;
    // The image with the look applied; null when the look cannot be applied.
    virtual Image outputImage(const Image &image) = 0;
    virtual FilterInfo info() const = 0;
    virtual std::vector<std::shared_ptr<WatermarkElement>> watermarks() const = 0;
    // The current playback rate: 1 at normal speed, the slow-motion rate inside
    // a slow-motion range.
    virtual void setRenderSpeed(float rate) = 0;
};

class FilterProvider {
public:
    virtual ~FilterProvider() = default;
    // The look the reference names, or null.
    virtual std::shared_ptr<Filter> filter(const FilterInfo &info) = 0;
};

// The first frame of an asset (time zero) as an upright image that fits in
// 1000 x 1000 pixels, with the look applied: none, pre-applied, unknown to the
// provider or unable to render gives the plain frame. Null when the asset has
// no decodable first frame. `size` has no influence. Blocks the calling thread.
Image thumbnail(const Asset &asset, std::optional<Size> size, const std::optional<FilterInfo> &filterInfo,
                FilterProvider *filterProvider);
Image thumbnail(const Asset &asset, std::optional<Size> size, Filter &filter);
// The frame shown at `time`, upright, scaled down to fit in maxSide x maxSide
// pixels; null over a gap or when it cannot be decoded. Blocks the calling thread.
Image frameImage(const Asset &asset, const MediaTime &time, double maxSide);

}  // namespace appkit
