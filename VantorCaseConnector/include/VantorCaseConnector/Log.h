#pragma once
// The connector's own log: five levels, one line format
// "[yyyy-MM-dd HH:mm:ss.SSS] |thread| File.function (line) [LEVEL]: message",
// written to the unified log (subsystem "<prefix>.VantorCaseConnector") on the main queue.
//
// Thread rules: call from any thread. The line (and the message, evaluated once) is
// made on the calling thread; it is written later, on the main queue, in call order.

#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace caseconnector {

enum class LogType { verbose = 0, debug = 1, info = 2, warning = 3, error = 4 };
const char *tag(LogType type);

class Log {
public:
    static Log &sharedInstance();
    void log(LogType type, const std::string &message, std::string_view path, std::string_view function, int line);
    // The thread's label: "main", the thread's name, the running queue's label, or its address.
    static std::string threadName();
    // The line as it is written (without the hand-over to the unified log).
    static std::string formatLine(LogType type, const std::string &message, std::string_view path,
                                  std::string_view function, int line);

private:
    Log() = default;
};

namespace detail {
template<typename M>
std::string messageText(M &&message)
{
    if constexpr (std::is_invocable_v<M>) {
        return messageText(message());
    } else if constexpr (std::is_convertible_v<M, std::string_view>) {
        return std::string(std::string_view(message));
    } else {
        std::ostringstream s;
        s << message;
        return s.str();
    }
}
template<typename M>
void logAt(LogType type, M &&message, const std::source_location &where)
{
    Log::sharedInstance().log(type, messageText(std::forward<M>(message)), where.file_name(), where.function_name(),
                              int(where.line()));
}
}  // namespace detail

// The message may be a value or a callable producing one (evaluated exactly once).
template<typename M>
void LogVerbose(M &&message, std::source_location where = std::source_location::current())
{
    detail::logAt(LogType::verbose, std::forward<M>(message), where);
}
template<typename M>
void LogDebug(M &&message, std::source_location where = std::source_location::current())
{
    detail::logAt(LogType::debug, std::forward<M>(message), where);
}
template<typename M>
void LogInfo(M &&message, std::source_location where = std::source_location::current())
{
    detail::logAt(LogType::info, std::forward<M>(message), where);
}
template<typename M>
void LogWarn(M &&message, std::source_location where = std::source_location::current())
{
    detail::logAt(LogType::warning, std::forward<M>(message), where);
}
template<typename M>
void LogError(M &&message, std::source_location where = std::source_location::current())
{
    detail::logAt(LogType::error, std::forward<M>(message), where);
}

}  // namespace caseconnector
