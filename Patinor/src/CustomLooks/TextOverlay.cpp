/*
 * Renders a line of text as an overlay, with a date and a timecode as special kinds. The text
 * overlay measures and draws through the platform's text functions and keeps the last result of
 * both kinds under its own lock. Setters announce a change before storing it. The three kinds
 * share the JSON code for text, font, colour and alignment, and the date and timecode add their
 * format. Font and colour lists are built once, and the date's clock, locale and cached texts are
 * shared by the whole process under one mutex.
 */
#include <Patinor/CustomLooks/TextOverlay.h>

#include "../InstalledResources.h"

#include "OverlayCoding.h"

#include <nlohmann/json.hpp>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#ifndef VANTOR_PATINOR_FONTS_DIR
#define VANTOR_PATINOR_FONTS_DIR ""
#endif

namespace patinor {

// Accepts a '#' and exactly six hex digits in either case. "#FF7A00" gives red 255 / 255 = 1,
// green 122 / 255, about 0.478, and blue 0, with alpha fixed at 1. Short forms and forms with
// alpha return nothing.
std::optional<UIColor> colorFromHex(std::string_view text)
{
    if (text.size() != 7 || text.front() != '#')
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text.substr(1)) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        // Six digits fill 24 bits, so the value cannot overflow.
        value = value * 16 + std::uint32_t(digit);
    }
    return UIColor{double((value >> 16) & 0xff) / 255, double((value >> 8) & 0xff) / 255, double(value & 0xff) / 255, 1};
}

// ---- fonts and colours --------------------------------------------------------------

const std::vector<std::string> &TextOverlay::fontNames()
{
    // Allocated and never freed, so references stay valid even while the program's other statics
    // are being destroyed. The order counts: availableFonts looks for font files from index 5 on,
    // and the five before that are looked up by name alone.
    static const auto *names = new std::vector<std::string>{
        "Avenir-Medium", "Courier", "Futura-Medium", "HelveticaNeue", "TimesNewRomanPSMT",
        "Montserrat-Regular", "OpenSans-Regular", "Oswald-Regular", "OverpassMono-Regular", "PlayfairDisplay-Regular"};
    return *names;
}

// Runs once, on first use; the language makes other threads wait for it. A later change of the
// environment variable therefore has no effect.
const std::vector<TextFont> &TextOverlay::availableFonts()
{
    static const auto *fonts = [] {
        std::filesystem::path folder = VANTOR_PATINOR_FONTS_DIR;
#ifdef VANTOR_PATINOR_INSTALLED_FONTS
        if (const auto installed = detail::installedBesideProgram(VANTOR_PATINOR_INSTALLED_FONTS))
            folder = *installed;
#endif
        // The last setting wins: the environment variable over the folder beside the program, and
        // that over the path built in.
        if (const char *override = std::getenv("VANTOR_PATINOR_FONTS_DIR"); override && *override)
            folder = override;
        std::vector<std::filesystem::path> files;
        // The shipped faces are WOFF files (FreeType reads them); a TrueType or OpenType
        // file of the same name serves as well.
        for (std::size_t i = 5; i < fontNames().size(); ++i)
            for (const char *extension : {".woff", ".ttf", ".otf"}) {
                auto file = folder / (fontNames()[i] + extension);
                // With an error code a missing or unreadable folder counts as no file instead of
                // throwing.
                std::error_code error;
                if (!folder.empty() && std::filesystem::is_regular_file(file, error)) {
                    files.push_back(file);
                    break;
                }
            }
        // Registration has to come before the look-up by name below, or the faces in these files
        // would not be found. Names without a face are left out, so the list can be shorter than
        // fontNames or even empty.
        if (!files.empty())
            platform::image::registerFontFiles(files);
        auto *list = new std::vector<TextFont>;
        for (const auto &name : fontNames())
            if (auto face = platform::image::fontNamed(name))
                list->push_back({name, face, 100});
        return list;
    }();
    return *fonts;
}

