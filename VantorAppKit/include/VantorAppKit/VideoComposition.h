#pragma once
// How the frames of a composition become the frames of a movie: the size of the
// rendered picture, the length of a frame, the instructions that say which
// track shows through which transform over which time, a still overlay drawn
// over every frame, and optionally a frame renderer (a look).
//
// Frames. For every output frame the instruction whose range holds its time is
// found (none: a black frame). Its layer instruction for the video track draws
// the track's picture through the layer's transform into a black picture of the
// render size: the transform maps picture points (origin top-left, y down) of the
// composition's picture frame (the widest clip's size) to render points, and each
// clip lies in that frame whole, upright and centred (fitted, its aspect kept). With a renderer,
// that upright picture ('BGRA') and its time go through it and its result
// (scaled to the render size when it differs) is the frame. The overlay
// ('BGRA', premultiplied alpha, the render size; none when null) lies on top.
//
// Thread rules: a plain value; the renderer runs on the exporting thread.

#include <functional>
#include <memory>
#include <vector>

#include <VantorAppKit/Asset.h>
#include <VantorAppKit/Geometry.h>
#include <VantorAppKit/MediaTime.h>

namespace platform::media {
class PixelBuffer;
}  // namespace platform::media

namespace appkit {

// A still picture: a 'BGRA' pixel buffer. Null stands for "no image".
using Image = std::shared_ptr<platform::media::PixelBuffer>;

// The transform moved so that the picture of `size` it turns starts at (0, 0):
// a track's orientation as players apply it (files store some without the move).
AffineTransform uprightTransform(const AffineTransform &transform, Size size);

struct VideoCompositionLayerInstruction {
    TrackID trackID = kInvalidTrackID;
    AffineTransform transform;  // its transform at time zero (and after)
};

struct VideoCompositionInstruction {
    TimeRange timeRange;
    std::vector<VideoCompositionLayerInstruction> layerInstructions;
};

struct VideoComposition {
    Size renderSize;
    MediaTime frameDuration = MediaTime::invalid();
    std::vector<VideoCompositionInstruction> instructions;
    // Drawn over every rendered frame (the post-processing animation tool).
    Image overlayImage;
    std::function<Image(const Image &frame, const MediaTime &time)> renderFrame;

    // The composition an asset's own properties give: the render size of its
    // picture frame (the widest clip) turned upright by the track's transform, a frame length
    // from its frame rate (the fastest its segments play, 30 fps when unknown),
    // and one instruction over the whole asset drawing that track through its
    // transform, moved to start at (0, 0) (uprightTransform).
    static VideoComposition withPropertiesOf(const Asset &asset);
};

}  // namespace appkit
