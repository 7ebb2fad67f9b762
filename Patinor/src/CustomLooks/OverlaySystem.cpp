/*
 * Places overlays on a video frame, moves and turns them during a gesture, and produces the items
 * to draw. Constraints store a position as a fraction of the frame, while the location maps hold
 * it in pixels with y growing upwards. overlayItems fills in missing locations from the
 * constraints, translate and rotate work from the values at the start of the gesture, and
 * endAdjustments turns the result back into constraints and new start values. The mutex covers the
 * location and rotation maps; the overlay lists, the video size and the snap state are used
 * without it.
 */
#include <Patinor/CustomLooks/OverlaySystem.h>
#include <Patinor/CustomLooks/RenderBridge.h>

#include <algorithm>
#include <cmath>

namespace patinor {

// Takes the extremes of the four transformed corners, since after a turn any corner can be the
// outermost. A 100 by 50 box turned by a quarter covers 50 by 100. The size is passed unscaled, as
// the transform carries the scale.
OverlayRect boundingBox(const AffineTransform &t, OverlaySize size)
{
    OverlayPoint corners[4] = {t.apply({0, 0}), t.apply({size.width, 0}), t.apply({0, size.height}),
                               t.apply({size.width, size.height})};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const auto &c : corners) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

const std::shared_ptr<SafeArray<HorizontalSnapPoint>> &OverlaySystem::defaultHorizontalSnapPoints()
{
    using A = HorizontalSnapPoint::SnapPointAlignment;
    // Locations are fractions of the frame width. At a width of 1920 the leading point catches a
    // box's left edge at 96 and the trailing one its right edge at 1824. Systems start out sharing
    // this one list.
    static const auto *points = new std::shared_ptr<SafeArray<HorizontalSnapPoint>>(
        SafeArray<HorizontalSnapPoint>::make({{0.5, A::center}, {0.05, A::leading}, {0.95, A::trailing}}));
    return *points;
}

const std::shared_ptr<SafeArray<VerticalSnapPoint>> &OverlaySystem::defaultVerticalSnapPoints()
{
    using A = VerticalSnapPoint::SnapPointAlignment;
    // With y growing upwards, 0.05 lies near the bottom of the frame and 0.95 near the top.
    static const auto *points = new std::shared_ptr<SafeArray<VerticalSnapPoint>>(
        SafeArray<VerticalSnapPoint>::make({{0.5, A::center}, {0.05, A::bottom}, {0.95, A::top}}));
    return *points;
}

OverlaySystem::OverlaySystem(const std::optional<OverlayMap> &overlays, std::optional<OverlayColor> snapLineColor,
                             std::optional<OverlayColor> highlightColor, float frameRate)
    : frameRate_(frameRate), snapLineColor_(snapLineColor.value_or(OverlayColor{})),
      highlightColor_(highlightColor.value_or(OverlayColor{})), horizontalSnapPoints_(defaultHorizontalSnapPoints()),
      verticalSnapPoints_(defaultVerticalSnapPoints())
{
    addOverlays(overlays.value_or(OverlayMap{}));
}

// A new size makes the pixel positions stale, so they are dropped and the next overlayItems works
// them out from the constraints: Left 0.05 is 50 in a width of 1000 and 100 in one of 2000.
// Setting the same size again keeps positions that were dragged.
void OverlaySystem::setVideoSize(OverlaySize size)
{
    videoSize_ = size;
    if (videoSize_.width != lastSize_.width || videoSize_.height != lastSize_.height) {
        std::lock_guard lock(locationsMutex_);
        overlayLocations_.clear();
    }
    lastSize_ = videoSize_;
}

// Overlay sizes are given for a frame whose shorter side is 1080. That makes the scale 1 for 1920
// by 1080 in either orientation and 2 for 3840 by 2160.
double OverlaySystem::referenceScale() const
{
    return std::min(videoSize_.width, videoSize_.height) / 1080.0;
}

// Replaces the whole set and does no placing, so it can run before the video size is known;
// overlayItems places the overlays later.
void OverlaySystem::addOverlays(const OverlayMap &overlays)
{
    overlays_ = overlays;
    {
        std::lock_guard lock(locationsMutex_);
        overlayLocations_.clear();
        startLocations_.clear();
    }
    order_.clear();
    overlayPairs_.clear();
    for (const auto &[overlay, constraint] : overlays_) {
        order_.push_back(overlay);
        // The content is fetched once and kept with its overlay, so overlayItems goes on using the
        // same object from frame to frame.
        overlayPairs_.push_back({overlay->content(), overlay});
    }
}

// The new overlay goes to the end of order_, and so to the end of the drawn items. Its centre
// position is worked out at once from the current video size.
Overlay::Ptr OverlaySystem::addOverlay(Overlay::Builder builder)
{
    auto overlay = Overlay::make(std::move(builder));
    Overlay::Constraint centred{Overlay::Constraint::Center{}, Overlay::Constraint::Center{}};
    overlays_[overlay] = centred;
    order_.push_back(overlay);
    setLocation(overlay, point(overlay, centred), true);
    overlayPairs_.push_back({overlay->content(), overlay});
    return overlay;
}

// Gives the lower left corner, in pixels, for a box of the content's current size. For a 200 by
// 100 box in 1920 by 1080, Left 0.05 gives x = 96, Right 0.05 gives 1920 - 200 - 96 = 1624, and
// Top 0.05 gives y = 1080 - 100 - 54 = 926. Without content the size is a default OverlaySize.
OverlayPoint OverlaySystem::point(const Overlay::Ptr &overlay, const Overlay::Constraint &constraint) const
{
    using C = Overlay::Constraint;
    auto content = overlay->content();
    OverlaySize size = content ? content->overlaySize() : OverlaySize{};
    const double W = videoSize_.width, H = videoSize_.height, s = referenceScale();
    double x = std::visit(
        [&](const auto &c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, C::Left>)
                return c.value * W;
            else if constexpr (std::is_same_v<T, C::Right>)
                return W - size.width * s - c.value * W;
            else
                return W / 2 - size.width * s / 2;
        },
        constraint.horizontal);
    double y = std::visit(
        [&](const auto &c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, C::Top>)
                return H - size.height * s - c.value * H;
            else if constexpr (std::is_same_v<T, C::Bottom>)
                return c.value * H;
            else
                return H / 2 - size.height * s / 2;
        },
        constraint.vertical);
    return {x, y};
}

