/*
 * Keeps one process-wide session slot and a session that records calls in memory. The phone-side
 * calls append to lists or set flags under mutex_, and the watch-side calls change that state and
 * then report it through the delegate. Message data waits in a first-in, first-out queue until
 * answerOldest() takes it out. Delegates and handlers run with mutex_ released, since it is not
 * recursive and they may call back into the session.
 */
#include <Platform/Watch/Session.h>

namespace platform::watch {

namespace {
std::mutex &sharedMutex()
{
    // Allocated once and never destroyed, so the slot and its lock stay usable while other static
    // objects are torn down at exit.
    static std::mutex &mutex = *new std::mutex;
    return mutex;
}
std::shared_ptr<Session> &sharedSession()
{
    static std::shared_ptr<Session> &session = *new std::shared_ptr<Session>;
    return session;
}
}  // namespace

std::shared_ptr<Session> Session::shared()
{
    std::lock_guard lock(sharedMutex());
    return sharedSession();
}

void Session::setShared(std::shared_ptr<Session> session)
{
    std::lock_guard lock(sharedMutex());
    sharedSession() = std::move(session);
}

void RecordingSession::setDelegate(std::weak_ptr<SessionDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<SessionDelegate> RecordingSession::delegate() const
{
    std::lock_guard lock(mutex_);
    // The strong pointer keeps the delegate alive through the caller's report; it is null once the
    // owner has let go.
    return delegate_.lock();
}

void RecordingSession::activate()
{
    std::lock_guard lock(mutex_);
    activateCalled_ = true;
}

bool RecordingSession::activateCalled() const
{
    std::lock_guard lock(mutex_);
    return activateCalled_;
}

ActivationState RecordingSession::activationState() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

bool RecordingSession::isReachable() const
{
    std::lock_guard lock(mutex_);
    // Setting reachable before activation stays hidden: with reachable_ true and state_
    // notActivated this is false, and it turns true once activation completes.
    return reachable_ && state_ == ActivationState::activated;
}

std::expected<void, SessionError> RecordingSession::updateApplicationContext(const Dictionary &context)
{
    std::lock_guard lock(mutex_);
    // A refused update leaves contexts_ as it was, so contexts() lists just the accepted ones.
    if (contextFailure_)
        return std::unexpected(SessionError{*contextFailure_});
    contexts_.push_back(context);
    return {};
}

void RecordingSession::sendMessage(const Dictionary &message)
{
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
}

void RecordingSession::sendMessageData(Bytes data, std::function<void(const Bytes &)> replyHandler,
                                       std::function<void(const SessionError &)> errorHandler)
{
    std::lock_guard lock(mutex_);
    data_.push_back(std::move(data));
    pending_.push_back({std::move(replyHandler), std::move(errorHandler)});
}

void RecordingSession::completeActivation(ActivationState state, std::optional<SessionError> error)
{
    {
        // The state is stored before the report, so a delegate that asks activationState() sees
        // the new one.
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    if (auto d = delegate())
        d->activationDidComplete(*this, state, error);
}

void RecordingSession::setReachable(bool reachable)
{
    {
        std::lock_guard lock(mutex_);
        reachable_ = reachable;
    }
    if (auto d = delegate())
        d->sessionReachabilityDidChange(*this);
}

void RecordingSession::deactivate()
{
    {
        std::lock_guard lock(mutex_);
        state_ = ActivationState::inactive;
    }
    // One strong pointer serves both reports, so the delegate told of inactive is also told of
    // deactivated, even if its owner drops it in between.
    auto d = delegate();
    if (d)
        d->sessionDidBecomeInactive(*this);
    {
        std::lock_guard lock(mutex_);
        state_ = ActivationState::notActivated;
    }
    if (d)
        d->sessionDidDeactivate(*this);
}

void RecordingSession::receive(const Dictionary &message)
{
    if (auto d = delegate())
        d->didReceiveMessage(*this, message);
}

void RecordingSession::failContextUpdates(std::optional<std::string> description)
{
    std::lock_guard lock(mutex_);
    contextFailure_ = std::move(description);
}

std::vector<Dictionary> RecordingSession::contexts() const
{
    std::lock_guard lock(mutex_);
    return contexts_;
}

std::vector<Dictionary> RecordingSession::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<Bytes> RecordingSession::dataSent() const
{
    std::lock_guard lock(mutex_);
    return data_;
}

std::size_t RecordingSession::pendingData() const
{
    std::lock_guard lock(mutex_);
    return pending_.size();
}

bool RecordingSession::answerOldest(bool reply)
{
    Pending oldest;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty())
            return false;
        // Taken out before the handler runs, so a handler may send more data or answer the next
        // entry. The bytes stay in data_.
        oldest = std::move(pending_.front());
        pending_.erase(pending_.begin());
    }
    if (reply) {
        // A null handler is skipped, yet the entry counts as answered and the result is true.
        if (oldest.reply)
            oldest.reply({});
    } else if (oldest.error) {
        oldest.error(SessionError{"The watch is not reachable."});
    }
    return true;
}

}  // namespace platform::watch
