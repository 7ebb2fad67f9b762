// Pictures of assets: files of every kind made by the standard tools (ffmpeg,
// heif-enc) from one picture of four coloured quarters, decoded and checked at the
// quarters' centres; the requests' answers, cache and cancellation over a temporary
// library.

#include <Platform/Photos/ImageManager.h>

#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

#include "TestFiles.h"
#include "UprightCases.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace platform::photos;
using photos_test::quoted;
using photos_test::run;

struct Rgb {
    int r, g, b;
};
// Top left, top right, bottom left, bottom right.
const Rgb kQuarters[4] = {{220, 40, 40}, {40, 200, 60}, {40, 60, 210}, {230, 220, 50}};

// A 320 x 240 PPM of the four quarters.
fs::path writeQuarters(const fs::path &folder)
{
    fs::create_directories(folder);
    const auto path = folder / "quarters.ppm";
    std::vector<std::uint8_t> data;
    const std::string header = "P6\n320 240\n255\n";
    data.assign(header.begin(), header.end());
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const auto &c = kQuarters[(y >= 120 ? 2 : 0) + (x >= 160 ? 1 : 0)];
            data.push_back(std::uint8_t(c.r));
            data.push_back(std::uint8_t(c.g));
            data.push_back(std::uint8_t(c.b));
        }
    photos_test::writeFile(path, data);
    return path;
}

struct Kind {
    std::string name;
    std::string command;  // "{in}" the PPM, "{out}" the file
};

void PrintTo(const Kind &kind, std::ostream *os) { *os << kind.name; }

const std::vector<Kind> kKinds = {
    {"q.JPG", "ffmpeg -v error -i {in} -q:v 2 -y {out}"},
    {"q.HEIC", "ffmpeg -v error -i {in} -y {out}.png && heif-enc -q 90 {out}.png -o {out} >/dev/null && rm {out}.png"},
    {"q_thumb.HEIC", "ffmpeg -v error -i {in} -y {out}.png && heif-enc -q 90 -t 200 {out}.png -o {out} >/dev/null && rm {out}.png"},
    {"q.TIF", "ffmpeg -v error -i {in} -y {out}"},
    {"q.MOV", "ffmpeg -v error -loop 1 -i {in} -frames:v 5 -r 5 -c:v libx264 -pix_fmt yuv420p -f mov -y {out}"},
};

fs::path make(const fs::path &folder, const Kind &kind, const fs::path &ppm)
{
    const auto out = folder / kind.name;
    std::string command = kind.command;
    for (std::size_t at; (at = command.find("{in}")) != std::string::npos;)
        command.replace(at, 4, quoted(ppm));
    for (std::size_t at; (at = command.find("{out}")) != std::string::npos;)
        command.replace(at, 5, quoted(out));
    run(command);
    return out;
}

void expectQuarters(const Thumbnail &t, const std::string &what)
{
    ASSERT_EQ(t.rgb.size(), std::size_t(t.width) * std::size_t(t.height) * 3) << what;
    for (int q = 0; q < 4; ++q) {
        const int x = (q % 2 ? 3 : 1) * t.width / 4, y = (q / 2 ? 3 : 1) * t.height / 4;
        const auto *p = t.rgb.data() + (std::size_t(y) * std::size_t(t.width) + std::size_t(x)) * 3;
        EXPECT_NEAR(p[0], kQuarters[q].r, 16) << what << " quarter " << q;
        EXPECT_NEAR(p[1], kQuarters[q].g, 16) << what << " quarter " << q;
        EXPECT_NEAR(p[2], kQuarters[q].b, 16) << what << " quarter " << q;
    }
}

class Decoding : public ::testing::TestWithParam<Kind> {};

