#include <App/Program/InstanceChannel.h>

#include <Testing/ShortFolder.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace fs = std::filesystem;
using app::HandOffResult;
using app::InstanceChannel;
using app::InstanceChannelError;
using app::InstanceLock;
using app::InstanceMessages;

namespace {

class InstanceChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "AppProgramTests";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            static QCoreApplication application(argc, argv);
    }

    void SetUp() override
    {
        // Room for the fallback folder's socket too.
        dir_ = testing_support::makeShortFolder("vc", kFallbackSocket.size());
        ASSERT_FALSE(dir_.empty());
        socket_ = dir_ / "com.vantor.capture.sock";
        ASSERT_LE((dir_ / kFallbackSocket).native().size(), app::kMaxSocketPathBytes) << dir_;
    }
    void TearDown() override
    {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    static inline const std::string kFallbackSocket =
        "vantor-capture-" + std::to_string(::getuid()) + "/com.vantor.capture.sock";

    // Sends from another thread while this one runs the event loop of the listener.
    HandOffResult send(const InstanceMessages &messages)
    {
        auto result = std::async(std::launch::async, [&] { return InstanceChannel::sendToRunningInstance(socket_, messages); });
        const QDeadlineTimer deadline(10000);
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return result.get();
    }

    // Runs the listener's event loop until `done` holds (or a generous deadline passes).
    static void pumpUntil(const std::function<bool()> &done)
    {
        const QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    fs::path dir_;
    fs::path socket_;
};

}  // namespace

TEST_F(InstanceChannelTest, HandsLinksAndActivitiesToTheRunningApp)
{
    std::vector<InstanceMessages> received;
    InstanceChannel channel([&](const InstanceMessages &m) { received.push_back(m); });
    ASSERT_TRUE(channel.listen(socket_).has_value());

    struct stat st{};
    ASSERT_EQ(::lstat(socket_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    InstanceMessages messages;
    messages.urls = {"vantor://preset?name=Golden%20hour", "vantor://video"};
    messages.activities = {{"com.vantor.capture.takePhoto", {{"source", "widget"}}}};
    ASSERT_EQ(send(messages), HandOffResult::delivered);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].urls, messages.urls);
    EXPECT_EQ(received[0].activities, messages.activities);

    // A launch with nothing to hand over is still taken (and nothing is delivered).
    EXPECT_EQ(send({}), HandOffResult::delivered);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(InstanceChannelTest, UserInfoKeepsItsTypes)
{
    std::vector<InstanceMessages> received;
    InstanceChannel channel([&](const InstanceMessages &m) { received.push_back(m); });
    ASSERT_TRUE(channel.listen(socket_).has_value());
    InstanceMessages messages;
    messages.activities = {
        {"OpenAppIntent", {{"data", std::vector<std::uint8_t>{'{', 0, 0xff, '}'}}, {"name", std::string("Slow Mo")}}},
        {"TriggerShutterIntent", {{"mode", std::int64_t(2)}, {"large", std::int64_t(-9007199254740993)}}},
    };
    ASSERT_EQ(send(messages), HandOffResult::delivered);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].activities, messages.activities);
}

// A process of another user reaches a socket it may open (the app's own is 0600 in
// a private folder; this one is opened up to show the check behind it).
TEST_F(InstanceChannelTest, AHandOverFromAnotherUserIsDenied)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user (nobody) needs root";
    const struct passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "this machine has no user nobody";
    char tmpl[] = "/tmp/vc-peer-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path open = tmpl;
    ::chmod(open.c_str(), 0711);
    const fs::path socket = open / "s";
    std::vector<InstanceMessages> received;
    InstanceChannel channel([&](const InstanceMessages &m) { received.push_back(m); });
    ASSERT_TRUE(channel.listen(socket).has_value());
    ::chmod(socket.c_str(), 0666);

    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Plain system calls only: this is a copy of a threaded process.
        ::close(answer[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(11);
        const char lines[] = "{\"handoff\":\"x\"}\n{\"activity\":{\"type\":\"TriggerShutterIntent\"}}\n\n";
        if (::write(fd, lines, sizeof lines - 1) < 0)
            ::_exit(12);
        char reply[64] = {};
        const ssize_t n = ::read(fd, reply, sizeof reply - 1);
        if (n > 0 && ::write(answer[1], reply, std::size_t(n)) < 0)
            ::_exit(13);
        ::_exit(0);
    }
    ::close(answer[1]);
    int status = 0;
    pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    char reply[64] = {};
    const ssize_t n = ::read(answer[0], reply, sizeof reply - 1);
    ::close(answer[0]);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child could not act as nobody or reach the socket";
    EXPECT_EQ(std::string(reply, std::size_t(std::max<ssize_t>(n, 0))), "denied\n");
    EXPECT_TRUE(received.empty()) << "nothing of another user's reaches the app";

    // This user's own launch is still served.
    socket_ = socket;
    EXPECT_EQ(send({{"vantorcapture://photo"}, {}}), HandOffResult::delivered);
    EXPECT_EQ(received.size(), 1u);
    fs::remove_all(open);
}

