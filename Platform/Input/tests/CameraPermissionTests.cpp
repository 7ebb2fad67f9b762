// The camera permission. The portal client against a camera portal written here from
// the interface's description (org.freedesktop.portal.Camera: IsCameraPresent,
// AccessCamera answered by org.freedesktop.portal.Request's Response signal,
// OpenPipeWireRemote; the request's path built from the caller's name and token) on a
// private bus; where the permission comes from (environment, sandbox marker).
#include <Platform/Input/CameraPermission.h>

#include <Platform/DBus/EventLoop.h>
#include <Testing/DBusMock.h>
#include <Testing/ScopedEnvironment.h>

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::input {
// GoogleTest finds these by argument-dependent lookup, so they have to be in the namespace of the
// enums. A failed comparison then prints names and not raw values.
void PrintTo(PortalAnswer answer, std::ostream *os) { *os << text(answer); }
void PrintTo(CameraPermissionState state, std::ostream *os) { *os << text(state); }
}  // namespace platform::input

namespace {

using namespace platform::input;
using namespace std::chrono_literals;

constexpr const char *kCamera = "org.freedesktop.portal.Camera";
constexpr const char *kRequest = "org.freedesktop.portal.Request";
constexpr const char *kRequestPrefix = "/org/freedesktop/portal/desktop/request/";

// How the portal's user answers AccessCamera.
enum class UserReply { grant, refuse, cancel, never };

// A camera portal. Request paths follow the documented rule (SENDER is the caller's
// unique name without its ':' and with '.' as '_', TOKEN its handle_token), or, as
// a portal before 0.9 did, a path of its own with the answer sent ahead of the
// call's reply. OpenPipeWireRemote hands out one end of a socket pair only to a
// caller it granted.
class CameraPortalPeer {
public:
    // The tests fill this by position: reply, ownPaths, cameraPresent. Swapping the two flags
    // would still compile and quietly change the cases.
    struct Options {
        UserReply reply = UserReply::grant;
        bool ownPaths = false;
        bool cameraPresent = true;
    };

    CameraPortalPeer(const std::string &address, Options options)
        : options_(options), connection_(sdbus::createSessionBusConnectionWithAddress(address))
    {
        // The name is requested first, but the event loop is created last, once the object and its
        // methods are registered.
        connection_->requestName("org.freedesktop.portal.Desktop");
        object_ = sdbus::createObject(*connection_, "/org/freedesktop/portal/desktop");
        object_->registerMethod(kCamera, "AccessCamera", "a{sv}", "o",
                                [this](sdbus::MethodCall call) { accessCamera(std::move(call)); });
        object_->registerMethod(kCamera, "OpenPipeWireRemote", "a{sv}", "h",
                                [this](sdbus::MethodCall call) { openPipeWireRemote(std::move(call)); });
        object_->registerProperty("IsCameraPresent").onInterface(kCamera).withGetter([present = options.cameraPresent] {
            return present;
        });
        object_->registerProperty("version").onInterface(kCamera).withGetter([] { return std::uint32_t(1); });
        object_->finishRegistration();
        // A loop that outlives the bus, for the tests that kill it.
        loop_ = std::make_unique<platform::dbus::EventLoop>(*connection_, nullptr);
    }
    ~CameraPortalPeer()
    {
        // The loop goes first, so no handler can run while the objects it uses are destroyed. The
        // objects go before connection_, which they were created on and which is released with the
        // members.
        loop_.reset();
        requests_.clear();
        object_.reset();
        if (remoteEnd_ >= 0)
            ::close(remoteEnd_);
    }

