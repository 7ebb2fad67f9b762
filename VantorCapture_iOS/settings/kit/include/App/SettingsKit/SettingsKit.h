#pragma once
// The settings table kit: row models that make and configure their own cells, the
// cells (plain, disclosure, toggle, ellipsis), section models, and the table that
// shows them in titled sections. The settings screen and the gimbal devices screen
// build arrays of section models and answer the table's data-source calls with them.
//
// A row model remembers the table and index path where its cell was last made, so
// that setting its detail text reloads its own row.
//
// Thread rules: the main thread, like the widgets.

#include <App/Theme/ThemeManager.h>

#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace app {

class SettingsTableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    bool operator==(const IndexPath &) const = default;
};

// Table cell styles and their raw values.
enum class TableCellStyle : int { defaultStyle = 0, value1 = 1, value2 = 2, subtitle = 3 };
// "default", "value1", "value2", "subtitle".
QString styleName(TableCellStyle style);
enum class TableCellSelectionStyle : int { none = 0, blue = 1, gray = 2, defaultStyle = 3 };
enum class TableCellAccessoryType : int { none = 0, disclosureIndicator = 1, checkmark = 3 };
// Row animations; automatic is the platform's raw value 100.
enum class RowAnimation : int { fade = 0, none = 5, automatic = 100 };

// The system font at `pixelSize` (a layout point is a window pixel).
QFont settingsFont(int pixelSize);
// A white title label in the system font of 17 (the pages' navigation titles).
QLabel *makeTitleLabel(const QString &text, QWidget *parent = nullptr);

// The colours of the settings tables.
namespace settings_colors {
QColor cellBackground();      // #222222
QColor listBackground();      // #09090B
QColor headerText();          // #777777
QColor detailText();          // white at 0.4
}  // namespace settings_colors

// A row of a settings table.
class TableViewDisplayable {
public:
    virtual ~TableViewDisplayable() = default;
    // The configured cell of this row (made or reused from the table).
    virtual QWidget *cell(SettingsTableView &tableView, IndexPath indexPath) = 0;
};

// A cell the user can select.
class TableViewSelectable {
public:
    virtual ~TableViewSelectable() = default;
    virtual void didSelect() = 0;
};

class SettingsCellModel : public TableViewDisplayable, public std::enable_shared_from_this<SettingsCellModel> {
public:
    SettingsCellModel(QString title, TableCellStyle style, std::optional<QColor> titleTextColor,
                      std::optional<QString> detailText, std::optional<QColor> detailTextColor,
                      std::optional<QPixmap> image);

    TableCellStyle style;
    QString title;
    std::optional<QColor> titleTextColor;
    std::optional<QColor> detailTextColor;
    std::optional<QPixmap> image;
    bool addImageBackground = true;
    TableCellSelectionStyle selectionStyle = TableCellSelectionStyle::none;
    QString typeIdentifier = QStringLiteral("default");
    std::optional<IndexPath> indexPath;
    QPointer<SettingsTableView> tableView;

    const std::optional<QString> &detailText() const { return detailText_; }
    // Stores the text and reloads the row (automatic animation), also when it is unchanged.
    void setDetailText(std::optional<QString> text);
    // Reloads the row where it was last shown, while that table exists.
    void reloadRow(RowAnimation animation);
    // The style's name, "_" and the type identifier ("value1_disclosureCell").
    QString reuseIdentifier() const;

protected:
    // Steps 1 to 4 of making a cell: remember the place, dequeue, reuse a cell of the
    // model's class or make a new one, configure it.
    template <typename Cell, typename Model>
    QWidget *makeCell(SettingsTableView &table, IndexPath indexPath);

private:
    std::optional<QString> detailText_;
};

class SettingsDisclosureCellModel final : public SettingsCellModel {
public:
    SettingsDisclosureCellModel(QString title, TableCellStyle style, std::optional<QColor> titleTextColor,
                                std::optional<QString> detailText, std::optional<QColor> detailTextColor,
                                std::optional<QPixmap> image, TableCellAccessoryType accessoryType,
                                std::function<void()> didSelectCompletion);
    TableCellAccessoryType accessoryType;
    std::function<void()> didSelectCompletion;
    QWidget *cell(SettingsTableView &tableView, IndexPath indexPath) override;
};

class SettingsPlainCellModel final : public SettingsCellModel {
public:
    SettingsPlainCellModel(QString title, TableCellStyle style, std::optional<QColor> titleTextColor,
                           std::optional<QString> detailText, std::optional<QColor> detailTextColor,
                           std::optional<QPixmap> image, std::function<void()> didSelectCompletion);
    std::function<void()> didSelectCompletion;
    QWidget *cell(SettingsTableView &tableView, IndexPath indexPath) override;
};

class SettingsToggleCellModel final : public SettingsCellModel {
public:
    SettingsToggleCellModel(QString title, TableCellStyle style, std::optional<QString> detailText,
                            std::optional<QPixmap> image, bool isOn, std::function<void(bool)> didToggle);
    std::function<void(bool)> didToggleCompletion;
    bool toggleIsOn = false;
    // Moves the switch of the shown cell (if any) to `on` and stores it; the owners'
    // mirror of a value changed elsewhere.
    void setToggleIsOn(bool on);
    QWidget *cell(SettingsTableView &tableView, IndexPath indexPath) override;
};

