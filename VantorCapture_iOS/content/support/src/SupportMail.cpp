/*
 * Describes the machine in short texts and composes support mails from them, which go out through
 * xdg-email. The describing functions read os-release, uname, the environment and the firmware's
 * DMI entries, and move on to another source when one says nothing. A mail is filled in by
 * supportMail; sendSupportMail then stores its attachment in a private folder, has
 * supportMailArguments turn the mail into a command line and passes that to the caller's launcher
 * or to a spawned process.
 */
#include <App/Support/SupportMail.h>

#include <App/Constants/Constants.h>
#include <App/Files/PrivateFolder.h>
#include <App/Logging/OSLogging.h>
#include <Platform/Capture/Backend.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Device/Device.h>

#include <cstdlib>
#include <fstream>
#include <optional>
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
    // The pointers refer to the callers' strings, which outlive the spawn; the casts are there
    // because the call takes non-const pointers, though it doesn't change the text.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    // The argument list has no count, so the null pointer marks its end.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns an error number rather than -1, hence the test against 0.
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // xdg-email hands the mail to the client and returns.
    if (::waitpid(pid, &status, 0) < 0)
        return false;
    // A program ended by a signal counts as failed. So does exit status 127, by which a spawn may
    // report that the program couldn't be run.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The value of `key` in an os-release file: quoted with " or ' (a backslash escapes
// the next character inside double quotes) or bare; none when absent or empty.
std::optional<std::string> osReleaseValue(const fs::path &file, std::string_view key)
{
    std::ifstream release(file);
    std::string line;
    std::optional<std::string> found;
    while (std::getline(release, line)) {
        // The '=' must follow the key directly, so PRETTY_NAME_EXTRA isn't taken for PRETTY_NAME.
        // The size test comes before the index that relies on it.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=')
            continue;
        const std::string_view raw = std::string_view(line).substr(key.size() + 1);
        std::string value;
        if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
            const char quote = raw.front();
            // Reading stops at the closing quote or at the end of the line, and anything after the
            // quote is ignored.
            for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
                // The backslash is skipped and the next character taken as it is, even a quote: "a
                // \"b\"" gives a "b". A backslash that ends the line is kept.
                if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size())
                    ++i;
                value += raw[i];
            }
        } else {
            value = raw;
        }
        found = value.empty() ? std::nullopt : std::optional(value);  // the last assignment counts
    }
    return found;
}

}  // namespace

// Prefers PRETTY_NAME, then NAME with VERSION if there is one, then the kernel's name and release.
// A file that can't be opened simply has no keys, so it ends at the kernel as well.
std::string systemVersion(const std::filesystem::path &osRelease)
{
    std::error_code error;
    // The error_code overload makes a failed check count as "not there" instead of throwing.
    const fs::path file = !osRelease.empty()                       ? osRelease
                          : fs::exists("/etc/os-release", error) ? fs::path("/etc/os-release")
                                                                   : fs::path("/usr/lib/os-release");
    if (auto pretty = osReleaseValue(file, "PRETTY_NAME"))
        return *pretty;
    if (auto name = osReleaseValue(file, "NAME")) {
        const auto version = osReleaseValue(file, "VERSION");
        return version ? *name + " " + *version : *name;
    }
    utsname u{};
    return ::uname(&u) == 0 ? std::string(u.sysname) + " " + u.release : std::string("unknown");
}

std::string kernelText()
{
    utsname u{};
    if (::uname(&u) != 0)
        return "unknown";
    return std::string(u.sysname) + " " + u.release + " (" + u.machine + ")";
}

// Gives the desktop and the display server, such as "GNOME (wayland)".
std::string desktopSessionText()
{
    const auto env = [](const char *name) -> std::string {
        const char *value = std::getenv(name);
        return value ? value : "";
    };
    std::string desktop = env("XDG_CURRENT_DESKTOP");
    // The first variable that isn't empty wins, so DESKTOP_SESSION counts only when both XDG names
    // say nothing.
    for (const char *other : {"XDG_SESSION_DESKTOP", "DESKTOP_SESSION"})
        if (desktop.empty())
            desktop = env(other);
    std::string server = env("XDG_SESSION_TYPE");
    // These session types name no display server, so the display variables decide. Wayland is
    // asked first because its sessions often set DISPLAY too, for X11 programs.
    if (server.empty() || server == "tty" || server == "unspecified")
        server = !env("WAYLAND_DISPLAY").empty() ? "wayland" : !env("DISPLAY").empty() ? "x11" : "no display";
    return (desktop.empty() ? std::string("none") : desktop) + " (" + server + ")";
}

std::string deviceModelText()
{
    // A simulated camera comes before the real hardware: the phone it plays is what the report
    // should name.
    if (const auto simulated = std::dynamic_pointer_cast<platform::capture::simulated::SimulatedBackend>(
            platform::capture::backend()))
        return simulated->phone().name + " (simulated, " + simulated->phone().model + ")";
    // An entry that is absent or unreadable gives empty text.
    const auto firmware = [](const char *name) {
        std::ifstream in(fs::path("/sys/class/dmi/id") / name);
        std::string value;
        std::getline(in, value);
        return value;
    };
    const std::string vendor = firmware("sys_vendor"), product = firmware("product_name");
    // The vendor isn't repeated when the product already begins with it: "Acme" with "Acme Book"
    // stays "Acme Book", while "Acme" with "Book" becomes the same text.
    if (!product.empty())
        return vendor.empty() || product.starts_with(vendor) ? product : vendor + " " + product;
    return platform::device::machineIdentifier();
}

std::string supportMailSubject(AppSupportEmailType type)
{
    switch (type) {
    case AppSupportEmailType::question: return "Question \u2013 Fotaro App";
    case AppSupportEmailType::featureRequest: return "Feature Request \u2013 Fotaro App";
    case AppSupportEmailType::bugReport: return "Bug Report \u2013 Fotaro App";
    }
    // Reached only by a value outside the three listed types, which gets an empty subject.
    return {};
}

// Fills in what the machine and the bundle can tell; userID and caseFirmware are left for the
// caller to set.
SupportMailFacts SupportMailFacts::current()
{
    SupportMailFacts f;
    f.modelName = deviceModelText();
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
    // Without a user ID the label stays, with nothing after it. The firmware line, by contrast,
    // appears only when there is a value.
    mail.body = facts.modelName + " \n" + facts.systemVersion + " \nApp Version: " + facts.appShortVersion +
                " (" + facts.appBuild + ")" + " \n User ID: " + facts.userID.value_or("");
    if (facts.caseFirmware)
        mail.body += "\nBattery Case Firmware: " + *facts.caseFirmware;
    if (extraText)
        mail.body += "\n\n" + *extraText;
    mail.attachment = std::move(archive);
    return mail;
}

// Each value is an argument of its own, so spaces and line breaks in the body need no quoting. The
// recipient comes last, after the options.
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

// True means that the launcher reported success, not that the mail was sent. A mail whose
// attachment can't be stored isn't handed over at all.
bool sendSupportMail(const SupportMail &mail, const ProgramLauncher &launch)
{
    // Stays empty for a mail without attachment, and --attach is then left out.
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
