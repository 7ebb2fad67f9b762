/*
 * Turns serial ports that match a model table into accessories and runs a byte-stream session over
 * one of them. A port source reports paths to the manager, whose attach() and detach() keep the
 * list and announce changes through the main queue. A session is opened, given a handler, then
 * started; its reader thread polls the port and a wake pipe, stores bytes with their arrival times
 * in a shared State and posts events. Reading drains that State and wakes a reader that held back
 * for room. Session and thread share ownership of the State, so neither depends on the other's
 * lifetime.
 */
#include <Platform/Accessory/Accessory.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Dispatch/Idle.h>
#include <Platform/Dispatch/Latency.h>
#include <Platform/Log/Log.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform::accessory {
namespace {

const log::Logger &logger()
{
    static const log::Logger l("com.vantor.accessory", "session");
    return l;
}

// Termios takes named constants rather than plain numbers. 115200 and any rate not listed end in
// the default, so a model with 250000 is opened at 115200 without an error.
speed_t speedOf(unsigned baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B115200;
    }
}

std::string errnoText(int error) { return std::strerror(error); }

}  // namespace

// Joins the fixed sentence and the detail with a colon, for example "The session is closed" alone,
// or "The accessory does not support the protocol: " followed by the protocol's name, since open()
// puts that name in the detail.
std::string AccessoryError::text() const
{
    std::string base;
    switch (kind) {
    case Kind::unsupportedProtocol: base = "The accessory does not support the protocol"; break;
    case Kind::notConnected: base = "The accessory is not connected"; break;
    case Kind::openFailed: base = "The accessory's port could not be opened"; break;
    case Kind::busy: base = "The accessory's port is in use"; break;
    case Kind::ioError: base = "The accessory's port failed"; break;
    case Kind::closed: base = "The session is closed"; break;
    }
    return detail.empty() ? base : base + ": " + detail;
}

// ---- Accessory

Accessory::Accessory(std::uint32_t connectionID, AccessoryModel model, PortDescription port)
    : connectionID_(connectionID), model_(std::move(model)), port_(std::move(port))
{
}

bool Accessory::supportsProtocol(const std::string &protocol) const
{
    return std::ranges::find(model_.protocolStrings, protocol) != model_.protocolStrings.end();
}

bool Accessory::isConnected() const
{
    std::lock_guard lock(mutex_);
    return connected_;
}

void Accessory::setConnected(bool connected)
{
    std::lock_guard lock(mutex_);
    connected_ = connected;
}

// ---- StaticPortSource

void StaticPortSource::add(PortDescription port)
{
    // The callback is copied under the lock and called after it is released, so a listener may
    // call back into this source, for instance ports(), without deadlocking on the mutex.
    Added added;
    {
        std::lock_guard lock(mutex_);
        // A path appears at most once: adding it again replaces the earlier description. The
        // listener is told in both cases.
        std::erase_if(ports_, [&](const PortDescription &p) { return p.devicePath == port.devicePath; });
        ports_.push_back(port);
        added = added_;
    }
    if (added)
        added(port);
}

// The listener hears of the path even when it was not in the list; the manager's detach() ignores
// paths it does not know.
void StaticPortSource::remove(const std::string &devicePath)
{
    Removed removed;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(ports_, [&](const PortDescription &p) { return p.devicePath == devicePath; });
        removed = removed_;
    }
    if (removed)
        removed(devicePath);
}

std::vector<PortDescription> StaticPortSource::ports()
{
    std::lock_guard lock(mutex_);
    return ports_;
}

// Ports already in the list are not reported here; a listener gets those from ports() and hears
// only of later changes.
void StaticPortSource::start(Added added, Removed removed)
{
    std::lock_guard lock(mutex_);
    added_ = std::move(added);
    removed_ = std::move(removed);
}

void StaticPortSource::stop()
{
    std::lock_guard lock(mutex_);
    added_ = nullptr;
    removed_ = nullptr;
}

// ---- Session