// Each kind decodes upright to a picture whose shorter side covers the target (and
// is not the full size where the file offers less), with the quarters' colours.
TEST_P(Decoding, CoversTheTargetWithTheFilesColours)
{
    const auto folder = fs::temp_directory_path() / "decoding";
    const auto file = make(folder, GetParam(), writeQuarters(folder));
    ASSERT_TRUE(fs::exists(file)) << "the tool made no " << GetParam().name;
    for (int target : {60, 165, 240}) {
        auto picture = decodePicture(file, target);
        ASSERT_TRUE(picture) << GetParam().name << " at " << target;
        const int shorter = std::min(picture->width, picture->height);
        EXPECT_GE(shorter, target) << GetParam().name;
        EXPECT_LE(shorter, 240) << GetParam().name;
        EXPECT_NEAR(double(picture->width) / picture->height, 320.0 / 240.0, 0.05) << GetParam().name;
        expectQuarters(*picture, fmt::format("{} at {}", GetParam().name, target));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Decoding, ::testing::ValuesIn(kKinds),
                         [](const auto &info) {
                             std::string n = info.param.name;
                             for (auto &c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

// A DNG as the camera writes it: a 16-bit mosaic and the developed picture as a
// JPEG preview in a SubIFD. The picture comes from the preview, not the mosaic.
TEST(Decoding, ADngShowsItsPreview)
{
    namespace media = platform::media;
    media::RawImage raw;
    raw.width = 640;
    raw.height = 480;
    raw.samples.assign(std::size_t(raw.width) * std::size_t(raw.height), 100);  // a dark mosaic
    raw.colorMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    raw.uniqueCameraModel = "Vantor Simulated";
    auto preview = media::PixelBuffer::make(320, 240, media::pixel_format::bgra32);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const auto &c = kQuarters[(y >= 120 ? 2 : 0) + (x >= 160 ? 1 : 0)];
            auto *p = preview->row(0, y) + std::size_t(x) * 4;
            p[0] = std::uint8_t(c.b);
            p[1] = std::uint8_t(c.g);
            p[2] = std::uint8_t(c.r);
            p[3] = 255;
        }
    auto dng = media::encodeDNG(raw, nullptr, preview.get());
    ASSERT_TRUE(dng);
    const auto file = fs::temp_directory_path() / "camera.DNG";
    photos_test::writeFile(file, *dng);
    for (int target : {60, 165}) {
        auto picture = decodePicture(file, target);
        ASSERT_TRUE(picture) << target;
        EXPECT_GE(std::min(picture->width, picture->height), target);
        EXPECT_LE(std::min(picture->width, picture->height), 240);
        expectQuarters(*picture, fmt::format("DNG at {}", target));
    }
}

// Files taken with the camera turned, as the standard tools mark them: a TIFF and a
// DNG with each TIFF orientation (exiftool's "Orientation"), a movie with each
// rotation (exiftool's "Rotation", clockwise, as players turn it). Each decodes to the
// picture shown upright: its sides and its marked corners where the orientation puts
// them; the movie's also agrees with ffmpeg's own turned frame.
TEST(Decoding, TurnedFilesDecodeUpright)
{
    namespace media = platform::media;
    using namespace upright_cases;
    const auto folder = fs::temp_directory_path() / "turned";
    fs::create_directories(folder);
    constexpr int w = 96, h = 64, block = 24;
    std::vector<std::uint8_t> ppm;
    const std::string header = fmt::format("P6\n{} {}\n255\n", w, h);
    ppm.assign(header.begin(), header.end());
    auto preview = media::PixelBuffer::make(w, h, media::pixel_format::bgra32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t g = fixtureGrey(x, y, w, block);
            ppm.insert(ppm.end(), 3, g);
            auto *p = preview->row(0, y) + std::size_t(x) * 4;
            p[0] = p[1] = p[2] = g;
            p[3] = 255;
        }
    const auto picture = folder / "marked.ppm";
    photos_test::writeFile(picture, ppm);
    const auto tiff = folder / "marked.TIF";
    run("ffmpeg -v error -i " + quoted(picture) + " -y " + quoted(tiff));
    ASSERT_TRUE(fs::exists(tiff));
    media::RawImage raw;
    raw.width = 2 * w;
    raw.height = 2 * h;
    raw.samples.assign(std::size_t(raw.width) * std::size_t(raw.height), 100);
    raw.colorMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    raw.uniqueCameraModel = "Vantor Simulated";
    auto dng = media::encodeDNG(raw, {}, preview.get());
    ASSERT_TRUE(dng);
    const auto movie = folder / "marked.MOV";
    run("ffmpeg -v error -loop 1 -i " + quoted(picture) +
        " -frames:v 3 -r 5 -c:v libx264 -qp 0 -pix_fmt yuv444p -f mov -y " + quoted(movie));
    ASSERT_TRUE(fs::exists(movie));

    for (const Case &c : kCases) {
        SCOPED_TRACE(c.orientation);
        const auto turnedTiff = folder / fmt::format("t{}.TIF", c.orientation);
        const auto turnedDng = folder / fmt::format("d{}.DNG", c.orientation);
        fs::copy_file(tiff, turnedTiff, fs::copy_options::overwrite_existing);
        photos_test::writeFile(turnedDng, *dng);
        run(fmt::format("exiftool -q -overwrite_original -n -IFD0:Orientation={} {} {}", c.orientation,
                        quoted(turnedTiff), quoted(turnedDng)));
        ASSERT_EQ(run("exiftool -s3 -n -IFD0:Orientation " + quoted(turnedTiff)), fmt::format("{}\n", c.orientation));
        for (const auto &file : {turnedTiff, turnedDng}) {
            const auto shown = decodePicture(file, h);
            ASSERT_TRUE(shown) << file;
            EXPECT_TRUE(isUpright(*shown, c, w, h, 4, file == turnedDng ? 12 : 0)) << file;
        }
    }
    // Rotations only: clockwise 90, 180 and 270 degrees are orientations 6, 3 and 8.
    for (const auto &[rotation, orientation] : {std::pair{90, 6}, {180, 3}, {270, 8}, {0, 1}}) {
        SCOPED_TRACE(rotation);
        const auto turned = folder / fmt::format("m{}.MOV", rotation);
        fs::copy_file(movie, turned, fs::copy_options::overwrite_existing);
        run(fmt::format("exiftool -q -overwrite_original -Rotation={} {}", rotation, quoted(turned)));
        const auto shown = decodePicture(turned, h);
        ASSERT_TRUE(shown);
        const Case &c = *std::find_if(std::begin(kCases), std::end(kCases),
                                      [&](const Case &k) { return k.orientation == orientation; });
        EXPECT_TRUE(isUpright(*shown, c, w, h, 4, 6));
        // ffmpeg turns the frame itself the same way.
        const auto reference = folder / fmt::format("m{}.pgm", rotation);
        run("ffmpeg -v error -i " + quoted(turned) + " -frames:v 1 -pix_fmt gray -y " + quoted(reference));
        const auto pgm = photos_test::readAll(reference);
        const std::string expectHeader = fmt::format("P5\n{} {}\n255\n", shown->width, shown->height);
        ASSERT_GE(pgm.size(), expectHeader.size());
        ASSERT_EQ(std::string(pgm.begin(), pgm.begin() + std::ptrdiff_t(expectHeader.size())), expectHeader);
        int worst = 0;
        for (std::size_t i = 0; i < std::size_t(shown->width) * std::size_t(shown->height); ++i)
            worst = std::max(worst, std::abs(int(pgm[expectHeader.size() + i]) - int(shown->rgb[3 * i + 1])));
        EXPECT_LE(worst, 8);
    }
}

TEST(Decoding, OtherFilesGiveNone)
{
    const auto folder = fs::temp_directory_path() / "other";
    photos_test::writeFile(folder / "notes.txt", {'h', 'i'});
    photos_test::writeFile(folder / "cut.JPG", {0xFF, 0xD8, 0xFF});
    EXPECT_FALSE(decodePicture(folder / "notes.txt", 60));
    EXPECT_FALSE(decodePicture(folder / "cut.JPG", 60));
    EXPECT_FALSE(decodePicture(folder / "missing.HEIC", 60));
}

// What a handler heard, waited on without timing.
struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ImageResult> results;
    std::function<void(const ImageResult &)> alsoRun;

    std::function<void(const ImageResult &)> handler()
    {
        return [this](const ImageResult &r) {
            if (alsoRun)
                alsoRun(r);
            std::lock_guard lock(mutex);
            results.push_back(r);
            changed.notify_all();
        };
    }
    bool waitFor(std::size_t n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return results.size() >= n; });
    }
};

