/*
 * Flattens a composition and its nested compositions into the file spans that play, works out how
 * a clip's picture sits in the common frame, and decodes the sound of a span. leavesOf starts a
 * recursive walk that carries a span of the inner asset together with its place on the outermost
 * timeline, so speed changes multiply on the way down. The leaves feed pictureFrame and hold the
 * values that clipPlacement and decodeSound take.
 */
#include "ExportSources.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include <VantorAppKit/VideoComposition.h>

#include "Decoding.h"
#include "SoundStream.h"


namespace appkit::sources {

namespace {

// The file spans under `range` of an asset's first track of a type, placed at
// `at` on the outer timeline, through nested compositions.
void collectLeaves(const Asset &asset, platform::media::FourCharCode type, const TimeRange &range,
                   const MediaTime &at, const MediaTime &outerLength, std::vector<Leaf> &leaves, int depth = 0)
{
    // The depth limit ends the walk on a composition that contains itself; anything nested deeper
    // is left out without an error. Requiring a positive range also keeps the divisions by
    // range.duration below from dividing by zero.
    if (depth > 16 || range.duration <= MediaTime::zero())
        return;
    if (const URLAsset *file = asURLAsset(&asset)) {
        if (const auto track = file->firstTrack(type))
            leaves.push_back(
                Leaf{file->url(), range, TimeRange{at, outerLength}, track->naturalSize, track->preferredTransform});
        return;
    }
    const auto *composition = dynamic_cast<const Composition *>(&asset);
    if (!composition)
        return;
    // Just the first track of the wanted type contributes: the return after the segment loop
    // leaves later ones unread.
    for (const auto &track : composition->compositionTracks()) {
        if (track->mediaType() != type)
            continue;
        for (const auto &segment : track->segments()) {
            // Example: a segment plays source 0-10 s over target 5-10 s, and range is 6-8 s, shown
            // over 2 s at 0. The overlap is 6-8 s, sourceStart is 0 + 1 * 10/5 = 2 s, sourceLength
            // is 4 s and outerSpan stays 2 s.
            const TimeRange overlap = intersection(segment.target, range);
            if (segment.isEmpty() || overlap.duration <= MediaTime::zero())
                continue;
            // Where the overlap lies in the segment's source, and on the outer timeline.
            const MediaTime sourceStart =
                segment.source.start +
                scaled(overlap.start - segment.target.start, segment.source.duration, segment.target.duration);
            const MediaTime sourceLength = scaled(overlap.duration, segment.source.duration, segment.target.duration);
            const MediaTime outerStart = at + scaled(overlap.start - range.start, outerLength, range.duration);
            const MediaTime outerSpan = scaled(overlap.duration, outerLength, range.duration);
            collectLeaves(*segment.sourceAsset, type, TimeRange{sourceStart, sourceLength}, outerStart, outerSpan,
                          leaves, depth + 1);
        }
        return;
    }
}

// Unlike collectLeaves, visits tracks of every type, so sound files are gathered as well as
// pictures. The set holds one entry per asset object: two objects for the same path count twice.
// Its pointers are borrowed from the asset tree, which must outlive it.
void collectFiles(const Asset &asset, std::set<const URLAsset *> &files, int depth = 0)
{
    if (depth > 16)
        return;
    if (const URLAsset *file = asURLAsset(&asset)) {
        files.insert(file);
        return;
    }
    if (const auto *composition = dynamic_cast<const Composition *>(&asset))
        for (const auto &track : composition->compositionTracks())
            for (const auto &segment : track->segments())
                if (!segment.isEmpty())
                    collectFiles(*segment.sourceAsset, files, depth + 1);
}

}  // namespace

std::vector<Leaf> leavesOf(const Asset &composition, platform::media::FourCharCode type)
{
    std::vector<Leaf> leaves;
    const TimeRange whole{MediaTime::zero(), composition.duration()};
    collectLeaves(composition, type, whole, MediaTime::zero(), whole.duration, leaves);
    return leaves;
}

Size pictureFrame(const Asset &asset, const std::vector<Leaf> &videoLeaves)
{
    std::optional<Size> widest;
    // Width alone decides: 1920x1080 beats 1080x1920 whichever comes first. Leaves without a
    // positive size are passed over.
    for (const Leaf &leaf : videoLeaves)
        if (leaf.naturalSize.width > 0 && leaf.naturalSize.height > 0 &&
            (!widest || leaf.naturalSize.width > widest->width))
            widest = leaf.naturalSize;
    if (widest)
        return *widest;
    // With no usable leaf, a size set on the composition itself comes before the first video
    // track's.
    if (const auto *built = dynamic_cast<const Composition *>(&asset); built && built->naturalSize())
        return *built->naturalSize();
    const auto track = asset.firstTrack(media_type::video);
    return track ? track->naturalSize : Size{};
}

AffineTransform clipPlacement(Size clip, const AffineTransform &clipOrientation, Size frame,
                              const AffineTransform &frameOrientation)
{
    // A negated test, so NaN sizes land here too, before any division by them.
    if (!(clip.width > 0 && clip.height > 0 && frame.width > 0 && frame.height > 0))
        return {};
    const AffineTransform clipUp = uprightTransform(clipOrientation, clip);
    const AffineTransform frameUp = uprightTransform(frameOrientation, frame);
    const Size shown = applyToSize(clipUp, clip), into = applyToSize(frameUp, frame);
    const double shownW = std::fabs(shown.width), shownH = std::fabs(shown.height);
    const double intoW = std::fabs(into.width), intoH = std::fabs(into.height);
    // The smaller ratio fits the whole picture: 1920x1080 in an upright 1080x1920 frame gives
    // min(0.5625, 1.78) = 0.5625, a 1080x607.5 picture moved down by 656.25.
    const double scale = std::min(intoW / shownW, intoH / shownH);
    const AffineTransform fit{scale, 0, 0, scale, (intoW - shownW * scale) / 2, (intoH - shownH * scale) / 2};
    AffineTransform placed = concatenating(clipUp, fit);
    if (const auto back = inverted(frameUp))
        placed = concatenating(placed, *back);
    // Exact where the clip is the frame: no resampling of a whole picture.
    for (double *v : {&placed.a, &placed.b, &placed.c, &placed.d, &placed.tx, &placed.ty})
        if (std::fabs(*v - std::round(*v)) < 1e-9)
            *v = std::round(*v);
    return placed;
}

std::expected<std::vector<float>, ExportFailure> decodeSound(const std::filesystem::path &file,
                                                             const TimeRange &source)
{
    SpanDecoder span(file, source);
    // Zeros first, so frames the read leaves untouched are silence. One second is 44100 frames, or
    // 88200 floats.
    std::vector<float> samples(std::size_t(span.frames()) * kChannels, 0.0f);
    if (auto read = span.read(std::size_t(span.frames()), samples.data()); !read)
        return std::unexpected(read.error());
    return samples;
}

std::vector<std::filesystem::path> unreadableFiles(const Asset &asset)
{
    std::set<const URLAsset *> files;
    collectFiles(asset, files);
    std::vector<std::filesystem::path> unreadable;
    for (const URLAsset *file : files)
        if (file->loadError())
            unreadable.push_back(file->url());
    return unreadable;
}

}  // namespace appkit::sources
