// The palette, the themes and their manager, the app font's fallback and its sizes in
// the layout's points, the view-tree recolouring, the animator and the spring fade, on
// a manual frame clock.

#include <App/Theme/Animator.h>
#include <App/Theme/Buttons.h>
#include <App/Theme/Dialogs.h>
#include <App/Theme/FittedLabel.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <App/Theme/TranslucentBackground.h>

#include <Platform/UI/Animation.h>
#include <Platform/UI/FontSize.h>

#include <QApplication>

#include <memory>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainterPath>
#include <QRawFont>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>
#include <Testing/ApplicationMain.h>

namespace ui = platform::ui;
using namespace app;

namespace {

TEST(Palette, RawValuesAndExactConversion)
{
    EXPECT_EQ(colorHex(0xFFFFFF), ColorHex::selectedItem);
    EXPECT_EQ(colorHex(0x123456), std::nullopt);
    EXPECT_EQ(kColorHexAllCases.size(), 27u);
    EXPECT_EQ(kColorHexAllCases.front(), ColorHex::vantorLightBlue);
    EXPECT_EQ(kColorHexAllCases.back(), ColorHex::lightGrayBg);
    const Color gray = color(ColorHex::darkGray, 0.5);
    EXPECT_EQ(gray, (Color{34 / 255.0, 34 / 255.0, 34 / 255.0, 0.5}));
    const Color orange = color(ColorHex::vantorOrange);
    EXPECT_EQ(orange, (Color{1.0, 0x57 / 255.0, 0x0F / 255.0, 1.0}));
}

TEST(Palette, ThemesAndStoredKeys)
{
    EXPECT_EQ(ColorTheme::green().accentColor, color(ColorHex::vantorGreen));
    EXPECT_EQ(ColorTheme::classic().accentColor, color(ColorHex::vantorLightBlue));
    EXPECT_EQ(&ColorTheme::forKey(ColorThemeKey::orange), &ColorTheme::orange());
    EXPECT_EQ(colorThemeKey(3), ColorThemeKey::classic);
    EXPECT_EQ(colorThemeKey(4), std::nullopt);
    EXPECT_EQ(colorThemeKey(-1), std::nullopt);
}

// A themeable view that records what it was given.
class Themed final : public QWidget, public ColorThemeable {
public:
    explicit Themed(QWidget *parent, std::vector<Themed *> *order) : QWidget(parent), order_(order) {}
    void applyColorTheme(const ColorTheme &theme) override
    {
        last = theme;
        order_->push_back(this);
    }
    std::optional<ColorTheme> last;

private:
    std::vector<Themed *> *order_;
};

// The dark translucent backdrop composited over a white and a black ground, against
// source-over blending worked out here: the material's tint (#1C1C1E at 40 %), then
// #09090B at 50 %; the application's light or dark palette changes nothing.
TEST(TranslucentBackground, TintThenHalfNearBlackOverWhatLiesBehind)
{
    const auto over = [](double ground, double colour, double alpha) { return colour * alpha + ground * (1 - alpha); };
    const auto expected = [&](int ground, int material, int overlay) {
        return over(over(ground, material, 0.4), overlay, 0.5);
    };
    const QPalette original = QApplication::palette();
    QImage shots[2];
    for (int look = 0; look < 2; ++look) {
        QPalette palette = original;
        palette.setColor(QPalette::Window, look ? QColor(20, 20, 20) : QColor(240, 240, 240));
        QApplication::setPalette(palette);
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            p.fillRect(QRect(10, 0, 10, 10), Qt::black);
            QPainterPath all;
            all.addRect(QRectF(image.rect()));
            app::paintDarkTranslucentBackground(p, all);
        }
        const QColor onWhite = image.pixelColor(2, 5), onBlack = image.pixelColor(15, 5);
        EXPECT_NEAR(onWhite.red(), expected(255, 0x1C, 9), 1.0);
        EXPECT_NEAR(onWhite.blue(), expected(255, 0x1E, 11), 1.0);
        EXPECT_NEAR(onBlack.red(), expected(0, 0x1C, 9), 1.0);
        EXPECT_NEAR(onBlack.blue(), expected(0, 0x1E, 11), 1.0);
        shots[look] = image;
    }
    QApplication::setPalette(original);
    EXPECT_EQ(shots[0], shots[1]);
    EXPECT_EQ(app::darkTranslucentOverlay().rgba(), QColor(9, 9, 11, 128).rgba());
}