struct QSizeLike {
    int width, height;
};

struct Saved {
    TemporaryLibrary temp;
    Asset asset;
};

// A library with the quarters' JPEG saved with an 8 x 6 stored thumbnail.
void save(Saved &saved)
{
    saved.temp->setAuthorizationStatus(AuthorizationStatus::authorized);
    const auto folder = saved.temp.root() / "in";
    const auto file = make(folder, kKinds[0], writeQuarters(folder));
    std::string id;
    ASSERT_TRUE(saved.temp->performChangesAndWait([&](ChangeRequests &c) {
        auto &r = c.creationRequestForAsset();
        ResourceCreationOptions moved;
        moved.shouldMoveFile = true;
        r.addResource(ResourceType::photo, file, moved);
        r.setThumbnail(Thumbnail{8, 6, std::vector<std::uint8_t>(8 * 6 * 3, 128)});
        id = r.placeholderForCreatedAsset()->localIdentifier;
    }));
    auto found = saved.temp->fetchAssets(std::vector<std::string>{id});
    ASSERT_TRUE(found && found->count() == 1);
    saved.asset = found->objects[0];
}

// Opportunistic: the stored thumbnail first (degraded), then the decoded picture;
// fast: the stored one alone; a target the stored one covers: it alone, final.
TEST(ImageRequests, DegradedThenFinal)
{
    Saved saved;
    ASSERT_NO_FATAL_FAILURE(save(saved));
    ImageManager manager(saved.temp.library());

    Answers opportunistic;
    const auto id = manager.requestImage(saved.asset, 100, ImageDeliveryMode::opportunistic, opportunistic.handler());
    ASSERT_TRUE(opportunistic.waitFor(2));
    ASSERT_EQ(opportunistic.results.size(), 2u);
    EXPECT_TRUE(opportunistic.results[0].degraded);
    EXPECT_EQ(opportunistic.results[0].image->width, 8);
    EXPECT_FALSE(opportunistic.results[1].degraded);
    ASSERT_TRUE(opportunistic.results[1].image);
    EXPECT_GE(std::min(opportunistic.results[1].image->width, opportunistic.results[1].image->height), 100);
    expectQuarters(*opportunistic.results[1].image, "final");
    EXPECT_EQ(opportunistic.results[0].requestID, id);
    EXPECT_EQ(opportunistic.results[1].requestID, id);

    Answers fast;
    manager.requestImage(saved.asset, 120, ImageDeliveryMode::fastFormat, fast.handler());
    ASSERT_TRUE(fast.waitFor(1));
    Answers small;
    manager.requestImage(saved.asset, 4, ImageDeliveryMode::opportunistic, small.handler());
    ASSERT_TRUE(small.waitFor(1));
    // Nothing more comes for either: a request that answered final is done.
    Answers barrier;
    manager.requestImage(saved.asset, 100, ImageDeliveryMode::highQualityFormat, barrier.handler());
    ASSERT_TRUE(barrier.waitFor(1));
    EXPECT_EQ(fast.results.size(), 1u);
    EXPECT_EQ(fast.results[0].image->width, 8);
    EXPECT_FALSE(fast.results[0].degraded);
    EXPECT_EQ(small.results.size(), 1u);
    EXPECT_FALSE(small.results[0].degraded);
}

