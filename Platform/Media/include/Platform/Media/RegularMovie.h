#pragma once
// A fragmented QuickTime movie (an empty movie box, then movie fragments) turned
// into a regular one: one movie box with every track's sample tables, then one
// media data box holding the samples byte for byte as they were. Readers then find
// one index instead of one per fragment ("Duplicate tag moof" in exiftool).
//
// The regular movie is written beside the fragmented one as a hidden temporary of
// the one writer of new files (".vantor-…", see NewFile.h), synced, given the
// fragmented movie's mode and only then renamed over it: a kill at any moment
// leaves the fragmented movie or the regular one under the name, both playable,
// and at worst a hidden temporary beside it.
//
// Thread rules: any thread; no state is kept.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace platform::media::movie {

// The points a rewrite passes, in order (a test stops the process at each).
enum class RewriteStep : std::uint8_t {
    temporaryCreated,  // the temporary exists, empty
    headerWritten,     // its file type and movie boxes are written
    samplesCopied,     // called after each copied media data box
    synced,            // the temporary is whole and on the disk
    renamed,           // the regular movie has the name
};

struct RewriteResult {
    bool rewritten = false;     // false: the movie was regular already (nothing changed)
    std::uint64_t samples = 0;  // samples indexed, all tracks
};

// Rewrites `path` as a regular movie when it is fragmented. A movie this reader
// does not understand (edit lists before the fragments, a track with samples in the
// movie box beside fragments, a sample outside every media data box) is left as it
// is and the error says why; so is any movie when writing fails (a full disk).
std::expected<RewriteResult, std::string> rewriteAsRegular(const std::filesystem::path &path,
                                                           const std::function<void(RewriteStep)> &step = {});

}  // namespace platform::media::movie