// A process of this user that runs another program (here python3) is told "denied"
// with the app's program on a line of its own, and nothing it sent reaches the app.
TEST_F(InstanceChannelTest, AHandOverFromAnotherProgramIsDenied)
{
    if (std::system("command -v python3 >/dev/null") != 0)
        GTEST_SKIP() << "python3 is not installed";
    std::vector<InstanceMessages> received;
    InstanceChannel channel([&](const InstanceMessages &m) { received.push_back(m); });
    ASSERT_TRUE(channel.listen(socket_).has_value());
    const std::string script =
        "import socket,sys\n"
        "s=socket.socket(socket.AF_UNIX,socket.SOCK_STREAM)\n"
        "s.connect(sys.argv[1])\n"
        "s.sendall(b'{\"handoff\":\"p\"}\\n{\"url\":\"vantorcapture://photo\"}\\n\\n')\n"
        "answer=b''\n"
        "while True:\n"
        "    try: d=s.recv(4096)\n"
        "    except ConnectionResetError: break\n"  // the app closed with the messages unread
        "    if not d: break\n"
        "    answer+=d\n"
        "sys.stdout.write(answer.decode())\n";
    const fs::path file = dir_ / "client.py";
    std::ofstream(file) << script;
    auto reply = std::async(std::launch::async, [&] {
        std::string out;
        FILE *pipe = ::popen(("python3 '" + file.string() + "' '" + socket_.string() + "'").c_str(), "r");
        if (!pipe)
            return out;
        char buffer[64];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
        return out;
    });
    pumpUntil([&] { return reply.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    EXPECT_EQ(reply.get(), "denied\nprogram " + fs::read_symlink("/proc/self/exe").string() + "\n");
    EXPECT_TRUE(received.empty());
    // The app's own program (this test program) is still served.
    EXPECT_EQ(send({{"vantorcapture://photo"}, {}}), HandOffResult::delivered);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(InstanceChannelTest, NobodyListening)
{
    EXPECT_EQ(InstanceChannel::sendToRunningInstance(socket_, {{"vantor://photo"}, {}}, 500), HandOffResult::noAnswer);
}

TEST_F(InstanceChannelTest, StaleSocketOfADeadAppIsReplaced)
{
    // A socket file left behind: bound, then its process gone.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(socket_));

    int count = 0;
    InstanceChannel channel([&](const InstanceMessages &) { ++count; });
    ASSERT_TRUE(channel.listen(socket_).has_value());
    EXPECT_EQ(send({{"vantor://photo"}, {}}), HandOffResult::delivered);
    EXPECT_EQ(count, 1);
}

TEST_F(InstanceChannelTest, SecondListenerIsRefused)
{
    InstanceChannel first([](const InstanceMessages &) {});
    ASSERT_TRUE(first.listen(socket_).has_value());
    InstanceChannel second([](const InstanceMessages &) {});
    const auto result = second.listen(socket_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), InstanceChannelError::cannotListen);
}

TEST_F(InstanceChannelTest, SocketFolder)
{
    EXPECT_EQ(InstanceChannel::socketPath("/run/user/1000", dir_).value(), "/run/user/1000/com.vantor.capture.sock");

    // No runtime folder (or a relative one): a private folder is made under the parent.
    const fs::path fallback = dir_ / ("vantor-capture-" + std::to_string(::getuid()));
    EXPECT_EQ(InstanceChannel::socketPath(nullptr, dir_).value(), fallback / "com.vantor.capture.sock");
    EXPECT_EQ(fs::status(fallback).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(InstanceChannel::socketPath("relative", dir_).has_value());

    // A folder others can enter, or a link planted in its place, is refused.
    fs::permissions(fallback, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
    EXPECT_EQ(InstanceChannel::socketPath(nullptr, dir_).error(), InstanceChannelError::unsafeDirectory);
    fs::remove_all(fallback);
    fs::create_directory(dir_ / "elsewhere");
    fs::permissions(dir_ / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(dir_ / "elsewhere", fallback);
    EXPECT_EQ(InstanceChannel::socketPath(nullptr, dir_).error(), InstanceChannelError::unsafeDirectory);
}

TEST_F(InstanceChannelTest, SocketPathsTooLongForALocalSocket)
{
    // A path too long is refused by the listener, not cut short to another path, and
    // a launch sending there finds nobody.
    const fs::path longSocket = dir_ / (std::string(app::kMaxSocketPathBytes - dir_.native().size(), 's'));
    ASSERT_EQ(longSocket.native().size(), app::kMaxSocketPathBytes + 1);
    InstanceChannel channel([](const InstanceMessages &) {});
    const auto listening = channel.listen(longSocket);
    ASSERT_FALSE(listening.has_value());
    EXPECT_EQ(listening.error(), InstanceChannelError::pathTooLong);
    EXPECT_STRNE(app::text(InstanceChannelError::pathTooLong), "");
    EXPECT_TRUE(fs::is_empty(dir_)) << "no socket file anywhere";
    EXPECT_EQ(InstanceChannel::sendToRunningInstance(longSocket, {{"vantor://photo"}, {}}), HandOffResult::noAnswer);

    // The longest runtime folder whose socket still fits is used as it is; one byte
    // more and the private folder under the fallback's parent is used instead.
    const std::string name = "/com.vantor.capture.sock";
    const std::string fits = "/run/" + std::string(app::kMaxSocketPathBytes - name.size() - 5, 'r');
    const auto longest = InstanceChannel::socketPath(fits.c_str(), dir_);
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ(longest->native(), fits + name);
    EXPECT_EQ(longest->native().size(), app::kMaxSocketPathBytes);
    const std::string tooLong = fits + "r";
    const auto fallback = InstanceChannel::socketPath(tooLong.c_str(), dir_);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(*fallback, dir_ / kFallbackSocket);
    EXPECT_TRUE(fs::is_directory(fallback->parent_path()));

    // A fallback too long as well is an error of its own; nothing is made there.
    const fs::path deep = dir_ / std::string(app::kMaxSocketPathBytes, 'd');
    const auto none = InstanceChannel::socketPath(tooLong.c_str(), deep);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), InstanceChannelError::pathTooLong);
    EXPECT_FALSE(fs::exists(deep));
}

TEST_F(InstanceChannelTest, OversizedHandOffsAreRefusedNotDropped)
{
    int count = 0;
    InstanceChannel channel([&](const InstanceMessages &) { ++count; });
    ASSERT_TRUE(channel.listen(socket_).has_value());
    InstanceMessages huge;
    huge.urls.assign(2000, "vantor://preset?name=" + std::string(100, 'x'));
    EXPECT_EQ(send(huge), HandOffResult::refused) << "refused before it is sent";

    // A sender that sends too much anyway is told so.
    auto answer = std::async(std::launch::async, [&] {
        QLocalSocket raw;
        raw.connectToServer(QString::fromStdString(socket_.string()));
        if (!raw.waitForConnected(5000))
            return QByteArray("no connection");
        const QByteArray line = "{\"url\": \"vantor://" + QByteArray(70 * 1024, 'x') + "\"}\n";
        raw.write(line);
        raw.waitForBytesWritten(5000);
        while (!raw.canReadLine() && raw.waitForReadyRead(5000)) {
        }
        return raw.readLine().trimmed();
    });
    pumpUntil([&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    EXPECT_EQ(answer.get(), "refused");
    EXPECT_EQ(count, 0);

    EXPECT_EQ(send({{"vantor://photo"}, {}}), HandOffResult::delivered);  // the channel still works
    EXPECT_EQ(count, 1);
}

TEST_F(InstanceChannelTest, AHandOffSentAgainIsAnsweredButTakenOnce)
{
    std::vector<std::string> received;
    InstanceChannel channel([&](const InstanceMessages &m) { received.push_back(m.urls.at(0)); });
    ASSERT_TRUE(channel.listen(socket_).has_value());
    const InstanceMessages messages{{"vantor://photo"}, {}};
    EXPECT_EQ(send(messages), HandOffResult::delivered);
    EXPECT_EQ(send(messages), HandOffResult::delivered);
    EXPECT_EQ(received, std::vector<std::string>{"vantor://photo"});
    EXPECT_EQ(send(InstanceMessages{{"vantor://photo"}, {}}), HandOffResult::delivered) << "a new hand-over";
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(InstanceChannelTest, ABusyAppThatAnswersLateTakesTheRetriedHandOffOnce)
{
    int count = 0;
    InstanceChannel channel([&](const InstanceMessages &) { ++count; });
    ASSERT_TRUE(channel.listen(socket_).has_value());
    const InstanceMessages messages{{"vantor://video"}, {}};

    // The app's event loop does not run (the app is busy): no answer in time.
    auto first = std::async(std::launch::async, [&] { return InstanceChannel::sendToRunningInstance(socket_, messages, 300); });
    EXPECT_EQ(first.get(), HandOffResult::noAnswer);
    // Once it runs again it takes what had arrived…
    pumpUntil([&] { return count == 1; });
    EXPECT_EQ(count, 1);
    // …and the launch's second try is answered without being taken again.
    EXPECT_EQ(send(messages), HandOffResult::delivered);
    EXPECT_EQ(count, 1);
}

// An app still launching listens but answers only once its event loop runs: a launch
// that waits longer for the answer than for its connection hands over, once; and the
// app quitting meanwhile ends that wait at once, with no answer.
TEST_F(InstanceChannelTest, ALaunchingAppAnswersOnceItsEventLoopRuns)
{
    using namespace std::chrono_literals;
    int count = 0;
    auto channel = std::make_unique<InstanceChannel>([&](const InstanceMessages &) { ++count; });
    ASSERT_TRUE(channel->listen(socket_).has_value());
    const auto sendWaitingLong = [&] {
        return std::async(std::launch::async, [&] {
            return InstanceChannel::sendToRunningInstance(socket_, {{"vantor://video"}, {}}, 300, 60000);
        });
    };

    auto launching = sendWaitingLong();
    EXPECT_EQ(launching.wait_for(1s), std::future_status::timeout) << "still waiting past the connection's bound";
    pumpUntil([&] { return launching.wait_for(0ms) == std::future_status::ready; });
    EXPECT_EQ(launching.get(), HandOffResult::delivered);
    EXPECT_EQ(count, 1);

    auto quitting = sendWaitingLong();
    EXPECT_EQ(quitting.wait_for(500ms), std::future_status::timeout);
    channel.reset();  // the app quits without having answered
    ASSERT_EQ(quitting.wait_for(30s), std::future_status::ready) << "the closed connection ends the wait";
    EXPECT_EQ(quitting.get(), HandOffResult::noAnswer);
    EXPECT_EQ(count, 1);
}

TEST_F(InstanceChannelTest, OneProcessHoldsTheAppLock)
{
    const fs::path file = InstanceLock::fileBeside(socket_);
    EXPECT_EQ(file, dir_ / "com.vantor.capture.lock");
    {
        auto first = InstanceLock::acquire(file);
        ASSERT_TRUE(first.has_value());
        struct stat st{};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Any other taker (another open of the file, as another process makes) is refused.
        const auto second = InstanceLock::acquire(file);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error(), InstanceChannelError::lockHeld);
        // Moving the lock keeps it held.
        InstanceLock moved = std::move(*first);
        EXPECT_EQ(InstanceLock::acquire(file).error(), InstanceChannelError::lockHeld);
    }
    EXPECT_TRUE(InstanceLock::acquire(file).has_value()) << "released with its holder";

    // A link planted in the lock file's place is not followed.
    fs::remove(file);
    fs::create_symlink(dir_ / "elsewhere", file);
    const auto planted = InstanceLock::acquire(file);
    ASSERT_FALSE(planted.has_value());
    EXPECT_EQ(planted.error(), InstanceChannelError::cannotLock);
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}
