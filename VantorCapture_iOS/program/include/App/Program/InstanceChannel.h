#pragma once
// One app per user, and the channel over which a later launch hands its links and
// user activities to it.
//
// Which process is the app is decided by a lock, not by who answers: the app holds
// an exclusive lock (flock) on "com.vantor.capture.lock" for its whole life. A
// launch that cannot take the lock never becomes a second app; it hands its
// messages over and exits. Both files live in $XDG_RUNTIME_DIR when that is set,
// otherwise in /tmp/vantor-capture-<uid>, a folder of mode 0700 that must belong
// to the user. The socket and the lock file have mode 0600. A local socket's path
// has room for kMaxSocketPathBytes: a runtime folder too long for the socket's path
// gives way to the /tmp folder, and a longer path is refused (pathTooLong), never
// cut short.
//
// A hand-over is JSON objects, one per line (HandOffLines.h): first
// {"handoff": "<id>"}, then {"url": "…"} or {"activity": {"type": "…",
// "userInfo": {…}}}; an empty line ends it. The running app answers "ok" once it
// has them, "refused" when they are larger than kMaxHandOffBytes, and "denied" at
// once to a process of another user (SO_PEERCRED) or of another program than its own
// (/proc/<pid>/exe), whose messages it never reads; to another program of its own user
// it adds the line "program <its program's path>", so that the launch can say which
// program runs (an older launch reads the first line alone). A
// hand-over sent again after no answer carries the same id, and the app hands on a
// given id's messages only once.
//
// Thread rules: the main thread (it lives on the Qt event loop).

#include <App/Services/OutsideServices.h>

#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;

namespace app {

enum class InstanceChannelError {
    // The fallback folder exists but is not a private folder of this user.
    unsafeDirectory,
    // The folder could not be created.
    noDirectory,
    // Another process listens on the socket, or it cannot be created.
    cannotListen,
    // Another process holds the app's lock: it is the app.
    lockHeld,
    // The lock file cannot be opened or locked.
    cannotLock,
    // The socket's path is longer than a local socket's address holds.
    pathTooLong,
};
const char *text(InstanceChannelError error);

// The most a hand-over may hold, encoded.
inline constexpr std::size_t kMaxHandOffBytes = 64 * 1024;
// The longest path a local socket can have (its address holds 108 bytes, with the
// terminating zero).
inline constexpr std::size_t kMaxSocketPathBytes = 107;

// How long a launch waits for the answer of an app that listens. The app listens early
// in its launch and answers once its event loop runs, after the rest of its launch (the
// window, the camera), which on a slow or loaded machine can take a minute or more.
inline constexpr int kLaunchingAppAnswerMs = 120000;

struct InstanceMessages {
    std::vector<std::string> urls;
    std::vector<UserActivity> activities;
    // Names this hand-over, so that the app takes it once however often it is sent.
    std::string handoffID = newHandoffID();

    bool empty() const { return urls.empty() && activities.empty(); }
    static std::string newHandoffID();
};

// How a hand-over ended.
enum class HandOffResult {
    delivered,  // the running app has the messages
    refused,    // the running app will not take them (too large); sending again will not help
    denied,     // the running app belongs to another user
    otherProgram,  // the running app, of this user, runs another program file (its path is told)
    noAnswer,   // nobody listens, or no answer came in time; the messages may or may not have arrived
};

// The exclusive lock that makes this process the app, held until destroyed.
class InstanceLock {
public:
    // Takes the lock on `file` (created 0600 when missing) without waiting:
    // lockHeld when another process has it.
    static std::expected<InstanceLock, InstanceChannelError> acquire(const std::filesystem::path &file);
    // The lock file beside the socket.
    static std::filesystem::path fileBeside(const std::filesystem::path &socket);

    InstanceLock(InstanceLock &&other) noexcept;
    InstanceLock &operator=(InstanceLock &&other) noexcept;
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

class InstanceChannel {
public:
    // The socket's path for this user.
    static std::expected<std::filesystem::path, InstanceChannelError> defaultSocketPath();
    // The same with the runtime folder (null: unset) and the fallback's parent given:
    // the fallback also when the runtime folder is relative or too long for the socket.
    static std::expected<std::filesystem::path, InstanceChannelError>
    socketPath(const char *runtimeDir, const std::filesystem::path &fallbackParent);

    // Hands the messages (possibly none) to the app listening at `socket`. Messages
    // larger than kMaxHandOffBytes are refused without being sent; a socket path no
    // app can listen at (too long) has no answer, at once. `timeoutMs` bounds the
    // connection and the sending, `answerTimeoutMs` (negative: `timeoutMs`) the wait for
    // the answer, which an app gives once its event loop runs; a connection the app
    // closes meanwhile (it quit) ends the wait at once. With otherProgram,
    // `runningProgram` (when given) receives the running app's program.
    static HandOffResult sendToRunningInstance(const std::filesystem::path &socket,
                                               const InstanceMessages &messages, int timeoutMs = 3000,
                                               int answerTimeoutMs = -1, std::string *runningProgram = nullptr);

    explicit InstanceChannel(std::function<void(const InstanceMessages &)> onMessages);
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel &) = delete;
    InstanceChannel &operator=(const InstanceChannel &) = delete;

    // Listens at `socket`, replacing a stale socket file left by an app that died.
    // A path longer than kMaxSocketPathBytes is refused (pathTooLong).
    std::expected<void, InstanceChannelError> listen(const std::filesystem::path &socket);

private:
    void accept();
    // True the first time `id` is seen (of the most recent hand-overs).
    bool firstTimeSeen(const std::string &id);

    std::unique_ptr<QLocalServer> server_;
    std::function<void(const InstanceMessages &)> onMessages_;
    std::deque<std::string> recentIDs_;
};

}  // namespace app
