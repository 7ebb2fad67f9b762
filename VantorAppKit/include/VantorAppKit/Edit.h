#pragma once
// A clip edit: what the user decided about one clip (trim, slow-motion range,
// mute, picture transform with crop and preview values, look), or about a whole
// project (the full-clip edit, whose asset is a composition of the project).
//
// An Edit is shared by reference and never changed in place apart from its
// asset: every change makes a new one (make) or a copy with some fields
// replaced (copy). Times are in the asset's own time; the slow-motion range too
// (not relative to start).
//
// Stored form (keys in this order; absent optionals as null, "url" left out):
//   {"startTime": time, "endTime": time, "slowMoRange": range|null, "mute": bool,
//    "transform": [a,b,c,d,tx,ty]|null, "previewScale": number,
//    "previewTranslation": [x,y], "cropSize": [w,h]|null, "filter": look|null,
//    "url": "file:///…" (file-backed assets only)}
// Reading: "mute", "previewScale" and "previewTranslation" are required; any
// other missing or damaged key takes its default (start zero, end the duration
// of the asset read from "url" or zero, no range, transform, crop or look).
//
// Thread rules: the fields are immutable apart from `asset`, which only the
// owner of the edit changes.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include <VantorAppKit/Asset.h>
#include <VantorAppKit/Filter.h>
#include <VantorAppKit/Geometry.h>
#include <VantorAppKit/MediaTime.h>
#include <VantorAppKit/TimeCoding.h>

namespace appkit {

// The fields of an edit that a change gives; an absent one keeps the default
// (make) or the copied value (copy).
struct EditFields {
    std::optional<MediaTime> start;
    std::optional<MediaTime> end;
    std::optional<TimeRange> slowMoRange;
    std::optional<bool> mute;
    std::optional<AffineTransform> transform;
    std::optional<double> previewScale;
    std::optional<Point> previewTranslation;
    std::optional<Size> cropSize;
    std::optional<FilterInfo> filter;
};

// `base` with every field that `changes` gives replaced.
EditFields withChanges(EditFields base, const EditFields &changes);

class Edit {
public:
    // A new edit of `asset`: start zero, end the asset's duration (zero without
    // an asset), preview scale 1, translation (0, 0), not muted, nothing else.
    static std::shared_ptr<Edit> make(std::shared_ptr<Asset> asset, const EditFields &fields = {});
    // A copy of `edit` (with its asset) in which every given field replaces the
    // copied one. It cannot clear an optional field.
    static std::shared_ptr<Edit> copy(const Edit &edit, const EditFields &fields = {});

    const std::shared_ptr<Asset> &asset() const { return asset_; }
    void setAsset(std::shared_ptr<Asset> asset) { asset_ = std::move(asset); }
    const MediaTime &start() const { return start_; }
    const MediaTime &end() const { return end_; }
    // start to end.
    TimeRange trimmedRange() const { return TimeRange::fromStartEnd(start_, end_); }
    const std::optional<TimeRange> &slowMoRange() const { return slowMoRange_; }
    bool mute() const { return mute_; }
    const std::optional<AffineTransform> &transform() const { return transform_; }
    double previewScale() const { return previewScale_; }
    const Point &previewTranslation() const { return previewTranslation_; }
    const std::optional<Size> &cropSize() const { return cropSize_; }
    const std::optional<FilterInfo> &filter() const { return filter_; }

    // Every field as a change would give it.
    EditFields fields() const;

private:
    Edit() = default;
    std::shared_ptr<Asset> asset_;
    MediaTime start_ = MediaTime::zero();
    MediaTime end_ = MediaTime::zero();
    std::optional<TimeRange> slowMoRange_;
    bool mute_ = false;
    std::optional<AffineTransform> transform_;
    double previewScale_ = 1.0;
    Point previewTranslation_;
    std::optional<Size> cropSize_;
    std::optional<FilterInfo> filter_;
};

// The record of an edit. Fails on a number that is not finite or a file URL
// that cannot be formed.
std::expected<nlohmann::ordered_json, EncodingError> toJson(const Edit &edit);

struct EditReadOptions {
    // Take this asset instead of opening one on "url" (a project places its
    // clips itself and never opens what a stored edit names).
    std::optional<std::shared_ptr<Asset>> asset;
};
std::expected<std::shared_ptr<Edit>, DecodingError> editFromJson(const nlohmann::json &json,
                                                                 const EditReadOptions &options = {});

// "file://" and the absolute path, percent-encoded; and back (none for anything
// that is not an absolute file URL).
std::string fileURLString(const std::filesystem::path &path);
std::optional<std::filesystem::path> pathFromFileURL(std::string_view url);

}  // namespace appkit
