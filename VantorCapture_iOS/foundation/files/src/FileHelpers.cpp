/*
 * Moves files without replacing others, lists folders lazily, and measures or clears them.
 * Failures come back as an absent value, false or a fallback value such as the distant past. A
 * listing opens its folder at once, so a failure to open is known to the caller, and then reads
 * entries only as the caller asks for the next path. Renaming with a kept extension builds the new
 * name and leaves the final refusal of a taken name to the move itself. The capacity functions ask
 * the current platform device and log its errors.
 */
#include <App/Files/FileHelpers.h>

#include <App/Logging/OSLogging.h>
#include <Platform/Device/DeviceState.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace app {

namespace fs = std::filesystem;

namespace {

// Looks at the last path component only; a hidden parent folder does not count.
bool isHidden(const fs::path &p)
{
    const auto name = p.filename().string();
    return !name.empty() && name.front() == '.';
}

// Goes by the name alone and never opens the file. An unknown extension has no type, so such a
// file fails even when everything ("public.item") is asked for.
bool conformsByName(const fs::path &p, const UniformType &type)
{
    const auto t = UniformType::forFilename(p.filename().string());
    return t && t->conforms(type);
}

// A one-level listing of `folder`, keeping the entries `keep` accepts.
std::optional<PathSequence> listOneLevel(const fs::path &folder, EnumerationOptions options,
                                         std::function<bool(const fs::directory_entry &)> keep)
{
    std::error_code ec;
    // Shared because std::function needs a closure that can be copied. Copies of one sequence
    // therefore advance the same walk.
    auto it = std::make_shared<fs::directory_iterator>(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return std::nullopt;
    return PathSequence([it, options, keep = std::move(keep)]() -> std::optional<fs::path> {
        std::error_code ec;
        for (; *it != fs::directory_iterator(); it->increment(ec)) {
            if (ec)
                return std::nullopt;
            const fs::directory_entry entry = **it;
            if (has(options, EnumerationOptions::skipsHiddenFiles) && isHidden(entry.path()))
                continue;
            if (keep(entry)) {
                // Steps on before returning, so the next call starts at a new entry; `entry` is a
                // copy and outlives the step. If the step fails, the walk is set to its end: this
                // path is still delivered and the next call gives none.
                it->increment(ec);
                if (ec)
                    *it = fs::directory_iterator();
                return entry.path();
            }
        }
        return std::nullopt;
    });
}

}  // namespace

// renameat2's no-replace where the file system has it, a hard link and unlink (which
// refuses an existing target too) where it does not.
bool moveItemWithoutReplacing(const fs::path &from, const fs::path &to)
{
    // The kernel checks the target and renames in one step, so a file created there by another
    // process at the same moment is not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these errors lead to the fallback, as they can mean that the flag is not supported.
    // Others, such as EEXIST for a taken name, are final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // Folders cannot be hard-linked, so on this path moving a folder gives false.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    // If the old name cannot be removed, the new one is taken away again, so the item is not left
    // under two names.
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

std::optional<fs::path> moveItemKeepingExtension(const fs::path &at, std::string_view baseName)
{
    // The length 2 is needed: without it the view would end at the NUL and look for "/" only. A
    // NUL inside the name would cut it short in the system calls.
    if (baseName.empty() || baseName == "." || baseName == ".." ||
        baseName.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return std::nullopt;
    fs::path target = at.parent_path() / std::string(baseName);
    // Only the last extension is kept, and it is appended rather than swapped in: "look.cube"
    // renamed to "warm.v2" gives "warm.v2.cube".
    const std::string extension = at.extension().string();  // ".cube", or empty
    if (!extension.empty())
        target += extension;
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as a taken
    // name. Renaming a file to the name it already has ends here too.
    if (fs::exists(fs::symlink_status(target, ec)))
        return std::nullopt;
    if (!moveItemWithoutReplacing(at, target))
        return std::nullopt;
    return target;
}

std::optional<PathSequence> subdirectoryURLs(const fs::path &folder, EnumerationOptions options)
{
    return listOneLevel(folder, options, [](const fs::directory_entry &e) {
        std::error_code ec;
        // is_directory follows links, so the second test is what keeps out links to folders.
        return e.is_directory(ec) && !e.is_symlink(ec);
    });
}

std::optional<PathSequence> fileURLs(const fs::path &folder, const UniformType &type, EnumerationOptions options)
{
    // The type is captured by value, because the listing is walked after this call has returned
    // and the caller's object may be gone.
    return listOneLevel(folder, options, [type](const fs::directory_entry &e) {
        std::error_code ec;
        if (e.is_directory(ec) && !e.is_symlink(ec))
            return false;
        return conformsByName(e.path(), type);
    });
}

std::optional<PathSequence> fileURLs(const fs::path &folder, const UniformType &type, int maxDepth,
                                     bool unlimitedDepth, EnumerationOptions)
{
    std::error_code ec;
    auto it = std::make_shared<fs::recursive_directory_iterator>(folder, fs::directory_options::skip_permission_denied,
                                                                 ec);
    if (ec)
        return std::nullopt;
    return PathSequence([it, type, maxDepth, unlimitedDepth]() -> std::optional<fs::path> {
        std::error_code ec;
        const fs::recursive_directory_iterator end;
        while (*it != end) {
            const fs::directory_entry entry = **it;
            // depth() is 0 for entries directly in the folder. With maxDepth 1, a direct subfolder
            // has level 1 and is entered, while a folder inside it has level 2 and is not.
            const int level = it->depth() + 1;
            const bool folder = entry.is_directory(ec) && !entry.is_symlink(ec);
            if (isHidden(entry.path()) || (folder && !unlimitedDepth && level > maxDepth))
                it->disable_recursion_pending();  // hidden folders are not entered either
            // Decided before the step below, which would enter the folder or move to another
            // entry. The recursion must be switched off before that step as well.
            const bool take = !folder && !isHidden(entry.path()) && conformsByName(entry.path(), type);
            it->increment(ec);
            // A failed step ends the walk, but an entry already accepted is still returned.
            if (ec)
                *it = end;
            if (take)
                return entry.path();
        }
        return std::nullopt;
    });
}

FileDate contentAccessDate(const fs::path &file)
{
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0)
        return kDistantPast;
    using namespace std::chrono;
    // The nanoseconds are cut, not rounded, to whole microseconds: 1,999 ns becomes 1 µs.
    return FileDate(seconds(st.st_atim.tv_sec) + duration_cast<microseconds>(nanoseconds(st.st_atim.tv_nsec)));
}

std::optional<std::int64_t> volumeTotalCapacity(const fs::path &path)
{
    const auto capacities = platform::device::current()->volumeCapacities(path);
    if (!capacities) {
        OSLogging::fileIO().error("Error retrieving storage capacity: {}", capacities.error().description());
        return std::nullopt;
    }
    return capacities->total;
}

std::optional<std::int64_t> volumeAvailableCapacity(const fs::path &path)
{
    // Asked anew on each call, so the total and the available figure come from separate readings
    // and may be slightly out of step.
    const auto capacities = platform::device::current()->volumeCapacities(path);
    if (!capacities) {
        OSLogging::fileIO().error("Error retrieving storage capacity: {}", capacities.error().description());
        return std::nullopt;
    }
    return capacities->availableForImportantUsage;
}

std::uintmax_t folderSize(const fs::path &folder)
{
    std::uintmax_t total = 0;
    std::error_code ec;
    // An error in opening or stepping ends the loop, and the sum reached so far is returned.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Kept apart from `ec`, so one unreadable file is left out without ending the walk.
        std::error_code fileError;
        if (it->is_regular_file(fileError)) {
            const auto size = it->file_size(fileError);
            if (!fileError)
                total += size;
        }
    }
    return total;
}

std::optional<std::int64_t> topLevelFilesSize(const fs::path &folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    std::int64_t total = 0;
    for (const auto &entry : it) {
        if (entry.path().filename().string().starts_with("."))
            continue;
        std::error_code sizeError;
        const auto size = entry.is_regular_file(sizeError) ? entry.file_size(sizeError) : 0;
        // On failure file_size returns the largest possible value, so the error must be checked
        // before the size is added.
        total += sizeError ? 0 : std::int64_t(size);
    }
    return total;
}

bool removeTopLevelFiles(const fs::path &folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    for (const auto &entry : it) {
        if (entry.path().filename().string().starts_with("."))
            continue;
        // Looks at the link itself, so a link to a folder is deleted as a link and the folder
        // behind it stays.
        const auto status = entry.symlink_status(ec);
        if (ec)
            return false;
        // fs::remove also gives false when the entry is already gone, so a file deleted by someone
        // else in the meantime stops the run. Files removed before that point are not restored.
        if (status.type() != fs::file_type::directory && !fs::remove(entry.path(), ec))
            return false;
    }
    return true;
}

}  // namespace app
