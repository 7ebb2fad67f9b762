#pragma once
// Key-value suites in place of the platform's user defaults: the app group's shared
// suite and each program's standard defaults. A suite maps texts to property-list
// values (Value.h).
//
// FileSuite keeps a suite in one binary property-list file. Several handles, threads
// and processes (the app and its extensions) may use one file at once: every change
// is a read-modify-write under an exclusive lock on "<file>.lock", written to a
// temporary file, flushed and renamed over the old one, so no change is lost and no
// reader sees half a file. Reads notice changes made by other handles at once.
// MemorySuite is the same interface kept in memory, for tests.
// A file that holds entries which cannot be written back (hand-edited: a text that is
// not UTF-8 or holds a NUL, a date out of range) is read without them: a copy of the
// file as it was is kept beside it (the corrupt-file name below), the file is
// rewritten without them and the fault names each dropped key. So one bad entry
// never blocks the changes of every other setting.
// A file that is not a regular file (a folder, a FIFO, a device) is unreadable: it is
// never opened for reading in a way that could block, and changes are refused.
// A writer killed between creating its temporary file and renaming it leaves
// "<file>.tmp-<pid>-<n>": the first access of a FileSuite removes those of
// writers that no longer run.
//
// Thread rules: every member may be called from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <Platform/Defaults/Value.h>

namespace platform::defaults {

using Dictionary = Value::Dictionary;

struct SuiteError {
    enum class Kind : std::uint8_t {
        invalidValue,  // the value or key cannot be stored (not UTF-8, date out of range…)
        unreadable,    // the suite file exists but cannot be read: changes are refused
        writeFailed,   // the file could not be written; the suite is unchanged
    };
    Kind kind;
    std::string detail;

    std::string text() const;
};

// Something that went wrong with a suite file, reported to the suite's fault handler.
struct Fault {
    enum class Kind : std::uint8_t {
        corruptSetAside,  // unreadable contents moved to `setAsidePath`; the suite starts empty
        corruptKept,      // unreadable contents that could not be moved: left in place, changes refused
        unreadable,       // the file could not be read (permissions, I/O)
        writeFailed,      // a change could not be written
        entriesDropped,   // entries that cannot be stored (a text not UTF-8 or with a NUL, a date out
                          // of range) were left out; the file as it was is kept at `setAsidePath`
                          // (empty when no copy could be kept: then changes are refused)
    };
    Kind kind;
    std::filesystem::path path;
    std::filesystem::path setAsidePath;  // corruptSetAside, entriesDropped
    std::string detail;
    std::vector<std::string> droppedKeys;  // entriesDropped: each key, printable ("\xFF" for a bad byte)

    std::string text() const;
};
using FaultHandler = std::function<void(const Fault &)>;

class Suite {
public:
    virtual ~Suite() = default;

    // The value stored under `key`, or none.
    virtual std::optional<Value> object(std::string_view key) const = 0;
    // Every entry.
    virtual Dictionary dictionaryRepresentation() const = 0;
    // Applies `edit` to the entries as one change: under the lock, on the current
    // contents, written once. On failure nothing is changed.
    virtual std::expected<void, SuiteError> update(const std::function<void(Dictionary &)> &edit) = 0;

    // Stores `value` under `key`; none removes the key.
    std::expected<void, SuiteError> set(std::string_view key, std::optional<Value> value);
    std::expected<void, SuiteError> remove(std::string_view key);
    // Stores every entry of `values` in one change.
    std::expected<void, SuiteError> setValues(std::vector<std::pair<std::string, Value>> values);

    // Typed reads: a value of another type reads as absent (no conversion).
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> real(std::string_view key) const;
    std::optional<Data> data(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;
    std::optional<Value::Array> array(std::string_view key) const;
};

class MemorySuite final : public Suite {
public:
    MemorySuite();
    ~MemorySuite() override;

    std::optional<Value> object(std::string_view key) const override;
    Dictionary dictionaryRepresentation() const override;
    std::expected<void, SuiteError> update(const std::function<void(Dictionary &)> &edit) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class FileSuite final : public Suite {
public:
    // A suite kept in `file` (created with its folder at the first change). Nothing is
    // read until the first access. `onFault` hears of corrupt or unreadable files and
    // failed writes; it is called on the thread that met the fault, with no lock held.
    explicit FileSuite(std::filesystem::path file, FaultHandler onFault = {});
    ~FileSuite() override;

    const std::filesystem::path &file() const;

    std::optional<Value> object(std::string_view key) const override;
    Dictionary dictionaryRepresentation() const override;
    std::expected<void, SuiteError> update(const std::function<void(Dictionary &)> &edit) override;

    // Why changes are refused now (the file cannot be read, or damaged contents could
    // not be set aside), or none when they are accepted. Reads the file when needed.
    std::optional<SuiteError> changesRefused() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The app group's container: "$XDG_DATA_HOME/<groupIdentifier>", with
// XDG_DATA_HOME defaulting to "$HOME/.local/share" when unset, empty or relative.
std::filesystem::path appGroupContainer(std::string_view groupIdentifier);
// The file of the suite `suiteName` in a container: "<container>/Preferences/<suiteName>.plist".
std::filesystem::path suiteFile(const std::filesystem::path &container, std::string_view suiteName);

// The name a corrupt suite file is moved to: "<stem>.corrupt-<UTC yyyyMMddTHHmmss.SSSZ>.plist"
// beside it (a further "-2", "-3"… when that name is taken).
std::filesystem::path setAsideName(const std::filesystem::path &file,
                                   std::chrono::system_clock::time_point when, int attempt = 1);

}  // namespace platform::defaults
