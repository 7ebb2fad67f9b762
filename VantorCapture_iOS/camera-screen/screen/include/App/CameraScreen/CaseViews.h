#pragma once
// The cases on the camera screen. The battery case: the "CASE" button at the bottom
// toolbar's leading edge, whose underline carries the case's state, and the drawer it
// opens from the bottom with the case's battery, the phone's battery, the
// phone-charging switch, or the offer of new case software. The second case: its
// "CASE" button in a bar at the top and the drawer that slides down below it.
//
// Thread rules: the main thread.

#include <App/AccessoryViews/UnderlineBar.h>
#include <App/Presenter/PresenterDelegates.h>
#include <App/UiKitValues/UiKitValues.h>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace app {

class Animator;
class PhoneBatteryView;

// The battery case's gauge: the phone gauge's outline holding up to five segments for
// the band the case reports (none when empty, one red when low, two to four yellow,
// five green when high or full), the charging mark beside it while the case charges.
class CaseBatteryView final : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QRectF frame;  // inside the outline
        QColor color;
    };
    static constexpr double kOutlineWidth = 22;

    explicit CaseBatteryView(QWidget *parent = nullptr);
    // Replaces the segments with those of `level`.
    void setLevel(voltshell::BatteryLevel level);
    voltshell::BatteryLevel level() const { return level_; }
    const std::vector<Segment> &segments() const { return segments_; }
    void setCharging(bool charging);
    bool charging() const { return charging_; }
    // The outline's frame in the view (its segments are placed inside it).
    QRectF outlineFrame() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    voltshell::BatteryLevel level_;
    std::vector<Segment> segments_;
    bool charging_ = false;
};

// The bottom toolbar's "CASE" button of the battery case (62 wide, the toolbar's height).
class CaseToolbarButtonView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 62;
    enum class Underline : std::uint8_t { none, connecting, bar };

    explicit CaseToolbarButtonView(QWidget *parent);
    ~CaseToolbarButtonView() override;

    QPushButton *button() const { return button_; }
    Underline underline() const { return underline_; }
    // The bar's colour (none unless the underline is a bar).
    std::optional<QColor> underlineColor() const;
    QColor titleColor() const;
    // Shown and not on its way out.
    bool isShowing() const { return showing_; }

    // White title, no underline, shown; slides in from the left over 0.15 s (ease-out).
    void reveal();
    // Slides out to the left over 0.15 s (ease-in), then hides and calls `completion`.
    void hide(std::function<void()> completion);
    // Grey title, a grey holder bar and a stroke running along it while the case connects.
    void animateConnection();
    // White title and an 11 × 2 bar of `color` under it.
    void layoutUnderline(const QColor &color);
    // White title, no underline.
    void resetUnderline();

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setTitleColor(const QColor &color);
    void runStroke();

    QPushButton *button_;
    Underline underline_ = Underline::none;
    QColor barColor_;
    bool showing_ = false;
    double stroke_ = 0;  // the connecting stroke's phase, 0…1
    std::shared_ptr<Animator> slide_, strokeAnimator_;
};

// What a case drawer's user does; the camera screen passes it on to the presenter.
class CaseDrawerDelegate {
public:
    virtual ~CaseDrawerDelegate() = default;
    // `globalAt`: where the tap landed, in screen coordinates.
    virtual void drawerTappedOutside(QPoint globalAt) = 0;
    virtual void drawerSwiped() = 0;
    virtual void drawerChargingChanged(bool on) = 0;
    virtual void drawerSettingsTapped() = 0;
    virtual void drawerRemindLaterTapped() = 0;
    virtual void drawerUpdateTapped() = 0;
};

// A case drawer: a panel that slides in over 0.3 s (up from the view's bottom edge,
// or down from its top) with the case rows or the update content. A press outside
// the panel, or a swipe towards the edge it came from, asks the delegate to close it.
class CaseDrawerView : public QWidget {
    Q_OBJECT
public:
    ~CaseDrawerView() override;

    // The version offered: rewrites the update message ("9.9.9" stands in until then).
    void setSoftwareUpdateVersion(const std::string &version);
    // Slides the panel out over 0.3 s, then removes the view and calls `completion`.
    void close(std::function<void()> completion);
    bool isClosing() const { return closing_; }
    // Whether the update content shows (then the charging rows are not there).
    bool showsUpdateContent() const { return message_ != nullptr; }

    QWidget *panel() const { return panel_; }
    QString title() const;
    QString message() const;
    QString chargingStatusText() const;
    QCheckBox *chargingSwitch() const { return switch_; }
    // The invisible button over the charging row: a tap flips an enabled switch.
    QPushButton *chargingRowButton() const { return chargingRowButton_; }
    // The panel's shown button with this text (none: not there).
    QPushButton *button(const QString &text) const;
    // The status bar's orientation: in landscape ones a tap's x and y are swapped
    // before the test against the panel (portrait until set).
    void setStatusBarOrientation(DeviceOrientation orientation) { statusBarOrientation_ = orientation; }

protected:
    // `fromTop`: the panel hangs from the view's top edge and slides down.
    CaseDrawerView(CaseDrawerDelegate *delegate, int panelHeight, bool fromTop, QWidget *parent);
    // 1 the optional offer, 2 the retry message, 3 the required offer.
    void buildUpdateContent(int prompt, const QString &title);
    // The charging row: "Charging: ", its status and the switch, at row `row`.
    void buildChargingRow(int row);
    // Lays out the case rows (the panel is placed already).
    virtual void placeRows() = 0;
    void placePanel();
    void setChargingStatus(bool on);
    QLabel *rowLabel(const QString &text, int row);

    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    CaseDrawerDelegate *delegate_;
    int panelHeight_;
    bool fromTop_;
    QWidget *panel_;
    QLabel *title_ = nullptr;
    QLabel *message_ = nullptr;
    QLabel *chargingStatus_ = nullptr;
    QCheckBox *switch_ = nullptr;
    QPushButton *chargingRowButton_ = nullptr;
    int chargingRow_ = 0;

private:
    void slideTo(double target, std::function<void()> done);

