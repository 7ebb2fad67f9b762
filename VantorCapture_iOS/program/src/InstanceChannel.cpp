#include <App/Program/InstanceChannel.h>
#include <App/Program/HandOffLines.h>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <App/Logging/OSLogging.h>

#include <fmt/format.h>

namespace app {

namespace {

// A connection may send this much at most; more is refused.
constexpr qint64 kMaxMessageBytes = qint64(kMaxHandOffBytes);
// How many hand-over ids the app remembers.
constexpr std::size_t kRememberedHandOffs = 256;

bool fitsLocalSocket(const std::filesystem::path &socket)
{
    return socket.native().size() <= kMaxSocketPathBytes;
}

// The process at the other end of a connection (SO_PEERCRED).
std::optional<ucred> peerCredentials(const QLocalSocket &connection)
{
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(connection.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return credentials;
}

// The program a process runs ("/proc/<pid>/exe"), without the " (deleted)" the kernel
// adds once the file was replaced (an update while the app runs); empty when unknown.
std::string executableOf(const std::string &process)
{
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/" + process + "/exe", error).string();
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    return error ? std::string() : path;
}

}  // namespace

const char *text(InstanceChannelError error)
{
    switch (error) {
    case InstanceChannelError::unsafeDirectory: return "The socket folder is not private to this user";
    case InstanceChannelError::noDirectory: return "The socket folder could not be created";
    case InstanceChannelError::cannotListen: return "The app's socket could not be opened";
    case InstanceChannelError::lockHeld: return "Another process is the app";
    case InstanceChannelError::cannotLock: return "The app's lock file could not be opened";
    case InstanceChannelError::pathTooLong: return "The app's socket path is too long for a local socket";
    }
    return "";
}

std::filesystem::path InstanceLock::fileBeside(const std::filesystem::path &socket)
{
    return socket.parent_path() / "com.vantor.capture.lock";
}

std::expected<InstanceLock, InstanceChannelError> InstanceLock::acquire(const std::filesystem::path &file)
{
    // O_NOFOLLOW: a link planted in its place is refused, not followed.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(InstanceChannelError::cannotLock);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        ::close(fd);
        return std::unexpected(error == EWOULDBLOCK ? InstanceChannelError::lockHeld
                                                    : InstanceChannelError::cannotLock);
    }
    return InstanceLock(fd);
}

InstanceLock::InstanceLock(InstanceLock &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock &InstanceLock::operator=(InstanceLock &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // releases the lock
}

std::expected<std::filesystem::path, InstanceChannelError> InstanceChannel::defaultSocketPath()
{
    const char *runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    auto path = socketPath(runtimeDir, "/tmp");
    if (path && runtimeDir && runtimeDir[0] == '/' && !path->native().starts_with(runtimeDir))
        OSLogging::general().notice("The runtime folder's path leaves no room for the app's socket: it is {}",
                                    path->string());
    return path;
}

std::expected<std::filesystem::path, InstanceChannelError>
InstanceChannel::socketPath(const char *runtimeDir, const std::filesystem::path &fallbackParent)
{
    constexpr const char *kName = "com.vantor.capture.sock";
    if (runtimeDir && runtimeDir[0] == '/') {
        auto path = std::filesystem::path(runtimeDir) / kName;
        if (fitsLocalSocket(path))
            return path;
    }

    const std::filesystem::path dir = fallbackParent / ("vantor-capture-" + std::to_string(::getuid()));
    if (!fitsLocalSocket(dir / kName))
        return std::unexpected(InstanceChannelError::pathTooLong);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(InstanceChannelError::noDirectory);
    struct stat st{};
    // lstat: a symbolic link planted by someone else is refused, not followed.
    if (::lstat(dir.c_str(), &st) != 0)
        return std::unexpected(InstanceChannelError::noDirectory);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0777) != 0700)
        return std::unexpected(InstanceChannelError::unsafeDirectory);
    return dir / kName;
}

HandOffResult InstanceChannel::sendToRunningInstance(const std::filesystem::path &socket,
                                                    const InstanceMessages &messages, int timeoutMs,
                                                    int answerTimeoutMs, std::string *runningProgram)
{
    const QByteArray bytes = QByteArray::fromStdString(encodeHandOff(messages));
    if (bytes.size() > kMaxMessageBytes)
        return HandOffResult::refused;
    if (!fitsLocalSocket(socket))
        return HandOffResult::noAnswer;
    QLocalSocket client;
    client.connectToServer(QString::fromStdString(socket.string()));
    if (!client.waitForConnected(timeoutMs))
        return HandOffResult::noAnswer;
    client.write(bytes);
    if (!client.waitForBytesWritten(timeoutMs))
        return HandOffResult::noAnswer;
    const QDeadlineTimer answerDeadline(answerTimeoutMs < 0 ? timeoutMs : answerTimeoutMs);
    while (!client.canReadLine()) {
        if (answerDeadline.hasExpired() || !client.waitForReadyRead(int(answerDeadline.remainingTime())))
            return HandOffResult::noAnswer;
    }
    const QByteArray answer = client.readLine().trimmed();
    if (answer == "ok")
        return HandOffResult::delivered;
    if (answer == "refused")
        return HandOffResult::refused;
    if (answer != "denied")
        return HandOffResult::noAnswer;
    // A denial for another program of this user names the app's program on a second
    // line, written with the first; the app closes the connection after it.
    while (!client.canReadLine() && client.state() == QLocalSocket::ConnectedState && !answerDeadline.hasExpired())
        client.waitForReadyRead(int(std::min<qint64>(answerDeadline.remainingTime(), 1000)));
    if (!client.canReadLine())
        return HandOffResult::denied;
    const QByteArray reason = client.readLine();
    constexpr std::string_view kProgram = "program ";
    if (!reason.startsWith(QByteArray(kProgram.data(), qsizetype(kProgram.size()))))
        return HandOffResult::denied;
    if (runningProgram)
        *runningProgram = reason.mid(qsizetype(kProgram.size())).chopped(reason.endsWith('\n') ? 1 : 0).toStdString();
    return HandOffResult::otherProgram;
}

