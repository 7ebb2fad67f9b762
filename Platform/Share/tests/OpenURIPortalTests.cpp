// "Open with…" in a sandbox goes through the OpenURI portal's OpenFile, here against
// a portal written from the interface's description (org.freedesktop.portal.OpenURI:
// OpenFile(s parent_window, h fd, a{sv} options) → o handle; a refusal is an
// org.freedesktop.portal.Error) on a private session bus. Its own program: the
// session bus the share sheet reaches is chosen at its first use.
#include <Platform/Share/Share.h>

#include <Testing/DBusMock.h>
#include <Testing/ScopedEnvironment.h>

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace platform::share;

constexpr const char *kOpenURI = "org.freedesktop.portal.OpenURI";

// What the portal was handed for one OpenFile.
struct Opened {
    std::string parentWindow;
    std::string bytes;     // read through the descriptor it got
    bool readOnly = false; // the descriptor's access mode
    std::optional<bool> ask;
};

class OpenURIPortalPeer {
public:
    OpenURIPortalPeer(const std::string &address, bool refuse)
        : refuse_(refuse), connection_(sdbus::createSessionBusConnectionWithAddress(address))
    {
        connection_->requestName("org.freedesktop.portal.Desktop");
        object_ = sdbus::createObject(*connection_, "/org/freedesktop/portal/desktop");
        object_->registerMethod(kOpenURI, "OpenFile", "sha{sv}", "o", [this](sdbus::MethodCall call) { openFile(std::move(call)); });
        object_->registerProperty("version").onInterface(kOpenURI).withGetter([] { return std::uint32_t(4); });
        object_->finishRegistration();
        connection_->enterEventLoopAsync();
    }
    ~OpenURIPortalPeer()
    {
        connection_->leaveEventLoop();
        object_.reset();
    }
    std::vector<Opened> opened() const
    {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    void openFile(sdbus::MethodCall call)
    {
        Opened o;
        sdbus::UnixFd fd;
        std::map<std::string, sdbus::Variant> options;
        call >> o.parentWindow >> fd >> options;
        o.readOnly = (::fcntl(fd.get(), F_GETFL) & O_ACCMODE) == O_RDONLY;
        char buffer[4096];
        off_t at = 0;
        for (ssize_t n; (n = ::pread(fd.get(), buffer, sizeof buffer, at)) > 0; at += n)
            o.bytes.append(buffer, std::size_t(n));
        if (auto it = options.find("ask"); it != options.end())
            o.ask = it->second.get<bool>();
        {
            std::lock_guard lock(mutex_);
            opened_.push_back(o);
        }
        if (refuse_) {
            call.createErrorReply(sdbus::Error("org.freedesktop.portal.Error.NotAllowed", "no program chosen")).send();
            return;
        }
        auto reply = call.createReply();
        reply << sdbus::ObjectPath("/org/freedesktop/portal/desktop/request/1_1/t" + std::to_string(opened_.size()));
        reply.send();
    }

    bool refuse_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> object_;
    mutable std::mutex mutex_;
    std::vector<Opened> opened_;
};

// No display is needed: D-Bus wants an application object only.
QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "OpenURIPortalTests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication &application = *new QCoreApplication(argc, argv);
    return application;
}

// Accepted: each file reaches the portal by a read-only descriptor of its bytes (a
// sandbox cannot name its files) with "ask", and the files stay for the program;
// refused or without a portal: not completed, with the message.
TEST(OpenURIPortal, OpenWithHandsTheFilesToThePortal)
{
    testing_support::DBusMockBus bus;
    if (auto why = bus.start(); !why.empty())
        GTEST_SKIP() << why;
    testing_support::ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    testing_support::ScopedEnvironment sandbox("FLATPAK_ID", "com.vantor.capture");
    app();
    ASSERT_TRUE(isSandboxed());

    const auto root = fs::temp_directory_path() / ("openuri-" + std::to_string(::getpid()));
    fs::create_directories(root);
    std::vector<fs::path> items{root / "IMG_0001.JPG", root / "a movie $(touch x).MOV"};
    for (const auto &item : items)
        std::ofstream(item, std::ios::binary) << "bytes of " << item.filename().string();

    enum class Portal { accepts, refuses, absent };
    for (const auto portal : {Portal::accepts, Portal::refuses, Portal::absent}) {
        SCOPED_TRACE(portal == Portal::accepts ? "accepts" : portal == Portal::refuses ? "refuses" : "absent");
        std::optional<OpenURIPortalPeer> peer;
        if (portal != Portal::absent)
            peer.emplace(bus.address(), portal == Portal::refuses);
        const auto result = perform(ShareAction::openWith, items, std::nullopt, {});
        EXPECT_EQ(result.completed, portal == Portal::accepts);
        EXPECT_EQ(result.filesStillNeeded, portal == Portal::accepts);
        EXPECT_EQ(result.error, portal == Portal::accepts ? "" : "No program could open the files");
        if (!peer)
            continue;
        const auto opened = peer->opened();
        // A refusal stops at the first file.
        ASSERT_EQ(opened.size(), portal == Portal::accepts ? items.size() : 1u);
        for (std::size_t i = 0; i < opened.size(); ++i) {
            EXPECT_EQ(opened[i].bytes, "bytes of " + items[i].filename().string());
            EXPECT_TRUE(opened[i].readOnly);
            EXPECT_EQ(opened[i].ask, true);
            EXPECT_EQ(opened[i].parentWindow, "");
        }
    }
    for (const auto &item : items)
        EXPECT_TRUE(fs::exists(item)) << "the files stay";
    fs::remove_all(root);
}

}  // namespace
