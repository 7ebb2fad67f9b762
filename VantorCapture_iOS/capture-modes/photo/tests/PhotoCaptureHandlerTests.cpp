#include <App/PhotoCapture/PhotoCaptureHandler.h>

#include <Platform/Log/Log.h>

#include "PhotoTestSupport.h"

#include <gtest/gtest.h>

#include <Platform/Image/Image.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <iterator>
#include <regex>
#include <set>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace app {
namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using namespace asset_to_save;
using camera::PhotoCodec;
using camera::PhotoCodecType;

const MediaBytes kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 0xFF, 0xD9};
const MediaBytes kDng = {'I', 'I', 42, 0, 8, 0, 0, 0, 'D', 'N', 'G'};
const MediaBytes kProxy = {0xFF, 0xD8, 0xFF, 0xE1, 'p', 'r', 'o', 'x', 'y', 0xFF, 0xD9};

MediaBytes readAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return MediaBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> names(const fs::path &folder)
{
    std::set<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        if (!e.path().filename().string().starts_with("."))
            out.insert(e.path().filename().string());
    return out;
}

bool logged(const std::string &text)
{
    auto entries = platform::log::LogStore::currentProcess().entries(
        std::chrono::system_clock::now() - std::chrono::minutes(5),
        [](const platform::log::Entry &e) { return e.subsystem == "com.vantor.capture.fileIO"; });
    for (const auto &e : entries.value_or(std::vector<platform::log::Entry>{}))
        if (e.message.find(text) != std::string::npos)
            return true;
    return false;
}

// Swaps the bytes' order; with `adjust`, also asks for an editable adjustment.
class Reversing final : public ProcessedImageTransformation {
public:
    explicit Reversing(bool adjust) : adjust_(adjust) {}
    TransformedImage apply(const MediaBytes &data) const override
    {
        TransformedImage out{MediaBytes(data.rbegin(), data.rend()), std::nullopt};
        if (adjust_)
            out.adjustmentData = photos::AdjustmentData{"com.vantor.desqueeze", "1", {1, 2, 3}};
        return out;
    }

private:
    bool adjust_;
};

camera::PhotoCaptureOutputData output(PhotoCodec codec, std::optional<MediaBytes> processed,
                                      std::optional<MediaBytes> raw = std::nullopt,
                                      std::optional<MediaBytes> proxy = std::nullopt,
                                      std::optional<int> bracketedEV = std::nullopt)
{
    return camera::PhotoCaptureOutputData{1, codec, std::move(processed), std::move(raw), std::move(proxy), bracketedEV, {}, 1};
}

class PhotoCaptureHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = photo_test::freshRoot("vantor-handler");
        storage_ = std::make_unique<FileStorage>(photo_test::storageFolders(root_));
        library_ = std::make_unique<photos::TemporaryLibrary>();
        auto library = library_->library();
        cameraRoll_ = CameraRollData::make([library] { return library; }, storage_->recoveredFilesDir());
        cameraRollProvider_ = std::make_shared<CameraRollStorageProvider>(*storage_);
        // The user's chosen folder exists: one that is gone keeps its photos in the recovery folder.
        fs::create_directories(root_ / "Folder");
        folderProvider_ = std::make_shared<CustomDirectoryStorageProvider>(root_ / "Folder", storage_->recoveredFilesDir());
    }
    void TearDown() override
    {
        flush();
        fs::remove_all(root_);
    }
    // Waits for the camera roll's saves (authorisation first, then the change).
    void flush()
    {
        for (int i = 0; i < 2; ++i)
            (void)(*library_)->performChangesAndWait([](photos::ChangeRequests &) {});
    }
    PhotoCaptureHandler libraryHandler(std::vector<float> biases = {})
    {
        return PhotoCaptureHandler(cameraRollProvider_, CameraRollFilenameFormat::date, cameraRoll_, std::move(biases));
    }
    PhotoCaptureHandler folderHandler()
    {
        return PhotoCaptureHandler(folderProvider_, CameraRollFilenameFormat::date, cameraRoll_);
    }
    std::size_t assetCount()
    {
        flush();
        return (*library_)->fetchAssets()->count();
    }

    fs::path root_;
    std::unique_ptr<FileStorage> storage_;
    std::unique_ptr<photos::TemporaryLibrary> library_;
    std::shared_ptr<CameraRollData> cameraRoll_;
    std::shared_ptr<CameraRollStorageProvider> cameraRollProvider_;
    std::shared_ptr<CustomDirectoryStorageProvider> folderProvider_;
};