class SettingsEllipsisCellModel final : public SettingsCellModel {
public:
    SettingsEllipsisCellModel(QString title, TableCellStyle style, std::optional<QColor> titleTextColor,
                              std::optional<QString> detailText, std::optional<QColor> detailTextColor,
                              std::optional<QPixmap> image, std::function<void()> didTapEllipsisCompletion,
                              std::function<void()> didSelectCompletion);
    std::function<void()> didTapEllipsisCompletion;
    std::function<void()> didSelectCompletion;
    QWidget *cell(SettingsTableView &tableView, IndexPath indexPath) override;
};

struct SettingsSectionViewModel {
    static constexpr double kDefaultFooterHeight = 16;
    SettingsSectionViewModel(std::optional<QString> sectionTitle,
                             std::vector<std::shared_ptr<TableViewDisplayable>> cellModels,
                             QWidget *footerView = nullptr,
                             std::optional<double> footerHeight = kDefaultFooterHeight);
    std::optional<std::vector<std::shared_ptr<TableViewDisplayable>>> cellModels;
    std::optional<QString> sectionTitle;
    QPointer<QWidget> footerView;  // owned by the screen that keeps it
    std::optional<double> footerHeight;
};

// ---- cells -----------------------------------------------------------------------

// The switch of the toggle rows, on the theme's accent colour; off, its track is
// outlined in white at 40 % (the switch's tint).
class ThemeableSwitch final : public QWidget, public ColorThemeable {
    Q_OBJECT
public:
    explicit ThemeableSwitch(QWidget *parent = nullptr);
    ~ThemeableSwitch() override;
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    void applyColorTheme(const ColorTheme &theme) override;
    QColor onColor() const { return onColor_; }
    static QColor offOutlineColor() { return QColor(255, 255, 255, 102); }
    QSize sizeHint() const override { return {51, 31}; }
Q_SIGNALS:
    // A tap (press and release inside) that flipped the switch.
    void touchUpInside();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    bool on_ = false;
    QColor onColor_;
    std::uint64_t themeToken_ = 0;
};

// The base of the settings cells: an icon (as a badge on the accent colour or as it
// is), a title, a detail and an accessory.
class SettingsCellWithImage : public QWidget, public ColorThemeable {
    Q_OBJECT
public:
    SettingsCellWithImage(TableCellStyle style, QString reuseIdentifier, QWidget *parent = nullptr);
    ~SettingsCellWithImage() override;

    const QString &reuseIdentifier() const { return reuseIdentifier_; }
    TableCellStyle cellStyle() const { return style_; }
    void setImage(const std::optional<QPixmap> &image, bool addBackground);
    void applyColorTheme(const ColorTheme &theme) override;

    QLabel *imageView() const { return imageView_; }
    QLabel *textLabel() const { return textLabel_; }
    QLabel *detailTextLabel() const { return detailLabel_; }
    // The badge or image the image view shows (null when none).
    QPixmap shownImage() const { return shownImage_; }
    int imageCornerRadius() const { return cornerRadius_; }
    TableCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableCellAccessoryType type);
    void setAccessoryView(QWidget *view);
    TableCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableCellSelectionStyle s) { selectionStyle_ = s; }
    bool isHighlighted() const { return highlighted_; }
    // Ends the selection highlight (animated on the platform; at once here).
    void deselect() { setHighlighted(false); }
    void setHighlighted(bool on);
    bool hasSelectedBackground() const { return selectedBackground_; }

    // The badge of an image: 28 × 28 on `accent`, the image as a black template
    // scaled into 20 × 20 and centred.
    static QPixmap makeBadge(const QPixmap &image, const QColor &accent);

protected:
    void paintEvent(QPaintEvent *) override;
    void applyLabels(const SettingsCellModel &model, bool withDetail);
    bool selectedBackground_ = false;

private:
    void showImage(const std::optional<QPixmap> &image, bool addBackground, const QColor &accent);
    TableCellStyle style_;
    QString reuseIdentifier_;
    QLabel *imageView_;
    QLabel *textLabel_;
    QLabel *detailLabel_;
    QLabel *chevron_;
    QWidget *accessoryHolder_;
    QWidget *accessoryView_ = nullptr;
    std::optional<QPixmap> currentUnderlyingImage_;
    bool addImageBackground_ = true;
    QPixmap shownImage_;
    int cornerRadius_ = 0;
    TableCellAccessoryType accessoryType_ = TableCellAccessoryType::none;
    TableCellSelectionStyle selectionStyle_ = TableCellSelectionStyle::none;
    bool highlighted_ = false;
    std::uint64_t themeToken_ = 0;
};

