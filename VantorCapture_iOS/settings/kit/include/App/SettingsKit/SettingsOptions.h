#pragma once
// The option list of a setting: one section of options, the current one checked, an
// optional footer. The list changes nothing itself: a tap goes to its delegate, and
// the owner moves the checkmark (`selectedIndex`, then `refreshVisibleCells`).
//
// Thread rules: the main thread.

#include <App/SettingsKit/SettingsKit.h>

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace app {

struct SettingsOptionCellModel {
    QString title;
    std::optional<QString> description;
};

// The setting an option list edits, as its owner names it (the settings screen's
// list types; the gimbal devices screen's own).
using SettingsOptionsType = int;

class SettingsOptionsDelegate {
public:
    virtual ~SettingsOptionsDelegate() = default;
    virtual void didSelectOption(const SettingsOptionCellModel &option, int index, SettingsOptionsType type) = 0;
};

class SettingsOptionCell final : public QWidget, public ColorThemeable {
    Q_OBJECT
public:
    explicit SettingsOptionCell(QWidget *parent = nullptr);
    ~SettingsOptionCell() override;
    void configure(const QString &title, const std::optional<QPixmap> &image, const std::optional<QString> &subtitle,
                   bool isSelected);
    void applyColorTheme(const ColorTheme &theme) override;
    bool isChecked() const { return checked_; }
    QLabel *textLabel() const { return title_; }
    QLabel *detailTextLabel() const { return subtitle_; }
    QColor tintColor() const { return tint_; }
    // The least height an image asks for (its height + 16), none without an image.
    std::optional<int> heightConstraint() const { return minimum_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QLabel *image_;
    QLabel *title_;
    QLabel *subtitle_;
    bool checked_ = false;
    QColor tint_;
    std::optional<int> minimum_;
    std::uint64_t themeToken_ = 0;
};

class SettingsOptionsController final : public QWidget, private SettingsTableDataSource {
    Q_OBJECT
public:
    SettingsOptionsController(std::vector<SettingsOptionCellModel> options,
                              std::optional<std::vector<QPixmap>> optionImages,
                              std::optional<std::vector<std::optional<QString>>> optionSubtitles, QString title,
                              std::optional<QString> footerText, SettingsOptionsType settingsType, int selectedIndex,
                              std::weak_ptr<SettingsOptionsDelegate> delegate, QWidget *parent = nullptr);

    int selectedIndex = 0;
    const SettingsOptionsType settingsType;
    std::weak_ptr<SettingsOptionsDelegate> delegate;
    const std::vector<SettingsOptionCellModel> options;
    const std::optional<std::vector<QPixmap>> optionImages;
    const std::optional<std::vector<std::optional<QString>>> optionSubtitles;
    const std::optional<QString> footerText;

    const QString &title() const { return title_; }
    // Re-applies every shown row (title, image, checkmark on `selectedIndex`, no subtitle).
    void refreshVisibleCells(int selectedIndex);
    SettingsTableView *tableView() const { return table_; }
    SettingsOptionCell *optionCell(int row) const;
    QLabel *footerLabel() const { return footer_; }
    // A tap on the row.
    void chooseRow(int row);

private:
    int numberOfSections() const override { return 1; }
    int numberOfRows(int) const override { return int(options.size()); }
    QWidget *cellForRow(SettingsTableView &table, IndexPath indexPath) override;
    QWidget *footerView(int) const override;
    double footerHeight(int) const override;
    void didSelectRow(SettingsTableView &table, IndexPath indexPath) override;

    QString title_;
    SettingsTableView *table_;
    QLabel *footer_;
};

}  // namespace app
