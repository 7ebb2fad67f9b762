// Ports listed as links in a folder: each entry named "<vendor>-<product>[-<serial>]"
// (USB identifiers in hexadecimal) stands for the serial port it leads to, e.g. a
// simulated case's pseudo-terminal. An inotify watch reports entries made and
// removed, so an accessory can be attached to and taken from a running app.
#include <Platform/Accessory/Accessory.h>

#include <Platform/Log/Log.h>

#include "HexId.h"
#include "WatchThread.h"

#include <array>
#include <optional>
#include <system_error>

#include <sys/inotify.h>
#include <unistd.h>

namespace platform::accessory {
namespace {

const log::Logger &folderSourceLog()
{
    static const log::Logger l("com.vantor.accessory", "ports");
    return l;
}

std::optional<PortDescription> describe(const std::filesystem::path &folder, const std::string &name)
{
    // "<vendor>-<product>" and an optional "-<serial>".
    const auto first = name.find('-');
    if (first == std::string::npos)
        return std::nullopt;
    const auto second = name.find('-', first + 1);
    const auto vendor = hexId(std::string_view(name).substr(0, first));
    const auto product = hexId(std::string_view(name).substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
    if (!vendor || !product)
        return std::nullopt;
    PortDescription port{(folder / name).string(), *vendor, *product, {}};
    if (second != std::string::npos)
        port.serialNumber = name.substr(second + 1);
    return port;
}

class FolderPortSource final : public PortSource {
public:
    explicit FolderPortSource(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~FolderPortSource() override { stop(); }

    std::vector<PortDescription> ports() override
    {
        std::vector<PortDescription> result;
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(folder_, error))
            if (auto port = describe(folder_, entry.path().filename().string()))
                result.push_back(std::move(*port));
        if (error)
            folderSourceLog().error("The port folder {} cannot be read: {}", folder_.string(), error.message());
        return result;
    }

    void start(Added added, Removed removed) override
    {
        stop();
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0
            || inotify_add_watch(inotify_, folder_.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) < 0
            || !watch_.start(inotify_, [fd = inotify_, folder = folder_, added = std::move(added),
                                        removed = std::move(removed)] { receive(fd, folder, added, removed); })) {
            folderSourceLog().error("The port folder {} cannot be watched: ports that come and go are not reported",
                           folder_.string());
            stop();
        }
    }

    void stop() override
    {
        watch_.stop();
        if (inotify_ >= 0)
            ::close(inotify_);
        inotify_ = -1;
    }

private:
    static void receive(int fd, const std::filesystem::path &folder, const Added &added, const Removed &removed)
    {
        alignas(inotify_event) std::array<char, 4096> buffer;
        const auto length = ::read(fd, buffer.data(), buffer.size());
        for (ssize_t at = 0; length > 0 && at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (!event->len)
                continue;
            const std::string name = event->name;
            const auto port = describe(folder, name);
            if (!port)
                continue;
            if (event->mask & (IN_CREATE | IN_MOVED_TO))
                added(*port);
            else
                removed(port->devicePath);
        }
    }

    std::filesystem::path folder_;
    int inotify_ = -1;
    WatchThread watch_;
};

}  // namespace

std::unique_ptr<PortSource> makeFolderPortSource(std::filesystem::path folder)
{
    return std::make_unique<FolderPortSource>(std::move(folder));
}

}  // namespace platform::accessory
