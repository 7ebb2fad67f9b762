/*
 * Carries out the four share actions and shows the dialog that offers them. A click reaches
 * perform(), which does the work at once and returns a ShareResult for the caller's close handler.
 * Saving differs: the dialog stays open to show the outcome, and the result waits in shared state
 * until the dialog is destroyed. The shared handler is emptied on first use, so whichever path
 * comes first reports and later ones find nothing.
 */
#include <Platform/Share/Share.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace platform::share {

namespace fs = std::filesystem;

const char *title(ShareAction action)
{
    switch (action) {
    case ShareAction::saveTo: return "Save to…";
    case ShareAction::openWith: return "Open with…";
    case ShareAction::copy: return "Copy";
    case ShareAction::mail: return "Mail";
    }
    return "";
}

bool isSandboxed()
{
    return std::getenv("FLATPAK_ID") != nullptr || fs::exists("/.flatpak-info");
}

std::vector<std::string> mailArguments(const std::vector<fs::path> &items)
{
    std::vector<std::string> arguments;
    for (const auto &item : items) {
        arguments.push_back("--attach");
        arguments.push_back(item.string());
    }
    return arguments;
}

namespace {

// A folder a copy may go to: named in full and there.
bool isSaveFolder(const fs::path &folder)
{
    // The error_code overload gives false instead of throwing when the folder is gone or cannot be
    // read.
    std::error_code ec;
    return folder.is_absolute() && fs::is_directory(folder, ec);
}

// The text shown after a save: the error if there is one, nothing if no file was written. All
// copies share a folder, so the first one's parent names it; the file name shown is the copy's,
// such as photo_1.jpg.
std::string savedText(const ShareResult &result)
{
    if (!result.error.empty())
        return result.error;
    if (result.written.empty())
        return {};
    const std::string folder = result.written.front().parent_path().string();
    if (result.written.size() == 1)
        return "Saved " + result.written.front().filename().string() + " to " + folder;
    return "Saved " + std::to_string(result.written.size()) + " files to " + folder;
}

bool launchDetached(const std::string &program, const std::vector<std::string> &arguments)
{
    QStringList list;
    for (const auto &a : arguments)
        list << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(program), list);
}

// The OpenURI portal's OpenFile with the file's descriptor (a sandbox cannot name its files).
bool openWithPortal(const fs::path &file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.OpenURI", "OpenFile");
    QVariantMap options;
    options.insert("ask", true);
    // QDBusUnixFileDescriptor keeps a duplicate of fd, so ours can be closed before the message is
    // sent.
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << options;
    ::close(fd);
    // Blocks the calling thread for up to 10 seconds; a timeout comes back as an error message and
    // so counts as failure.
    const auto reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Copies the bytes of `in` into `out` to their end.
bool copyBytes(int in, int out)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write() may take less than it was given: of 65536 bytes, if 40000 go out, the next turn
        // sends the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
    }
}

// `source` into `folder` under its own name, never over a file ("name_1.ext"). The
// copy is a new file of the user's (mode 0666 before the umask, as any program's new
// file), not of the source's mode: the items of a share are private temporaries.
std::optional<fs::path> copyInto(const fs::path &source, const fs::path &folder)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return std::nullopt;
    fs::path target = folder / source.filename();
    std::optional<fs::path> copied;
    for (int n = 1; n < 10000; ++n) {
        // O_EXCL checks for the name and creates the file in one step, so a file that another
        // program makes in between is not overwritten.
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out >= 0) {
            const bool whole = copyBytes(in, out);
            // close() stands first so that it runs even after a failed copy, and because some file
            // systems report write errors only there. A partial copy is removed.
            if (::close(out) == 0 && whole)
                copied = target;
            else
                ::unlink(target.c_str());
            break;
        }
        // Only a taken name is worth another try; a read-only folder would refuse the next name
        // too.
        if (errno != EEXIST)
            break;
        // Built from the source's name every time, so suffixes do not pile up: a.jpg, a_1.jpg,
        // a_2.jpg. The last name tried is a_9998.jpg, after which the result is empty.
        target = folder / (source.stem().string() + "_" + std::to_string(n) + source.extension().string());
    }
    ::close(in);
    return copied;
}

}  // namespace

