/*
 * Delivers pictures of library assets from a background queue and keeps decoded ones in a cache
 * bounded by bytes. A request tries the cache, then the library's stored thumbnail, then decodes
 * the asset's main file with the decoder its extension selects. Requests, prefetches and the
 * change observer share one `State` behind a mutex; queued blocks own it jointly, so it can
 * outlive the manager. A library change drops the pictures of the assets it touched and raises a
 * generation number, which work reads before it reads a picture, so that nothing from before the
 * change is cached after it.
 */
#include <Platform/Photos/ImageManager.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <libheif/heif.h>
#include <tiffio.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <limits>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace platform::photos {

namespace fs = std::filesystem;

namespace {

// Never deleted, so work still running while the process destroys its statics can log.
const platform::log::Logger &imagesLog()
{
    static const platform::log::Logger &logger = *new platform::log::Logger("com.vantor.photos", "images");
    return logger;
}

std::string lowerExtension(const fs::path &file)
{
    auto ext = file.extension().string();
    // Taken as unsigned because `tolower` is undefined for negative values other than EOF. The dot
    // stays: `IMG.HEIC` gives `.heic`.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The size whose shorter side is `target`, keeping the aspect (never larger than the source).
std::pair<int, int> coverSize(int width, int height, int target)
{
    // For 4032 x 3024 and target 300 the scale is 300 / 3024, which gives 400 x 300. A target of
    // zero or less gives the source size.
    const int shorter = std::min(width, height);
    if (target <= 0 || shorter <= target)
        return {width, height};
    const double scale = double(target) / shorter;
    return {std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale)))};
}

// Box-averages interleaved RGB rows (`stride` bytes apart) down to `width` x `height`
// (both no larger than the source), reading the source where it lies.
Thumbnail reduce(const std::uint8_t *pixels, std::size_t stride, int fromWidth, int fromHeight, int width, int height)
{
    Thumbnail to{width, height, Bytes(std::size_t(width) * std::size_t(height) * 3)};
    for (int y = 0; y < height; ++y) {
        // Output row y averages source rows y0 up to, not including, y1. Neighbours share an edge,
        // so no row is skipped or counted twice: 10 rows reduced to 4 are split at 0, 2, 5, 7 and
        // 10. The products are 64-bit because a row number times a height can exceed int. At least
        // one row is taken, which keeps the divisor above zero.
        const int y0 = int(std::int64_t(y) * fromHeight / height), y1 = std::max(y0 + 1, int(std::int64_t(y + 1) * fromHeight / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = int(std::int64_t(x) * fromWidth / width), x1 = std::max(x0 + 1, int(std::int64_t(x + 1) * fromWidth / width));
            unsigned sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                // Rows are reached through `stride`, since a decoder may pad them.
                const auto *row = pixels + std::size_t(sy) * stride + std::size_t(x0) * 3;
                for (int sx = x0; sx < x1; ++sx, row += 3)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += row[c];
            }
            // Adding half the divisor rounds to the nearest value: a sum of 10 over 4 pixels gives
            // (10 + 2) / 4 = 3, where plain division gives 2.
            const unsigned n = unsigned((y1 - y0) * (x1 - x0));
            auto *out = to.rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
            for (int c = 0; c < 3; ++c)
                out[c] = std::uint8_t((sum[c] + n / 2) / n);
        }
    }
    return to;
}

Thumbnail reduce(const Thumbnail &from, int width, int height)
{
    // Nothing to shrink on either side, so the picture is copied as it is.
    if (width >= from.width && height >= from.height)
        return from;
    return reduce(from.rgb.data(), std::size_t(from.width) * 3, from.width, from.height, width, height);
}

