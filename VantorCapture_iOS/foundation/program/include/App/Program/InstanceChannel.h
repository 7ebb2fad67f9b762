#pragma once
// The channel over which a second launch hands its links and user activities to
// the app that is already running, then exits. It is a local socket private to
// the user: in $XDG_RUNTIME_DIR when that is set, otherwise in /tmp/vantor-capture-<uid>,
// a folder of mode 0700 that must belong to the user. The socket file has mode 0600.
//
// Messages are JSON objects, one per line: {"url": "…"} or
// {"activity": {"type": "…", "userInfo": {…}}}; an empty line ends them and the
// running app answers "ok".
//
// Thread rules: the main thread (it lives on the Qt event loop).

#include <App/Services/OutsideServices.h>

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
};
const char *text(InstanceChannelError error);

struct InstanceMessages {
    std::vector<std::string> urls;
    std::vector<UserActivity> activities;
    bool empty() const { return urls.empty() && activities.empty(); }
};

class InstanceChannel {
public:
    // The socket's path for this user.
    static std::expected<std::filesystem::path, InstanceChannelError> defaultSocketPath();
    // The same with the runtime folder (null: unset) and the fallback's parent given.
    static std::expected<std::filesystem::path, InstanceChannelError>
    socketPath(const char *runtimeDir, const std::filesystem::path &fallbackParent);

    // Hands the messages (possibly none) to the app listening at `socket`. True when
    // a running app took them; false when none is listening.
    static bool sendToRunningInstance(const std::filesystem::path &socket, const InstanceMessages &messages,
                                      int timeoutMs = 3000);

    explicit InstanceChannel(std::function<void(const InstanceMessages &)> onMessages);
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel &) = delete;
    InstanceChannel &operator=(const InstanceChannel &) = delete;

    // Listens at `socket`, replacing a stale socket file left by an app that died.
    std::expected<void, InstanceChannelError> listen(const std::filesystem::path &socket);

private:
    void accept();
    std::unique_ptr<QLocalServer> server_;
    std::function<void(const InstanceMessages &)> onMessages_;
};

}  // namespace app
