/*
 * Keeps the set of favorite LUTs in memory and saves it as a JSON array of references relative to
 * the library's roots. A change to the set schedules a store, and a load turns the references back
 * into files that exist. The set and its flags live in a shared State, which lets a scheduled
 * store find out whether its manager is still there. The file lock covers work on disk, not the
 * set itself, so callers must keep changes and stores from overlapping.
 */
#include <App/LutLibrary/LUTFavoritesManager.h>

#include "FileLocks.h"
#include "FileOps.h"

#include <App/Files/FileHelpers.h>
#include <App/Logging/OSLogging.h>
#include <Platform/Dispatch/Dispatch.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace app {

namespace fs = std::filesystem;

std::string encodeFavorites(const std::vector<RelativeLUTFile> &references)
{
    nlohmann::json array = nlohmann::json::array();
    for (const auto &reference : references)
        array.push_back(toJson(reference));
    return array.dump();
}

// One bad element fails the whole list, so a partly read list is never taken for the full one. The
// index goes along for the error: "2" for the third element.
Decoded<std::vector<RelativeLUTFile>> decodeFavorites(std::string_view json)
{
    auto document = parseJson(json);
    if (!document)
        return std::unexpected(document.error());
    if (!document->is_array())
        return std::unexpected(DecodingError{DecodingError::Kind::typeMismatch, "", "expected an array"});
    std::vector<RelativeLUTFile> references;
    references.reserve(document->size());
    for (std::size_t i = 0; i < document->size(); ++i) {
        auto reference = relativeLUTFileFromJson((*document)[i], std::to_string(i));
        if (!reference)
            return std::unexpected(reference.error());
        references.push_back(std::move(*reference));
    }
    return references;
}

struct LUTFavoritesManager::State {
    std::shared_ptr<const LUTFileManager> fileManager;
    std::optional<fs::path> saveDirectory;
    Scheduler schedule;
    std::unordered_set<LUTFile> favorites;
    // Set once a load finds no file or reads one in full. While it is false, store treats a file
    // on disk as unread.
    bool hasLoadedFavorites = false;
    // The file on disk is one this manager wrote (or removed): replacing it loses nothing.
    bool fileIsOwn = false;

    // None without a save directory; load and store then do nothing.
    std::optional<fs::path> file() const
    {
        if (!saveDirectory)
            return std::nullopt;
        return detail::plainPath(*saveDirectory) / kFavoritesFileName;
    }

    void load();
    void store();
};

namespace {

// Keeps the file under the first free ".bak" name; false when it cannot.
bool keepAsBackup(const fs::path &file)
{
    // Tries ".bak", then ".bak.1" up to ".bak.999". Only a taken name (EEXIST) leads to the next
    // try; another error ends the search.
    for (int n = 0; n < 1000; ++n) {
        fs::path backup = file;
        backup += n == 0 ? ".bak" : ".bak." + std::to_string(n);
        if (moveItemWithoutReplacing(file, backup))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Removes what stores cut short left beside the file: the hidden temporary files
// ".<name>.XXXXXX" (six letters or digits) that writeAtomically renames into place.
void removeLeftoverTemporaries(const fs::path &file)
{
    // For "a.json" the prefix is ".a.json.": ".a.json.x1Y2z3" matches, while ".a.json.bak" has
    // three characters after the prefix, not six, and stays.
    const std::string prefix = "." + file.filename().string() + ".";
    std::error_code ec;
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string_view suffix = std::string_view(name).substr(prefix.size());
        if (!std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            continue;
        std::error_code ignored;
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored))
            fs::remove(it->path(), ignored);
    }
}

}  // namespace

void LUTFavoritesManager::State::load()
{
    const auto url = file();
    if (!url || !fileManager)
        return;
    {
        const auto lock = detail::fileLock(*url);
        std::lock_guard guard(*lock);
        // Without the lock this could delete the temporary file of a store that is still running.
        removeLeftoverTemporaries(*url);
    }
    std::error_code ec;
    if (!fs::exists(*url, ec)) {
        // No file means nothing was saved, which counts as a successful load.
        hasLoadedFavorites = true;
        return;
    }
    std::ifstream in(*url, std::ios::binary);
    std::ostringstream contents;
    if (in)
        contents << in.rdbuf();
    // Only bad() signals a read error here; an empty file passes and is left to decodeFavorites.
    if (!in.is_open() || in.bad()) {
        OSLogging::fileIO().error("Failed to load favorites: {}", "the file cannot be read");
        return;
    }
    auto references = decodeFavorites(contents.str());
    // Returning here on a first load leaves hasLoadedFavorites false, and that makes the next
    // store move the file aside instead of overwriting it.
    if (!references) {
        OSLogging::fileIO().error("Failed to load favorites: {}", references.error().description());
        return;
    }
    std::unordered_set<LUTFile> loaded;
    for (const auto &reference : *references) {
        // A reference whose file is missing or leads out of its root is dropped.
        if (auto lut = fileManager->lutFile(reference))
            loaded.insert(std::move(*lut));
    }
    // Replaced only after the whole file was decoded, so a failed load keeps the earlier set.
    favorites = std::move(loaded);
    hasLoadedFavorites = true;
    fileIsOwn = false;
}

