#pragma once
// Test support: movies read back with ffprobe (an independent reader), frames
// and tones to record, and the top-level boxes of a movie file.

#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/SampleBuffer.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <malloc.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace movietest {

inline std::string shellQuote(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string run(const std::string &command)
{
    std::string output;
    if (std::FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

// ffprobe's streams and format, frames counted.
inline nlohmann::json probe(const std::filesystem::path &movie)
{
    const auto text = run("ffprobe -v error -count_frames -print_format json -show_streams -show_format " +
                          shellQuote(movie.string()) + " 2>/dev/null");
    auto json = nlohmann::json::parse(text, nullptr, false);
    return json.is_discarded() ? nlohmann::json::object() : json;
}

inline const nlohmann::json *stream(const nlohmann::json &probed, const std::string &type, int which = 0)
{
    if (!probed.contains("streams"))
        return nullptr;
    for (const auto &s : probed["streams"])
        if (s.value("codec_type", "") == type && which-- == 0)
            return &s;
    return nullptr;
}

inline std::string tag(const nlohmann::json &object, const std::string &key)
{
    if (!object.contains("tags") || !object["tags"].contains(key))
        return {};
    return object["tags"][key].get<std::string>();
}

inline int frameCount(const nlohmann::json &s)
{
    return s.contains("nb_read_frames") ? std::stoi(s["nb_read_frames"].get<std::string>()) : -1;
}

// The rotation ffprobe reads from the track matrix (0 when none).
inline int rotation(const nlohmann::json &s)
{
    if (s.contains("side_data_list"))
        for (const auto &side : s["side_data_list"])
            if (side.contains("rotation"))
                return side["rotation"].get<int>();
    return 0;
}

struct Box {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string type;
};

// The file's top-level boxes, in order; `tiled` says whether they cover the file
// exactly (no box runs past its end, nothing follows the last one).
struct BoxLayout {
    std::vector<Box> boxes;
    bool tiled = false;
};

inline BoxLayout topLevelBoxLayout(const std::filesystem::path &movie)
{
    BoxLayout layout;
    std::ifstream in(movie, std::ios::binary);
    std::uint64_t offset = 0;
    const auto size = std::filesystem::file_size(movie);
    while (offset + 8 <= size) {
        unsigned char h[16];
        in.seekg(std::streamoff(offset));
        if (!in.read(reinterpret_cast<char *>(h), 8))
            break;
        std::uint64_t boxSize = (std::uint64_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        if (boxSize == 1) {
            if (!in.read(reinterpret_cast<char *>(h + 8), 8))
                break;
            boxSize = 0;
            for (int i = 8; i < 16; ++i)
                boxSize = (boxSize << 8) | h[i];
        }
        if (boxSize < 8)
            break;
        layout.boxes.push_back(Box{offset, boxSize, std::string(reinterpret_cast<char *>(h + 4), 4)});
        offset += boxSize;
    }
    layout.tiled = offset == size;
    return layout;
}

// The four-character types of the file's top-level boxes, in order.
inline std::vector<std::string> topLevelBoxes(const std::filesystem::path &movie)
{
    std::vector<std::string> types;
    for (const auto &box : topLevelBoxLayout(movie).boxes)
        types.push_back(box.type);
    return types;
}

// The payloads (after the box header) of every box at `path` ("moov/trak/tkhd"),
// read from the file's bytes: a box reader apart from the writer's.
inline std::vector<std::vector<std::uint8_t>> boxes(const std::filesystem::path &movie, const std::string &path)
{
    std::ifstream in(movie, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::uint8_t>> found;
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) | (std::uint32_t(bytes[at + 2]) << 8) |
               bytes[at + 3];
    };
    auto walk = [&](auto &self, std::size_t from, std::size_t to, const std::string &rest) -> void {
        const auto slash = rest.find('/');
        const std::string type = rest.substr(0, slash);
        for (std::size_t at = from; at + 8 <= to;) {
            std::uint64_t size = be32(at);
            std::size_t header = 8;
            if (size == 1 && at + 16 <= to) {
                size = (std::uint64_t(be32(at + 8)) << 32) | be32(at + 12);
                header = 16;
            } else if (size == 0) {
                size = to - at;
            }
            if (size < header || at + size > to)
                return;
            if (std::string(reinterpret_cast<const char *>(&bytes[at + 4]), 4) == type) {
                if (slash == std::string::npos)
                    found.emplace_back(bytes.begin() + long(at + header), bytes.begin() + long(at + size));
                else
                    self(self, at + header, at + std::size_t(size), rest.substr(slash + 1));
            }
            at += std::size_t(size);
        }
    };
    walk(walk, 0, bytes.size(), path);
    return found;
}

inline std::uint32_t bigEndian32(const std::vector<std::uint8_t> &bytes, std::size_t at)
{
    return (std::uint32_t(bytes.at(at)) << 24) | (std::uint32_t(bytes.at(at + 1)) << 16) |
           (std::uint32_t(bytes.at(at + 2)) << 8) | bytes.at(at + 3);
}

// The track identifiers of the track headers and of the track-extends boxes.
inline std::vector<std::uint32_t> trackHeaderIDs(const std::filesystem::path &movie)
{
    std::vector<std::uint32_t> ids;
    for (const auto &tkhd : boxes(movie, "moov/trak/tkhd"))
        ids.push_back(bigEndian32(tkhd, tkhd.at(0) == 1 ? 20 : 12));
    return ids;
}
inline std::vector<std::uint32_t> trackExtendsIDs(const std::filesystem::path &movie)
{
    std::vector<std::uint32_t> ids;
    for (const auto &trex : boxes(movie, "moov/mvex/trex"))
        ids.push_back(bigEndian32(trex, 4));
    return ids;
}

// The first sound track decoded by ffmpeg: mono 16-bit samples at `rate`.
inline std::vector<std::int16_t> decodedSound(const std::filesystem::path &movie, int rate)
{
    const auto bytes = run("ffmpeg -v error -i " + shellQuote(movie.string()) + " -map 0:a:0 -ac 1 -ar " +
                           std::to_string(rate) + " -f s16le - 2>/dev/null");
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The root mean square of samples [from, to), in full scale.
inline double rms(const std::vector<std::int16_t> &samples, std::size_t from, std::size_t to)
{
    double sum = 0;
    to = std::min(to, samples.size());
    for (std::size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) / 32768.0 : 0;
}

// A camera frame: a diagonal ramp that moves with the frame index.
inline std::shared_ptr<platform::media::PixelBuffer> frame(int width, int height, platform::media::FourCharCode format,
                                                          int index)
{
    auto buffer = platform::media::PixelBuffer::make(width, height, format);
    const bool wide = format == platform::media::pixel_format::yuv420BiPlanar10VideoRange ||
                      format == platform::media::pixel_format::yuv420BiPlanar10FullRange ||
                      format == platform::media::pixel_format::yuv422BiPlanar10VideoRange ||
                      format == platform::media::pixel_format::yuv422BiPlanar10FullRange;
    for (std::size_t plane = 0; plane < buffer->planeCount(); ++plane)
        for (int y = 0; y < buffer->planeHeight(plane); ++y) {
            auto *row = buffer->row(plane, y);
            const int samples = buffer->planeWidth(plane) * (plane ? 2 : 1);
            for (int x = 0; x < samples; ++x) {
                const int v = plane ? 128 : 16 + (x + y + index * 4) % 200;
                if (wide) {
                    const auto w = std::uint16_t(v << 8);
                    std::memcpy(row + 2 * x, &w, 2);
                } else {
                    row[x] = std::uint8_t(v);
                }
            }
        }
    return buffer;
}

// `frames` frames of a 440 Hz tone, 16-bit, starting at sample `first`.
inline std::shared_ptr<platform::media::SampleBuffer> tone(int sampleRate, int channels, std::int64_t first, int frames)
{
    std::vector<std::uint8_t> data(std::size_t(frames * channels * 2));
    for (int i = 0; i < frames; ++i) {
        const auto v = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(first + i) / sampleRate));
        for (int c = 0; c < channels; ++c)
            std::memcpy(&data[std::size_t((i * channels + c) * 2)], &v, 2);
    }
    return platform::media::SampleBuffer::makeAudio(
        platform::media::AudioStreamBasicDescription::pcm(sampleRate, std::uint32_t(channels), 16), std::move(data),
        platform::media::Time::make(first, sampleRate));
}

// While it lives, every block the allocator gives out is full of garbage
// (glibc's perturbation): a library that reads memory it never set reads
// something other than the zeros of a fresh page. ASan's allocator ignores it.
class DirtyHeap {
public:
    DirtyHeap() { ::mallopt(M_PERTURB, 0xa5); }
    ~DirtyHeap() { ::mallopt(M_PERTURB, 0); }
    DirtyHeap(const DirtyHeap &) = delete;
    DirtyHeap &operator=(const DirtyHeap &) = delete;
};

}  // namespace movietest
