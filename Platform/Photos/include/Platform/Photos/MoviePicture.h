#pragma once
// Whether a movie file shows a picture: a movie whose recording was killed before
// its first fragment reached the disk, or that was started on a full disk, is a
// header without a single video sample. Such a file is never a library asset.
//
// Thread rules: any thread; reads the file only.

#include <cstdint>
#include <filesystem>

namespace platform::photos {

enum class MoviePicture : std::uint8_t {
    decodes,        // a video sample decodes to a frame
    noVideoSample,  // no video track, or one without a sample: nothing to keep
    undecodable,    // video samples, none of which decodes (damaged)
    unreadable,     // not a movie the demuxer opens
};
MoviePicture moviePicture(const std::filesystem::path &movie);

}  // namespace platform::photos
