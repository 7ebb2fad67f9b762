#pragma once
// Timed metadata tracks ("mebx" boxed metadata) added to a finished QuickTime
// movie: FFmpeg's muxer does not write them, so the finished file is rewritten
// once with the new track in its movie box and the samples in a media data box
// at the end.

#include <Platform/Media/AssetWriter.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::media::movie {

struct MetadataTrack {
    std::vector<MetadataSpecification> specifications;
    std::vector<TimedMetadataGroup> groups;
};

// The sample of one group: one box per item, typed by the item's local key
// (1-based position of "<key space>/<key>" among the specifications) and
// holding the value (texts as UTF-8, integers in the smallest of 1, 2, 4, 8
// big-endian bytes that the data type names, else 8). Items without a
// specification are left out.
std::vector<std::uint8_t> metadataSample(const MetadataTrack &track, const TimedMetadataGroup &group);

// Rewrites `path` (through a temporary file and a rename) with the tracks added.
// The movie's own boxes are kept byte for byte, except the movie box (new track,
// next track identifier, a track-extends entry in fragmented movies) and the
// movie fragment random-access box, which is dropped (its offsets would move).
std::expected<void, std::string> appendMetadataTracks(const std::filesystem::path &path,
                                                      const std::vector<MetadataTrack> &tracks);

}  // namespace platform::media::movie
