#pragma once
// What the movie writers read from a composition: the spans of source files
// that play over spans of the composition (through nested compositions), and
// the sound of such a span.

#include <expected>
#include <filesystem>
#include <vector>

#include <VantorAppKit/Composition.h>
#include <VantorAppKit/CompositionExport.h>
#include <VantorAppKit/Geometry.h>

namespace appkit::sources {

inline constexpr int kSampleRate = 44100;
inline constexpr int kChannels = 2;

// A span of a file's track that plays over a span of the composition, with the
// track's coded picture size and orientation (video).
struct Leaf {
    std::filesystem::path file;
    TimeRange source;
    TimeRange target;
    Size naturalSize;
    AffineTransform preferredTransform;
};

// The frame a composition's pictures are laid into, before its orientation: the
// coded size of the widest video track its segments play (the first of equal
// widths; the project's size is this frame turned by the orientation), else its
// first video track's natural size.
Size pictureFrame(const Asset &asset, const std::vector<Leaf> &videoLeaves);

// Where a clip's coded picture lies in that frame, as a transform of picture
// points (origin top-left, y down): turned upright by its own orientation,
// scaled to fit the frame as the frame's orientation shows it (the whole
// picture, its aspect kept, centred; black beside it), and turned back by the
// frame's orientation, which the composition's layer transform applies again.
// A clip of the frame's size and orientation lies exactly on it.
AffineTransform clipPlacement(Size clip, const AffineTransform &clipOrientation, Size frame,
                              const AffineTransform &frameOrientation);

// The file spans of the asset's first track of a type, in target order.
std::vector<Leaf> leavesOf(const Asset &asset, platform::media::FourCharCode type);

// Files the asset plays (through nested compositions) that cannot be read.
std::vector<std::filesystem::path> unreadableFiles(const Asset &asset);

// Interleaved float stereo at kSampleRate of `source` of a file's sound, exactly
// as many frames as the span lasts (silence where the file has none).
std::expected<std::vector<float>, ExportFailure> decodeSound(const std::filesystem::path &file,
                                                             const TimeRange &source);

}  // namespace appkit::sources