TEST(ThemeManager, RecoloursTheWindowTreeInPreOrderAndNotifiesEveryAssignment)
{
    std::vector<Themed *> order;
    QWidget window;
    auto *a = new Themed(&window, &order);
    auto *plain = new QWidget(a);
    auto *deep = new Themed(new QWidget(plain), &order);  // three levels down
    auto *b = new Themed(&window, &order);
    EXPECT_EQ(allSubviews(&window).size(), 5u);

    auto &manager = AppThemeManager::shared();
    int notified = 0;
    const auto token = manager.addObserver([&](const ColorTheme &) { ++notified; });
    manager.setForegroundWindowProvider([] { return nullptr; });
    manager.setColorTheme(ColorThemeKey::orange);  // no window: the theme changes, nothing recoloured
    EXPECT_EQ(manager.colorTheme(), ColorTheme::orange());
    EXPECT_TRUE(order.empty());

    manager.setForegroundWindowProvider([&window] { return &window; });
    manager.setColorTheme(ColorThemeKey::blue);
    manager.setColorTheme(ColorThemeKey::blue);  // the same theme: again
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(order, (std::vector<Themed *>{a, deep, b, a, deep, b}));
    EXPECT_EQ(deep->last, ColorTheme::blue());
    manager.removeObserver(token);
    manager.setForegroundWindowProvider({});
    applyStoredColorTheme(ColorThemeKey::green);
    EXPECT_EQ(manager.colorTheme(), ColorTheme::green());
}

TEST(Fonts, AppFaceOrTheSystemFontOfThatWeight)
{
    const QFont medium = appFont(14, FontWeight::medium);
    EXPECT_EQ(QFontInfo(medium).pixelSize(), 14) << "the layout's 14 points are 14 pixels";
    if (!appFontAvailable()) {
        EXPECT_EQ(medium.weight(), QFont::Medium);
        EXPECT_EQ(appFont(10, FontWeight::light).weight(), QFont::Light);
    } else {
        EXPECT_TRUE(medium.family().startsWith("Bai Jamjuree")) << medium.family().toStdString();
        // A weight without a face of its own takes the regular face.
        EXPECT_EQ(appFont(10, FontWeight::heavy).styleName(), appFont(10, FontWeight::regular).styleName());
    }
}

// What a face draws "Vantor 1974" with: each glyph's advance and outline at 15 pixels.
struct DrawnGlyphs {
    QList<QPointF> advances;
    QList<QPainterPath> outlines;
};

DrawnGlyphs drawnGlyphs(const QRawFont &face)
{
    DrawnGlyphs drawn;
    const auto glyphs = face.glyphIndexesForString(QStringLiteral("Vantor 1974"));
    drawn.advances = face.advancesForGlyphIndexes(glyphs);
    for (const quint32 glyph : glyphs)
        drawn.outlines.push_back(face.pathForGlyph(glyph));
    return drawn;
}

bool sameGlyphs(const DrawnGlyphs &a, const DrawnGlyphs &b)
{
    return a.advances == b.advances && a.outlines == b.outlines;
}

