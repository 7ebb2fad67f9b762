/*
 * Tests location handling at two levels: a recording fake shows which platform calls
 * LocationManager makes and in what order, and the Qt-backed source runs on a real event loop.
 * With the fake, data flows both ways: requests land in a list of strings, and answers are pushed
 * in through the delegate pointer registered with it. The delegate is also exercised alone,
 * without a manager.
 */
#include <App/Location/LocationManager.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <string>
#include <vector>

using app::AuthorizationStatus;
using app::LocationManager;
using app::PlatformLocationManager;

namespace {

// Records what the app asks of the platform.
class FakePlatform final : public PlatformLocationManager {
public:
    std::vector<std::string> calls;
    app::LocationManagerDelegate *delegate = nullptr;
    void setDelegate(app::LocationManagerDelegate *d) override { delegate = d; }
    // Two-way mapping: an accuracy other than best is recorded as "hundredMeters".
    void setDesiredAccuracy(Accuracy a) override { calls.push_back(a == Accuracy::best ? "best" : "hundredMeters"); }
    void setDistanceFilter(std::optional<double> m) override
    {
        // The cast drops decimals, so 20.0 is recorded as "distance 20"; an empty optional,
        // meaning no filter, becomes "distance none".
        calls.push_back(m ? "distance " + std::to_string(int(*m)) : "distance none");
    }
    void setHeadingFilter(double d) override { calls.push_back("heading " + std::to_string(int(d))); }
    void startUpdatingLocation() override { calls.push_back("startLocation"); }
    void stopUpdatingLocation() override { calls.push_back("stopLocation"); }
    void startUpdatingHeading() override { calls.push_back("startHeading"); }
    void stopUpdatingHeading() override { calls.push_back("stopHeading"); }
    void requestWhenInUseAuthorization() override { calls.push_back("request"); }
};

struct Fixture {
    // The manager receives ownership through the unique_ptr, and this raw pointer only observes.
    // It must stay declared before the manager, whose initializer reads it.
    FakePlatform *platform = new FakePlatform;
    LocationManager manager{std::unique_ptr<PlatformLocationManager>(platform)};
};

}  // namespace

TEST(LocationManager, ConfigureAndUpdates)
{
    Fixture f;
    f.manager.configure(true);
    f.manager.configure(false);
    f.manager.startUpdates();
    f.manager.stopUpdates();
    // Compares the whole sequence, so order counts too: the first three entries come from
    // configure(true), the next three from configure(false), then location before heading for both
    // start and stop.
    EXPECT_EQ(f.platform->calls, (std::vector<std::string>{"best", "distance none", "heading 1", "hundredMeters",
                                                          "distance 20", "heading 10", "startLocation", "startHeading",
                                                          "stopLocation", "stopHeading"}));
}

TEST(LocationManager, AuthorizationCompletionIsOneShot)
{
    Fixture f;
    std::vector<std::string> answers;
    f.manager.requestAuthorization([&](AuthorizationStatus) { answers.push_back("first"); });
    f.manager.requestAuthorization([&](AuthorizationStatus) { answers.push_back("second"); });
    EXPECT_EQ(f.platform->calls, (std::vector<std::string>{"request", "request"}));

    // Plays the platform's part: the decision reaches the manager through its registered delegate,
    // and both callbacks run before this call returns.
    f.platform->delegate->didChangeAuthorization(AuthorizationStatus::authorizedWhenInUse);
    EXPECT_EQ(answers, (std::vector<std::string>{"first", "second"}));  // every waiting caller is answered
    f.platform->delegate->didChangeAuthorization(AuthorizationStatus::denied);  // none waiting: logged
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_EQ(f.manager.delegate().authStatus, AuthorizationStatus::denied);

    // Decided: answered at once, the platform is not asked again.
    f.manager.requestAuthorization([&](AuthorizationStatus s) { answers.push_back(s == AuthorizationStatus::denied ? "denied" : "?"); });
    EXPECT_EQ(answers.back(), "denied");
    EXPECT_EQ(f.platform->calls.size(), 2u);

    // Not determined counts as unknown: the platform is asked.
    f.platform->delegate->didChangeAuthorization(AuthorizationStatus::notDetermined);
    // The earlier denial no longer short-circuits the request, so the recorded calls grow from two
    // to three.
    f.manager.requestAuthorization([](AuthorizationStatus) {});
    EXPECT_EQ(f.platform->calls.size(), 3u);
}

TEST(LocationManager, DelegateKeepsTheLastLocationAndHeading)
{
    app::LocationManagerDelegate delegate;
    const app::Location a{1, 2, std::nullopt, std::nullopt, {}};
    const app::Location b{3, 4, 10.0, 5.0, {}};
    delegate.didUpdateLocations({a, b});
    EXPECT_EQ(delegate.lastLocation, b);
    // An empty batch clears the stored location instead of leaving b in place.
    delegate.didUpdateLocations({});
    EXPECT_EQ(delegate.lastLocation, std::nullopt);
    delegate.didUpdateHeading({90, {}});
    EXPECT_EQ(delegate.lastHeading->trueHeading, 90);

    const auto [location, heading] = app::copyLocationAndHeading(b, std::nullopt);
    EXPECT_EQ(location, b);
    EXPECT_EQ(heading, std::nullopt);
}

TEST(QtLocationManager, SimulatedSourceDeliversOnTheEventLoop)
{
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these must
    // outlive it.
    static int argc = 1;
    static char name[] = "AppLocationTests";
    static char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    LocationManager manager(app::makeQtLocationManager());
    std::optional<AuthorizationStatus> answer;
    manager.requestAuthorization([&](AuthorizationStatus s) { answer = s; });
    manager.configure(true);
    manager.startUpdates();
    const QDeadlineTimer deadline(10000);
    // Leaves as soon as the answer, a location and a heading have all arrived; otherwise the 10000
    // ms deadline ends the wait and the checks below report what is absent.
    while ((!answer || !manager.delegate().lastLocation || !manager.delegate().lastHeading) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(answer, AuthorizationStatus::authorizedWhenInUse);
    // Must be an ASSERT: the next lines dereference the optional.
    ASSERT_TRUE(manager.delegate().lastLocation.has_value());
    EXPECT_NEAR(manager.delegate().lastLocation->latitude, 48.8584, 1e-9);
    EXPECT_NEAR(manager.delegate().lastLocation->longitude, 2.2945, 1e-9);
    EXPECT_TRUE(manager.delegate().lastHeading.has_value());
    manager.stopUpdates();
}
