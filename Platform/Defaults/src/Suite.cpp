/*
 * Turns typed reads and writes of named settings into two operations that a concrete suite
 * supplies: object() fetches one value, and update() runs an edit on the whole dictionary. The
 * typed getters filter by type what object() returns, while set, remove and setValues wrap their
 * change in an edit. MemorySuite implements both over a mutex-guarded dictionary. The other
 * functions word errors and compute, without touching the disk, where suite files and set-aside
 * copies go.
 */
#include <Platform/Defaults/Suite.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include <Platform/Defaults/PropertyList.h>

namespace platform::defaults {

// An invalidValue with detail "x" reads "value cannot be stored: x"; an empty detail leaves out
// the colon.
std::string SuiteError::text() const
{
    std::string_view what;
    switch (kind) {
    case Kind::invalidValue: what = "value cannot be stored"; break;
    case Kind::unreadable: what = "suite file cannot be read; changes are refused"; break;
    case Kind::writeFailed: what = "suite file could not be written"; break;
    }
    return detail.empty() ? std::string(what) : fmt::format("{}: {}", what, detail);
}

std::string Fault::text() const
{
    switch (kind) {
    case Kind::corruptSetAside:
        return fmt::format("Corrupt settings file {} moved to {} ({}); starting with defaults",
                           path.string(), setAsidePath.string(), detail);
    case Kind::corruptKept:
        return fmt::format("Corrupt settings file {} could not be moved aside ({}); it is left in place "
                           "and changes are refused", path.string(), detail);
    case Kind::unreadable:
        return fmt::format("Settings file {} cannot be read ({}); changes are refused", path.string(), detail);
    case Kind::writeFailed:
        return fmt::format("Settings file {} could not be written ({})", path.string(), detail);
    case Kind::entriesDropped:
        // An empty setAsidePath is the sign that no copy exists, so whoever builds this fault must
        // leave it empty in that case.
        if (setAsidePath.empty())
            return fmt::format("Settings file {} holds values that cannot be stored, read without them: {}; no copy "
                               "of the file could be kept, so changes are refused",
                               path.string(), detail);
        return fmt::format("Settings file {} held values that cannot be stored, dropped {}; the file as it was is "
                           "kept as {}",
                           path.string(), detail, setAsidePath.string());
    }
    return detail;
}

std::expected<void, SuiteError> Suite::set(std::string_view key, std::optional<Value> value)
{
    // The edit moves out of value through a reference, so update() must run it before returning
    // and at most once.
    return update([&](Dictionary &entries) {
        if (value)
            entries.insert_or_assign(std::string(key), std::move(*value));
        else if (auto it = entries.find(key); it != entries.end())
            entries.erase(it);
    });
}

std::expected<void, SuiteError> Suite::remove(std::string_view key)
{
    return set(key, std::nullopt);
}

// One update() covers the whole batch, and later pairs overwrite earlier ones: {a, 1}, {a, 2}
// leaves a = 2. The edit moves the pairs out, so it can run just once.
std::expected<void, SuiteError> Suite::setValues(std::vector<std::pair<std::string, Value>> values)
{
    return update([&](Dictionary &entries) {
        for (auto &[key, value] : values)
            entries.insert_or_assign(std::move(key), std::move(value));
    });
}

std::optional<std::string> Suite::string(std::string_view key) const
{
    auto v = object(key);
    // Copied out, because v is a local and its text goes with it.
    if (v && v->string())
        return *v->string();
    return std::nullopt;
}

// A stored false comes back as an engaged optional, so callers test has_value() to tell it from a
// missing key or another type.
std::optional<bool> Suite::boolean(std::string_view key) const
{
    auto v = object(key);
    return v ? v->boolean() : std::nullopt;
}

// The type must match exactly: an entry holding the real 2.0 gives nothing here, and the integer 2
// gives nothing from real().
std::optional<std::int64_t> Suite::integer(std::string_view key) const
{
    auto v = object(key);
    return v ? v->integer() : std::nullopt;
}

std::optional<double> Suite::real(std::string_view key) const
{
    auto v = object(key);
    return v ? v->real() : std::nullopt;
}

std::optional<Data> Suite::data(std::string_view key) const
{
    auto v = object(key);
    if (v && v->data())
        return *v->data();
    return std::nullopt;
}

std::optional<Date> Suite::date(std::string_view key) const
{
    auto v = object(key);
    return v ? v->date() : std::nullopt;
}

std::optional<Value::Array> Suite::array(std::string_view key) const
{
    auto v = object(key);
    if (v && v->array())
        return *v->array();
    return std::nullopt;
}

// MemorySuite ---------------------------------------------------------------

struct MemorySuite::Impl {
    mutable std::mutex mutex;
    Dictionary entries;  // guarded by mutex
};

MemorySuite::MemorySuite() : d(std::make_unique<Impl>()) {}
MemorySuite::~MemorySuite() = default;

std::optional<Value> MemorySuite::object(std::string_view key) const
{
    std::lock_guard lock(d->mutex);
    if (auto it = d->entries.find(key); it != d->entries.end())
        return it->second;
    return std::nullopt;
}

Dictionary MemorySuite::dictionaryRepresentation() const
{
    std::lock_guard lock(d->mutex);
    return d->entries;
}

// Works on a copy that replaces entries at the end, so a refused or throwing edit leaves them as
// they were. The mutex is held while edit runs and is not recursive: edit must not call back into
// this suite.
std::expected<void, SuiteError> MemorySuite::update(const std::function<void(Dictionary &)> &edit)
{
    std::lock_guard lock(d->mutex);
    Dictionary next = d->entries;
    edit(next);
    // The same values a file could hold, so that tests meet the same refusals.
    if (auto encoded = encodeBinaryPropertyList(Value(next)); !encoded)
        return std::unexpected(SuiteError{SuiteError::Kind::invalidValue, encoded.error().text()});
    d->entries = std::move(next);
    return {};
}

// Paths ---------------------------------------------------------------------

std::filesystem::path appGroupContainer(std::string_view groupIdentifier)
{
    std::filesystem::path base;
    // An XDG_DATA_HOME that is unset, empty or relative is passed over, as the XDG base directory
    // rules ask.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char *home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : "/") / ".local" / "share";
    }
    return base / std::string(groupIdentifier);
}

std::filesystem::path suiteFile(const std::filesystem::path &container, std::string_view suiteName)
{
    // Appended as text, because replace_extension() would cut a dotted name: group.test has to
    // give group.test.plist, not group.plist.
    return container / "Preferences" / (std::string(suiteName) + ".plist");
}

std::filesystem::path setAsideName(const std::filesystem::path &file, std::chrono::system_clock::time_point when,
                                   int attempt)
{
    // 5006 ms splits into 5 s and 006 ms, so the stamp ends in T000005.006Z. UTC keeps names in
    // time order across zone changes.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    std::string stamp = fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000);
    // Two files set aside in the same millisecond share a stamp; attempt 2 adds "-2" to keep them
    // apart.
    if (attempt > 1)
        stamp += fmt::format("-{}", attempt);
    const std::string name = file.filename().string();
    // stem() drops the last extension alone, so group.test.plist becomes
    // group.test.corrupt-STAMP.plist.
    if (file.extension() == ".plist")
        return file.parent_path() / fmt::format("{}.corrupt-{}.plist", file.stem().string(), stamp);
    return file.parent_path() / fmt::format("{}.corrupt-{}", name, stamp);
}

}  // namespace platform::defaults
