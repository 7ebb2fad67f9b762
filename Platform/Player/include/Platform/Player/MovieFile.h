#pragma once
// A movie file as a player source: its first picture track decoded with FFmpeg
// into 'BGRA' pictures as the track shows them (turned by the quarter turns of its
// matrix: a movie held upright is coded on its side; width() and height() are the
// shown sides), its first sound track as float
// samples at the track's own rate and channels (more than two are mixed down to
// two), played by Player through the audio session's output.
//
// Times count from the start of the picture track (its first frame shows at 0,
// the sound is placed on the same time line). frameAt(t) is the frame shown at
// t: the last one that starts at or before t (the first before it starts, the
// last after the end); asked mostly forwards it decodes on from where it was,
// otherwise it seeks to the key frame before t.
//
// Thread rules: any thread may call a source (its calls are serialised); its
// sound is read on the output's thread, with a decoder of its own.

#include <Platform/Player/Player.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::player {

enum class MovieFileError : std::uint8_t {
    unreadable,     // no file, or not a movie FFmpeg can read
    noPictureTrack, // a movie without a picture track
    undecodable,    // its picture track has no decoder
};
const char *text(MovieFileError error);

class MovieFileSource final : public PlayerSource {
public:
    static std::expected<std::shared_ptr<MovieFileSource>, MovieFileError> open(const std::filesystem::path &file);
    ~MovieFileSource() override;
    MovieFileSource(const MovieFileSource &) = delete;
    MovieFileSource &operator=(const MovieFileSource &) = delete;

    Time duration() const override;
    Image frameAt(const Time &time) override;
    // Null for a movie without sound (or whose sound cannot be decoded).
    std::shared_ptr<SoundSource> sound() override;

    int width() const;
    int height() const;
    // The start times of the picture track's frames, in order (read from the
    // file's packets the first time it is asked).
    std::vector<Time> frameTimes();

private:
    struct Pictures;
    MovieFileSource() = default;
    std::unique_ptr<Pictures> pictures_;
    std::shared_ptr<SoundSource> sound_;
};

}  // namespace platform::player