const std::vector<UIColor> &TextOverlay::availableColors()
{
    static const auto *colors = [] {
        auto *list = new std::vector<UIColor>;
        for (const char *hex : {"#FFFFFF", "#000000", "#FB4B3D", "#FF7A00", "#FFE500", "#02A469", "#4183D7", "#594AF6",
                                "#C0BFB9", "#787771", "#F1A9A0", "#FCE595", "#C5E1A5", "#C5EFF7", "#FAEDCD", "#B98B73"})
            if (auto color = colorFromHex(hex))
                list->push_back(*color);
        return list;
    }();
    return *colors;
}

namespace {

TextFont systemTextFont(bool bold)
{
    // The face may be null. The name is then empty, and an overlay with this font has size zero
    // and no image.
    auto face = platform::image::systemFont(bold);
    return {face ? face->postScriptName : std::string(), face, 100};
}

}  // namespace

// The first available font, or the regular system font when the list is empty.
TextFont TextOverlay::defaultFont()
{
    const auto &fonts = availableFonts();
    if (!fonts.empty())
        return fonts.front();
    static const auto *font = new TextFont(systemTextFont(false));
    return *font;
}

// Tries the offered fonts, then any face the platform knows by that name, and last the bold system
// font. An unknown name is therefore no decoding error, but encoding the overlay again writes the
// name of the font it ended up with.
TextFont TextOverlay::fontForDecoding(const std::string &postScriptName)
{
    for (const auto &font : availableFonts())
        if (font.postScriptName == postScriptName)
            return font;
    if (auto face = platform::image::fontNamed(postScriptName))
        return {postScriptName, face, 100};
    static const auto *bold = new TextFont(systemTextFont(true));
    return *bold;
}

// ---- text overlay -------------------------------------------------------------------

std::shared_ptr<TextOverlay> TextOverlay::make(std::string text, std::optional<UIColor> color)
{
    std::shared_ptr<TextOverlay> overlay(new TextOverlay);
    // The fields are set directly: nobody can have subscribed yet, so there is nothing to
    // announce.
    overlay->text_ = std::move(text);
    overlay->color_ = color.value_or(UIColor{1, 1, 1, 1});
    return overlay;
}

// The value is sent before it is stored, so subscribers that read the overlay during the call
// still see the old font. It must also be sent before the move empties it. The other setters keep
// this order.
void TextOverlay::setFont(TextFont font)
{
    announce();
    fontChanges_.second.send(font);
    font_ = std::move(font);
}

void TextOverlay::setColor(UIColor color)
{
    announce();
    colorChanges_.second.send(color);
    color_ = color;
}

void TextOverlay::setAlignment(int alignment)
{
    announce();
    alignmentChanges_.second.send(alignment);
    alignment_ = alignment;
}

void TextOverlay::setText(std::string text)
{
    announce();
    textChanges_.second.send(text);
    text_ = std::move(text);
}

OverlaySize TextOverlay::sizeAt(double pointSize) const
{
    if (!font_.face)
        return {};
    // Colour and alignment are left at fixed values in the key because the measurement does not
    // use them, so changing them does not force a new one.
    LineKey key{text(), font_.face, pointSize, {}, 0};
    std::lock_guard lock(lineMutex_);
    if (measuredLine_ && measuredLine_->first == key)
        return measuredLine_->second;
    auto size = platform::image::measureText(key.text, *font_.face, pointSize);
    OverlaySize measured{size.width, size.height};
    // One measurement is kept and a new one replaces it. overlaySize and originalSize share this
    // place, so calling them in turn measures again whenever the two point sizes differ. A result
    // of zero is not kept and is tried again next time.
    if (size.width > 0 || size.height > 0)  // zero: no application yet
        measuredLine_.emplace(std::move(key), measured);
    return measured;
}

OverlaySize TextOverlay::overlaySize() const
{
    return sizeAt(fontSize_);
}

OverlaySize TextOverlay::originalSize() const
{
    return sizeAt(100);
}

