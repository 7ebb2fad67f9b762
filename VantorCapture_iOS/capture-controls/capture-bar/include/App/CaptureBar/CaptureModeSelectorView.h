#pragma once
// The capture-mode carousel: closed, a round button with the current mode's icon;
// a tap opens a row of the modes over the host (the capture bar) and 48 points of
// what lies above it, on a dark blur of what it covers (the owner fades its own
// controls there while the row is open). A tapped cell, or the cell a drag leaves
// under the slot at the bar's right edge, is offered to the delegate as the carousel
// closes; the mode that counts stays the presenter's, mirrored back by the owner.
//
// A drag that leaves no cell over the slot keeps the current mode.
//
// The closing row fades out and keeps taking the clicks on its area until the mode it
// chose is on screen (the owner mirrors it with `setSelectedOption`, or tells of a
// failed change with `modeChangeEnded`), at most kShieldSeconds after the fade: a
// repeated click on a slow switch must not land on the new mode's toolbar.
//
// Thread rules: the main thread.

#include <App/CaptureBar/ToolbarTypes.h>
#include <App/Theme/Buttons.h>

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace app {

class CaptureModeSelectorDelegate {
public:
    virtual ~CaptureModeSelectorDelegate() = default;
    // True when the mode change was asked for.
    virtual bool captureModeSelected(std::optional<SelectorOption> option) = 0;
    virtual void setCaptureUIEnabled(bool expanded) = 0;
};

class ModeRowView;

class CaptureModeSelectorView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kAdjustmentBarHeight = 48;
    static constexpr double kCellsToFit = 4;
    static constexpr double kSlotWidth = 150;
    static constexpr double kShieldSeconds = 3;

    CaptureModeSelectorView(CaptureModeSelectorDelegate *delegate, std::vector<SelectorOption> options,
                            QWidget *parent = nullptr);
    ~CaptureModeSelectorView() override;

    void setDelegate(CaptureModeSelectorDelegate *delegate) { delegate_ = delegate; }
    void setViewToExpandInto(QWidget *host) { host_ = host; }
    const std::vector<SelectorOption> &options() const { return options_; }
    SelectorOption selectedOption() const { return selectedOption_; }
    // The owner's mirror of the mode in use; a closing row's wait ends with it.
    void setSelectedOption(SelectorOption option);
    // The change the row asked for ended without a new mode (refused or failed).
    void modeChangeEnded();
    // The closing row while it still takes the clicks on its area (null when gone).
    ModeRowView *closingRow() const { return closingRow_; }
    SelectorOption potentialSelectedOption() const { return potentialSelectedOption_; }
    void setImage(const QPixmap &image);
    BottomBarCircularButton *button() const { return button_; }
    bool isExpanded() const { return expanded_; }
    void setRotationAngle(double radians);
    double rotationAngle() const { return rotationAngle_; }

    // The mode button's action.
    void didTapButton();
    // Closes an open row keeping the current mode (the Escape key).
    void dismiss();
    // The open row (null while closed), its cells' rectangles and the slot, in the
    // coordinates of the host's parent.
    ModeRowView *row() const { return row_; }
    QRectF slotRect() const;
    // The cell under the slot: the widest overlap, the first on a tie; none when
    // no cell overlaps it.
    std::optional<int> rowUnderSlot() const;
    // A tap on a cell, and a drag that ended, as the row reports them.
    void cellTapped(int row);
    void dragEnded();
    // Recomputes the cell size from the host.
    void updateCollectionLayout();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void open();
    void close();
    // Removes the closing row once its fade is over and no mode change is awaited.
    void dropClosingRow();

    CaptureModeSelectorDelegate *delegate_;
    std::vector<SelectorOption> options_;
    SelectorOption selectedOption_ = CaptureModeType::photo;
    SelectorOption potentialSelectedOption_ = CaptureModeType::photo;
    QPointer<QWidget> host_;
    BottomBarCircularButton *button_;
    QPointer<QWidget> backdrop_;
    QPointer<ModeRowView> row_;
    QPointer<ModeRowView> closingRow_;
    bool closingFaded_ = false, awaitingMode_ = false;
    double rotationAngle_ = 0;
    bool expanded_ = false;
};

// The open row of mode cells (one per option, a quarter of the host's width each).
class ModeRowView final : public QWidget {
    Q_OBJECT
public:
    ModeRowView(CaptureModeSelectorView *selector, QWidget *parent);
    void setCellSize(QSizeF size);
    QSizeF cellSize() const { return cellSize_; }
    double contentOffset() const { return offset_; }
    void setContentOffset(double offset);
    // Cell rectangles in this view's coordinates.
    QRectF cellRect(int row) const;
    int cellCount() const;
    // The highlighted cell (white), others grey.
    void setHighlightedRow(std::optional<int> row);
    // A cell's title: the font (11 points, light; smaller where the cell is too narrow
    // for the longest word) and where it is drawn, word-wrapped, in this view's
    // coordinates: at least 55 wide, wider where a word needs it, never wider than
    // its cell.
    QFont titleFont() const;
    QRectF titleRect(int row) const;
    // Scrolls (animated, 0.3 s) so that the row's cell ends at the right edge.
    void scrollToRow(int row, std::function<void()> completion);
    // A closing row takes the clicks on its area, whichever widget of the window lies
    // over it now, and does nothing with them.
    void setClosing();
    bool isClosing() const { return closing_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    CaptureModeSelectorView *selector_;
    QSizeF cellSize_{50, 100};
    double offset_ = 0;
    std::optional<int> highlighted_;
    double pressX_ = 0, pressOffset_ = 0;
    bool pressing_ = false, dragging_ = false, closing_ = false, swallowing_ = false;
};

}  // namespace app
