// The format switcher: hidden with fewer than two formats, the first checked and
// titled, a choice retitles at once and reports its index, a rebuild checks the first.

#include <App/FormatSwitcher/ImageFormatSwitcherButton.h>

#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(ImageFormatSwitcher, ShowsTheChoicesAndTellsTheChosenOne)
{
    int argc = 1;
    char name[] = "AppFormatSwitcherTests";
    char *argv[] = {name, nullptr};
    // QApplication picks its platform plugin while it is constructed, so the variable has to be
    // set first. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QWidget host;
    // Declared after host, so it is destroyed first and leaves host's child list; host would
    // otherwise delete a stack object.
    ImageFormatSwitcherButton button(&host);
    host.show();
    EXPECT_EQ(button.currentTitle(), "Codec");
    button.updateMenu({"JPG"});
    EXPECT_TRUE(button.isHidden());
    button.updateMenu({"ProRAW", "HEIF"});
    EXPECT_FALSE(button.isHidden());
    EXPECT_EQ(button.currentTitle(), "ProRAW");
    EXPECT_EQ(button.formatsMenu()->title(), "Formats");
    ASSERT_EQ(button.formatsMenu()->actions().size(), 2);
    EXPECT_TRUE(button.formatsMenu()->actions()[0]->isChecked());
    std::vector<std::size_t> chosen;
    button.didSelect = [&](std::size_t i) {
        EXPECT_EQ(button.currentTitle(), "HEIF") << "retitled before the owner hears of it";
        chosen.push_back(i);
    };
    // Goes through the action's triggered signal as a click does, so the connection made in
    // updateMenu is tested as well as choose.
    button.formatsMenu()->actions()[1]->trigger();
    EXPECT_EQ(chosen, std::vector<std::size_t>{1});
    EXPECT_TRUE(button.formatsMenu()->actions()[1]->isChecked());
    EXPECT_FALSE(button.formatsMenu()->actions()[0]->isChecked());
    // Drops the callback that expects "HEIF" and holds a reference to chosen, which is destroyed
    // before button.
    button.didSelect = {};
    button.updateMenu({"ProRAW", "HEIF", "RAW Preview"});
    EXPECT_TRUE(button.formatsMenu()->actions()[0]->isChecked());
    EXPECT_EQ(button.currentTitle(), "ProRAW");
    button.updateMenu({});
    EXPECT_TRUE(button.isHidden());
}

}  // namespace
}  // namespace app