// The shipped faces (ui-kit/theme/fonts, one file per weight) are registered and each
// weight draws with its own file's glyphs, the weights without a face of their own with
// the regular file's: the font a screen sets is held to each file read apart.
TEST(Fonts, EachWeightDrawsWithItsShippedFace)
{
    ASSERT_TRUE(appFontAvailable());
    const QString folder =
        QString::fromStdString((std::filesystem::path(VANTOR_SOURCE_DIR) / "VantorCapture_iOS/ui-kit/theme/fonts/").string());
    const QStringList files = {"Light", "Regular", "Medium", "SemiBold", "Bold"};
    QList<DrawnGlyphs> shipped;
    for (const QString &weight : files) {
        const QRawFont face(folder + "BaiJamjuree-" + weight + ".woff", 15);
        ASSERT_TRUE(face.isValid()) << weight.toStdString();
        shipped.push_back(drawnGlyphs(face));
    }
    const struct {
        FontWeight weight;
        const char *file;
    } rows[] = {{FontWeight::light, "Light"},       {FontWeight::regular, "Regular"}, {FontWeight::medium, "Medium"},
                {FontWeight::semibold, "SemiBold"}, {FontWeight::bold, "Bold"},       {FontWeight::heavy, "Regular"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        const QFont font = appFont(15, row.weight);
        EXPECT_EQ(QFontInfo(font).pixelSize(), 15);
        const DrawnGlyphs drawn = drawnGlyphs(QRawFont::fromFont(font));
        std::vector<std::string> matching;  // the files whose glyphs it draws
        for (qsizetype i = 0; i < files.size(); ++i)
            if (sameGlyphs(drawn, shipped[i]))
                matching.push_back(files[i].toStdString());
        EXPECT_EQ(matching, std::vector<std::string>{row.file});
    }
}

// Rows of `text` that a label in `font` inks, black on white.
int inkRows(const QFont &font, const QString &text)
{
    QLabel label(text);
    label.setFont(font);
    label.setStyleSheet("QLabel { color: black; background: white; }");
    label.adjustSize();
    QImage image(label.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    label.render(&image);
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                top = std::min(top, y);
                bottom = y;
            }
    return bottom < 0 ? 0 : bottom - top + 1;
}

// A layout point is a pixel of the window: text given 13 layout points is as high as
// the same face at 13 pixels, where Qt's own 13 points are typographic (17 pixels on
// the offscreen platform's 96-DPI screen).
TEST(Fonts, LayoutPointsArePixelsOfTheWindow)
{
    QFont typographic = QGuiApplication::font();
    typographic.setPointSizeF(13);
    ASSERT_NE(QFontInfo(typographic).pixelSize(), 13) << "a screen where the two units agree cannot tell them apart";

    const QString text = QStringLiteral("FOCUS: 0.00 00:10:00");
    for (const int points : {9, 13, 17, 24, 30}) {
        QLabel label;
        QFont helper = label.font();
        ui::setLayoutPointSize(helper, points);
        const struct {
            const char *path;
            QFont font;
        } cases[] = {{"setLayoutPointSize", helper},
                     {"appFont", appFont(points, FontWeight::regular)},
                     {"appFont semibold", appFont(points, FontWeight::semibold)}};
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.path << " at " << points << " points");
            QFont pixels = c.font;
            pixels.setPixelSize(points);
            EXPECT_EQ(QFontInfo(c.font).pixelSize(), points);
            const QFontMetrics metrics(c.font), reference(pixels);
            EXPECT_NEAR(metrics.ascent() + metrics.descent(), reference.ascent() + reference.descent(), 1);
            EXPECT_NEAR(inkRows(c.font, text), inkRows(pixels, text), 1);
            label.setFont(c.font);
            label.setText(text);
            QLabel referenceLabel(text);
            referenceLabel.setFont(pixels);
            EXPECT_NEAR(label.sizeHint().width(), referenceLabel.sizeHint().width(), 2);
        }
    }
}

class AnimatedTest : public ::testing::Test {
protected:
    void SetUp() override { ui::setFrameClock(clock_); }
    void TearDown() override { ui::setFrameClock(nullptr); }
    std::shared_ptr<ui::ManualFrameClock> clock_ = std::make_shared<ui::ManualFrameClock>(50.0);
};