// A request cancelled while its degraded picture is answered hears nothing more; a
// picture decoded once comes from the cache even when the file has gone since.
// Fast delivery decodes nothing slow: of a HEIF only an embedded thumbnail (even one
// smaller than asked), none without one (its primary image is not decoded); a JPEG
// through its reduced decode. Once a picture of the asset was decoded at any size,
// fast delivery answers with that. Assets without a stored thumbnail.
TEST(ImageRequests, FastDeliveryTakesWhatIsAtHand)
{
    struct Case {
        std::size_t kind;
        std::optional<QSizeLike> quick;  // the first fast answer; none: no picture
    };
    const Case cases[] = {
        {1, std::nullopt},             // q.HEIC: no thumbnail item
        {2, QSizeLike{200, 150}},      // q_thumb.HEIC: its 200-wide item, below the 240 asked
        {0, QSizeLike{320, 240}},      // q.JPG
    };
    for (const auto &c : cases) {
        const auto &kind = kKinds[c.kind];
        SCOPED_TRACE(kind.name);
        TemporaryLibrary temp;
        temp->setAuthorizationStatus(AuthorizationStatus::authorized);
        const auto folder = temp.root() / "in";
        const auto file = make(folder, kind, writeQuarters(folder));
        ASSERT_TRUE(fs::exists(file));
        ASSERT_TRUE(temp->performChangesAndWait([&](ChangeRequests &changes) {
            ResourceCreationOptions moved;
            moved.shouldMoveFile = true;
            changes.creationRequestForAsset().addResource(ResourceType::photo, file, moved);
        }));
        const auto asset = temp->fetchAssets()->objects.at(0);
        ASSERT_FALSE(temp->storedThumbnail(asset));
        ImageManager manager(temp.library());
        const auto ask = [&](int pixels, ImageDeliveryMode mode) {
            Answers answers;
            manager.requestImage(asset, pixels, mode, answers.handler());
            EXPECT_TRUE(answers.waitFor(1));
            return answers.results.empty() ? std::optional<Thumbnail>() : answers.results[0].image;
        };
        const auto quick = ask(240, ImageDeliveryMode::fastFormat);
        ASSERT_EQ(quick.has_value(), c.quick.has_value());
        if (quick) {
            EXPECT_EQ(quick->width, c.quick->width);
            EXPECT_EQ(quick->height, c.quick->height);
            expectQuarters(*quick, "quick");
        }
        const auto full = ask(240, ImageDeliveryMode::highQualityFormat);
        ASSERT_TRUE(full);
        EXPECT_EQ(full->width, 320);
        // A size never decoded: the picture at hand.
        const auto atHand = ask(500, ImageDeliveryMode::fastFormat);
        ASSERT_TRUE(atHand);
        EXPECT_EQ(atHand->width, 320);
        expectQuarters(*atHand, "at hand");
    }
}

