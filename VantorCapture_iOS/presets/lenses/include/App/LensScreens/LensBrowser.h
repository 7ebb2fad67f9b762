#pragma once
// The lens browser: the sheet in which the user says which add-on lens is attached.
// At the top the current-lens card (its icon, name and a remove button), then the
// lens-type menu and the series selector, then the catalogue lenses of the chosen
// series filtered by type. A tap on a row chooses that lens; the card's remove
// button chooses none. The browser applies nothing itself: it reports the choice
// through onCommitLens, and the host applies it through the presenter.
//
// The model is plain C++ (its filter and row texts are tested without widgets);
// every change calls its observers, and the views redraw from it.
//
// Also the hardware column's lens button (VantorLensButton), whose picture others
// set.
//
// Thread rules: the main thread.

#include <App/PresetValues/VantorLensSpecification.h>
#include <App/Theme/Buttons.h>

#include <QWidget>

class QScrollArea;

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace app {

class LensBrowserViewModel {
public:
    std::optional<VantorLensSpecification> currentLens() const { return currentLens_; }
    const std::vector<VantorLensSpecification> &recentlyUsedLenses() const { return recentlyUsedLenses_; }
    VantorLensCategory currentCategory() const { return currentCategory_; }
    VantorLensSeries currentLensSeries() const { return currentLensSeries_; }

    void setCurrentLens(std::optional<VantorLensSpecification> lens);
    void setRecentlyUsedLenses(std::vector<VantorLensSpecification> lenses);
    void setCurrentCategory(VantorLensCategory category);
    void setCurrentLensSeries(VantorLensSeries series);

    // Called after every change of any property.
    void onChange(std::function<void()> observer) { observers_.push_back(std::move(observer)); }

    // The lenses of `lenses` that pass the type (all, or the lens's category) and
    // are of the current series, in their order.
    std::vector<VantorLensSpecification> filteredLenses(const std::vector<VantorLensSpecification> &lenses) const;

private:
    void changed();
    std::optional<VantorLensSpecification> currentLens_;
    std::vector<VantorLensSpecification> recentlyUsedLenses_;
    VantorLensCategory currentCategory_ = VantorLensCategory::all;
    VantorLensSeries currentLensSeries_ = VantorLensSeries::ySeries;
    std::vector<std::function<void()>> observers_;
};

// "All", "Wide", "Tele", "Macro", "Fisheye", "Anamorphic".
std::string categoryTitle(VantorLensCategory category);
// A row's detail: "<n>mm", "<n>x", "Enables distortion correction" (fisheye),
// "Enables de-squeeze" (anamorphic), those that apply joined by " • ".
std::string lensSubtitle(const VantorLensSpecification &lens);

// The card: the lens's icon and name with series and a remove button, or the
// no-lens icon and "No lens selected"; outlined in the accent colour with a lens,
// light grey without.
class CurrentLensView final : public QWidget {
    Q_OBJECT
public:
    CurrentLensView(LensBrowserViewModel &vm, QWidget *parent = nullptr);
    void refresh();
    // Clears the lens, then calls onRemoveLens.
    void removeLens();
    std::function<void()> onRemoveLens;

    QLabel *nameLabel() const { return name_; }
    QLabel *iconLabel() const { return icon_; }
    QPushButton *removeButton() const { return remove_; }
    // The outline's colour.
    QColor outlineColor() const { return outline_; }
    // The name's font size (shrunk, down to half, to fit on one line).
    double nameFontScale() const { return nameScale_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitName();
    LensBrowserViewModel &vm_;
    QLabel *icon_;
    QLabel *name_;
    QPushButton *remove_;
    QColor outline_;
    double nameScale_ = 1.0;
};

// One lens of the list: icon, name, detail and the check mark when it is current.
class LensRowView final : public QWidget {
    Q_OBJECT
public:
    LensRowView(LensBrowserViewModel &vm, VantorLensSpecification lens, QWidget *parent = nullptr);
    const VantorLensSpecification &lens() const { return lens_; }
    bool showsCheckmark() const;
    QLabel *subtitleLabel() const { return subtitle_; }
    QLabel *nameLabel() const { return name_; }
    std::function<void(const VantorLensSpecification &)> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    LensBrowserViewModel &vm_;
    VantorLensSpecification lens_;
    QLabel *name_;
    QLabel *subtitle_;
    QLabel *check_;

public:
    void refresh();
};

class LensBrowserView final : public QWidget {
    Q_OBJECT
public:
    LensBrowserView(LensBrowserViewModel &vm, QWidget *parent = nullptr);
    std::function<void(std::optional<VantorLensSpecification>)> onCommitLens;

    CurrentLensView *currentLensView() const { return card_; }
    QComboBox *typeMenu() const { return typeMenu_; }
    QPushButton *seriesSegment(VantorLensSeries series) const;
    // The rows shown, in order.
    std::vector<LensRowView *> rows() const { return rows_; }
    // The scrolling list of the rows.
    QScrollArea *listScroll() const { return scroll_; }
    void refresh();

protected:
    // The first time the list is on screen it starts at the current lens's row.
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildRows();
    void scrollToCurrentLens();
    void placeFade();
    LensBrowserViewModel &vm_;
    CurrentLensView *card_;
    QComboBox *typeMenu_;
    QPushButton *ySeries_;
    QPushButton *wSeries_;
    QScrollArea *scroll_;
    QWidget *list_;
    QWidget *fade_;  // the list's last 60 points fade into the background
    bool scrolledToCurrent_ = false;
    QVBoxLayout *listLayout_;
    std::vector<LensRowView *> rows_;
    VantorLensCategory shownCategory_{};
    VantorLensSeries shownSeries_{};
    bool built_ = false;
};

enum class HardwareControlButtonType : std::uint8_t { sensor, selfie, vantorLens };

// The hardware column's lens button; its picture is set by the camera screen and
// the presenter (the icon of the attached lens).
class VantorLensButton final : public CircularButton {
    Q_OBJECT
public:
    VantorLensButton();
    HardwareControlButtonType type() const { return HardwareControlButtonType::vantorLens; }
};

}  // namespace app
