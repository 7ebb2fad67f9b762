// The preview's title, RAW flag and time labels.
#include <App/PreviewShared/ImageSharedPresenter.h>

#include <Platform/Dispatch/Dispatch.h>

#include <QGuiApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <ctime>

namespace {

using namespace app;
using Clock = std::chrono::system_clock;

// Builds the time in the local zone, where dateTitle compares its days. std::tm counts years from
// 1900 and months from 0, and -1 lets mktime work out daylight saving time.
Clock::time_point localTime(int year, int month, int day, int hour, int minute)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&t));
}

TEST(PreviewTitle, PlaceNames)
{
    using P = Placemark;
    // Each row takes away the part that decided an earlier one, so the rows walk down placeName's
    // tests in order, ending with no name at all.
    const std::pair<P, std::optional<std::string>> rows[] = {
        {P{"Paris", "Montmartre", "Île-de-France", "France"}, "Paris - Montmartre"},
        {P{"Paris", std::nullopt, "Île-de-France", "France"}, "Paris, Île-de-France"},
        {P{"Paris", std::nullopt, std::nullopt, "France"}, "Paris, France"},
        {P{"Paris", std::nullopt, std::nullopt, std::nullopt}, "Paris"},
        {P{std::nullopt, "Montmartre", "Île-de-France", "France"}, "Montmartre"},
        {P{std::nullopt, std::nullopt, "Île-de-France", "France"}, "Île-de-France"},
        {P{std::nullopt, std::nullopt, std::nullopt, "France"}, "France"},
        {P{}, std::nullopt},
    };
    for (const auto &[placemark, name] : rows)
        EXPECT_EQ(placeName(placemark), name);
}

TEST(PreviewTitle, RelativeDates)
{
    // dateTitle formats with the default locale, so it is fixed here to keep weekday and month
    // names the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto now = localTime(2024, 6, 20, 18, 0);  // a Thursday
    const std::pair<Clock::time_point, const char *> rows[] = {
        {localTime(2024, 6, 20, 9, 30), "Today"},
        {localTime(2024, 6, 19, 23, 59), "Yesterday"},
        {localTime(2024, 6, 17, 15, 5), "Monday, 3:05 PM"},
        {now - std::chrono::hours(7 * 24 + 12), "Thursday, 6:00 AM"},  // 7 days 12 hours: still the weekday
        {now - std::chrono::hours(8 * 24 + 1), "June 12"},             // 8 days 1 hour: month and day
        {localTime(2024, 6, 25, 8, 0), "Tuesday, 8:00 AM"},            // the future
        {localTime(2024, 3, 4, 12, 0), "March 4"},
        {localTime(2023, 3, 4, 12, 0), "March 4, 2023"},
    };
    // The weekday limit lies 24 hours before the point a week ago. 7 days 12 hours is 12 hours
    // past that point and keeps the weekday; 8 days 1 hour is 25 hours past it and gets the month
    // and day.
    for (const auto &[date, title] : rows)
        EXPECT_EQ(dateTitle(date, now), title);
}

// Stores completions instead of answering, so the test decides when, and in which order, lookups
// finish.
class FakeGeocoder final : public ReverseGeocoder {
public:
    void reverseGeocode(const Coordinate &, std::function<void(std::vector<Placemark>)> completion) override
    {
        pending.push_back(std::move(completion));
    }
    std::vector<std::function<void(std::vector<Placemark>)>> pending;
};

