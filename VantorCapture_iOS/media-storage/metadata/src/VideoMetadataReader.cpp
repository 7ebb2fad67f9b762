// The video reader: libavformat reads the movie's header (no frame is decoded).

#include <App/Formatters/Formatters.h>
#include <App/Metadata/AssetMetadata.h>

#include <Patinor/PixelBufferColorSpace.h>

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>

#include <fmt/format.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
}

namespace app::AssetMetadata {

namespace {

// One number of an ISO 6709 piece that must use the whole piece ("+48.85", "-002.29").
std::optional<double> readWhole(std::string_view piece)
{
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
        if (!piece.empty() && (piece.front() == '-' || piece.front() == '+'))
            return std::nullopt;
    }
    double value = 0;
    const auto *end = piece.data() + piece.size();
    auto [ptr, ec] = std::from_chars(piece.data(), end, value, std::chars_format::fixed);
    if (ec != std::errc() || ptr != end || piece.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::vector<std::string_view> splitOnSpace(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        const auto start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start)
            pieces.push_back(text.substr(start, i - start));
    }
    return pieces;
}

// "yyyy-MM-dd'T'HH:mm:ssZZZZZ": the offset as "Z" or "+hh:mm".
std::optional<MetadataDate> parseCreationDate(const std::string &text)
{
    const auto date = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
    // The pattern asks for seconds and a zone; a local time without one does not parse.
    if (!date.isValid() || text.size() < 20 || text[10] != 'T' || date.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return MetadataDate(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The colour space the track's codec parameters name, as the frame engine's constants.
std::optional<patinor::PixelBufferColorSpace> colorInfo(const AVCodecParameters &p)
{
    return patinor::PixelBufferColorSpace::fromColorTriple(
        fmt::format("{}-{}-{}", int(p.color_primaries), int(p.color_trc), int(p.color_space)));
}

}  // namespace

std::optional<Coordinate> parseISO6709(std::string_view text)
{
    // The closing slash ends the text; it is not part of the last number.
    if (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    auto pieces = splitOnSpace(text);
    std::string spaced;
    if (pieces.size() < 2 && !text.empty()) {
        // Split before every sign after the first character.
        spaced.push_back(text.front());
        for (char c : text.substr(1)) {
            if (c == '+' || c == '-')
                spaced.push_back(' ');
            spaced.push_back(c);
        }
        pieces = splitOnSpace(spaced);
    }
    if (pieces.size() < 2)
        return std::nullopt;
    auto latitude = readWhole(pieces[0]);
    auto longitude = readWhole(pieces[1]);
    if (!latitude || !longitude)
        return std::nullopt;
    return Coordinate{*latitude, *longitude};
}

std::optional<MetadataModel> makeVideoMetadata(const std::filesystem::path &file)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    MetadataModel model;
    model.type = platform::photos::MediaType::video;

    // The common items: a later usable item of a key wins.
    const AVDictionaryEntry *tag = nullptr;
    while ((tag = av_dict_get(format->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
        const std::string_view key = tag->key;
        const std::string value = tag->value ? tag->value : "";
        if (key == "com.apple.quicktime.model" || key == "model") {
            model.camera = value;
        } else if (equalsIgnoringCase(key, "com.apple.quicktime.creationdate")) {
            // Movies of older builds wrote the key as "creationDate".
            model.date = parseCreationDate(value);
        } else if (key == "com.apple.quicktime.location.ISO6709" || key == "location") {
            if (auto c = parseISO6709(value)) {
                model.location = c;
                model.locationString = LocationFormatter::string(c->latitude, c->longitude);
            }
        }
    }

    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        const AVCodecParameters *p = stream->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            model.frameRate = fmt::format("{:.0f} FPS", av_q2d(rate));
        model.videoCodec = videoCodec(p->codec_tag);
        model.videoColorInfo = colorInfo(*p);
        if (p->width > 0 && p->height > 0) {
            // The sides as the movie shows: a movie held upright is coded on its side
            // and turned by the track's matrix.
            const auto *matrix =
                reinterpret_cast<const std::int32_t *>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
            const double turn = matrix ? av_display_rotation_get(matrix) : 0;
            const bool quarterTurned = std::isfinite(turn) && std::lround(std::fabs(turn) / 90) % 2 == 1;
            const int width = quarterTurned ? p->height : p->width, height = quarterTurned ? p->width : p->height;
            model.dimension = fmt::format("{} X {}", width, height);
            model.width = fmt::format("{}", width);
            model.height = fmt::format("{}", height);
            model.pixelWidth = width;
            model.pixelHeight = height;
        }
        break;
    }

    std::error_code ec;
    if (const auto size = std::filesystem::file_size(file, ec); !ec)
        model.fileSize = std::int64_t(size);
    model.fileName = file.filename().string();
    if (format->duration != AV_NOPTS_VALUE && format->duration >= 0)
        model.duration = VideoTimeFormatter().string(double(format->duration) / AV_TIME_BASE);
    avformat_close_input(&format);
    return model;
}

}  // namespace app::AssetMetadata
