#include <App/Constants/Constants.h>
#include <App/Constants/Identifiers.h>

#include <gtest/gtest.h>

#include <cmath>

TEST(Constants, VersionTextsComeFromTheInfoDictionary)
{
    EXPECT_EQ(app::currentAppVersion(), VANTOR_APP_VERSION);
    EXPECT_FALSE(app::currentBuildNumber().empty());
    EXPECT_EQ(&app::currentAppVersion(), &app::currentAppVersion());
}

TEST(Constants, InfoTextIsEmptyForMissingOrNonTextValues)
{
    const app::InfoDictionary info{
        {"CFBundleShortVersionString", std::int64_t{3}},
        {"Flag", true},
        {"Name", std::string("Vantor")},
    };
    EXPECT_EQ(app::infoText(info, "CFBundleShortVersionString"), "");
    EXPECT_EQ(app::infoText(info, "CFBundleVersion"), "");
    EXPECT_EQ(app::infoText(info, "Flag"), "");
    EXPECT_EQ(app::infoText(info, "Name"), "Vantor");
}

TEST(Constants, ColoursInEightBitComponents)
{
    const struct {
        app::Color color;
        int r, g, b;
        double a;
    } cases[] = {
        {app::colors::panelBlack, 9, 9, 11, 1},          {app::colors::menuTranslucentGray, 34, 34, 34, 0.5},
        {app::colors::themeAccentOrange, 255, 87, 15, 1}, {app::colors::themeAccentBlue, 30, 144, 255, 1},
        {app::colors::levelGreen, 175, 230, 159, 1},      {app::colors::gray153, 153, 153, 153, 1},
        {app::colors::secondaryBlack, 0, 0, 0, 1},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(c.color.red * 255, c.r, 1e-9);
        EXPECT_NEAR(c.color.green * 255, c.g, 1e-9);
        EXPECT_NEAR(c.color.blue * 255, c.b, 1e-9);
        EXPECT_EQ(c.color.alpha, c.a);
    }
}

TEST(Constants, Identifiers)
{
    EXPECT_EQ(app::kAppIdentifierPrefix, "com.vantor.capture");
    EXPECT_EQ(app::kOrganisationPrefix, "com.vantor");
}
