/*
 * Reads, writes, compares and duplicates a look, stored as a folder with one file per part.
 * Writing goes from the object through document(), which encodes everything in memory, to write(),
 * which puts the folder in place in one step. Reading goes from read(), which loads the files
 * within their size limits, to fromDocument(), which decodes them. Metadata and tool groups must
 * be readable or the whole look is refused. Trouble with the cube, graphics or overlays is noted
 * in a list of skipped items and the rest is kept.
 */
#include <Patinor/CustomLooks/CustomLook.h>

#include <Patinor/EffectGraph/AttributeValue.h>

#include <Platform/Image/PNG.h>

#include "OverlayCoding.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>

namespace patinor {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using Failure = LookFileError::Failure;

// What a file of the package may weigh before it is read.
struct PackageFile {
    // Serves as the file name on disk, the key in a Document and the label in errors.
    const char *name;
    std::size_t maxBytes;
};
// fromDocument() picks entries by position, 0 for metadata up to 4 for the cube, so the order must
// not change without changing those indexes. read() goes through the list by name.
constexpr PackageFile kPackageFiles[] = {
    {"metadata", 64 << 10}, {"toolGroups", 8 << 20}, {"graphics", 48 << 20}, {"overlays", 4 << 20}, {"cube", 64 << 20},
};
// The icon and preview: at most 4096 × 4096 pixels each.
constexpr platform::image::PNGCaps kLookImageCaps{4096, 4096LL * 4096};

LookFileError error(Failure failure, std::string file, std::string detail)
{
    return {failure, std::move(file), std::move(detail)};
}

// Views the bytes as text without copying them, so they must outlive the parse.
std::optional<json> parse(const std::vector<std::uint8_t> &bytes)
{
    return parseJsonText(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

// The JSON library throws when a string is not valid UTF-8, for instance in a name. The catch
// turns that into an error for this file, so callers need no exception handling.
std::expected<std::vector<std::uint8_t>, LookFileError> dump(const json &value, const char *file)
{
    try {
        auto text = value.dump();
        return std::vector<std::uint8_t>(text.begin(), text.end());
    } catch (const json::exception &e) {
        return std::unexpected(error(Failure::unwritable, file, e.what()));
    }
}

bool finite(const HSLAdjustment &a)
{
    return std::isfinite(a.deltaH) && std::isfinite(a.deltaS) && std::isfinite(a.deltaL);
}

// An absent key and a null both mean "no id" and leave bad alone. A value that is there but is no
// UUID also gives none, and sets bad. The flag is never cleared here, so one flag can gather the
// result of several calls.
std::optional<platform::UUID> uuidAt(const json &object, const char *key, bool &bad)
{
    if (!object.contains(key) || object.at(key).is_null())
        return std::nullopt;
    const auto &value = object.at(key);
    auto id = value.is_string() ? platform::UUID::fromString(value.get<std::string>()) : std::nullopt;
    if (!id)
        bad = true;
    return id;
}

// ---- metadata -----------------------------------------------------------------------

std::expected<json, LookFileError> encodeMetadata(const CustomLook::Metadata &m)
{
    json j = json::object();
    j["name"] = m.name;
    j["id"] = m.id.uuidString();
    if (m.overlayPresetID)
        j["overlayPresetID"] = m.overlayPresetID->uuidString();
    if (m.colorPresetID)
        j["colorPresetID"] = m.colorPresetID->uuidString();
    if (m.lutIntensity) {
        // JSON has no NaN or infinity, and the library would write null. That would read back as
        // "no intensity", so the look is refused instead.
        if (!std::isfinite(*m.lutIntensity))
            return std::unexpected(error(Failure::unwritable, "metadata", "lutIntensity is not a finite number"));
        j["lutIntensity"] = *m.lutIntensity;
    }
    return j;
}

std::expected<CustomLook::Metadata, LookFileError> decodeMetadata(const json &j)
{
    auto bad = [](const char *what) { return std::unexpected(error(Failure::malformed, "metadata", what)); };
    if (!j.is_object())
        return bad("not an object");
    if (!j.contains("name") || !j.at("name").is_string())
        return bad("\"name\" missing or not a text");
    CustomLook::Metadata m;
    m.name = j.at("name").get<std::string>();
    bool wrong = false;
    auto id = uuidAt(j, "id", wrong);
    if (!id)
        return bad("\"id\" missing or not a UUID");
    m.id = *id;
    m.overlayPresetID = uuidAt(j, "overlayPresetID", wrong);
    m.colorPresetID = uuidAt(j, "colorPresetID", wrong);
    // A bad "id" has already returned above, so at this point the flag can only come from the two
    // preset ids.
    if (wrong)
        return bad("a preset id is not a UUID");
    if (j.contains("lutIntensity") && !j.at("lutIntensity").is_null()) {
        if (!j.at("lutIntensity").is_number())
            return bad("\"lutIntensity\" is not a number");
        m.lutIntensity = j.at("lutIntensity").get<double>();
    }
    return m;
}

// ---- tool groups --------------------------------------------------------------------

template<typename Map, typename EncodeKey, typename EncodeValue>
std::optional<json> pairArray(const Map &map, EncodeKey encodeKey, EncodeValue encodeValue)
{
    // Writes a map as one flat list: key, value, key, value. The keys are JSON objects themselves
    // and so cannot be the names in a JSON object. One value that cannot be encoded gives up the
    // whole map.
    json array = json::array();
    for (const auto &[key, value] : map) {
        auto v = encodeValue(value);
        if (!v)
            return std::nullopt;
        array.push_back(encodeKey(key));
        array.push_back(std::move(*v));
    }
    return array;
}

// Pairs two by two; none when the array is odd, too long or any element unreadable.
template<typename Map, typename DecodeKey, typename DecodeValue>
std::optional<Map> readPairs(const json &j, DecodeKey decodeKey, DecodeValue decodeValue)
{
    // The limit is 8192 elements, which is 4096 pairs, and it is checked before anything is
    // decoded.
    if (!j.is_array() || j.size() % 2 != 0 || j.size() > 2 * 4096)
        return std::nullopt;
    Map map;
    for (std::size_t i = 0; i < j.size(); i += 2) {
        auto key = decodeKey(j[i]);
        auto value = decodeValue(j[i + 1]);
        if (!key || !value)
            return std::nullopt;
        // If a key occurs twice, the later value wins.
        map.insert_or_assign(std::move(*key), std::move(*value));
    }
    return map;
}

std::optional<json> hslJson(const HSLAdjustment &a)
{
    if (!finite(a))
        return std::nullopt;
    return toJson(a);
}

// Applies the same finite test as hslJson(), so an adjustment that was read can also be written
// again.
std::optional<HSLAdjustment> hslFrom(const json &j)
{
    auto a = hslAdjustmentFromJson(j);
    if (!a || !finite(*a))
        return std::nullopt;
    return *a;
}

// Takes at most 64 vectors of at most 16 numbers each. A single bad vector rejects the whole set,
// so a curve is never half read.
std::optional<std::vector<std::vector<double>>> vectorsFrom(const json &j)
{
    if (!j.is_array() || j.size() > 64)
        return std::nullopt;
    std::vector<std::vector<double>> vectors;
    for (const auto &v : j) {
        auto wrapper = vectorWrapperFromJson(v);
        if (!wrapper || wrapper->vector.size() > 16)
            return std::nullopt;
        for (double x : wrapper->vector)
            if (!std::isfinite(x))
                return std::nullopt;
        vectors.push_back(std::move(wrapper->vector));
    }
    return vectors;
}

// Drops the reason of a failed decode, because readPairs() only asks whether there is a value.
template<typename T, typename E>
std::optional<T> value(std::expected<T, E> e)
{
    return e ? std::optional<T>(std::move(*e)) : std::nullopt;
}

// An effect that cannot be encoded fails the whole part, since leaving it out would change the
// look unnoticed. The index in the message tells which one it was.
std::expected<json, LookFileError> encodeToolGroups(const CustomLook::ToolGroups &t)
{
    json j = json::object();
    json effects = json::array();
    for (std::size_t i = 0; i < t.effects.size(); ++i) {
        auto e = t.effects[i].toJson();
        if (!e)
            return std::unexpected(error(Failure::unwritable, "toolGroups", "effect " + std::to_string(i) + ": " + text(e.error())));
        effects.push_back(std::move(*e));
    }
    j["effects"] = std::move(effects);
    // The optional maps: one that cannot be written is left out.
    if (!t.colorSliderValues) {
        // A null says that the map was absent. decodeToolGroups() gives that null to readPairs(),
        // which returns none because it is not an array, so the map is absent again after reading.
        j["colorSliders"] = nullptr;
    } else if (auto sliders = pairArray(
                   *t.colorSliderValues, [](const SliderValue &s) { return toJson(s); },
                   [](float v) -> std::optional<json> {
                       auto n = detail::floatJson(v, "colorSliders");
                       return n ? std::optional<json>(*n) : std::nullopt;
                   })) {
        j["colorSliders"] = std::move(*sliders);
    }
    // Absent curve data is written as an empty list, not as null. Together with the fallback in
    // decodeToolGroups(), an absent map comes back as an empty one.
    if (auto curves = pairArray(
            t.curveData.value_or(CustomLook::CurveData{}), [](const ColorChoice &c) { return toJson(c); },
            [](const std::vector<std::vector<double>> &vectors) -> std::optional<json> {
                json array = json::array();
                for (const auto &v : vectors) {
                    for (double x : v)
                        if (!std::isfinite(x))
                            return std::nullopt;
                    array.push_back(toJson(CIVectorCodableWrapper{v}));
                }
                return array;
            }))
        j["curveData"] = std::move(*curves);
    if (!t.hslColorMap)
        j["hslColorMap"] = nullptr;
    else if (auto map = pairArray(*t.hslColorMap, [](const ColorChoice &c) { return toJson(c); }, hslJson))
        j["hslColorMap"] = std::move(*map);
    if (!t.toneValues)
        j["toneValues"] = nullptr;
    else if (auto map = pairArray(*t.toneValues, [](const Tones &c) { return toJson(c); }, hslJson))
        j["toneValues"] = std::move(*map);
    return j;
}

// Strict about the effects and lenient about the maps. A bad effect or too many of them refuse the
// part, and the count is checked before the first is decoded. An unreadable map just ends up
// absent, or empty in the case of the curves, and is not reported.
std::expected<CustomLook::ToolGroups, LookFileError> decodeToolGroups(const json &j)
{
    auto bad = [](std::string what) { return std::unexpected(error(Failure::malformed, "toolGroups", std::move(what))); };
    if (!j.is_object() || !j.contains("effects") || !j.at("effects").is_array())
        return bad("\"effects\" missing or not a list");
    const auto &effects = j.at("effects");
    if (effects.size() > kMaxLookEffects)
        return bad("more than " + std::to_string(kMaxLookEffects) + " effects");
    CustomLook::ToolGroups t;
    for (std::size_t i = 0; i < effects.size(); ++i) {
        auto effect = CustomEffect::fromJson(effects[i]);
        if (!effect)
            return bad("effects[" + std::to_string(i) + "]." + effect.error().codingPath + ": " + effect.error().description);
        t.effects.push_back(std::move(*effect));
    }
    auto field = [&](const char *key) -> const json * { return j.contains(key) ? &j.at(key) : nullptr; };
    if (auto *sliders = field("colorSliders"))
        t.colorSliderValues = readPairs<CustomLook::SliderValues>(
            *sliders, [](const json &k) { return value(sliderValueFromJson(k)); },
            [](const json &v) -> std::optional<float> {
                if (!v.is_number() || !std::isfinite(v.get<double>()))
                    return std::nullopt;
                return float(v.get<double>());
            });
    const json *curves = field("curveData");
    t.curveData = curves ? readPairs<CustomLook::CurveData>(
                               *curves, [](const json &k) { return value(colorChoiceFromJson(k)); }, vectorsFrom)
                         : std::nullopt;
    if (!t.curveData)
        t.curveData = CustomLook::CurveData{};
    if (auto *map = field("hslColorMap"))
        t.hslColorMap = readPairs<CustomLook::HSLColorMap>(
            *map, [](const json &k) { return value(colorChoiceFromJson(k)); }, hslFrom);
    if (auto *map = field("toneValues"))
        t.toneValues = readPairs<CustomLook::ToneValues>(
            *map, [](const json &k) { return value(tonesFromJson(k)); }, hslFrom);
    return t;
}

// ---- graphics -----------------------------------------------------------------------

json encodeGraphics(const CustomLook::Graphics &g)
{
    json j = json::object();
    for (auto [key, image] : {std::pair{"icon", &g.icon}, std::pair{"previewImage", &g.previewImage}}) {
        if (!*image)
            continue;
        auto png = platform::image::encodePNG(**image);
        if (!png)
            continue;
        auto base64 = QByteArray(reinterpret_cast<const char *>(png->data()), qsizetype(png->size())).toBase64();
        j[key] = base64.toStdString();
    }
    return j;
}

// Cannot fail: each problem becomes a line in skipped and the image concerned stays unset. A bad
// icon does not keep the preview from loading.
CustomLook::Graphics decodeGraphics(const json &j, std::vector<std::string> &skipped)
{
    CustomLook::Graphics g;
    if (!j.is_object()) {
        skipped.push_back("graphics: not an object");
        return g;
    }
    for (auto [key, image] : {std::pair{"icon", &g.icon}, std::pair{"previewImage", &g.previewImage}}) {
        if (!j.contains(key) || j.at(key).is_null())
            continue;
        // The test has to precede get_ref below, which throws for anything but a string.
        if (!j.at(key).is_string()) {
            skipped.push_back(std::string("graphics.") + key + ": not a text");
            continue;
        }
        const auto &text = j.at(key).get_ref<const std::string &>();
        // Without the abort option Qt passes over characters outside the Base64 alphabet and
        // decodes the remainder, so damaged text would yield wrong bytes and no error.
        auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            skipped.push_back(std::string("graphics.") + key + ": not Base64");
            continue;
        }
        std::vector<std::uint8_t> bytes(decoded.decoded.begin(), decoded.decoded.end());
        // The caps limit the picture itself. The size of the file says little about that, as a
        // small PNG can unpack into a very large image.
        auto png = platform::image::decodePNG(bytes, kLookImageCaps);
        if (!png) {
            skipped.push_back(std::string("graphics.") + key + ": " + platform::image::text(png.error()));
            continue;
        }
        *image = std::move(*png);
    }
    return g;
}

// ---- overlays -----------------------------------------------------------------------

std::expected<json, LookFileError> encodeOverlays(const OverlayMap &overlays)
{
    // The list alternates overlay and placement, in the order in which the map is walked. An
    // overlay that cannot be encoded, or a placement that is not finite, refuses the whole look
    // and is not left out.
    json array = json::array();
    for (const auto &[overlay, constraint] : overlays) {
        auto record = overlay->toJson();
        if (!record)
            return std::unexpected(error(Failure::unwritable, "overlays", record.error().description));
        // A placement is a variant for each direction, and not every alternative need have a
        // value. Those without one count as 0.0 and pass the test. A NaN would otherwise be
        // written as null.
        for (double v : {std::visit([](const auto &c) {
                             if constexpr (requires { c.value; })
                                 return c.value;
                             else
                                 return 0.0;
                         }, constraint.horizontal),
                         std::visit([](const auto &c) {
                             if constexpr (requires { c.value; })
                                 return c.value;
                             else
                                 return 0.0;
                         }, constraint.vertical)})
            if (!std::isfinite(v))
                return std::unexpected(error(Failure::unwritable, "overlays", "a placement is not a finite number"));
        array.push_back(std::move(*record));
        array.push_back(toJson(constraint));
    }
    return array;
}

// Reads the pairs written by encodeOverlays(). A bad record or placement costs just that pair,
// with a line in skipped, and the loop goes on with the next one.
OverlayMap decodeOverlays(const json &j, std::vector<std::string> &skipped)
{
    OverlayMap overlays;
    if (!j.is_array()) {
        skipped.push_back("overlays: not a list");
        return overlays;
    }
    if (j.size() % 2 != 0)
        skipped.push_back("overlays: a record without its placement at the end");
    // Stops before a last record without a partner: with 5 elements it handles 0 and 2, and 4
    // fails the test. Adding to i, not subtracting from the size, keeps an empty list from
    // wrapping round to a huge number.
    for (std::size_t i = 0; i + 1 < j.size(); i += 2) {
        // Counts pairs, not elements, so elements 4 and 5 are reported as overlays[2].
        std::string where = "overlays[" + std::to_string(i / 2) + "]";
        // Skipped pairs do not count towards the limit, which looks at the overlays kept so far.
        if (overlays.size() >= kMaxLookOverlays) {
            skipped.push_back(where + " and after: more than " + std::to_string(kMaxLookOverlays) + " overlays");
            break;
        }
        auto overlay = Overlay::fromJson(j[i]);
        if (!overlay) {
            skipped.push_back(where + ": " + overlay.error().description);
            continue;
        }
        auto constraint = constraintFromJson(j[i + 1]);
        if (!constraint) {
            skipped.push_back(where + ": " + constraint.error().description);
            continue;
        }
        overlays.insert_or_assign(*overlay, *constraint);
    }
    return overlays;
}

// ---- files --------------------------------------------------------------------------

struct Folder {
    // Closes its descriptor at the end of the scope, on early returns too; -1 means there is none
    // to close. It also guards descriptors of ordinary files further down. Do not copy one that
    // holds a descriptor, as both copies would close it.
    int fd = -1;
    ~Folder()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens a folder, refusing a link.
std::expected<int, LookFileError> openFolder(int at, const std::string &name, const std::string &label)
{
    // The descriptor returned belongs to the caller. A relative name is resolved against the
    // folder at, or the working directory for AT_FDCWD. O_NOFOLLOW concerns the last part of the
    // path.
    int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    // The open has failed already, and this second look is just for a better message: it tells a
    // link and a non-folder apart from other failures.
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return std::unexpected(error(Failure::symlink, label, "the package is a link"));
        if (!S_ISDIR(st.st_mode))
            return std::unexpected(error(Failure::notAFolder, label, "not a folder"));
    }
    return std::unexpected(error(Failure::unreadable, label, std::strerror(errno)));
}

// One file of the package: none when absent; an error for a link, a non-file, too large.
std::expected<std::optional<std::vector<std::uint8_t>>, LookFileError> readEntry(int folder, const PackageFile &file)
{
    struct stat st {};
    if (::fstatat(folder, file.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A file that does not exist is no error here. The empty optional differs from an empty
        // vector, which stands for a file of zero bytes.
        if (errno == ENOENT)
            return std::optional<std::vector<std::uint8_t>>{};
        return std::unexpected(error(Failure::unreadable, file.name, std::strerror(errno)));
    }
    if (S_ISLNK(st.st_mode))
        return std::unexpected(error(Failure::symlink, file.name, "a link"));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(error(Failure::notAFile, file.name, "not a regular file"));
    // O_NONBLOCK keeps the open from waiting if the name has meanwhile become a pipe. For the same
    // reason a link can still turn up here, and O_NOFOLLOW then reports ELOOP.
    int fd = ::openat(folder, file.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::unexpected(error(errno == ELOOP ? Failure::symlink : Failure::unreadable, file.name, std::strerror(errno)));
    Folder guard{fd};
    // Asks again through the open descriptor, because the name may have come to mean another file
    // since the first check. The size used from here on is that of the file actually opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(error(Failure::notAFile, file.name, "not a regular file"));
    // Comes before the buffer is allocated, so an oversized file costs no memory.
    if (std::size_t(st.st_size) > file.maxBytes)
        return std::unexpected(error(Failure::tooLarge, file.name,
                                     std::to_string(st.st_size) + " bytes, at most " + std::to_string(file.maxBytes)));
    std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes before the expected size means that the file shrank in the meantime.
        // It counts as an error, so no half-filled buffer is returned.
        if (n <= 0)
            return std::unexpected(error(Failure::unreadable, file.name, "short read"));
        done += std::size_t(n);
    }
    // A file that grew while read: whatever lies past the size read is not looked at.
    return std::optional(std::move(bytes));
}

// Decodes each character to check it, and accepts an empty input. The bytes E2 82 AC show the
// path: E2 announces two more bytes and leaves 2, the next gives 0x82, the last 0x20AC, and i
// moves on by 3.
bool validUTF8(const std::vector<std::uint8_t> &bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint8_t c = bytes[i];
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0)
            return false;
        // Keeps the payload bits of the first byte: the mask is 0x1f, 0x0f or 0x07 for one, two or
        // three bytes to follow.
        std::uint32_t code = extra == 0 ? c : c & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) {
            if (i + std::size_t(k) >= bytes.size() || (bytes[i + std::size_t(k)] & 0xc0) != 0x80)
                return false;
            code = code << 6 | (bytes[i + std::size_t(k)] & 0x3f);
        }
        // Refuses characters written with more bytes than needed, the surrogate range and anything
        // above 0x10ffff. C0 80, for example, decodes to 0, which is below 0x80 and so too small
        // for two bytes.
        if ((extra == 1 && code < 0x80) || (extra == 2 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10ffff)))
            return false;
        i += std::size_t(extra) + 1;
    }
    return true;
}