// Returns when the copies are made or the programs have been started, without waiting for those
// programs to end. The action stays set on failure, with the reason in error; an empty action
// means the user cancelled.
ShareResult perform(ShareAction action, const std::vector<fs::path> &items, const std::optional<fs::path> &folder,
                    const SystemShareSheetHooks &hooks)
{
    ShareResult result;
    result.action = action;
    const auto launch = hooks.launch ? hooks.launch : launchDetached;
    switch (action) {
    case ShareAction::saveTo:
        if (!folder) {
            result.action.reset();  // the folder dialog was cancelled
            return result;
        }
        if (!isSaveFolder(*folder)) {
            result.error = "Choose a folder to save to";
            return result;
        }
        for (const auto &item : items) {
            auto copy = copyInto(item, *folder);
            if (!copy) {
                result.error = "Could not save " + item.filename().string();
                // All or nothing: if the third file fails, the two copies already made are
                // deleted, and errors in doing so are ignored.
                for (const auto &made : result.written) {
                    std::error_code ec;
                    fs::remove(made, ec);
                }
                result.written.clear();
                return result;
            }
            result.written.push_back(*copy);
        }
        result.completed = true;
        return result;
    case ShareAction::openWith:
        // An empty list starts as failed, so it ends with an error rather than a success that
        // opened nothing.
        result.completed = !items.empty();
        // xdg-open takes one file, so items are opened one call at a time. In a sandbox the portal
        // is used and the launch hook is bypassed.
        for (const auto &item : items)
            result.completed = result.completed && (isSandboxed() ? openWithPortal(item) : launch("xdg-open", {item.string()}));
        result.filesStillNeeded = result.completed;
        if (!result.completed)
            result.error = "No program could open the files";
        return result;
    case ShareAction::copy: {
        auto *mime = new QMimeData;
        QList<QUrl> urls;
        for (const auto &item : items)
            urls << QUrl::fromLocalFile(QString::fromStdString(item.string()));
        mime->setUrls(urls);
        // The clipboard takes ownership of mime. It holds URLs and not the bytes, so a paste has
        // to find the files still there.
        QGuiApplication::clipboard()->setMimeData(mime);
        result.completed = true;
        result.filesStillNeeded = true;  // pasted later
        return result;
    }
    case ShareAction::mail:
        result.completed = launch("xdg-email", mailArguments(items));
        result.filesStillNeeded = result.completed;
        if (!result.completed)
            result.error = "The mail program could not be started";
        return result;
    }
    return result;
}

namespace {

class SystemShareSheet final : public ShareSheet {
public:
    explicit SystemShareSheet(SystemShareSheetHooks hooks) : hooks_(std::move(hooks)) {}

