#pragma once
// Guide lines for the overlay editor: where the edges and centres of a look's frames
// lie, as fractions of the picture (x from the left, y from the bottom). Frame nodes
// give them for their frames, an effect chain gathers them from its frame nodes.
//
// Thread rules: the lists are guarded containers; every read builds a new list, so a
// caller may keep and read it on any thread.

#include <Patinor/EffectGraph/AttributeValue.h>
#include <Patinor/SafeContainers.h>

#include <memory>

namespace patinor {

// A vertical guide line at x = location (a fraction of the width).
struct HorizontalSnapPoint {
    enum class SnapPointAlignment { leading, trailing, center };
    double location = 0;
    SnapPointAlignment alignment = SnapPointAlignment::leading;
    bool operator==(const HorizontalSnapPoint &) const = default;
};

// A horizontal guide line at y = location (a fraction of the height, from the bottom).
struct VerticalSnapPoint {
    enum class SnapPointAlignment { top, bottom, center };
    double location = 0;
    SnapPointAlignment alignment = SnapPointAlignment::top;
    bool operator==(const VerticalSnapPoint &) const = default;
};

class SnapPointProvider {
public:
    virtual ~SnapPointProvider() = default;
    virtual std::shared_ptr<SafeArray<HorizontalSnapPoint>> horizontalSnapPoints() const = 0;
    virtual std::shared_ptr<SafeArray<VerticalSnapPoint>> verticalSnapPoints() const = 0;
};

// A node whose frames shake: the offset of its last render (x to the right, y down,
// fractions of the picture).
class PositionOffsetProvider {
public:
    virtual ~PositionOffsetProvider() = default;
    virtual Float2 positionOffset() const = 0;
};

}  // namespace patinor
