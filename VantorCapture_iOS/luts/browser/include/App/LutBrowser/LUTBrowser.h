#pragma once
// The LUT browser: a drawer at the bottom of the camera screen with the collection
// pills (drops of `.cube` files onto the user pill or a folder pill), the action bar
// of the current collection, the strip of LUT cards (a tap puts the LUT on the
// camera or takes it off; a long press opens the card's menu), the empty states and
// the active-LUT panel (intensity, baked-in or display only, colour spaces, rename,
// delete, favourite, take off). The camera screen's LUT button opens it; closing it
// stores the active LUT in the settings. The browser keeps its portrait layout when
// the phone turns; its cards turn about their centres with the orientation
// manager's device orientation (`lutCardAngle`), over 0.3 s, and so do the
// active-LUT panel's four icons (its texts and slider stay as they are).
//
// Shared helpers: TextAlert (a one-field naming dialog whose confirm button is
// disabled while the validator refuses the text) and SliderView (a 0...1 slider
// that jumps to the touch).
//
// Threads: the main thread; the model's work comes back through the main queue.

#include <App/LutModel/LUTModel.h>
#include <App/Theme/ThemeManager.h>

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QLineEdit;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;
class QScrollArea;

namespace app {

// --- Text-field alert ---
struct TextAlertState {
    bool isPresented = false;
    std::string text;
    bool error = false;
    std::function<bool(const std::string &)> validator;
    std::function<void(const std::string &)> onContinue;
    std::function<void()> onCancel;
};

// A window-modal dialog with one text field, "Cancel" and `continueTitle`. Every
// edit sets the error to the validator's refusal (none: no error); the confirm
// button is disabled while there is an error. Either button runs its closure and
// closes the dialog. The dialog deletes itself when closed.
QDialog *showTextAlert(QWidget *parent, TextAlertState state, const QString &title, const QString &continueTitle);

// --- Slider ---
class SliderView final : public QWidget {
    Q_OBJECT
public:
    explicit SliderView(QWidget *parent = nullptr);
    float percentage() const { return percentage_; }
    void setPercentage(float percentage);
    void setTint(const QColor &tint);
    QSize sizeHint() const override { return {200, 30}; }
    static constexpr double kThumbWidth = 15, kThumbHeight = 20, kTrackHeight = 4;

signals:
    // A touch or drag moved the value (not setPercentage).
    void percentageChanged(float percentage);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void touch(double x);
    float percentage_ = 0;
    QColor tint_;
};

// --- The camera screen's LUT button ---
class LUTButton final : public QAbstractButton, public ColorThemeable {
    Q_OBJECT
public:
    explicit LUTButton(QWidget *parent = nullptr);
    // The label in the accent colour with a LUT, white without; the icon "film",
    // "film_slash" or "plus".
    void update(bool hasActiveLUT, bool bakedIn);
    void applyColorTheme(const ColorTheme &theme) override;
    bool hasActiveLUT() const { return hasActiveLUT_; }
    bool bakedIn() const { return bakedIn_; }
    QColor labelColor() const { return labelColor_; }
    // Turns the icon and the label, each about its own centre, with the interface
    // (radians, clockwise on screen); the button keeps its place and shape.
    void setTurn(double radians);
    double turn() const { return turn_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double turn_ = 0;
    bool hasActiveLUT_ = false;
    bool bakedIn_ = true;
    QColor labelColor_ = Qt::white;
};

// Draws the "film" / "film_slash" / "plus" icons of the LUT button and panel.
void drawLUTIcon(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color);

class LUTCardView;
class OrientationManager;

// One of the active-LUT panel's icon controls: a 20-point icon ("star", "star.fill",
// "film", "film_slash", "ellipsis.circle", "xmark.circle") centred in the button and
// turned about its centre with the device, as the cards are.
class LUTIconButton final : public QPushButton {
    Q_OBJECT
public:
    LUTIconButton(const QString &objectName, const QString &iconName, QWidget *parent = nullptr);
    void setIconName(const QString &name);
    const QString &iconName() const { return icon_; }
    // Turns the icon about the button's centre (radians, clockwise on screen).
    void setTurn(double radians);
    double turn() const { return turn_; }
    QSize sizeHint() const override { return {28, 28}; }
    static constexpr double kIconSide = 20;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString icon_;
    double turn_ = 0;
};

// The angle a card is turned by for a device orientation (radians, positive
// clockwise on screen): π upside down (2), π/2 landscape left (3), −π/2 landscape
// right (4), 0 for every other (portrait, face up, face down, unknown).
double lutCardAngle(int deviceOrientation);

// --- The browser ---

// The sheet's heights: medium (half the screen) and large (all of it but the top
// `kLargeDetentInset`).
enum class LUTSheetDetent { medium, large };

class LUTBrowserView final : public QWidget {
    Q_OBJECT
public:
    // `fixedHeight`: the sheet has the height of its detent whatever it shows; the
    // active-LUT panel then stays at its bottom and, while no LUT is active, gives its
    // place to the dashed "Select a LUT" outline. Without, the panel shows only with
    // an active LUT.
    explicit LUTBrowserView(std::shared_ptr<LUTModel> model, QWidget *parent = nullptr, bool fixedHeight = true);
    ~LUTBrowserView() override;
    bool fixedHeight() const { return fixedHeight_; }

