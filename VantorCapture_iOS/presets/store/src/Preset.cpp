/*
 * Converts presets to JSON text and back. Writing goes from encodePreset through toJson, which
 * builds an ordered object and reports a number that is not finite instead of writing it. Reading
 * goes from decodePreset through the parser to presetFromJson, which looks at one document through
 * two readers: a strict one for the name and for building errors, and a lenient one for everything
 * else. Errors travel back as values in the returned result. The code keeps no state between
 * calls; beyond its arguments it reads only the system clock, for a draft's id or one the file
 * lacks.
 */
#include <App/PresetStore/Preset.h>

#include <App/Coding/JSONCoding.h>
#include <Camera/Coding.h>
#include <VantorAppKit/TimeCoding.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

namespace app {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double kReferenceDateUnixSeconds = 978307200.0;

// Compares the stored number with each listed case instead of casting it, so a number outside the
// list never becomes an enum value. For the legacy resolutions, 2 gives p2160 and 4 gives none.
template<typename E, std::size_t N>
std::optional<E> caseAt(const std::array<E, N> &cases, std::int64_t raw)
{
    for (E e : cases)
        if (static_cast<std::int64_t>(e) == raw)
            return e;
    return std::nullopt;
}

// The modes a file may hold. Flash is required, so a number that matches none of these fails the
// whole preset; a new mode has to be added here before it can be read.
constexpr std::array<platform::capture::FlashMode, 3> kFlashModes = {
    platform::capture::FlashMode::off, platform::capture::FlashMode::on, platform::capture::FlashMode::automatic};

// A path that stays inside the LUT's base folder: relative, no "..", no NUL.
bool staysInsideBase(const std::string &path)
{
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos)
        return false;
    // Compares whole components, so "Film/../x.cube" is refused while a file named "a..b.cube"
    // passes.
    for (const auto &component : std::filesystem::path(path))
        if (component == "..")
            return false;
    return true;
}

// The optional keys: a missing, null or unreadable value is absent.
class LenientReader {
public:
    explicit LenientReader(const json &object) : object_(object) {}

    // Folds a missing key and a null into one null pointer, which the typed readers below turn
    // into an absent value. The pointer leads into the document and lives no longer than it.
    const json *value(std::string_view key) const
    {
        auto it = object_.find(key);
        return it == object_.end() || it->is_null() ? nullptr : &*it;
    }
    std::optional<std::int64_t> integer(std::string_view key) const
    {
        const json *v = value(key);
        if (!v)
            return std::nullopt;
        if (v->is_number_integer()) {
            // An unsigned number above INT64_MAX would wrap to a negative one on conversion:
            // 18446744073709551615 would read as -1.
            if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
                return std::nullopt;
            return v->get<std::int64_t>();
        }
        if (v->is_number_float()) {
            // A whole number written with a fraction ("3.0") is the integer.
            const double d = v->get<double>();
            // The bound lies just below 2^63, about 9.223e18, because converting a double outside
            // the integer's range is undefined. A number with a real fraction, such as 3.5, fails
            // the trunc test and reads as absent.
            if (std::isfinite(d) && std::trunc(d) == d && std::abs(d) < 9.2e18)
                return static_cast<std::int64_t>(d);
        }
        return std::nullopt;
    }
    std::optional<double> number(std::string_view key) const
    {
        const json *v = value(key);
        if (!v || !v->is_number())
            return std::nullopt;
        const double d = v->get<double>();
        return std::isfinite(d) ? std::optional(d) : std::nullopt;
    }
    std::optional<float> float32(std::string_view key) const
    {
        const auto d = number(key);
        if (!d)
            return std::nullopt;
        // A finite double can still be too large for a float: 1e39 exceeds the maximum of about
        // 3.4e38 and becomes infinity, so the check is repeated after the conversion.
        const float f = static_cast<float>(*d);
        return std::isfinite(f) ? std::optional(f) : std::nullopt;
    }
    std::optional<std::string> string(std::string_view key) const
    {
        const json *v = value(key);
        return v && v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt;
    }
    template<typename E, std::size_t N>
    std::optional<E> enumeration(std::string_view key, const std::array<E, N> &cases) const
    {
        // Goes through integer(), so 1.0 selects the same case as 1.
        const auto raw = integer(key);
        return raw ? caseAt(cases, *raw) : std::nullopt;
    }
    // A record through its own reader.
    template<typename T, typename Read>
    std::optional<T> record(std::string_view key, Read read) const
    {
        const json *v = value(key);
        if (!v)
            return std::nullopt;
        auto decoded = read(*v);
        // The record's own error is dropped here, which keeps one bad record from failing the
        // preset.
        return decoded ? std::optional<T>(std::move(*decoded)) : std::nullopt;
    }

private:
    // Held by reference, so the document must outlive the reader.
    const json &object_;
};