TEST_F(AnimatedTest, AnimatorStepsFromItsFirstDeltaAndCompletesOnce)
{
    auto animator = Animator::make("test", 1.0 / 60.0);
    std::vector<Animator::Update> updates;
    std::vector<bool> completions;
    animator->start(0.1, 0, [&](const Animator::Update &u) { updates.push_back(u); },
                    [&](bool finished) { completions.push_back(finished); });
    clock_->advance(0.5);  // the first frame advances by deltaTime, not the real step
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_NEAR(updates[0].deltaTime, 1.0 / 60.0, 1e-12);
    clock_->advance(0.05);
    clock_->advance(0.05);
    ASSERT_EQ(completions, std::vector{true});
    EXPECT_GT(updates.back().normalizedProgress, 1.0);
    EXPECT_FLOAT_EQ(updates.back().smoothedProgress, 1.0f);
    clock_->runFor(1);
    EXPECT_EQ(completions.size(), 1u);
}

TEST_F(AnimatedTest, AnimatorStoppedDuringItsDelayReportsNotFinished)
{
    auto animator = Animator::make(std::nullopt, 1.0 / 60.0);
    int updates = 0;
    std::vector<bool> completions;
    animator->start(1, 0.5, [&](const Animator::Update &) { ++updates; }, [&](bool f) { completions.push_back(f); });
    clock_->advance(0.2);
    animator->stop(false);
    clock_->runFor(2);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(completions, std::vector{false});
    EXPECT_TRUE(animator->isCancelled());

    // Zero duration: ends at its first frame.
    animator->start(0, 0, {}, [&](bool f) { completions.push_back(f); });
    clock_->advance(0.01);
    EXPECT_EQ(completions, (std::vector{false, true}));
}

TEST_F(AnimatedTest, SetVisibleFadesWithASpringAndHidesAtTheEnd)
{
    QWidget parent;
    auto *view = new QWidget(&parent);
    int completions = 0;
    setVisible(view, false, true, 0, [&] { ++completions; });
    EXPECT_FALSE(view->isHidden());
    EXPECT_DOUBLE_EQ(viewOpacity(view), 1.0);  // a view being hidden starts opaque
    clock_->advance(0.2);
    EXPECT_LT(viewOpacity(view), 1.0);
    EXPECT_GT(viewOpacity(view), 0.0);
    clock_->advance(0.25);
    EXPECT_TRUE(view->isHidden());
    EXPECT_DOUBLE_EQ(viewOpacity(view), 0.0);
    EXPECT_EQ(completions, 1);

    // Interrupted by a new fade: the first completion never runs.
    setVisible(view, true, true, 0, [&] { completions += 10; });
    clock_->advance(0.1);
    setVisible(view, true, false, 0, [&] { completions += 100; });
    clock_->runFor(1);
    EXPECT_EQ(completions, 101);
    EXPECT_FALSE(view->isHidden());
    EXPECT_DOUBLE_EQ(viewOpacity(view), 1.0);
}

TEST(Buttons, CircleFollowsTheSmallerSideAndAssetsAreDrawn)
{
    CircularButton button;
    button.resize(40, 40);
    EXPECT_DOUBLE_EQ(button.cornerRadius(), 20);
    EXPECT_EQ(button.heightForWidth(30), 30);
    const QPixmap camera = assetImage("ico_camera", QSize(24, 24), Qt::white, 2.0);
    ASSERT_FALSE(camera.isNull());
    EXPECT_EQ(camera.size(), QSize(48, 48));
    const QImage image = camera.toImage();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(painted, 50);
    EXPECT_TRUE(assetImage("no-such-asset", QSize(24, 24)).isNull());
}