// Passing alsoStart makes the point the base for the next drag. translate passes false, so the
// base stays fixed while the drag goes on.
void OverlaySystem::setLocation(const Overlay::Ptr &overlay, OverlayPoint point, bool alsoStart)
{
    std::lock_guard lock(locationsMutex_);
    overlayLocations_[overlay->id()] = point;
    if (alsoStart)
        startLocations_[overlay->id()] = point;
}

std::optional<OverlayPoint> OverlaySystem::location(const Overlay::Ptr &overlay) const
{
    std::lock_guard lock(locationsMutex_);
    auto found = overlayLocations_.find(overlay->id());
    if (found == overlayLocations_.end())
        return std::nullopt;
    return found->second;
}

double OverlaySystem::uniform()
{
    // The distribution excludes its upper bound, so the bound is the next double above 5, which
    // lets 5.0 itself come up.
    return std::uniform_real_distribution<double>(-5.0, std::nextafter(5.0, 6.0))(random_);
}

// Maps the content's own coordinates to frame pixels. A caller may pass a trial position, as
// snapTo does; otherwise the stored location is used, and without one the result is a default
// transform.
AffineTransform OverlaySystem::transform(const Overlay::Ptr &overlay, std::optional<OverlayPoint> at)
{
    if (!at)
        at = location(overlay);
    if (!at)
        return {};
    double dx = 0, dy = 0;
    // Fresh random numbers are drawn on each call, so two calls for the same overlay can differ.
    // The shift is at most 5 times the jitter, in pixels, along each axis.
    if (enableOverlayOffsetting_) {
        dx = uniform() * overlay->jitter();
        dy = uniform() * overlay->jitter();
    }
    auto content = overlay->content();
    OverlaySize original = content ? content->originalSize() : OverlaySize{};
    OverlaySize size = content ? content->overlaySize() : OverlaySize{};
    const double s = referenceScale(), W = videoSize_.width, H = videoSize_.height;
    // Scale, move so the box grows about its centre, turn about the centre at scale 1, place.
    const double theta = -double(overlay->rotation()), cs = std::cos(theta), sn = std::sin(theta);
    // Half of the growth goes to each side. With an original width of 100, a current width of 200
    // and s = 1, mx is -50, so the box spans -50 to 150 around the same centre, 50.
    const double mx = (size.width - original.width) * -0.5 * s, my = (size.height - original.height) * -0.5 * s;
    const double cx = original.width * s / 2, cy = original.height * s / 2;
    // The offset is a fraction of the frame. It is subtracted for y, so a positive one moves the
    // overlay down.
    const double px = at->x + dx + positionOffset_.x * W, py = at->y + dy - positionOffset_.y * H;
    AffineTransform t;
    t.a = s * cs;
    t.b = s * sn;
    t.c = -s * sn;
    t.d = s * cs;
    // Point after scale and move: q = s·p + m; after the turn: c + R(q − c).
    const double ux = mx - cx, uy = my - cy;
    // With no rotation this comes down to mx + px, the plain move.
    t.tx = cx + cs * ux - sn * uy + px;
    t.ty = cy + sn * ux + cs * uy + py;
    return t;
}

