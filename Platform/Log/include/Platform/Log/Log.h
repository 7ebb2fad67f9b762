#pragma once
// The process's unified log: loggers by subsystem and category, levels, private
// arguments that are redacted, and a bounded in-process store that can be read
// back (the diagnostics export reads it).
//
// Thread rules: every function may be called from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace platform::log {

enum class Level : std::uint8_t {
    undefined = 0,
    debug = 1,
    info = 2,
    notice = 3,  // the unified log's "default" level
    error = 4,
    fault = 5,
};

enum class EntryKind : std::uint8_t { message, activity, signpost };

struct Entry {
    std::chrono::system_clock::time_point date;
    Level level = Level::undefined;
    EntryKind kind = EntryKind::message;
    std::string subsystem;
    std::string category;
    std::uint64_t threadId = 0;
    std::string message;  // composed, private arguments already redacted
};

// Wraps an argument whose value must not reach the log in the clear.
// It is written as "<private>".
template<typename T>
struct Private {
    const T &value;
};
template<typename T>
Private(const T &) -> Private<T>;

// The text that replaces a private argument.
inline constexpr std::string_view kRedacted = "<private>";

// `text` with its control characters written out, so that a logged value can never
// start a line of its own or drive a terminal: line feed, carriage return and tab
// as backslash-n, -r, -t; other C0 controls and DEL as \xNN; the C1 controls
// (U+0080 to U+009F) as \u00NN. Everything else, backslashes included, is kept.
std::string escapeControlCharacters(std::string_view text);

// Every message is stored and written with its control characters escaped
// (escapeControlCharacters): an argument cannot forge a line of the log.
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    const std::string &subsystem() const { return subsystem_; }
    const std::string &category() const { return category_; }

    // Messages use fmt's "{}" placeholders; wrap private arguments in Private{}.
    template<typename... Args>
    void debug(fmt::format_string<Args...> f, Args &&...args) const { write(Level::debug, fmt::format(f, std::forward<Args>(args)...)); }
    template<typename... Args>
    void info(fmt::format_string<Args...> f, Args &&...args) const { write(Level::info, fmt::format(f, std::forward<Args>(args)...)); }
    template<typename... Args>
    void notice(fmt::format_string<Args...> f, Args &&...args) const { write(Level::notice, fmt::format(f, std::forward<Args>(args)...)); }
    template<typename... Args>
    void error(fmt::format_string<Args...> f, Args &&...args) const { write(Level::error, fmt::format(f, std::forward<Args>(args)...)); }
    template<typename... Args>
    void fault(fmt::format_string<Args...> f, Args &&...args) const { write(Level::fault, fmt::format(f, std::forward<Args>(args)...)); }

    // Writes an already composed message.
    void write(Level level, std::string message, EntryKind kind = EntryKind::message) const;

private:
    std::string subsystem_;
    std::string category_;
};

// The log store of the current process: a ring of the most recent entries, bounded
// by their number and by the bytes they hold. An entry larger than the byte bound
// on its own is kept with its message cut to fit.
class LogStore {
public:
    // The store of this process. Never null.
    static LogStore &currentProcess();

    // Entries dated at or after `since` whose subsystem passes `filter`, oldest first.
    // Fails (nullopt) when the store is not available.
    std::optional<std::vector<Entry>> entries(std::chrono::system_clock::time_point since,
                                              const std::function<bool(const Entry &)> &filter = {}) const;

    void append(Entry entry);
    std::size_t capacity() const;
    void setCapacity(std::size_t entries);
    // The bound on the bytes of the entries' texts (message, subsystem, category)
    // plus a fixed cost per entry; and the bytes held now.
    std::size_t byteCapacity() const;
    void setByteCapacity(std::size_t bytes);
    std::size_t byteSize() const;
    // Tests: makes the store refuse to be read, as a platform without access would.
    void setAvailable(bool available);
    void clear();

private:
    LogStore();
    struct Impl;
    Impl *d;
};

// Where entries go besides the store: stderr (the default, warnings and up) and an
// optional rotating file, written through line by line (nothing waits in a buffer).
// Configured once by the program at start-up.
struct SinkOptions {
    Level consoleLevel = Level::error;
    std::optional<std::string> filePath;
};
void configureSinks(const SinkOptions &options);

}  // namespace platform::log

template<typename T>
struct fmt::formatter<platform::log::Private<T>> : fmt::formatter<std::string_view> {
    template<typename Ctx>
    auto format(const platform::log::Private<T> &, Ctx &ctx) const
    {
        return fmt::formatter<std::string_view>::format(platform::log::kRedacted, ctx);
    }
};
