#pragma once
// The Qt key source: the volume and camera keys that reach a Qt object (the
// application object: every window of the app) become key events. The events are
// taken, so no widget and no shortcut acts on them; the system's volume is left
// to the system.
//
// Qt marks auto-repeats: a repeated press is `repeated`, a repeated release is
// dropped. A press of a key that is already down counts as a repeat too (platforms
// without detectable auto-repeat send release and press pairs). When the app's
// window loses the keyboard with keys down they are `cancelled`.
//
// Thread rules: made and used on the Qt main thread.

#include <Platform/Input/Keys.h>

#include <memory>

class QObject;

namespace platform::input {

class QtKeySource final : public KeySource {
public:
    explicit QtKeySource(QObject *target);
    ~QtKeySource() override;
    QtKeySource(const QtKeySource &) = delete;
    QtKeySource &operator=(const QtKeySource &) = delete;

    void setHandler(KeyHandler handler) override;
    bool reportsReleases() const override { return true; }

private:
    class Filter;
    std::unique_ptr<Filter> filter_;
};

}  // namespace platform::input
