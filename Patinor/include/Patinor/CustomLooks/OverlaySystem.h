#pragma once
// The overlays of one look while it is shown and edited: placement from the stored
// constraints, drag and rotate with snapping to guide lines, hit tests, the jitter,
// the constraints written back after a gesture, and the items handed to the
// compositing filter for each frame (OverlaySystemFilter draws them).
//
// Geometry: picture pixels, origin lower-left, y up; s = min(W, H) / 1080 scales every
// content size (reference units); placements and snap points are fractions of W or H.
// A content at (x, y) is drawn by the transform: scale by s; move by
// ((w − w0) × −s/2, (h − h0) × −s/2); turn by −rotation about (w0·s/2, h0·s/2); move by
// (x + dx + offset.x·W, y + dy − offset.y·H), with (w0, h0) its size at scale 1 and
// (dx, dy) the jitter (uniform in ±5 × jitter on each axis, drawn anew each time).
//
// Snapping: an edge (or the centre) of the moved box within 10·s pixels (strictly) of
// a guide line moves onto it; the first such line of each list is reported.
//
// Thread rules: the locations, start locations and rotations are guarded (a read sees
// every earlier write); everything else belongs to one thread at a time (the editor
// between frames, the renderer during one).

#include <Patinor/CustomLooks/CustomLook.h>
#include <Patinor/CustomLooks/Overlay.h>
#include <Patinor/EffectGraph/SnapPoints.h>
#include <Patinor/SafeContainers.h>

#include <Platform/Media/Time.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace patinor {

struct OverlayPoint {
    double x = 0, y = 0;
    bool operator==(const OverlayPoint &) const = default;
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    OverlayPoint apply(OverlayPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool operator==(const AffineTransform &) const = default;
};

struct OverlayRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool contains(OverlayPoint p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};
// The bounding box of the rectangle (0, 0, w, h) under the transform.
OverlayRect boundingBox(const AffineTransform &transform, OverlaySize size);

struct OverlayColor {
    float red = 0, green = 1, blue = 0, alpha = 1;
};

struct OverlayPair {
    std::shared_ptr<Overlayable> overlayable;
    Overlay::Ptr overlay;
};

struct OverlayItem {
    std::shared_ptr<Overlayable> item;
    bool highlighted = false;
    AffineTransform transform;
    float blurRadius = 0;
};

class OverlaySystem {
public:
    using SnapList = std::vector<HorizontalSnapPoint>;
    // Made once: (0.5 centre), (0.05 leading), (0.95 trailing) / (0.5 centre), (0.05 bottom), (0.95 top).
    static const std::shared_ptr<SafeArray<HorizontalSnapPoint>> &defaultHorizontalSnapPoints();
    static const std::shared_ptr<SafeArray<VerticalSnapPoint>> &defaultVerticalSnapPoints();

    OverlaySystem(const std::optional<OverlayMap> &overlays, std::optional<OverlayColor> snapLineColor,
                  std::optional<OverlayColor> highlightColor, float frameRate);

    OverlaySize videoSize() const { return videoSize_; }
    // Drops every location when the size changes (they are placed again at the next render).
    void setVideoSize(OverlaySize size);
    platform::media::Time currentTime() const { return currentTime_; }
    void setCurrentTime(platform::media::Time time) { currentTime_ = time; }
    OverlayPoint positionOffset() const { return positionOffset_; }
    void setPositionOffset(OverlayPoint offset) { positionOffset_ = offset; }
    bool enableOverlayOffsetting() const { return enableOverlayOffsetting_; }
    void setEnableOverlayOffsetting(bool enable) { enableOverlayOffsetting_ = enable; }
    float frameRate() const { return frameRate_; }
    OverlayColor snapLineColor() const { return snapLineColor_; }
    OverlayColor highlightColor() const { return highlightColor_; }
    // The jitter's random source (tests seed it).
    void setRandomSeed(std::uint32_t seed) { random_.seed(seed); }