TEST(ImageRequests, CancelledRequestsEndAndDecodedPicturesAreKept)
{
    Saved saved;
    ASSERT_NO_FATAL_FAILURE(save(saved));
    ImageManager manager(saved.temp.library());

    Answers cancelled;
    cancelled.alsoRun = [&](const ImageResult &r) { manager.cancelImageRequest(r.requestID); };
    manager.requestImage(saved.asset, 100, ImageDeliveryMode::opportunistic, cancelled.handler());
    ASSERT_TRUE(cancelled.waitFor(1));

    Answers first;
    manager.requestImage(saved.asset, 100, ImageDeliveryMode::highQualityFormat, first.handler());
    ASSERT_TRUE(first.waitFor(1));
    EXPECT_EQ(cancelled.results.size(), 1u) << "the cancelled request answered again";
    EXPECT_EQ(manager.cachedCount(), 1u);
    for (const auto &r : saved.temp->assetResources(saved.asset))
        fs::remove(r.fileURL);
    Answers again;
    manager.requestImage(saved.asset, 100, ImageDeliveryMode::highQualityFormat, again.handler());
    ASSERT_TRUE(again.waitFor(1));
    ASSERT_TRUE(again.results[0].image);
    EXPECT_EQ(again.results[0].image->rgb, first.results[0].image->rgb);

    // Without the cache and the file there is no picture at the size asked.
    manager.stopCachingImagesForAllAssets();
    EXPECT_EQ(manager.cachedCount(), 0u);
    Answers gone;
    manager.requestImage(saved.asset, 100, ImageDeliveryMode::highQualityFormat, gone.handler());
    ASSERT_TRUE(gone.waitFor(1));
    EXPECT_FALSE(gone.results[0].image);
}

// Heard of a change (registered after the manager, so called after its cache).
struct ChangeHeard final : ChangeObserver {
    std::promise<void> heard;
    void photoLibraryDidChange(const Change &) override { heard.set_value(); }
};

// Edits the saved photo into one green picture and waits until the change is heard.
void editToGreen(Saved &saved)
{
    const auto input = saved.temp->contentEditingInput(saved.asset, {});
    ASSERT_TRUE(input);
    auto output = saved.temp->contentEditingOutput(*input);
    namespace media = platform::media;
    auto green = media::PixelBuffer::make(160, 120, media::pixel_format::bgra32);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            auto *p = green->row(0, y) + std::size_t(x) * 4;
            p[0] = 0, p[1] = 200, p[2] = 0, p[3] = 255;
        }
    const auto jpeg = media::encodeJPEG(*green, {});
    ASSERT_TRUE(jpeg);
    photos_test::writeFile(output.renderedContentURL, *jpeg);
    auto heard = std::make_shared<ChangeHeard>();
    saved.temp->registerChangeObserver(heard);
    ASSERT_TRUE(saved.temp->performChangesAndWait(
        [&](ChangeRequests &c) { c.setContentEditingOutput(saved.asset.localIdentifier, output); }));
    heard->heard.get_future().wait();
}

