/*
 * Opens a movie with FFmpeg and tries to decode one picture from its best video stream, stopping
 * at the first frame. Container failures return early. Otherwise the packet loop both counts video
 * samples and feeds the decoder, and the count separates a movie without samples from one whose
 * samples give no frame.
 */
#include <Platform/Photos/MoviePicture.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

namespace platform::photos {

namespace {

// FFmpeg's free functions take a pointer's address and null it; here that is the deleter's own
// parameter.
struct FormatCloser {
    void operator()(AVFormatContext *format) const { avformat_close_input(&format); }
};
struct CodecFreer {
    void operator()(AVCodecContext *codec) const { avcodec_free_context(&codec); }
};
struct PacketFreer {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

// Samples read before a damaged movie counts as undecodable: a decoder that has not
// given a frame after this many has nothing to give.
constexpr int kPacketsToTry = 64;

}  // namespace

MoviePicture moviePicture(const std::filesystem::path &movie)
{
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, movie.c_str(), nullptr, nullptr) < 0)
        return MoviePicture::unreadable;
    // Owned only from here: a failed open leaves nothing to close.
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return MoviePicture::unreadable;
    const AVCodec *decoder = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND)
        return MoviePicture::noVideoSample;
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    std::unique_ptr<AVCodecContext, CodecFreer> codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    // Not opening is no early return: samples are still counted below, so one sample read is
    // enough for undecodable.
    const bool open = stream >= 0 && codec &&
                      avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar) >= 0 &&
                      avcodec_open2(codec.get(), decoder, nullptr) >= 0;
    int samples = 0;
    // Packets of other streams don't use up the limit.
    while (samples < kPacketsToTry && av_read_frame(format.get(), packet.get()) >= 0) {
        const bool video = packet->stream_index == stream;
        if (video) {
            ++samples;
            if (open)
                avcodec_send_packet(codec.get(), packet.get());
        }
        // Every packet read, of whichever stream, is released before the next read reuses it.
        av_packet_unref(packet.get());
        // A nonzero result may only mean that the decoder wants more input, so the loop goes on.
        if (video && open && avcodec_receive_frame(codec.get(), frame.get()) == 0)
            return MoviePicture::decodes;
    }
    if (samples == 0)
        return MoviePicture::noVideoSample;
    if (open) {
        avcodec_send_packet(codec.get(), nullptr);  // a reordering decoder gives its frames at the end
        if (avcodec_receive_frame(codec.get(), frame.get()) == 0)
            return MoviePicture::decodes;
    }
    return MoviePicture::undecodable;
}

}  // namespace platform::photos
