#pragma once
// The link to a paired watch, as the phone's companion-link session is shaped: a
// session that is activated once, tells its delegate when activation completes,
// when it becomes inactive and when the watch becomes reachable or not, keeps an
// application context (a dictionary the watch reads when it likes: only the newest
// counts), sends messages and message data, and hands over the watch's messages.
//
// Linux has no paired watch and no watch-link service: `Session::shared()` is null
// unless a session is installed. `RecordingSession` is the deterministic stand-in
// the tests install: it records what the phone sends and lets a test play the
// watch (complete the activation, change reachability, send messages, answer or
// fail message data).
//
// Threads: a session may be called from any thread; a RecordingSession calls its
// delegate on the thread of the test call that causes the report.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::watch {

using Bytes = std::vector<std::uint8_t>;
using Date = std::chrono::system_clock::time_point;
// Property-list values as the link carries them.
using Value = std::variant<bool, std::int64_t, double, std::string, Bytes, std::vector<Bytes>, Date>;
using Dictionary = std::map<std::string, Value>;

enum class ActivationState : std::uint8_t { notActivated = 0, inactive = 1, activated = 2 };

struct SessionError {
    std::string description;
};

class Session;

class SessionDelegate {
public:
    virtual ~SessionDelegate() = default;
    virtual void activationDidComplete(Session &, ActivationState, const std::optional<SessionError> &) {}
    virtual void sessionDidBecomeInactive(Session &) {}
    virtual void sessionDidDeactivate(Session &) {}
    virtual void sessionReachabilityDidChange(Session &) {}
    virtual void didReceiveMessage(Session &, const Dictionary &) {}
};

class Session {
public:
    virtual ~Session() = default;
    virtual void setDelegate(std::weak_ptr<SessionDelegate> delegate) = 0;
    virtual void activate() = 0;
    virtual ActivationState activationState() const = 0;
    virtual bool isReachable() const = 0;
    // Replaces the context the watch reads.
    virtual std::expected<void, SessionError> updateApplicationContext(const Dictionary &context) = 0;
    virtual void sendMessage(const Dictionary &message) = 0;
    // Exactly one of the two handlers is called once (on any thread).
    virtual void sendMessageData(Bytes data, std::function<void(const Bytes &)> replyHandler,
                                 std::function<void(const SessionError &)> errorHandler) = 0;

    // The process's session: none unless one is installed (there is no watch link on
    // Linux). Null removes it.
    static std::shared_ptr<Session> shared();
    static void setShared(std::shared_ptr<Session> session);
};

class RecordingSession final : public Session {
public:
    void setDelegate(std::weak_ptr<SessionDelegate> delegate) override;
    void activate() override;
    ActivationState activationState() const override;
    bool isReachable() const override;
    std::expected<void, SessionError> updateApplicationContext(const Dictionary &context) override;
    void sendMessage(const Dictionary &message) override;
    void sendMessageData(Bytes data, std::function<void(const Bytes &)> replyHandler,
                         std::function<void(const SessionError &)> errorHandler) override;

    // The watch's side.
    bool activateCalled() const;
    void completeActivation(ActivationState state, std::optional<SessionError> error = std::nullopt);
    void setReachable(bool reachable);
    void deactivate();  // becomes inactive, then deactivated
    void receive(const Dictionary &message);
    // The next context updates fail with this text (none: they succeed).
    void failContextUpdates(std::optional<std::string> description);

    std::vector<Dictionary> contexts() const;
    std::vector<Dictionary> messages() const;
    std::vector<Bytes> dataSent() const;
    // Message data sent and not yet answered.
    std::size_t pendingData() const;
    // Answers the oldest pending data: replies, or fails it.
    bool answerOldest(bool reply = true);

private:
    struct Pending {
        std::function<void(const Bytes &)> reply;
        std::function<void(const SessionError &)> error;
    };
    std::shared_ptr<SessionDelegate> delegate() const;
    mutable std::mutex mutex_;
    std::weak_ptr<SessionDelegate> delegate_;                      // guarded
    bool activateCalled_ = false;                                  // guarded
    ActivationState state_ = ActivationState::notActivated;        // guarded
    bool reachable_ = false;                                       // guarded
    std::optional<std::string> contextFailure_;                    // guarded
    std::vector<Dictionary> contexts_, messages_;                  // guarded
    std::vector<Bytes> data_;                                      // guarded
    std::vector<Pending> pending_;                                 // guarded
};

}  // namespace platform::watch