// x and y are the whole distance since the drag began, not since the last call: two calls with 10
// leave the overlay 10 from its start. As a snapped position does not become the new base,
// dragging on past the snap distance frees the overlay.
void OverlaySystem::translate(const std::vector<Overlay::Ptr> &overlays, double x, double y, bool shouldSnap)
{
    for (const auto &overlay : overlays) {
        OverlayPoint start;
        {
            std::lock_guard lock(locationsMutex_);
            auto found = startLocations_.find(overlay->id());
            if (found != startLocations_.end())
                start = found->second;
        }
        auto moved = snapTo(shouldSnap, start.x + x, start.y + y, overlay);
        setLocation(overlay, moved, false);
    }
}

// Shifts a trial position so that the overlay's visible box lines up with a nearby snap point, and
// records the point caught on each axis. The box comes from the full transform, so a turned
// overlay snaps by its outer bounds.
OverlayPoint OverlaySystem::snapTo(bool shouldSnap, double x, double y, const Overlay::Ptr &overlay)
{
    if (!shouldSnap)
        return {x, y};
    auto content = overlay->content();
    OverlaySize size = content ? content->overlaySize() : OverlaySize{};
    auto box = boundingBox(transform(overlay, OverlayPoint{x, y}), size);
    const double reach = 10 * referenceScale(), W = videoSize_.width, H = videoSize_.height;
    // Cleared on each snapping call, so a point that is no longer near stops being the current
    // one. When translate moves several overlays, the last one decides what stays recorded.
    currentHorizontalSnapPoint_.reset();
    const auto across = horizontalSnapPoints_->copy();  // a list of its own, read without a lock
    for (const auto &point : across->array()) {
        using A = HorizontalSnapPoint::SnapPointAlignment;
        double edge = point.alignment == A::leading    ? box.x
                      : point.alignment == A::trailing ? box.x + box.width
                                                       : box.x + box.width / 2;
        // Example at 1920 by 1080, where reach is 10: a box centred at 966 has a gap of 6 to the
        // middle at 960, so x drops by 6. The comparison is strict, so a gap of exactly 10 does
        // not snap.
        double gap = edge - point.location * W;
        if (-reach < gap && gap < reach) {
            x -= gap;
            if (!currentHorizontalSnapPoint_)
                currentHorizontalSnapPoint_ = point;
        }
    }
    currentVerticalSnapPoint_.reset();
    const auto up = verticalSnapPoints_->copy();
    for (const auto &point : up->array()) {
        using A = VerticalSnapPoint::SnapPointAlignment;
        // The top edge is y plus the height, since y grows upwards.
        double edge = point.alignment == A::top      ? box.y + box.height
                      : point.alignment == A::bottom ? box.y
                                                     : box.y + box.height / 2;
        double gap = edge - point.location * H;
        if (-reach < gap && gap < reach) {
            y -= gap;
            if (!currentVerticalSnapPoint_)
                currentVerticalSnapPoint_ = point;
        }
    }
    return {x, y};
}

// The rotation given is the whole turn since the gesture began, added to the value saved by
// endAdjustments.
void OverlaySystem::rotate(const Overlay::Ptr &overlay, float rotation, bool)
{
    float start = 0;
    {
        std::lock_guard lock(locationsMutex_);
        auto found = startRotations_.find(overlay->id());
        if (found != startRotations_.end())
            start = found->second;
    }
    float angle = start + rotation;
    float remainder = std::fmod(angle, 6.283185f);
    float result = angle;
    // Pulls the angle to a quarter turn when it is less than 0.2 radians away, about 11 degrees. A
    // start of 1.5 plus 0.2 gives 1.7, which becomes 1.5707963. The targets are too far apart for
    // two to match. An angle that does not snap keeps its whole turns, because result starts as
    // angle and not as the remainder.
    for (float snap : {0.0f, 1.5707963f, 3.1415926f, 4.712389f})
        if (std::abs(snap - remainder) < 0.2f) {
            result = snap;
            break;
        }
    overlay->setRotation(result);
    std::lock_guard lock(locationsMutex_);
    overlayRotations_[overlay->id()] = result;
}

// Returns hits in the order overlayItems uses. The test is against the upright bounding box, so a
// point in the empty corner beside a turned overlay counts too.
std::vector<Overlay::Ptr> OverlaySystem::overlaysUnder(OverlayPoint point)
{
    std::vector<Overlay::Ptr> found;
    for (const auto &overlay : order_) {
        // An overlay that has not been placed yet has no position for transform to work from.
        if (!location(overlay))
            continue;
        auto content = overlay->content();
        OverlaySize size = content ? content->overlaySize() : OverlaySize{};
        if (boundingBox(transform(overlay, std::nullopt), size).contains(point))
            found.push_back(overlay);
    }
    return found;
}

