/*
 * Turns a log call into one line of text and passes it to the platform logger on the main queue.
 * The line is built completely on the calling thread, so its time and thread name describe the
 * caller and not the later write. Callers do not wait for the write, and a line still queued when
 * the process ends may never appear.
 */
#include <VantorCaseConnector/Log.h>

#include <VantorCaseConnector/Environment.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <chrono>
#include <ctime>
#include <pthread.h>

#include <fmt/format.h>

namespace caseconnector {

const char *tag(LogType type)
{
    switch (type) {
    case LogType::verbose: return "[VERBOSE]";
    case LogType::debug: return "[DEBUG]";
    case LogType::info: return "[INFO]";
    case LogType::warning: return "[WARN]";
    case LogType::error: return "[ERROR]";
    }
    return "";
}

namespace {

// The levels do not map one to one by name: verbose becomes notice, warning becomes error and
// error becomes fault. The tag inside the text still shows the original type.
platform::log::Level unifiedLevel(LogType type)
{
    switch (type) {
    case LogType::verbose: return platform::log::Level::notice;
    case LogType::debug: return platform::log::Level::debug;
    case LogType::info: return platform::log::Level::info;
    case LogType::warning: return platform::log::Level::error;
    case LogType::error: return platform::log::Level::fault;
    }
    return platform::log::Level::notice;
}

const platform::log::Logger &handle()
{
    // Never destroyed: pool threads may still log while the process exits.
    static const platform::log::Logger &logger = *new platform::log::Logger(std::string(kMakerIdentifierPrefix) + ".VantorCaseConnector", "connector");
    return logger;
}

std::string timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const auto t = std::chrono::system_clock::to_time_t(now);
    // Taken from the same instant as the seconds so both parts agree. An epoch time of
    // 1700000000007 ms leaves 7, which is padded to 007 below.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    // Lines are formatted on many threads, so the variant that fills a caller's struct is needed;
    // localtime would share one buffer.
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return fmt::format("{}.{:03}", buf, ms);
}

// "void ns::Class::name(args) const" → "name".
std::string_view bareFunction(std::string_view f)
{
    // The arguments go first because they may contain "::" or spaces themselves, which would
    // mislead the two searches from the right.
    if (auto paren = f.find('('); paren != std::string_view::npos)
        f = f.substr(0, paren);
    if (auto colon = f.rfind("::"); colon != std::string_view::npos)
        f = f.substr(colon + 2);
    // Matters for names without a qualifier, where the return type is still in front: "int main"
    // becomes "main".
    if (auto space = f.rfind(' '); space != std::string_view::npos)
        f = f.substr(space + 1);
    return f;
}

}  // namespace

Log &Log::sharedInstance()
{
    static Log instance;
    return instance;
}

std::string Log::threadName()
{
    if (platform::dispatch::MainQueue::isMainThread())
        return "main";
    // Linux keeps at most 15 characters of a thread name, so a long program name shows up
    // shortened. Testing whether the program name starts with the thread name catches that form
    // too.
    char name[64] = {};
    // A thread nobody named carries (the start of) the program's name.
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != '\0' &&
        !std::string_view(program_invocation_short_name).starts_with(name))
        return name;
    if (auto q = platform::dispatch::Queue::current())
        return q->label();
    // Last resort for a thread with neither a name of its own nor a current queue: its handle
    // printed as a pointer still tells live threads apart.
    return fmt::format("{}", static_cast<const void *>(reinterpret_cast<void *>(pthread_self())));
}

std::string Log::formatLine(LogType type, const std::string &message, std::string_view path, std::string_view function, int line)
{
    std::string_view file = path;
    if (auto slash = file.rfind('/'); slash != std::string_view::npos)
        file = file.substr(slash + 1);
    // Cuts at the first dot, so "src/Log.cpp" ends as "Log" and a name like "a.test.cpp" as "a".
    if (auto dot = file.find('.'); dot != std::string_view::npos)
        file = file.substr(0, dot);
    return fmt::format("[{}] |{}| {}.{} ({}) {}: {}", timestamp(), threadName(), file, bareFunction(function), line,
                       tag(type), message);
}

void Log::log(LogType type, const std::string &message, std::string_view path, std::string_view function, int line)
{
    // Must run before the hop to the main queue. Inside the block, timestamp and threadName would
    // describe the main thread, and the path and function views might no longer be valid.
    auto text = formatLine(type, message, path, function, line);
    platform::dispatch::Queue::main()->async(
        [type, text = std::move(text)]() mutable { handle().write(unifiedLevel(type), std::move(text)); });
}

}  // namespace caseconnector
