#include "Platform/Log/Log.h"

#include <deque>
#include <mutex>
#include <utility>

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

namespace platform::log {

namespace {

constexpr std::size_t kDefaultCapacity = 20000;
constexpr std::size_t kRotatingFileSize = 5 * 1024 * 1024;
constexpr std::size_t kRotatingFileCount = 3;

std::uint64_t currentThreadId()
{
    thread_local const std::uint64_t id = static_cast<std::uint64_t>(::gettid());
    return id;
}

spdlog::level::level_enum toSpdlog(Level level)
{
    switch (level) {
    case Level::undefined: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::notice: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
    case Level::fault: return spdlog::level::critical;
    }
    return spdlog::level::trace;
}

std::string_view tag(Level level)
{
    switch (level) {
    case Level::undefined: return "UNDEFINED";
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::notice: return "NOTICE";
    case Level::error: return "ERROR";
    case Level::fault: return "FAULT";
    }
    return "UNKNOWN";
}

// The spdlog logger that mirrors the store to stderr and, when configured, a file.
class Sinks {
public:
    Sinks() { configure(SinkOptions{}); }

    void configure(const SinkOptions &options)
    {
        std::vector<spdlog::sink_ptr> sinks;
        auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        console->set_level(toSpdlog(options.consoleLevel));
        sinks.push_back(std::move(console));
        std::string failure;
        if (options.filePath) {
            try {
                auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                    *options.filePath, kRotatingFileSize, kRotatingFileCount);
                file->set_level(spdlog::level::trace);
                sinks.push_back(std::move(file));
            } catch (const spdlog::spdlog_ex &e) {
                failure = e.what();
            }
        }
        auto logger = std::make_shared<spdlog::logger>("vantor", sinks.begin(), sinks.end());
        logger->set_level(spdlog::level::trace);
        logger->set_pattern("%Y-%m-%dT%H:%M:%S.%f%z %v");
        logger->flush_on(spdlog::level::err);
        {
            std::lock_guard lock(mutex_);
            logger_ = std::move(logger);
        }
        if (!failure.empty())
            Logger("com.vantor.log", "sinks").error("cannot open the log file {}: {}", *options.filePath, failure);
    }

    void write(const Entry &entry)
    {
        std::shared_ptr<spdlog::logger> logger;
        {
            std::lock_guard lock(mutex_);
            logger = logger_;
        }
        const auto spdLevel = toSpdlog(entry.level);
        if (!logger->should_log(spdLevel))
            return;
        const std::string line = fmt::format("[{}] {}:{} [{}]: {}", tag(entry.level), entry.subsystem,
                                             entry.category, entry.threadId, entry.message);
        logger->log(entry.date, spdlog::source_loc{}, spdLevel, line);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<spdlog::logger> logger_;  // guarded by mutex_
};

Sinks &sinks()
{
    // Never destroyed: threads may still log while the process exits.
    static Sinks *const instance = new Sinks;
    return *instance;
}

}  // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem))
    , category_(std::move(category))
{
}

void Logger::write(Level level, std::string message, EntryKind kind) const
{
    Entry entry;
    entry.date = std::chrono::system_clock::now();
    entry.level = level;
    entry.kind = kind;
    entry.subsystem = subsystem_;
    entry.category = category_;
    entry.threadId = currentThreadId();
    entry.message = std::move(message);
    sinks().write(entry);
    LogStore::currentProcess().append(std::move(entry));
}

struct LogStore::Impl {
    mutable std::mutex mutex;
    std::deque<Entry> entries;  // oldest first; guarded by mutex
    std::size_t capacity = kDefaultCapacity;
    bool available = true;
};

LogStore::LogStore()
    : d(new Impl)
{
}

LogStore &LogStore::currentProcess()
{
    // Never destroyed, like the sinks.
    static LogStore *const store = new LogStore;
    return *store;
}

std::optional<std::vector<Entry>> LogStore::entries(std::chrono::system_clock::time_point since,
                                                    const std::function<bool(const Entry &)> &filter) const
{
    std::vector<Entry> result;
    {
        std::lock_guard lock(d->mutex);
        if (!d->available)
            return std::nullopt;
        // Entries are appended in time order unless the wall clock stepped back; scan them all.
        for (const Entry &entry : d->entries) {
            if (entry.date >= since)
                result.push_back(entry);
        }
    }
    // The filter runs unlocked: it may itself log.
    if (filter)
        std::erase_if(result, [&](const Entry &entry) { return !filter(entry); });
    return result;
}

void LogStore::append(Entry entry)
{
    std::lock_guard lock(d->mutex);
    if (d->capacity == 0)
        return;
    while (d->entries.size() >= d->capacity)
        d->entries.pop_front();
    d->entries.push_back(std::move(entry));
}

std::size_t LogStore::capacity() const
{
    std::lock_guard lock(d->mutex);
    return d->capacity;
}

void LogStore::setCapacity(std::size_t entries)
{
    std::lock_guard lock(d->mutex);
    d->capacity = entries;
    while (d->entries.size() > d->capacity)
        d->entries.pop_front();
}

void LogStore::setAvailable(bool available)
{
    std::lock_guard lock(d->mutex);
    d->available = available;
}

void LogStore::clear()
{
    std::lock_guard lock(d->mutex);
    d->entries.clear();
}

void configureSinks(const SinkOptions &options)
{
    sinks().configure(options);
}

}  // namespace platform::log