    const OverlayMap &overlays() const { return overlays_; }
    const std::vector<OverlayPair> &overlayPairs() const { return overlayPairs_; }
    std::optional<VerticalSnapPoint> currentVerticalSnapPoint() const { return currentVerticalSnapPoint_; }
    std::optional<HorizontalSnapPoint> currentHorizontalSnapPoint() const { return currentHorizontalSnapPoint_; }
    const std::shared_ptr<SafeArray<HorizontalSnapPoint>> &horizontalSnapPoints() const { return horizontalSnapPoints_; }
    const std::shared_ptr<SafeArray<VerticalSnapPoint>> &verticalSnapPoints() const { return verticalSnapPoints_; }
    void setHorizontalSnapPoints(std::shared_ptr<SafeArray<HorizontalSnapPoint>> points) { horizontalSnapPoints_ = std::move(points); }
    void setVerticalSnapPoints(std::shared_ptr<SafeArray<VerticalSnapPoint>> points) { verticalSnapPoints_ = std::move(points); }

    // The items of one render, in the order the overlays were added: hands the contents
    // the time and frame rate, adjusts their scale and places those without a location.
    std::vector<OverlayItem> overlayItems();

    // Replaces the set of overlays (locations dropped).
    void addOverlays(const OverlayMap &overlays);
    // A new overlay, centred.
    Overlay::Ptr addOverlay(Overlay::Builder builder);
    // Moves by (x, y) pixels from where the gesture began, snapping when asked.
    void translate(const std::vector<Overlay::Ptr> &overlays, double x, double y, bool shouldSnap);
    std::vector<Overlay::Ptr> overlaysUnder(OverlayPoint point);
    void highlight(std::vector<Overlay::Ptr> overlays) { highlightedOverlays_ = std::move(overlays); }
    // Ends a gesture: the current state becomes the start, the constraints are rewritten
    // from the locations and the snap lines go.
    void endAdjustments();
    void remove(const Overlay::Ptr &overlay);
    void blur(const Overlay::Ptr &overlay, float radius) { overlay->setBlurRadius(radius); }
    void scale(const Overlay::Ptr &overlay, float factor) { overlay->setScale(overlay->scale() * factor); }
    void adjust(const Overlay::Ptr &overlay, float jitter) { overlay->setJitter(jitter); }
    // Turns from the gesture's start; within 0.2 rad of a quarter turn (of the angle's
    // remainder by a full turn) snaps onto it.
    void rotate(const Overlay::Ptr &overlay, float rotation, bool shouldSnap);

    // The location of an overlay (for tests and the editor's handles).
    std::optional<OverlayPoint> location(const Overlay::Ptr &overlay) const;
    // The transform at a location (none: the stored one; identity without one).
    AffineTransform transform(const Overlay::Ptr &overlay, std::optional<OverlayPoint> at);

private:
    double referenceScale() const;
    OverlayPoint point(const Overlay::Ptr &overlay, const Overlay::Constraint &constraint) const;
    OverlayPoint snapTo(bool shouldSnap, double x, double y, const Overlay::Ptr &overlay);
    void setLocation(const Overlay::Ptr &overlay, OverlayPoint point, bool alsoStart);
    double uniform();

    OverlaySize lastSize_, videoSize_;
    platform::media::Time currentTime_ = platform::media::Time::make(0, 1);
    OverlayPoint positionOffset_;
    bool enableOverlayOffsetting_ = true;
    float frameRate_;
    mutable std::mutex locationsMutex_;
    std::map<platform::UUID, OverlayPoint> startLocations_, overlayLocations_;  // guarded by locationsMutex_
    std::map<platform::UUID, float> startRotations_, overlayRotations_;          // guarded by locationsMutex_
    std::vector<Overlay::Ptr> highlightedOverlays_;
    OverlayMap overlays_;
    std::vector<Overlay::Ptr> order_;  // the overlays in the order they came
    std::vector<OverlayPair> overlayPairs_;
    OverlayColor snapLineColor_, highlightColor_;
    std::optional<VerticalSnapPoint> currentVerticalSnapPoint_;
    std::optional<HorizontalSnapPoint> currentHorizontalSnapPoint_;
    std::shared_ptr<SafeArray<HorizontalSnapPoint>> horizontalSnapPoints_;
    std::shared_ptr<SafeArray<VerticalSnapPoint>> verticalSnapPoints_;
    std::mt19937 random_{std::random_device{}()};
};

}  // namespace patinor
