// The force-touch recogniser: the force normalised by the largest force a touch
// can report (lowered once, never raised), not clamped, a changed state for every
// move, a reset force after the end; and the same from a pen's events on a
// pressure-reporting device, while a device without pressure leaves the view its
// own handling.

#include <App/Gestures/ForceTouchGestureRecognizer.h>

#include <QApplication>
#include <QPointingDevice>
#include <QTest>
#include <QWidget>
#include <QTabletEvent>

#include <gtest/gtest.h>

#include <vector>
#include <Testing/ApplicationMain.h>

namespace app {
namespace {

using S = ForceTouchGestureRecognizer::State;
using Touch = ForceTouchGestureRecognizer::Touch;

struct Call {
    S state;
    double force;
    bool operator==(const Call &) const = default;
};

TEST(ForceTouchGestureRecognizerTest, NormalisedForceAndStates)
{
    QWidget view;
    std::vector<Call> calls;
    ForceTouchGestureRecognizer r(&view, [&](S s, double f) { calls.push_back({s, f}); });
    EXPECT_EQ(r.maxForce(), 4.0);
    EXPECT_EQ(r.normForce(), 0);
    const auto one = [](double force, double max = 6.0) { return std::vector<Touch>{{force, max}}; };

    r.updateForce(one(2), S::began, true);
    r.updateForce(one(5), S::changed, true);   // harder than 4: above 1, not clamped
    r.updateForce(one(5), S::changed, true);   // the same force: changed again
    EXPECT_DOUBLE_EQ(r.normForce(), 1.25);
    r.updateForce({}, S::changed, true);        // no touch: nothing
    r.updateForce(one(1), S::changed, false);   // no force on the device: nothing
    r.updateForce(one(1), S::ended, true);
    EXPECT_EQ(calls, (std::vector<Call>{{S::began, 0.5}, {S::changed, 1.25}, {S::changed, 1.25}, {S::ended, 0.25}}));
    EXPECT_EQ(r.normForce(), 0) << "reset after the end";
    EXPECT_EQ(r.state(), S::possible);

    // A device whose largest force is 3 lowers the maximum for good.
    calls.clear();
    r.updateForce(one(1.5, 3.0), S::began, true);
    r.updateForce(one(1.5, 3.0), S::cancelled, true);
    r.updateForce(one(1.5, 6.0), S::began, true);
    EXPECT_EQ(r.maxForce(), 3.0);
    EXPECT_EQ(calls, (std::vector<Call>{{S::began, 0.5}, {S::cancelled, 0.5}, {S::began, 0.5}}));

    // A move without a begun gesture starts nothing.
    ForceTouchGestureRecognizer fresh(&view, [&](S s, double f) { calls.push_back({s, f}); });
    calls.clear();
    fresh.updateForce(one(2), S::changed, true);
    EXPECT_TRUE(calls.empty());
}

// A pen's presses on a pressure-reporting device, as Qt delivers them; a device
// without pressure leaves the view its own handling.
TEST(ForceTouchGestureRecognizerTest, PressureFromPenEvents)
{
    const QPointingDevice pressure("pressure pen", 7001, QInputDevice::DeviceType::Stylus,
                                   QPointingDevice::PointerType::Pen,
                                   QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 1);
    const QPointingDevice plain("plain pen", 7002, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                                QInputDevice::Capability::Position, 1, 1);
    QWidget view;
    view.resize(100, 100);
    std::vector<Call> calls;
    ForceTouchGestureRecognizer r(&view, [&](S s, double f) { calls.push_back({s, f}); });
    const auto send = [&](const QPointingDevice &device, QEvent::Type type, double force) {
        const QPointF at(50, 50);
        QTabletEvent event(type, &device, at, view.mapToGlobal(at), force, 0, 0, 0, 0, 0, Qt::NoModifier,
                           type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                           type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        event.ignore();
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(send(pressure, QEvent::TabletPress, 0.5)) << "disabled: the view's own";
    send(pressure, QEvent::TabletRelease, 0);
    EXPECT_TRUE(calls.empty());

    r.setEnabled(true);
    EXPECT_FALSE(send(pressure, QEvent::TabletMove, 0)) << "hovering";
    EXPECT_TRUE(send(pressure, QEvent::TabletPress, 0.3));
    send(pressure, QEvent::TabletMove, 0.8);
    send(pressure, QEvent::TabletRelease, 0.1);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].state, S::began);
    EXPECT_EQ(calls[1].state, S::changed);
    EXPECT_EQ(calls[2].state, S::ended);
    EXPECT_NEAR(calls[0].force, 0.3, 1e-6) << "Qt's pressure is normalised already: the largest force is 1";
    EXPECT_NEAR(calls[1].force, 0.8, 1e-6);
    EXPECT_EQ(r.maxForce(), 1.0);

    calls.clear();
    EXPECT_FALSE(send(plain, QEvent::TabletPress, 0.5));
    send(plain, QEvent::TabletRelease, 0.5);
    EXPECT_TRUE(calls.empty()) << "no pressure: the gesture never starts";

    // Switched off mid-press: the gesture is cancelled.
    send(pressure, QEvent::TabletPress, 0.4);
    r.setEnabled(false);
    EXPECT_EQ(calls.back().state, S::cancelled);
    EXPECT_EQ(r.normForce(), 0);
}

}  // namespace
}  // namespace app

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