struct Session::State {
    int fd = -1;
    // A self-pipe: the reader polls [0] together with the port, and take() and close() write a
    // byte to [1] to get it out of a poll that has no timeout.
    int wake[2] = {-1, -1};
    std::thread reader;
    std::mutex mutex;
    std::deque<std::uint8_t> received;       // read by the reader, not yet taken
    // One entry per read of the port still (partly) unread: its unread size and when it came.
    struct Arrival {
        std::size_t size;
        dispatch::Clock::TimePoint at;
    };
    // The sizes add up to received.size(). The reader appends to both under one lock and take()
    // shrinks both by the same count, which is what lets the timed read() find where one arrival
    // ends.
    std::deque<Arrival> arrivals;
    std::function<void(StreamEvent)> handler;
    bool eventQueued = false;                // a hasBytesAvailable waits on the main queue
    bool parked = false;                     // the reader waits for room (the buffer is full)
    // Set by start() and cleared by close(). It also gates delivery: events still waiting on the
    // main queue are dropped once it is false.
    std::atomic<bool> open{false};
    std::atomic<bool> ended{false};

    // Takes up to `buffer.size()` bytes, at most `limit`; wakes a parked reader when
    // this made room. Called with `mutex` held.
    std::size_t take(std::span<std::uint8_t> buffer, std::size_t limit);
    // More is waiting and no event says so: one must be posted (marked as queued).
    bool announceRest()
    {
        // Without this, a handler that reads only part of the data would hear nothing more until
        // new bytes came from the port.
        if (received.empty() || eventQueued || !open)
            return false;
        eventQueued = true;
        return true;
    }
};

// Removes bytes from the front and settles the arrival entries to match. With arrivals of 300 and
// 200 bytes, taking 400 removes the first entry and leaves the second with 100, still carrying its
// own time.
std::size_t Session::State::take(std::span<std::uint8_t> buffer, std::size_t limit)
{
    std::size_t n = std::min({buffer.size(), received.size(), limit});
    std::copy_n(received.begin(), n, buffer.begin());
    received.erase(received.begin(), received.begin() + std::ptrdiff_t(n));
    for (std::size_t left = n; left > 0 && !arrivals.empty();) {
        const std::size_t from = std::min(left, arrivals.front().size);
        arrivals.front().size -= from;
        left -= from;
        if (arrivals.front().size == 0)
            arrivals.pop_front();
    }
    if (parked && received.size() < kMaxBuffered && wake[1] >= 0) {
        // Room again: the reader goes back to the port ("r"; close() writes "c").
        parked = false;
        const std::uint8_t room = 'r';
        (void)::write(wake[1], &room, 1);
    }
    return n;
}

Session::Session(std::shared_ptr<Accessory> accessory, std::string protocol, int fd)
    : accessory_(std::move(accessory)), protocol_(std::move(protocol)), state_(std::make_shared<State>())
{
    state_->fd = fd;
}

// The checks on the accessory come before the port is touched. Every failure after the port is
// opened goes through `fail`, which closes it, so no descriptor leaks. The session returned has no
// reader yet; bytes flow once start() is called.
std::expected<std::shared_ptr<Session>, AccessoryError> Session::open(std::shared_ptr<Accessory> accessory,
                                                                       std::string protocol)
{
    if (!accessory || !accessory->supportsProtocol(protocol))
        return std::unexpected(AccessoryError{AccessoryError::Kind::unsupportedProtocol, protocol});
    if (!accessory->isConnected())
        return std::unexpected(AccessoryError{AccessoryError::Kind::notConnected, {}});
    // O_NONBLOCK keeps open() from waiting for a carrier and makes later reads and writes return
    // at once. O_NOCTTY keeps the port from becoming the process's controlling terminal, and
    // O_CLOEXEC keeps it out of programs started from this one.
    const int fd = ::open(accessory->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const auto kind = errno == EBUSY ? AccessoryError::Kind::busy : AccessoryError::Kind::openFailed;
        return std::unexpected(AccessoryError{kind, errnoText(errno)});
    }
    auto fail = [fd](AccessoryError::Kind kind) {
        // Saved first, because close() may change errno and the message would then name the wrong
        // reason.
        const int error = errno;
        ::close(fd);
        return std::unexpected(AccessoryError{kind, errnoText(error)});
    };
    // Nobody else may open the port while the session holds it.
    if (ioctl(fd, TIOCEXCL) != 0)
        return fail(AccessoryError::Kind::busy);
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return fail(AccessoryError::Kind::openFailed);
    // Raw mode turns off echo, line editing, signal characters, newline translation and software
    // flow control, any of which would alter or swallow bytes of a binary protocol.
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, so a missing carrier is not taken as a hang-up;
    // CREAD enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speedOf(accessory->baudRate()));
    cfsetospeed(&tio, speedOf(accessory->baudRate()));
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail(AccessoryError::Kind::openFailed);
    // Whatever waited in the port from before belongs to no session.
    tcflush(fd, TCIOFLUSH);
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<Session>(new Session(std::move(accessory), std::move(protocol), fd));
}

