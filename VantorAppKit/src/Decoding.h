#pragma once
// Decoding of movie files on the FFmpeg libraries, for first frames and exports.

#include <filesystem>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace appkit {

struct FormatCloser {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};

// A file's first stream of a type, decoded forward from a time.
class StreamDecoder {
public:
    // `threads` decoding threads (0: as many as the library likes).
    bool open(const std::filesystem::path &file, AVMediaType type, int threads = 1)
    {
        AVFormatContext *raw = nullptr;
        if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0)
            return false;
        format_.reset(raw);
        if (avformat_find_stream_info(format_.get(), nullptr) < 0)
            return false;
        index_ = av_find_best_stream(format_.get(), type, -1, -1, nullptr, 0);
        if (index_ < 0)
            return false;
        const AVCodec *codec = avcodec_find_decoder(stream()->codecpar->codec_id);
        decoder_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream()->codecpar) < 0)
            return false;
        decoder_->thread_count = threads;
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        return avcodec_open2(decoder_.get(), codec, nullptr) == 0;
    }

    AVStream *stream() const { return format_->streams[index_]; }
    AVCodecContext *decoder() const { return decoder_.get(); }

    void seek(double seconds)
    {
        const auto target = std::int64_t(seconds / av_q2d(stream()->time_base));
        av_seek_frame(format_.get(), index_, std::max<std::int64_t>(target, 0), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder_.get());
        ended_ = false;
    }

    // The next decoded frame, or null at the end.
    AVFrame *next()
    {
        for (;;) {
            av_frame_unref(frame_.get());
            if (avcodec_receive_frame(decoder_.get(), frame_.get()) == 0)
                return frame_.get();
            if (ended_)
                return nullptr;
            if (av_read_frame(format_.get(), packet_.get()) < 0) {
                ended_ = true;
                avcodec_send_packet(decoder_.get(), nullptr);
                continue;
            }
            if (packet_->stream_index == index_)
                avcodec_send_packet(decoder_.get(), packet_.get());
            av_packet_unref(packet_.get());
        }
    }

    double seconds(const AVFrame &frame) const
    {
        const std::int64_t pts = frame.best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame.best_effort_timestamp;
        return double(pts) * av_q2d(stream()->time_base);
    }

private:
    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder_;
    std::unique_ptr<AVPacket, PacketCloser> packet_;
    std::unique_ptr<AVFrame, FrameCloser> frame_;
    int index_ = -1;
    bool ended_ = false;
};

// The frames of one file, asked for at times that mostly move forward.
class FrameSource {
public:
    bool open(const std::filesystem::path &file, int threads = 1)
    {
        return decoder_.open(file, AVMEDIA_TYPE_VIDEO, threads);
    }

    // The frame shown at `seconds` (the last one starting at or before it).
    const AVFrame *frameAt(double seconds)
    {
        const double frameLength = 1.0 / 1000;
        if (!current_ || seconds + frameLength < currentTime_ || seconds > currentTime_ + 2.0) {
            decoder_.seek(seconds);
            current_.reset();
            pending_.reset();
        }
        for (;;) {
            if (!pending_) {
                AVFrame *frame = decoder_.next();
                if (!frame)
                    break;
                pending_.reset(av_frame_clone(frame));
                pendingTime_ = decoder_.seconds(*frame);
            }
            if (current_ && pendingTime_ > seconds + frameLength)
                break;
            current_ = std::move(pending_);
            currentTime_ = pendingTime_;
        }
        return current_.get();
    }

private:
    StreamDecoder decoder_;
    std::unique_ptr<AVFrame, FrameCloser> current_, pending_;
    double currentTime_ = 0, pendingTime_ = 0;
};

}  // namespace appkit