TEST_F(PhotoCaptureHandlerTest, FileNamesCarryTheBracketShotsBias)
{
    auto handler = libraryHandler({-2, 0, 2});
    const std::regex plain("VNTR_\\d{8}_\\d{9}");
    EXPECT_TRUE(std::regex_match(handler.fileName(output(PhotoCodec::jpeg(), kJpeg)), plain));
    const std::pair<int, std::string> shots[] = {{1, "_EV-2"}, {2, "_EV0"}, {3, "_EV2"}};
    for (const auto &[shot, suffix] : shots) {
        const auto name = handler.fileName(output(PhotoCodec::jpeg(), kJpeg, {}, {}, shot));
        EXPECT_TRUE(name.ends_with(suffix)) << name;
        EXPECT_TRUE(std::regex_match(name.substr(0, name.size() - suffix.size()), plain)) << name;
    }
    EXPECT_EQ(PhotoCaptureHandler::evSuffix(-1.5f), "_EV-1.5");
    EXPECT_EQ(PhotoCaptureHandler::evSuffix(0.3333333f), "_EV0.33");

    // A bracket shot written to the library path keeps its suffix on disk.
    ASSERT_EQ(handler.savePhotoToLibrary(output(PhotoCodec::jpeg(), kJpeg, {}, {}, 1), nullptr), std::nullopt);
    const auto *asset = std::get_if<ImageURL>(&handler.savedAsset()->type);
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset->url.filename().string().ends_with("_EV-2.JPG")) << asset->url;
    EXPECT_EQ(assetCount(), 1u);
}

TEST_F(PhotoCaptureHandlerTest, RawWithCounterpartIsOneAssetOfTwoFilesOfOneName)
{
    auto handler = libraryHandler();
    ASSERT_EQ(handler.savePhotoToLibrary(output(PhotoCodec::raw(PhotoCodecType::jpeg), kJpeg, kDng), nullptr),
              std::nullopt);
    const auto *asset = std::get_if<RAWFileWithProcessedFile>(&handler.savedAsset()->type);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->rawURL.stem(), asset->processedURL.stem());
    EXPECT_EQ(asset->rawURL.extension(), ".DNG");
    EXPECT_EQ(asset->processedURL.extension(), ".JPG");
    ASSERT_EQ(assetCount(), 1u);
    auto assets = (*library_)->fetchAssets();
    EXPECT_EQ((*library_)->assetResources(*assets->firstObject()).size(), 2u);
    // Both files moved into the library: the recovery folder keeps nothing.
    EXPECT_TRUE(names(storage_->recoveredFilesDir()).empty());
}

// A flat-colour 640 x 480 processed photo as the capture holds it: full-range BT.601
// 4:2:0 planes of (R, G, B) = (200, 60, 30).
std::shared_ptr<platform::media::PixelBuffer> flatPixels()
{
    namespace media = platform::media;
    auto buffer = media::PixelBuffer::make(640, 480, media::pixel_format::yuv420BiPlanarFullRange);
    const double r = 200, g = 60, b = 30, y = 0.299 * r + 0.587 * g + 0.114 * b;
    const auto cb = std::uint8_t(std::lround(128 + (b - y) / 1.772)), cr = std::uint8_t(std::lround(128 + (r - y) / 1.402));
    for (int row = 0; row < 480; ++row)
        std::fill_n(buffer->row(0, row), 640, std::uint8_t(std::lround(y)));
    for (int row = 0; row < 240; ++row)
        for (int x = 0; x < 320; ++x) {
            buffer->row(1, row)[2 * x] = cb;
            buffer->row(1, row)[2 * x + 1] = cr;
        }
    buffer->setAttachment(media::attachment_key::yCbCrMatrix, std::string(media::ycbcr_matrix::itu_r_601_4));
    return buffer;
}

