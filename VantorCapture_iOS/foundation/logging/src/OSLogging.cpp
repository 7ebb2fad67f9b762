#include <App/Logging/OSLogging.h>

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>

namespace app {

namespace {

using platform::log::Entry;
using platform::log::EntryKind;
using platform::log::Level;
using platform::log::Logger;

Logger appLogger(std::string_view area)
{
    return Logger(appLogSubsystem(area), std::string(kAppLogCategory));
}

// Writes export lines into one text. The date's text up to the seconds is kept from
// the line before while the second is the same, so most lines skip the calendar
// conversion; numbers go through to_chars (no format string per line).
class LineWriter {
public:
    explicit LineWriter(std::string &out) : out_(out) {}

    void append(const Entry &entry)
    {
        using namespace std::chrono;
        const auto ms = floor<milliseconds>(entry.date.time_since_epoch()).count();
        auto secs = static_cast<std::time_t>(ms / 1000);
        auto millis = ms % 1000;
        if (millis < 0) {
            millis += 1000;
            secs -= 1;
        }
        if (!haveSecond_ || secs != second_) {
            std::tm utc{};
            gmtime_r(&secs, &utc);
            const auto text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.", utc.tm_year + 1900, utc.tm_mon + 1,
                                          utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
            secondText_.assign(text);
            second_ = secs;
            haveSecond_ = true;
        }
        out_ += secondText_;
        const char digits[4] = {char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10), 'Z'};
        out_.append(digits, 4);
        out_ += ' ';
        out_ += OSLogging::levelTag(entry.level);
        out_ += ' ';
        out_ += area(entry.subsystem);
        out_ += '[';
        char number[24];
        const auto end = std::to_chars(number, number + sizeof number, entry.threadId).ptr;
        out_.append(number, end);
        out_ += "]: ";
        out_ += entry.message;
    }

private:
    static std::string_view area(std::string_view subsystem);

    std::string &out_;
    std::string secondText_;
    std::time_t second_ = 0;
    bool haveSecond_ = false;
};

std::string_view LineWriter::area(std::string_view subsystem)
{
    // The last non-empty dot-separated component; the whole text when there is none.
    std::size_t end = subsystem.size();
    while (end > 0 && subsystem[end - 1] == '.')
        --end;
    if (end == 0)
        return subsystem;
    const auto dot = subsystem.rfind('.', end - 1);
    const std::size_t begin = dot == std::string_view::npos ? 0 : dot + 1;
    return subsystem.substr(begin, end - begin);
}

}  // namespace

std::string organisationPrefix(std::string_view prefix)
{
    const auto dot = prefix.rfind('.');
    return std::string(dot == std::string_view::npos ? prefix : prefix.substr(0, dot));
}

// Each logger is a function-local static, so concurrent first uses create one;
// never destroyed, as background threads may still log while the process exits.
#define APP_LOGGER(member, word)                                   \
    const Logger &OSLogging::member()                              \
    {                                                              \
        static const Logger &logger = *new Logger(appLogger(word)); \
        return logger;                                             \
    }
APP_LOGGER(general, "general")
APP_LOGGER(ui, "ui")
APP_LOGGER(fileIO, "fileIO")
APP_LOGGER(network, "network")
APP_LOGGER(camera, "camera")
APP_LOGGER(audio, "audio")
APP_LOGGER(graphics, "graphics")
APP_LOGGER(lockScreen, "lockScreen")
APP_LOGGER(captureControls, "captureControls")
#undef APP_LOGGER

std::string_view OSLogging::levelTag(Level level)
{
    switch (level) {
    case Level::undefined: return "[UNDEFINED]";
    case Level::debug: return "[DEBUG]";
    case Level::info: return "[INFO]";
    case Level::notice: return "[NOTICE]";
    case Level::error: return "[ERROR]";
    case Level::fault: return "[FAULT]";
    }
    return "[UNKNOWN]";
}

std::string OSLogging::exportLine(const Entry &entry)
{
    std::string line;
    LineWriter(line).append(entry);
    return line;
}

namespace {

std::optional<std::vector<Entry>> exportedEntries(double sinceSeconds)
{
    using namespace std::chrono;
    // A span that is not a positive number reaches back to now; one that reaches
    // past the epoch is cut there (nothing was logged before it).
    const auto now = system_clock::now();
    const double available = duration<double>(now.time_since_epoch()).count();
    system_clock::time_point since = now;
    if (sinceSeconds >= available)
        since = system_clock::time_point{};
    else if (sinceSeconds > 0)
        since = now - duration_cast<system_clock::duration>(duration<double>(sinceSeconds));
    const std::string prefix = organisationPrefix();
    return platform::log::LogStore::currentProcess().entries(
        since, [&](const Entry &e) { return e.kind == EntryKind::message && e.subsystem.starts_with(prefix); });
}

}  // namespace

std::vector<std::string> OSLogging::exportLogs(double sinceSeconds)
{
    const auto entries = exportedEntries(sinceSeconds);
    std::vector<std::string> lines;
    if (!entries)
        return lines;
    lines.reserve(entries->size());
    for (const Entry &e : *entries)
        lines.push_back(exportLine(e));
    return lines;
}

std::string OSLogging::exportText(double sinceSeconds)
{
    const auto entries = exportedEntries(sinceSeconds);
    std::string text;
    if (!entries || entries->empty())
        return text;
    std::size_t size = 0;
    for (const Entry &e : *entries)
        size += e.message.size() + e.subsystem.size() + 48;
    text.reserve(size);
    LineWriter writer(text);
    for (std::size_t i = 0; i < entries->size(); ++i) {
        if (i)
            text += '\n';
        writer.append((*entries)[i]);
    }
    return text;
}

}  // namespace app
