// The photo reader against exiftool: fixture photos made by ffmpeg (pixels) and
// exiv2 (metadata), read back with `exiftool -n`.
#include <App/Formatters/Formatters.h>
#include <App/Metadata/AssetMetadata.h>

#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>

#include <exiv2/exiv2.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using namespace app;
using photos_test::quoted;
using photos_test::run;

// Reads fixture photos through `AssetMetadata::makeImageMetadata` and compares the model with what
// independent tools say about the same file, or with fixed values. JPEG fixtures come from
// `makePhoto`, DNG ones from `makeDng`, and HEIC ones from the still writer. The asset passed
// along supplies names and types, while the file or byte span supplies the image itself. Each test
// keeps its files in its own `PhotoFolder`, which must live until the last read. ffmpeg, exiftool
// and heif-info have to be installed.
struct PhotoFolder : photos_test::ScratchFolder {
    PhotoFolder() : ScratchFolder("photo-metadata") {}
};

// A small JPEG with the EXIF and XMP values given ("Exif.Photo.FNumber" = "178/100").
fs::path makePhoto(const fs::path &folder, const std::string &name,
                   const std::vector<std::pair<std::string, std::string>> &exif,
                   const std::vector<std::pair<std::string, std::string>> &xmp = {})
{
    const auto file = folder / name;
    // The picture must exist first, because exiv2 only edits the metadata of a file that is
    // already there.
    run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=64x48 -frames:v 1 -y {}", quoted(file)));
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    Exiv2::ExifData data;
    for (const auto &[key, value] : exif)
        data[key] = value;
    Exiv2::XmpData x;
    for (const auto &[key, value] : xmp)
        x[key] = value;
    // Replaces the whole EXIF set, so the photo holds just the values given. Nothing reaches the
    // disk until `writeMetadata`.
    image->setExifData(data);
    image->setXmpData(x);
    image->writeMetadata();
    return file;
}

nlohmann::json exiftool(const fs::path &file, const std::string &tags)
{
    // With -n the values are plain numbers, and -j prints an array with one object for each file.
    const auto out = run(fmt::format("exiftool -n -j {} {}", tags, quoted(file)));
    // The last argument turns exceptions off: unreadable output becomes a discarded value, which
    // is not an array and so ends as an empty object below. Callers then see missing tags through
    // `contains`.
    auto json = nlohmann::json::parse(out, nullptr, false);
    return json.is_array() && !json.empty() ? json[0] : nlohmann::json::object();
}

AssetMetadata::PhotoAsset jpegAsset(const fs::path &file)
{
    AssetMetadata::PhotoAsset asset;
    // The resource's name and the type identifier below are what the reader has to tell the format
    // from, apart from the bytes.
    asset.resources.push_back({"A", photos::ResourceType::photo, file.filename().string(), file});
    asset.dataTypeIdentifier = "public.jpeg";
    return asset;
}

