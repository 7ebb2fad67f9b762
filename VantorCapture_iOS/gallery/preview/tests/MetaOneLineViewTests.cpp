// The preview's one-line strip by table: what it shows for each kind of asset (the
// resolution named from the width, else the height), each update replacing the row;
// the format switcher at its trailing end; a tap reaching its owner only; the
// sheet's two divider colours.

#include <App/FormatSwitcher/ImageFormatSwitcherButton.h>
#include <App/Preview/MetaOneLineView.h>

#include <gtest/gtest.h>

#include <QTest>

namespace {

using app::MetadataModel;
using app::MetaOneLineView;
using Type = platform::photos::MediaType;

// The last five arguments share one type, so two of them swapped would still compile; keep the
// order width, height, shutter, ISO, frame rate. The texts arrive ready to show, such as "ISO 50",
// and nullopt stands for a value the asset lacks.
MetadataModel model(std::optional<Type> type, std::optional<std::string> width, std::optional<std::string> height,
                    std::optional<std::string> shutter, std::optional<std::string> iso,
                    std::optional<std::string> frameRate)
{
    MetadataModel m;
    m.type = type;
    m.width = std::move(width);
    m.height = std::move(height);
    m.shutterSpeed = std::move(shutter);
    m.iso = std::move(iso);
    m.frameRate = std::move(frameRate);
    return m;
}

TEST(MetaOneLineView, ValuesByMediaType)
{
    // An image, or an asset without a type, shows shutter and ISO and ignores the frame rate; a
    // video shows resolution and frame rate and ignores the other two. Width 1440 names nothing,
    // so height 1080 gives "1080p"; in 1440 x 1920 neither side names one, since 1920 counts as a
    // width only, and the frame rate stands alone.
    const struct {
        MetadataModel metadata;
        std::vector<QString> texts;
    } cases[] = {
        {model(Type::image, "4032", "3024", "1/120", "ISO 50", std::nullopt), {"1/120", "\u2022", "ISO 50"}},
        {model(Type::image, "4032", "3024", "1/60", std::nullopt, "30 FPS"), {"1/60"}},  // no ISO: no bullet
        {model(std::nullopt, std::nullopt, std::nullopt, "1/60", "ISO 100", std::nullopt), {"1/60", "\u2022", "ISO 100"}},
        {model(Type::video, "1920", "1080", "1/50", "ISO 64", "30 FPS"), {"1080p", "\u2022", "30 FPS"}},
        {model(Type::video, "1080", "1920", std::nullopt, std::nullopt, "30 FPS"), {"1080p", "\u2022", "30 FPS"}},
        {model(Type::video, "1440", "1080", std::nullopt, std::nullopt, "25 FPS"), {"1080p", "\u2022", "25 FPS"}},
        {model(Type::video, "3840", "2160", std::nullopt, std::nullopt, std::nullopt), {"4K"}},
        {model(Type::video, "1280", "720", std::nullopt, std::nullopt, "60 FPS"), {"720p", "\u2022", "60 FPS"}},
        {model(Type::video, "1440", "1920", std::nullopt, std::nullopt, "24 FPS"), {"24 FPS"}},
        {model(Type::video, "2048", "1536", std::nullopt, std::nullopt, std::nullopt), {}},
        {model(Type::audio, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt), {}},
    };
    MetaOneLineView strip;
    for (const auto &c : cases)
        strip.update(c.metadata);  // each update replaces the row
    // This holds because the last case is the audio one, which shows nothing: texts left over from
    // earlier rows would fail here. A case that shows something must not be added at the end.
    EXPECT_TRUE(strip.texts().empty());
    for (const auto &c : cases) {
        strip.update(c.metadata);
        EXPECT_EQ(strip.texts(), c.texts);
    }
    // Index 3 is the 1920 x 1080 video, so a case inserted above it shifts this check.
    strip.update(cases[3].metadata);
    EXPECT_EQ(strip.text(), QString::fromUtf8("1080p  \u2022  30 FPS"));
}

TEST(MetaOneLineView, TheSwitcherEndsTheRowAndATapReachesTheOwner)
{
    MetaOneLineView strip;
    strip.resize(390, 40);
    EXPECT_EQ(strip.height(), 40);
    strip.show();
    // The switcher's position is read below, so the strip has to be on screen and laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    auto *switcher = strip.formatSwitcher();
    ASSERT_TRUE(switcher);
    EXPECT_TRUE(switcher->isHidden()) << "hidden until the preview shows it";
    switcher->updateMenu({"RAW", "JPG"});
    switcher->show();
    strip.update(model(Type::image, std::nullopt, std::nullopt, "1/250 s", "ISO 400", std::nullopt));
    QCoreApplication::processEvents();
    // QRect::right() is left + width - 1, hence the extra 1: a strip 390 wide gives 381.
    EXPECT_EQ(switcher->geometry().right(), strip.width() - 1 - 8) << "at the trailing end, 8 in";
    // Without an owner a tap does nothing; with one, each tap reaches it.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(20, 20));
    int taps = 0;
    strip.onTap = [&] { ++taps; };
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(200, 20));
    // The click made before onTap was set is not delivered later, and both ends of the tested
    // span, x 20 and x 200, count.
    EXPECT_EQ(taps, 2);
}

TEST(MetaOneLineView, DividerColours)
{
    EXPECT_EQ(app::metadataDarkDividerColor(), QColor(0x22, 0x22, 0x22));
    const QColor grey = app::metadataGrayDividerColor();
    // QColor keeps 16 bits a channel, so 0.45 comes back as 29491 / 65535, not exactly; the
    // tolerance absorbs that.
    EXPECT_NEAR(grey.redF(), 0.45, 1e-3);
    EXPECT_NEAR(grey.greenF(), 0.45, 1e-3);
    EXPECT_NEAR(grey.blueF(), 0.46, 1e-3);
    EXPECT_EQ(grey.alphaF(), 1.0);
    // Equal addresses show that both calls return a reference to one stored colour.
    EXPECT_EQ(&app::metadataGrayDividerColor(), &app::metadataGrayDividerColor()) << "made once";
}

}  // namespace