// Nested records keep the ascending keys of their own coders.
ordered_json ordered(const json &value) { return ordered_json::parse(value.dump()); }

ordered_json number(double value) { return ordered(jsonNumber(value)); }
ordered_json number(float value) { return ordered(jsonNumber(value)); }

}  // namespace

camera::Resolution resolution(LegacyResolution legacy)
{
    switch (legacy) {
    case LegacyResolution::p720: return {1280, 720};
    case LegacyResolution::p1080: return {1920, 1080};
    case LegacyResolution::p2160: return {3840, 2160};
    case LegacyResolution::max: return {0, 0};
    }
    // Reached only by a value outside the enum, which gets the same 0 x 0 as max.
    return {0, 0};
}

double secondsSinceReferenceDate()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The clock counts from 1970, so the offset moves the origin: Unix time 978307260 gives 60.
    // Fractions of a second are kept.
    return std::chrono::duration<double>(now).count() - kReferenceDateUnixSeconds;
}

// Sets only the name and id and leaves the rest to the member defaults. All drafts share one name,
// so operator== calls them equal; use sameSettings to tell them apart.
Preset Preset::draft()
{
    Preset preset;
    preset.name = "draft-preset";
    preset.id = secondsSinceReferenceDate();
    return preset;
}

bool sameSettings(const Preset &a, const Preset &b)
{
    // Lenses are compared by SKU, the only part of them the file holds. The lambda gives one fixed
    // text for no lens, so has_value is compared as well to keep an unset lens distinct from a set
    // one.
    auto lensSku = [](const Preset &p) { return p.vantorLensSpecification ? p.vantorLensSpecification->sku : ""; };
    // A field added to Preset must be added here too, or the fuzzer's round-trip check will not
    // notice its loss. Floats compare by value, so a preset with a NaN in one of them differs even
    // from its own copy.
    return a.name == b.name && a.id == b.id && a.order == b.order && a.captureModeType == b.captureModeType &&
           a.slowShutterOption == b.slowShutterOption && a.colorProfile == b.colorProfile &&
           a.colorSpace == b.colorSpace && a.videoCodecMode == b.videoCodecMode && a.frameRate == b.frameRate &&
           a.resolution == b.resolution && a.photoCodecType == b.photoCodecType && a.rawFormat == b.rawFormat &&
           a.proRawFormat == b.proRawFormat && a.shutterSpeed == b.shutterSpeed && a.iso == b.iso &&
           a.whiteBalanceTemp == b.whiteBalanceTemp && a.timerState == b.timerState && a.flash == b.flash &&
           a.vantorLensSpecification.has_value() == b.vantorLensSpecification.has_value() &&
           lensSku(a) == lensSku(b) && a.sensor == b.sensor && a.focus == b.focus && a.ev == b.ev &&
           a.timelapseInterval == b.timelapseInterval && a.timelapseDuration == b.timelapseDuration &&
           a.timelapseEffect == b.timelapseEffect && a.timelapseExposure == b.timelapseExposure &&
           a.minBracketEV == b.minBracketEV && a.maxBracketEV == b.maxBracketEV && a.lutSettings == b.lutSettings;
}

std::string PresetEncodingError::description() const
{
    return "The preset's \"" + key + "\" is not a finite number";
}