// Every photo saved to the library keeps its gallery thumbnail in the index: made
// from the capture's pixels when it hands them on (the file here is no decodable
// JPEG, so it cannot come from there), else from the JPEG file; either way it is
// still there once the file is gone, and upright: a phone held in portrait writes the
// sensor's landscape frame with orientation 6, and its thumbnail is a portrait one.
TEST_F(PhotoCaptureHandlerTest, LibrarySavesKeepTheGalleryThumbnail)
{
    const auto pixels = flatPixels();
    const auto realJpeg = platform::media::encodeJPEG(*pixels, {});
    platform::media::EncodeOptions portrait;
    portrait.properties = {{"Orientation", 6}};
    const auto portraitJpeg = platform::media::encodeJPEG(*pixels, portrait);
    ASSERT_TRUE(realJpeg && portraitJpeg);
    struct Case {
        std::string what;
        MediaBytes file;
        std::shared_ptr<platform::media::PixelBuffer> pixels;
        std::int32_t orientation;  // the capture's, for its pixels
        bool portrait;             // the thumbnail's shape
    };
    const std::vector<Case> cases = {{"pixels", kJpeg, pixels, 1, false},
                                     {"file", *realJpeg, nullptr, 1, false},
                                     {"pixels held in portrait", kJpeg, pixels, 6, true},
                                     {"file held in portrait", *portraitJpeg, nullptr, 1, true}};
    for (const auto &c : cases) {
        auto handler = libraryHandler();
        auto shot = output(PhotoCodec::jpeg(), c.file);
        shot.processedPixels = c.pixels;
        shot.processedOrientation = c.orientation;
        ASSERT_EQ(handler.savePhotoToLibrary(shot, nullptr), std::nullopt) << c.what;
        flush();
        auto newest = (*library_)->fetchAssets(photos::FetchOptions{{}, {{"creationDate", false}}, 1, true});
        ASSERT_TRUE(newest && newest->count() == 1) << c.what;
        for (const auto &resource : (*library_)->assetResources(*newest->firstObject()))
            fs::remove(resource.fileURL);
        auto thumbnail = (*library_)->thumbnail(*newest->firstObject(), kThumbnailPixelSize);
        ASSERT_TRUE(thumbnail) << c.what;
        EXPECT_EQ(thumbnail->width, c.portrait ? kThumbnailPixelSize : 220) << c.what;
        EXPECT_EQ(thumbnail->height, c.portrait ? 220 : kThumbnailPixelSize) << c.what;
        const auto *middle =
            &thumbnail->rgb[(std::size_t(thumbnail->height / 2) * std::size_t(thumbnail->width) + std::size_t(thumbnail->width / 2)) * 3];
        EXPECT_NEAR(middle[0], 200, 3) << c.what;
        EXPECT_NEAR(middle[1], 60, 3) << c.what;
        EXPECT_NEAR(middle[2], 30, 3) << c.what;
    }
}

// A locked capture's folder keeps each photo's thumbnail from the pixels the capture
// holds, upright, for the app to take in without decoding; a user's folder keeps none,
// and a photo without pixels leaves nothing to keep.
TEST_F(PhotoCaptureHandlerTest, ALockedCaptureKeepsThePhotosThumbnailBesideIt)
{
    const auto pixels = flatPixels();
    const fs::path content = root_ / "content" / "A";
    auto lockScreen = std::make_shared<LockScreenStorageProvider>(content / "media", false, content / "timelapses");
    PhotoCaptureHandler locked(lockScreen, CameraRollFilenameFormat::date, cameraRoll_);
    struct Case {
        std::string what;
        PhotoCaptureHandler *handler;
        std::shared_ptr<platform::media::PixelBuffer> pixels;
        bool kept;
    };
    auto folder = folderHandler();
    const std::vector<Case> cases = {{"locked, with pixels", &locked, pixels, true},
                                     {"locked, no pixels", &locked, nullptr, false},
                                     {"user's folder", &folder, pixels, false}};
    for (const auto &c : cases) {
        fs::remove_all(content);
        fs::create_directories(content / "media");
        auto shot = output(PhotoCodec::jpeg(), kJpeg);
        shot.processedPixels = c.pixels;
        shot.processedOrientation = 6;
        ASSERT_EQ(c.handler->savePhotoToFolder(shot, nullptr), std::nullopt) << c.what;
        const auto thumbnails = content / kLockedCaptureThumbnailFolder;
        if (!c.kept) {
            EXPECT_TRUE(names(thumbnails).empty()) << c.what;
            continue;
        }
        const auto photos = names(content / "media");
        ASSERT_EQ(photos.size(), 1u) << c.what;
        const auto kept = photos::readThumbnailFile(thumbnails / (*photos.begin() + ".ppm"));
        ASSERT_TRUE(kept) << c.what;
        const auto expected = thumbnailOf(*pixels, 6);
        ASSERT_TRUE(expected);
        EXPECT_EQ(kept->width, kThumbnailPixelSize) << "upright: portrait";
        EXPECT_EQ(kept->height, 220);
        EXPECT_EQ(kept->rgb, expected->rgb) << c.what;
    }
    fs::remove_all(root_ / "Folder");
    fs::create_directories(root_ / "Folder");
}

