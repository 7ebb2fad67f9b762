// Qt key events into key events: phases of auto-repeat, keys that are not ours,
// the window losing the keyboard.
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Input/QtKeys.h>

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <vector>
#include <Testing/ApplicationMain.h>

namespace input = platform::input;
using input::HardwareKey;
using input::KeyPhase;

namespace {
bool sendKey(QObject &target, QEvent::Type type, int key, bool autoRepeat)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    return QCoreApplication::sendEvent(&target, &event);
}
}  // namespace

TEST(QtKeys, PhasesOfAHeldKey)
{
    QObject target;
    input::QtKeySource source(&target);
    std::vector<std::pair<HardwareKey, KeyPhase>> seen;
    source.setHandler([&](const input::KeyEvent &e) { seen.emplace_back(e.key, e.phase); });

    // A held key as X11 sends it: a press, then release/press pairs marked as
    // auto-repeat, then the release.
    EXPECT_TRUE(sendKey(target, QEvent::KeyPress, Qt::Key_VolumeUp, false));
    EXPECT_TRUE(sendKey(target, QEvent::KeyRelease, Qt::Key_VolumeUp, true));
    EXPECT_TRUE(sendKey(target, QEvent::KeyPress, Qt::Key_VolumeUp, true));
    EXPECT_TRUE(sendKey(target, QEvent::KeyRelease, Qt::Key_VolumeUp, true));
    EXPECT_TRUE(sendKey(target, QEvent::KeyPress, Qt::Key_VolumeUp, true));
    EXPECT_TRUE(sendKey(target, QEvent::KeyRelease, Qt::Key_VolumeUp, false));
    // A second press without auto-repeat marks while down is a repeat too.
    EXPECT_TRUE(sendKey(target, QEvent::KeyPress, Qt::Key_Camera, false));
    EXPECT_TRUE(sendKey(target, QEvent::KeyPress, Qt::Key_Camera, false));
    // A release whose press came before: not ours to report.
    EXPECT_TRUE(sendKey(target, QEvent::KeyRelease, Qt::Key_VolumeDown, false));
    // Other keys pass through untouched.
    EXPECT_FALSE(sendKey(target, QEvent::KeyPress, Qt::Key_Space, false));
    // The window loses the keyboard with the camera key down.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&target, &deactivate);
    EXPECT_TRUE(sendKey(target, QEvent::KeyRelease, Qt::Key_Camera, false));

    const std::vector<std::pair<HardwareKey, KeyPhase>> expected = {
        {HardwareKey::volumeUp, KeyPhase::began},    {HardwareKey::volumeUp, KeyPhase::repeated},
        {HardwareKey::volumeUp, KeyPhase::repeated}, {HardwareKey::volumeUp, KeyPhase::ended},
        {HardwareKey::camera, KeyPhase::began},      {HardwareKey::camera, KeyPhase::repeated},
        {HardwareKey::camera, KeyPhase::cancelled},
    };
    EXPECT_EQ(seen, expected);
}

TEST(QtKeys, SourceGoneLeavesTheTargetAlone)
{
    QObject target;
    int seen = 0;
    {
        input::QtKeySource source(&target);
        source.setHandler([&](const input::KeyEvent &) { ++seen; });
        sendKey(target, QEvent::KeyPress, Qt::Key_VolumeDown, false);
    }
    EXPECT_FALSE(sendKey(target, QEvent::KeyPress, Qt::Key_VolumeDown, false));
    EXPECT_EQ(seen, 1);
}

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QGuiApplication>(argc, argv);
}
