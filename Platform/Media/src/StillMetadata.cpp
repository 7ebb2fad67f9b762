// EXIF, TIFF and GPS metadata of stills through exiv2; ICC profiles through lcms2.

#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

#include "StillExif.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

#include <exiv2/exiv2.hpp>
#include <fmt/format.h>
#include <lcms2.h>
#include <nlohmann/json.hpp>

namespace platform::media {

// Each sentence ends in a full stop, the fallback after the switch included, and the text() for a
// FileWriteError relies on that: it pops the last character before it appends ": ", the system's
// reason and a new full stop. A new sentence must keep this form. The switch has no default, so a
// compiler can warn about an enumerator without a sentence.
const char *text(StillImageError error)
{
    switch (error) {
    case StillImageError::unsupportedPixelFormat: return "The pixel format cannot be written in this file type.";
    case StillImageError::codecUnavailable: return "No encoder for this file type is available.";
    case StillImageError::invalidImage: return "The image is empty or inconsistent.";
    case StillImageError::encodingFailed: return "The image could not be encoded.";
    case StillImageError::metadataFailed: return "The metadata could not be written.";
    case StillImageError::fileExists: return "A file of that name exists already.";
    case StillImageError::writeFailed: return "The file could not be written.";
    }
    return "Unknown still-image error.";
}

// --- ICC profiles -------------------------------------------------------------

namespace {

// Builds the profile in memory with lcms2, gives it a description tag and serialises it.
// iccProfile calls this once for each of the two profiles and keeps the bytes.
Bytes makeProfile(ColorProfile which)
{
    cmsHPROFILE profile = nullptr;
    const char *description = "sRGB IEC61966-2.1";
    if (which == ColorProfile::sRGB) {
        profile = cmsCreate_sRGBProfile();
    } else {
        // Display P3 is put together from its D65 white point and its red, green and blue
        // primaries as CIE x, y pairs, with the tone curve of sRGB.
        description = "Display P3";
        cmsCIExyY d65{0.3127, 0.3290, 1.0};
        cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
        // The sRGB curve: parametric type 4.
        const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        // For type 4 the parameters are gamma, a, b, c, d: the curve is (a*x + b)^gamma from d
        // upwards and c*x below it. At full input a + b = 1.055 / 1.055 = 1, so white maps to
        // white.
        cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, params);
        cmsToneCurve *curves[3] = {curve, curve, curve};
        profile = cmsCreateRGBProfile(&d65, &primaries, curves);
        // The one curve serves all three channels, so it is freed once, and only after the profile
        // has taken its own copy.
        cmsFreeToneCurve(curve);
    }
    cmsMLU *mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    // The tag replaces the description lcms2 put there itself, so that readers show the name
    // chosen above. Writing a tag copies the text object, which can be freed right after.
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    cmsUInt32Number size = 0;
    // The first call has no buffer and only reports the size needed; the second fills a buffer of
    // exactly that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

}  // namespace

// Both profiles are built on the first call, whichever one is asked for. Initialising the local
// statics is thread-safe, and the returned reference stays valid until the program ends, so
// callers may keep a pointer to it. A value other than displayP3 gets the sRGB bytes.
const Bytes &iccProfile(ColorProfile profile)
{
    static const Bytes srgb = makeProfile(ColorProfile::sRGB);
    static const Bytes p3 = makeProfile(ColorProfile::displayP3);
    return profile == ColorProfile::displayP3 ? p3 : srgb;
}

// Only a string attachment equal to the P3 D65 name selects Display P3. A missing attachment, one
// of another type or other primaries count as sRGB.
ColorProfile colorProfileOf(const PixelBuffer &buffer)
{
    const auto primaries = buffer.attachment(attachment_key::colorPrimaries);
    if (primaries && std::holds_alternative<std::string>(*primaries) &&
        std::get<std::string>(*primaries) == color_primaries::p3_d65)
        return ColorProfile::displayP3;
    return ColorProfile::sRGB;
}

// --- Property dictionary to EXIF ----------------------------------------------

namespace {

// How put() reads a JSON value and which EXIF type it writes. shortInt and longInt are unsigned 16
// and 32 bits, only srational may be negative, and shortList takes one number or an array of
// numbers.
enum class Kind : std::uint8_t { ascii, shortInt, longInt, rational, srational, shortList };

// One row of the tables below: the property's name in its dictionary, the exiv2 key it goes to and
// the conversion. The two names are listed separately because they can differ, as with
// "SubsecTime" and "SubSecTime".
struct KeyMapping {
    std::string_view property;
    const char *exifKey;
    Kind kind;
};

constexpr std::array kTiffKeys = {
    KeyMapping{"Make", "Exif.Image.Make", Kind::ascii},
    KeyMapping{"Model", "Exif.Image.Model", Kind::ascii},
    KeyMapping{"Software", "Exif.Image.Software", Kind::ascii},
    KeyMapping{"DateTime", "Exif.Image.DateTime", Kind::ascii},
    KeyMapping{"Artist", "Exif.Image.Artist", Kind::ascii},
    KeyMapping{"Copyright", "Exif.Image.Copyright", Kind::ascii},
    KeyMapping{"ImageDescription", "Exif.Image.ImageDescription", Kind::ascii},
    KeyMapping{"Orientation", "Exif.Image.Orientation", Kind::shortInt},
};

// The sizes in PixelXDimension and PixelYDimension survive only where addRequired does not run or
// returns early for a DNG; for the other kinds it drops them.
constexpr std::array kExifKeys = {
    KeyMapping{"ExposureTime", "Exif.Photo.ExposureTime", Kind::rational},
    KeyMapping{"FNumber", "Exif.Photo.FNumber", Kind::rational},
    KeyMapping{"ISOSpeedRatings", "Exif.Photo.ISOSpeedRatings", Kind::shortList},
    KeyMapping{"ExposureBiasValue", "Exif.Photo.ExposureBiasValue", Kind::srational},
    KeyMapping{"ExposureProgram", "Exif.Photo.ExposureProgram", Kind::shortInt},
    KeyMapping{"ShutterSpeedValue", "Exif.Photo.ShutterSpeedValue", Kind::srational},
    KeyMapping{"ApertureValue", "Exif.Photo.ApertureValue", Kind::rational},
    KeyMapping{"BrightnessValue", "Exif.Photo.BrightnessValue", Kind::srational},
    KeyMapping{"MeteringMode", "Exif.Photo.MeteringMode", Kind::shortInt},
    KeyMapping{"Flash", "Exif.Photo.Flash", Kind::shortInt},
    KeyMapping{"FocalLength", "Exif.Photo.FocalLength", Kind::rational},
    KeyMapping{"FocalLenIn35mmFilm", "Exif.Photo.FocalLengthIn35mmFilm", Kind::shortInt},
    KeyMapping{"WhiteBalance", "Exif.Photo.WhiteBalance", Kind::shortInt},
    KeyMapping{"ExposureMode", "Exif.Photo.ExposureMode", Kind::shortInt},
    KeyMapping{"DateTimeOriginal", "Exif.Photo.DateTimeOriginal", Kind::ascii},
    KeyMapping{"DateTimeDigitized", "Exif.Photo.DateTimeDigitized", Kind::ascii},
    KeyMapping{"SubsecTime", "Exif.Photo.SubSecTime", Kind::ascii},
    KeyMapping{"SubsecTimeOriginal", "Exif.Photo.SubSecTimeOriginal", Kind::ascii},
    KeyMapping{"SubsecTimeDigitized", "Exif.Photo.SubSecTimeDigitized", Kind::ascii},
    KeyMapping{"OffsetTime", "Exif.Photo.OffsetTime", Kind::ascii},
    KeyMapping{"OffsetTimeOriginal", "Exif.Photo.OffsetTimeOriginal", Kind::ascii},
    KeyMapping{"OffsetTimeDigitized", "Exif.Photo.OffsetTimeDigitized", Kind::ascii},
    KeyMapping{"LensMake", "Exif.Photo.LensMake", Kind::ascii},
    KeyMapping{"LensModel", "Exif.Photo.LensModel", Kind::ascii},
    KeyMapping{"LensSerialNumber", "Exif.Photo.LensSerialNumber", Kind::ascii},
    KeyMapping{"ColorSpace", "Exif.Photo.ColorSpace", Kind::shortInt},
    KeyMapping{"PixelXDimension", "Exif.Photo.PixelXDimension", Kind::longInt},
    KeyMapping{"PixelYDimension", "Exif.Photo.PixelYDimension", Kind::longInt},
};

// Booleans, strings and null are not numbers here. Infinities and NaN are refused too, because the
// callers convert the result to an integer, which is undefined for such values.
std::optional<double> finiteNumber(const nlohmann::json &v)
{
    if (!v.is_number())
        return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

// A rational close to `v`: exact for whole numbers, 1/n for exposure times such
// as 1/60, else a fixed denominator.
std::string rationalText(double v, bool isSigned)
{
    // Unsigned callers have already dropped or folded negative values; the clamp keeps a minus
    // sign out of an unsigned rational in any case.
    if (!isSigned)
        v = std::max(v, 0.0);
    // Whole numbers go first, which also takes care of 0 before the division below. The limit of
    // 2e9 keeps the numerator within a signed 32-bit integer: 50 gives "50/1", -2 gives "-2/1".
    if (v == std::floor(v) && std::fabs(v) < 2e9)
        return fmt::format("{}/1", std::int64_t(v));
    if (v > 0 && v < 1) {
        const double inverse = 1.0 / v;
        // The tolerance grows with the inverse, since a decimal exposure time is seldom an exact
        // 1/n in a double. 0.016666666666666666 has the inverse 60 and gives "1/60"; 0.3 has 3.33
        // and falls through to "300000/1000000".
        if (std::fabs(inverse - std::round(inverse)) < 1e-6 * inverse)
            return fmt::format("1/{}", std::int64_t(std::round(inverse)));
    }
    // Below 1000 a denominator of a million leaves the numerator at 1e9 at most, which fits 32
    // bits, signed or not. Larger values trade precision for room: 1234.5 becomes "1234500/1000".
    const std::int64_t denominator = std::fabs(v) < 1000 ? 1000000 : 1000;
    return fmt::format("{}/{}", std::int64_t(std::llround(v * double(denominator))), denominator);
}

// Writes one property under `key`, or nothing when the value has the wrong type or lies out of
// range, so one bad property does not cost the others. The numeric kinds go through exif.add,
// which appends without looking for an entry of the same key; a caller that may write a key twice
// has to remove the first one.
void put(Exiv2::ExifData &exif, const char *key, Kind kind, const nlohmann::json &value)
{
    switch (kind) {
    case Kind::ascii:
        if (value.is_string())
            exif[key] = value.get<std::string>();
        return;
    case Kind::shortInt:
    case Kind::longInt:
        // The range is checked on the double, before the conversion. A fraction is then cut off,
        // not rounded: 2.9 is stored as 2, while 65535.5 is refused for a short.
        if (auto n = finiteNumber(value); n && *n >= 0 && *n <= (kind == Kind::shortInt ? 65535.0 : 4294967295.0)) {
            auto v = Exiv2::Value::create(kind == Kind::shortInt ? Exiv2::unsignedShort : Exiv2::unsignedLong);
            v->read(fmt::format("{}", std::int64_t(*n)));
            exif.add(Exiv2::ExifKey(key), v.get());
        }
        return;
    case Kind::rational:
    case Kind::srational:
        if (auto n = finiteNumber(value)) {
            // A negative value is left out, not stored as 0, which is what rationalText would make
            // of it.
            if (kind == Kind::rational && *n < 0)
                return;
            auto v = Exiv2::Value::create(kind == Kind::rational ? Exiv2::unsignedRational : Exiv2::signedRational);
            v->read(rationalText(*n, kind == Kind::srational));
            exif.add(Exiv2::ExifKey(key), v.get());
        }
        return;
    case Kind::shortList: {
        auto v = Exiv2::Value::create(Exiv2::unsignedShort);
        std::string values;
        // Collects the usable numbers as text separated by spaces, the form in which exiv2 reads a
        // value of several components. [100, -1, 200] becomes "100 200"; the item out of range is
        // skipped.
        auto addOne = [&](const nlohmann::json &item) {
            if (auto n = finiteNumber(item); n && *n >= 0 && *n <= 65535)
                values += fmt::format("{}{}", values.empty() ? "" : " ", std::int64_t(*n));
        };
        if (value.is_array())
            for (const auto &item : value)
                addOne(item);
        else
            addOne(value);
        // Without a usable number the entry is omitted, not written with zero components.
        if (!values.empty()) {
            v->read(values);
            exif.add(Exiv2::ExifKey(key), v.get());
        }
        return;
    }
    }
}

// Walks the table, not the dictionary, so properties the table does not name are ignored and the
// entries are added in the table's order. Something other than an object counts as empty.
void putMapped(Exiv2::ExifData &exif, const nlohmann::json &dictionary, const auto &table)
{
    if (!dictionary.is_object())
        return;
    for (const auto &mapping : table) {
        auto it = dictionary.find(std::string(mapping.property));
        if (it != dictionary.end())
            put(exif, mapping.exifKey, mapping.kind, *it);
    }
}

// Splits decimal degrees into the three rationals EXIF uses for a coordinate: degrees, minutes and
// seconds, the last in millionths. 52.5125 leaves 30.75 minutes, hence 45 seconds: "52/1 30/1
// 45000000/1000000". The input must not be negative, because floor would round it away from zero;
// putGps passes the absolute value and stores the sign as the reference.
std::string degreesText(double degrees)
{
    const double whole = std::floor(degrees);
    const double minutesAll = (degrees - whole) * 60.0;
    const double minutes = std::floor(minutesAll);
    const double seconds = (minutesAll - minutes) * 60.0;
    return fmt::format("{}/1 {}/1 {}/1000000", std::int64_t(whole), std::int64_t(minutes),
                       std::int64_t(std::llround(seconds * 1e6)));
}

void putRational(Exiv2::ExifData &exif, const char *key, const std::string &text)
{
    auto v = Exiv2::Value::create(Exiv2::unsignedRational);
    v->read(text);
    exif.add(Exiv2::ExifKey(key), v.get());
}

bool isRef(const nlohmann::json &v, std::string_view a, std::string_view b)
{
    return v.is_string() && (v.get<std::string>() == a || v.get<std::string>() == b);
}

void putProcessingMethod(Exiv2::ExifData &exif, const std::string &method)
{
    Exiv2::CommentValue value;
    // exiv2 takes the charset prefix off the text and puts the eight-byte character code in its
    // place.
    value.read("charset=Ascii " + method);
    exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSProcessingMethod"), &value);
}

// GPS entries; values that are not finite or out of range are left out.
void putGps(Exiv2::ExifData &exif, const nlohmann::json &gps)
{
    if (!gps.is_object())
        return;
    // Both lookups treat a missing key and a value of the wrong type alike, as absent.
    auto number = [&](const char *name) -> std::optional<double> {
        auto it = gps.find(name);
        return it == gps.end() ? std::nullopt : finiteNumber(*it);
    };
    auto text = [&](const char *name) -> std::optional<std::string> {
        auto it = gps.find(name);
        if (it == gps.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    // Set once an entry has been written. Without one, neither the processing method nor the
    // version is stored, so a dictionary with nothing usable leaves no GPS entries behind.
    bool any = false;
    // Latitude and longitude: an absolute value in range with its reference.
    auto coordinate = [&](const char *name, const char *refName, double limit, std::string_view positive,
                          std::string_view negative, const char *key, const char *refKey) {
        // The reference counts only when it is one of the two expected letters; otherwise it
        // follows from the sign. -33.5 with "N" is stored as 33.5 S, 33.5 with "S" stays S, and
        // 33.5 without a reference becomes N.
        auto value = number(name);
        if (!value || std::fabs(*value) > limit)
            return;
        auto ref = gps.find(refName);
        std::string refText;
        if (ref != gps.end() && isRef(*ref, positive, negative))
            refText = ref->get<std::string>();
        else
            refText = std::string(*value < 0 ? negative : positive);
        if (*value < 0)  // a signed value: its sign wins over the reference
            refText = std::string(negative);
        exif[refKey] = refText;
        putRational(exif, key, degreesText(std::fabs(*value)));
        any = true;
    };
    coordinate("Latitude", "LatitudeRef", 90.0, "N", "S", "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef");
    coordinate("Longitude", "LongitudeRef", 180.0, "E", "W", "Exif.GPSInfo.GPSLongitude",
               "Exif.GPSInfo.GPSLongitudeRef");
    // EXIF stores the height as an unsigned rational and its side of sea level apart: reference 0
    // above, 1 below. -12 is written as reference 1 and "12/1".
    if (auto altitude = number("Altitude"); altitude && std::fabs(*altitude) < 1e7) {
        auto ref = Exiv2::Value::create(Exiv2::unsignedByte);
        ref->read(*altitude < 0 ? "1" : "0");
        exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSAltitudeRef"), ref.get());
        putRational(exif, "Exif.GPSInfo.GPSAltitude", rationalText(std::fabs(*altitude), false));
        any = true;
    }
    if (auto error = number("HPositioningError"); error && *error >= 0 && *error < 1e7) {
        putRational(exif, "Exif.GPSInfo.GPSHPositioningError", rationalText(*error, false));
        any = true;
    }
    if (auto stamp = text("TimeStamp")) {
        int h = 0, m = 0;
        double s = 0;
        // All three fields must parse. Seconds may reach just below 61 to admit a leap second, and
        // they keep thousandths: "12:34:56.789" becomes "12/1 34/1 56789/1000".
        if (std::sscanf(stamp->c_str(), "%d:%d:%lf", &h, &m, &s) == 3 && h >= 0 && h < 24 && m >= 0 && m < 60 &&
            s >= 0 && s < 61) {
            putRational(exif, "Exif.GPSInfo.GPSTimeStamp",
                        fmt::format("{}/1 {}/1 {}/1000", h, m, std::int64_t(std::llround(s * 1000))));
            any = true;
        }
    }
    // Ten characters is the length of the EXIF form YYYY:MM:DD. Only the length is checked; the
    // text is stored as it came.
    if (auto date = text("DateStamp"); date && date->size() == 10) {
        exif["Exif.GPSInfo.GPSDateStamp"] = *date;
        any = true;
    }
    // Bearings in [0, 360) and a speed of at least 0, each with its reference.
    auto directed = [&](const char *name, const char *refName, double limit, const char *key, const char *refKey,
                        std::string_view a, std::string_view b) {
        auto value = number(name);
        // The limit itself is excluded, so a bearing of 360 is left out while 359.9 and 0 are
        // kept.
        if (!value || *value < 0 || *value >= limit)
            return;
        auto ref = gps.find(refName);
        // An absent or unexpected reference falls back to the first letter: T for the bearings, K
        // for the speed.
        exif[refKey] = ref != gps.end() && isRef(*ref, a, b) ? ref->get<std::string>() : std::string(a);
        putRational(exif, key, rationalText(*value, false));
        any = true;
    };
    directed("DestBearing", "DestBearingRef", 360.0, "Exif.GPSInfo.GPSDestBearing", "Exif.GPSInfo.GPSDestBearingRef",
             "T", "M");
    directed("ImgDirection", "ImgDirectionRef", 360.0, "Exif.GPSInfo.GPSImgDirection",
             "Exif.GPSInfo.GPSImgDirectionRef", "T", "M");
    directed("Speed", "SpeedRef", 1e6, "Exif.GPSInfo.GPSSpeed", "Exif.GPSInfo.GPSSpeedRef", "K", "M");
    // The way the location was found, as EXIF codes a character string: eight
    // bytes naming the character code ("ASCII\0\0\0"), then the text.
    if (auto method = text("ProcessingMethod"); method && any && !method->empty())
        putProcessingMethod(exif, *method);
    // Written last, when it is known that there is a location. addRequired takes this entry as the
    // sign that the data holds GPS entries.
    if (any) {
        auto version = Exiv2::Value::create(Exiv2::unsignedByte);
        version->read("2 3 0 0");
        exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSVersionID"), version.get());
    }
}

// The log level is global to exiv2, so it is set once for the process, even when several threads
// write their first file together. Failures still reach the callers as exceptions.
void silenceExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// The maker's notes of "{MakerApple}" in the layout the phone's own photos carry and
// exiftool reads (its "Apple" table): "Apple iOS", a version, the byte order, then an
// IFD whose offsets count from the note's start. Entries are numbered keys ("17", the
// Live Photo content identifier) with text values; others are left out.
std::optional<Exiv2::DataValue> appleMakerNote(const nlohmann::json &dictionary)
{
    if (!dictionary.is_object())
        return std::nullopt;
    std::vector<std::pair<std::uint16_t, std::string>> entries;
    for (const auto &[key, value] : dictionary.items()) {
        unsigned tag = 0;
        const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), tag);
        // The whole key must be a decimal number that fits a 16-bit tag: "17" passes, while "17a",
        // "-1" and "70000" are skipped, as is an entry whose value is not a string.
        if (ec != std::errc() || end != key.data() + key.size() || tag > 0xFFFF || !value.is_string())
            continue;
        entries.emplace_back(std::uint16_t(tag), value.get<std::string>());
    }
    if (entries.empty())
        return std::nullopt;
    // An IFD lists its tags in ascending order, and the dictionary's order is that of text, where
    // "17" comes before "8".
    std::sort(entries.begin(), entries.end());
    constexpr std::uint8_t header[] = {'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M'};
    std::vector<std::uint8_t> note(std::begin(header), std::end(header));
    // Both writers put the high byte first, to match the "MM" in the header. The note keeps this
    // order even inside the little-endian block that encodedBlock makes, which is why it carries a
    // byte order of its own.
    auto u16 = [&](std::size_t v) {
        note.push_back(std::uint8_t(v >> 8));
        note.push_back(std::uint8_t(v));
    };
    auto u32 = [&](std::size_t v) {
        u16((v >> 16) & 0xFFFF);
        u16(v & 0xFFFF);
    };
    u16(entries.size());
    // Computed after the count is in the note, so the size covers the 14 header bytes and the
    // count. With one entry the values start at 16 + 12 + 4 = 32. Both this offset and the 12
    // bytes per entry must follow any change of the layout.
    const std::size_t data = note.size() + entries.size() * 12 + 4;  // after the entries and the next-IFD link
    std::vector<std::uint8_t> values;
    for (const auto &[tag, text] : entries) {
        u16(tag);
        u16(2);  // ASCII, with its terminating NUL
        u32(text.size() + 1);
        // A value of up to four bytes sits in the entry itself instead of an offset. The array
        // starts as zeros, which supply the NUL and the padding: "ab" is stored as 'a', 'b', 0, 0.
        if (text.size() + 1 <= 4) {
            std::uint8_t inline4[4] = {};
            std::copy(text.begin(), text.end(), inline4);
            note.insert(note.end(), std::begin(inline4), std::end(inline4));
            continue;
        }
        // The offset is taken before the value is appended. A 36-character identifier as the sole
        // entry gets count 37 and offset 32, and with its NUL and a padding byte takes 38 bytes.
        u32(data + values.size());
        values.insert(values.end(), text.begin(), text.end());
        values.push_back(0);
        if (values.size() % 2)
            values.push_back(0);  // values start on a word boundary
    }
    u32(0);  // no next IFD
    note.insert(note.end(), values.begin(), values.end());
    // To exiv2 the note is a run of opaque bytes, so it is given no byte order.
    return Exiv2::DataValue(note.data(), long(note.size()), Exiv2::invalidByteOrder, Exiv2::undefined);
}

// Turns the property dictionary into EXIF data, section by section; a missing section adds
// nothing. It can throw from exiv2 or the JSON library, so finishFile and encodedBlock call it
// inside their try blocks.
Exiv2::ExifData exifOf(const ImageProperties &properties)
{
    Exiv2::ExifData exif;
    if (!properties.is_object())
        return exif;
    if (auto tiff = properties.find("{TIFF}"); tiff != properties.end())
        putMapped(exif, *tiff, kTiffKeys);
    // The top-level Orientation wins over the one in {TIFF}. The earlier entry has to go first,
    // because put() appends and the tag would otherwise appear twice. orientationOf keeps the same
    // precedence.
    if (auto orientation = properties.find("Orientation"); orientation != properties.end()) {
        exif.erase(std::remove_if(exif.begin(), exif.end(),
                                  [](const Exiv2::Exifdatum &d) { return d.key() == "Exif.Image.Orientation"; }),
                   exif.end());
        put(exif, "Exif.Image.Orientation", Kind::shortInt, *orientation);
    }
    if (auto photo = properties.find("{Exif}"); photo != properties.end())
        putMapped(exif, *photo, kExifKeys);
    if (auto gps = properties.find("{GPS}"); gps != properties.end())
        putGps(exif, *gps);
    if (auto maker = properties.find("{MakerApple}"); maker != properties.end())
        if (auto note = appleMakerNote(*maker))
            exif["Exif.Photo.MakerNote"] = *note;
    return exif;
}

// Adds `key` with `text` read as a value of `type` unless the data has it.
void require(Exiv2::ExifData &exif, const char *key, Exiv2::TypeId type, const std::string &text)
{
    const Exiv2::ExifKey exifKey(key);
    if (exif.findKey(exifKey) != exif.end())
        return;
    auto v = Exiv2::Value::create(type);
    v->read(text);
    exif.add(exifKey, v.get());
}

void erase(Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end())
        exif.erase(it);
}

// Completes the data with the entries a file of this kind has to carry. Nearly everything goes
// through require, so values from the properties stay; the exceptions are the entries erased
// first.
void addRequired(Exiv2::ExifData &exif, const detail::ExifFacts &facts)
{
    using detail::FileKind;
    // exiv2 reads an undefined value as decimal byte values, here the character codes of the four
    // digits. A DNG gets this entry and nothing more.
    require(exif, "Exif.Photo.ExifVersion", Exiv2::undefined, "48 50 51 50");  // "0232"
    if (facts.kind == FileKind::dng)
        return;
    require(exif, "Exif.Photo.FlashpixVersion", Exiv2::undefined, "48 49 48 48");  // "0100"
    // sRGB, else uncalibrated (the ICC profile says which: Display P3).
    require(exif, "Exif.Photo.ColorSpace", Exiv2::unsignedShort,
            facts.profile == ColorProfile::sRGB ? "1" : "65535");
    if (facts.kind == FileKind::tiff) {
        // These three describe a compressed picture. A TIFF states its size in tags of its own, so
        // copies taken from the properties are removed.
        erase(exif, "Exif.Photo.PixelXDimension");
        erase(exif, "Exif.Photo.PixelYDimension");
        erase(exif, "Exif.Photo.ComponentsConfiguration");
        // TIFF's rules ask a location for the way it was found. The platform's
        // location service mixes satellites, Wi-Fi and cells and does not say which
        // gave a reading: "FUSED", as phones name such a source.
        if (exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSVersionID")) != exif.end() &&
            exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSProcessingMethod")) == exif.end())
            putProcessingMethod(exif, "FUSED");
        return;
    }
    // The picture's own size, whatever the properties say.
    erase(exif, "Exif.Photo.PixelXDimension");
    erase(exif, "Exif.Photo.PixelYDimension");
    // After the erase above, require finds no entry and always adds the size from `facts`.
    require(exif, "Exif.Photo.PixelXDimension", Exiv2::unsignedLong, fmt::format("{}", facts.width));
    require(exif, "Exif.Photo.PixelYDimension", Exiv2::unsignedLong, fmt::format("{}", facts.height));
    require(exif, "Exif.Photo.ComponentsConfiguration", Exiv2::undefined, "1 2 3 0");  // Y, Cb, Cr
    require(exif, "Exif.Image.XResolution", Exiv2::unsignedRational, "72/1");
    require(exif, "Exif.Image.YResolution", Exiv2::unsignedRational, "72/1");
    require(exif, "Exif.Image.ResolutionUnit", Exiv2::unsignedShort, "2");  // inches
    require(exif, "Exif.Image.YCbCrPositioning", Exiv2::unsignedShort, "1");  // centred
}

}  // namespace

// Returns 0 when there is no orientation or it is not an integer. Once a top-level entry exists it
// decides alone: if it cannot be read the answer is 0, with no second look in {TIFF}. The number
// itself is passed on without a range check.
int orientationOf(const ImageProperties &properties)
{
    if (!properties.is_object())
        return 0;
    auto read = [](const nlohmann::json &v) { return v.is_number_integer() ? v.get<int>() : 0; };
    if (auto it = properties.find("Orientation"); it != properties.end())
        return read(*it);
    if (auto tiff = properties.find("{TIFF}"); tiff != properties.end() && tiff->is_object())
        if (auto it = tiff->find("Orientation"); it != tiff->end())
            return read(*it);
    return 0;
}

namespace detail {

// Opens the encoded file in memory, merges the properties into its metadata and returns the
// rewritten bytes. A null `icc` leaves the file's colour profile as it is. Exceptions from exiv2
// or the JSON library end here as metadataFailed, and `file` itself is not changed.
std::expected<Bytes, StillImageError> finishFile(const Bytes &file, const ImageProperties &properties,
                                                 const Bytes *icc)
{
    silenceExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(file.data(), long(file.size()));
        if (image.get() == nullptr)
            return std::unexpected(StillImageError::metadataFailed);
        // Must come before the data is taken: writeMetadata replaces the file's metadata with what
        // the image object holds, so what is not read here would be lost.
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        // Assigning through the key replaces an entry of the same name or adds a new one. Entries
        // the encoder wrote and the properties do not mention are kept.
        for (auto &datum : exifOf(properties))
            exif[datum.key()] = datum.value();
        image->setExifData(exif);
        if (icc) {
            Exiv2::DataBuf buffer(icc->data(), long(icc->size()));
            image->setIccProfile(buffer, true);
        }
        image->writeMetadata();
        Exiv2::BasicIo &io = image->io();
        io.open();
        // The size is asked for after writeMetadata, since the rewritten file is usually longer or
        // shorter than the input. A short read is reported as a failure, so a truncated file is
        // not returned.
        Bytes out(io.size());
        io.seek(0, Exiv2::BasicIo::beg);
        const long read = io.read(out.data(), long(out.size()));
        io.close();
        if (read != long(out.size()))
            return std::unexpected(StillImageError::metadataFailed);
        return out;
    } catch (const std::exception &) {
        return std::unexpected(StillImageError::metadataFailed);
    }
}

}  // namespace detail

std::expected<Bytes, StillImageError> writeMetadata(const Bytes &file, const ImageProperties &properties)
{
    return detail::finishFile(file, properties, nullptr);
}

namespace {

// The properties' EXIF data, completed by `complete`, as a little-endian block.
std::expected<Bytes, StillImageError> encodedBlock(const ImageProperties &properties,
                                                   const std::function<void(Exiv2::ExifData &)> &complete)
{
    silenceExiv2();
    try {
        Exiv2::ExifData exif = exifOf(properties);
        // Properties that yield no EXIF give an empty block, not an error. `complete` is not
        // called then, so neither the required entries nor a thumbnail are written on their own.
        if (exif.empty())
            return Bytes{};
        // An empty function, as the public exifBlock passes it, leaves the data as the properties
        // gave it.
        if (complete)
            complete(exif);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        return Bytes(blob.begin(), blob.end());
    } catch (const std::exception &) {
        return std::unexpected(StillImageError::metadataFailed);
    }
}

}  // namespace

std::expected<Bytes, StillImageError> exifBlock(const ImageProperties &properties)
{
    return encodedBlock(properties, nullptr);
}

// The variant for the encoders: it adds the entries required for the kind of file and then the
// thumbnail, if there is one with any bytes. The callback runs before this function returns, so
// capturing `facts` by reference is sound.
std::expected<Bytes, StillImageError> detail::exifBlock(const ImageProperties &properties, const ExifFacts &facts)
{
    return encodedBlock(properties, [&](Exiv2::ExifData &exif) {
        addRequired(exif, facts);
        if (facts.thumbnail && !facts.thumbnail->empty()) {
            Exiv2::ExifThumb thumb(exif);
            // The thumbnail's resolution is given as 72 by 72 with unit 2, inches, as addRequired
            // does for the main picture.
            thumb.setJpegThumbnail(facts.thumbnail->data(), long(facts.thumbnail->size()), Exiv2::URational(72, 1),
                                   Exiv2::URational(72, 1), 2);
        }
    });
}

}  // namespace platform::media
