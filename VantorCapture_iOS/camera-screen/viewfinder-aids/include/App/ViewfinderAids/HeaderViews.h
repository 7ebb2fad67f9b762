#pragma once
// Header banners over the viewfinder and the camera screen's two header machines.
//
// `HeaderView` fades in over 0.15 s and, with `autoHide`, out again 1.5 s later
// (2.5 s for texts of 35 characters or more); `QuickHeaderView` is the small label
// sized to its text (+20 each way); `ActionableHeaderView` is the wide banner of a
// `HeaderType`: the persistent red storage banner, or a dismissable one (an upward
// swipe; the battery-case firmware failure also has RETRY). A banner hidden in
// portrait slides up by its height; showing it again starts from where it belongs
// (the slide is undone on show). Banners turn with the device: placed with their
// unturned frame and the interface's angle, a banner's frame is the turned box and
// it draws its content turned (`TurnedContent`); in landscape the headers stand
// beside the hardware controls, centred along the viewfinder.
//
// `HeaderMessages` owns the screen's quick header and its wide banner and decides
// which message goes where: quick messages are dropped before the camera has loaded
// and during the tutorial, readouts also while a gimbal is connected (notices are
// never dropped for a gimbal); a storage message makes or updates the persistent
// banner (replacing a dismissable one after its fade); a dismissable banner comes
// only when no banner is up. The quick header sits 16 under its anchor, or under the
// banner (80) when one was up when the quick header was built.
//
// Thread rules: the main thread.

#include <App/Presenter/PresenterDelegates.h>
#include <App/Theme/TurnedContent.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

namespace app {

class HeaderView : public QWidget {
    Q_OBJECT
public:
    explicit HeaderView(QWidget *parent = nullptr);
    ~HeaderView() override;

    void setHeaderText(const QString &text);
    QString headerText() const { return text_; }
    bool isActionable = false;
    bool isPersistent = false;
    bool autoHide = true;
    bool isVisible() const { return visible_; }
    // Fades in or out; nothing (not even the completion) when already in that state.
    using QWidget::setVisible;
    void setVisible(bool visible, std::function<void()> completion);
    // Where the banner belongs, unturned, and the angle it is turned by (about the
    // frame's centre); its own frame is the turned box. A hide's slide moves it from there.
    void place(const QRect &frame, double angle = 0);
    // Turns the banner about the centre of its place (the rotation's animation).
    void setTurn(double angle);
    double turn() const { return turned_->angle(); }
    // The unturned frame it was placed at.
    QRect unturnedFrame() const { return frame_; }
    // What the banner's children lie in: its unturned area.
    QWidget *contentView() const { return content_; }
    // How far the banner was slid up by its last hide.
    double slideOffset() const { return slide_; }
    QLabel *headerLabel() const { return label_; }
    // The seconds an auto-hiding banner stays for its text.
    static double visibleDuration(const QString &text) { return text.size() < 35 ? 1.5 : 2.5; }
    // The shared interface orientation decides whether a hide slides (portrait).
    std::function<int()> deviceOrientation;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Lays the children out in the content's (unturned) size.
    virtual void layoutForType() {}
    void applyFrame();
    QColor background_ = QColor(34, 34, 34, 128);
    QWidget *content_;
    TurnedContent *turned_;
    QLabel *label_;

private:
    void runHide(double delay, bool autoHidden, std::function<void()> completion);
    std::string animationKey() const;
    QString text_;
    bool visible_ = false;
    double slide_ = 0;
    QRect frame_;
};

class QuickHeaderView final : public HeaderView {
    Q_OBJECT
public:
    explicit QuickHeaderView(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The text while the header is up, else empty.
    QString text() const { return isVisible() ? headerText() : QString(); }
};

class ActionableHeaderView;
class ActionableHeaderViewDelegate {
public:
    virtual ~ActionableHeaderViewDelegate() = default;
    virtual void actionableHeaderDidTapRetry(ActionableHeaderView *header) = 0;
    virtual void actionableHeaderDidRequestDismissal(ActionableHeaderView *header) = 0;
};

class ActionableHeaderView final : public HeaderView {
    Q_OBJECT
public:
    explicit ActionableHeaderView(HeaderType type, QWidget *parent = nullptr);
    HeaderType type() const { return type_; }
    ActionableHeaderViewDelegate *delegate = nullptr;
    QPushButton *retryButton() const { return retry_; }
    QLabel *infoImageView() const { return icon_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void layoutForType() override;

private:
    HeaderType type_;
    QLabel *icon_;
    QPushButton *retry_ = nullptr;
    QPointF pressedAt_;
};

class HeaderMessages final : public QObject, public ActionableHeaderViewDelegate {
    Q_OBJECT
public:
    // Where the headers go, read at each placement.
    struct Placement {
        QRectF anchor;      // the view under which the headers sit
        QRectF viewfinder;  // the banner is centred on it and 32 narrower
        bool timelapse = false;
        bool notched = true;
        // The orientation the interface is shown in (3 landscape left, 4 landscape
        // right; the others are portrait), the angle the headers are turned by, the
        // width of the hardware controls they stand beside in landscape and the
        // bottom toolbar's height (the banner's centre lies 44 above it along the
        // viewfinder's centre in landscape).
        int orientation = 1;
        double angle = 0;
        double hardwareControlsWidth = 0;
        double bottomToolbarHeight = 48;
    };
    explicit HeaderMessages(QWidget *host);
    ~HeaderMessages() override;

    std::function<Placement()> placement;
    std::function<bool()> cameraLoaded, inTutorial, gimbalConnected;
    std::function<void()> retry;
    std::function<int()> deviceOrientation;

    // A notice (kept while a gimbal is connected) or a readout (dropped then).
    void showQuickHeader(const QString &text, bool readout = false);
    void showHeaderMessage(const QString &text);
    void showActionableHeader(HeaderType type, const QString &text);
    void removeWideHeader();
    // Places the headers again (the screen's layout changed).
    void layOut();

    QuickHeaderView *quickHeaderView() const { return quick_; }
    ActionableHeaderView *wideHeaderView() const { return wide_; }
    // The quick header's distance under its anchor.
    double quickHeaderTopOffset() const { return quickTop_; }
    QWidget *quickHeaderContainer() const;

    void actionableHeaderDidTapRetry(ActionableHeaderView *header) override;
    void actionableHeaderDidRequestDismissal(ActionableHeaderView *header) override;

private:
    void placeQuick();
    void placeWide();
    ActionableHeaderView *makeWide(HeaderType type, const QString &text);
    void updateQuickHeaderOffsets(bool wideHeaderShown, bool persistentHeader);

    QWidget *host_;
    QuickHeaderView *quick_;
    ActionableHeaderView *wide_ = nullptr;
    bool quickNeedsRebuild_ = true;
    double quickTop_ = 16;
    // In landscape, the quick header's centre from its side: 28, 76 beside a banner.
    double quickSide_ = 28;
};

}  // namespace app
