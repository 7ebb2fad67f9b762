/*
 * Runs real InstanceChannel objects over Unix sockets and checks what a second launch can hand to
 * the running app. The fixture gives each test a private folder and a socket path in it. A test
 * starts a listener there, hands messages over through the fixture's send(), and then looks at
 * what the handler collected. The remaining cases cover a path with no listener, a leftover socket
 * file, a second listener, the choice of socket folder and a message that is too large.
 */
#include <App/Program/InstanceChannel.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

namespace fs = std::filesystem;
using app::InstanceChannel;
using app::InstanceChannelError;
using app::InstanceMessages;

namespace {

class InstanceChannelTest : public ::testing::Test {
protected:
    // Qt allows one application object per process, so an existing one is reused. It keeps a
    // reference to argc and uses argv for its whole life, which is why both are static.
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
        // The process id and the test's name keep parallel runs and neighbouring tests apart.
        // Anything left by an earlier process with the same id is removed first.
        dir_ = fs::temp_directory_path() /
               ("vantor-channel-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Sets mode 0700 whatever the umask left.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
        socket_ = dir_ / "com.vantor.capture.sock";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Sends from another thread while this one runs the event loop of the listener.
    bool send(const InstanceMessages &messages)
    {
        // The lambda borrows socket_ and messages by reference. That holds because result.get()
        // below waits for the thread before this function returns.
        auto result = std::async(std::launch::async, [&] { return InstanceChannel::sendToRunningInstance(socket_, messages); });
        // The ten seconds limit only the event pumping; get() still waits for the sender to
        // return.
        const QDeadlineTimer deadline(10000);
        // A zero wait just polls the future, and each round then gives Qt up to 10 ms to serve the
        // socket.
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return result.get();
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
    // lstat does not follow links, so the check sees the entry at the path itself.
    ASSERT_EQ(::lstat(socket_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    InstanceMessages messages;
    // The escaped space must arrive as "%20", since the received links are compared with the sent
    // text.
    messages.urls = {"vantor://preset?name=Golden%20hour", "vantor://video"};
    messages.activities = {{"com.vantor.capture.takePhoto", {{"source", "widget"}}}};
    ASSERT_TRUE(send(messages));
    // Two links and one activity arrive as a single delivery.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].urls, messages.urls);
    EXPECT_EQ(received[0].activities, messages.activities);

    // A launch with nothing to hand over is still taken (and nothing is delivered).
    EXPECT_TRUE(send({}));
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(InstanceChannelTest, NobodyListening)
{
    // The fresh folder holds no socket file. With no listener to serve, the call can run directly
    // on this thread.
    EXPECT_FALSE(InstanceChannel::sendToRunningInstance(socket_, {{"vantor://photo"}, {}}, 500));
}

TEST_F(InstanceChannelTest, StaleSocketOfADeadAppIsReplaced)
{
    // A socket file left behind: bound, then its process gone.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and one byte is held back, so the path stays terminated.
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    // bind creates the socket file, and closing the descriptor does not remove it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(socket_));

    int count = 0;
    InstanceChannel channel([&](const InstanceMessages &) { ++count; });
    ASSERT_TRUE(channel.listen(socket_).has_value());
    EXPECT_TRUE(send({{"vantor://photo"}, {}}));
    EXPECT_EQ(count, 1);
}

TEST_F(InstanceChannelTest, SecondListenerIsRefused)
{
    InstanceChannel first([](const InstanceMessages &) {});
    // The first channel stays alive to the end of the test, unlike the dead socket above, so its
    // path is still in use.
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
    // For user id 1000 the folder is "vantor-capture-1000" under the test's folder.
    EXPECT_EQ(InstanceChannel::socketPath(nullptr, dir_).value(), fallback / "com.vantor.capture.sock");
    EXPECT_EQ(fs::status(fallback).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(InstanceChannel::socketPath("relative", dir_).has_value());

    // A folder others can enter, or a link planted in its place, is refused.
    fs::permissions(fallback, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
    // The folder now has mode 0750, and it is refused rather than tightened.
    EXPECT_EQ(InstanceChannel::socketPath(nullptr, dir_).error(), InstanceChannelError::unsafeDirectory);
    fs::remove_all(fallback);
    fs::create_directory(dir_ / "elsewhere");
    // The link's target is itself private, so the refusal below comes from the link and not from
    // loose permissions.
    fs::permissions(dir_ / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(dir_ / "elsewhere", fallback);
    EXPECT_EQ(InstanceChannel::socketPath(nullptr, dir_).error(), InstanceChannelError::unsafeDirectory);
}

TEST_F(InstanceChannelTest, OversizedMessagesAreDropped)
{
    int count = 0;
    InstanceChannel channel([&](const InstanceMessages &) { ++count; });
    ASSERT_TRUE(channel.listen(socket_).has_value());
    InstanceMessages huge;
    // Each link is 21 + 100 = 121 bytes, so the links alone come to 242,000 bytes.
    huge.urls.assign(2000, "vantor://preset?name=" + std::string(100, 'x'));
    EXPECT_FALSE(send(huge));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(send({{"vantor://photo"}, {}}));  // the channel still works
    EXPECT_EQ(count, 1);
}