    int accessCalls() const
    {
        std::lock_guard lock(mutex_);
        // Counts the requests that were given a path. A call turned away for a bad handle_token is
        // not included.
        return int(handles_.size());
    }
    // Waits (30 s at most) until AccessCamera was called `count` times.
    bool waitForAccessCalls(int count)
    {
        std::unique_lock lock(mutex_);
        return called_.wait_for(lock, 30s, [&] { return int(handles_.size()) >= count; });
    }
    std::vector<std::string> handles() const
    {
        std::lock_guard lock(mutex_);
        return handles_;
    }
    std::vector<std::string> closed() const
    {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // The portal's end of the last remote it opened.
    int remoteEnd() const
    {
        std::lock_guard lock(mutex_);
        return remoteEnd_;
    }

private:
    static bool isPathElement(const std::string &s)
    {
        if (s.empty())
            return false;
        // A D-Bus path element may hold only ASCII letters, digits and underscores, so cam_1
        // passes while cam-1 or a/b would break the request path. The cast is needed because
        // isalnum is undefined for negative char values.
        for (char c : s)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
                return false;
        return true;
    }

    void accessCamera(sdbus::MethodCall call)
    {
        std::map<std::string, sdbus::Variant> options;
        call >> options;
        const auto sender = call.getSender();
        std::string path;
        if (options_.ownPaths) {
            std::lock_guard lock(mutex_);
            // Numbered from the calls recorded so far: the first request ends in legacy1, the
            // second in legacy2. The caller cannot work this path out from its token and learns it
            // only from the reply.
            path = std::string(kRequestPrefix) + "legacy" + std::to_string(handles_.size() + 1);
        } else {
            const auto token = options.find("handle_token");
            if (token == options.end() || !isPathElement(token->second.get<std::string>())) {
                call.createErrorReply(sdbus::Error("org.freedesktop.portal.Error.InvalidArgument", "bad handle_token"))
                    .send();
                return;
            }
            std::string element;
            // A caller named :1.42 with the token t7 gets a path that ends in 1_42/t7. The caller
            // can work this out before it calls and so listen for the answer in advance.
            for (char c : sender.substr(1))
                element.push_back(c == '.' ? '_' : c);
            path = std::string(kRequestPrefix) + element + "/" + token->second.get<std::string>();
        }
        auto request = sdbus::createObject(*connection_, path);
        request->registerMethod(kRequest, "Close", "", "", [this, path](sdbus::MethodCall close) {
            {
                std::lock_guard lock(mutex_);
                closed_.push_back(path);
            }
            close.createReply().send();
        });
        request->registerSignal(kRequest, "Response", "ua{sv}");
        request->finishRegistration();
        // Taken before the unique_ptr is moved into requests_. The object itself does not move, so
        // the reference stays valid for the signal below.
        auto &object = *request;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the reply is sent, so waitForAccessCalls() tells a test that the
            // question has arrived, not that the caller has its reply.
            handles_.push_back(path);
            called_.notify_all();
            requests_.push_back(std::move(request));
            // The grant belongs to the caller's unique bus name. A client that reconnects gets a
            // new name and has to ask again before it can open the remote.
            if (options_.reply == UserReply::grant)
                granted_.insert(sender);
        }
        auto reply = call.createReply();
        reply << sdbus::ObjectPath(path);
        // The usual order is reply, then signal. With ownPaths the reply waits until after the
        // signal, so the answer reaches the client before it knows which path the answer belongs
        // to.
        if (!options_.ownPaths)
            reply.send();
        if (options_.reply != UserReply::never) {
            // The Response codes: 0 for success, 1 for a dialog the user cancelled, 2 for any
            // other ending. The test table expects them as granted, cancelled and denied.
            const std::uint32_t code = options_.reply == UserReply::grant ? 0 : options_.reply == UserReply::cancel ? 1 : 2;
            auto signal = object.createSignal(kRequest, "Response");
            // Sent to the caller alone and not broadcast to the whole bus.
            signal.setDestination(sender);
            signal << code << std::map<std::string, sdbus::Variant>{};
            object.emitSignal(signal);
        }
        if (options_.ownPaths)
            reply.send();
    }

    void openPipeWireRemote(sdbus::MethodCall call)
    {
        std::lock_guard lock(mutex_);
        if (!granted_.contains(call.getSender())) {
            call.createErrorReply(sdbus::Error("org.freedesktop.portal.Error.NotAllowed", "camera access not granted"))
                .send();
            return;
        }
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        // Only the newest remote is kept, so a test that opens a second one loses the portal's end
        // of the first.
        if (remoteEnd_ >= 0)
            ::close(remoteEnd_);
        remoteEnd_ = ends[0];
        auto reply = call.createReply();
        // The message takes ownership of this end and closes it here, while the receiver gets a
        // descriptor of its own. Closing ends[1] by hand as well would close it twice.
        reply << sdbus::UnixFd(ends[1], sdbus::adopt_fd);
        reply.send();
    }

