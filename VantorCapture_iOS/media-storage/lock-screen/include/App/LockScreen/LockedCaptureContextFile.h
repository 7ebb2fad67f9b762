#pragma once
// The locked-capture app context as a file: what the app pushes to a capture on the
// locked screen and what that capture hands back ({"settings": {...}, "modified":
// [...]}, see LockScreenSettings.h).
//
// The file is outside input: a file that is not JSON, not an object or larger than
// kMaxContextFileBytes reads as an error and is left as it is; values of unknown
// keys or of another type than their key's are dropped by the decoder (and, for
// "modified", by the settings' applyAppContext). Writes replace the file whole
// (a hidden temporary file beside it, flushed, then renamed).
//
// Thread rules: any thread; one process's reads and writes are serialised, a write
// never leaves a half-written file for another process.

#include <App/Settings/LockScreenSettings.h>

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace app {

inline constexpr std::size_t kMaxContextFileBytes = 4 * 1024 * 1024;

// The context of a file's text; an error text when it is not one.
std::expected<LockedCaptureIntentContext, std::string> parseLockedCaptureContext(std::string_view text);

class FileLockedCaptureAppContextStore final : public LockedCaptureAppContextStore {
public:
    // The app group's file (lockedCaptureContextFile()) unless another is given.
    explicit FileLockedCaptureAppContextStore(std::filesystem::path file = {});

    // None when there is no file.
    std::expected<std::optional<LockedCaptureIntentContext>, std::string> read() override;
    std::expected<void, std::string> update(const LockedCaptureIntentContext &context) override;

    const std::filesystem::path &file() const { return file_; }

private:
    std::filesystem::path file_;
    std::mutex mutex_;
};

// Stores the app's snapshot (`tree.makeAppContext()`) as the context, at launch and
// when the app resigns active. A context that still lists changes made on the
// locked screen is taken over first (syncFromLockedCaptureContext, which then
// stores the snapshot), so a push never overwrites them. Answers whether changes
// were taken over; a failure to store is logged to the lock-screen log.
bool publishAppContext(AppContextTransitioning &tree, LockedCaptureAppContextStore &store);

}  // namespace app
