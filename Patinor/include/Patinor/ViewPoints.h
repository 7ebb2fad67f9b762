#pragma once
// Points of a render view in the coordinates the capture device expects.
//
// Thread rules: any thread (the view is thread-safe); usually the main thread.

#include <Platform/GPU/Drawable.h>
#include <Platform/GPU/Vector.h>

namespace patinor {

// A point of the view (points, origin top-left) as a normalised device point: the
// picture's height fills the view, and the device's axes are the view's turned a
// quarter turn. Without a current drawable, logs "Cannot calculate device point - no
// image" and gives (0.5, 0.5).
platform::gpu::Float2 devicePointInView(platform::gpu::RenderView &view, platform::gpu::Float2 viewPoint);

}  // namespace patinor
