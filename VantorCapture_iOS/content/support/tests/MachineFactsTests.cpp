// What the support mail and the device report say of this machine, against the
// standard tools: the shell reading os-release, uname.
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Support/Diagnostics.h>
#include <App/Support/SupportMail.h>

#include <gtest/gtest.h>

#include <Testing/ChildProcess.h>
#include <Testing/ScopedEnvironment.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

namespace app {
namespace {

namespace fs = std::filesystem;

// PRETTY_NAME as the shell reads the file (os-release is shell syntax).
std::string prettyNameBySh(const fs::path &file)
{
    // The file reaches the inner shell as $0, so its path isn't part of the script. It needs a
    // slash, or "." would search PATH for it. printf adds no line break, and && keeps a failed
    // read from printing anything.
    return testing_support::commandOutput("sh -c '. \"$0\" && printf %s \"$PRETTY_NAME\"' '" + file.string() + "'");
}

TEST(MachineFacts, TheOperatingSystemIsOsReleasesPrettyName)
{
    // Makes the same choice as systemVersion does without an argument, so both read one file.
    const fs::path file = fs::exists("/etc/os-release") ? fs::path("/etc/os-release") : fs::path("/usr/lib/os-release");
    const std::string pretty = prettyNameBySh(file);
    ASSERT_FALSE(pretty.empty()) << "this machine's os-release has no PRETTY_NAME";
    EXPECT_EQ(systemVersion(), pretty);
    EXPECT_EQ(SupportMailFacts::current().systemVersion, pretty);

    // The device report of this machine names it on its OS line.
    AppSettingsProvider settings(std::make_shared<InMemoryKeyValueStore>());
    // Follows the value through current() into the finished report, so a fact that was read but
    // never printed would fail here.
    const auto lines = deviceReportLines(settings, DiagnosticsFacts::current(), {});
    EXPECT_NE(std::find(lines.begin(), lines.end(), "OS Version: " + pretty), lines.end())
        << testing::PrintToString(lines);
}

TEST(MachineFacts, OsReleaseFiles)
{
    const fs::path folder = fs::temp_directory_path() / "os-release-cases";
    fs::create_directories(folder);
    // The shell is the reference wherever PRETTY_NAME has a value. The two cases that expect a
    // text of their own have none there, so NAME must step in, with VERSION if present.
    const struct {
        const char *text;
        std::optional<std::string> expected;  // none: PRETTY_NAME as the shell reads it
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n", std::nullopt},
        {"PRETTY_NAME='Single Quoted 1.0'\n", std::nullopt},
        {"PRETTY_NAME=Bare\n", std::nullopt},
        {"PRETTY_NAME=\"With \\\"quotes\\\", a \\\\ and a \\$\"\n", std::nullopt},
        {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"the last one counts\"\n", std::nullopt},
        {"# a comment\nPRETTY_NAME_EXTRA=\"not it\"\nPRETTY_NAME=\"Arch Linux\"\n", std::nullopt},
        {"NAME=\"Fedora Linux\"\nVERSION=\"39 (Workstation Edition)\"\n", "Fedora Linux 39 (Workstation Edition)"},
        {"PRETTY_NAME=\"\"\nNAME=Alpine\n", "Alpine"},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Each case has a file of its own, so nothing from the one before can be read.
        const fs::path file = folder / ("os-release-" + std::to_string(index++));
        std::ofstream(file) << c.text;
        EXPECT_EQ(systemVersion(file), c.expected ? *c.expected : prettyNameBySh(file));
    }
    // No file: the kernel by name and release.
    EXPECT_EQ(systemVersion(folder / "missing"), testing_support::commandOutput("uname -s -r"));
    fs::remove_all(folder);
}

TEST(MachineFacts, KernelDesktopSessionAndModel)
{
    // uname -s -r prints name and release with one space between them, the same order as
    // kernelText, and the machine type is added in brackets.
    EXPECT_EQ(kernelText(), testing_support::commandOutput("uname -s -r") + " (" +
                                testing_support::commandOutput("uname -m") + ")");

    // A null pointer stands for a variable that isn't set. The rows cover the order of choice:
    // "GNOME" beats "gnome", "tty" with DISPLAY set gives x11, and with both display variables set
    // Wayland wins.
    const struct {
        const char *current, *sessionDesktop, *desktopSession, *type, *wayland, *display;
        const char *expected;
    } sessions[] = {
        {"GNOME", nullptr, "gnome", "wayland", "wayland-0", nullptr, "GNOME (wayland)"},
        {"KDE", nullptr, nullptr, "x11", nullptr, ":0", "KDE (x11)"},
        {nullptr, "xfce", "xfce", "tty", nullptr, ":1", "xfce (x11)"},
        {nullptr, nullptr, "openbox", nullptr, "wayland-1", ":1", "openbox (wayland)"},
        {nullptr, nullptr, nullptr, nullptr, nullptr, ":57", "none (x11)"},
        {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "none (no display)"},
    };
    for (const auto &s : sessions) {
        SCOPED_TRACE(s.expected);
        // All six variables are set or cleared for each row, so the session the tests run in can't
        // affect the result. The objects live until the end of the iteration, past the check.
        testing_support::ScopedEnvironment current("XDG_CURRENT_DESKTOP", s.current);
        testing_support::ScopedEnvironment sessionDesktop("XDG_SESSION_DESKTOP", s.sessionDesktop);
        testing_support::ScopedEnvironment desktopSession("DESKTOP_SESSION", s.desktopSession);
        testing_support::ScopedEnvironment type("XDG_SESSION_TYPE", s.type);
        testing_support::ScopedEnvironment wayland("WAYLAND_DISPLAY", s.wayland);
        testing_support::ScopedEnvironment display("DISPLAY", s.display);
        EXPECT_EQ(desktopSessionText(), s.expected);
    }

    // The simulated camera's phone (the first of its data file on a PC), named as such.
    EXPECT_EQ(deviceModelText(), "iPhone 13 Pro (simulated, iPhone14,2)");
    // The report and the mail must name the same device, as both take it from deviceModelText.
    EXPECT_EQ(DiagnosticsFacts::current().modelName, deviceModelText());
    EXPECT_EQ(SupportMailFacts::current().modelName, deviceModelText());
}

}  // namespace
}  // namespace app
