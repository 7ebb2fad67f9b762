#pragma once
// File and folder helpers: renaming a file in place while keeping its extension,
// lazy listings of subfolders and of files of a content type, a file's last access
// date and its volume's capacities. None of them throws.
//
// Thread rules: no shared state; a listing belongs to the one caller that walks it.

#include <App/Files/UniformType.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace app {

enum class EnumerationOptions : unsigned {
    none = 0,
    skipsSubdirectoryDescendants = 1,
    skipsPackageDescendants = 2,  // no packages here: accepted and ignored
    skipsHiddenFiles = 4,         // names starting with "."
};
constexpr EnumerationOptions operator|(EnumerationOptions a, EnumerationOptions b)
{
    return EnumerationOptions(unsigned(a) | unsigned(b));
}
constexpr bool has(EnumerationOptions set, EnumerationOptions option)
{
    return (unsigned(set) & unsigned(option)) != 0;
}

// A lazy, single-pass sequence of paths read from a directory walk as it goes.
class PathSequence {
public:
    using Next = std::function<std::optional<std::filesystem::path>()>;
    explicit PathSequence(Next next) : next_(std::move(next)) {}

    // The next path; none when the walk is over.
    std::optional<std::filesystem::path> next() { return next_ ? next_() : std::nullopt; }

    class iterator {
    public:
        using value_type = std::filesystem::path;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(PathSequence *s) : s_(s) { ++*this; }
        const std::filesystem::path &operator*() const { return *current_; }
        iterator &operator++()
        {
            current_ = s_->next();
            if (!current_)
                s_ = nullptr;
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const iterator &o) const { return s_ == o.s_; }

    private:
        PathSequence *s_ = nullptr;
        std::optional<std::filesystem::path> current_;
    };
    iterator begin() { return iterator(this); }
    iterator end() { return {}; }

private:
    Next next_;
};

// Moves an item to `to`, never replacing anything there (false then, nothing moved).
bool moveItemWithoutReplacing(const std::filesystem::path &from, const std::filesystem::path &to);

// Renames the file to `baseName` plus its extension, in the same folder ("look.cube"
// to "warm" gives "warm.cube"). Absent, with nothing changed, when a file of that
// name exists (it is never replaced), when the base name is not a plain file name
// (empty, ".", "..", or with "/"), or when the move fails.
std::optional<std::filesystem::path> moveItemKeepingExtension(const std::filesystem::path &at,
                                                              std::string_view baseName);

// The folder's direct subfolders (symbolic links are not followed). Absent when
// the folder cannot be listed.
std::optional<PathSequence> subdirectoryURLs(const std::filesystem::path &folder,
                                             EnumerationOptions options = EnumerationOptions::none);

// Files directly in the folder whose content type conforms to `type`.
std::optional<PathSequence> fileURLs(const std::filesystem::path &folder, const UniformType &type,
                                     EnumerationOptions options = EnumerationOptions::none);

// Files at any depth up to `maxDepth` levels of subfolders (1: the folder's files
// and those of its direct subfolders), or at any depth when `unlimitedDepth`, whose
// content type conforms to `type`. Hidden files and folders are always skipped.
std::optional<PathSequence> fileURLs(const std::filesystem::path &folder, const UniformType &type, int maxDepth,
                                     bool unlimitedDepth, EnumerationOptions options = EnumerationOptions::none);

// File dates, to the microsecond (a range that reaches the distant past).
using FileDate = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
// The platform's distant past (0001-01-01T00:00:00Z).
inline constexpr FileDate kDistantPast{std::chrono::seconds(-62135596800)};

// When the file's content was last read; the distant past when it cannot be read.
FileDate contentAccessDate(const std::filesystem::path &file);
// The total and available bytes of the volume holding `path`; absent when unreadable.
// The bytes of the regular files under `folder` (links not followed, unreadable
// entries skipped); 0 for a missing folder.
std::uintmax_t folderSize(const std::filesystem::path &folder);
// A caches folder: the bytes of its top-level files, hidden ones and sub-folders (with
// what they hold) left out, an unreadable size counting 0; absent when the folder
// cannot be listed.
std::optional<std::int64_t> topLevelFilesSize(const std::filesystem::path &folder);
// Deletes the folder's top-level entries that are not folders (hidden ones stay),
// stopping at the first that cannot be read or deleted (false then, and when the
// folder cannot be listed).
bool removeTopLevelFiles(const std::filesystem::path &folder);

std::optional<std::int64_t> volumeTotalCapacity(const std::filesystem::path &path);
std::optional<std::int64_t> volumeAvailableCapacity(const std::filesystem::path &path);

}  // namespace app
