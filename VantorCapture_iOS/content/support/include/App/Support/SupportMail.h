#pragma once
// The support mail: its recipient, subject and plain-text body by kind, with the
// diagnostics archive attached when given, and its hand-off to the desktop's mail
// client (xdg-email, started with an argument vector, never through a shell).
//
// Thread rules: any thread; sendSupportMail() starts a program and returns.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class AppSupportEmailType { question, featureRequest, bugReport };

// The support address (a deployment setting).
inline constexpr std::string_view kSupportEmailAddress = "support@vantor.com";

// The operating system by name and version: PRETTY_NAME of os-release ("Debian
// GNU/Linux 12 (bookworm)"; /etc/os-release, else /usr/lib/os-release), else its NAME
// and VERSION, else the kernel's name and release. `osRelease` reads another file.
std::string systemVersion(const std::filesystem::path &osRelease = {});
// The kernel: its name, release and machine ("Linux 6.1.0-13-amd64 (x86_64)").
std::string kernelText();
// The desktop session: the desktop (XDG_CURRENT_DESKTOP, else XDG_SESSION_DESKTOP or
// DESKTOP_SESSION; "none") and its display server (XDG_SESSION_TYPE, else "wayland"
// or "x11" by the display the environment names; "no display"): "GNOME (wayland)".
std::string desktopSessionText();
// The device the app runs as: the phone its camera simulates ("iPhone 13 Pro
// (simulated, iPhone14,2)"), or with a real camera this machine's model (its firmware's
// maker and product name, else the machine's identifier).
std::string deviceModelText();

// "Question – Fotaro App", "Feature Request – Fotaro App", "Bug Report – Fotaro App".
std::string supportMailSubject(AppSupportEmailType type);

// What the body states about the sender's device and app.
struct SupportMailFacts {
    std::string modelName;
    std::string systemVersion;
    std::string appShortVersion;
    std::string appBuild;
    std::optional<std::string> userID;
    // The connected battery case's (or second case's) firmware version.
    std::optional<std::string> caseFirmware;
    // This machine's and the app's; no user identifier or case.
    static SupportMailFacts current();
};

struct SupportMail {
    std::string recipient;
    std::string subject;
    std::string body;
    // The archive's bytes, attached as "diagnostics.zip" (application/zip).
    std::optional<std::vector<std::uint8_t>> attachment;
    std::string attachmentName = "diagnostics.zip";
    std::string attachmentType = "application/zip";
};

SupportMail supportMail(AppSupportEmailType type, const SupportMailFacts &facts,
                        std::optional<std::vector<std::uint8_t>> archive = std::nullopt,
                        std::optional<std::string> extraText = std::nullopt);

// Starts a program with arguments; true when it started (tests record the call).
using ProgramLauncher = std::function<bool(const std::string &program, const std::vector<std::string> &arguments)>;

// The arguments of xdg-email: "--subject", "--body", "--attach <file>" when there is
// a file, then the recipient.
std::vector<std::string> supportMailArguments(const SupportMail &mail,
                                              const std::optional<std::filesystem::path> &attachmentFile);

// Writes the attachment to a private folder of its own (it must outlive the call:
// the mail client reads it later) and starts xdg-email. False when nothing could be
// started (no mail client: the caller says so to the user).
bool sendSupportMail(const SupportMail &mail, const ProgramLauncher &launch = {});

}  // namespace app
