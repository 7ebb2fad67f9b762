// The battery case's icon: segments and colours per band, their geometry over
// the outline's width, and a second drawing replacing the first.

#include <App/AccessoryViews/CaseBatteryView.h>

#include <QApplication>

#include <gtest/gtest.h>
#include <Testing/ApplicationMain.h>

using namespace app;
using L = voltshell::BatteryLevel;

namespace {

TEST(CaseBatteryViewTest, EachBandDrawsItsSegments)
{
    const QColor red = QColor::fromRgbF(0.8f, 0, 0), yellow = QColor::fromRgbF(0.97f, 0.91f, 0.11f),
                 green = QColor::fromRgbF(0.3f, 0.85f, 0.39f);
    struct Row {
        L level;
        std::size_t count;
        QColor colour;
    };
    const std::vector<Row> rows = {{L::EMPTY, 0, red},   {L::LOW, 1, red},        {L::MID_LOW, 2, yellow},
                                   {L::MID, 3, yellow},  {L::MID_HIGH, 4, yellow}, {L::HIGH, 5, green},
                                   {L::FULL, 5, green}};
    CaseBatteryView view;
    view.resize(32, 12);  // an outline 29 wide: segments of 5
    for (const auto &row : rows) {
        view.setLevel(L::FULL);
        view.setLevel(row.level);  // the second drawing only
        const auto segments = view.segments();
        ASSERT_EQ(segments.size(), row.count) << int(row.level);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i]->palette().color(QPalette::Window), row.colour) << int(row.level);
            EXPECT_EQ(segments[i]->geometry(), QRect(int(5 * i + 1), 1, i == 4 ? 5 : 4, 8)) << int(row.level) << " " << i;
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
