// The photo reader: exiv2 reads the file's metadata blocks (no pixels are decoded);
// LibRaw gives a RAW file's size when EXIF has none.

#include <App/Formatters/Formatters.h>
#include <App/Metadata/AssetMetadata.h>
#include <App/Metadata/AssetType.h>

#include <Platform/Photos/Photos.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>

#include <exiv2/exiv2.hpp>
#include <fmt/format.h>
#include <libraw/libraw.h>

namespace app::AssetMetadata {

namespace {

// Both makeImageMetadata overloads call this before they open an image. call_once lets threads
// that arrive together wait until the global Exiv2 settings are in place.
void silenceExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // HEIF files (the camera's own HEIC photos) are read only once their box
        // reader is switched on; without it they open as nothing.
#ifdef EXV_ENABLE_BMFF
        Exiv2::enableBMFF(true);
#endif
    });
}

// Gates the numeric look-ups below: text, undefined bytes and other types outside this list count
// as absent and are not converted.
bool isNumeric(Exiv2::TypeId type)
{
    switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::unsignedRational:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::signedRational:
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
        return true;
    default:
        return false;
    }
}

// The typed look-ups: absent when the key is missing or holds another kind of value.
class Properties {
public:
    // Keeps references and no copies, so the image that owns the two blocks must outlive this
    // object.
    explicit Properties(const Exiv2::ExifData &exif, const Exiv2::XmpData &xmp) : exif_(exif), xmp_(xmp) {}

    // Returns null for a missing key. The look-ups taking a datum accept null, so a result can be
    // passed on unchecked. The pointer is valid as long as the EXIF data is not changed.
    const Exiv2::Exifdatum *find(const Exiv2::ExifKey &key) const
    {
        auto it = exif_.findKey(key);
        return it == exif_.end() ? nullptr : &*it;
    }
    const Exiv2::Exifdatum *find(const char *key) const { return find(Exiv2::ExifKey(key)); }

    std::optional<std::string> text(const Exiv2::Exifdatum *datum) const
    {
        if (!datum || datum->typeId() != Exiv2::asciiString)
            return std::nullopt;
        auto value = datum->toString();
        // EXIF text may be padded with NULs; left in, they would make a reference such as "N" fail
        // the comparisons in readGPS.
        while (!value.empty() && value.back() == '\0')
            value.pop_back();
        return value;
    }
    std::optional<std::string> text(const char *key) const { return text(find(key)); }

    std::optional<double> number(const Exiv2::Exifdatum *datum, long index = 0) const
    {
        // The count test keeps the index inside the value, which lets degrees ask for minutes and
        // seconds that may not be there.
        if (!datum || !isNumeric(datum->typeId()) || datum->count() <= index)
            return std::nullopt;
        const double value = datum->toFloat(index);
        if (!std::isfinite(value))
            return std::nullopt;
        // Rationals are divided again in double because toFloat has only float precision: 28/10
        // would come out near 2.79999995 and not as 2.8. A zero denominator counts as an absent
        // value.
        if (datum->typeId() == Exiv2::unsignedRational || datum->typeId() == Exiv2::signedRational) {
            const auto r = datum->toRational(index);
            if (r.second == 0)
                return std::nullopt;
            return double(r.first) / double(r.second);
        }
        return value;
    }
    std::optional<double> number(const char *key) const { return number(find(key)); }

    template<typename T>
    std::optional<std::vector<T>> list(const Exiv2::Exifdatum *datum) const
    {
        // An empty value counts as absent, so a returned list has at least one element and callers
        // may use front() unchecked. One unreadable element drops the whole list, which keeps
        // positions from shifting.
        if (!datum || !isNumeric(datum->typeId()) || datum->count() == 0)
            return std::nullopt;
        std::vector<T> values;
        for (long i = 0; i < datum->count(); ++i) {
            auto v = number(datum, i);
            if (!v)
                return std::nullopt;
            values.push_back(T(*v));
        }
        return values;
    }
    template<typename T>
    std::optional<std::vector<T>> list(const char *key) const { return list<T>(find(key)); }

    std::optional<std::string> xmpText(const char *key) const
    {
        auto it = xmp_.findKey(Exiv2::XmpKey(key));
        // Only plain XMP text is taken; arrays and language alternatives count as absent.
        if (it == xmp_.end() || it->typeId() != Exiv2::xmpText)
            return std::nullopt;
        return it->toString();
    }

private:
    const Exiv2::ExifData &exif_;
    const Exiv2::XmpData &xmp_;
};

// An integer's text, else the number's ("ISO 100"; "ISO 12.5").
std::string numberText(double value)
{
    // The bound keeps the cast to a 64-bit integer in range, as converting a larger double would
    // be undefined.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return fmt::format("{}", std::int64_t(value));
    return fmt::format("{}", value);
}