// Draws the line, or returns the last drawing if nothing that shapes it has changed. Without a
// face there is no image.
std::optional<platform::image::Image> TextOverlay::overlayImage() const
{
    if (!font_.face)
        return std::nullopt;
    // Everything passed to drawText must be in this key; an input left out would let a stale
    // picture be returned.
    LineKey key{text(), font_.face, fontSize_,
                {float(color_.red), float(color_.green), float(color_.blue), float(color_.alpha)}, alignment_};
    // Held while drawing, so a second thread asking for the same line waits and then finds it
    // ready.
    std::lock_guard lock(lineMutex_);
    if (drawnLine_ && drawnLine_->first == key)
        return drawnLine_->second;
    auto image = platform::image::drawText(key.text, *font_.face, fontSize_, key.rgba,
                                           platform::image::TextAlignment(alignment_));
    // A failed drawing is not stored, so the next call tries again.
    if (image)
        drawnLine_.emplace(std::move(key), *image);
    return image;
}

// Font and colour go back to their defaults. The text and its alignment stay.
void TextOverlay::reset()
{
    setFont(defaultFont());
    setColor(UIColor{1, 1, 1, 1});
}

void TextOverlay::resetTo(const Overlayable &other)
{
    // The cast also accepts dates and timecodes, so font and colour can be taken over between the
    // kinds.
    if (auto *text = dynamic_cast<const TextOverlay *>(&other)) {
        setFont(text->font_);
        setColor(text->color_);
    }
}

// Fills the overlay step by step and returns the error, or nothing on success. After an error the
// overlay is partly changed, so the decoders work on a new object and drop it on failure.
std::optional<OverlayDecodingError> TextOverlay::sharedDecoding(const nlohmann::json &json)
{
    auto text = detail::requiredString(json, "text");
    if (!text)
        return text.error();
    // The limit counts bytes, not characters: an "é" in UTF-8 uses two of them.
    if (text->size() > kMaxOverlayTextBytes)
        return OverlayDecodingError{OverlayDecodingError::Failure::dataCorrupted, "text", "The text is too long."};
    setText(std::move(*text));
    if (!json.contains("color"))
        return detail::missingKey("", "color");
    auto color = colorWrapperFromJson(json.at("color"));
    // The inner key gets the prefix "color." so that the path starts at the outer object. A
    // missing key stays a missing key, and other failures are reported as corrupted data.
    if (!color)
        return OverlayDecodingError{color.error().failure == ValueDecodingError::Failure::missingKey
                                        ? OverlayDecodingError::Failure::keyNotFound
                                        : OverlayDecodingError::Failure::dataCorrupted,
                                    "color." + color.error().key, color.error().description()};
    setColor(color->color());
    auto font = detail::requiredString(json, "font");
    if (!font)
        return font.error();
    setFont(fontForDecoding(*font));
    if (!json.contains("alignment"))
        return detail::missingKey("", "alignment");
    const auto &alignment = json.at("alignment");
    // Compared as 64 bits before narrowing, so that 3000000000 is refused instead of wrapping to a
    // negative int.
    if (!alignment.is_number_integer() || alignment.get<std::int64_t>() < INT32_MIN ||
        alignment.get<std::int64_t>() > INT32_MAX)
        return detail::wrongType("", "alignment", "an integer");
    setAlignment(int(alignment.get<std::int64_t>()));
    return std::nullopt;
}

// Checked before the first key is written, because JSON has no numbers for NaN or infinity. On
// failure the caller's object is as it was passed in.
std::expected<void, OverlayEncodingError> TextOverlay::sharedEncoding(nlohmann::json &json) const
{
    for (double component : {color_.red, color_.green, color_.blue, color_.alpha})
        if (!std::isfinite(component))
            return std::unexpected(OverlayEncodingError{"\"color\" is not a finite colour"});
    json["text"] = text();
    json["font"] = font_.postScriptName;
    json["color"] = patinor::toJson(ColorWrapper(color_));
    json["alignment"] = alignment_;
    return {};
}

