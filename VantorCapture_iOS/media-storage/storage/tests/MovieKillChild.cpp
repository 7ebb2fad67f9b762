// A recording in a process of its own, for the empty-movie test: the movie's header is
// written and frames are handed to the writer, but its first fragment is not due for
// a minute. "recording" on stdout once the frames are in; the test then kills the
// process, as a crash before the first fragment reached the disk would.
//
// usage: AppMovieKillChild <movie>

#include <Platform/Media/AssetWriter.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace media = platform::media;

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    auto writer = media::AssetWriter::make(argv[1]);
    if (!writer)
        return 3;
    const media::OutputSettings settings = {{media::settings_key::videoCodec, media::video_codec::h264},
                                            {media::settings_key::videoWidth, 160},
                                            {media::settings_key::videoHeight, 96}};
    auto input = media::AssetWriterInput::make(
        media::media_type::video, settings,
        media::FormatDescription{media::pixel_format::yuv420BiPlanarVideoRange, {160, 96}, {}});
    input->setMediaTimeScale(30);
    (*writer)->setMovieTimeScale(30);
    (*writer)->setInitialMovieFragmentInterval(media::Time::make(60, 1));
    (*writer)->setMovieFragmentInterval(media::Time::make(60, 1));
    (*writer)->add(input);
    auto adaptor = media::PixelBufferAdaptor::make(input);
    if (!(*writer)->startWriting())
        return 4;
    (*writer)->startSession(media::Time::make(0, 30));
    for (int i = 0; i < 10; ++i) {
        while (!input->isReadyForMoreMediaData())
            std::this_thread::yield();
        adaptor->append(media::PixelBuffer::make(160, 96, media::pixel_format::yuv420BiPlanarVideoRange),
                        media::Time::make(i, 30));
    }
    std::puts("recording");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::minutes(5));
    return 0;
}