// Degrees, minutes and seconds (or a single decimal number) as degrees.
std::optional<double> degrees(const Properties &p, const char *key)
{
    const auto *datum = p.find(key);
    auto d = p.number(datum, 0);
    if (!d)
        return std::nullopt;
    double value = *d;
    // Minutes and seconds are added when present: 48, 51, 30 gives 48 + 0.85 + 0.00833, about
    // 48.8583. A lone 48.8583 passes through unchanged.
    if (auto m = p.number(datum, 1))
        value += *m / 60.0;
    if (auto s = p.number(datum, 2))
        value += *s / 3600.0;
    return value;
}

void readGPS(const Properties &p, MetadataModel &model)
{
    auto latitude = degrees(p, "Exif.GPSInfo.GPSLatitude");
    auto longitude = degrees(p, "Exif.GPSInfo.GPSLongitude");
    auto latitudeRef = p.text("Exif.GPSInfo.GPSLatitudeRef");
    auto longitudeRef = p.text("Exif.GPSInfo.GPSLongitudeRef");
    // All four values are needed, because a number without its hemisphere could lie on the wrong
    // side of the equator or the meridian.
    if (!latitude || !longitude || !latitudeRef || !longitudeRef)
        return;
    double lat = *latitude, lon = *longitude;
    // The reference decides the sign, and a value that already carries the right one is left
    // alone: 33.5 with "S" becomes -33.5, and -33.5 with "S" stays. An unknown reference keeps the
    // stored sign.
    if (*latitudeRef == "S" && lat > 0)
        lat = -lat;
    else if (*latitudeRef == "N" && lat < 0)
        lat = -lat;
    if (*longitudeRef == "E" && lon < 0)
        lon = -lon;
    else if (*longitudeRef == "W" && lon > 0)
        lon = -lon;
    model.location = Coordinate{lat, lon};
    model.locationString = LocationFormatter::string(lat, lon);
}

// Runs before readTIFF and readExifAux, which look at the date and lens fields set here to decide
// whether they should fill them.
void readExif(const Properties &p, MetadataModel &model)
{
    auto x = p.number("Exif.Photo.PixelXDimension");
    auto y = p.number("Exif.Photo.PixelYDimension");
    // Left unset unless both sides are present; makeModel then asks LibRaw if the file is RAW.
    if (x && y)
        model.dimension = fmt::format("{} X {}", std::int64_t(*x), std::int64_t(*y));
    if (auto iso = p.list<double>("Exif.Photo.ISOSpeedRatings"))
        model.iso = "ISO " + numberText(iso->front());
    if (auto original = p.text("Exif.Photo.DateTimeOriginal"))
        if (auto date = parseDate(*original, "yyyy:MM:dd HH:mm:ss"))
            model.date = *date;
    // The exposure in seconds: the APEX shutter-speed value v stands for 2^-v s.
    std::optional<double> seconds;
    // The APEX value wins over ExposureTime when both exist. A value of 7 gives 1/128 of a second,
    // which shutterSpeedText shows as "1/128 s".
    if (auto v = p.number("Exif.Photo.ShutterSpeedValue"))
        seconds = std::exp2(-*v);
    else if (auto t = p.number("Exif.Photo.ExposureTime"))
        seconds = *t;
    if (seconds)
        model.shutterSpeed = shutterSpeedText(*seconds);
    if (const auto *fNumber = p.find("Exif.Photo.FNumber")) {
        // A numeric value is trimmed by formatNumber, so 28/10 reads "ƒ/2.8". A value that can't
        // be read as a number is shown in Exiv2's own text form.
        if (auto f = p.number(fNumber))
            model.fStop = "ƒ/" + formatNumber(*f);
        else
            model.fStop = "ƒ/" + fNumber->toString();
    }
    if (auto bias = p.number("Exif.Photo.ExposureBiasValue"))
        model.exposureBias = formatNumber(*bias) + " ev";
    if (auto flash = p.number("Exif.Photo.Flash")) {
        // Compares the whole value and not its single bits, so a value outside the list gives
        // "UNKNOWN" even if it shares bits with a listed one. A missing tag leaves flash unset.
        switch (std::int64_t(*flash)) {
        case 9: model.flash = "FIRED"; break;
        case 16: model.flash = "OFF"; break;
        case 24: model.flash = "AUTO, NOT FIRED"; break;
        case 25: model.flash = "AUTO, FIRED"; break;
        case 32: model.flash = "UNSUPPORTED"; break;
        default: model.flash = "UNKNOWN"; break;
        }
    }
    // These assignments also store an absent result, so running this after readExifAux would wipe
    // what that method filled in.
    model.lensMake = p.text("Exif.Photo.LensMake");
    model.lensModel = p.text("Exif.Photo.LensModel");
    model.lensSerialNumber = p.text("Exif.Photo.LensSerialNumber");
    model.lensSpecification = p.list<float>("Exif.Photo.LensSpecification");
    auto f35 = p.number("Exif.Photo.FocalLengthIn35mmFilm");
    model.lensFocalLength35mm = f35 ? std::optional<int>(int(*f35)) : std::nullopt;
    model.lensFocalLength = p.number("Exif.Photo.FocalLength");
    model.digitalZoom = p.number("Exif.Photo.DigitalZoomRatio");
}

