#pragma once
// What a chain's render filter asks of some nodes beyond rendering: a frame node's
// orientation lock, a look that draws a new random variant, a look that crops photos
// to its print.

#include <Patinor/EffectGraph/AttributeValue.h>

namespace patinor {

// Keeps its frames upright whatever the picture's orientation (the frame system).
class OrientationLockable {
public:
    virtual ~OrientationLockable() = default;
    virtual bool lockOrientation() const = 0;
    // Hands the lock to every frame and sprocket and re-encodes them.
    virtual void setLockOrientation(bool lock) = 0;
};

// Draws a new random variant (streaks, frame design) at its next render.
class GenerativeNode {
public:
    virtual ~GenerativeNode() = default;
    virtual void generate() = 0;
};

// The part of a photo a look keeps: x the fraction of the height, y of the width
// (as the photo crop reads it), centred.
class Croppable {
public:
    virtual ~Croppable() = default;
    virtual Float2 cropAspect() const = 0;
};

}  // namespace patinor