// A final 100-pixel picture of `asset` is green in its middle.
void expectGreenAt100(ImageManager &manager, const Asset &asset)
{
    Answers after;
    manager.requestImage(asset, 100, ImageDeliveryMode::highQualityFormat, after.handler());
    ASSERT_TRUE(after.waitFor(1));
    ASSERT_TRUE(after.results[0].image);
    const auto &rgb = after.results[0].image->rgb;
    const std::size_t middle = (std::size_t(after.results[0].image->height / 2) * std::size_t(after.results[0].image->width) +
                                std::size_t(after.results[0].image->width / 2)) * 3;
    EXPECT_LT(rgb[middle], 40);
    EXPECT_GT(rgb[middle + 1], 160);
    EXPECT_LT(rgb[middle + 2], 40);
}

// An edit keeps the asset's identifier: the picture decoded before it is not answered
// after it, the rendition is.
TEST(ImageRequests, AnEditedAssetIsDecodedAgainFromItsRendition)
{
    Saved saved;
    ASSERT_NO_FATAL_FAILURE(save(saved));
    ImageManager manager(saved.temp.library());
    Answers before;
    manager.requestImage(saved.asset, 100, ImageDeliveryMode::highQualityFormat, before.handler());
    ASSERT_TRUE(before.waitFor(1));
    ASSERT_TRUE(before.results[0].image);
    EXPECT_EQ(manager.cachedCount(), 1u);

    ASSERT_NO_FATAL_FAILURE(editToGreen(saved));
    ASSERT_NO_FATAL_FAILURE(expectGreenAt100(manager, saved.asset));
}

// Requests from several threads at once, a quarter of them cancelled at once, with
// caching, a cleared cache and an edit of the asset in between (a TSan run watches
// the manager's state): every request not cancelled hears its final picture once,
// and after the edit the picture is the rendition's, never one decoded before it.
TEST(ImageRequests, ManyAtOnceFromSeveralThreadsWhileTheAssetIsEdited)
{
    Saved saved;
    ASSERT_NO_FATAL_FAILURE(save(saved));
    // A second photo without a stored thumbnail: its fast answers are what is at hand.
    const auto folder = saved.temp.root() / "second";
    const auto file = make(folder, kKinds[0], writeQuarters(folder));
    ASSERT_TRUE(saved.temp->performChangesAndWait([&](ChangeRequests &c) {
        ResourceCreationOptions moved;
        moved.shouldMoveFile = true;
        c.creationRequestForAsset().addResource(ResourceType::photo, file, moved);
    }));
    std::vector<Asset> assets = saved.temp->fetchAssets()->objects;
    ASSERT_EQ(assets.size(), 2u);
    ImageManager manager(saved.temp.library());
    std::mutex mutex;
    std::condition_variable answered;
    std::map<ImageRequestID, int> finals;
    std::set<ImageRequestID> notCancelled;
    const auto handler = [&](const ImageResult &r) {
        if (r.degraded)
            return;
        std::lock_guard lock(mutex);
        ++finals[r.requestID];
        answered.notify_all();
    };
    const ImageDeliveryMode modes[] = {ImageDeliveryMode::fastFormat, ImageDeliveryMode::highQualityFormat,
                                       ImageDeliveryMode::opportunistic};
    const int targets[] = {100, 240, 500};
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t)
        askers.emplace_back([&, t] {
            for (int i = 0; i < 24; ++i) {
                const auto id = manager.requestImage(assets[std::size_t(i / 3 + t) % 2], targets[(i + t) % 3], modes[i % 3], handler);
                if (i % 4 == 3) {
                    manager.cancelImageRequest(id);
                } else {
                    std::lock_guard lock(mutex);
                    notCancelled.insert(id);
                }
                if (i % 8 == 0)
                    manager.startCachingImages(assets, 160);
                if (i == 12 && t == 0)
                    manager.stopCachingImagesForAllAssets();
                EXPECT_LE(manager.cachedCount(), 8u);  // two assets at four sizes
            }
        });
    ASSERT_NO_FATAL_FAILURE(editToGreen(saved));
    for (auto &t : askers)
        t.join();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(120), [&] {
            return std::all_of(notCancelled.begin(), notCancelled.end(), [&](auto id) { return finals.contains(id); });
        }));
        EXPECT_EQ(notCancelled.size(), 72u);
        for (const auto &[id, count] : finals)
            EXPECT_EQ(count, 1) << "request " << id;
    }
    ASSERT_NO_FATAL_FAILURE(expectGreenAt100(manager, saved.asset));
}

}  // namespace