// With `thumbnailsOnly` the primary image is never decoded, so a file without a usable thumbnail
// gives nothing. The handles are owned here: each thumbnail opened is either kept as `chosen` or
// released at once, and the context is freed last.
std::optional<Thumbnail> heifPicture(const fs::path &file, int target, bool thumbnailsOnly)
{
    heif_context *context = heif_context_alloc();
    std::optional<Thumbnail> result;
    heif_image_handle *primary = nullptr;
    heif_image_handle *chosen = nullptr;
    heif_image *image = nullptr;
    if (heif_context_read_from_file(context, file.c_str(), nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context, &primary).code != heif_error_Ok) {
        heif_context_free(context);
        return std::nullopt;
    }
    // The embedded thumbnail when its shorter side covers the target; only thumbnails:
    // the largest.
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (count > 0) {
        std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
        heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
        int chosenShorter = 0;
        for (auto id : ids) {
            heif_image_handle *thumb = nullptr;
            if (heif_image_handle_get_thumbnail(primary, id, &thumb).code != heif_error_Ok)
                continue;
            const int shorter = std::min(heif_image_handle_get_width(thumb), heif_image_handle_get_height(thumb));
            const bool covers = chosen && chosenShorter >= target;
            // Once a thumbnail covers the target, no other replaces it. With target 200 and
            // shorter sides of 120, 240 and 480 in that order, 120 is held only in thumbnails-only
            // mode, 240 is then chosen and 480 is released.
            if ((shorter >= target && !covers) || (thumbnailsOnly && !covers && shorter > chosenShorter)) {
                if (chosen)
                    heif_image_handle_release(chosen);
                chosen = thumb;
                chosenShorter = shorter;
            } else {
                heif_image_handle_release(thumb);
            }
        }
    }
    heif_image_handle *handle = chosen ? chosen : primary;
    // With default options libheif applies the file's own rotation and mirroring while decoding,
    // so no turn follows here as it does for TIFF and movies.
    if ((chosen || !thumbnailsOnly) && heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code == heif_error_Ok) {
        const int width = heif_image_get_width(image, heif_channel_interleaved);
        const int height = heif_image_get_height(image, heif_channel_interleaved);
        int stride = 0;
        const std::uint8_t *plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        // `reduce` trusts its arguments, so a missing plane or a stride shorter than one RGB row
        // must be stopped here.
        if (plane && width > 0 && height > 0 && stride >= width * 3) {
            // Reduced straight from the decoder's plane (a 12 MP copy costs more than the reduction).
            const auto [w, h] = coverSize(width, height, target);
            result = reduce(plane, std::size_t(stride), width, height, w, h);
        }
        heif_image_release(image);
    }
    if (chosen)
        heif_image_handle_release(chosen);
    heif_image_handle_release(primary);
    heif_context_free(context);
    return result;
}

void quietTiff(const char *, const char *, va_list) {}

