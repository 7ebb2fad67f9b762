// xdg-desktop-portal's Camera interface over sdbus-c++.
//
// AccessCamera answers at once with the object path of a Request; the user's answer
// comes later as that Request's Response signal (0 granted, 1 cancelled, 2 refused).
// The path is /org/freedesktop/portal/desktop/request/SENDER/TOKEN for the token the
// caller passes as "handle_token" (portals before 0.9 chose their own path). Every
// Response the portal sends is listened for before the call is made and kept until
// the returned path is known, so an answer that overtakes the call's reply (an old
// portal, or one that answers from the user's earlier decision) is not lost.
//
// The session bus may go away under the connection (the session ends, its daemon
// crashes): the question then open fails, and the next use connects again.
#include <Platform/Input/CameraPermission.h>

#include <Platform/DBus/EventLoop.h>
#include <Platform/Dispatch/Idle.h>
#include <Platform/Log/Log.h>

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace platform::input {
namespace {

constexpr const char *kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char *kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char *kCameraInterface = "org.freedesktop.portal.Camera";
constexpr const char *kRequestInterface = "org.freedesktop.portal.Request";
constexpr std::string_view kRequestPathPrefix = "/org/freedesktop/portal/desktop/request/";
// The call only hands out the request; the user's answer has no time limit.
constexpr auto kCallTimeout = std::chrono::seconds(30);
constexpr auto kCloseTimeout = std::chrono::seconds(5);

const log::Logger &logger()
{
    static const log::Logger &l = *new log::Logger("com.vantor.platform", "input.portal");
    return l;
}

// The caller's unique name as a path element: ":1.42" → "1_42".
std::string senderElement(const std::string &uniqueName)
{
    std::string element;
    for (char c : uniqueName)
        if (c != ':')
            element.push_back(c == '.' ? '_' : c);
    return element;
}

// Unique within the process and not guessable from outside it.
std::string newToken()
{
    static std::atomic<std::uint32_t> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    return "vantor_camera_" + std::to_string(++counter) + "_" + std::to_string(random());
}

PortalError errorOf(const sdbus::Error &e)
{
    const auto &name = e.getName();
    if (name == "org.freedesktop.DBus.Error.Disconnected")  // the bus went during the call
        return {PortalError::Kind::noBus, name + ": " + e.getMessage()};
    const bool absent = name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                        name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
                        name == "org.freedesktop.DBus.Error.UnknownMethod" ||
                        name == "org.freedesktop.DBus.Error.UnknownInterface" ||
                        name == "org.freedesktop.DBus.Error.UnknownObject" ||
                        name == "org.freedesktop.DBus.Error.UnknownProperty";
    return {absent ? PortalError::Kind::noPortal : PortalError::Kind::refused, name + ": " + e.getMessage()};
}

PortalAnswer answerOf(std::uint32_t response)
{
    switch (response) {
    case 0: return PortalAnswer::granted;
    case 1: return PortalAnswer::cancelled;
    case 2: return PortalAnswer::denied;
    default: return PortalAnswer::failed;
    }
}

void answerOnAThreadOfItsOwn(std::vector<std::function<void(PortalAnswer)>> callers, PortalAnswer answer)
{
    if (callers.empty())
        return;
    dispatch::startCountedThread([callers = std::move(callers), answer] {
        for (const auto &caller : callers)
            if (caller)
                caller(answer);
    }).detach();
}

}  // namespace

struct PortalCameraPermission::Impl : std::enable_shared_from_this<Impl> {
    struct Response {
        std::string sender, path;
        std::uint32_t code;
    };

    // One connection to the session bus with what listens on it. Destroyed in reverse
    // order: the loop stops (no handler runs any more), then the matches, then the
    // connection. A caller holds it for as long as it calls through it.
    struct Connection {
        std::unique_ptr<sdbus::IConnection> bus;
        sdbus::Slot responses, ownerChanges;
        std::unique_ptr<dbus::EventLoop> loop;
    };

    explicit Impl(std::optional<std::string> address) : busAddress(std::move(address)) {}
    ~Impl()
    {
        // Stops the bus thread before the members its handlers use go. Never runs on
        // the bus thread: its handlers hold no reference to this object, and a call
        // through the connection holds this object.
        connection.reset();
    }

    // The bus is called without `mutex` held: its thread holds the bus's own lock
    // while a handler takes `mutex`, so the other order could deadlock.
    std::expected<std::shared_ptr<Connection>, PortalError> connect()
    {
        std::lock_guard connecting(connectMutex);
        std::shared_ptr<Connection> lost;  // let go of outside `mutex`: its loop is joined
        {
            std::lock_guard lock(mutex);
            if (connection && !connection->loop->isLost())
                return connection;
            lost = std::move(connection);
        }
        try {
            auto made = std::make_shared<Connection>();
            made->bus = busAddress ? sdbus::createSessionBusConnectionWithAddress(*busAddress)
                                   : sdbus::createSessionBusConnection();
            made->responses = made->bus->addMatch(
                std::string("type='signal',interface='") + kRequestInterface + "',member='Response'",
                [this](sdbus::Message &message) {
                    std::uint32_t code = 0;
                    message >> code;
                    responseArrived({message.getSender(), message.getPath(), code});
                });
            made->ownerChanges = made->bus->addMatch(
                std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                            "member='NameOwnerChanged',arg0='") + kPortalService + "'",
                [this](sdbus::Message &message) {
                    std::string name, oldOwner, newOwner;
                    message >> name >> oldOwner >> newOwner;
                    if (newOwner.empty())
                        failAsked("The portal left the bus");
                });
            made->loop = std::make_unique<dbus::EventLoop>(*made->bus, [this](const dbus::BusLost &) { failAsked("The session bus went away"); });
            std::lock_guard lock(mutex);
            connection = made;
            return made;
        } catch (const sdbus::Error &e) {
            return std::unexpected(PortalError{PortalError::Kind::noBus, e.getMessage()});
        }
    }

    void ask(std::function<void(PortalAnswer)> answer)
    {
        std::unique_lock lock(mutex);
        if (state != CameraPermissionState::undetermined) {
            const auto decided = state == CameraPermissionState::granted ? PortalAnswer::granted : PortalAnswer::denied;
            lock.unlock();
            answerOnAThreadOfItsOwn({std::move(answer)}, decided);
            return;
        }
        waiting.push_back(std::move(answer));
        if (asking)
            return;
        asking = true;
        const auto question = ++questions;
        handle.clear();
        portal.clear();
        unclaimed.clear();
        lock.unlock();
        dispatch::startCountedThread([self = shared_from_this(), question] { self->askPortal(question); }).detach();
    }

    void askPortal(std::uint64_t question)
    {
        auto bus = connect();
        if (!bus) {
            logger().error("Camera access cannot be asked: {}", bus.error().text());
            finish(question, PortalAnswer::failed);
            return;
        }
        const auto token = newToken();
        std::string expected;
        try {
            expected = std::string(kRequestPathPrefix) + senderElement((*bus)->bus->getUniqueName()) + "/" + token;
        } catch (const sdbus::Error &e) {  // the bus went in between
            logger().error("Camera access cannot be asked: {}", errorOf(e).text());
            finish(question, PortalAnswer::failed);
            return;
        }
        {
            std::lock_guard lock(mutex);
            if (!isOpen(question))
                return;
            handle = expected;  // what a close before the reply closes
        }
        try {
            auto proxy = sdbus::createProxy(*(*bus)->bus, kPortalService, kPortalPath);
            auto call = proxy->createMethodCall(kCameraInterface, "AccessCamera");
            call << std::map<std::string, sdbus::Variant>{{"handle_token", sdbus::Variant(token)}};
            auto reply = proxy->callMethod(call, std::chrono::microseconds(kCallTimeout).count());
            sdbus::ObjectPath returned;
            reply >> returned;
            std::unique_lock lock(mutex);
            if (!isOpen(question))
                return;
            if (returned != expected)
                logger().info("The portal's request is {}, not {} (a portal before 0.9)", std::string(returned),
                              expected);
            handle = returned;
            portal = reply.getSender();
            claim(lock);
        } catch (const sdbus::Error &e) {
            logger().error("Camera access cannot be asked: {}", errorOf(e).text());
            finish(question, PortalAnswer::failed);
        }
    }

    void responseArrived(Response response)
    {
        std::unique_lock lock(mutex);
        if (!asking)
            return;
        unclaimed.push_back(std::move(response));
        claim(lock);
    }

    // Takes the open question's answer once its request and the portal are known.
    void claim(std::unique_lock<std::mutex> &lock)
    {
        if (!asking || portal.empty())
            return;
        for (const auto &response : unclaimed)
            if (response.path == handle && response.sender == portal) {
                const auto answer = answerOf(response.code);
                logger().info("Camera access {} by the portal (response {})", text(answer), response.code);
                finishLocked(lock, answer);
                return;
            }
    }

    // The question still asked fails: the portal left the bus, or the connection's loop
    // ended with the bus (its thread).
    void failAsked(const char *why)
    {
        std::unique_lock lock(mutex);
        if (!asking)
            return;
        logger().error("{} with camera access still asked", why);
        finishLocked(lock, PortalAnswer::failed);
    }

    // Closes the open question (the asking object went away).
    void giveUp()
    {
        std::unique_lock lock(mutex);
        if (!asking)
            return;
        const auto request = handle;
        const auto through = connection;
        finishLocked(lock, PortalAnswer::failed);
        if (request.empty() || !through || through->loop->isLost())
            return;
        try {
            auto proxy = sdbus::createProxy(*through->bus, kPortalService, request);
            proxy->callMethod("Close").onInterface(kRequestInterface).withTimeout(kCloseTimeout);
        } catch (const sdbus::Error &e) {
            logger().notice("The portal's camera request was not closed: {}", errorOf(e).text());
        }
    }

    bool isOpen(std::uint64_t question) const { return asking && questions == question; }

    void finish(std::uint64_t question, PortalAnswer answer)
    {
        std::unique_lock lock(mutex);
        if (isOpen(question))
            finishLocked(lock, answer);
    }

    void finishLocked(std::unique_lock<std::mutex> &lock, PortalAnswer answer)
    {
        asking = false;
        if (answer == PortalAnswer::granted)
            state = CameraPermissionState::granted;
        else if (answer == PortalAnswer::denied)
            state = CameraPermissionState::denied;
        auto callers = std::move(waiting);
        waiting.clear();
        unclaimed.clear();
        lock.unlock();
        answerOnAThreadOfItsOwn(std::move(callers), answer);
    }

    const std::optional<std::string> busAddress;
    std::mutex connectMutex;  // one connection is made at a time
    std::mutex mutex;
    // Guarded by mutex.
    std::shared_ptr<Connection> connection;  // the last made; replaced once its bus is lost
    CameraPermissionState state = CameraPermissionState::undetermined;
    bool asking = false;
    std::uint64_t questions = 0;     // the open question is the last one
    std::string handle;              // its request object (expected, then the portal's)
    std::string portal;              // the portal's unique name, from the call's reply
    std::vector<Response> unclaimed; // responses seen while asking
    std::vector<std::function<void(PortalAnswer)>> waiting;
};