// The object keeps its keys in the order of insertion, so the order of these statements is the
// order in the file. A new key belongs at its place in kPresetCodingKeys, and presetFromJson needs
// the matching read.
std::expected<ordered_json, PresetEncodingError> toJson(const Preset &p)
{
    ordered_json out = ordered_json::object();
    // Keeps the first bad optional float; later ones do not replace it. It is reported only at the
    // end, when the partly filled object is discarded, whereas a bad id or timer returns at once.
    std::optional<PresetEncodingError> failure;
    auto putFloat = [&](std::string_view key, const std::optional<float> &value) {
        if (!value)
            return;
        if (!std::isfinite(*value) && !failure)
            failure = PresetEncodingError{std::string(key)};
        out[std::string(key)] = number(*value);
    };
    if (!std::isfinite(p.id))
        return std::unexpected(PresetEncodingError{"id"});
    out["name"] = p.name;
    out["id"] = number(p.id);
    out["order"] = p.order;
    out["captureMode"] = static_cast<std::int32_t>(p.captureModeType);
    if (p.slowShutterOption)
        out["slowShutterOption"] = ordered(toJson(*p.slowShutterOption));
    // Stored as text, unlike the enums written as integers around it, so the reader fetches it as
    // a string.
    if (p.colorProfile)
        out["colorProfile"] = std::string(patinor::rawValue(*p.colorProfile));
    if (p.frameRate)
        out["frameRate"] = ordered(toJson(*p.frameRate));
    if (p.resolution)
        out["resolution"] = ordered(camera::toJson(*p.resolution));
    if (p.colorSpace)
        out["colorSpace"] = static_cast<std::int32_t>(*p.colorSpace);
    if (p.videoCodecMode)
        out["videoCodecMode"] = static_cast<std::int32_t>(*p.videoCodecMode);
    if (p.photoCodecType)
        out["photoCodecType"] = static_cast<std::int32_t>(*p.photoCodecType);
    if (p.rawFormat)
        out["rawFormat"] = static_cast<std::int32_t>(*p.rawFormat);
    if (p.proRawFormat)
        out["proRawFormat"] = static_cast<std::int32_t>(*p.proRawFormat);
    if (p.shutterSpeed)
        out["shutterSpeed"] = appkit::toJson(*p.shutterSpeed);
    putFloat("iso", p.iso);
    putFloat("whiteBalanceTemp", p.whiteBalanceTemp);
    if (!std::isfinite(p.timerState.rawValue()))
        return std::unexpected(PresetEncodingError{"timerState"});
    out["timerState"] = number(p.timerState.rawValue());
    out["flash"] = static_cast<std::int32_t>(p.flash);
    // Only the SKU is written; on reading, the rest of the specification comes from a lookup by
    // that SKU.
    if (p.vantorLensSpecification)
        out["vantorLensSKU"] = p.vantorLensSpecification->sku;
    if (p.sensor)
        out["deviceSensor"] = static_cast<std::int32_t>(*p.sensor);
    putFloat("exposureValue", p.ev);
    putFloat("focus", p.focus);
    putFloat("timelapseInterval", p.timelapseInterval);
    if (p.timelapseDuration)
        out["timelapseDuration"] = *p.timelapseDuration;
    if (p.timelapseEffect)
        out["timelapseEffect"] = static_cast<std::int32_t>(*p.timelapseEffect);
    if (p.timelapseExposure)
        out["timelapseExposure"] = number(rawValue(*p.timelapseExposure));
    putFloat("minBracketEV", p.minBracketEV);
    putFloat("maxBracketEV", p.maxBracketEV);
    if (p.lutSettings) {
        if (!std::isfinite(p.lutSettings->intensity) && !failure)
            failure = PresetEncodingError{"lutSettings"};
        else
            out["lutSettings"] = ordered(toJson(*p.lutSettings));
    }
    if (failure)
        return std::unexpected(*failure);
    return out;
}