// A desktop-sized picker opened from a phone-sized window stays inside it, every
// button reachable; in a large window it keeps its own size, centred on the window;
// a window narrower than the picker can shrink to leaves it its minimum. (The
// offscreen screen is 800x600: the windows fit on it.)
TEST(Dialogs, APickerStaysInsideTheWindowItIsOpenedFrom)
{
    struct Case {
        QSize window;
        bool fits;
    };
    for (const Case c : {Case{{390, 560}, true}, Case{{760, 560}, true}, Case{{200, 300}, false}}) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
        QWidget window;
        window.setGeometry(QRect(QPoint(40, 30), c.window));
        window.show();
        QFileDialog dialog(&window, "Choose a folder");
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::Directory);
        const QSize desktopSize = dialog.sizeHint();
        ASSERT_GT(desktopSize.width(), 390) << "the picker no longer needs fitting: pick a wider dialog";
        fitDialogToWindow(dialog, &window);
        dialog.show();
        const QRect frame = dialog.geometry();
        if (c.fits) {
            ASSERT_TRUE(window.screen()->availableGeometry().contains(window.geometry()));
            EXPECT_TRUE(window.geometry().contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width()
                                                          << "x" << frame.height();
            EXPECT_NEAR(frame.center().x(), window.geometry().center().x(), 1) << "centred";
            if (c.window.width() >= desktopSize.width()) {
                EXPECT_EQ(frame.size(), desktopSize);
            }
        } else {
            EXPECT_EQ(frame.width(), dialog.minimumSizeHint().width());
            EXPECT_GE(frame.left(), window.geometry().left());
        }
        const auto *choose = dialog.findChild<QDialogButtonBox *>();
        ASSERT_NE(choose, nullptr);
        EXPECT_TRUE(frame.contains(QRect(dialog.mapToGlobal(choose->geometry().topLeft()), choose->size())) ||
                    !c.fits)
            << "the Choose and Cancel buttons lie inside the dialog";
        dialog.hide();
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}

namespace app_test_fitted {

// A fitted label is white, aligned as asked, as wide as its reference view and as
// high as its text wraps to at that width (nothing without text); a later font leaves
// its frame alone.
TEST(FittedLabel, FitsItsTextAtTheReferenceWidth)
{
    QWidget reference;
    const QString longText = QStringLiteral("There was a problem updating your case. Please retry and we'll give it another shot.");
    struct Case {
        QString text;
        int width;
        Qt::Alignment alignment;
        int lines;  // 0: no text; -1: more than one
    };
    for (const Case &c : {Case{QString(), 200, Qt::AlignLeft, 0}, Case{QStringLiteral("VOLTSHELL"), 200, Qt::AlignCenter, 1},
                          Case{longText, 120, Qt::AlignLeft, -1}, Case{longText, 4000, Qt::AlignRight, 1}}) {
        SCOPED_TRACE(c.text.toStdString() + " at " + std::to_string(c.width));
        reference.resize(c.width, 30);
        std::unique_ptr<QLabel> label(app::makeFittedLabel(c.text, reference, c.alignment));
        const QFontMetrics metrics(label->font());
        EXPECT_EQ(label->text(), c.text);
        EXPECT_EQ(label->alignment(), c.alignment);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        EXPECT_EQ(label->geometry().topLeft(), QPoint(0, 0));
        EXPECT_EQ(label->width(), c.width);
        if (c.lines == 0)
            EXPECT_EQ(label->height(), 0);
        else if (c.lines == 1)
            EXPECT_NEAR(label->height(), metrics.height(), 1);
        else
            EXPECT_GE(label->height(), 2 * metrics.height());
        const QSize before = label->size();
        QFont big;
        big.setPixelSize(40);
        label->setFont(big);
        EXPECT_EQ(label->size(), before);
    }
}

}  // namespace app_test_fitted