TEST_F(PhotoCaptureHandlerTest, RawWithoutCounterpartKeepsOnlyTheRawFile)
{
    auto library = libraryHandler();
    ASSERT_EQ(library.savePhotoToLibrary(output(PhotoCodec::raw(std::nullopt), kJpeg, kDng), nullptr), std::nullopt);
    const auto *asset = std::get_if<ImageURL>(&library.savedAsset()->type);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->url.extension(), ".DNG");
    // The save runs on: the bytes are read where it put them, in the library.
    flush();
    auto saved = (*library_)->fetchAssets();
    ASSERT_TRUE(saved && saved->count() == 1);
    const auto resources = (*library_)->assetResources(*saved->firstObject());
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].fileURL.extension(), ".DNG");
    EXPECT_EQ(readAll(resources[0].fileURL), kDng);

    auto folder = folderHandler();
    ASSERT_EQ(folder.savePhotoToFolder(output(PhotoCodec::raw(std::nullopt), kJpeg, kDng), nullptr), std::nullopt);
    const auto written = names(root_ / "Folder");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written.begin()->ends_with(".DNG"));
}

TEST_F(PhotoCaptureHandlerTest, TransformationsAndRaw)
{
    const Reversing plain(false), adjusting(true);
    // Library path: RAW ignores the transformation and says so.
    auto raw = libraryHandler();
    ASSERT_EQ(raw.savePhotoToLibrary(output(PhotoCodec::raw(PhotoCodecType::jpeg), kJpeg, kDng), &plain),
              std::nullopt);
    EXPECT_TRUE(logged("Processed image transformations are not supported with RAW capture and will be ignored"));
    ASSERT_TRUE(std::holds_alternative<RAWFileWithProcessedFile>(raw.savedAsset()->type));
    ASSERT_EQ(assetCount(), 1u);
    int jpegs = 0;
    for (const auto &resource : (*library_)->assetResources(*(*library_)->fetchAssets()->firstObject())) {
        if (resource.fileURL.extension() == ".JPG") {
            ++jpegs;
            EXPECT_EQ(readAll(resource.fileURL), kJpeg);
        }
    }
    EXPECT_EQ(jpegs, 1);
    // Folder path: the processed file is transformed, also beside RAW.
    auto folder = folderHandler();
    ASSERT_EQ(folder.savePhotoToFolder(output(PhotoCodec::raw(PhotoCodecType::jpeg), kJpeg, kDng), &plain),
              std::nullopt);
    for (const auto &name : names(root_ / "Folder")) {
        if (name.ends_with(".JPG")) {
            EXPECT_EQ(readAll(root_ / "Folder" / name), MediaBytes(kJpeg.rbegin(), kJpeg.rend()));
        }
    }

    // An adjustment keeps the original with the edit beside it.
    auto edited = libraryHandler();
    ASSERT_EQ(edited.savePhotoToLibrary(output(PhotoCodec::jpeg(), kJpeg), &adjusting), std::nullopt);
    const auto *withEdit = std::get_if<ProcessedImageWithEditedData>(&edited.savedAsset()->type);
    ASSERT_TRUE(withEdit);
    EXPECT_EQ(withEdit->editedImageData, MediaBytes(kJpeg.rbegin(), kJpeg.rend()));
    EXPECT_EQ(withEdit->adjustmentData.formatIdentifier, "com.vantor.desqueeze");
    // Without an adjustment the transformed image is the photo.
    auto transformed = libraryHandler();
    ASSERT_EQ(transformed.savePhotoToLibrary(output(PhotoCodec::jpeg(), kJpeg), &plain), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<ImageURL>(transformed.savedAsset()->type));
}

TEST_F(PhotoCaptureHandlerTest, ProxiesAndNothing)
{
    auto library = libraryHandler();
    ASSERT_EQ(library.savePhotoToLibrary(output(PhotoCodec::jpeg(), std::nullopt, std::nullopt, kProxy), nullptr),
              std::nullopt);
    EXPECT_TRUE(std::holds_alternative<DeferredProxyData>(library.savedAsset()->type));
    EXPECT_EQ(assetCount(), 1u);

    auto folder = folderHandler();
    EXPECT_EQ(folder.savePhotoToFolder(output(PhotoCodec::jpeg(), std::nullopt, std::nullopt, kProxy), nullptr),
              std::nullopt);
    EXPECT_TRUE(names(root_ / "Folder").empty());

    EXPECT_EQ(library.savePhotoToLibrary(output(PhotoCodec::jpeg(), std::nullopt), nullptr), "Nothing to save");
}

