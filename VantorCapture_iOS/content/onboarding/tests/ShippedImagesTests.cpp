// The pictures of the shipped new-feature pages: installed with the content (the
// content's install rule run into a prefix of the test's own), found by the page
// lists' names through the app's own reader, decoded, and shown by the card over the
// top of its page.
#include <App/NewFeatures/AnnouncementModalView.h>
#include <App/OnboardingContent/ContentResources.h>
#include <App/OnboardingContent/OnboardingContent.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <Testing/ApplicationMain.h>

namespace {

namespace fs = std::filesystem;

// Every shipped list and how many pages it has.
const struct {
    const char *list;
    std::size_t pages;
} kLists[] = {{"NewFeature_SlowShutter", 2}, {"NewFeature_Timelapse", 1}, {"NewFeature_Presets", 2},
              {"NewFeature_Osmo", 2},        {"NewFeature_iOS14Audio", 2}};

// The size the pictures are painted at: two pixels a point, the full width of a
// page's card on a 390-point screen (15 points each side).
constexpr QSize kPicturePixels(720, 640);

std::vector<std::pair<std::string, app::AnnouncementModalContents>> everyShippedPage()
{
    std::vector<std::pair<std::string, app::AnnouncementModalContents>> out;
    for (const auto &row : kLists) {
        const auto pages = app::OnboardingContent::load(row.list);
        if (!pages)
            continue;
        for (std::size_t i = 0; i < pages->size(); ++i)
            out.emplace_back(std::string(row.list) + "[" + std::to_string(i) + "]", (*pages)[i]);
    }
    for (const auto &page : app::OnboardingContent::osmoTroubleshooting())
        out.emplace_back("osmoTroubleshooting", page);
    return out;
}

TEST(ShippedImages, EveryPageOfAnInstalledAppFindsItsPictureThere)
{
    const fs::path prefix = fs::temp_directory_path() / "installed-app";
    fs::remove_all(prefix);
    const std::string install = std::string("\"") + VANTOR_CMAKE_COMMAND + "\" --install \"" + VANTOR_BUILD_DIR +
                                "\" --component AppContent --prefix \"" + prefix.string() + "\" > /dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    fs::create_directories(prefix / "bin");  // the program's folder (its install rule is another component's)
    const auto installed = app::installedContentDirectory(prefix / "bin" / "VantorCapture");
    ASSERT_TRUE(installed) << "no content folder under " << prefix;
    app::setContentResourcesDirectory(*installed);
    for (const auto &row : kLists) {
        SCOPED_TRACE(row.list);
        const auto pages = app::OnboardingContent::load(row.list);
        ASSERT_TRUE(pages);
        ASSERT_EQ(pages->size(), row.pages);
        for (std::size_t i = 0; i < pages->size(); ++i) {
            SCOPED_TRACE(i);
            // A name without its file reads as no picture: every shipped page has one.
            const auto &image = (*pages)[i].image;
            ASSERT_TRUE(image) << "no picture of that name in " << *installed / "images";
            EXPECT_EQ(fs::path(*image).parent_path(), *installed / "images");
            const QImage decoded(QString::fromStdString(*image));
            EXPECT_EQ(decoded.size(), kPicturePixels) << *image;
        }
    }
    // The built-in troubleshooting page's picture, by the name it asks for.
    const auto troubleshooting = app::contentImage("osmo-troubleshooting");
    ASSERT_TRUE(troubleshooting);
    EXPECT_EQ(fs::path(*troubleshooting).parent_path(), *installed / "images");
    EXPECT_EQ(QImage(QString::fromStdString(*troubleshooting)).size(), kPicturePixels);
    app::setContentResourcesDirectory(std::nullopt);
    fs::remove_all(prefix);
}

// The card's top row shows the page's picture filling it by aspect: compared with
// the picture scaled and cropped apart by QImage, not with the card's grey.
TEST(ShippedImages, EveryPagesCardShowsItsPictureAtTheTop)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double factor = screen && screen->size().height() <= 700 ? 0.85 : 1.0;
    const auto pages = everyShippedPage();
    ASSERT_EQ(pages.size(), 10u);
    for (const auto &[name, page] : pages) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(page.image);
        // A page's card on a 390 × 844 screen.
        app::AnnouncementModalView card(page, false, true);
        card.resize(360, 646);
        card.show();
        QApplication::processEvents();
        ASSERT_NE(card.imageView(), nullptr);
        const QRect row = card.imageView()->geometry();
        EXPECT_EQ(row.height(), int(std::lround(320 * factor)));
        EXPECT_EQ(row.width(), 360);
        const QImage shot = card.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(row);
        const QImage source(QString::fromStdString(*page.image));
        const QImage filled = source.scaled(row.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QImage expected = filled
                                    .copy((filled.width() - row.width()) / 2, (filled.height() - row.height()) / 2,
                                          row.width(), row.height())
                                    .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), expected.size());
        // Mean difference per channel, leaving out the card's rounded top corners.
        double difference = 0;
        long count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                if (y < 12 && (x < 12 || x >= shot.width() - 12))
                    continue;
                const QRgb a = shot.pixel(x, y), b = expected.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b));
                count += 3;
            }
        EXPECT_LT(difference / count, 4.0) << "the card's image row does not show " << *page.image;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
