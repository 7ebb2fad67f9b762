/*
 * Carries the results of a locked-screen session to the app by two routes: captures through the
 * file system, the destination through the instance channel. Captures are written under a
 * dot-named folder, and a last rename publishes them. The destination is parsed from text, packed
 * with an optional preset into an activity and sent, after starting the app program if nobody
 * holds the app's lock. The lock tells whether an app runs and the socket whether it answers yet,
 * so the sending loop uses both.
 */
#include "LockedSession.h"

#include <App/Logging/OSLogging.h>
#include <App/PresetStore/PresetModel.h>
#include <App/Program/InstanceChannel.h>

#include <QUuid>

#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

extern char **environ;

namespace fs = std::filesystem;

namespace app {

std::expected<LockedCameraTransitionDestination, std::string> parseLockedDestination(std::string_view text)
{
    using Kind = LockedCameraTransitionDestination::Kind;
    if (text == "viewfinder")
        return LockedCameraTransitionDestination{Kind::viewfinder};
    if (text == "luts")
        return LockedCameraTransitionDestination{Kind::luts};
    if (text == "presets")
        return LockedCameraTransitionDestination{Kind::presets};
    constexpr std::string_view gallery = "gallery:";
    if (text.starts_with(gallery)) {
        // "gallery:Favorites" loses its 8-character prefix and "Favorites" is looked up. A bare
        // "gallery" has no colon, so it ends at the general error below.
        if (const auto filter = galleryFilterModeFromRawValue(text.substr(gallery.size())))
            return LockedCameraTransitionDestination::gallery(*filter);
        return std::unexpected("no such gallery filter: " + std::string(text.substr(gallery.size())) +
                               " (Camera Roll, Favorites, Videos, Timelapses)");
    }
    return std::unexpected("no such destination: " + std::string(text) +
                           " (viewfinder, luts, presets, gallery:<filter>)");
}

std::expected<UserActivity, std::string> lockedCaptureActivity(const LockedCameraTransitionDestination &destination,
                                                                const std::string &presetName,
                                                                const fs::path &presetsFolder)
{
    UserActivity activity{std::string(kLockedCameraCaptureActivityType), {}};
    const std::string coded = encodeLockedCameraTransitionDestination(destination);
    activity.userInfo[std::string(kTransitionDestinationKey)] = std::vector<std::uint8_t>(coded.begin(), coded.end());
    if (presetName.empty())
        return activity;
    const PresetModel presets(presetsFolder);
    const auto &stored = presets.currentPresets();
    // The match is exact, and the first of several presets with the same name is taken.
    const auto found = std::ranges::find_if(stored, [&](const Preset &p) { return p.name == presetName; });
    if (found == stored.end())
        return std::unexpected("no stored preset " + presetName);
    const auto file = encodePreset(*found);
    if (!file)
        return std::unexpected("the preset " + presetName + " cannot be coded");
    activity.userInfo[std::string(kLockedCapturePresetKey)] = std::vector<std::uint8_t>(file->begin(), file->end());
    return activity;
}

std::expected<LockedContentFolder, std::string> LockedContentFolder::make(const fs::path &contentFolder)
{
    std::error_code error;
    fs::create_directories(contentFolder, error);
    if (error)
        return std::unexpected("cannot make " + contentFolder.string() + ": " + error.message());
    // What a session that did not end left: its captures are complete files.
    for (const auto &entry : fs::directory_iterator(contentFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 2 || name.front() != '.' || !entry.is_directory())
            continue;
        std::error_code renamed;
        // ".A1" becomes "A1". A failure has its own error code and is only logged, so one folder
        // that cannot be renamed does not stop the new session.
        fs::rename(entry.path(), contentFolder / name.substr(1), renamed);
        OSLogging::lockScreen().notice("Content of an unfinished session handed on: {} ({})", name.substr(1),
                                       renamed ? renamed.message() : "done");
    }
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    // Both paths have the same parent, so finish() needs no more than a rename. Nothing exists at
    // the final path until then.
    LockedContentFolder folder(contentFolder / ("." + id), contentFolder / id);
    fs::create_directories(folder.mediaFolder(), error);
    if (!error)
        fs::create_directories(folder.timelapsesFolder(), error);
    if (error)
        return std::unexpected("cannot make " + folder.building_.string() + ": " + error.message());
    return folder;
}

std::expected<bool, std::string> LockedContentFolder::finish()
{
    std::error_code error;
    // A failed check counts as not empty, so the folder is kept and renamed, not deleted. A group
    // folder inside "timelapses" counts as content even if it is empty itself.
    const bool empty = fs::is_empty(mediaFolder(), error) && fs::is_empty(timelapsesFolder(), error);
    if (empty && !error) {
        fs::remove_all(building_, error);
        return false;
    }
    fs::rename(building_, final_, error);
    if (error)
        return std::unexpected("cannot name " + final_.string() + ": " + error.message());
    return true;
}

namespace {

// Whether the app holds its lock: the lock is taken for a moment to tell.
bool appHoldsItsLock(const fs::path &socket)
{
    const auto lock = InstanceLock::acquire(InstanceLock::fileBeside(socket));
    // A lock taken here is released when the local goes out of scope. Only lockHeld means a
    // running app: cannotLock answers false, just as a free lock does.
    return !lock && lock.error() == InstanceChannelError::lockHeld;
}

std::expected<pid_t, std::string> startApp()
{
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::unexpected("cannot find the program: " + error.message());
    std::string path = program.string();
    // Only the program's path is passed, without --locked, so the child does not become another
    // locked session.
    char *argv[] = {path.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // the app outlives this session
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number, so the message is made from that and not from errno.
    if (failed != 0)
        return std::unexpected("cannot start " + path + ": " + std::error_code(failed, std::generic_category()).message());
    return pid;
}

}  // namespace

std::expected<long, std::string> handLockedActivityToApp(const UserActivity &activity)
{
    const auto socket = InstanceChannel::defaultSocketPath();
    if (!socket)
        return std::unexpected(std::string(text(socket.error())));
    // Built once, before the loop, so that each retry carries the same handoffID. If the app
    // handled the activity but its answer came too late, it knows the id again and answers "ok"
    // without handling it twice.
    InstanceMessages messages;
    messages.activities.push_back(activity);
    // Long enough for an app that is starting up to begin listening.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Also guards against a second start: once it holds a process id, later rounds only wait for
    // the lock to be taken.
    long started = 0;
    // The time is checked between rounds only. A send begun at 29 seconds may run past 30, by up
    // to 3 seconds to connect, 3 to write and then the wait for the answer.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!appHoldsItsLock(*socket)) {
            if (started == 0) {
                const auto pid = startApp();
                if (!pid)
                    return std::unexpected(pid.error());
                started = *pid;
            }
        } else {
            switch (InstanceChannel::sendToRunningInstance(*socket, messages, 3000, kLaunchingAppAnswerMs)) {
            case HandOffResult::delivered: return started;
            case HandOffResult::denied:
            case HandOffResult::otherProgram: return std::unexpected(std::string("the app denied it"));
            case HandOffResult::refused: return std::unexpected(std::string("the app refused it"));
            // Leaves the switch, not the loop: an app can hold its lock before it listens, so the
            // send is tried again after the pause.
            case HandOffResult::noAnswer: break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return std::unexpected(std::string("the app did not answer"));
}

}  // namespace app
