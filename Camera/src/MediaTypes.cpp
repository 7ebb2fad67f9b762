/*
 * Maps media type codes, formats dates through ICU and passes log messages on at the matching
 * level. The three jobs share no data. Debug logging hangs on one atomic switch for the whole
 * process, which starts off and which both log methods consult before they write.
 */
#include <Camera/MediaTypes.h>

#include <atomic>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <Platform/Log/Log.h>
#include <Platform/Media/Time.h>

namespace camera {

using platform::media::fourCC;

StreamingMediaType StreamingMediaType::fromCode(std::uint32_t code)
{
    switch (code) {
    case fourCC("vide"): return {Kind::video, 0};
    case fourCC("soun"): return {Kind::audio, 0};
    case fourCC("muxx"): return {Kind::multiplexed, 0};
    case fourCC("text"): return {Kind::text, 0};
    case fourCC("clcp"): return {Kind::closedCaption, 0};
    case fourCC("sbtl"): return {Kind::subtitle, 0};
    case fourCC("tmcd"): return {Kind::timeCode, 0};
    case fourCC("meta"): return {Kind::metadata, 0};
    // Only an unknown code is kept in the result. For the known kinds the code field is 0, since
    // the kind already says it all.
    default: return {Kind::unknown, code};
    }
}

// The patterns for short_, medium and full are not what format() uses: it asks ICU for the
// locale's own style there. An edit to those three changes only what direct callers of this
// function get.
const char *formatString(DateFormatType type)
{
    switch (type) {
    case DateFormatType::iso8601: return "yyyy-MM-dd'T'HH:mm:ssZZZZZ";
    case DateFormatType::littleEndian: return "dd-MM-yyyy";
    case DateFormatType::fileTimeStamp: return "yyyy.MM.dd.hh.mm.ss";
    case DateFormatType::filename: return "yyyyMMdd_HHmmssSSS";
    case DateFormatType::dateTime: return "yyyy:MM:dd HH:mm:ss";
    case DateFormatType::dateOnly: return "yyyy:MM:dd";
    case DateFormatType::timeOnly: return "HH:mm:ss";
    case DateFormatType::sortable: return "yyyyMMddHHmmssSSS";
    case DateFormatType::short_: return "M/d/yy";
    case DateFormatType::medium: return "MMM d, yyyy";
    case DateFormatType::full: return "EEEE, MMMM d, yyyy";
    }
    return "";
}

std::string format(std::chrono::system_clock::time_point date, DateFormatType type,
                   const std::optional<std::string> &timeZone, const std::string &locale)
{
    const icu::Locale icuLocale(locale.c_str());
    std::unique_ptr<icu::DateFormat> formatter;
    UErrorCode status = U_ZERO_ERROR;
    // These three styles let the locale decide the order and the words. The other types use a
    // fixed pattern, where the locale affects only names and digits.
    switch (type) {
    case DateFormatType::short_: formatter.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, icuLocale)); break;
    case DateFormatType::medium: formatter.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale)); break;
    case DateFormatType::full: formatter.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, icuLocale)); break;
    default:
        formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(formatString(type)), icuLocale,
                                                            status);
        break;
    }
    // createDateInstance reports failure with a null pointer, while the SimpleDateFormat
    // constructor reports it through status, so both are tested. Either way the result is an empty
    // string.
    if (!formatter || U_FAILURE(status))
        return {};
    // adoptTimeZone takes ownership of the zone, so it must not be deleted here. ICU answers an
    // unknown zone name with GMT instead of null, and without a name the formatter keeps the
    // default zone.
    if (timeZone)
        formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZone)));
    // UDate counts milliseconds since the epoch as a double, so finer parts of the time point are
    // dropped.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text;
    formatter->format(UDate(millis), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

namespace {
// Atomic, so the switch can be flipped on one thread while others log.
std::atomic<bool> debugEnabled{false};

platform::log::Level levelOf(LogType type)
{
    switch (type) {
    case LogType::info: return platform::log::Level::info;
    case LogType::debug: return platform::log::Level::debug;
    case LogType::error: return platform::log::Level::error;
    case LogType::fault: return platform::log::Level::fault;
    case LogType::defaultType: break;
    }
    // Reached by defaultType and by any value outside the enum.
    return platform::log::Level::notice;
}
}  // namespace

bool LogObjC::isEnabled(LogType type)
{
    // Only debug messages depend on the switch; the other types pass whatever its state.
    return type != LogType::debug || debugEnabled.load();
}

void LogObjC::setDebugEnabled(bool enabled)
{
    debugEnabled = enabled;
}

void LogObjC::logPublic(const platform::log::Logger &log, LogType type, const std::string &message)
{
    if (isEnabled(type))
        log.write(levelOf(type), message);
}

void LogObjC::logPrivate(const platform::log::Logger &log, LogType type, const std::string &message)
{
    // Wrapping the text in Private leaves it to that type's formatter how the message appears,
    // whereas logPublic hands it over as it is.
    if (isEnabled(type))
        log.write(levelOf(type), fmt::format("{}", platform::log::Private{message}));
}

}  // namespace camera
