#pragma once
// The menus the top toolbar's buttons open under the toolbar: one row of choices
// (timer, photo format, frame rate, resolution, flash, colour), the gimbal's two
// rows or the external microphone's rows (preset, then pattern and stereo width).
// A tap on a choice marks it and reports it, with the menu's button kind, to
// the menu's delegate (the camera screen), which hands it to the presenter; the
// presenter closes the menu and applies the choice.
//
// Thread rules: the main thread.

#include <App/TopOptions/TopSelectionOption.h>

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QVBoxLayout;
class QPropertyAnimation;

namespace app {

class ExtenderSymbolView;

class TopToolbarMenuDelegate {
public:
    virtual ~TopToolbarMenuDelegate() = default;
    virtual void topToolbarMenuDidSelect(const TopSelectionOption &option, TopToolbarButtonType type) = 0;
};

// One choice of a row: its icon, or its title in upper case where it has none;
// white, or the theme's accent colour while selected. 40 × 38 points. An
// extendable choice (one that opens further rows) shows the expand chevron under it
// while selected: open (a V) while the rows it opens are shown (its menu says so),
// closed (an inverted V) otherwise.
class TopSelectionOptionButton final : public QAbstractButton {
    Q_OBJECT
public:
    enum class ButtonStyle : std::uint8_t { normal, extendable };
    explicit TopSelectionOptionButton(TopSelectionOption option, QWidget *parent = nullptr,
                                      ButtonStyle style = ButtonStyle::normal);
    const TopSelectionOption &option() const { return option_; }
    void setOptionSelected(bool selected);
    bool optionSelected() const { return selected_; }
    ButtonStyle buttonStyle() const { return style_; }
    bool extenderShown() const { return style_ == ButtonStyle::extendable && selected_; }
    void setExtenderOpen(bool open);
    bool extenderOpen() const { return extenderOpen_; }
    ExtenderSymbolView *extenderView() const { return extender_; }
    // What it shows: the icon's text, or the title; empty for an option with neither.
    QString shownText() const;
    QSize sizeHint() const override { return {40, 38}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateExtender();

    TopSelectionOption option_;
    ButtonStyle style_;
    bool selected_ = false;
    bool extenderOpen_ = false;
    ExtenderSymbolView *extender_;
};

// A titled row of choices, 48 points high: the title 19 points in from the left,
// the choices 25 points right of it, either packed (up to three: 40-point buttons
// 38 apart) or spread to 19 points from the right edge (four and more).
class MenuRow final : public QWidget {
    Q_OBJECT
public:
    MenuRow(const QString &title, std::vector<TopSelectionOption> options, std::optional<TopSelectionOption> selected,
            std::function<void(const TopSelectionOption &)> callback, QWidget *parent = nullptr,
            TopSelectionOptionButton::ButtonStyle style = TopSelectionOptionButton::ButtonStyle::normal);
    QLabel *titleLabel() const { return title_; }
    const std::vector<TopSelectionOptionButton *> &buttons() const { return buttons_; }
    // Re-marks the buttons: each is selected when its option equals this one; none
    // changes nothing.
    void setSelectedOption(std::optional<TopSelectionOption> option);
    const std::optional<TopSelectionOption> &selectedOption() const { return selected_; }
    // The choices' span in the row's coordinates.
    QRectF optionsRect() const { return optionsRect_; }
    // A 1-point line across the top, white at 10 %, for a row under another.
    void setShowTopDivider(bool show);
    bool showTopDivider() const { return showTopDivider_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layOut();
    QLabel *title_;
    std::vector<TopSelectionOptionButton *> buttons_;
    std::optional<TopSelectionOption> selected_;
    std::function<void(const TopSelectionOption &)> callback_;
    QRectF optionsRect_;
    bool showTopDivider_ = false;
};

// What every menu has: the kind of the button that opened it, its delegate, and the
// heights it gives its container (the container under the toolbar and the part of
// it the menu covers).
class TopToolbarMenu : public QWidget {
    Q_OBJECT
public:
    TopToolbarMenu(TopToolbarButtonType type, QWidget *parent) : QWidget(parent), type_(type) {}
    TopToolbarButtonType type() const { return type_; }
    void setDelegate(TopToolbarMenuDelegate *delegate) { delegate_ = delegate; }
    virtual std::pair<double, double> containerHeights() const = 0;

signals:
    // The menu shows more or fewer rows: its container is to take the new heights.
    void containerHeightsChanged();

protected:
    void report(const TopSelectionOption &option)
    {
        if (delegate_)
            delegate_->topToolbarMenuDidSelect(option, type_);
    }

private:
    TopToolbarButtonType type_;
    TopToolbarMenuDelegate *delegate_ = nullptr;
};

// The six single-row menus.
class SingleRowMenu final : public TopToolbarMenu {
    Q_OBJECT
public:
    SingleRowMenu(const QString &title, std::vector<TopSelectionOption> options, std::optional<TopSelectionOption> selected,
                  TopToolbarButtonType type, QWidget *parent = nullptr);
    MenuRow *row() const { return row_; }
    std::pair<double, double> containerHeights() const override { return {96, 48}; }

