#pragma once
// What the movie writers read from a composition: the spans of source files
// that play over spans of the composition (through nested compositions), and
// the sound of such a span.

#include <expected>
#include <filesystem>
#include <vector>

#include <VantorAppKit/Composition.h>
#include <VantorAppKit/CompositionExport.h>

namespace appkit::sources {

inline constexpr int kSampleRate = 44100;
inline constexpr int kChannels = 2;

// A span of a file's track that plays over a span of the composition.
struct Leaf {
    std::filesystem::path file;
    TimeRange source;
    TimeRange target;
};

// The file spans of the asset's first track of a type, in target order.
std::vector<Leaf> leavesOf(const Asset &asset, platform::media::FourCharCode type);

// Files the asset plays (through nested compositions) that cannot be read.
std::vector<std::filesystem::path> unreadableFiles(const Asset &asset);

// Interleaved float stereo at kSampleRate of `source` of a file's sound, exactly
// as many frames as the span lasts (silence where the file has none).
std::expected<std::vector<float>, ExportFailure> decodeSound(const std::filesystem::path &file,
                                                             const TimeRange &source);

}  // namespace appkit::sources
