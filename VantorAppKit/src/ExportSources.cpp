#include "ExportSources.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "Decoding.h"
#include "SoundStream.h"


namespace appkit::sources {

namespace {

// The file spans under `range` of an asset's first track of a type, placed at
// `at` on the outer timeline, through nested compositions.
void collectLeaves(const Asset &asset, platform::media::FourCharCode type, const TimeRange &range,
                   const MediaTime &at, const MediaTime &outerLength, std::vector<Leaf> &leaves, int depth = 0)
{
    if (depth > 16 || range.duration <= MediaTime::zero())
        return;
    if (const URLAsset *file = asURLAsset(&asset)) {
        if (file->firstTrack(type))
            leaves.push_back(Leaf{file->url(), range, TimeRange{at, outerLength}});
        return;
    }
    const auto *composition = dynamic_cast<const Composition *>(&asset);
    if (!composition)
        return;
    for (const auto &track : composition->compositionTracks()) {
        if (track->mediaType() != type)
            continue;
        for (const auto &segment : track->segments()) {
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

std::expected<std::vector<float>, ExportFailure> decodeSound(const std::filesystem::path &file,
                                                             const TimeRange &source)
{
    SpanDecoder span(file, source);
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