InstanceChannel::InstanceChannel(std::function<void(const InstanceMessages &)> onMessages)
    : onMessages_(std::move(onMessages))
{
}

InstanceChannel::~InstanceChannel()
{
    if (server_)
        server_->close();
}

std::expected<void, InstanceChannelError> InstanceChannel::listen(const std::filesystem::path &socket)
{
    if (!fitsLocalSocket(socket))
        return std::unexpected(InstanceChannelError::pathTooLong);
    const QString path = QString::fromStdString(socket.string());
    server_ = std::make_unique<QLocalServer>();
    // Created with no access for others from the start, then narrowed to 0600.
    const mode_t previous = ::umask(0077);
    bool ok = server_->listen(path);
    if (!ok && server_->serverError() == QAbstractSocket::AddressInUseError) {
        // A socket file nobody answers on was left by an app that died.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (!probe.waitForConnected(500)) {
            QLocalServer::removeServer(path);
            ok = server_->listen(path);
        }
    }
    ::umask(previous);
    if (!ok) {
        server_.reset();
        return std::unexpected(InstanceChannelError::cannotListen);
    }
    ::chmod(socket.c_str(), 0600);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept(); });
    return {};
}

void InstanceChannel::accept()
{
    while (QLocalSocket *connection = server_->nextPendingConnection()) {
        QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        // Only this user's own launches hand links and activities to the app: a
        // capture asked for by another user's process is never taken.
        // And only from the app's own program: a later launch, the desktop's link handler
        // and the intent host (which hands over by starting the program) all run it.
        const auto peer = peerCredentials(*connection);
        std::optional<std::string> refusal;
        std::string answer = "denied\n";
        if (!peer || peer->uid != ::geteuid()) {
            refusal = fmt::format("another user ({})", peer ? std::to_string(peer->uid) : std::string("unknown"));
        } else if (const std::string program = executableOf(std::to_string(peer->pid)), own = executableOf("self");
                   program.empty() || program != own) {
            refusal = fmt::format("another program ({})", program.empty() ? std::string("unknown") : program);
            answer += "program " + own + "\n";  // nothing a process of this user cannot read in /proc
        }
        if (refusal) {
            OSLogging::general().error("A hand-over from {} was refused", *refusal);
            connection->write(answer.data(), qint64(answer.size()));
            connection->flush();
            connection->disconnectFromServer();
            continue;
        }
        auto messages = std::make_shared<InstanceMessages>();
        auto received = std::make_shared<qint64>(0);
        messages->handoffID.clear();  // only what the sender names
        auto refuse = [connection] {
            connection->write("refused\n");
            connection->flush();
            connection->disconnectFromServer();
        };
        QObject::connect(connection, &QLocalSocket::readyRead, connection, [this, connection, messages, received,
                                                                            refuse] {
            if (connection->state() != QLocalSocket::ConnectedState)
                return;
            while (connection->canReadLine()) {
                const QByteArray line = connection->readLine(kMaxMessageBytes + 1);
                *received += line.size();
                if (*received > kMaxMessageBytes) {
                    refuse();
                    return;
                }
                if (line.trimmed().isEmpty()) {
                    // Handled before the answer, so that "ok" means the app has them; a
                    // hand-over sent again (no answer came) is answered, not handled again.
                    if (!messages->empty() && onMessages_ && firstTimeSeen(messages->handoffID))
                        onMessages_(*messages);
                    connection->write("ok\n");
                    connection->flush();
                    connection->disconnectFromServer();
                    return;
                }
                std::string_view text(line.constData(), std::size_t(line.size()));
                if (text.ends_with('\n'))
                    text.remove_suffix(1);
                decodeHandOffLine(text, *messages);
            }
            if (*received + connection->bytesAvailable() > kMaxMessageBytes)
                refuse();
        });
    }
}

bool InstanceChannel::firstTimeSeen(const std::string &id)
{
    if (id.empty())
        return true;  // a sender that names nothing cannot send again
    if (std::find(recentIDs_.begin(), recentIDs_.end(), id) != recentIDs_.end())
        return false;
    recentIDs_.push_back(id);
    if (recentIDs_.size() > kRememberedHandOffs)
        recentIDs_.pop_front();
    return true;
}

}  // namespace app
