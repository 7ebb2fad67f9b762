#pragma once
// What ties the look and overlay filters to the frame: objects whose output depends
// on the media time of the frame being drawn, or on the frame rate. Whoever draws a
// frame sets them before asking the object for output. (The image filters run inside
// the frame engine's chain through CoreImageRenderFilter, RenderFilter.h.)
//
// Thread rules: set and read on the thread that renders the object.

#include <Platform/Media/Time.h>

namespace patinor {

class CurrentTimeDependable {
public:
    virtual ~CurrentTimeDependable() = default;
    virtual platform::media::Time currentTime() const = 0;
    virtual void setCurrentTime(platform::media::Time time) = 0;
};

class FrameRateDependable {
public:
    virtual ~FrameRateDependable() = default;
    virtual float frameRate() const = 0;  // frames per second
    virtual void setFrameRate(float framesPerSecond) = 0;
};

}  // namespace patinor