std::expected<nlohmann::json, OverlayEncodingError> TextOverlay::toJson() const
{
    nlohmann::json json = nlohmann::json::object();
    json["type"] = "text";
    if (auto shared = sharedEncoding(json); !shared)
        return std::unexpected(shared.error());
    return json;
}

std::expected<std::shared_ptr<Overlayable>, OverlayDecodingError> TextOverlay::decode(const nlohmann::json &json)
{
    if (auto error = detail::expectType(json, "text", "This is not a Text overlay"))
        return std::unexpected(*error);
    // Built here and handed out once it is complete; an early return destroys it.
    std::shared_ptr<TextOverlay> overlay(new TextOverlay);
    if (auto error = overlay->sharedDecoding(json))
        return std::unexpected(*error);
    return overlay;
}

// ---- date overlay -------------------------------------------------------------------

namespace {

// Guards the date source, the locale name and the cache in DateOverlay::text. The objects are
// allocated and not freed, so overlays can still use them while the program exits.
std::mutex &dateMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}
DateOverlay::DateSource &dateSource()
{
    static auto *source = new DateOverlay::DateSource;
    return *source;
}
std::string &localeName()
{
    static auto *name = new std::string;
    return *name;
}

// These are lists of wanted fields, not finished patterns: ICU chooses order and separators for
// the locale. Slash and dot share a template because formatDate swaps the separator afterwards.
// The return after the switch serves values outside the enum.
const char *dateTemplate(DateOverlay::CustomDateFormat format)
{
    using F = DateOverlay::CustomDateFormat;
    switch (format) {
    case F::dayMonthYearSlash:
    case F::dayMonthYearDot: return "MMddyy";
    case F::yearMonthDayDash: return "yyyyMMdd";
    case F::monthDayYearShortText: return "MMM dd, yyyy";
    case F::monthDayLongText: return "MMMM dd";
    }
    return "MMddyy";
}

// The day's text in the style and locale through ICU's pattern for the template.
std::string formatDate(DateOverlay::CustomDateFormat format, std::chrono::system_clock::time_point now,
                       const std::string &locale)
{
    // ICU reports through status, which is checked after each step that takes it. A failure gives
    // an empty text.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status) || !generator)
        return {};
    // For US English "MMddyy" becomes MM/dd/yy, so 5 March 2024 reads 03/05/24. With "yyyyMMdd"
    // the year still comes last there, as the order follows the locale.
    auto pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(dateTemplate(format)), status);
    if (U_FAILURE(status))
        return {};
    icu::SimpleDateFormat formatter(pattern, where, status);
    if (U_FAILURE(status))
        return {};
    // UDate counts milliseconds from the start of 1970. The formatter turns them into a day in
    // ICU's default time zone.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    icu::UnicodeString out;
    formatter.format(UDate(ms), out);
    // The root locale keeps the capitals the same everywhere; under Turkish rules an "i" would
    // become a dotted capital.
    out.toUpper(icu::Locale::getRoot());
    std::string text;
    out.toUTF8String(text);
    char from = '/', to = 0;
    // For the dot style 03/05/24 becomes 03.05.24. Only slashes are replaced, so a locale whose
    // pattern uses another separator keeps it, and to = 0 leaves the other styles alone.
    if (format == DateOverlay::CustomDateFormat::dayMonthYearDot)
        to = '.';
    else if (format == DateOverlay::CustomDateFormat::yearMonthDayDash)
        to = '-';
    if (to)
        for (auto &c : text)
            if (c == from)
                c = to;
    return text;
}

}  // namespace

const std::vector<DateOverlay::CustomDateFormat> &DateOverlay::availableFormats()
{
    static const auto *formats = new std::vector<CustomDateFormat>{
        CustomDateFormat::dayMonthYearSlash, CustomDateFormat::dayMonthYearDot, CustomDateFormat::yearMonthDayDash,
        CustomDateFormat::monthDayYearShortText, CustomDateFormat::monthDayLongText};
    return *formats;
}

