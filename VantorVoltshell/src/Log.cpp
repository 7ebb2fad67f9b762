/*
 * Formats log messages and passes them on to the console and an optional delegate. A line is built
 * on the calling thread, so its time and thread name are the caller's, and is then queued to the
 * main queue, where it is printed and handed to the LogManager. The printing switch affects the
 * console alone; the delegate gets lines either way.
 */
#include <VantorVoltshell/Log.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace voltshell {
namespace {

// Atomic because it can be set on one thread while the main queue reads it. It is read when a line
// is printed, so turning it off also silences lines still queued.
std::atomic<bool> printingOn{true};

std::string_view tagOf(LogType type)
{
    switch (type) {
    case LogType::verbose: return "[VERBOSE]";
    case LogType::debug: return "[DEBUG]";
    case LogType::info: return "[INFO]";
    case LogType::warn: return "[WARN]";
    case LogType::error: return "[ERROR]";
    case LogType::plain: return "";
    }
    return "";
}

// "src/SessionManager.cpp" -> "SessionManager".
std::string fileNameOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Cuts at the first dot, so "a.test.cpp" gives "a". A name that starts with a dot leaves
    // nothing and becomes "$UnknownFile".
    name = name.substr(0, name.find('.'));
    return name.empty() ? std::string("$UnknownFile") : std::string(name);
}

// "void voltshell::SessionManager::openSession(...)" -> "openSession".
std::string_view bareFunctionName(std::string_view function)
{
    // The parameters go first, since their types can hold colons and spaces that would mislead the
    // search from the end.
    function = function.substr(0, function.find('('));
    const auto cut = function.find_last_of(": ");
    return cut == std::string_view::npos ? function : function.substr(cut + 1);
}

std::string timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // Fills a local struct, whereas localtime would share one between threads.
    localtime_r(&t, &local);
    return fmt::format("{:%Y-%m-%d %H:%M:%S}.{:03d}", local, int(ms));
}

void emit(LogType type, std::string_view message, const std::source_location &where)
{
    // Capturing the view is enough, because log() calls the function before it returns. `where`
    // carries the location of the original caller, not of this helper.
    Log::sharedInstance().log(type, [message] { return std::string(message); }, where.file_name(),
                              where.function_name(), where.line());
}

}  // namespace

LogManager &LogManager::shared()
{
    static LogManager manager;
    return manager;
}

void LogManager::setDelegate(std::shared_ptr<LogDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<LogDelegate> LogManager::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_;
}

void LogManager::logMessage(const std::string &message) const
{
    // Works on a copy of the pointer, taken under the lock and used after its release. The
    // delegate stays alive if it is replaced meanwhile, and may itself call setDelegate without a
    // deadlock.
    if (auto d = delegate())
        d->didReceiveLog(message);
}

Log &Log::sharedInstance()
{
    static Log log;
    return log;
}

void Log::setPrinting(bool on) { printingOn = on; }

// Tries the main thread, the thread's own name and the current queue's label in turn; the thread
// handle is the last resort, so the result isn't empty.
std::string Log::threadName()
{
    if (platform::dispatch::MainQueue::isMainThread())
        return "main";
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0])
        return name;
    if (auto queue = platform::dispatch::Queue::current(); queue && !queue->label().empty())
        return queue->label();
    return fmt::format("{}", fmt::ptr(reinterpret_cast<const void *>(pthread_self())));
}

std::string Log::buildLine(LogType type, std::string_view message, std::string_view path, std::string_view function,
                           std::uint32_t line) const
{
    // A message can never start a line of its own or drive a terminal.
    const std::string text = platform::log::escapeControlCharacters(message);
    if (type == LogType::plain)
        return text;
    return fmt::format("[{}] |{}| {}.{} ({}) {}: {}", timestamp(), threadName(), fileNameOf(path),
                       bareFunctionName(function), line, tagOf(type), text);
}

void Log::log(LogType type, const std::function<std::string()> &message, std::string_view path,
              std::string_view function, std::uint32_t line) const
{
    // Everything is copied into one string before queueing, as the views may be gone when the main
    // queue runs.
    std::string built = buildLine(type, message ? message() : std::string(), path, function, line);
    platform::dispatch::Queue::main()->async([built = std::move(built)] {
        if (printingOn)
            std::printf("%s\n", built.c_str());
        LogManager::shared().logMessage(built);
    });
}

void LogDebug(std::string_view message, std::source_location where) { emit(LogType::debug, message, where); }
void LogPlain(std::string_view message, std::source_location where) { emit(LogType::plain, message, where); }
void LogError(std::string_view message, std::source_location where) { emit(LogType::error, message, where); }

// Prints at once on the calling thread and skips the delegate, so its output can appear ahead of
// lines logged earlier.
void consolePrint(std::string_view line)
{
    // The precision is needed because a string_view need not end in a null character.
    if (printingOn)
        std::printf("%.*s\n", int(line.size()), line.data());
}

}  // namespace voltshell