class SettingsPlainCell final : public SettingsCellWithImage, public TableViewSelectable {
    Q_OBJECT
public:
    SettingsPlainCell(TableCellStyle style, QString reuseIdentifier, QWidget *parent = nullptr);
    void configure(const std::shared_ptr<SettingsPlainCellModel> &model);
    void didSelect() override;
    std::shared_ptr<SettingsPlainCellModel> model;
};

class SettingsDisclosureCell final : public SettingsCellWithImage, public TableViewSelectable {
    Q_OBJECT
public:
    SettingsDisclosureCell(TableCellStyle style, QString reuseIdentifier, QWidget *parent = nullptr);
    void configure(const std::shared_ptr<SettingsDisclosureCellModel> &model);
    void didSelect() override;
    std::shared_ptr<SettingsDisclosureCellModel> model;
};

class SettingsToggleCell final : public SettingsCellWithImage, public TableViewSelectable {
    Q_OBJECT
public:
    SettingsToggleCell(TableCellStyle style, QString reuseIdentifier, QWidget *parent = nullptr);
    void configure(const std::shared_ptr<SettingsToggleCellModel> &model);
    void didSelect() override;
    // What a tap on the switch does: the model's closure with the switch's state,
    // then the state stored in the model.
    void didTapToggle();
    ThemeableSwitch *toggle() const { return toggle_; }
    std::shared_ptr<SettingsToggleCellModel> model;

private:
    ThemeableSwitch *toggle_;
};

class SettingsEllipsisCell final : public SettingsCellWithImage, public TableViewSelectable {
    Q_OBJECT
public:
    SettingsEllipsisCell(TableCellStyle style, QString reuseIdentifier, QWidget *parent = nullptr);
    void configure(const std::shared_ptr<SettingsEllipsisCellModel> &model);
    void didSelect() override;
    void didTapEllipsis();
    QWidget *ellipsis() const { return ellipsis_; }
    std::shared_ptr<SettingsEllipsisCellModel> model;

private:
    QWidget *ellipsis_;
};

// ---- the table -------------------------------------------------------------------

class SettingsTableDataSource {
public:
    virtual ~SettingsTableDataSource() = default;
    virtual int numberOfSections() const = 0;
    virtual int numberOfRows(int section) const = 0;
    virtual QWidget *cellForRow(SettingsTableView &table, IndexPath indexPath) = 0;
    virtual std::optional<QString> titleForHeader(int /*section*/) const { return std::nullopt; }
    virtual QWidget *footerView(int /*section*/) const { return nullptr; }
    virtual double footerHeight(int /*section*/) const { return SettingsSectionViewModel::kDefaultFooterHeight; }
    virtual void didSelectRow(SettingsTableView & /*table*/, IndexPath /*indexPath*/) {}
};

// An inset-grouped table in a scroll area: section headers in grey, cells on
// #222222, the section's footer view under its rows.
class SettingsTableView final : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsTableView(QWidget *parent = nullptr);
    ~SettingsTableView() override;

    void setDataSource(SettingsTableDataSource *source) { source_ = source; }
    // Asks the data source for every section and row again.
    void reloadData();
    // Asks for one row's cell again (a reused cell keeps its place).
    void reloadRow(IndexPath indexPath, RowAnimation animation);
    // The cell shown at that place whose identifier matches while a row is being
    // (re)made; otherwise none.
    QWidget *dequeueReusableCell(const QString &identifier);
    QWidget *cellForRow(IndexPath indexPath) const;
    std::optional<IndexPath> indexPathForCell(const QWidget *cell) const;
    int numberOfSections() const { return int(sections_.size()); }
    int numberOfRows(int section) const;
    QLabel *headerLabel(int section) const;
    // Selects the row as a tap on it does.
    void selectRow(IndexPath indexPath);
    void scrollToRow(IndexPath indexPath);
    // How many single-row reloads have been made (for the tests of the kit's rules).
    int rowReloadCount() const { return rowReloads_; }
    RowAnimation lastRowAnimation() const { return lastAnimation_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitContent();
    bool fitPending_ = false;
    struct Section {
        QLabel *header = nullptr;
        QWidget *rowsBox = nullptr;
        QVBoxLayout *rowsLayout = nullptr;
        std::vector<QWidget *> cells;
        QWidget *footerSpacer = nullptr;
    };
    void installCell(Section &section, int row, QWidget *cell);
    SettingsTableDataSource *source_ = nullptr;
    QWidget *content_;
    QVBoxLayout *layout_;
    std::vector<Section> sections_;
    QWidget *reusable_ = nullptr;
    int rowReloads_ = 0;
    RowAnimation lastAnimation_ = RowAnimation::automatic;
    QWidget *pressed_ = nullptr;
};

template <typename Cell, typename Model>
QWidget *SettingsCellModel::makeCell(SettingsTableView &table, IndexPath ip)
{
    indexPath = ip;
    tableView = &table;
    auto self = std::static_pointer_cast<Model>(shared_from_this());
    if (auto *reused = dynamic_cast<Cell *>(table.dequeueReusableCell(reuseIdentifier()))) {
        reused->configure(self);
        return reused;
    }
    auto *cell = new Cell(style, reuseIdentifier());
    cell->configure(self);
    return cell;
}

}  // namespace app