Session::~Session() { close(); }

void Session::setEventHandler(std::function<void(StreamEvent)> handler)
{
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

void Session::post(StreamEvent event) { postTo(state_, event); }

// The block holds only a weak reference, so a queued event does not keep a finished session's
// state alive. Whether the session is open is checked on delivery, not when posting.
void Session::postTo(const std::shared_ptr<State> &state, StreamEvent event)
{
    std::weak_ptr<State> weak = state;
    dispatch::Queue::main()->async([weak, event] {
        auto s = weak.lock();
        if (!s || !s->open)
            return;
        std::function<void(StreamEvent)> handler;
        {
            std::lock_guard lock(s->mutex);
            // Cleared before the handler runs: bytes that arrive while it is running then queue a
            // new event instead of being taken as already announced.
            if (event == StreamEvent::hasBytesAvailable)
                s->eventQueued = false;
            // Copied so that it can be called without the mutex; the handler will usually call
            // read(), which locks it.
            handler = s->handler;
        }
        if (handler)
            handler(event);
    });
}

void Session::start()
{
    // The exchange lets one caller through, so a second start() does not create a second reader.
    if (state_->open.exchange(true) || state_->fd < 0)
        return;
    if (pipe2(state_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        logger().error("no wake pipe for the reader: {}", errnoText(errno));
        post(StreamEvent::errorOccurred);
        return;
    }
    post(StreamEvent::openCompleted);  // the output stream
    post(StreamEvent::openCompleted);  // the input stream
    post(StreamEvent::hasSpaceAvailable);
    // Counted as busy for a quitting app until it has posted its last event and let go
    // of the state, also when close() had to leave it detached.
    state_->reader = dispatch::startCountedThread([state = state_] {
        // The case's bytes go from here to the main queue: a short slice, so that a read
        // woken behind a long-running thread goes on at once (Platform/Dispatch/Latency.h).
        dispatch::useShortSlice();
        std::uint8_t buffer[512];
        // Arrival times leave out the time the reader held back: what waited in the port
        // meanwhile counts as coming right after what came before, so a packet split by
        // the hold is not taken for one the case cut short.
        std::optional<dispatch::Clock::TimePoint> heldSince;
        // The sum of all holds so far. Subtracting it from every later time shifts them all
        // equally, so the gaps between packets after a hold stay true.
        dispatch::Duration held{0};
        // Bytes a read left in the port were there already: the next read does not date
        // them later than that read, however long this thread then waited to run.
        std::optional<dispatch::Clock::TimePoint> leftWaiting;
        for (;;) {
            pollfd fds[2] = {{state->fd, POLLIN, 0}, {state->wake[0], POLLIN, 0}};
            bool holding;
            {
                std::lock_guard lock(state->mutex);
                // The size test and `parked` are set under one lock, so take() cannot make room
                // between the two without seeing that a wake-up is needed.
                holding = state->parked = state->received.size() >= kMaxBuffered;
            }
            if (holding) {
                // With no events requested, poll() still reports a hang-up or error, so a port
                // that goes away ends the reader even during a hold.
                fds[0].events = 0;  // leave the rest in the port until the app reads
                if (!heldSince)
                    heldSince = dispatch::clock()->now();
            } else if (heldSince) {
                held += dispatch::clock()->now() - *heldSince;
                heldSince.reset();
            }
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents) {
                // "r": the app made room; anything else, or a closed session: stop.
                std::uint8_t why[16];
                bool closing = !state->open;
                // The pipe is non-blocking and is emptied completely, since several wake-ups may
                // have piled up and a leftover byte would make the next poll return at once. One
                // byte other than 'r' among them is enough to stop.
                for (ssize_t n; (n = ::read(state->wake[0], why, sizeof why)) > 0;)
                    closing = closing || std::any_of(why, why + n, [](std::uint8_t b) { return b != 'r'; });
                if (closing || !state->open)
                    return;
                // Back to the top, where the buffer's size is looked at again and the hold ended
                // if there is room.
                continue;
            }
            // Data is handled before a hang-up: when both are reported, the remaining bytes are
            // read first and the end is noticed on a later pass.
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(state->fd, buffer, sizeof buffer);
                if (n > 0) {
                    const auto now = dispatch::clock()->now();
                    // With `now` at 10.0 s and 2.0 s held in all, the bytes are dated 8.0 s. If
                    // the previous read was dated 7.9 s and left bytes behind, the smaller value
                    // wins and these are dated 7.9 s too.
                    const auto arrived = leftWaiting ? std::min(*leftWaiting, now - held) : now - held;
                    int waiting = 0;
                    // FIONREAD tells how much is still in the port. If 700 bytes were waiting,
                    // this read takes 512, 188 remain, and the next read inherits this one's time.
                    if (ioctl(state->fd, FIONREAD, &waiting) == 0 && waiting > 0)
                        leftWaiting = arrived;
                    else
                        leftWaiting.reset();
                    bool notify = false, full = false;
                    {
                        std::lock_guard lock(state->mutex);
                        state->received.insert(state->received.end(), buffer, buffer + n);
                        state->arrivals.push_back({std::size_t(n), arrived});
                        // One event stands for any number of reads until it is delivered, so a
                        // fast sender does not flood the main queue.
                        notify = !state->eventQueued;
                        state->eventQueued = true;
                        full = state->received.size() >= kMaxBuffered;
                    }
                    if (full && !heldSince)
                        heldSince = now;  // the hold starts with the read that filled the buffer
                    if (notify)
                        postTo(state, StreamEvent::hasBytesAvailable);
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
            } else if (!(fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
                continue;
            }
            // The port went away (hang-up, read error or end of file).
            state->ended = true;
            // `open` stays true here, so the event passes the check in postTo(), and bytes already
            // buffered can still be read until close().
            postTo(state, StreamEvent::endEncountered);
            return;
        }
    });
}

// Shuts down in a fixed order: refuse events, stop the reader, close the pipe, close the port,
// drop handler and data. A second call finds no thread and descriptors of -1 and has nothing left
// to release, which the destructor relies on after an explicit close().
void Session::close()
{
    state_->open = false;
    if (state_->reader.joinable()) {
        const std::uint8_t closing = 'c';
        (void)::write(state_->wake[1], &closing, 1);
        // A thread cannot join itself, so a close() that runs on the reader detaches it instead;
        // the reader's own reference keeps the state alive until it returns.
        if (state_->reader.get_id() != std::this_thread::get_id())
            state_->reader.join();
        else
            state_->reader.detach();
    }
    {
        // read() may still wake the reader from another thread: not on a closed pipe.
        std::lock_guard lock(state_->mutex);
        for (int &fd : state_->wake) {
            if (fd >= 0)
                ::close(fd);
            // take() tests the write end for this value before it wakes the reader.
            fd = -1;
        }
    }
    if (state_->fd >= 0) {
        ioctl(state_->fd, TIOCNXCL);  // the port outlives the session for whoever opens it next
        ::close(state_->fd);
    }
    state_->fd = -1;
    std::lock_guard lock(state_->mutex);
    state_->handler = nullptr;
    state_->received.clear();
    state_->arrivals.clear();
}

bool Session::isOpen() const { return state_->open && state_->fd >= 0; }

bool Session::hasBytesAvailable() const
{
    std::lock_guard lock(state_->mutex);
    return !state_->received.empty();
}

std::size_t Session::bufferedBytes() const
{
    std::lock_guard lock(state_->mutex);
    return state_->received.size();
}

// Runs across arrival boundaries and fills as much of the buffer as it can. If bytes remain and no
// event is queued, another hasBytesAvailable is posted, so a handler may read once per event.
std::size_t Session::read(std::span<std::uint8_t> buffer)
{
    std::lock_guard lock(state_->mutex);
    const std::size_t n = state_->take(buffer, buffer.size());
    if (state_->announceRest())
        postTo(state_, StreamEvent::hasBytesAvailable);
    return n;
}

std::size_t Session::read(std::span<std::uint8_t> buffer, dispatch::Clock::TimePoint &arrivedAt)
{
    std::lock_guard lock(state_->mutex);
    // Nothing is waiting: the result is 0 and `arrivedAt` keeps the caller's value.
    if (state_->arrivals.empty())
        return 0;
    arrivedAt = state_->arrivals.front().at;
    // Limited to the first entry: with arrivals of 20 and 12 bytes and a 64-byte buffer, one call
    // returns 20 and the next 12. If the buffer is smaller than the entry, the rest comes next
    // time with the same arrival time.
    const std::size_t n = state_->take(buffer, state_->arrivals.front().size);
    if (state_->announceRest())
        postTo(state_, StreamEvent::hasBytesAvailable);
    return n;
}

bool Session::hasSpaceAvailable() const
{
    if (!isOpen())
        return false;
    // A timeout of 0 only asks for the present state and does not wait.
    pollfd fd{state_->fd, POLLOUT, 0};
    return ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLOUT);
}

std::expected<std::size_t, AccessoryError> Session::write(std::span<const std::uint8_t> bytes)
{
    if (!isOpen())
        return std::unexpected(AccessoryError{AccessoryError::Kind::closed, {}});
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(state_->fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // An error after some bytes went out is not reported here; the caller gets the short
        // count, and the error shows when a later call fails on its first write. A full port is no
        // error and ends the loop with what was written.
        if (n < 0 && errno != EAGAIN && written == 0)
            return std::unexpected(AccessoryError{AccessoryError::Kind::ioError, errnoText(errno)});
        break;
    }
    return written;
}

// ---- AccessoryManager

AccessoryManager::AccessoryManager(std::vector<AccessoryModel> models, std::unique_ptr<PortSource> source)
    : models_(std::move(models)),
      source_(std::move(source)),
      connected_(reactive::pipe<std::shared_ptr<Accessory>>()),
      disconnected_(reactive::pipe<std::shared_ptr<Accessory>>())
{
}

// Ports present at creation become accessories right away, without a connect notification.
std::shared_ptr<AccessoryManager> AccessoryManager::make(std::vector<AccessoryModel> models,
                                                         std::unique_ptr<PortSource> source)
{
    auto manager = std::shared_ptr<AccessoryManager>(new AccessoryManager(std::move(models), std::move(source)));
    manager->refresh();
    return manager;
}

AccessoryManager::~AccessoryManager()
{
    if (source_)
        source_->stop();
}

namespace {
std::mutex sharedMutex;
std::shared_ptr<AccessoryManager> sharedManager;
}  // namespace

std::shared_ptr<AccessoryManager> AccessoryManager::shared()
{
    // Held while the manager is made, so two first callers cannot create one each.
    std::lock_guard lock(sharedMutex);
    if (!sharedManager)
        sharedManager = make({}, makeUdevPortSource());
    return sharedManager;
}

// Replaces what later calls to shared() return; code that already holds the earlier manager keeps
// that one.
void AccessoryManager::setShared(std::shared_ptr<AccessoryManager> manager)
{
    std::lock_guard lock(sharedMutex);
    sharedManager = std::move(manager);
}

void AccessoryManager::addModel(AccessoryModel model)
{
    {
        std::lock_guard lock(mutex_);
        models_.push_back(std::move(model));
    }
    // Called after the lock is released, because attach() and refresh() take the same
    // non-recursive mutex.
    refresh();
}

// Brings the list in line with the ports present now, quietly in both directions: new ones are
// attached with notify off, and missing ones are marked disconnected and dropped.
void AccessoryManager::refresh()
{
    if (!source_)
        return;
    const auto ports = source_->ports();
    for (const auto &port : ports)
        attach(port, false);
    // Ports that left while nobody listened leave without a notification.
    std::lock_guard lock(mutex_);
    std::erase_if(accessories_, [&](const std::shared_ptr<Accessory> &a) {
        const bool present = std::ranges::any_of(ports, [&](const PortDescription &p) { return p.devicePath == a->devicePath(); });
        if (!present)
            a->setConnected(false);
        return !present;
    });
}

// Returns the accessory for a port, or null when no model has both its vendor and product
// identifiers. It is called from refresh() and from the source's callback, so the same port may
// come in twice.
std::shared_ptr<Accessory> AccessoryManager::attach(const PortDescription &port, bool notify)
{
    std::shared_ptr<Accessory> accessory;
    {
        std::lock_guard lock(mutex_);
        auto model = std::ranges::find_if(models_, [&](const AccessoryModel &m) {
            return m.vendorId == port.vendorId && m.productId == port.productId;
        });
        if (model == models_.end())
            return nullptr;  // not ours: never claimed
        // A path already in the list gives back the existing object. No connection ID is used up
        // and no second notification goes out.
        for (const auto &a : accessories_) {
            if (a->devicePath() == port.devicePath)
                return a;
        }
        accessory = std::make_shared<Accessory>(nextConnectionID_++, *model, port);
        accessories_.push_back(accessory);
    }
    if (notify) {
        // The input is copied into the block, so delivery does not need the manager to be alive by
        // then.
        auto input = connected_.second;
        dispatch::Queue::main()->async([input, accessory] { input.send(accessory); });
    }
    return accessory;
}

void AccessoryManager::detach(const std::string &devicePath)
{
    std::shared_ptr<Accessory> accessory;
    {
        std::lock_guard lock(mutex_);
        auto it = std::ranges::find_if(accessories_, [&](const auto &a) { return a->devicePath() == devicePath; });
        if (it == accessories_.end())
            return;
        // Keeps the accessory alive past the erase, for the state change and the notification.
        accessory = *it;
        accessories_.erase(it);
    }
    // Set before the notification is queued, so its receivers already see isConnected() as false.
    accessory->setConnected(false);
    auto input = disconnected_.second;
    dispatch::Queue::main()->async([input, accessory] { input.send(accessory); });
}

// Asks the source afresh each time, so the list is current even when nobody has registered for
// notifications.
std::vector<std::shared_ptr<Accessory>> AccessoryManager::connectedAccessories()
{
    refresh();
    std::lock_guard lock(mutex_);
    return accessories_;
}

void AccessoryManager::registerForLocalNotifications()
{
    {
        std::lock_guard lock(mutex_);
        // The count goes up on every call, but only the first of nested registrations starts the
        // source.
        if (registrations_++ > 0 || !source_)
            return;
    }
    // The source is owned by the manager, so callbacks with a strong reference would form a cycle
    // and the manager would never be destroyed. Once it is gone, late reports do nothing.
    std::weak_ptr<AccessoryManager> weak = weak_from_this();
    source_->start(
        [weak](const PortDescription &port) {
            if (auto self = weak.lock())
                self->attach(port, true);
        },
        [weak](const std::string &path) {
            if (auto self = weak.lock())
                self->detach(path);
        });
}

void AccessoryManager::unregisterForLocalNotifications()
{
    {
        std::lock_guard lock(mutex_);
        // With a count of 0 the call returns before the decrement, so an extra unregister cannot
        // push it below zero. After two registrations the first unregister leaves 1 and the source
        // running; the second stops it.
        if (registrations_ == 0 || --registrations_ > 0 || !source_)
            return;
    }
    source_->stop();
}

}  // namespace platform::accessory