    // The phone screen's rectangle in the parent's coordinates: the sheet sits at its
    // bottom, as high as its detent.
    void setSheetArea(const QRect &area);
    // The detent the sheet rests at; kept while the browser lives (the session), so
    // that it opens again where the user left it.
    LUTSheetDetent detent() const { return detent_; }
    void setDetent(LUTSheetDetent detent);
    static constexpr int kLargeDetentInset = 48;
    static int detentHeight(LUTSheetDetent detent, int screenHeight);
    // Where a drag of the grabber by `dy` points (downwards positive) from `from`
    // settles: the nearer detent, or none (the sheet closes) when it was pulled below
    // 60 % of the medium height.
    static std::optional<LUTSheetDetent> settle(LUTSheetDetent from, int dy, int screenHeight);
    // The handle at the sheet's top that the user drags.
    QWidget *grabber() const { return grabber_; }
    // The dashed "Select a LUT" outline over the panel's place (shown while no LUT is
    // active, with a fixed height).
    QWidget *noLUTPlaceholder() const { return placeholder_; }

    const std::shared_ptr<LUTModel> &model() const { return model_; }

    // Refreshes the collections and prunes stale previews (the drawer coming up).
    void appear();
    // Whether a card's preview is still being made or read (it is written in the
    // cache on a work queue).
    bool isLoadingPreviews() const;
    // Stores the active LUT (none clears the setting) and hides the drawer.
    void dismiss();

    // Starts the import: a file dialog for `.cube` files (not the platform's own, so
    // that it can be answered in tests: `importDialog()`).
    void startImport();
    QFileDialog *importDialog() const { return importDialog_; }
    // Imports dropped or chosen files into a collection (copied; never moved).
    void importFiles(const std::vector<std::filesystem::path> &files);
    // Files dropped onto a pill: library LUTs move there, others are imported there;
    // only `.cube` files count. True when any was taken.
    bool dropFiles(const LUTCollection &collection, const std::vector<std::filesystem::path> &files);

    // Test access to what is shown.
    std::vector<LUTCardView *> cards() const;
    LUTCardView *card(const LUTFile &file) const;
    QWidget *activePanel() const { return activePanel_; }
    QWidget *emptyState() const { return emptyState_; }
    QLabel *emptyTitle() const { return emptyTitle_; }
    std::vector<QPushButton *> emptyButtons() const;
    std::vector<QPushButton *> pills() const;
    SliderView *intensitySlider() const { return slider_; }
    QPushButton *recordingModeButton() const { return recordingButton_; }
    QMessageBox *alert() const { return alert_; }
    QLabel *intensityLabel() const { return intensityLabel_; }
    QLabel *nameLabel() const { return nameLabel_; }
    // The panel's icon group in its order: favourite, recording mode, edit, clear.
    std::vector<LUTIconButton *> panelIcons() const;

