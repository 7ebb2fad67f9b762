/*
 * Composes a feedback mail by building an argument list for the desktop's xdg-email tool and
 * starting that tool as a separate process. composeMail stops at the first step that fails and
 * returns an error, which text() turns into a short message; on success it returns the arguments
 * it passed. noMailAccountMessage supplies the longer advice that names the support address.
 */
#include <App/SettingsScreen/SettingsFeedbackMailer.h>

#include <App/Files/PrivateFolder.h>
#include <App/Logging/OSLogging.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace app {

namespace fs = std::filesystem;

std::string text(FeedbackMailError error)
{
    switch (error) {
    case FeedbackMailError::noMailClient: return "No Mail Accounts";
    case FeedbackMailError::attachmentNotWritten: return "The diagnostics could not be attached.";
    case FeedbackMailError::launchFailed: return "The mail client could not be started.";
    }
    return "No Mail Accounts";
}

std::string SettingsFeedbackMailer::noMailAccountMessage()
{
    return std::string("Please set up a Mail account in order to send us feedback, or contact us at ") +
           std::string(kSupportEmailAddress);
}

std::expected<std::vector<std::string>, FeedbackMailError>
SettingsFeedbackMailer::composeMail(const FeedbackMailContent &content, const std::string &systemVersion)
{
    // Looked up before any file is written, so a machine without the tool is left with no folder.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty())
        return std::unexpected(FeedbackMailError::noMailClient);
    std::vector<std::string> args = {"--subject", content.subject(), "--body", content.body(systemVersion)};
    if (content.diagnostics) {
        // A folder only this user reads: the archive holds the user's log and settings.
        auto folder = makePrivateFolder("vantor-mail");
        if (!folder)
            return std::unexpected(FeedbackMailError::attachmentNotWritten);
        const fs::path file = *folder / "diagnostics.zip";
        if (!writePrivateFile(file, *content.diagnostics))
            return std::unexpected(FeedbackMailError::attachmentNotWritten);
        args.insert(args.end(), {"--attach", file.string()});
    }
    // The recipient follows the options, as xdg-email's positional argument.
    args.emplace_back(kSupportEmailAddress);
    QStringList list;
    for (const auto &a : args)
        list << QString::fromStdString(a);
    // True means only that the process started; whether a mail was sent is not known here.
    if (!QProcess::startDetached(program, list))
        return std::unexpected(FeedbackMailError::launchFailed);
    return args;
}

}  // namespace app
