#include <App/Support/SupportMail.h>

#include <App/Constants/Constants.h>
#include <App/Device/UIDevice.h>
#include <App/Files/PrivateFolder.h>
#include <App/Logging/OSLogging.h>

#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace app {
namespace {

namespace fs = std::filesystem;

// Starts `program` detached (a grandchild, so that no zombie is left), found on PATH.
bool launchDetached(const std::string &program, const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // xdg-email hands the mail to the client and returns.
    if (::waitpid(pid, &status, 0) < 0)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string systemVersion()
{
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        if (!line.starts_with("VERSION_ID="))
            continue;
        std::string v = line.substr(11);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        if (!v.empty())
            return v;
    }
    utsname u{};
    return ::uname(&u) == 0 ? std::string(u.release) : std::string();
}

std::string supportMailSubject(AppSupportEmailType type)
{
    switch (type) {
    case AppSupportEmailType::question: return "Question \u2013 Fotaro App";
    case AppSupportEmailType::featureRequest: return "Feature Request \u2013 Fotaro App";
    case AppSupportEmailType::bugReport: return "Bug Report \u2013 Fotaro App";
    }
    return {};
}

SupportMailFacts SupportMailFacts::current()
{
    SupportMailFacts f;
    f.modelName = UIDevice::modelName();
    f.systemVersion = app::systemVersion();
    f.appShortVersion = infoText(mainBundleInfo(), "CFBundleShortVersionString");
    f.appBuild = infoText(mainBundleInfo(), "CFBundleVersion");
    return f;
}

SupportMail supportMail(AppSupportEmailType type, const SupportMailFacts &facts,
                        std::optional<std::vector<std::uint8_t>> archive, std::optional<std::string> extraText)
{
    SupportMail mail;
    mail.recipient = std::string(kSupportEmailAddress);
    mail.subject = supportMailSubject(type);
    mail.body = facts.modelName + " \niOS " + facts.systemVersion + " \nApp Version: " + facts.appShortVersion +
                " (" + facts.appBuild + ")" + " \n User ID: " + facts.userID.value_or("");
    if (facts.caseFirmware)
        mail.body += "\nBattery Case Firmware: " + *facts.caseFirmware;
    if (extraText)
        mail.body += "\n\n" + *extraText;
    mail.attachment = std::move(archive);
    return mail;
}

std::vector<std::string> supportMailArguments(const SupportMail &mail,
                                              const std::optional<std::filesystem::path> &attachmentFile)
{
    std::vector<std::string> args{"--subject", mail.subject, "--body", mail.body};
    if (attachmentFile) {
        args.push_back("--attach");
        args.push_back(attachmentFile->string());
    }
    args.push_back(mail.recipient);
    return args;
}

bool sendSupportMail(const SupportMail &mail, const ProgramLauncher &launch)
{
    std::optional<fs::path> file;
    if (mail.attachment) {
        // Only this user may read it: the archive holds the user's log and settings.
        // It stays for the mail client, which reads it when the mail is sent.
        auto folder = makePrivateFolder("support-mail");
        if (!folder) {
            OSLogging::fileIO().error("Could not make a folder for the mail's attachment: {}", folder.error());
            return false;
        }
        file = *folder / mail.attachmentName;
        if (auto written = writePrivateFile(*file, *mail.attachment); !written) {
            OSLogging::fileIO().error("Could not write the mail's attachment: {}", written.error());
            return false;
        }
    }
    const auto args = supportMailArguments(mail, file);
    const bool started = launch ? launch("xdg-email", args) : launchDetached("xdg-email", args);
    if (!started)
        OSLogging::ui().error("No mail client took the support mail");
    return started;
}

}  // namespace app