    // "Timer": off, 3 s, 10 s.
    static SingleRowMenu *timerMenu(const TimedShotState &selected, QWidget *parent = nullptr);
    // "Photo Format".
    static SingleRowMenu *photoCodecMenu(const std::vector<camera::PhotoCodecType> &codecs,
                                         camera::PhotoCodecType selected, QWidget *parent = nullptr);
    // "FPS".
    static SingleRowMenu *fpsMenu(const std::vector<VideoFrameRate> &rates, VideoFrameRate selected,
                                  QWidget *parent = nullptr);
    // "Resolution".
    static SingleRowMenu *resolutionMenu(const std::vector<camera::Resolution> &resolutions,
                                         camera::Resolution selected, QWidget *parent = nullptr);
    // "Flash": auto, on, off.
    static SingleRowMenu *flashMenu(platform::capture::FlashMode selected, QWidget *parent = nullptr);
    // "Color": the colour spaces, then the profiles.
    static SingleRowMenu *colorMenu(const std::vector<ColorSpace> &spaces, const std::vector<patinor::ColorProfile> &profiles,
                                    const TopSelectionOption &selected, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    MenuRow *row_;
};

// The gimbal's menu: "Disconnect " and the connected gimbal's model text ("Disconnect
// Device" without one) and "Osmo Settings", 48 points each. A drawer: its rows slide
// down from under the toolbar when it opens and back up when it closes (0.3 s each);
// until `open()` they stand in place.
class GimbalMenu final : public TopToolbarMenu {
    Q_OBJECT
public:
    explicit GimbalMenu(QWidget *parent = nullptr, const std::optional<std::string> &osmoName = std::nullopt);
    std::pair<double, double> containerHeights() const override { return {144, 96}; }
    const std::vector<QAbstractButton *> &rowButtons() const { return rows_; }
    // The model text it was made with.
    const std::optional<std::string> &osmoName() const { return osmoName_; }
    // The rows' panel, which slides inside the menu's bounds.
    QWidget *content() const { return content_; }
    void open();
    // Slides the rows up; `completion` runs when the slide has finished (not when an
    // open or another close interrupts it). The menu takes no taps while it closes.
    void close(std::function<void()> completion);
    static constexpr int kSlideMilliseconds = 300;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void slide(int toY, std::function<void()> completion);
    std::optional<std::string> osmoName_;
    QWidget *content_;
    std::vector<QAbstractButton *> rows_;
    QPropertyAnimation *animation_ = nullptr;
};

// The external microphone's menu: the "Preset" row; tapping the selected preset
// again opens the "Pattern" row under it, and with the stereo pattern selected the
// "Stereo Width" row under that; tapping it once more closes them. Choosing
// another preset closes them too. A choice goes to the delegate with `shureMOTIV`
// (the selected preset tapped again is not sent again); the menu stays open.
// The microphone's own reports (the presenter passes them on) re-mark the rows.
// Each row is 48 points; the container is one row more than the menu.
class ShureMOTIVMenu final : public TopToolbarMenu {
    Q_OBJECT
public:
    enum class Row : std::uint8_t { preset = 0, pattern = 1, stereoWidth = 2 };
    explicit ShureMOTIVMenu(QWidget *parent = nullptr);
    std::pair<double, double> containerHeights() const override;
    Row openedRow() const { return openedRow_; }
    // The rows are made on first use.
    MenuRow *presetRow();
    MenuRow *patternRow();
    MenuRow *stereoWidthRow();
    // The rows shown, from the top.
    std::vector<MenuRow *> shownRows() const;

    // The microphone's reports.
    void dspModeChanged(std::uint32_t mode);
    void polarPatternChanged(std::uint32_t pattern);
    void stereoWidthChanged(std::uint32_t width);
    const std::optional<TopSelectionOption> &selectedPreset() const { return selectedPreset_; }
    const std::optional<TopSelectionOption> &selectedPattern() const { return selectedPattern_; }
    const std::optional<TopSelectionOption> &selectedStereoWidth() const { return selectedStereoWidth_; }

private:
    void presetTapped(const TopSelectionOption &option);
    void patternTapped(const TopSelectionOption &option);
    void expand();
    void collapse();
    void showStereoWidthRow();
    void hideStereoWidthRow();
    void addRow(MenuRow *row);
    void removeRow(MenuRow *row);
    void setOpenedRow(Row row);
    void markPresetOpen();

    QVBoxLayout *stack_;
    std::optional<TopSelectionOption> selectedPreset_, selectedPattern_, selectedStereoWidth_;
    MenuRow *presetRow_ = nullptr, *patternRow_ = nullptr, *stereoWidthRow_ = nullptr;
    Row openedRow_ = Row::preset;
};

}  // namespace app
