#pragma once
// A virtual X display of a test's own (Xvfb). Xvfb picks a free display and writes
// its number (-displayfd); a server that has said its number can still be gone
// before a client connects (killed on a loaded machine, its socket taken), so the
// display is taken only once a client's connection reaches it, and a server that
// cannot be reached is replaced by a new one. Its standard error goes to a file:
// a pipe nobody reads fills with the keymap compiler's warnings and stops the server.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace testing_support {

// Whether a client's connection reaches X display `number` on this machine: its
// abstract socket (which Xlib and xcb try first) or its socket file.
inline bool displayAnswers(int number)
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    for (const bool abstract : {true, false}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a zero byte
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
        ::close(fd);
        if (connected)
            return true;
    }
    return false;
}

// The same for a display name (":N").
inline bool displayAnswers(const QString &display)
{
    bool isNumber = false;
    const int number = display.mid(1).toInt(&isNumber);
    return display.startsWith(':') && isNumber && displayAnswers(number);
}

// Starts Xvfb in `xvfb` with `arguments` (the screen and its options; -displayfd is
// added) and gives its display name (":N"), empty when Xvfb is missing or no server
// it started could be reached. `errorFile` receives the server's standard error (none
// is kept when it is empty).
inline QString startVirtualDisplay(QProcess &xvfb, const QStringList &arguments, const QString &errorFile = {})
{
    const QString program = QStandardPaths::findExecutable("Xvfb");
    if (program.isEmpty())
        return {};
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.kill();
            xvfb.waitForFinished(5000);
        }
        xvfb.setStandardErrorFile(errorFile.isEmpty() ? QProcess::nullDevice() : errorFile, QIODevice::Append);
        xvfb.start(program, QStringList{"-displayfd", "1"} + arguments);
        if (!xvfb.waitForStarted(10000))
            continue;
        while (!xvfb.canReadLine() && xvfb.waitForReadyRead(20000)) {
        }
        bool isNumber = false;
        const int number = xvfb.readLine().trimmed().toInt(&isNumber);
        if (!isNumber)
            continue;
        // Reached, and still reached a moment later (a server on its way out, or one
        // whose socket another server's exit removed, fails the second look).
        if (displayAnswers(number) && !xvfb.waitForFinished(200) && displayAnswers(number))
            return ":" + QString::number(number);
        QThread::msleep(500);
    }
    return {};
}

}  // namespace testing_support
