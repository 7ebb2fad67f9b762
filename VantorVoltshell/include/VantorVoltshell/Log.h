#pragma once
// The battery-case framework's log: one decorated line per message ("[" time "] |"
// thread "| " file "." function " (" line ") " tag ": " message), printed and handed
// to the app's optional LogDelegate on the main queue, in the order the lines were
// built on one thread. Plain lines are the message alone.
//
// Thread rules: lines may be built on any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

namespace voltshell {

enum class LogType : std::uint8_t { verbose, debug, info, warn, error, plain };

class LogDelegate {
public:
    virtual ~LogDelegate() = default;
    virtual void didReceiveLog(const std::string &line) = 0;
};

class LogManager {
public:
    static LogManager &shared();
    // Held strongly.
    void setDelegate(std::shared_ptr<LogDelegate> delegate);
    std::shared_ptr<LogDelegate> delegate() const;
    // Hands `message` to the delegate, if one is installed.
    void logMessage(const std::string &message) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<LogDelegate> delegate_;
};

class Log {
public:
    static Log &sharedInstance();
    static constexpr std::string_view kTimestampPattern = "yyyy-MM-dd HH:mm:ss.SSS";

    // Builds the line now (the message is produced once) and prints it on the main queue.
    void log(LogType type, const std::function<std::string()> &message, std::string_view path,
             std::string_view function, std::uint32_t line) const;
    // The line as log() builds it (no printing).
    std::string buildLine(LogType type, std::string_view message, std::string_view path, std::string_view function,
                          std::uint32_t line) const;
    // "main" on the main thread, else the thread's name, else the dispatch queue's
    // label, else the thread's address.
    static std::string threadName();
    // Whether lines are also printed to standard output (on by default).
    void setPrinting(bool on);

private:
    bool printing_ = true;
};

void LogDebug(std::string_view message, std::source_location where = std::source_location::current());
void LogPlain(std::string_view message, std::source_location where = std::source_location::current());
void LogError(std::string_view message, std::source_location where = std::source_location::current());

// A line the session writes straight to standard output, not through the log.
void consolePrint(std::string_view line);

}  // namespace voltshell