// TIFF and DNG: of the directories (top level and their SubIFDs, where a DNG keeps its
// preview) that can be shown as RGB, the smallest that still covers the target (else
// the largest). A JPEG-compressed strip (a DNG preview) is decoded at the smallest DCT
// scale that covers the target; other directories through libtiff's RGBA reader.
std::optional<Thumbnail> tiffPicture(const fs::path &file, int target)
{
    // libtiff's handlers are process-wide: setting them silences its messages for other users of
    // the library in this process too.
    TIFFSetWarningHandler(quietTiff);
    TIFFSetErrorHandler(quietTiff);
    TIFF *tif = TIFFOpen(file.c_str(), "r");
    if (!tif)
        return std::nullopt;
    std::vector<toff_t> offsets;
    do {
        offsets.push_back(TIFFCurrentDirOffset(tif));
        std::uint16_t count = 0;
        toff_t *sub = nullptr;
        // `sub` points into libtiff's current directory and is gone once the next one is read,
        // hence the copy. The limit of 64 ends the walk along a long chain, but the SubIFDs of one
        // directory are added whole.
        if (TIFFGetField(tif, TIFFTAG_SUBIFD, &count, &sub) && sub)
            offsets.insert(offsets.end(), sub, sub + count);
    } while (TIFFReadDirectory(tif) && offsets.size() < 64);
    struct Candidate {
        toff_t offset;
        std::uint32_t w, h;
    };
    std::optional<Candidate> best, largest;
    for (auto offset : offsets) {
        if (!TIFFSetSubDirectory(tif, offset))
            continue;
        std::uint32_t w = 0, h = 0;
        char message[1024];
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        if (w == 0 || h == 0 || !TIFFRGBAImageOK(tif, message))
            continue;
        const Candidate c{offset, w, h};
        // Areas are compared in 64 bits, as the product of two 32-bit sides can overflow. For
        // target 500 and square directories of 256, 1024 and 4000, `best` is the 1024 one and
        // `largest` the 4000 one; `largest` serves only when nothing covers the target.
        if (std::min(w, h) >= std::uint32_t(std::max(target, 0)) && (!best || std::uint64_t(w) * h < std::uint64_t(best->w) * best->h))
            best = c;
        if (!largest || std::uint64_t(w) * h > std::uint64_t(largest->w) * largest->h)
            largest = c;
    }
    std::optional<Thumbnail> result;
    const auto chosen = best ? best : largest;
    // How the picture is shown: a DNG's first directory says it for all of them (its
    // previews and mosaic carry none of their own), a TIFF's each its own.
    int orientation = 1;
    if (chosen && TIFFSetSubDirectory(tif, offsets.front())) {
        void *version = nullptr;
        const bool dng = TIFFGetField(tif, TIFFTAG_DNGVERSION, &version) != 0;
        // For a DNG the short circuit stays on the first directory; otherwise the chosen one is
        // selected before its tag is read. Without a tag the orientation stays 1, which means no
        // turn.
        if (dng || TIFFSetSubDirectory(tif, chosen->offset)) {
            std::uint16_t stored = 1;
            if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &stored))
                orientation = stored;
        }
    }
    // The sides come from the file, so the cap of 2^28 pixels (16384 x 16384) holds the RGBA
    // buffer below to 1 GiB. The directory is selected again because the orientation may have been
    // read from another one.
    if (chosen && std::uint64_t(chosen->w) * chosen->h <= (std::uint64_t(1) << 28) && TIFFSetSubDirectory(tif, chosen->offset)) {
        std::uint16_t compression = 0;
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        // A single strip holds the whole picture, so its raw bytes can go to the JPEG decoder as
        // they lie. If that yields nothing, `result` stays empty and the RGBA reader takes over.
        if (compression == COMPRESSION_JPEG && TIFFNumberOfStrips(tif) == 1) {
            const tmsize_t size = TIFFRawStripSize(tif, 0);
            if (size > 0 && size < (tmsize_t(1) << 30)) {
                Bytes jpeg(static_cast<std::size_t>(size));
                if (TIFFReadRawStrip(tif, 0, jpeg.data(), size) == size)
                    result = makeJpegThumbnail(jpeg, target);
            }
        }
        // The rows as stored: libtiff's RGBA reader would flip some orientations and
        // never turns one, so the whole turn is made below.
        std::vector<std::uint32_t> rgba;
        if (!result) {
            rgba.resize(std::size_t(chosen->w) * chosen->h);
            TIFFRGBAImage image;
            char message[1024];
            bool read = false;
            if (TIFFRGBAImageBegin(&image, tif, 0, message)) {
                // Asking for the orientation the file already has makes the reader's flip do
                // nothing. Its default is bottom-left, which would turn an ordinary top-left
                // picture upside down.
                image.req_orientation = image.orientation;
                read = image.width == chosen->w && image.height == chosen->h &&
                       TIFFRGBAImageGet(&image, rgba.data(), chosen->w, chosen->h);
                TIFFRGBAImageEnd(&image);
            }
            if (!read)
                rgba.clear();
        }
        if (!rgba.empty()) {
            Thumbnail t{int(chosen->w), int(chosen->h), Bytes(rgba.size() * 3)};
            for (std::size_t i = 0; i < rgba.size(); ++i) {
                // libtiff packs a pixel into one 32-bit word; its macros take out the colours, and
                // alpha is dropped.
                t.rgb[i * 3] = std::uint8_t(TIFFGetR(rgba[i]));
                t.rgb[i * 3 + 1] = std::uint8_t(TIFFGetG(rgba[i]));
                t.rgb[i * 3 + 2] = std::uint8_t(TIFFGetB(rgba[i]));
            }
            result = std::move(t);
        }
        if (result) {
            const auto [tw, th] = coverSize(result->width, result->height, target);
            // Reduced before the turn, so fewer pixels are moved. A quarter turn swaps the sides
            // but leaves the shorter one the same length, so the target is still covered.
            result = upright(reduce(*result, tw, th), orientation);
        }
    }
    TIFFClose(tif);
    return result;
}