TEST(PhotoMetadataReader, EqualsWhatExiftoolReads)
{
    PhotoFolder folder;
    struct Row {
        const char *name;
        std::vector<std::pair<std::string, std::string>> exif;
    };
    // The third row gives two exposures that disagree. A `ShutterSpeedValue` of -1 is an APEX
    // value and means 2^1 = 2 s, against an `ExposureTime` of 1/1000, so it shows which one wins.
    // The second row has no lens, position or pixel dimensions and covers the absent values.
    const Row rows[] = {
        {"exposure time",
         {{"Exif.Photo.ExposureTime", "1/250"}, {"Exif.Photo.FNumber", "178/100"}, {"Exif.Photo.ISOSpeedRatings", "100"},
          {"Exif.Photo.LensMake", "Vantor"}, {"Exif.Photo.LensModel", "Wide 26mm f/1.78"},
          {"Exif.Photo.FocalLengthIn35mmFilm", "26"}, {"Exif.Photo.FocalLength", "57/10"},
          {"Exif.Photo.PixelXDimension", "64"}, {"Exif.Photo.PixelYDimension", "48"},
          {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 2964/100"}, {"Exif.GPSInfo.GPSLatitudeRef", "N"},
          {"Exif.GPSInfo.GPSLongitude", "2/1 17/1 4020/100"}, {"Exif.GPSInfo.GPSLongitudeRef", "W"}}},
        {"long exposure", {{"Exif.Photo.ExposureTime", "2/1"}, {"Exif.Photo.FNumber", "2/1"}, {"Exif.Photo.ISOSpeedRatings", "1600"}}},
        {"shutter-speed value",
         {{"Exif.Photo.ShutterSpeedValue", "-1/1"}, {"Exif.Photo.ExposureTime", "1/1000"}, {"Exif.Photo.FNumber", "18/10"},
          {"Exif.GPSInfo.GPSLatitude", "33/1 52/1 0/1"}, {"Exif.GPSInfo.GPSLatitudeRef", "S"},
          {"Exif.GPSInfo.GPSLongitude", "151/1 12/1 0/1"}, {"Exif.GPSInfo.GPSLongitudeRef", "E"}}},
    };
    for (const auto &row : rows) {
        // Row names contain spaces, so the path works in the shell commands only because it is
        // quoted.
        const auto file = makePhoto(folder.root, std::string(row.name) + ".jpg", row.exif);
        // The Composite positions are signed decimal degrees: 2° 17' 40.2" with the reference W
        // reads as -2.2945.
        const auto truth = exiftool(file, "-ExposureTime -ShutterSpeedValue -FNumber -ISO -LensMake -LensModel "
                                          "-FocalLengthIn35mmFormat -FocalLength -ExifImageWidth -ExifImageHeight "
                                          "-Composite:GPSLatitude -Composite:GPSLongitude -ImageWidth -ImageHeight");
        auto model = AssetMetadata::makeImageMetadata(jpegAsset(file), file);
        ASSERT_TRUE(model) << row.name;
        // exiftool already converts the APEX value to seconds, so both tags can be used alike. The
        // shutter-speed value comes first, as the reader is expected to do.
        const double seconds = truth.contains("ShutterSpeedValue") ? truth["ShutterSpeedValue"].get<double>()
                                                                   : truth["ExposureTime"].get<double>();
        EXPECT_EQ(model->shutterSpeed, AssetMetadata::shutterSpeedText(seconds)) << row.name;
        EXPECT_EQ(model->fStop, "ƒ/" + AssetMetadata::formatNumber(truth["FNumber"].get<double>())) << row.name;
        EXPECT_EQ(model->iso, truth.contains("ISO") ? std::optional(fmt::format("ISO {}", truth["ISO"].get<int>())) : std::nullopt);
        EXPECT_EQ(model->lensMake, truth.contains("LensMake") ? std::optional(truth["LensMake"].get<std::string>()) : std::nullopt);
        EXPECT_EQ(model->lensModel, truth.contains("LensModel") ? std::optional(truth["LensModel"].get<std::string>()) : std::nullopt);
        if (truth.contains("FocalLength")) {
            // `value_or` turns a missing focal length into a failed comparison with 5.7 rather
            // than a read of an empty optional.
            EXPECT_DOUBLE_EQ(model->lensFocalLength.value_or(0), truth["FocalLength"].get<double>());
            EXPECT_EQ(model->lensFocalLength35mm, truth["FocalLengthIn35mmFormat"].get<int>());
        }
        if (truth.contains("ExifImageWidth")) {
            // A capital X joins the sides when they come from the EXIF pixel dimensions; the DNG
            // test below expects a small one for the decoder's size.
            EXPECT_EQ(model->dimension, fmt::format("{} X {}", truth["ExifImageWidth"].get<int>(), truth["ExifImageHeight"].get<int>()));
        }
        // The pixel size comes from the image itself, so it is checked even for rows without EXIF
        // dimensions.
        EXPECT_EQ(model->pixelWidth, truth["ImageWidth"].get<int>());
        EXPECT_EQ(model->pixelHeight, truth["ImageHeight"].get<int>());
        if (truth.contains("GPSLatitude")) {
            // Stops here if there is no position, because the next lines dereference it.
            ASSERT_TRUE(model->location) << row.name;
            // The degrees, minutes and seconds are summed in floating point on both sides, so the
            // last digits may differ. A billionth of a degree is about a tenth of a millimetre on
            // the ground.
            EXPECT_NEAR(model->location->latitude, truth["GPSLatitude"].get<double>(), 1e-9) << row.name;
            EXPECT_NEAR(model->location->longitude, truth["GPSLongitude"].get<double>(), 1e-9) << row.name;
            EXPECT_EQ(model->locationString,
                      LocationFormatter::string(truth["GPSLatitude"].get<double>(), truth["GPSLongitude"].get<double>()));
        } else {
            EXPECT_FALSE(model->location) << row.name;
        }
        EXPECT_EQ(model->fileSize, std::int64_t(fs::file_size(file)));
        EXPECT_EQ(model->fileName, file.filename().string());
        EXPECT_EQ(model->formats, std::vector<FileFormat>{FileFormat::jpg});
    }
}

// A HEIC as the camera writes it (the still writer, a thumbnail item beside the
// picture): its size is the picture's, not the thumbnail's, and its capture time
// is read, as heif-info and exiftool read them.
TEST(PhotoMetadataReader, TheCamerasHeicReadsItsSizeAndDate)
{
    PhotoFolder folder;
    namespace media = platform::media;
    auto buffer = media::PixelBuffer::make(640, 480, media::pixel_format::yuv420BiPlanarFullRange);
    // Plane 0 gets a ramp of brightness from 16 to 215 and plane 1 the neutral value 128. The
    // second plane is twice its width in bytes because two colour samples are interleaved for each
    // position. Filling goes row by row through `row`, so no assumption is made about padding
    // between rows.
    for (std::size_t plane = 0; plane < buffer->planeCount(); ++plane)
        for (int y = 0; y < buffer->planeHeight(plane); ++y)
            std::memset(buffer->row(plane, y), plane ? 128 : 16 + y % 200, std::size_t(buffer->planeWidth(plane) * (plane ? 2 : 1)));
    media::ImageProperties properties;
    properties["{Exif}"] = {{"DateTimeOriginal", "2024:01:31 14:25:01"}, {"DateTimeDigitized", "2024:01:31 14:25:01"}};
    properties["{TIFF}"] = {{"Make", "Apple"}, {"Model", "iPhone 15 Pro"}, {"DateTime", "2024:01:31 14:25:01"}};
    auto heic = media::encodeHEIF(*buffer, {.properties = properties, .thumbnailWidth = 160, .thumbnailHeight = 120});
    ASSERT_TRUE(heic);
    const auto file = folder.root / "IMG_0001.HEIC";
    ASSERT_TRUE(media::writeFileExclusively(file, *heic));
    // Guards the fixture: without the 160x120 thumbnail the test could not show that the reader
    // picks the right item.
    ASSERT_NE(run("heif-info " + quoted(file)).find("thumbnail: 160x120"), std::string::npos) << "the fixture has its thumbnail";

    const auto truth = exiftool(file, "-ImageWidth -ImageHeight -DateTimeOriginal -Model");
    AssetMetadata::PhotoAsset asset;
    asset.resources.push_back({"A", photos::ResourceType::photo, file.filename().string(), file});
    asset.dataTypeIdentifier = "public.heic";
    // The same encoded picture is read once from the file and once from memory, and both ways must
    // give the same model.
    for (int source = 0; source < 2; ++source) {
        SCOPED_TRACE(source ? "from the bytes" : "from the file");
        auto model = source ? AssetMetadata::makeImageMetadata(asset, std::span<const std::uint8_t>(*heic))
                            : AssetMetadata::makeImageMetadata(asset, file);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->pixelWidth, truth["ImageWidth"].get<int>());
        EXPECT_EQ(model->pixelHeight, truth["ImageHeight"].get<int>());
        // Pins the reference as well; otherwise a reader and an exiftool that both took the
        // thumbnail's size would agree and pass.
        EXPECT_EQ(truth["ImageWidth"].get<int>(), 640);
        ASSERT_TRUE(model->date) << "the sheet would say \"No Date\"";
        EXPECT_EQ(model->camera, std::optional(truth["Model"].get<std::string>()));
        EXPECT_EQ(model->formats, std::vector<FileFormat>{FileFormat::heic});
    }
}