void readTIFF(const Properties &p, MetadataModel &model)
{
    // Only a fallback: the time the picture was taken, set by readExif, takes precedence over this
    // more general date.
    if (!model.date)
        if (auto text = p.text("Exif.Image.DateTime"))
            if (auto date = parseDate(*text, "yyyy:MM:dd HH:mm:ss"))
                model.date = *date;
    if (auto camera = p.text("Exif.Image.Model"))
        model.camera = camera;
    else if (auto host = p.text("Exif.Image.HostComputer"))
        model.camera = host;
}

// XMP's "aux" lens fields: LensID, Lens, LensInfo ("24/1 70/1 0/0 0/0").
void readExifAux(const Properties &p, MetadataModel &model)
{
    // The XMP fields are used only if EXIF named none of these three, so that one description of
    // the lens is not mixed from two sources.
    if (model.lensMake || model.lensModel || model.lensSpecification)
        return;
    model.lensMake = p.xmpText("Xmp.aux.LensID");
    model.lensModel = p.xmpText("Xmp.aux.Lens");
    if (auto info = p.xmpText("Xmp.aux.LensInfo")) {
        std::vector<float> values;
        std::size_t start = 0;
        bool ok = true;
        while (ok && start < info->size()) {
            // Without a further space find returns npos, which min turns into the end of the text.
            // The last piece is then read normally, and start moves past the end to finish the
            // loop.
            const auto end = std::min(info->find(' ', start), info->size());
            const auto piece = info->substr(start, end - start);
            start = end + 1;
            if (piece.empty())
                continue;
            // The denominator starts at 1 so that a piece without a slash, such as "24", reads as
            // 24.
            long long num = 0, den = 1;
            if (std::sscanf(piece.c_str(), "%lld/%lld", &num, &den) < 1 || den == 0)
                ok = false;
            else
                values.push_back(float(double(num) / double(den)));
        }
        if (ok && !values.empty())
            model.lensSpecification = std::move(values);
    }
}

void readDNG(const Properties &p, MetadataModel &model)
{
    auto profile = p.text(p.find(Exiv2::ExifKey(0xc6f8, "Image")));  // ProfileName
    auto version = p.list<int>("Exif.Image.DNGVersion");
    // The size test protects the access to the second version number below. When it or the others
    // fail, isProRAW stays unset, which MetadataModel::apply treats as false.
    if (!profile || !version || version->size() < 2)
        return;
    // Both conditions must hold: with the named profile, version bytes 1, 6, 0, 0 give true and 1,
    // 4, 0, 0 give false.
    model.isProRAW = *profile == "Apple Embedded Color Profile" && (*version)[1] > 5;
}

// The developed size LibRaw reports for a RAW file ("6000 x 4000").
void readNativeSize(std::span<const std::uint8_t> data, const std::filesystem::path *file, MetadataModel &model)
{
    auto raw = std::make_unique<LibRaw>(0);
    // A null file pointer means that data is the source; otherwise data is ignored and may be
    // empty. Opening reads the header, and the pixels are not unpacked.
    const int status = file ? raw->open_file(file->c_str())
                            : raw->open_buffer(const_cast<std::uint8_t *>(data.data()), data.size());
    if (status != LIBRAW_SUCCESS || raw->imgdata.sizes.width == 0 || raw->imgdata.sizes.height == 0)
        return;
    model.dimension = fmt::format("{} x {}", raw->imgdata.sizes.width, raw->imgdata.sizes.height);
}

