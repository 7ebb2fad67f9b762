/*
 * Keeps the settings context as JSON in one file and decides what a push from the app does to it.
 * Reading runs from an existence check through a size-limited read to parsing and decoding, and a
 * failure at any of the later steps becomes an error text that names the file.
 * `publishAppContext()` reads first and writes its snapshot only when no changes are pending.
 */
#include <App/LockScreen/LockedCaptureContextFile.h>
#include <App/LockScreen/LockedCaptureFolders.h>

#include <App/Files/WholeFile.h>
#include <App/Logging/OSLogging.h>
#include <App/Settings/KeyValueStore.h>
#include <Platform/Defaults/Suite.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace app {

namespace fs = std::filesystem;

fs::path lockedCaptureFolder()
{
    return platform::defaults::appGroupContainer(kAppGroupIdentifier) / "LockedCapture";
}

fs::path lockedCaptureContextFile(const fs::path &folder) { return folder / "app-context.json"; }
fs::path lockedCaptureContentFolder(const fs::path &folder) { return folder / "content"; }

std::expected<LockedCaptureIntentContext, std::string> parseLockedCaptureContext(std::string_view text)
{
    // Exactly 4194304 bytes still pass. The limit is repeated here because text can also reach
    // this function without going through `read()`.
    if (text.size() > kMaxContextFileBytes)
        return std::unexpected(fmt::format("the context is {} bytes, more than {}", text.size(), kMaxContextFileBytes));
    auto json = parseJson(text);
    if (!json)
        return std::unexpected(json.error().description());
    auto context = lockedCaptureIntentContextFromJson(*json);
    if (!context)
        return std::unexpected(context.error().description());
    return std::move(*context);
}

FileLockedCaptureAppContextStore::FileLockedCaptureAppContextStore(fs::path file)
    : file_(file.empty() ? lockedCaptureContextFile() : std::move(file))
{
}

std::expected<std::optional<LockedCaptureIntentContext>, std::string> FileLockedCaptureAppContextStore::read()
{
    std::lock_guard lock(mutex_);
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link counts as present and goes
    // on to the reader instead of passing for "no context".
    if (!fs::exists(fs::symlink_status(file_, ec)))
        return std::optional<LockedCaptureIntentContext>{};
    auto text = readWholeFile(file_, kMaxContextFileBytes);
    if (!text)
        return std::unexpected(fmt::format("{}: {}", file_.string(), text.error()));
    auto context = parseLockedCaptureContext(*text);
    if (!context)
        return std::unexpected(fmt::format("{}: {}", file_.string(), context.error()));
    return std::optional<LockedCaptureIntentContext>(std::move(*context));
}

std::expected<void, std::string> FileLockedCaptureAppContextStore::update(const LockedCaptureIntentContext &context)
{
    std::lock_guard lock(mutex_);
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    // Done under the mutex, so one update through this store cannot clear the temporary file of
    // another.
    removeLeftoverTemporaries(file_.parent_path(), ".app-context");  // writes cut short by a kill
    auto written = writeWholeFile(file_, toJson(context).dump(), ".app-context");
    if (!written)
        return std::unexpected(fmt::format("{}: {}", file_.string(), written.error()));
    return {};
}

bool publishAppContext(AppContextTransitioning &tree, LockedCaptureAppContextStore &store)
{
    auto current = store.read();
    // A missing file, a read error and an empty "modified" list all count as nothing pending, and
    // the snapshot is then stored over whatever is there.
    if (current && *current && (*current)->modified && !(*current)->modified->empty())
        return syncFromLockedCaptureContext(tree, store);
    if (auto stored = store.update(tree.makeAppContext()); !stored)
        OSLogging::lockScreen().error("The settings could not go to the locked screen: {}", stored.error());
    // False also when storing failed: the answer tells only whether changes were taken over.
    return false;
}

}  // namespace app