// A photo stored on its side reads with the sides it shows: a JPEG as exiftool
// reads its stored size and orientation, a HEIC as heif-info shows it.
TEST(PhotoMetadataReader, ATurnedPhotoReadsItsShownSize)
{
    PhotoFolder folder;
    // 1 and 3 keep the sides, 6 and 8 are quarter turns that swap them.
    for (const int orientation : {1, 3, 6, 8}) {
        SCOPED_TRACE("JPEG, orientation " + std::to_string(orientation));
        const auto file = makePhoto(folder.root, fmt::format("o{}.jpg", orientation),
                                    {{"Exif.Image.Orientation", std::to_string(orientation)}});
        const auto truth = exiftool(file, "-ImageWidth -ImageHeight -Orientation");
        // Makes sure the tag really was written, so the sizes below are tested against a turned
        // photo.
        ASSERT_EQ(truth["Orientation"].get<int>(), orientation);
        // EXIF orientations from 5 up exchange width and height: the stored 64x48 with orientation
        // 6 must read as 48x64.
        const bool side = orientation >= 5;
        auto model = AssetMetadata::makeImageMetadata(jpegAsset(file), file);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->pixelWidth, truth[side ? "ImageHeight" : "ImageWidth"].get<int>());
        EXPECT_EQ(model->pixelHeight, truth[side ? "ImageWidth" : "ImageHeight"].get<int>());
    }
    namespace media = platform::media;
    auto buffer = media::PixelBuffer::make(640, 480, media::pixel_format::yuv420BiPlanarFullRange);
    // A flat fill is enough, as only the size and the turn matter here.
    for (std::size_t plane = 0; plane < buffer->planeCount(); ++plane)
        for (int y = 0; y < buffer->planeHeight(plane); ++y)
            std::memset(buffer->row(plane, y), 128, std::size_t(buffer->planeWidth(plane) * (plane ? 2 : 1)));
    auto heic = media::encodeHEIF(*buffer, {.properties = {{"Orientation", 6}}});
    ASSERT_TRUE(heic);
    const auto file = folder.root / "IMG_0002.HEIC";
    ASSERT_TRUE(media::writeFileExclusively(file, *heic));
    // Confirms that the 640x480 buffer is shown as 480x640, which is where the fixed numbers at
    // the end come from.
    ASSERT_NE(run("heif-info " + quoted(file)).find("image: 480x640"), std::string::npos);
    AssetMetadata::PhotoAsset asset;
    asset.resources.push_back({"A", photos::ResourceType::photo, file.filename().string(), file});
    asset.dataTypeIdentifier = "public.heic";
    auto model = AssetMetadata::makeImageMetadata(asset, file);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->pixelWidth, 480);
    EXPECT_EQ(model->pixelHeight, 640);
}