std::expected<std::string, PresetEncodingError> encodePreset(const Preset &preset)
{
    auto object = toJson(preset);
    if (!object)
        return std::unexpected(object.error());
    // The arguments ask for compact text with non-ASCII characters left as they are. The replace
    // handler puts U+FFFD in place of invalid UTF-8, for instance in a name, where the default
    // handler would throw.
    return object->dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

Decoded<Preset> presetFromJson(const json &document)
{
    // This check comes first because the lenient reader searches the document as an object and has
    // no error of its own to report.
    auto required = JsonObjectReader::of(document);
    if (!required)
        return std::unexpected(required.error());
    const LenientReader r(document);
    Preset p;
    auto name = required->string("name");
    if (!name)
        return std::unexpected(name.error());
    p.name = std::move(*name);
    // Kept as an optional until the end, so the clock is read only when the file has no usable id
    // and nothing else has failed.
    const auto id = r.number("id");
    p.order = r.integer("order").value_or(0);
    p.captureModeType = r.enumeration("captureMode", kCaptureModeTypeAllCases).value_or(CaptureModeType::photo);
    p.slowShutterOption =
        r.record<SlowShutterOptions>("slowShutterOption", [](const json &v) { return slowShutterOptionsFromJson(v); });
    if (const auto text = r.string("colorProfile"))
        p.colorProfile = patinor::colorProfileFromRawValue(*text);
    p.frameRate = r.record<VideoFrameRate>("frameRate", [](const json &v) { return videoFrameRateFromJson(v); });
    p.resolution = r.record<camera::Resolution>("resolution", [](const json &v) { return camera::resolutionFromJson(v); });
    // The record form is tried first, and only its failure leads to the legacy integer under the
    // same key. A stored 2 is no record, so it becomes p2160 and then 3840 x 2160; an unreadable
    // object fails both and leaves the resolution unset.
    if (!p.resolution)
        if (const auto legacy = r.enumeration(
                "resolution", std::array{LegacyResolution::p720, LegacyResolution::p1080, LegacyResolution::p2160,
                                         LegacyResolution::max}))
            p.resolution = resolution(*legacy);
    p.videoCodecMode = r.enumeration("videoCodecMode", kVideoCodecModeAllCases);
    p.colorSpace = r.enumeration("colorSpace", kColorSpaceAllCases);
    p.photoCodecType = r.enumeration("photoCodecType", std::array{camera::PhotoCodecType::jpeg,
                                                                  camera::PhotoCodecType::heif,
                                                                  camera::PhotoCodecType::tiff,
                                                                  camera::PhotoCodecType::raw,
                                                                  camera::PhotoCodecType::proRaw});
    p.rawFormat = r.enumeration("rawFormat", kRAWPhotoFormatAllCases);
    p.proRawFormat = r.enumeration("proRawFormat", kProRAWPhotoFormatAllCases);
    p.shutterSpeed =
        r.record<appkit::MediaTime>("shutterSpeed", [](const json &v) { return appkit::mediaTimeFromJson(v); });
    p.iso = r.float32("iso");
    p.whiteBalanceTemp = r.float32("whiteBalanceTemp");

    // Read leniently but then required: a missing key, a null and a text all arrive as none, so
    // they share this one error.
    const auto timer = r.number("timerState");
    if (!timer)
        return std::unexpected(required->error(DecodingError::Kind::typeMismatch, "timerState",
                                               "expected a finite number"));
    p.timerState = TimedShotState::fromRawValue(*timer);
    const auto flash = r.enumeration("flash", kFlashModes);
    if (!flash)
        return std::unexpected(
            required->error(DecodingError::Kind::typeMismatch, "flash", "expected a flash mode (0, 1 or 2)"));
    p.flash = *flash;

    // The number must also map to a known lens within this condition. One that does not falls
    // through to the SKU, as a missing one does.
    if (const auto legacy = r.integer("vantorLens"); legacy && vantorLensFromRawValue(*legacy))
        p.vantorLensSpecification = catalogueEntry(*vantorLensFromRawValue(*legacy));
    else if (const auto sku = r.string("vantorLensSKU"))
        p.vantorLensSpecification = findLensSpecification(*sku);

    p.sensor = r.enumeration("deviceSensor", kCameraSensorAllCases);
    p.ev = r.float32("exposureValue");
    p.focus = r.float32("focus");
    p.timelapseInterval = r.float32("timelapseInterval");
    p.timelapseDuration = r.integer("timelapseDuration");
    p.timelapseEffect = r.enumeration("timelapseEffect", kSlowShutterTypeAllCases);
    if (const auto seconds = r.number("timelapseExposure"))
        p.timelapseExposure = slowShutterExposureLength(*seconds);
    p.minBracketEV = r.float32("minBracketEV");
    p.maxBracketEV = r.float32("maxBracketEV");
    p.lutSettings =
        r.record<StorableLUTSettings>("lutSettings", [](const json &v) { return storableLUTSettingsFromJson(v); });
    // A record can decode well and still name a path outside the base folder, such as "../x.cube".
    // Only the LUT is dropped then; the preset still loads.
    if (p.lutSettings && (!staysInsideBase(p.lutSettings->lutFile.path) || !std::isfinite(p.lutSettings->intensity)))
        p.lutSettings.reset();

    // Without a readable id the time of reading is used, so two reads of such a file can give
    // different ids and sameSettings can tell them apart.
    p.id = id ? *id : secondsSinceReferenceDate();
    return p;
}

Decoded<Preset> decodePreset(std::string_view bytes)
{
    auto document = parseJson(bytes);
    if (!document)
        return std::unexpected(document.error());
    return presetFromJson(*document);
}

// Views the same bytes as characters without copying them. The length goes along, so the input
// needs no terminating NUL and one inside it does not cut the text short.
Decoded<Preset> decodePreset(std::span<const std::uint8_t> bytes)
{
    return decodePreset(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

}  // namespace app