// A single write may take just a part of the data, so this goes on until all is written and
// repeats calls interrupted by a signal. After a false the callers take the reason from errno.
bool writeAll(int fd, const std::vector<std::uint8_t> &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

std::string LookFileError::description() const
{
    const char *what = "";
    switch (failure) {
    case Failure::unreadable: what = "cannot be read"; break;
    case Failure::notAFolder: what = "is not a folder"; break;
    case Failure::symlink: what = "is a link"; break;
    case Failure::notAFile: what = "is not a file"; break;
    case Failure::tooLarge: what = "is too large"; break;
    case Failure::missing: what = "is missing"; break;
    case Failure::malformed: what = "is malformed"; break;
    case Failure::unwritable: what = "cannot be written"; break;
    }
    // An empty file name stands for the package as a whole. File "cube", tooLarge and the detail
    // "9 bytes" give: The look's "cube" is too large: 9 bytes.
    return (file.empty() ? std::string("The look package") : "The look's \"" + file + "\"") + " " + what +
           (detail.empty() ? "." : ": " + detail + ".");
}

bool CustomLook::Graphics::operator==(const Graphics &other) const
{
    auto same = [](const std::optional<platform::image::Image> &a, const std::optional<platform::image::Image> &b) {
        // Two absent images are equal, an absent and a present one are not.
        if (!a || !b)
            return a.has_value() == b.has_value();
        // The dimensions have to be compared as well, since a 2 × 8 and a 4 × 4 picture have the
        // same number of bytes.
        return a->width() == b->width() && a->height() == b->height() && a->rgba() == b->rgba();
    };
    return same(icon, other.icon) && same(previewImage, other.previewImage);
}

bool CustomLook::ToolGroups::operator==(const ToolGroups &other) const
{
    return effects == other.effects && curveData == other.curveData && hslColorMap == other.hslColorMap &&
           colorSliderValues == other.colorSliderValues && toneValues == other.toneValues;
}

// Absent graphics become an empty Graphics, so graphics_ can be used without asking whether it is
// there.
CustomLook::CustomLook(Metadata metadata, ToolGroups toolGroups, std::optional<lutrix::Cube> cube,
                       std::optional<Graphics> graphics, OverlayMap overlays)
    : metadata_(std::move(metadata)), graphics_(graphics.value_or(Graphics{})), toolGroups_(std::move(toolGroups)),
      cube_(std::move(cube)), overlays_(std::move(overlays))
{
}

bool CustomLook::operator==(const CustomLook &other) const
{
    if (!(metadata_ == other.metadata_ && graphics_ == other.graphics_ && toolGroups_ == other.toolGroups_ &&
          cube_ == other.cube_ && overlays_.size() == other.overlays_.size()))
        return false;
    // The sizes are known to be equal here. If each overlay is found in the other map with the
    // same placement, neither map can hold an extra one, and the order of the entries does not
    // matter.
    for (const auto &[overlay, constraint] : overlays_) {
        auto found = other.overlays_.find(overlay);
        if (found == other.overlays_.end() || !(found->second == constraint))
            return false;
    }
    return true;
}

// Picks the effects that can render without an input image, apart from frames, which frameEffect()
// returns. An effect that meets neither test shows up in neither result.
std::vector<CustomEffect> CustomLook::overlayEffects() const
{
    std::vector<CustomEffect> out;
    for (const auto &effect : toolGroups_.effects)
        if (effect.effect()->type() != EffectNodeType::frameSystem &&
            dynamic_cast<ZeroInputRenderable *>(effect.effect()->effect().get()))
            out.push_back(effect);
    return out;
}

// The first frame in the list counts; later ones are ignored.
std::optional<CustomEffect> CustomLook::frameEffect() const
{
    for (const auto &effect : toolGroups_.effects)
        if (effect.effect()->type() == EffectNodeType::frameSystem)
            return effect;
    return std::nullopt;
}

// Makes a look that can be changed apart from this one. It gets a new id, a name with "-copy"
// added, and effects copied with new ids of their own. The preset ids stay, and an absent LUT
// intensity becomes an explicit 1.0.
CustomLook CustomLook::duplicate() const
{
    Metadata metadata = metadata_;
    metadata.name += "-copy";
    metadata.id = platform::UUID::random();
    metadata.lutIntensity = metadata_.lutIntensity.value_or(1.0);
    ToolGroups tools = toolGroups_;
    tools.effects.clear();
    for (const auto &effect : toolGroups_.effects)
        tools.effects.push_back(effect.copy());
    OverlayMap overlays;
    for (const auto &[overlay, constraint] : overlays_) {
        // Overlays are cloned by writing them to JSON and reading them back. If either step fails,
        // the overlay's own copy() is used, so none is dropped for that reason.
        auto record = overlay->toJson();
        auto copy = record ? Overlay::fromJson(*record) : std::unexpected(OverlayDecodingError{});
        overlays.insert_or_assign(copy ? *copy : overlay->copy(), constraint);
    }
    return CustomLook(std::move(metadata), std::move(tools), cube_, graphics_, std::move(overlays));
}

// Encodes all parts before returning any, so an error leaves no partial document. The graphics
// entry is written even when there are no images, whereas the cube entry exists only when there is
// a cube.
std::expected<CustomLook::Document, LookFileError> CustomLook::document() const
{
    auto metadata = encodeMetadata(metadata_);
    if (!metadata)
        return std::unexpected(metadata.error());
    auto tools = encodeToolGroups(toolGroups_);
    if (!tools)
        return std::unexpected(tools.error());
    auto overlays = encodeOverlays(overlays_);
    if (!overlays)
        return std::unexpected(overlays.error());
    Document document;
    for (auto [name, value] : {std::pair{"metadata", &*metadata}, std::pair{"toolGroups", &*tools},
                               std::pair{"overlays", &*overlays}}) {
        auto bytes = dump(*value, name);
        if (!bytes)
            return std::unexpected(bytes.error());
        document[name] = std::move(*bytes);
    }
    auto graphics = dump(encodeGraphics(graphics_), "graphics");
    if (!graphics)
        return std::unexpected(graphics.error());
    document["graphics"] = std::move(*graphics);
    if (cube_) {
        // The text form is checked by the reader in fromDocument(), which refuses a cube with a
        // NaN. Stopping here keeps such a file from being written at all.
        for (const auto &v : cube_->values())
            if (!std::isfinite(v.red()) || !std::isfinite(v.green()) || !std::isfinite(v.blue()))
                return std::unexpected(error(Failure::unwritable, "cube", "a value is not a finite number"));
        auto text = cube_->string();
        document["cube"] = std::vector<std::uint8_t>(text.begin(), text.end());
    }
    return document;
}

// Builds the new package in a temporary folder next to the target, flushes it, then swaps it in.
// Until the rename, an existing package stays untouched, and a failure on the way removes the
// temporary folder.
std::expected<void, LookFileError> CustomLook::write(const fs::path &package) const
{
    auto files = document();
    if (!files)
        return std::unexpected(files.error());
    // A bare name such as "warm.look" has an empty parent, which means the working directory.
    auto parent = package.parent_path().empty() ? fs::path(".") : package.parent_path();
    auto name = package.filename().string();
    // A path that ends in a slash has an empty file name and is refused here too.
    if (name.empty() || name == "." || name == "..")
        return std::unexpected(error(Failure::unwritable, "", "no package name"));
    Folder parentFolder;
    auto opened = openFolder(AT_FDCWD, parent.string(), "");
    if (!opened)
        return std::unexpected(opened.error());
    parentFolder.fd = *opened;

    // Must lie in the same parent folder, because a rename cannot cross file systems. mkdtemp
    // replaces the six X in place, so the string has to be writable and holds the real name
    // afterwards.
    std::string temporary = parent.string() + "/." + name + ".partial-XXXXXX";
    if (!::mkdtemp(temporary.data()))
        return std::unexpected(error(Failure::unwritable, "", std::strerror(errno)));
    auto temporaryName = fs::path(temporary).filename().string();
    // Callers build the detail from errno before this body runs, so removing the folder cannot
    // overwrite the reason.
    auto fail = [&](std::string detail) {
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
        return std::unexpected(error(Failure::unwritable, "", std::move(detail)));
    };
    {
        Folder folder;
        folder.fd = ::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder.fd < 0)
            return fail(std::strerror(errno));
        for (const auto &[file, bytes] : *files) {
            int fd = ::openat(folder.fd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0)
                return fail(file + ": " + std::strerror(errno));
            Folder guard{fd};
            // The contents have to reach the disk before the folder gets its final name; otherwise
            // a crash could leave a package in place with empty or partial files.
            if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
                return fail(file + ": " + std::strerror(errno));
        }
        // Flushing the files does not cover their names, which belong to the folder.
        if (::fsync(folder.fd) != 0)
            return fail(std::strerror(errno));
    }
    // Into place: an existing package is exchanged with the new one and then removed.
    if (::renameat2(parentFolder.fd, temporaryName.c_str(), parentFolder.fd, name.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EEXIST)
            return fail(std::strerror(errno));
        struct stat st {};
        // Only a folder may be replaced. A file or a link under that name is left alone and the
        // write fails.
        if (::fstatat(parentFolder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            return fail("the place is taken by something that is not a folder");
        // The exchange is a single step, so the name refers to a complete package at every moment,
        // first the old one and then the new. Removing the old one first would leave a gap.
        if (::renameat2(parentFolder.fd, temporaryName.c_str(), parentFolder.fd, name.c_str(), RENAME_EXCHANGE) != 0)
            return fail(std::strerror(errno));
        std::error_code ignored;
        // A failure to remove it is ignored, since the new package is already in place.
        fs::remove_all(temporary, ignored);  // now the old package
    }
    ::fsync(parentFolder.fd);
    return {};
}

std::expected<CustomLook::Read, LookFileError> CustomLook::fromDocument(const Document &document)
{
    std::vector<std::string> skipped;
    // Has three outcomes: an error for an entry that is too large, a null pointer for an absent
    // one, and otherwise a pointer into document. The size is checked here as well as in
    // readEntry(), because a Document need not come from read().
    auto entry = [&](const PackageFile &file) -> std::expected<const std::vector<std::uint8_t> *, LookFileError> {
        auto found = document.find(file.name);
        if (found == document.end())
            return nullptr;
        if (found->second.size() > file.maxBytes)
            return std::unexpected(error(Failure::tooLarge, file.name, std::to_string(found->second.size()) + " bytes"));
        return &found->second;
    };
    std::optional<lutrix::Cube> cube;
    // Set when the cube reader refuses the text. A cube that is too large or not UTF-8 appears in
    // skipped alone.
    std::optional<lutrix::ReadError> cubeError;
    auto cubeBytes = entry(kPackageFiles[4]);
    if (!cubeBytes)
        skipped.push_back(cubeBytes.error().description());
    else if (*cubeBytes && validUTF8(**cubeBytes)) {
        // The reader that says why: a refused cube (a NaN, size 0 or above 256) is named
        // with its line, never dropped in silence.
        auto parsed = lutrix::Lutrix::fromString(std::string((*cubeBytes)->begin(), (*cubeBytes)->end())).read();
        if (parsed)
            cube = std::move(*parsed);
        else {
            skipped.push_back("cube: " + parsed.error().message());
            cubeError = parsed.error();
        }
    } else if (*cubeBytes)
        skipped.push_back("cube: not UTF-8 text");

    auto metadataBytes = entry(kPackageFiles[0]);
    if (!metadataBytes)
        return std::unexpected(metadataBytes.error());
    // A missing required entry becomes an error here, not in read(), which lets absent files pass.
    if (!*metadataBytes)
        return std::unexpected(error(Failure::missing, "metadata", ""));
    auto metadataJson = parse(**metadataBytes);
    if (!metadataJson)
        return std::unexpected(error(Failure::malformed, "metadata", "not JSON"));
    auto metadata = decodeMetadata(*metadataJson);
    if (!metadata)
        return std::unexpected(metadata.error());

    auto toolBytes = entry(kPackageFiles[1]);
    if (!toolBytes)
        return std::unexpected(toolBytes.error());
    if (!*toolBytes)
        return std::unexpected(error(Failure::missing, "toolGroups", ""));
    auto toolJson = parse(**toolBytes);
    if (!toolJson)
        return std::unexpected(error(Failure::malformed, "toolGroups", "not JSON"));
    auto tools = decodeToolGroups(*toolJson);
    if (!tools)
        return std::unexpected(tools.error());

    Graphics graphics;
    auto graphicsBytes = entry(kPackageFiles[2]);
    if (!graphicsBytes)
        skipped.push_back(graphicsBytes.error().description());
    else if (*graphicsBytes) {
        if (auto j = parse(**graphicsBytes))
            graphics = decodeGraphics(*j, skipped);
        else
            skipped.push_back("graphics: not JSON");
    }

    OverlayMap overlays;
    auto overlayBytes = entry(kPackageFiles[3]);
    if (!overlayBytes)
        skipped.push_back(overlayBytes.error().description());
    else if (*overlayBytes) {
        if (auto j = parse(**overlayBytes))
            overlays = decodeOverlays(*j, skipped);
        else
            skipped.push_back("overlays: not JSON");
    }
    return Read{CustomLook(std::move(*metadata), std::move(*tools), std::move(cube), std::move(graphics), std::move(overlays)),
                std::move(skipped), std::move(cubeError)};
}

std::expected<CustomLook::Read, LookFileError> CustomLook::read(const fs::path &place)
{
    Folder folder;
    auto opened = openFolder(AT_FDCWD, place.string(), "");
    if (!opened)
        return std::unexpected(opened.error());
    folder.fd = *opened;
    // A folder that holds one ".look" folder and nothing else: that package.
    {
        std::error_code error;
        std::vector<fs::directory_entry> entries;
        // Two entries are enough to know that the folder holds more than one thing, so the scan
        // stops there however full it is. Hidden files count as entries too.
        for (fs::directory_iterator it(place, error), end; !error && it != end && entries.size() < 2; it.increment(error))
            entries.push_back(*it);
        // The name has to contain ".look", not end in it. If listing fails or the test does not
        // hold, the given folder itself is taken as the package.
        if (entries.size() == 1 && entries.front().path().filename().string().find(".look") != std::string::npos &&
            entries.front().is_directory(error) && !entries.front().is_symlink(error)) {
            // Opened relative to the folder already open, and refused if it has turned into a link
            // by now. The outer descriptor is closed before folder takes over the inner one, so
            // none leaks.
            auto inner = openFolder(folder.fd, entries.front().path().filename().string(), "");
            if (!inner)
                return std::unexpected(inner.error());
            ::close(folder.fd);
            folder.fd = *inner;
        }
    }
    Document document;
    std::vector<std::string> skipped;
    for (const auto &file : kPackageFiles) {
        auto bytes = readEntry(folder.fd, file);
        // For these two a read error ends the call. For the others it becomes a line in skipped,
        // and the look loads without that part.
        bool required = std::string_view(file.name) == "metadata" || std::string_view(file.name) == "toolGroups";
        if (!bytes) {
            if (required)
                return std::unexpected(bytes.error());
            skipped.push_back(bytes.error().description());
            continue;
        }
        if (*bytes)
            document[file.name] = std::move(**bytes);
    }
    auto read = fromDocument(document);
    // Trouble with reading files goes ahead of trouble with their contents. If decoding failed,
    // the error is returned and these lines are dropped.
    if (read)
        read->skipped.insert(read->skipped.begin(), skipped.begin(), skipped.end());
    return read;
}

// For callers that need just the look: the error, the skipped parts and the cube error are all
// lost. Use read() to tell the user what went wrong.
std::optional<CustomLook> CustomLook::fromURL(const fs::path &place)
{
    auto read = CustomLook::read(place);
    if (!read)
        return std::nullopt;
    return std::move(read->look);
}

}  // namespace patinor
