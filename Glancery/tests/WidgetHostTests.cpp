// The widget host as a program: the widgets placed on it are kept in the app group's
// "widgets/configurations.json" and drawn again when the app touches "widgets-reload".
#include <App/Settings/KeyValueStore.h>

#include <Platform/Defaults/Suite.h>

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(WidgetHost, KeepsItsWidgetsAndDrawsThemAgainWhenTheAppReloads)
{
    const fs::path container = platform::defaults::appGroupContainer(app::kAppGroupIdentifier);
    const fs::path out = fs::temp_directory_path() / "rendered";
    QProcess configure;
    configure.start(VANTOR_WIDGET_HOST, {"configure", "MultiPresetWidget", "--presets", "A,B"});
    ASSERT_TRUE(configure.waitForFinished(60000));
    ASSERT_EQ(configure.exitCode(), 0) << configure.readAllStandardError().toStdString();
    std::ifstream file(container / "widgets" / "configurations.json");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The space after the colon comes from the host's indented dump; a compact one would not
    // match.
    EXPECT_NE(text.find(R"("presetNames": [)"), std::string::npos) << text;

    QProcess watch;
    watch.start(VANTOR_WIDGET_HOST, {"watch", QString::fromStdString(out.string())});
    ASSERT_TRUE(watch.waitForStarted(10000));
    // The leading 0 is the widget's place in the host's list, to which configure appends, so the
    // container must start with no widgets placed. No --family was given, so medium is the first
    // family the widget offers.
    const std::string line = "rendered " + (out / "0-MultiPresetWidget-medium.png").string() + "\n";
    std::string output;
    // Counts over all the output gathered so far, since a line may arrive split between two reads.
    const auto renders = [&] {
        std::size_t count = 0;
        for (auto at = output.find(line); at != std::string::npos; at = output.find(line, at + 1))
            ++count;
        return count;
    };
    const auto waitFor = [&](std::size_t count) {
        // At most 600 waits of 100 ms, about a minute.
        for (int i = 0; i < 600 && renders() < count; ++i) {
            watch.waitForReadyRead(100);
            output += watch.readAllStandardOutput().toStdString();
        }
        return renders() >= count;
    };
    // The host notes the stamp's time before its first drawing, so once that line is seen a later
    // touch counts as a change.
    ASSERT_TRUE(waitFor(1)) << output;
    EXPECT_TRUE(fs::exists(out / "0-MultiPresetWidget-medium.png"));
    // The app's reload: the stamp's modification time changes.
    std::ofstream(container / "widgets-reload") << "";
    // The host may poll between the write and this line and draw twice, hence waitFor's "at
    // least".
    fs::last_write_time(container / "widgets-reload", fs::file_time_type::clock::now() + std::chrono::seconds(5));
    EXPECT_TRUE(waitFor(2)) << output;
    // SIGTERM only sets a flag in the host; its loop sees it after the current 200 ms sleep and
    // returns 0.
    watch.terminate();
    EXPECT_TRUE(watch.waitForFinished(20000));
    EXPECT_EQ(watch.exitCode(), 0);
}

}  // namespace
