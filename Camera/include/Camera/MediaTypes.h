#pragma once
// Small shared pieces: the media type of a sample buffer, named date patterns for
// file names and metadata, and a logging entry point taking a log object and a type.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::log {
class Logger;
}

namespace camera {

class StreamingMediaType {
public:
    enum class Kind : std::uint8_t { unknown, video, audio, multiplexed, text, closedCaption, subtitle, timeCode, metadata };

    // The type of a media-type code ('vide', 'soun', 'muxx', 'text', 'clcp', 'sbtl',
    // 'tmcd', 'meta'); any other code is unknown and kept.
    static StreamingMediaType fromCode(std::uint32_t code);
    static StreamingMediaType unknown(std::uint32_t code) { return {Kind::unknown, code}; }

    Kind kind() const { return kind_; }
    // The unrecognised code of an unknown type (0 for the others).
    std::uint32_t code() const { return kind_ == Kind::unknown ? code_ : 0; }
    bool operator==(const StreamingMediaType &other) const
    {
        return kind_ == other.kind_ && (kind_ != Kind::unknown || code_ == other.code_);
    }

private:
    StreamingMediaType(Kind kind, std::uint32_t code) : kind_(kind), code_(code) {}
    Kind kind_;
    std::uint32_t code_;
};
// `UInt32.streamType`.
inline StreamingMediaType streamType(std::uint32_t code) { return StreamingMediaType::fromCode(code); }

enum class DateFormatType : std::uint8_t {
    iso8601,
    littleEndian,
    fileTimeStamp,
    filename,
    dateTime,
    dateOnly,
    timeOnly,
    sortable,
    short_,
    medium,
    full,
};
// The date pattern (Unicode date-field symbols), e.g. "yyyyMMdd_HHmmssSSS".
const char *formatString(DateFormatType type);

// Formats a date with a fresh formatter: the pattern of the type, except that
// short_, medium and full use the locale's own date styles. `timeZone` is an IANA
// name (absent: the current zone); `locale` a locale identifier such as "de_DE".
std::string format(std::chrono::system_clock::time_point date, DateFormatType type,
                   const std::optional<std::string> &timeZone, const std::string &locale);

// Log types of LogObjC.
enum class LogType : std::uint8_t { defaultType = 0x00, info = 0x01, debug = 0x02, error = 0x10, fault = 0x11 };

class LogObjC {
public:
    LogObjC() = delete;
    // Writes the message when the log is enabled for the type; the private form is
    // redacted in the log.
    static void logPublic(const platform::log::Logger &log, LogType type, const std::string &message);
    static void logPrivate(const platform::log::Logger &log, LogType type, const std::string &message);
    // Whether a log type is written (debug entries are not, unless enabled).
    static bool isEnabled(LogType type);
    static void setDebugEnabled(bool enabled);
};

// Declared by the framework for the app; they hold nothing and do nothing.
class CameraRoll {};
class CaptureSettingsValidator {};

}  // namespace camera