// A movie's first frame, scaled in the conversion to RGB.
std::optional<Thumbnail> movieFrame(const fs::path &file, int target)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<Thumbnail> result;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const AVCodec *decoder = nullptr;
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
                           ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0)
                           : -1;
    // The stream's parameters are copied before the decoder is opened, because many codecs need
    // setup data that the container keeps outside the packets.
    if (stream >= 0 && decoder && (codec = avcodec_alloc_context3(decoder)) &&
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 && avcodec_open2(codec, decoder, nullptr) >= 0) {
        bool got = false, flushed = false;
        // A decoder may hold frames back until it has seen several packets, so a frame is asked
        // for after each one read. At the end of the file a null packet makes it hand out what it
        // still holds; from then on a failed receive ends the loop. A failure before that point
        // only moves on to the next packet.
        while (!got) {
            int rc = 0;
            if (!flushed) {
                rc = av_read_frame(format, packet);
                if (rc < 0) {
                    flushed = true;
                    avcodec_send_packet(codec, nullptr);
                } else {
                    if (packet->stream_index == stream)
                        avcodec_send_packet(codec, packet);
                    av_packet_unref(packet);
                }
            }
            rc = avcodec_receive_frame(codec, frame);
            if (rc == 0)
                got = true;
            else if (rc != AVERROR(EAGAIN) || flushed)
                if (flushed)
                    break;
        }
        // The rotation the movie is shown with: its display matrix turns
        // counterclockwise, as the TIFF orientation that turns it clockwise.
        int orientation = 1;
        if (const auto *matrix = reinterpret_cast<const std::int32_t *>(
                av_stream_get_side_data(format->streams[stream], AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
            const double counterclockwise = av_display_rotation_get(matrix);
            // A matrix that cannot be inverted into an angle gives NaN, which must not reach
            // `lround`; such a movie is shown unturned.
            if (std::isfinite(counterclockwise)) {
                // -90 counterclockwise is one quarter turn clockwise, orientation 6. 90 gives -1,
                // which the added 4 brings to 3, orientation 8. 180 gives 2 and orientation 3.
                const long clockwise = ((-std::lround(counterclockwise / 90.0)) % 4 + 4) % 4;
                orientation = clockwise == 1 ? 6 : clockwise == 2 ? 3 : clockwise == 3 ? 8 : 1;
            }
        }
        if (got && frame->width > 0 && frame->height > 0) {
            const auto [w, h] = coverSize(frame->width, frame->height, target);
            SwsContext *sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGB24,
                                             SWS_AREA, nullptr, nullptr, nullptr);
            if (sws) {
                Thumbnail t{w, h, Bytes(std::size_t(w) * std::size_t(h) * 3)};
                std::uint8_t *planes[4] = {t.rgb.data(), nullptr, nullptr, nullptr};
                // The picture's rows are packed without padding, so the stride is exactly w * 3.
                // `sws_scale` returns the number of rows written, and a result other than h is
                // discarded.
                int strides[4] = {w * 3, 0, 0, 0};
                if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides) == h)
                    result = upright(std::move(t), orientation);
                sws_freeContext(sws);
            }
        }
    }
    // These free functions accept null, so the paths where the setup stopped early end here as
    // well.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return result;
}

}  // namespace

// The extension alone selects the decoder, without a look at the contents; an unknown one gives
// nothing. `quick` changes only HEIF files, where it limits the work to embedded thumbnails.
std::optional<Thumbnail> decodePicture(const fs::path &file, int targetPixels, bool quick)
{
    const auto ext = lowerExtension(file);
    if (ext == ".jpg" || ext == ".jpeg")
        return makeThumbnail(file, targetPixels);
    if (ext == ".heic" || ext == ".heif" || ext == ".hif")
        return heifPicture(file, targetPixels, quick);
    if (ext == ".tif" || ext == ".tiff" || ext == ".dng")
        return tiffPicture(file, targetPixels);
    if (ext == ".mov" || ext == ".mp4" || ext == ".m4v")
        return movieFrame(file, targetPixels);
    return std::nullopt;
}