namespace app_test_groups {

// A group of three: pressing one selects it alone (outlined in the accent, full
// icon, white label, tinted background), the others greyed; pressing it again keeps it
// selected and reports the press again.
TEST(SelectionGroup, ThePressedButtonIsTheOnlySelectedOne)
{
    app::ButtonObserver group;
    std::vector<std::unique_ptr<app::SelectionButton>> owned;
    std::vector<std::string> pressed;
    for (const char *name : {"JPEG", "HEIF", "RAW"}) {
        owned.push_back(std::make_unique<app::SelectionButton>(QPixmap(), QString::fromLatin1(name)));
        owned.back()->observerDelegate = &group;
        owned.back()->onPressed = [&pressed](app::SelectionButton *b) { pressed.push_back(b->labelText().toStdString()); };
        owned.back()->resize(80, 60);
        group.buttons.push_back(owned.back().get());
    }
    const QColor accent = app::qColor(app::AppThemeManager::shared().colorTheme().accentColor);
    const auto expectSelected = [&](int which) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const auto &b = *owned[std::size_t(i)];
            const bool on = i == which;
            EXPECT_EQ(b.selected, on);
            EXPECT_EQ(b.borderColor(), on ? accent : QColor(119, 119, 119));
            EXPECT_EQ(b.labelColor(), on ? QColor(Qt::white) : QColor(119, 119, 119));
            EXPECT_DOUBLE_EQ(b.iconAlpha(), on ? 1.0 : 0.5);
            EXPECT_EQ(b.backgroundColor(), on ? QColor(119, 119, 119, 64) : QColor(Qt::transparent));
        }
    };
    expectSelected(-1);
    QTest::mouseClick(owned[1].get(), Qt::LeftButton);
    expectSelected(1);
    QTest::mouseClick(owned[1].get(), Qt::LeftButton);
    expectSelected(1);
    QTest::mouseClick(owned[2].get(), Qt::LeftButton);
    expectSelected(2);
    EXPECT_EQ(pressed, (std::vector<std::string>{"HEIF", "HEIF", "RAW"}));
    // The outline is drawn: the top-left pixel of the selected one is the accent.
    const QImage shot = owned[2]->grab().toImage();
    EXPECT_LT(std::abs(shot.pixelColor(0, 0).red() - accent.red()) + std::abs(shot.pixelColor(0, 0).green() - accent.green()) +
                  std::abs(shot.pixelColor(0, 0).blue() - accent.blue()),
              90);
}

// The corner-masked button takes its mask from its first non-empty size: radii of a
// sixth of the height across and a sixth of the width down, kept through a resize.
TEST(ButtonCornerMask, MasksOnceFromItsFirstSize)
{
    app::ButtonCornerMask button;
    EXPECT_FALSE(button.cornerMask());
    button.resize(100, 60);
    button.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(button.cornerMask());
    const QPainterPath first = *button.cornerMask();
    EXPECT_EQ(first.boundingRect(), QRectF(0, 0, 100, 60));
    // On the top edge the corner ends 10 (60 / 6) in; on the left edge 16.67 (100 / 6) down.
    EXPECT_FALSE(first.contains(QPointF(1, 1)));
    EXPECT_TRUE(first.contains(QPointF(10.5, 0.5)));
    EXPECT_FALSE(first.contains(QPointF(5, 0.5)));
    EXPECT_TRUE(first.contains(QPointF(0.5, 17.2)));
    EXPECT_FALSE(first.contains(QPointF(0.5, 8)));
    EXPECT_TRUE(button.mask().contains(QPoint(50, 30)));
    EXPECT_FALSE(button.mask().contains(QPoint(0, 0)));
    button.resize(200, 80);
    QCoreApplication::processEvents();
    EXPECT_EQ(*button.cornerMask(), first);
    EXPECT_FALSE(button.mask().contains(QPoint(150, 40))) << "the mask stays the first one";
    // Corners left square are not rounded.
    const QPainterPath top = app::cornerMaskPath(QRectF(0, 0, 100, 60), app::topLeftCorner | app::topRightCorner);
    EXPECT_FALSE(top.contains(QPointF(1, 1)));
    EXPECT_TRUE(top.contains(QPointF(0.5, 59.5)));
}

}  // namespace app_test_groups