// Ends a gesture: the current positions and rotations become the base for the next one, and the
// constraints are rebuilt to match, so that a later change of video size keeps the new layout.
void OverlaySystem::endAdjustments()
{
    std::map<platform::UUID, OverlayPoint> locations;
    {
        // The three copies are made under one lock and so describe the same moment. The loop below
        // then works on its own copy, without holding the lock while it calls into the contents.
        std::lock_guard lock(locationsMutex_);
        startLocations_ = overlayLocations_;
        startRotations_ = overlayRotations_;
        locations = overlayLocations_;
    }
    using C = Overlay::Constraint;
    const double W = videoSize_.width, H = videoSize_.height, s = referenceScale();
    OverlayMap rebuilt;
    for (const auto &overlay : order_) {
        auto found = locations.find(overlay->id());
        // Overlays get into the rebuilt map through their location, and overlayItems draws from
        // that map, so placing has to come before this call.
        if (found == locations.end())
            continue;
        auto [x, y] = found->second;
        auto content = overlay->content();
        OverlaySize size = content ? content->overlaySize() : OverlaySize{};
        // The inverse of point: the nearer side wins, and equal gaps mean centre. In a width of
        // 1920, a 200 wide box at x = 96 has a right gap of 1624, so it becomes Left 96 / 1920 =
        // 0.05, which point turns back into 96.
        double rightGap = W - (x + size.width * s), topGap = H - (y + size.height * s);
        C constraint;
        constraint.horizontal = x < rightGap ? C::Horizontal(C::Left{x / W})
                                : rightGap < x ? C::Horizontal(C::Right{rightGap / W})
                                               : C::Horizontal(C::Center{});
        constraint.vertical = y > topGap ? C::Vertical(C::Top{topGap / H})
                              : y < topGap ? C::Vertical(C::Bottom{y / H})
                                           : C::Vertical(C::Center{});
        rebuilt[overlay] = constraint;
    }
    overlays_ = std::move(rebuilt);
    currentHorizontalSnapPoint_.reset();
    currentVerticalSnapPoint_.reset();
}

void OverlaySystem::remove(const Overlay::Ptr &overlay)
{
    overlays_.erase(overlay);
    {
        std::lock_guard lock(locationsMutex_);
        overlayLocations_.erase(overlay->id());
    }
    // Compares ids and not pointers, so a copy() of an overlay finds the entry of its source.
    auto same = [&](const Overlay::Ptr &o) { return o->id() == overlay->id(); };
    if (auto it = std::find_if(order_.begin(), order_.end(), same); it != order_.end())
        order_.erase(it);
    if (auto it = std::find_if(overlayPairs_.begin(), overlayPairs_.end(), [&](const OverlayPair &p) { return same(p.overlay); });
        it != overlayPairs_.end())
        overlayPairs_.erase(it);
}

// Brings each content up to date and gives it a place if it has none, so it changes state as well
// as reporting it. Overlays without a constraint or without content are left out.
std::vector<OverlayItem> OverlaySystem::overlayItems()
{
    std::vector<OverlayItem> items;
    for (const auto &overlay : order_) {
        auto constraint = overlays_.find(overlay);
        if (constraint == overlays_.end())
            continue;
        std::shared_ptr<Overlayable> content;
        for (const auto &pair : overlayPairs_)
            if (pair.overlay->id() == overlay->id()) {
                content = pair.overlayable;
                break;
            }
        if (!content)
            content = overlay->content();
        if (!content)
            continue;
        // The casts give null for content that does not depend on time or frame rate, and such
        // content is left as it is.
        if (auto *timed = dynamic_cast<CurrentTimeDependable *>(content.get()))
            timed->setCurrentTime(currentTime_);
        if (auto *rated = dynamic_cast<FrameRateDependable *>(content.get()))
            rated->setFrameRate(frameRate_);
        // The scale is applied before the sizes are read for placing and for the transform, since
        // adjust may change them.
        content->adjust(overlay->scale());
        bool highlighted = std::any_of(highlightedOverlays_.begin(), highlightedOverlays_.end(),
                                       [&](const Overlay::Ptr &o) { return o->id() == overlay->id(); });
        // True after addOverlays or a change of video size. The position is stored as the start
        // value too, so a drag can begin from it.
        if (!location(overlay))
            setLocation(overlay, point(overlay, constraint->second), true);
        items.push_back({content, highlighted, transform(overlay, std::nullopt), overlay->blurRadius()});
    }
    return items;
}

}  // namespace patinor