    void present(const std::vector<fs::path> &items, QWidget *parent, CloseHandler closed) override
    {
        auto *dialog = new QDialog(parent);
        dialog->setObjectName("ShareSheet");
        // Closing deletes the dialog, and the destroyed signal connected below makes the report;
        // without this flag Cancel would report nothing until the parent went.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(dialog);
        auto report = std::make_shared<CloseHandler>(std::move(closed));
        // What the sheet reports when it closes: nothing done, or the save it shows.
        auto outcome = std::make_shared<ShareResult>();
        auto finish = [report](const ShareResult &result) {
            // The handler is taken out before it is called, so a close that happens inside it
            // cannot report twice.
            if (auto handler = std::exchange(*report, nullptr))
                handler(result);
        };
        auto *saved = new QLabel(dialog);
        saved->setObjectName("ShareSaved");
        saved->setWordWrap(true);
        saved->hide();
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
        for (auto action : {ShareAction::saveTo, ShareAction::openWith, ShareAction::copy, ShareAction::mail}) {
            auto *button = new QPushButton(QString::fromUtf8(title(action)), dialog);
            button->setObjectName(QStringLiteral("ShareAction%1").arg(int(action)));
            layout->addWidget(button);
            QObject::connect(button, &QPushButton::clicked, dialog,
                             [this, action, items, finish, dialog, outcome, saved, cancel] {
                std::optional<fs::path> folder;
                if (action == ShareAction::saveTo) {
                    // A folder the dialog hands back that is none (empty or relative, as
                    // Return in its completer gives, or gone) is asked for again: the
                    // copy never lands in the program's working folder.
                    do {
                        folder = hooks_.chooseFolder ? hooks_.chooseFolder(dialog) : chooseWithDialog(dialog);
                        if (!folder)
                            return;  // back to the sheet
                    } while (!isSaveFolder(*folder));
                    // The sheet stays and says where the copies went (or why not);
                    // it reports the save when it closes.
                    *outcome = perform(action, items, folder, hooks_);
                    saved->setText(QString::fromStdString(savedText(*outcome)));
                    saved->show();
                    // ShareCancel does not match the prefix, so it stays as the one button left,
                    // now Done.
                    for (auto *other : dialog->findChildren<QPushButton *>(QRegularExpression("^ShareAction")))
                        other->hide();
                    cancel->setText(QStringLiteral("Done"));
                    return;
                }
                // Reports before closing, so the action's own result goes out and the later
                // destroyed signal, which would send the empty outcome, finds no handler.
                finish(perform(action, items, folder, hooks_));
                dialog->close();
            });
        }
        layout->addWidget(saved);
        cancel->setObjectName("ShareCancel");
        layout->addWidget(cancel);
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
        // Covers Cancel, Done, the window's close button and deletion by the parent. The lambda
        // holds its own shares of the handler and outcome and touches nothing of the dialog, which
        // is being torn down.
        QObject::connect(dialog, &QObject::destroyed, [finish, outcome] { finish(*outcome); });
        if (hooks_.style)
            hooks_.style(*dialog);
        dialog->show();
    }

private:
    static std::optional<fs::path> chooseWithDialog(QWidget *parent)
    {
        // Qt's file dialog goes through the FileChooser portal when the platform theme asks for it (sandboxed).
        QFileDialog dialog(parent, QString::fromUtf8(title(ShareAction::saveTo)));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // It opens on the user's pictures folder (else home), not the program's working folder.
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        dialog.setDirectory(!pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
        // Inside the screen: its default size is wider than a phone-sized screen, which
        // left its buttons beyond the edge.
        if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
            const QRect room = screen->availableGeometry();
            // A hint of 800 × 500 on a 360 × 720 screen becomes 360 × 500, placed at the left edge
            // and 110 down.
            const QSize size = dialog.sizeHint().boundedTo(room.size());
            dialog.setGeometry(QRect(room.topLeft() + QPoint((room.width() - size.width()) / 2, (room.height() - size.height()) / 2), size));
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return fs::path(dialog.selectedFiles().front().toStdString());
    }

    SystemShareSheetHooks hooks_;
};

}  // namespace

std::shared_ptr<ShareSheet> makeSystemShareSheet(SystemShareSheetHooks hooks)
{
    return std::make_shared<SystemShareSheet>(std::move(hooks));
}

void RecordingShareSheet::present(const std::vector<fs::path> &items, QWidget *, CloseHandler closed)
{
    presented_.push_back(items);
    closed_ = std::move(closed);
}

void RecordingShareSheet::close(ShareResult result)
{
    // Emptied first, so isOpen() is false inside the handler and a present() made there is kept.
    // With no sheet open nothing happens.
    if (auto handler = std::exchange(closed_, nullptr))
        handler(result);
}

}  // namespace platform::share