// Applies to all date overlays of the process. An empty source brings back the system clock.
void DateOverlay::setDateSource(DateSource source)
{
    std::lock_guard lock(dateMutex());
    dateSource() = std::move(source);
}

void DateOverlay::setLocaleName(std::string name)
{
    // An empty name means ICU's default locale.
    std::lock_guard lock(dateMutex());
    localeName() = std::move(name);
}

std::shared_ptr<DateOverlay> DateOverlay::make()
{
    return std::shared_ptr<DateOverlay>(new DateOverlay);
}

void DateOverlay::setDateFormat(std::optional<CustomDateFormat> format)
{
    announce();
    formatChanges_.second.send(format);
    dateFormat_ = format;
}

std::string DateOverlay::text(CustomDateFormat format) const
{
    DateSource source;
    std::string locale;
    {
        // The source is copied under the lock but called outside it. A source that itself sets the
        // date source or locale would otherwise lock the same mutex twice, and a slow one would
        // hold up other threads.
        std::lock_guard lock(dateMutex());
        source = dateSource();
        locale = localeName();
    }
    auto now = source ? source() : std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The reentrant form fills a local structure, so threads do not share a result buffer.
    std::tm local{};
    localtime_r(&seconds, &local);
    // One text per style, local day and locale: the pattern look-up is the cost.
    using Key = std::tuple<unsigned, int, int, int, std::string>;
    static auto *cache = new std::map<Key, std::string>;
    Key key{unsigned(format), local.tm_year, local.tm_mon, local.tm_mday, locale};
    {
        std::lock_guard lock(dateMutex());
        if (auto found = cache->find(key); found != cache->end())
            return found->second;
    }
    // Formatting runs unlocked, so two threads may both work out the same day. emplace then keeps
    // the first text, and both return their own.
    auto text = formatDate(format, now, locale);
    std::lock_guard lock(dateMutex());
    // Emptied as a whole once it has passed 256 entries, so it holds at most 257.
    if (cache->size() > 256)
        cache->clear();
    cache->emplace(key, text);
    return text;
}

void DateOverlay::reset()
{
    // The base restores font and colour, then the format follows with its own announcement.
    TextOverlay::reset();
    setDateFormat(CustomDateFormat::dayMonthYearSlash);
}

void DateOverlay::resetTo(const Overlayable &other)
{
    TextOverlay::resetTo(other);
    // From a plain text overlay font and colour are taken, and the date format stays as it is.
    if (auto *date = dynamic_cast<const DateOverlay *>(&other))
        setDateFormat(date->dateFormat_);
}

std::expected<nlohmann::json, OverlayEncodingError> DateOverlay::toJson() const
{
    nlohmann::json json = nlohmann::json::object();
    json["type"] = "dateoverlay";
    json["dateFormat"] = dateFormat_ ? nlohmann::json(unsigned(*dateFormat_)) : nlohmann::json(nullptr);
    if (auto shared = sharedEncoding(json); !shared)
        return std::unexpected(shared.error());
    return json;
}

std::expected<std::shared_ptr<Overlayable>, OverlayDecodingError> DateOverlay::decode(const nlohmann::json &json)
{
    if (auto error = detail::expectType(json, "dateoverlay", "This is not a DateOverlay"))
        return std::unexpected(*error);
    std::shared_ptr<DateOverlay> overlay(new DateOverlay);
    // A missing or negative number leaves the format the overlay was built with, and a number
    // above 4 clears it. Neither is an error, unlike the format of a timecode.
    if (json.contains("dateFormat") && json.at("dateFormat").is_number_unsigned()) {
        auto raw = json.at("dateFormat").get<std::uint64_t>();
        overlay->setDateFormat(raw <= 4 ? std::optional(CustomDateFormat(raw)) : std::nullopt);
    }
    if (auto error = overlay->sharedDecoding(json))
        return std::unexpected(*error);
    return overlay;
}

