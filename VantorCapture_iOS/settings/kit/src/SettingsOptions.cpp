#include <App/SettingsKit/SettingsOptions.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace app {

SettingsOptionCell::SettingsOptionCell(QWidget *parent) : QWidget(parent)
{
    setProperty("reuseIdentifier", QStringLiteral("SettingsOptionCell"));
    setMinimumHeight(44);
    tint_ = qColor(AppThemeManager::shared().colorTheme().accentColor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    image_ = new QLabel(this);
    image_->hide();
    row->addWidget(image_);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    title_->setFont(settingsFont(17));
    subtitle_ = new QLabel(this);
    subtitle_->setFont(settingsFont(12));
    subtitle_->setWordWrap(true);
    QPalette pal = title_->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    title_->setPalette(pal);
    pal.setColor(QPalette::WindowText, QColor(255, 255, 255, 178));
    subtitle_->setPalette(pal);
    subtitle_->hide();
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    row->addSpacing(24);  // the checkmark
    QPointer<SettingsOptionCell> self(this);
    themeToken_ = AppThemeManager::shared().addObserver([self](const ColorTheme &theme) {
        if (self)
            self->applyColorTheme(theme);
    });
}

SettingsOptionCell::~SettingsOptionCell() { AppThemeManager::shared().removeObserver(themeToken_); }

void SettingsOptionCell::configure(const QString &title, const std::optional<QPixmap> &image,
                                   const std::optional<QString> &subtitle, bool isSelected)
{
    title_->setText(title);
    subtitle_->setText(subtitle.value_or(QString()));
    subtitle_->setVisible(subtitle.has_value());
    checked_ = isSelected;
    if (image && !image->isNull()) {
        image_->setPixmap(*image);
        image_->show();
        minimum_ = int(image->deviceIndependentSize().height()) + 16;
    } else {
        image_->clear();
        image_->hide();
        minimum_.reset();
    }
    setMinimumHeight(std::max(44, minimum_.value_or(0)));
    update();
}

void SettingsOptionCell::applyColorTheme(const ColorTheme &theme)
{
    tint_ = qColor(theme.accentColor);
    update();
}

void SettingsOptionCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), settings_colors::cellBackground());
    if (!checked_)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(tint_, 2.2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const QPointF c(width() - 26, height() / 2.0);
    p.drawPolyline(QPolygonF{{c.x() - 6, c.y()}, {c.x() - 2, c.y() + 5}, {c.x() + 7, c.y() - 6}});
}

SettingsOptionsController::SettingsOptionsController(std::vector<SettingsOptionCellModel> options_,
                                                     std::optional<std::vector<QPixmap>> images,
                                                     std::optional<std::vector<std::optional<QString>>> subtitles,
                                                     QString title, std::optional<QString> footer,
                                                     SettingsOptionsType type, int selected,
                                                     std::weak_ptr<SettingsOptionsDelegate> delegate_, QWidget *parent)
    : QWidget(parent), selectedIndex(selected), settingsType(type), delegate(std::move(delegate_)),
      options(std::move(options_)), optionImages(std::move(images)), optionSubtitles(std::move(subtitles)),
      footerText(std::move(footer)), title_(std::move(title))
{
    setObjectName(QStringLiteral("settingsOptionsList"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, settings_colors::listBackground());
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new SettingsTableView(this);
    layout->addWidget(table_);
    footer_ = new QLabel;
    footer_->setWordWrap(true);
    footer_->setFont(settingsFont(13));
    footer_->setContentsMargins(16, 6, 16, 6);
    footer_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QPalette fp = footer_->palette();
    fp.setColor(QPalette::WindowText, settings_colors::headerText());
    footer_->setPalette(fp);
    footer_->setText(footerText.value_or(QString()));
    table_->setDataSource(this);
    table_->reloadData();
}

QWidget *SettingsOptionsController::cellForRow(SettingsTableView &table, IndexPath ip)
{
    auto *cell = qobject_cast<SettingsOptionCell *>(table.dequeueReusableCell(QStringLiteral("SettingsOptionCell")));
    if (!cell)
        cell = new SettingsOptionCell;
    const auto row = std::size_t(ip.row);
    std::optional<QPixmap> image;
    if (optionImages && row < optionImages->size())
        image = (*optionImages)[row];
    std::optional<QString> subtitle;
    if (optionSubtitles && row < optionSubtitles->size())
        subtitle = (*optionSubtitles)[row];
    cell->configure(options[row].title, image, subtitle, ip.row == selectedIndex);
    return cell;
}

QWidget *SettingsOptionsController::footerView(int) const { return footer_; }

double SettingsOptionsController::footerHeight(int) const
{
    if (!footerText || footerText->isEmpty())
        return SettingsSectionViewModel::kDefaultFooterHeight;
    const int w = std::max(100, width() - 32 - 32);
    return footer_->heightForWidth(w) + 12;
}

SettingsOptionCell *SettingsOptionsController::optionCell(int row) const
{
    return qobject_cast<SettingsOptionCell *>(table_->cellForRow({0, row}));
}

void SettingsOptionsController::refreshVisibleCells(int selected)
{
    for (int row = 0; row < int(options.size()); ++row) {
        auto *cell = optionCell(row);
        if (!cell)
            continue;
        std::optional<QPixmap> image;
        if (optionImages && std::size_t(row) < optionImages->size())
            image = (*optionImages)[std::size_t(row)];
        cell->configure(options[std::size_t(row)].title, image, std::nullopt, row == selected);
    }
}

void SettingsOptionsController::chooseRow(int row)
{
    if (row < 0 || row >= int(options.size()))
        return;
    if (auto d = delegate.lock())
        d->didSelectOption(options[std::size_t(row)], row, settingsType);
}

void SettingsOptionsController::didSelectRow(SettingsTableView &, IndexPath ip) { chooseRow(ip.row); }

}  // namespace app