    // The source of the device orientation that turns the cards (none: upright).
    // Held weakly in the sense that it must outlive the browser (the shared one does).
    void setOrientationManager(OrientationManager *manager);
    // The angle the cards and the panel's icons are turning to.
    double cardAngle() const { return cardAngle_; }

    // The import result's text ("Successfully imported 2 LUTs.", ...).
    static QString importMessage(std::size_t succeeded, std::size_t failed);
    // One line a refused file: its name and why ("Bad.cube: … : line 7: nan 0 0").
    static QString importFailures(const LUTImportOutcome &outcome);

signals:
    void closed();
    void detentChanged(LUTSheetDetent detent);

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void layOutSheet(int dragged = 0);
    void grabberDragged(bool released, int dy);
    void rebuild();
    void rebuildPills();
    void rebuildActionBar();
    void rebuildCards();
    void rebuildEmptyState();
    void rebuildPanel();
    void showAlerts();
    void handleTap(const DisplayableLUT &lut);
    void startRename(const DisplayableLUT &lut);
    void startRenameFolder(const LUTFolder &folder);
    void startCreateFolder();
    void confirmDeleteFolder(const LUTFolder &folder, bool onlyIfEmpty);
    QPixmap previewFor(const DisplayableLUT &lut);
    void turnCards(double angle, bool animated);

    std::shared_ptr<LUTModel> model_;
    std::shared_ptr<void> observation_;
    QVBoxLayout *layout_ = nullptr;
    QWidget *pillRow_ = nullptr;
    QHBoxLayout *pillLayout_ = nullptr;
    QWidget *actionBar_ = nullptr;
    QHBoxLayout *actionLayout_ = nullptr;
    QScrollArea *strip_ = nullptr;
    QWidget *stripContent_ = nullptr;
    QHBoxLayout *stripLayout_ = nullptr;
    QWidget *emptyState_ = nullptr;
    QLabel *emptyTitle_ = nullptr;
    QHBoxLayout *emptyButtonsLayout_ = nullptr;
    QWidget *activePanel_ = nullptr;
    QWidget *placeholder_ = nullptr;
    QWidget *grabber_ = nullptr;
    bool fixedHeight_ = true;
    LUTSheetDetent detent_ = LUTSheetDetent::medium;
    QRect sheetArea_;
    QLabel *nameLabel_ = nullptr;
    QLabel *intensityLabel_ = nullptr;
    LUTIconButton *favoriteButton_ = nullptr;
    LUTIconButton *recordingButton_ = nullptr;
    LUTIconButton *editButton_ = nullptr;
    LUTIconButton *clearButton_ = nullptr;
    SliderView *slider_ = nullptr;
    QPushButton *warningButton_ = nullptr;
    QPointer<QFileDialog> importDialog_;
    QPointer<QMessageBox> alert_;
    std::map<std::string, QPixmap> previews_;  // by standardised path
    std::map<std::string, bool> previewLoading_;
    std::string shownCollection_;
    bool alertShown_ = false;
    OrientationManager *orientation_ = nullptr;
    int orientationToken_ = 0;
    double cardAngle_ = 0;
};

// One LUT of the strip.
class LUTCardView final : public QWidget {
    Q_OBJECT
public:
    LUTCardView(DisplayableLUT lut, bool isActive, LUTIOColorSpace videoInput, QWidget *parent = nullptr);
    const DisplayableLUT &lut() const { return lut_; }
    bool isActive() const { return isActive_; }
    void setPreview(const QPixmap &preview);
    bool hasPreview() const { return !preview_.isNull(); }
    // "REC709", "LOG → REC709", ...
    static QString colorSpaceBadgeText(const DisplayableLUT &lut);
    bool showsWarning() const;
    QSize sizeHint() const override { return {110, 110}; }
    // Turns the card's picture about its centre (radians, clockwise on screen).
    void setTurn(double radians);
    double turn() const { return turn_; }

signals:
    void tapped();
    void menuRequested(QPoint globalPosition);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    DisplayableLUT lut_;
    bool isActive_;
    LUTIOColorSpace videoInput_;
    QPixmap preview_;
    QPoint pressPosition_;
    bool pressed_ = false;
    double turn_ = 0;
};

}  // namespace app