TEST(PhotoMetadataReader, LongExposuresReadInSeconds)
{
    PhotoFolder folder;
    const auto exposure = makePhoto(folder.root, "t.jpg", {{"Exif.Photo.ExposureTime", "2/1"}});
    // An APEX value of -1 is 2^1 = 2 s, so both photos must give the same text although they use
    // different tags.
    const auto apex = makePhoto(folder.root, "v.jpg", {{"Exif.Photo.ShutterSpeedValue", "-1/1"}});
    EXPECT_EQ(AssetMetadata::makeImageMetadata(jpegAsset(exposure), exposure)->shutterSpeed, "2 s");
    EXPECT_EQ(AssetMetadata::makeImageMetadata(jpegAsset(apex), apex)->shutterSpeed, "2 s");
}

TEST(PhotoMetadataReader, SourcesTakeTurnsAsTheyOverlap)
{
    PhotoFolder folder;
    struct Row {
        const char *name;
        std::vector<std::pair<std::string, std::string>> exif, xmp;
        // Each row brings its own check, because the rows look at different fields of the model.
        std::function<void(const MetadataModel &)> check;
    };
    // Expected dates go through the same parser as a text of the EXIF form, so the comparison does
    // not depend on a zone worked out by hand.
    const auto at = [](const char *text) { return parseDate(text, "yyyy:MM:dd HH:mm:ss"); };
    // Each row sets up sources that compete or are incomplete. For the date, the original EXIF
    // time is used unless it cannot be parsed or lies in the future, and then the image's own
    // `DateTime` takes over. For the camera, the model beats the host computer. A position needs
    // both latitude and longitude, and a dimension needs both sides; half of either gives no
    // value.
    const Row rows[] = {
        {"EXIF date wins", {{"Exif.Photo.DateTimeOriginal", "2026:01:02 03:04:05"}, {"Exif.Image.DateTime", "2025:01:01 00:00:00"}}, {},
         [&](const MetadataModel &m) { EXPECT_EQ(m.date, at("2026:01:02 03:04:05")); }},
        {"unparsable EXIF date", {{"Exif.Photo.DateTimeOriginal", "yesterday"}, {"Exif.Image.DateTime", "2025:01:01 00:00:00"}}, {},
         [&](const MetadataModel &m) { EXPECT_EQ(m.date, at("2025:01:01 00:00:00")); }},
        {"EXIF date past the clock", {{"Exif.Photo.DateTimeOriginal", "4052:01:01 00:00:00"}, {"Exif.Image.DateTime", "2025:01:01 00:00:00"}}, {},
         [&](const MetadataModel &m) { EXPECT_EQ(m.date, at("2025:01:01 00:00:00")); }},
        {"no dates", {{"Exif.Photo.FNumber", "2/1"}}, {}, [](const MetadataModel &m) { EXPECT_FALSE(m.date); }},
        {"lower-case refs", {{"Exif.GPSInfo.GPSLatitude", "10/1 0/1 0/1"}, {"Exif.GPSInfo.GPSLatitudeRef", "s"},
                             {"Exif.GPSInfo.GPSLongitude", "20/1 0/1 0/1"}, {"Exif.GPSInfo.GPSLongitudeRef", "w"}}, {},
         [](const MetadataModel &m) { EXPECT_EQ(m.location, (Coordinate{10, 20})); }},
        {"half a GPS block", {{"Exif.GPSInfo.GPSLatitude", "10/1 0/1 0/1"}, {"Exif.GPSInfo.GPSLatitudeRef", "N"}}, {},
         [](const MetadataModel &m) { EXPECT_FALSE(m.location); }},
        {"flash 0", {{"Exif.Photo.Flash", "0"}}, {}, [](const MetadataModel &m) { EXPECT_EQ(m.flash, "UNKNOWN"); }},
        {"flash 16", {{"Exif.Photo.Flash", "16"}}, {}, [](const MetadataModel &m) { EXPECT_EQ(m.flash, "OFF"); }},
        {"flash 25", {{"Exif.Photo.Flash", "25"}}, {}, [](const MetadataModel &m) { EXPECT_EQ(m.flash, "AUTO, FIRED"); }},
        {"bias 0", {{"Exif.Photo.ExposureBiasValue", "0/1"}}, {}, [](const MetadataModel &m) { EXPECT_EQ(m.exposureBias, "0 ev"); }},
        {"model before host", {{"Exif.Image.Model", "Phone"}, {"Exif.Image.HostComputer", "Host"}}, {},
         [](const MetadataModel &m) { EXPECT_EQ(m.camera, "Phone"); }},
        {"host alone", {{"Exif.Image.HostComputer", "Host"}}, {}, [](const MetadataModel &m) { EXPECT_EQ(m.camera, "Host"); }},
        {"auxiliary lens", {}, {{"Xmp.aux.Lens", "Aux Lens"}, {"Xmp.aux.LensID", "42"}, {"Xmp.aux.LensInfo", "24/1 70/1 0/0 0/0"}},
         [](const MetadataModel &m) {
             // With no EXIF lens, the auxiliary XMP values fill in: the lens name becomes the
             // model and the lens ID, kept as text, becomes the make.
             EXPECT_EQ(m.lensModel, "Aux Lens");
             EXPECT_EQ(m.lensMake, "42");
         }},
        {"EXIF lens wins", {{"Exif.Photo.LensModel", "Exif Lens"}}, {{"Xmp.aux.Lens", "Aux Lens"}},
         [](const MetadataModel &m) {
             EXPECT_EQ(m.lensModel, "Exif Lens");
             // The EXIF block names only a model, so the make stays empty.
             EXPECT_FALSE(m.lensMake);
         }},
        {"one pixel dimension", {{"Exif.Photo.PixelXDimension", "64"}}, {}, [](const MetadataModel &m) { EXPECT_FALSE(m.dimension); }},
    };
    int n = 0;
    for (const auto &row : rows) {
        // Files are numbered so that no row reads the photo of an earlier one.
        const auto file = makePhoto(folder.root, fmt::format("p{}.jpg", n++), row.exif, row.xmp);
        auto model = AssetMetadata::makeImageMetadata(jpegAsset(file), file);
        ASSERT_TRUE(model) << row.name;
        // The checks do not print the row themselves, so the trace names it when one of them
        // fails.
        SCOPED_TRACE(row.name);
        row.check(*model);
    }
}

