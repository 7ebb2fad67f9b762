#pragma once
// The sheet of a gimbal's first pairing: a white card (corner radius 20) at the
// bottom of the screen with the gimbal's model text (30 points, shrinking to fit the
// card's width on one line), two pictures, "How to use Osmo"
// and "Disconnect this device". It covers its parent: a tap outside the card closes
// it, a tap on the card's background does not.
//
// Threads: the main thread.

#include <VantorOsmo/Types.h>

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace app {

class OsmoPairSuccessView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 410;
    // The card's frame over a presenting view of `width` x `height`.
    static QRect frameOfPresentedView(int width, int height) { return {5, height - kHeight - 20, width - 10, kHeight}; }

    OsmoPairSuccessView(osmo::OsmoVersion version, QWidget *parent);
    // The sheet's pictures by name, drawn here: "device-paired" (the phone and the
    // gimbal linked) and "gimbal-success" (a phone on the gimbal); others are null.
    static QPixmap picture(const QString &name);
    osmo::OsmoVersion osmoVersion() const { return version_; }
    QWidget *card() const { return card_; }
    QLabel *titleLabel() const { return title_; }
    QPushButton *howToButton() const { return howTo_; }
    QPushButton *disconnectButton() const { return disconnect_; }

    // The parent's handlers: the buttons and the tap outside the card.
    std::function<void()> howToTapped, disconnectTapped, dismissTapped;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void fitTitle(int width);

    osmo::OsmoVersion version_;
    QWidget *card_;
    QLabel *title_;
    QPushButton *howTo_, *disconnect_;
};

}  // namespace app