    int prompt_ = 0;
    double offset_;  // how far the panel is from its open place
    bool closing_ = false;
    std::optional<QPoint> pressAt_;
    std::shared_ptr<Animator> slide_;
    DeviceOrientation statusBarOrientation_ = DeviceOrientation::portrait;
};

// The battery-case drawer: a 176-high panel that slides up from the view's bottom
// edge. Prompt 0 shows the case rows, 1 the update offer, 2 the retry message.
class VoltshellDrawerView final : public CaseDrawerView {
    Q_OBJECT
public:
    static constexpr int kPanelHeight = 176;

    VoltshellDrawerView(CaseDrawerDelegate *delegate, int updatePrompt, QWidget *parent);

    // The case's battery band and its charging mark.
    void updateCaseBattery(voltshell::BatteryLevel level);
    void setCaseCharging(bool charging);
    // The phone row for the phone charging: its charging look, the switch and "On"/"Off".
    void updateBatteryViews(bool phoneCharging);
    // The phone's level 0…1 ("45%"; below 0 unknown).
    void setPhoneBattery(float level);

    QString phoneBatteryText() const;
    CaseBatteryView *caseBatteryView() const { return caseBattery_; }
    PhoneBatteryView *phoneBatteryView() const { return phoneBattery_; }

private:
    void placeRows() override;

    QLabel *phoneValue_ = nullptr;
    CaseBatteryView *caseBattery_ = nullptr;
    PhoneBatteryView *phoneBattery_ = nullptr;
};

// The second case's drawer: a 132-high panel that slides down from the view's top
// edge. With `showPrompt`, notice 1 shows the optional offer, 2 the retry message, 3
// the required offer; otherwise (and with notice 0) the case rows.
class ZentrixDrawerView final : public CaseDrawerView {
    Q_OBJECT
public:
    static constexpr int kPanelHeight = 132;

    ZentrixDrawerView(CaseDrawerDelegate *delegate, int notice, bool showPrompt, QWidget *parent);

    // The switch and "On"/"Off" (the case's report: not sent back).
    void updatePowerSwitch(bool on);
    // Charging: "Charging..." in italics, the switch on and held; otherwise "Case Battery".
    void updateCharging(bool charging);
    // The fraction 0…1: "45%" and the icon.
    void updateBatteryPercent(float fraction);

    QString batteryText() const;
    QString batteryLabelText() const;
    PhoneBatteryView *caseBatteryView() const { return caseBattery_; }
    // The 20 x 20 arrow at the end of the "Case settings" row.
    QLabel *settingsArrow() const { return settingsArrow_; }

private:
    void placeRows() override;

    QLabel *settingsArrow_ = nullptr;
    QLabel *batteryLabel_ = nullptr;
    QLabel *batteryValue_ = nullptr;
    PhoneBatteryView *caseBattery_ = nullptr;
};

// The second case's "CASE" button (80 × 32) with its underline (UnderlineBar):
// three battery dots, the firmware line of an update offer, or the connecting
// light; while the drawer is open the dots and the light fade out (the state is
// kept and shown once it closes).
class ZentrixButtonView final : public QWidget {
    Q_OBJECT
public:
    enum class State : std::uint8_t { batteryLevel, updateAvailable, caseConnecting };

    explicit ZentrixButtonView(QWidget *parent);
    ~ZentrixButtonView() override;

    QPushButton *button() const { return button_; }
    State state() const { return state_; }
    void setState(State state);
    void setTitleColor(const QColor &color);
    QColor titleColor() const;
    // The battery in percent for the dots.
    void showBatteryLevel(double percent);
    // The dots' colours, low to high.
    std::array<QColor, 3> batteryDotColors() const;
    // The drawer opens: the underline's opening morph, then the dots and light go.
    void drawerOpened();
    // The drawer begins to close: the underline's closing morph.
    void drawerClosing();
    // The drawer has closed: the stored state shows.
    void drawerClosed();
    bool drawerOpen() const { return drawerOpen_; }
    // Its frame in the bar, where reveal() brings it back to.
    void setPlace(const QRect &frame);
    // Title white, battery state, shown; slides back to its place over 0.15 s
    // (ease-out) from wherever it was moved.
    void reveal();
    // What the underline shows now.
    enum class Underline : std::uint8_t { none, dots, line, connecting };
    Underline underline() const;
    const UnderlineBar &underlineBar() const { return *bar_; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refreshUnderline();
    void applyButtonState();

    QPushButton *button_;
    std::unique_ptr<UnderlineBar> bar_;
    State state_ = State::batteryLevel;
    bool drawerOpen_ = false;
    double percent_ = 0;
    QRect place_;
    std::shared_ptr<Animator> slide_;
};

// A level 0…1 as whole percent, cut towards zero ("45" for 0.456).
int wholePercent(float fraction);

}  // namespace app
