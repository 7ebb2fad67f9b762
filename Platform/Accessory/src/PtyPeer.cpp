#include <Platform/Accessory/PtyPeer.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform::accessory {

struct PtyPeer::Impl {
    Handlers handlers;
    int master = -1;
    int slave = -1;  // held open so that the port stays up between sessions
    int wake[2] = {-1, -1};
    std::string path;
    std::thread thread;

    void closeAll()
    {
        for (int fd : {master, slave, wake[0], wake[1]})
            if (fd >= 0)
                ::close(fd);
    }

    void run()
    {
        std::uint8_t buffer[1024];
        for (;;) {
            pollfd fds[2] = {{master, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            // Packet mode: a data read starts with TIOCPKT_DATA, a control read is one flag byte.
            if (buffer[0] == TIOCPKT_DATA) {
                if (handlers.onData)
                    handlers.onData(std::span<const std::uint8_t>(buffer + 1, std::size_t(n - 1)));
            } else if (buffer[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) {
                if (handlers.onOpened)
                    handlers.onOpened();
            }
        }
    }
};

PtyPeer::PtyPeer(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

std::expected<std::unique_ptr<PtyPeer>, AccessoryError> PtyPeer::make(Handlers handlers)
{
    auto impl = std::make_unique<Impl>();
    impl->handlers = std::move(handlers);
    auto fail = [&impl](const char *what) {
        const std::string detail = std::string(what) + ": " + std::strerror(errno);
        impl->closeAll();
        return std::unexpected(AccessoryError{AccessoryError::Kind::openFailed, detail});
    };
    impl->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (impl->master < 0)
        return fail("posix_openpt");
    char name[128];
    if (grantpt(impl->master) != 0 || unlockpt(impl->master) != 0 || ptsname_r(impl->master, name, sizeof name) != 0)
        return fail("pseudo-terminal");
    impl->path = name;
    int one = 1;
    if (ioctl(impl->master, TIOCPKT, &one) != 0)
        return fail("packet mode");
    impl->slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (impl->slave < 0)
        return fail("open");
    termios tio{};
    if (tcgetattr(impl->slave, &tio) != 0)
        return fail("tcgetattr");
    cfmakeraw(&tio);
    if (tcsetattr(impl->slave, TCSANOW, &tio) != 0)
        return fail("tcsetattr");
    if (fcntl(impl->master, F_SETFL, fcntl(impl->master, F_GETFL) | O_NONBLOCK) != 0)
        return fail("fcntl");
    if (pipe2(impl->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail("pipe");
    return std::unique_ptr<PtyPeer>(new PtyPeer(std::move(impl)));
}

void PtyPeer::start()
{
    if (d->thread.joinable())
        return;
    auto *raw = d.get();
    d->thread = std::thread([raw] { raw->run(); });
}

void PtyPeer::stop()
{
    if (!d->thread.joinable())
        return;
    const char one = 1;
    (void)::write(d->wake[1], &one, 1);
    d->thread.join();
}

PtyPeer::~PtyPeer()
{
    stop();
    d->closeAll();
}

const std::string &PtyPeer::devicePath() const { return d->path; }

PortDescription PtyPeer::port(std::uint16_t vendorId, std::uint16_t productId) const
{
    return PortDescription{d->path, vendorId, productId, "SIM-0001"};
}

void PtyPeer::write(std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(d->master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd fd{d->master, POLLOUT, 0};
            ::poll(&fd, 1, 100);
        } else {
            return;
        }
    }
}

}  // namespace platform::accessory
