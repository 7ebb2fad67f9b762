/*
 * Watches one QObject through an event filter and turns Qt presses and releases of the hardware
 * keys into KeyEvents for a handler. The filter remembers which keys are down, which separates a
 * first press from a repeat and lets it cancel held keys on deactivation. Key events it recognises
 * are consumed, and others go on to their target.
 */
#include <Platform/Input/QtKeys.h>

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>

#include <array>

namespace platform::input {

static_assert(Qt::Key_VolumeUp == 0x01000072 && Qt::Key_VolumeDown == 0x01000070);
static_assert(Qt::Key_Camera == 0x01100020 && Qt::Key_CameraFocus == 0x01100021);

class QtKeySource::Filter final : public QObject {
public:
    explicit Filter(QObject *target) : target_(target) { target_->installEventFilter(this); }
    ~Filter() override
    {
        if (target_)
            target_->removeEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto *keyEvent = static_cast<QKeyEvent *>(event);
            const auto key = hardwareKeyForQtKey(keyEvent->key());
            if (!key)
                return QObject::eventFilter(watched, event);
            deliver(*key, event->type() == QEvent::KeyPress, keyEvent->isAutoRepeat());
            return true;
        }
        case QEvent::ShortcutOverride: {
            // Ours: no shortcut may take these keys first.
            auto *keyEvent = static_cast<QKeyEvent *>(event);
            if (hardwareKeyForQtKey(keyEvent->key())) {
                event->accept();
                return true;
            }
            return QObject::eventFilter(watched, event);
        }
        case QEvent::ApplicationDeactivate:
        // The release may go to another window from here on, so held keys end now. The event
        // itself is still passed on.
        case QEvent::WindowDeactivate: cancelHeld(); break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

    KeyHandler handler;

private:
    void deliver(HardwareKey key, bool press, bool autoRepeat)
    {
        bool &down = down_[std::size_t(key)];
        KeyPhase phase;
        if (press) {
            // An auto-repeat press counts as a repeat even if its first press was not seen, as for
            // a key held since before the filter existed. Press, auto-repeat pair, release gives
            // began, repeated, ended.
            phase = down || autoRepeat ? KeyPhase::repeated : KeyPhase::began;
            down = true;
        } else {
            if (autoRepeat || !down)
                return;  // the repeat's release pair, or a release whose press we never saw
            down = false;
            phase = KeyPhase::ended;
        }
        send(KeyEvent{key, phase, dispatch::clock()->now()});
    }
    void cancelHeld()
    {
        for (std::size_t i = 0; i < down_.size(); ++i)
            if (down_[i]) {
                // A release that still arrives later is then dropped by deliver().
                down_[i] = false;
                send(KeyEvent{HardwareKey(i), KeyPhase::cancelled, dispatch::clock()->now()});
            }
    }
    void send(const KeyEvent &event)
    {
        if (handler) {
            // The copy keeps the function alive if it calls setHandler() while running.
            auto h = handler;
            h(event);
        }
    }

    // Becomes null when the target is destroyed first, which the destructor checks.
    QPointer<QObject> target_;
    std::array<bool, 4> down_{};
};

QtKeySource::QtKeySource(QObject *target) : filter_(std::make_unique<Filter>(target)) {}

QtKeySource::~QtKeySource() = default;

void QtKeySource::setHandler(KeyHandler handler) { filter_->handler = std::move(handler); }

}  // namespace platform::input