// A DNG of the capture layer's encoder, its DNG tags set by exiv2.
fs::path makeDng(const fs::path &folder, const std::string &name, const char *version, const char *profile)
{
    platform::media::RawImage raw;
    raw.width = 64;
    raw.height = 48;
    // One sample for each pixel, 64 * 48 = 3072 in all, which must match the width and height set
    // above.
    raw.samples.assign(std::size_t(raw.width * raw.height), 1000);
    raw.colorMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    auto bytes = platform::media::encodeDNG(raw, nlohmann::json::object());
    EXPECT_TRUE(bytes);
    const auto file = folder / name;
    photos_test::writeFile(file, *bytes);
    auto image = Exiv2::ImageFactory::open(file.string());
    // Must come before the edit: the encoder's own tags are loaded, changed in place through the
    // reference and written back. Skipping it would leave a file without them.
    image->readMetadata();
    auto &exif = image->exifData();
    // A null version or profile leaves that tag as the encoder wrote it.
    if (version)
        exif["Exif.Image.DNGVersion"] = std::string(version);
    if (profile) {
        // Gives the value an explicit text type, as the key is built from a bare tag number
        // instead of a name.
        Exiv2::AsciiValue value(profile);
        exif.add(Exiv2::ExifKey(0xc6f8, "Image"), &value);
    }
    image->writeMetadata();
    return file;
}

