// The support mail's texts and its hand-off to a mail client: a stand-in
// xdg-email on PATH records what it was given.
#include <App/Support/SupportMail.h>

#include <gtest/gtest.h>

#include <Testing/ScopedEnvironment.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace app {
namespace {

namespace fs = std::filesystem;

// Checks the mail first as plain data, comparing subject, body and command arguments with exact
// strings, and then by really sending one through a shell script that takes the mail client's
// place on PATH. The script writes its arguments and a copy of the attachment to a record folder,
// which the test reads back once the send call has returned. The last step points PATH at nothing
// usable and expects the send to report failure.
TEST(SupportMail, SubjectsAndBody)
{
    EXPECT_EQ(supportMailSubject(AppSupportEmailType::question), "Question \u2013 Fotaro App");
    EXPECT_EQ(supportMailSubject(AppSupportEmailType::featureRequest), "Feature Request \u2013 Fotaro App");
    EXPECT_EQ(supportMailSubject(AppSupportEmailType::bugReport), "Bug Report \u2013 Fotaro App");

    SupportMailFacts facts{"iPhone 15 Pro (simulated, iPhone16,1)", "Debian GNU/Linux 12 (bookworm)", "4.2.1", "421",
                           std::nullopt, std::nullopt};
    auto mail = supportMail(AppSupportEmailType::question, facts);
    EXPECT_EQ(mail.recipient, "support@vantor.com");
    // The spaces before the line breaks and before "User ID" are part of the expected text. An
    // absent user ID leaves its label with nothing after it, whereas an absent case firmware drops
    // its whole line.
    EXPECT_EQ(mail.body, "iPhone 15 Pro (simulated, iPhone16,1) \nDebian GNU/Linux 12 (bookworm) \nApp Version: 4.2.1 (421) \n User ID: ");
    EXPECT_FALSE(mail.attachment);
    facts.userID = "8F2C";
    facts.caseFirmware = "2.1.0";
    mail = supportMail(AppSupportEmailType::bugReport, facts, std::vector<std::uint8_t>{'P', 'K'}, "Steps");
    EXPECT_EQ(mail.body, "iPhone 15 Pro (simulated, iPhone16,1) \nDebian GNU/Linux 12 (bookworm) \nApp Version: 4.2.1 (421) \n User ID: 8F2C"
                         "\nBattery Case Firmware: 2.1.0\n\nSteps");
    EXPECT_EQ(mail.attachmentName, "diagnostics.zip");
    EXPECT_EQ(mail.attachmentType, "application/zip");
    // The attachment goes by path, not by content, and the recipient comes last, after all the
    // options.
    EXPECT_EQ(supportMailArguments(mail, fs::path("/tmp/a/diagnostics.zip")),
              (std::vector<std::string>{"--subject", "Bug Report \u2013 Fotaro App", "--body", mail.body, "--attach",
                                        "/tmp/a/diagnostics.zip", "support@vantor.com"}));
}

TEST(SupportMail, TheMailClientGetsTheSubjectAndTheAttachment)
{
    const fs::path bin = fs::temp_directory_path() / "mail-bin";
    fs::create_directories(bin);
    const fs::path record = fs::temp_directory_path() / "mail-record";
    {
        // The inner scope closes the script before it is run; Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream script(bin / "xdg-email");
        // The script prints each argument followed by a newline, then walks the list again and
        // copies the file named after `--attach`.
        script << "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string() << "/args'\n"
                  "while [ $# -gt 0 ]; do if [ \"$1\" = --attach ]; then cp \"$2\" '" << record.string()
               << "/attachment'; fi; shift; done\n";
    }
    fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    // The script's redirection creates files but not folders, so this one must exist before the
    // mail is sent.
    fs::create_directories(record);
    // Put in front so that this xdg-email is found first; the rest of PATH stays because the
    // script itself needs `cp`.
    const std::string withStandIn = bin.string() + ":" + std::getenv("PATH");
    testing_support::ScopedEnvironment path("PATH", withStandIn.c_str());
    SupportMailFacts facts{"iPhone 15 Pro", "6.1.0", "4.2.1", "421", "8F2C", std::nullopt};
    ASSERT_TRUE(sendSupportMail(supportMail(AppSupportEmailType::bugReport, facts, std::vector<std::uint8_t>{1, 2, 3})));
    std::ifstream args(record / "args");
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(args, line))
        lines.push_back(line);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "--subject");
    EXPECT_EQ(lines[1], "Bug Report \u2013 Fotaro App");
    // The body contains line breaks and so fills several recorded lines. Only the entries before
    // it and the last one have fixed places, which is why `--attach` is searched for below.
    EXPECT_EQ(lines.back(), "support@vantor.com");
    EXPECT_EQ(fs::file_size(record / "attachment"), 3u);
    // The attachment the client reads: in a folder of its own under the user's private
    // runtime folder, readable by this user alone.
    const auto at = std::find(lines.begin(), lines.end(), "--attach");
    ASSERT_NE(at, lines.end());
    const fs::path attached = *(at + 1);
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(runtime);
    EXPECT_EQ(attached.parent_path().parent_path(), fs::path(runtime));
    // symlink_status does not follow links, so the modes compared are those of the entries
    // themselves: 0700 for the folder and 0600 for the file.
    EXPECT_EQ(fs::symlink_status(attached.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::symlink_status(attached).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // This folder is never created, so no xdg-email can be found through PATH and the send has to
    // return false.
    const std::string missing = bin.string() + "/missing";
    testing_support::ScopedEnvironment nothing("PATH", missing.c_str());
    EXPECT_FALSE(sendSupportMail(supportMail(AppSupportEmailType::question, facts)));
}

}  // namespace
}  // namespace app