std::shared_ptr<PortalCameraPermission> PortalCameraPermission::make(std::optional<std::string> busAddress)
{
    return std::shared_ptr<PortalCameraPermission>(new PortalCameraPermission(std::move(busAddress)));
}

PortalCameraPermission::PortalCameraPermission(std::optional<std::string> busAddress)
    : d(std::make_shared<Impl>(std::move(busAddress)))
{
}

PortalCameraPermission::~PortalCameraPermission()
{
    d->giveUp();
}

CameraPermissionState PortalCameraPermission::state()
{
    std::lock_guard lock(d->mutex);
    return d->state;
}

void PortalCameraPermission::request(std::function<void(bool)> completion)
{
    ask([completion = std::move(completion)](PortalAnswer answer) {
        if (completion)
            completion(answer == PortalAnswer::granted);
    });
}

void PortalCameraPermission::ask(std::function<void(PortalAnswer)> answer)
{
    d->ask(std::move(answer));
}

std::expected<bool, PortalError> PortalCameraPermission::isCameraPresent()
{
    auto bus = d->connect();
    if (!bus)
        return std::unexpected(bus.error());
    try {
        auto proxy = sdbus::createProxy(*(*bus)->bus, kPortalService, kPortalPath);
        const sdbus::Variant present = proxy->getProperty("IsCameraPresent").onInterface(kCameraInterface);
        return present.get<bool>();
    } catch (const sdbus::Error &e) {
        return std::unexpected(errorOf(e));
    }
}

std::expected<int, PortalError> PortalCameraPermission::openPipeWireRemote()
{
    auto bus = d->connect();
    if (!bus)
        return std::unexpected(bus.error());
    try {
        auto proxy = sdbus::createProxy(*(*bus)->bus, kPortalService, kPortalPath);
        sdbus::UnixFd remote;
        proxy->callMethod("OpenPipeWireRemote")
            .onInterface(kCameraInterface)
            .withTimeout(kCallTimeout)
            .withArguments(std::map<std::string, sdbus::Variant>{})
            .storeResultsTo(remote);
        return remote.release();
    } catch (const sdbus::Error &e) {
        return std::unexpected(errorOf(e));
    }
}

}  // namespace platform::input