void LUTFavoritesManager::State::store()
{
    const auto url = file();
    if (!url || !fileManager)
        return;
    const auto lock = detail::fileLock(*url);
    std::lock_guard guard(*lock);
    std::error_code ec;
    // An unread file may hold favorites that this set lacks, so it is kept under a backup name
    // first. If that fails, the store is given up and the file stays.
    if (!hasLoadedFavorites && !fileIsOwn && fs::exists(fs::symlink_status(*url, ec))) {
        if (!keepAsBackup(*url)) {
            OSLogging::fileIO().error("Failed to store favorites: {}", "the unread favourites file cannot be kept aside");
            return;
        }
        fileIsOwn = true;
    }
    // An empty set is stored as no file at all, which load accepts.
    if (favorites.empty()) {
        fs::remove(*url, ec);
        fileIsOwn = true;
        return;
    }
    fs::create_directories(url->parent_path(), ec);
    if (ec) {
        OSLogging::fileIO().error("Failed to store favorites: {}", ec.message());
        return;
    }
    std::vector<RelativeLUTFile> references;
    references.reserve(favorites.size());
    for (const auto &favorite : favorites) {
        // A favorite outside both library roots has no relative form and is left out.
        if (auto reference = fileManager->relativeLUTFile(favorite))
            references.push_back(std::move(*reference));
    }
    if (const auto error = detail::writeAtomically(*url, encodeFavorites(references)))
        OSLogging::fileIO().error("Failed to store favorites: {}", error.message());
    else
        fileIsOwn = true;
}

LUTFavoritesManager::Scheduler LUTFavoritesManager::mainQueueScheduler()
{
    return [](std::function<void()> block) { platform::dispatch::Queue::main()->async(std::move(block)); };
}

LUTFavoritesManager::LUTFavoritesManager(std::shared_ptr<const LUTFileManager> fileManager,
                                         std::optional<fs::path> saveDirectory, Scheduler schedule)
    : state_(std::make_shared<State>())
{
    state_->fileManager = std::move(fileManager);
    state_->saveDirectory = std::move(saveDirectory);
    state_->schedule = std::move(schedule);
}

bool LUTFavoritesManager::favoritesFileExists() const
{
    const auto url = state_->file();
    std::error_code ec;
    return url && fs::exists(*state_->saveDirectory, ec) && fs::exists(*url, ec);
}

void LUTFavoritesManager::loadFavorites()
{
    state_->load();
}

void LUTFavoritesManager::storeFavorites()
{
    state_->store();
}

void LUTFavoritesManager::scheduleStore()
{
    // A store scheduled by a manager that is gone by then is skipped.
    state_->schedule([weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock())
            state->store();
    });
}

void LUTFavoritesManager::setFavorite(const LUTFile &file, bool isFavorite)
{
    // insert and erase tell whether the set changed; setting a favorite twice schedules only one
    // store.
    if (isFavorite) {
        if (!state_->favorites.insert(file).second)
            return;
    } else if (state_->favorites.erase(file) == 0) {
        return;
    }
    scheduleStore();
}

void LUTFavoritesManager::replaceFavorite(const LUTFile &old, const LUTFile &replacement)
{
    // The mark passes from old to replacement; if old was no favorite, replacement does not become
    // one.
    if (state_->favorites.erase(old) == 0)
        return;
    state_->favorites.insert(replacement);
    scheduleStore();
}

// The reference shows the live set: later changes are visible through it and can invalidate
// iterators.
const std::unordered_set<LUTFile> &LUTFavoritesManager::favorites() const
{
    return state_->favorites;
}

bool LUTFavoritesManager::hasLoadedFavorites() const
{
    return state_->hasLoadedFavorites;
}

std::optional<fs::path> LUTFavoritesManager::favoritesFile() const
{
    return state_->file();
}

}  // namespace app