std::optional<double> movieDuration(const fs::path &file)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<double> seconds;
    // FFmpeg marks an unknown duration with a negative value, which the test leaves out. The unit
    // is the microsecond: 2500000 gives 2.5 seconds.
    if (avformat_find_stream_info(format, nullptr) >= 0 && format->duration > 0)
        seconds = double(format->duration) / AV_TIME_BASE;
    avformat_close_input(&format);
    return seconds;
}

// What the manager, its queued blocks and, weakly, its observer share. `cache` owns the pictures
// in order of use; `index` finds them by key through list iterators, which stay valid while other
// nodes come and go. The two must change together, and `bytes` must stay the sum of the RGB sizes
// in the list.
struct ImageManager::State {
    std::shared_ptr<platform::dispatch::Queue> queue = platform::dispatch::Queue::global(platform::dispatch::QualityOfService::userInitiated);
    std::atomic<ImageRequestID> nextID{1};
    std::mutex mutex;  // guards everything below
    // Requests neither finished nor cancelled; once an id is gone from here, its block makes no
    // further call to the handler.
    std::set<ImageRequestID> live;
    // Decoded pictures by (asset, target), least recently used first.
    using Key = std::pair<std::string, int>;
    std::list<std::pair<Key, Thumbnail>> cache;
    std::map<Key, std::list<std::pair<Key, Thumbnail>>::iterator> index;
    std::size_t bytes = 0;
    std::uint64_t generation = 0;  // counts the changes that dropped pictures
    // 96 MiB of pixels, room for about 279 pictures of 400 x 300 at 360000 bytes each.
    static constexpr std::size_t kCacheBytes = 96u << 20;

    std::optional<Thumbnail> cached(const Key &key)
    {
        std::lock_guard lock(mutex);
        auto it = index.find(key);
        if (it == index.end())
            return std::nullopt;
        // Relinks the node at the recently used end without copying it, so the iterator in `index`
        // stays good. The caller gets a copy made under the lock, because a later eviction may
        // free the node.
        cache.splice(cache.end(), cache, it->second);
        return it->second->second;
    }
    // With `mutex` held.
    void keepLocked(const Key &key, const Thumbnail &t)
    {
        // The older picture under this key goes first; otherwise its node would stay in the list
        // and in `bytes` with no index entry leading to it.
        if (auto it = index.find(key); it != index.end()) {
            bytes -= it->second->second.rgb.size();
            cache.erase(it->second);
            index.erase(it);
        }
        bytes += t.rgb.size();
        cache.emplace_back(key, t);
        index[key] = std::prev(cache.end());
        // Evicts from the least recently used end. A picture that exceeds the limit by itself
        // empties the cache and then goes too. The index entry is erased before the node, since
        // the key is read from the node.
        while (bytes > kCacheBytes && !cache.empty()) {
            bytes -= cache.front().second.rgb.size();
            index.erase(cache.front().first);
            cache.pop_front();
        }
    }
    // Drops the pictures of assets a committed change edited or removed; a decode
    // begun before it keeps nothing (its picture may be the old one).
    void forget(const Change &change)
    {
        std::lock_guard lock(mutex);
        // Raised by every change, even one that touches no cached asset. A decode under way for
        // another asset is then not kept either, which costs no more than decoding it again later.
        ++generation;
        const auto gone = [&](const std::string &id) {
            return std::find(change.changedAssetIdentifiers.begin(), change.changedAssetIdentifiers.end(), id) !=
                       change.changedAssetIdentifiers.end() ||
                   std::find(change.removedAssetIdentifiers.begin(), change.removedAssetIdentifiers.end(), id) !=
                       change.removedAssetIdentifiers.end();
        };
        for (auto it = cache.begin(); it != cache.end();) {
            if (!gone(it->first.first)) {
                ++it;
                continue;
            }
            bytes -= it->second.rgb.size();
            index.erase(it->first);
            it = cache.erase(it);
        }
    }
    std::uint64_t currentGeneration()
    {
        std::lock_guard lock(mutex);
        return generation;
    }
    // Keeps a picture decoded in `since`'s generation, unless a change came between
    // (checked and kept under one lock: a change between the two would let the old
    // picture in after it dropped the asset's pictures).
    void keepIfCurrent(const Key &key, const Thumbnail &t, std::uint64_t since)
    {
        std::lock_guard lock(mutex);
        if (generation == since)
            keepLocked(key, t);
    }
    // The largest picture of the asset kept at any size.
    std::optional<Thumbnail> largestOf(const std::string &identifier)
    {
        std::lock_guard lock(mutex);
        const Thumbnail *best = nullptr;
        // Keys sort by identifier and then target, so an asset's entries lie side by side and the
        // lowest int comes before or at the first. The order of use is left as it is.
        for (auto it = index.lower_bound({identifier, std::numeric_limits<int>::min()});
             it != index.end() && it->first.first == identifier; ++it)
            if (!best || it->second->second.rgb.size() > best->rgb.size())
                best = &it->second->second;
        return best ? std::optional(*best) : std::nullopt;
    }
    bool isLive(ImageRequestID id)
    {
        std::lock_guard lock(mutex);
        return live.contains(id);
    }
};