// Titles are collected in order, which shows both what was set and that a dropped answer set
// nothing.
TEST(PreviewTitle, ALatePlaceNameForAnotherAssetIsDropped)
{
    using platform::dispatch::MainQueue;
    auto geocoder = std::make_shared<FakeGeocoder>();
    const auto now = localTime(2024, 6, 20, 18, 0);
    // A fixed clock keeps "Today" and "Yesterday" true whatever day the test runs.
    ImageSharedPresenter presenter(geocoder, [now] { return now; });
    std::vector<std::string> titles;
    presenter.setTitle = [&](const std::string &t) { titles.push_back(t); };
    platform::photos::Asset placed{"A", platform::photos::MediaType::image,
                                   std::chrono::time_point_cast<std::chrono::microseconds>(localTime(2024, 6, 20, 9, 0)), false};
    platform::photos::Asset plain{"B", platform::photos::MediaType::image,
                                  std::chrono::time_point_cast<std::chrono::microseconds>(localTime(2024, 6, 19, 9, 0)), false};
    presenter.updateTitle(placed, Coordinate{48.85, 2.35});
    presenter.updateTitle(plain);  // paged on before the geocoder answered
    // The plain asset has no location, so it asked for no lookup and set its date title at once.
    // The assertion also protects the index below.
    ASSERT_EQ(geocoder->pending.size(), 1u);
    geocoder->pending[0]({Placemark{"Paris", std::nullopt, std::nullopt, "France"}});
    // Answering only queues a block on the main queue; the title logic runs in this drain. By then
    // B is current, so the place for A is discarded.
    MainQueue::drain();
    EXPECT_EQ(titles, std::vector<std::string>{"Yesterday"});

    // Answered while current: the place; nothing found: the date.
    presenter.updateTitle(placed, Coordinate{48.85, 2.35});
    geocoder->pending[1]({Placemark{"Paris", std::nullopt, std::nullopt, "France"}});
    // The same asset again: the Paris answer is still queued, yet it is not stale, because only
    // the asset's identifier is compared. The drain then runs both answers in order, giving the
    // place first and the date second.
    presenter.updateTitle(placed, Coordinate{48.85, 2.35});
    geocoder->pending[2]({});
    MainQueue::drain();
    EXPECT_EQ(titles, (std::vector<std::string>{"Yesterday", "Paris, France", "Today"}));
    // No date at all: an empty title.
    presenter.updateTitle(platform::photos::Asset{"C", platform::photos::MediaType::image, {}, false});
    // No drain is needed: without a location the title is set during the call.
    EXPECT_EQ(titles.back(), "");
}

TEST(PreviewTitle, RawFlagFollowsThePrimaryFormat)
{
    // One presenter serves all rows because their order matters: the row without a format follows
    // adobeRaw and expects the flag to stay true.
    ImageSharedPresenter presenter;
    const std::pair<std::optional<FileFormat>, bool> rows[] = {
        {FileFormat::adobeRaw, true}, {std::nullopt, true}, {FileFormat::jpg, false}, {FileFormat::raw, true},
        {FileFormat::heic, false},    {FileFormat::tiff, false}, {FileFormat::png, false},
    };
    for (const auto &[format, raw] : rows) {
        MetadataModel model;
        model.primaryFormat = format;
        presenter.updateRAWState(model);
        EXPECT_EQ(presenter.currentAssetIsRAW(), raw);
    }
}

TEST(PreviewTimeLabels, DurationTextsAtTheirSize)
{
    // QGuiApplication keeps references to argc and argv, so they must live as long as it does.
    // Drawing text needs the application object; it is never deleted, so it has no teardown at
    // exit.
    static int argc = 1;
    static char name[] = "PreviewTests";
    static char *argv[] = {name, nullptr};
    static QGuiApplication &app = *new QGuiApplication(argc, argv);
    (void)app;
    const std::pair<double, const char *> rows[] = {{0, "00:00"}, {65, "01:05"}, {5400, "90:00"}};
    for (const auto &[seconds, text] : rows) {
        // Scale 2 doubles the 40 by 20 point label to 80 by 40 pixels.
        const QImage label = ImageSharedPresenter::makeTimeLabel(Qt::AlignLeft, seconds, 2);
        EXPECT_EQ(label.size(), QSize(80, 40)) << text;
        // Some white text was drawn, nothing else.
        int white = 0;
        for (int y = 0; y < label.height(); ++y)
            for (int x = 0; x < label.width(); ++x) {
                const QColor c = label.pixelColor(x, y);
                // Smoothed glyph edges are partly transparent, so only nearly opaque pixels are
                // judged.
                if (c.alpha() > 200) {
                    ++white;
                    EXPECT_GT(c.red(), 200);
                }
            }
        // An empty label would pass the colour check without testing one pixel; this count rules
        // that out.
        EXPECT_GT(white, 10) << text;
    }
}

}  // namespace