// ---- timecode -----------------------------------------------------------------------

const std::vector<Timecode::Format> &Timecode::allFormats()
{
    static const auto *formats =
        new std::vector<Format>{Format::hoursMinutes, Format::hoursMinutesSeconds, Format::hoursMinutesSecondsFrames};
    return *formats;
}

// Splits a time into fields of at least two digits. 3725.5 seconds at 30 frames per second is 1
// hour, 2 minutes and 5 seconds, and fmod(111765, 30) = 15 frames: 01:02:05:15. Hours do not wrap
// at 24, so 90000 seconds starts with 25.
std::string Timecode::string(Format format, const platform::media::Time &time, float fps)
{
    double s = time.seconds();
    // Such times count as zero, which also keeps the casts to long long in range.
    if (!std::isfinite(s) || std::abs(s) > 1e15)
        s = 0;
    long long frames = 0;
    // A rate that is zero, negative or not finite gives frame 0.
    if (std::isfinite(fps) && fps > 0) {
        float f = std::fmod(float(s) * fps, fps);
        frames = std::isfinite(f) ? (long long)(f) : 0;
    }
    auto total = (long long)(s);
    long long hours = total / 3600, minutes = (total % 3600) / 60, seconds = total % 60;
    // Room for the worst case: four numbers of up to 20 characters, three colons and the end mark
    // make 84.
    char buffer[96];
    switch (format) {
    case Format::hoursMinutes: std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", hours, minutes); break;
    case Format::hoursMinutesSeconds:
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", hours, minutes, seconds);
        break;
    case Format::hoursMinutesSecondsFrames:
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld:%02lld", hours, minutes, seconds, frames);
        break;
    }
    return buffer;
}

std::shared_ptr<Timecode> Timecode::make()
{
    return std::shared_ptr<Timecode>(new Timecode);
}

void Timecode::setFormat(Format format)
{
    announce();
    formatChanges_.second.send(format);
    format_ = format;
}

void Timecode::reset()
{
    TextOverlay::reset();
    setFormat(Format::hoursMinutesSeconds);
}

void Timecode::resetTo(const Overlayable &other)
{
    TextOverlay::resetTo(other);
    // The format is taken from another timecode; other text overlays pass on font and colour
    // alone.
    if (auto *timecode = dynamic_cast<const Timecode *>(&other))
        setFormat(timecode->format_);
}

std::expected<nlohmann::json, OverlayEncodingError> Timecode::toJson() const
{
    nlohmann::json json = nlohmann::json::object();
    json["type"] = "timecode";
    json["timecodeFormat"] = int(format_);
    if (auto shared = sharedEncoding(json); !shared)
        return std::unexpected(shared.error());
    return json;
}

std::expected<std::shared_ptr<Overlayable>, OverlayDecodingError> Timecode::decode(const nlohmann::json &json)
{
    if (auto error = detail::expectType(json, "timecode", "This is not a Timecode"))
        return std::unexpected(*error);
    std::shared_ptr<Timecode> overlay(new Timecode);
    // The format is required here, and a value outside 0 to 2 fails the decoding. The check comes
    // before the cast, so no undefined enum value reaches setFormat.
    if (!json.contains("timecodeFormat"))
        return std::unexpected(detail::missingKey("", "timecodeFormat"));
    const auto &raw = json.at("timecodeFormat");
    if (!raw.is_number_integer() || raw.get<std::int64_t>() < 0 || raw.get<std::int64_t>() > 2)
        return std::unexpected(OverlayDecodingError{OverlayDecodingError::Failure::dataCorrupted, "timecodeFormat",
                                                    "Cannot initialize Format from invalid Int value"});
    overlay->setFormat(Format(raw.get<int>()));
    if (auto error = overlay->sharedDecoding(json))
        return std::unexpected(*error);
    return overlay;
}

}  // namespace patinor