TEST(PhotoMetadataReader, DngFormatsSizeAndProRAW)
{
    PhotoFolder folder;
    struct Row {
        const char *version;
        const char *profile;
        // Has three states: yes, no, and not known because the DNG carries no profile.
        std::optional<bool> isProRAW;
    };
    // True takes both the 1.6 version and the Apple profile name. Changing either one gives false,
    // while a missing profile gives no value even with version 1.6.
    const Row rows[] = {
        {"1 6 0 0", "Apple Embedded Color Profile", true},
        {"1 4 0 0", "Apple Embedded Color Profile", false},
        {"1 6 0 0", "Camera Standard", false},
        {"1 6 0 0", nullptr, std::nullopt},
    };
    int n = 0;
    for (const auto &row : rows) {
        const auto dng = makeDng(folder.root, fmt::format("IMG_{:04}.DNG", n++), row.version, row.profile);
        // Only a path; no such file is made. The HEIC resource serves just to add a second format
        // to the asset.
        const auto heic = folder.root / "IMG.HEIC";
        AssetMetadata::PhotoAsset asset;
        asset.resources = {{"A", photos::ResourceType::photo, "IMG.HEIC", heic},
                           {"A", photos::ResourceType::alternatePhoto, dng.filename().string(), dng}};
        asset.dataTypeIdentifier = "public.heic";
        auto model = AssetMetadata::makeImageMetadata(asset, dng);
        ASSERT_TRUE(model);
        // The counter has already moved on, so the number printed on failure is one more than the
        // one in the file name.
        EXPECT_EQ(model->isProRAW, row.isProRAW) << n;
        // The format follows the DNG being read, although the asset's type identifier and its
        // first resource both say HEIC.
        EXPECT_EQ(model->primaryFormat, FileFormat::adobeRaw);
        // The RAW format leads the list, in the reverse of the order of the resources.
        EXPECT_EQ(model->formats, (std::vector<FileFormat>{FileFormat::adobeRaw, FileFormat::heic}));
        EXPECT_EQ(model->fileName, dng.filename().string());
        // No EXIF pixel dimensions in a DNG: the RAW decoder's size, as exiftool reads the raw image.
        const auto truth = exiftool(dng, "-IFD0:ImageWidth -IFD0:ImageHeight");
        EXPECT_EQ(model->dimension, fmt::format("{} x {}", truth["ImageWidth"].get<int>(), truth["ImageHeight"].get<int>()));
    }
}

TEST(PhotoMetadataReader, UnknownTypesAndBadBytes)
{
    PhotoFolder folder;
    // The bytes are a normal JPEG, while the asset calls it a GIF, so the picture can be read but
    // its type is not one of the known formats.
    const auto file = makePhoto(folder.root, "anim.gif.jpg", {});
    AssetMetadata::PhotoAsset asset;
    asset.resources.push_back({"A", photos::ResourceType::photo, "anim.gif", file});
    asset.dataTypeIdentifier = "com.compuserve.gif";
    auto model = AssetMetadata::makeImageMetadata(asset, file);
    // An unknown type still gives a model, only without formats.
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->primaryFormat);
    EXPECT_TRUE(model->formats.empty());
    // The name is the resource's, not that of the file on disk, which ends in ".gif.jpg".
    EXPECT_EQ(model->fileName, "anim.gif");
    const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // Bytes that hold no image give no model at all rather than an empty one, and the empty span
    // on the next line is treated the same way.
    EXPECT_FALSE(AssetMetadata::makeImageMetadata(asset, std::span(junk)).has_value());
    EXPECT_FALSE(AssetMetadata::makeImageMetadata(asset, std::span<const std::uint8_t>()).has_value());
}

}  // namespace
