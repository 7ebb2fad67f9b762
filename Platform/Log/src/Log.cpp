/*
 * Turns each logged message into an entry that goes first to the spdlog sinks and then to a
 * bounded store in memory, from which it can be read back. Logger::write stamps the entry and
 * escapes control characters once, so both receive the same text. The sinks and the store are
 * separate process-wide objects, each with its own mutex, built on first use and kept until the
 * process ends. The store drops its oldest entries to stay within a count and a byte bound, and
 * reading copies entries out before a caller's filter runs.
 */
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
constexpr std::size_t kDefaultByteCapacity = 16 * 1024 * 1024;
// What an entry costs beyond its texts.
constexpr std::size_t kEntryOverhead = sizeof(Entry);
// Takes 8 bytes in UTF-8, 3 for the ellipsis and 5 for the rest, which append() reserves when it
// shortens a message.
constexpr std::string_view kCut = "…(cut)";

// Must give the same result when an entry is added and when it is dropped, or the store's byte
// total drifts, so a held entry must not be modified.
std::size_t costOf(const Entry &entry)
{
    return kEntryOverhead + entry.message.size() + entry.subsystem.size() + entry.category.size();
}
// One live file and up to three rotated ones of 5 MiB each, so about 20 MiB on disk.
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

    // Builds the whole logger first and swaps it in under the lock, so a concurrent write() uses
    // either the old set or the new one. A file that cannot be opened leaves the console sink
    // working.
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
        // Every line goes to the file as it is logged: a support log needs the lines of
        // a process that is killed or hangs, which a buffer would keep from it (a
        // write per line; the kernel keeps them through a kill -9).
        logger->flush_on(spdlog::level::trace);
        {
            std::lock_guard lock(mutex_);
            logger_ = std::move(logger);
        }
        // Reported after the swap and outside the lock, because the report itself comes back
        // through write(), which locks mutex_.
        if (!failure.empty())
            Logger("com.vantor.log", "sinks").error("cannot open the log file {}: {}", *options.filePath, failure);
    }

    void write(const Entry &entry)
    {
        // The copy keeps this logger alive if configure() replaces it meanwhile, and lets
        // formatting and output run without holding mutex_.
        std::shared_ptr<spdlog::logger> logger;
        {
            std::lock_guard lock(mutex_);
            logger = logger_;
        }
        const auto spdLevel = toSpdlog(entry.level);
        if (!logger->should_log(spdLevel))
            return;
        // The level is spelled out here because toSpdlog() turns notice into warn, which would
        // lose the name.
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

namespace {

// A C1 control (U+0080 to U+009F) starts at `i`: 0xC2 followed by 0x80…0x9F.
bool isC1At(std::string_view text, std::size_t i)
{
    // The length is checked before the second byte is read. The mask keeps the top three bits:
    // 0x85 gives 0x80 and matches, 0xA0 (a no-break space) gives 0xA0 and does not.
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
}

bool isC0OrDelete(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

}  // namespace

std::string escapeControlCharacters(std::string_view text)
{
    std::size_t first = 0;
    while (first < text.size() && !isC0OrDelete(static_cast<unsigned char>(text[first])) && !isC1At(text, first))
        ++first;
    if (first == text.size())
        return std::string(text);
    std::string out(text.substr(0, first));
    for (std::size_t i = first; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (isC0OrDelete(c))
            out += fmt::format("\\x{:02X}", c);
        else if (isC1At(text, i))
            out += fmt::format("\\u{:04X}", static_cast<unsigned char>(text[++i]));
        else
            out += static_cast<char>(c);
    }
    return out;
}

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
    entry.message = escapeControlCharacters(message);
    // The sinks only read the entry, so they come first; append() then takes it over by move.
    sinks().write(entry);
    LogStore::currentProcess().append(std::move(entry));
}

struct LogStore::Impl {
    mutable std::mutex mutex;
    std::deque<Entry> entries;  // oldest first; guarded by mutex
    std::size_t capacity = kDefaultCapacity;
    std::size_t byteCapacity = kDefaultByteCapacity;
    std::size_t bytes = 0;  // costOf() of every entry held
    // Checked by entries() alone; appending goes on while it is false.
    bool available = true;

    // Drops the oldest entries until both bounds hold with `incoming` more bytes.
    void makeRoom(std::size_t incomingEntries, std::size_t incomingBytes)
    {
        // The caller holds the mutex. With capacity 5 and 5 entries held, one incoming makes 6 and
        // drops one; passing zeros just enforces bounds that have been lowered.
        while (!entries.empty() &&
               (entries.size() + incomingEntries > capacity || bytes + incomingBytes > byteCapacity)) {
            bytes -= costOf(entries.front());
            entries.pop_front();
        }
    }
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

// Returns nullopt only when the store is unavailable; no match gives an empty vector. The filter
// sees a snapshot, not entries added while it runs.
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
    if (costOf(entry) > d->byteCapacity) {
        // Alone larger than the whole store: its message is cut to what fits.
        const std::size_t fixed = costOf(entry) - entry.message.size() + kCut.size();
        if (fixed > d->byteCapacity)
            return;
        // With 1000 bytes allowed and 200 fixed, 800 bytes of message remain. The checks above
        // make this smaller than the message's length, so indexing at keep is in range.
        std::size_t keep = d->byteCapacity - fixed;
        while (keep > 0 && (static_cast<unsigned char>(entry.message[keep]) & 0xC0) == 0x80)
            --keep;  // not inside a UTF-8 sequence
        entry.message.resize(keep);
        entry.message += kCut;
    }
    // Measured after any cut and before the move below, which takes the texts out of the entry.
    const std::size_t cost = costOf(entry);
    d->makeRoom(1, cost);
    d->bytes += cost;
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
    d->makeRoom(0, 0);
}

std::size_t LogStore::byteCapacity() const
{
    std::lock_guard lock(d->mutex);
    return d->byteCapacity;
}

void LogStore::setByteCapacity(std::size_t bytes)
{
    std::lock_guard lock(d->mutex);
    d->byteCapacity = bytes;
    d->makeRoom(0, 0);
}

std::size_t LogStore::byteSize() const
{
    std::lock_guard lock(d->mutex);
    return d->bytes;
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
    d->bytes = 0;
}

void configureSinks(const SinkOptions &options)
{
    sinks().configure(options);
}

}  // namespace platform::log