    const Options options_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> object_;
    std::unique_ptr<platform::dbus::EventLoop> loop_;
    // Guards the lists, the grants and remoteEnd_, which the method handlers change on the loop's
    // thread while the test reads them from its own.
    mutable std::mutex mutex_;
    std::condition_variable called_;
    std::vector<std::unique_ptr<sdbus::IObject>> requests_;
    std::vector<std::string> handles_, closed_;
    std::set<std::string> granted_;
    int remoteEnd_ = -1;
};

// Answers that arrive on other threads.
class Answers {
public:
    std::function<void(PortalAnswer)> collector()
    {
        // The thread noted is the one that calls collector(), so it has to be called on the thread
        // that asks. The function refers to this object, so a test waits for its answers before
        // the object goes out of scope.
        return [this, caller = std::this_thread::get_id()](PortalAnswer answer) {
            std::lock_guard lock(mutex_);
            answers_.push_back(answer);
            // Once set it stays set, so a single answer on the asking thread is enough to be
            // noticed.
            onCallersThread_ = onCallersThread_ || std::this_thread::get_id() == caller;
            changed_.notify_all();
        };
    }
    // The first `count` answers, waiting up to 30 s for them.
    std::vector<PortalAnswer> wait(std::size_t count)
    {
        // On a timeout the shorter list comes back, and answers beyond the count come back as
        // well. Comparing with an exact list therefore catches a missing answer and also an extra
        // one that has already arrived.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [&] { return answers_.size() >= count; });
        return answers_;
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex_);
        return answers_.size();
    }
    bool answeredOnTheCallersThread()
    {
        std::lock_guard lock(mutex_);
        return onCallersThread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PortalAnswer> answers_;
    bool onCallersThread_ = false;
};

using testing_support::ScopedEnvironment;

class CameraPortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // start() returns the reason it could not run, or an empty string. A machine that cannot
        // start a private bus skips these tests and does not fail them.
        if (auto why = bus_.start(); !why.empty())
            GTEST_SKIP() << why;
    }
    // GoogleTest builds a new fixture for each test, so no test sees the names or portals of
    // another.
    testing_support::DBusMockBus bus_;
};

TEST_F(CameraPortalTest, TheUsersAnswerBecomesThePermission)
{
    struct Case {
        const char *name;
        CameraPortalPeer::Options portal;
        PortalAnswer answer;
        CameraPermissionState after;
        // For a grant the second question is answered from the stored state and the count stays at
        // 1. A closed dialog decides nothing, so asking again reaches the portal and makes it 2.
        int callsAfterAskingAgain;  // a decided permission answers without the portal
    };
    const Case cases[] = {
        {"granted", {UserReply::grant, false, true}, PortalAnswer::granted, CameraPermissionState::granted, 1},
        {"refused", {UserReply::refuse, false, false}, PortalAnswer::denied, CameraPermissionState::denied, 1},
        {"dialog closed", {UserReply::cancel, false, true}, PortalAnswer::cancelled,
         CameraPermissionState::undetermined, 2},
        {"a portal before 0.9: its own path, the answer ahead of the reply", {UserReply::grant, true, true},
         PortalAnswer::granted, CameraPermissionState::granted, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the permission and so destroyed after it: the client shuts down while
        // its portal is still on the bus. Each case then starts with a new portal under the same
        // name.
        CameraPortalPeer portal(bus_.address(), c.portal);
        auto permission = PortalCameraPermission::make(bus_.address());
        EXPECT_EQ(permission->state(), CameraPermissionState::undetermined);
        const auto present = permission->isCameraPresent();
        ASSERT_TRUE(present) << present.error().text();
        EXPECT_EQ(*present, c.portal.cameraPresent);

        Answers answers;
        permission->ask(answers.collector());
        EXPECT_EQ(answers.wait(1), std::vector<PortalAnswer>{c.answer});
        // The answer must not come from inside ask(), where a caller holding its own lock would
        // deadlock.
        EXPECT_FALSE(answers.answeredOnTheCallersThread());
        // Read straight after the answer without waiting, so the state has to be settled before
        // the callback runs.
        EXPECT_EQ(permission->state(), c.after);
        if (!c.portal.ownPaths) {
            const auto handles = portal.handles();
            ASSERT_EQ(handles.size(), 1u);
            EXPECT_TRUE(handles[0].starts_with(kRequestPrefix)) << handles[0];
        }

        // Asked again through the capture layer's call.
        std::mutex m;
        std::condition_variable cv;
        std::optional<bool> granted;
        permission->request([&](bool g) {
            std::lock_guard lock(m);
            granted = g;
            // Notified with the lock held: the waiting test cannot continue, and so cannot destroy
            // cv, until the notification is done.
            cv.notify_all();
        });
        {
            std::unique_lock lock(m);
            ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return granted.has_value(); }));
        }
        // This call knows only yes or no, so a closed dialog is reported as false just like a
        // refusal.
        EXPECT_EQ(*granted, c.answer == PortalAnswer::granted);
        EXPECT_EQ(portal.accessCalls(), c.callsAfterAskingAgain);

        // The camera nodes: only once granted, and the remote is the portal's.
        const auto remote = permission->openPipeWireRemote();
        if (c.answer == PortalAnswer::granted) {
            ASSERT_TRUE(remote) << remote.error().text();
            // Two bytes written at the portal's end and read from the descriptor the client
            // returned prove that both belong to the same socket pair, and not merely that some
            // descriptor came back.
            ASSERT_EQ(::write(portal.remoteEnd(), "pw", 2), 2);
            char read[2] = {};
            EXPECT_EQ(::read(*remote, read, 2), 2);
            EXPECT_EQ(std::string(read, 2), "pw");
            ::close(*remote);
        } else {
            ASSERT_FALSE(remote);
            // Expected after a closed dialog as well as after a refusal, although the permission
            // state differs between the two.
            EXPECT_EQ(remote.error().kind, PortalError::Kind::refused) << remote.error().text();
        }
        EXPECT_TRUE(portal.closed().empty()) << "an answered request is not closed";
    }
}

