#pragma once
// What the settings table puts around its rows: the closing footer (the maker's
// mark and a "made with" line), a plain note under a section, and the row of an
// announcement banner.
//
// Thread rules: the main thread.

#include <App/SettingsKit/SettingsKit.h>

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace app {

class SettingsFooterView final : public QWidget, public ColorThemeable {
    Q_OBJECT
public:
    explicit SettingsFooterView(QWidget *parent = nullptr);
    ~SettingsFooterView() override;
    void applyColorTheme(const ColorTheme &theme) override;
    QColor tintColor() const { return tint_; }
    QLabel *heartImageView() const { return heart_; }
    QLabel *madeWithLabel() const { return madeWith_; }
    QLabel *placeLabel() const { return place_; }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    QLabel *logo_;
    QLabel *heart_;
    QLabel *madeWith_;
    QLabel *place_;
    QColor tint_;
    std::uint64_t themeToken_ = 0;
};

class SettingsTableFooterView final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsTableFooterView(QWidget *parent = nullptr);
    QLabel *label() const { return label_; }

private:
    QLabel *label_;
};

// The texts and image of an announcement's banner.
struct SettingsBannerContents {
    QString imagePath;
    QString headline;
    QString title;
    QString subtitle;
    std::optional<QString> description;
};

// The banner itself. A plain stand-in until the announcements' own banner view
// is wired (the announcements area fills it through `setBannerViewFactory`).
class SettingsBannerStandInView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsBannerStandInView(SettingsBannerContents contents, QWidget *parent = nullptr);
    const SettingsBannerContents &contents() const { return contents_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    SettingsBannerContents contents_;
};
using AnnouncementBannerViewFactory = std::function<QWidget *(const SettingsBannerContents &, QWidget *parent)>;
// The maker of the banner views (none: the stand-in).
void setBannerViewFactory(AnnouncementBannerViewFactory factory);

class SettingsAnnouncementBannerCellModel final : public TableViewDisplayable,
                                                  public std::enable_shared_from_this<SettingsAnnouncementBannerCellModel> {
public:
    std::optional<IndexPath> indexPath;
    QPointer<SettingsTableView> tableView;
    SettingsBannerContents bannerViewContents;
    std::function<void(QPushButton *)> buttonTapped;
    QString announcementID;
    double width = 0;
    QWidget *cell(SettingsTableView &tableView, IndexPath indexPath) override;
};

// The tag of a banner button: the identifier as a whole decimal number (an optional
// sign and digits) when it is one that fits, else 0.
int bannerButtonTag(const QString &announcementID);

class SettingsAnnouncementBannerCell final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsAnnouncementBannerCell(QWidget *parent = nullptr);
    void configure(const std::shared_ptr<SettingsAnnouncementBannerCellModel> &model);
    QPushButton *button() const { return button_; }
    const std::optional<QString> &id() const { return id_; }
    std::shared_ptr<SettingsAnnouncementBannerCellModel> model;
    const QString &reuseIdentifier() const { return reuseIdentifier_; }

private:
    void btnTapped(QPushButton *button);
    QPushButton *button_ = nullptr;
    std::optional<QString> id_;
    QString reuseIdentifier_ = QStringLiteral("default_announcementBannerCell");
};

}  // namespace app