// Tells the cache of the library's changes (held by the library weakly: it lives
// as long as the manager).
class ImageManager::CacheObserver final : public ChangeObserver {
public:
    explicit CacheObserver(std::weak_ptr<State> state) : state_(std::move(state)) {}
    void photoLibraryDidChange(const Change &change) override
    {
        // A notice that arrives after the state is gone does nothing.
        if (auto state = state_.lock())
            state->forget(change);
    }

private:
    std::weak_ptr<State> state_;
};

// The observer is built from `state_`, so the class must declare `state_` before `observer_`:
// members are initialized in the order of declaration, not of this list.
ImageManager::ImageManager(std::shared_ptr<Library> library)
    : library_(std::move(library)), state_(std::make_shared<State>()), observer_(std::make_shared<CacheObserver>(state_))
{
    if (library_)
        library_->registerChangeObserver(observer_);
}

// Requests under way are not cancelled here. Their blocks hold the state and the library
// themselves and still call their handlers.
ImageManager::~ImageManager()
{
    if (library_)
        library_->unregisterChangeObserver(observer_);
}

namespace {

// The asset's main file: its photo (or the proxy a RAW pair shows) or its video.
std::optional<fs::path> mainFile(const Library &library, const Asset &asset)
{
    const auto resources = library.assetResources(asset);
    // The outer loop runs over the types, so this preference decides, not the order of the
    // resources: an asset with both a photo and a video gives the photo. Other types serve only
    // when none of these is present.
    for (auto wanted : {ResourceType::fullSizePhoto, ResourceType::photo, ResourceType::photoProxy, ResourceType::video,
                        ResourceType::fullSizeVideo})
        for (const auto &r : resources)
            if (r.type == wanted)
                return r.fileURL;
    if (!resources.empty())
        return resources.front().fileURL;
    return std::nullopt;
}

}  // namespace