// A question the portal never answers waits (one question for every caller) until
// the app gives it up, which closes the portal's request, or the portal leaves the
// bus; either way every caller hears "failed" and the camera can be asked again.
TEST_F(CameraPortalTest, AnUnansweredQuestionEndsWithTheAppOrThePortal)
{
    for (const bool appGivesUp : {true, false}) {
        SCOPED_TRACE(appGivesUp ? "the app gives up" : "the portal leaves the bus");
        auto portal = std::make_unique<CameraPortalPeer>(bus_.address(),
                                                         CameraPortalPeer::Options{UserReply::never, false, true});
        auto permission = PortalCameraPermission::make(bus_.address());
        Answers answers;
        permission->ask(answers.collector());
        ASSERT_TRUE(portal->waitForAccessCalls(1));
        // Asked while the first question is open. Both use the same collector, so the two failures
        // expected below show that each caller was told.
        permission->ask(answers.collector());
        ASSERT_TRUE(permission->isCameraPresent());  // a round trip on the same bus
        EXPECT_EQ(answers.count(), 0u) << "no answer before the user's";
        EXPECT_EQ(permission->state(), CameraPermissionState::undetermined);

        if (appGivesUp) {
            // Copied before the permission goes, to compare with the paths that were closed.
            const auto handles = portal->handles();
            permission.reset();
            EXPECT_EQ(answers.wait(2), std::vector<PortalAnswer>(2, PortalAnswer::failed));
            // Not waited for, so the portal must have handled the Close by the time both callers
            // have their answer and reset() has returned. Equal lists also mean that each request
            // was closed exactly once.
            EXPECT_EQ(portal->closed(), handles) << "the open request is closed";
        } else {
            // Destroying the peer drops its connection, and the bus then reports that the portal's
            // name has lost its owner.
            portal.reset();
            EXPECT_EQ(answers.wait(2), std::vector<PortalAnswer>(2, PortalAnswer::failed));
            EXPECT_EQ(permission->state(), CameraPermissionState::undetermined);
            // A new peer under the same name, used by the same permission object. Its count starts
            // at zero, so the single call below is the question asked after the failure.
            CameraPortalPeer back(bus_.address(), {UserReply::grant, false, true});
            Answers again;
            permission->ask(again.collector());
            EXPECT_EQ(again.wait(1), std::vector<PortalAnswer>{PortalAnswer::granted});
            EXPECT_EQ(back.accessCalls(), 1);
        }
    }
}

// The session bus going away under an open question (its daemon killed): the program
// goes on, the question fails, calls say there is no bus, and once a session bus is
// there again the next question reaches the portal on it.
TEST_F(CameraPortalTest, ALostBusFailsTheOpenQuestionAndTheNextUseConnectsAgain)
{
    // The permission below is given no address and finds the bus through this variable, which gets
    // its old value back at the end of the test.
    ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str());
    auto portal = std::make_unique<CameraPortalPeer>(bus_.address(),
                                                     CameraPortalPeer::Options{UserReply::never, false, true});
    auto permission = PortalCameraPermission::make(std::nullopt);  // the session bus of the environment
    Answers answers;
    permission->ask(answers.collector());
    // Makes sure the question is open at the portal before the bus dies; otherwise the test could
    // end up checking a failed connection and not a lost one.
    ASSERT_TRUE(portal->waitForAccessCalls(1));
    ASSERT_TRUE(permission->isCameraPresent());

    bus_.killDaemon();
    EXPECT_EQ(answers.wait(1), std::vector<PortalAnswer>{PortalAnswer::failed});
    EXPECT_EQ(permission->state(), CameraPermissionState::undetermined);
    const auto present = permission->isCameraPresent();
    ASSERT_FALSE(present);
    EXPECT_EQ(present.error().kind, PortalError::Kind::noBus) << present.error().text();
    Answers meanwhile;
    // The variable still names the dead bus here, so a new question has to fail promptly and must
    // not wait for a bus to return.
    permission->ask(meanwhile.collector());
    EXPECT_EQ(meanwhile.wait(1), std::vector<PortalAnswer>{PortalAnswer::failed});
    // The old peer is still attached to the killed bus and is released before the new one is
    // started.
    portal.reset();

    if (auto why = bus_.start(); !why.empty())
        FAIL() << why;
    // Points the variable at the restarted bus, whose address may differ from the first. Being the
    // inner of the two scopes it is undone first, so the original value is what remains.
    ScopedEnvironment newSession("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str());
    CameraPortalPeer back(bus_.address(), {UserReply::grant, false, true});
    Answers again;
    // The same permission object as before the loss: it must connect anew by itself, without being
    // made again.
    permission->ask(again.collector());
    EXPECT_EQ(again.wait(1), std::vector<PortalAnswer>{PortalAnswer::granted});
    EXPECT_EQ(back.accessCalls(), 1);
    EXPECT_EQ(permission->state(), CameraPermissionState::granted);
}