std::optional<MetadataModel> makeModel(const PhotoAsset &asset, Exiv2::Image &image, std::int64_t size,
                                       std::span<const std::uint8_t> data, const std::filesystem::path *file)
{
    // The type: a RAW resource's before the delivered data's.
    std::optional<std::string> chosen = asset.dataTypeIdentifier;
    // A DNG among the resources wins whatever type was delivered. With HEIC data and a DNG beside
    // it, chosen becomes the DNG type and formats ends up as adobeRaw, then heic.
    for (const auto &resource : asset.resources)
        if (uniformTypeIdentifier(resource) == "com.adobe.raw-image")
            chosen = "com.adobe.raw-image";

    MetadataModel model;
    const platform::photos::AssetResource *main = nullptr;
    // Picks the first resource of the chosen type, whose name becomes the file name. If none
    // matches, main stays null and the name stays unset.
    if (chosen)
        for (const auto &resource : asset.resources)
            if (uniformTypeIdentifier(resource) == *chosen) {
                main = &resource;
                break;
            }
    if (auto format = chosen ? fileFormat(*chosen) : std::nullopt) {
        model.primaryFormat = format;
        model.formats.push_back(*format);
        for (const auto &resource : asset.resources) {
            const auto id = uniformTypeIdentifier(resource);
            if (id == *chosen)
                continue;
            // Formats are listed once each, with the primary one first; resources whose identifier
            // fileFormat doesn't know are passed over.
            if (auto other = fileFormat(id); other && std::find(model.formats.begin(), model.formats.end(), *other) == model.formats.end())
                model.formats.push_back(*other);
        }
    }
    model.type = platform::photos::MediaType::image;
    model.fileSize = size;
    if (main)
        model.fileName = main->originalFilename.empty() ? main->fileURL.filename().string() : main->originalFilename;
    model.mediaSubtypes = asset.mediaSubtypes;
    const Properties p(image.exifData(), image.xmpData());
    if (image.pixelWidth() > 0 && image.pixelHeight() > 0) {
        // The size as the picture shows: a photo taken upright is stored on its side
        // with an orientation of 5 to 8, and the library gives its shown sides.
        const double orientation = p.number("Exif.Image.Orientation").value_or(1);
        const bool quarterTurned = orientation >= 5 && orientation <= 8;
        // With orientation 6, stored sides of 4032 by 3024 are given as 3024 by 4032.
        model.pixelWidth = quarterTurned ? image.pixelHeight() : image.pixelWidth();
        model.pixelHeight = quarterTurned ? image.pixelWidth() : image.pixelHeight();
    }

    readGPS(p, model);
    readExif(p, model);
    // Must follow readExif, which may already have set the dimension; LibRaw opens the file a
    // second time, so it is used only when needed.
    if (!model.dimension && chosen && conformsToRawImage(*chosen))
        readNativeSize(data, file, model);
    readTIFF(p, model);
    readExifAux(p, model);
    readDNG(p, model);
    return model;
}

}  // namespace

std::optional<std::string> shutterSpeedText(double seconds)
{
    // Zero, negative, infinite and NaN times have no meaningful text; a zero would also divide by
    // zero below.
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    if (seconds > 1) {
        // Longer than a second: the seconds themselves, whole or with one decimal
        // ("2 s", "2.5 s"); a fraction of them ("1/2 s") would read as half a second.
        const double tenths = std::round(seconds * 10) / 10;
        if (tenths > 1e15)
            return std::nullopt;
        return formatNumber(tenths) + " s";
    }
    // Rounds to a whole denominator: 0.008 gives 125 and "1/125 s". Exactly one second also comes
    // this way and reads "1/1 s".
    const double denominator = std::round(1.0 / seconds);
    // The limit lies just under the largest 64-bit integer, so the cast below stays defined.
    // Written as a negated test, it would turn away NaN as well as infinity.
    if (!(denominator < 9.2e18))
        return std::nullopt;
    return fmt::format("1/{} s", std::int64_t(denominator));
}

std::string formatNumber(double value)
{
    auto text = fmt::format("{:.2f}", value);
    // Trims the two decimals: "8.00" becomes "8" and "2.80" becomes "2.8". The test for a point
    // protects text without one, such as "inf", from being trimmed.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    // A small negative such as -0.001 is rounded to "-0.00" and trimmed to "-0", so the sign is
    // dropped here.
    if (text == "-0")
        text = "0";
    return text;
}

std::optional<MetadataModel> makeImageMetadata(const PhotoAsset &asset, std::span<const std::uint8_t> data)
{
    // Must come before the open call, since HEIF reading has to be switched on by then.
    silenceExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(data.data(), long(data.size()));
        if (image.get() == nullptr)
            return std::nullopt;
        image->readMetadata();
        return makeModel(asset, *image, std::int64_t(data.size()), data, nullptr);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<MetadataModel> makeImageMetadata(const PhotoAsset &asset, const std::filesystem::path &file)
{
    silenceExiv2();
    std::error_code ec;
    // The error code form returns early for a missing file without throwing, as this call stands
    // outside the try block.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        return std::nullopt;
    try {
        auto image = Exiv2::ImageFactory::open(file.string(), false);
        if (image.get() == nullptr)
            return std::nullopt;
        image->readMetadata();
        // The bytes are passed as empty because the path is given, and readNativeSize then opens
        // the file itself.
        return makeModel(asset, *image, std::int64_t(size), {}, &file);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

}  // namespace app::AssetMetadata