// Returns before the work is done; the handler runs on the queue. Unless cancelled, it gets one
// final result, whose image is empty when nothing could be decoded. In opportunistic mode a
// degraded picture may come before it.
ImageRequestID ImageManager::requestImage(const Asset &asset, int targetPixels, ImageDeliveryMode mode,
                                          std::function<void(const ImageResult &)> handler)
{
    const ImageRequestID id = state_->nextID.fetch_add(1);
    {
        std::lock_guard lock(state_->mutex);
        // Must precede the queueing: a block that started first would find its id not live and
        // answer nobody.
        state_->live.insert(id);
    }
    state_->queue->async([state = state_, library = library_, asset, targetPixels, mode, handler = std::move(handler), id] {
        // `isLive` has released the mutex before the handler is called, so a handler may start or
        // cancel requests without a deadlock.
        auto answer = [&](std::optional<Thumbnail> image, bool degraded) {
            if (!state->isLive(id))
                return false;
            handler(ImageResult{std::move(image), degraded, id});
            return true;
        };
        auto finish = [&] {
            std::lock_guard lock(state->mutex);
            state->live.erase(id);
        };
        const State::Key key{asset.localIdentifier, targetPixels};
        if (auto hit = state->cached(key)) {
            answer(std::move(hit), false);
            return finish();
        }
        auto stored = library ? library->storedThumbnail(asset) : std::nullopt;
        // A stored shorter side of 300 answers a target of 200 in any mode. For 400 it is final
        // only in fast mode; opportunistic sends it as degraded and goes on to decode.
        const bool storedCovers = stored && std::min(stored->width, stored->height) >= targetPixels;
        if (stored && (storedCovers || mode == ImageDeliveryMode::fastFormat)) {
            answer(std::move(stored), false);
            return finish();
        }
        // A false return means the request was cancelled, so the decode is spared.
        if (stored && mode == ImageDeliveryMode::opportunistic && !answer(std::move(stored), true))
            return finish();
        const bool fast = mode == ImageDeliveryMode::fastFormat;
        // Any size already in memory is quicker than opening the file, even one smaller than the
        // target.
        if (fast)
            if (auto other = state->largestOf(asset.localIdentifier)) {
                answer(std::move(other), false);
                return finish();
            }
        // The last look before the costly part. A cancel during the decode suppresses the answer
        // but does not stop the work.
        if (!state->isLive(id))
            return finish();
        // Must be read before the file. Read after the decode, it would match even if a change had
        // come meanwhile, and the old picture would be kept.
        const auto generation = state->currentGeneration();
        std::optional<Thumbnail> decoded;
        if (auto file = library ? mainFile(*library, asset) : std::nullopt)
            decoded = decodePicture(*file, targetPixels, fast);
        // A quick picture may be smaller than asked: not kept as the answer for the size.
        if (decoded && (!fast || std::min(decoded->width, decoded->height) >= targetPixels))
            state->keepIfCurrent(key, *decoded, generation);
        else
            imagesLog().info("No picture of asset {} at {} px", asset.localIdentifier, targetPixels);
        answer(std::move(decoded), false);
        finish();
    });
    return id;
}

// Takes effect at the block's next check; a handler already running is not interrupted. An unknown
// or finished id changes nothing.
void ImageManager::cancelImageRequest(ImageRequestID id)
{
    std::lock_guard lock(state_->mutex);
    state_->live.erase(id);
}

// Queues one block per asset. The blocks have no request id, so `cancelImageRequest` cannot reach
// them, and their failures are not reported.
void ImageManager::startCachingImages(const std::vector<Asset> &assets, int targetPixels)
{
    for (const auto &asset : assets)
        state_->queue->async([state = state_, library = library_, asset, targetPixels] {
            const State::Key key{asset.localIdentifier, targetPixels};
            if (state->cached(key) || !library)
                return;
            // Read ahead of the stored thumbnail as well as the file, since a change can make
            // either one old.
            const auto generation = state->currentGeneration();
            if (auto stored = library->storedThumbnail(asset); stored && std::min(stored->width, stored->height) >= targetPixels)
                return state->keepIfCurrent(key, *stored, generation);
            if (auto file = mainFile(*library, asset))
                if (auto decoded = decodePicture(*file, targetPixels))
                    state->keepIfCurrent(key, *decoded, generation);
        });
}

void ImageManager::stopCachingImagesForAllAssets()
{
    // All three are reset under one lock: `index` holds iterators into `cache`, and `bytes` counts
    // what it held. Live requests are left alone.
    std::lock_guard lock(state_->mutex);
    state_->cache.clear();
    state_->index.clear();
    state_->bytes = 0;
}

std::size_t ImageManager::cachedCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->cache.size();
}

// Asks for exactly this target: a picture kept for 400 does not count for 200. Unlike `cached`, it
// does not mark the picture as used.
bool ImageManager::isCached(const std::string &localIdentifier, int targetPixels) const
{
    std::lock_guard lock(state_->mutex);
    return state_->index.contains(State::Key{localIdentifier, targetPixels});
}

}  // namespace platform::photos