TEST_F(PhotoCaptureHandlerTest, WriteFailuresAreReportedAndLogged)
{
    // The folder's place and the recovery folder's are taken by files: nothing can be
    // written anywhere (with the recovery folder intact the photo would be kept there).
    fs::remove_all(root_ / "Folder");
    std::ofstream(root_ / "Folder") << "not a folder";
    fs::remove_all(storage_->recoveredFilesDir());
    fs::create_directories(storage_->recoveredFilesDir().parent_path());
    std::ofstream(storage_->recoveredFilesDir()) << "not a folder";
    auto folder = folderHandler();
    const auto failed = folder.savePhotoToFolder(output(PhotoCodec::jpeg(), kJpeg), nullptr);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(logged("Could not save image: "));

    auto library = libraryHandler();
    EXPECT_TRUE(library.savePhotoToLibrary(output(PhotoCodec::jpeg(), kJpeg), nullptr));
    EXPECT_TRUE(logged("Failed to save processed output: "));
    EXPECT_TRUE(library.savePhotoToLibrary(output(PhotoCodec::raw(std::nullopt), std::nullopt, kDng), nullptr));
    EXPECT_TRUE(logged("Failed to save RAW output: "));
    EXPECT_EQ(assetCount(), 0u);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// A JPEG of a straight-line grid drawn as the lens would see it, `width` x `height`.
MediaBytes drawnGridJpeg(int width, int height)
{
    std::vector<float> rgba(std::size_t(width) * std::size_t(height) * 4, 1.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (x % 32 == 0 || y % 32 == 0)
                for (int c = 0; c < 3; ++c)
                    rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + std::size_t(c)] = 0.0f;
    const platform::image::Image image(width, height, std::move(rgba), platform::image::ColorSpace::sRGB);
    return *platform::image::Context::make(nullptr)->jpegRepresentation(image, platform::image::ColorSpace::sRGB);
}

std::string commandOutput(const std::string &command)
{
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char chunk[256];
    while (pipe && fgets(chunk, sizeof chunk, pipe.get()))
        out += chunk;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST_F(PhotoCaptureHandlerTest, FisheyeCorrectionKeepsTheOriginalAndAnEditedRenditionWithItsAdjustment)
{
    const auto lens = findLensSpecification("301-114");  // the 14 mm fisheye
    ASSERT_TRUE(lens);
    const DistortionCorrectionTransformation correction(lens, 0.4f);
    const auto photo = drawnGridJpeg(320, 240);
    auto handler = libraryHandler();
    ASSERT_EQ(handler.savePhotoToLibrary(output(PhotoCodec::jpeg(), photo), &correction), std::nullopt);
    const auto *withEdit = std::get_if<ProcessedImageWithEditedData>(&handler.savedAsset()->type);
    ASSERT_TRUE(withEdit);
    ASSERT_EQ(assetCount(), 1u);

    // As the standard tools read the index: the adjustment row, its data as JSON.
    const std::string index = (*library_)->indexPath().string();
    EXPECT_EQ(commandOutput("sqlite3 '" + index + "' 'SELECT format_identifier, format_version FROM adjustments'"),
              "com.vantor.capture.distortion_correction_adjustment|1.0");
    EXPECT_EQ(commandOutput("sqlite3 '" + index + "' 'SELECT CAST(data AS TEXT) FROM adjustments' | jq -c '[.formatID, .formatVersion, .value]'"),
              R"(["com.vantor.capture.distortion_correction_adjustment","1.0",0.4])");
    // The library holds both files: the original as taken and the corrected rendition.
    const auto asset = *(*library_)->fetchAssets()->firstObject();
    std::size_t jpegs = 0;
    bool original = false;
    for (const auto &resource : (*library_)->assetResources(asset))
        if (const auto bytes = readAll(resource.fileURL); bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
            ++jpegs;
            original = original || bytes == photo;
        }
    EXPECT_EQ(jpegs, 2u);
    EXPECT_TRUE(original);
}

TEST_F(PhotoCaptureHandlerTest, DesqueezeOfTheAnamorphicLensWidensTheSavedPhoto)
{
    const auto lens = findLensSpecification("301-133");
    ASSERT_TRUE(lens);
    const DesqueezeTransformation desqueeze(*lens, false);
    const auto out = desqueeze.apply(drawnGridJpeg(400, 300));
    EXPECT_FALSE(out.adjustmentData);
    const auto size = platform::image::Image::fromData(out.data);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width(), 532);   // 400 x 1.33
    EXPECT_EQ(size->height(), 225);  // 532 / (1.33 x 16 / 9)
}

}  // namespace
}  // namespace app
