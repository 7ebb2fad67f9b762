#pragma once
// Writes a composition with its audio mix to a QuickTime movie: H.264 video at a
// fixed frame rate and the composition's natural size, AAC stereo sound at
// 44.1 kHz. Every output frame shows the source frame under its time (through
// nested compositions; a gap is black); a slowed or sped-up segment repeats or
// skips frames, and its sound is resampled to the new length (its pitch
// changes). The volume of the mix's first input applies to the sound.
//
// Thread rules: runs on the caller's thread and blocks it until the movie is
// finished.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include <VantorAppKit/Composition.h>

namespace appkit {

enum class ExportError : std::uint8_t {
    nothingToExport,  // the composition has no length
    cannotDecode,     // a source file cannot be read
    writeFailed,      // the movie writer refused or failed
    cannotCreateFile, // the output file exists or cannot be created
    noEncoder,        // the H.264 or AAC encoder is missing
    cancelled,        // the export was cancelled
    busy,             // an export of the same exporter is still running
};
const char *text(ExportError error);

struct ExportFailure {
    ExportError code;
    std::string detail;
    std::string description() const;
};

struct ExportSettings {
    int frameRate = 30;
    // Width and height of the picture; the composition's natural size when 0.
    int width = 0;
    int height = 0;
};

std::expected<void, ExportFailure> exportComposition(const Composition &composition, const AudioMix &audioMix,
                                                     const std::filesystem::path &file,
                                                     const ExportSettings &settings = {});

}  // namespace appkit