TEST_F(CameraPortalTest, WithoutAPortalOrABusTheCameraStaysUndetermined)
{
    struct Case {
        const char *name;
        bool bus;
        PortalError::Kind kind;
    };
    // Both cases go through the same three calls, and each must name the same cause: a bus without
    // a portal is noPortal, no bus at all is noBus.
    for (const auto &c : {Case{"nothing answers for the portal", true, PortalError::Kind::noPortal},
                          Case{"no session bus", false, PortalError::Kind::noBus}}) {
        SCOPED_TRACE(c.name);
        // The default way to the session bus, pointed at nothing, for the case without one.
        ScopedEnvironment noSessionBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantor-bus");
        // The first case passes the address explicitly, so it also shows that the useless variable
        // set above is not consulted then.
        auto permission = PortalCameraPermission::make(c.bus ? std::optional(bus_.address()) : std::nullopt);
        const auto present = permission->isCameraPresent();
        const auto remote = permission->openPipeWireRemote();
        Answers answers;
        permission->ask(answers.collector());
        EXPECT_EQ(answers.wait(1), std::vector<PortalAnswer>{PortalAnswer::failed});
        // Checked only after the wait. A failing ASSERT leaves the function at once, and answers
        // has to live until its callback has run.
        ASSERT_FALSE(present);
        EXPECT_EQ(present.error().kind, c.kind) << present.error().text();
        ASSERT_FALSE(remote);
        EXPECT_EQ(remote.error().kind, c.kind) << remote.error().text();
        EXPECT_EQ(permission->state(), CameraPermissionState::undetermined);
    }
}

TEST(CameraPermissionSource, TheEnvironmentThenTheSandboxMarker)
{
    // The process id keeps test runs going on at the same time from removing each other's marker.
    const auto marker = std::filesystem::temp_directory_path() / ("flatpak-info-" + std::to_string(::getpid()));
    struct Case {
        const char *environment;  // null: unset
        bool sandboxed;
        CameraPermissionSource source;
    };
    // The values desktop and portal win over the marker in both directions. An unknown word such
    // as sometimes is ignored, and the marker then decides as if the variable were unset.
    const Case cases[] = {
        {nullptr, false, CameraPermissionSource::desktop}, {nullptr, true, CameraPermissionSource::portal},
        {"desktop", true, CameraPermissionSource::desktop}, {"portal", false, CameraPermissionSource::portal},
        {"sometimes", true, CameraPermissionSource::portal}, {"", false, CameraPermissionSource::desktop},
    };
    // Starts out unset, whatever the surrounding environment holds, and restores the earlier value
    // at the end. The loop changes it for each case.
    ScopedEnvironment environment(kCameraPermissionEnvironmentVariable, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.environment ? c.environment : "(unset)") + (c.sandboxed ? ", sandboxed" : ""));
        environment.set(c.environment);
        // Clears the marker left by the case before. Removing a file that is not there is no
        // error, so the first pass needs no check.
        std::filesystem::remove(marker);
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before the source is determined.
        if (c.sandboxed)
            std::ofstream(marker) << "[Application]\nname=com.vantor.capture\n";
        EXPECT_EQ(cameraPermissionSource(marker), c.source);
    }
    std::filesystem::remove(marker);

    // The desktop permission has no one to ask: it is granted from the start, before any request.
    auto desktop = makeDesktopCameraPermission();
    EXPECT_EQ(desktop->state(), CameraPermissionState::granted);
}

}  // namespace
