#include <App/SettingsKit/SettingsFooters.h>

#include <App/Theme/Fonts.h>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <charconv>
#include <limits>

namespace app {

namespace {

// The heart of the "made with" line, tinted.
QPixmap heartImage(const QColor &tint)
{
    QPixmap heart(QSize(12, 12) * 2);
    heart.setDevicePixelRatio(2);
    heart.fill(Qt::transparent);
    QPainter p(&heart);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(6, 11);
    path.cubicTo(-2, 5, 1, -1, 6, 3);
    path.cubicTo(11, -1, 14, 5, 6, 11);
    p.fillPath(path, tint);
    return heart;
}

QLabel *smallLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(appFont(11, FontWeight::regular));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 255, 255, 178));
    label->setPalette(pal);
    label->adjustSize();
    return label;
}

AnnouncementBannerViewFactory &bannerFactory()
{
    static AnnouncementBannerViewFactory factory;
    return factory;
}

}  // namespace

SettingsFooterView::SettingsFooterView(QWidget *parent) : QWidget(parent)
{
    tint_ = qColor(AppThemeManager::shared().colorTheme().accentColor);
    logo_ = new QLabel(QStringLiteral("VANTOR"), this);
    logo_->setFont(appFont(18, FontWeight::bold));
    QPalette pal = logo_->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    logo_->setPalette(pal);
    logo_->adjustSize();
    heart_ = new QLabel(this);
    heart_->setFixedSize(12, 12);
    heart_->setPixmap(heartImage(tint_));
    madeWith_ = smallLabel(QStringLiteral("MADE WITH"), this);
    place_ = smallLabel(QStringLiteral("IN THE NORTH"), this);
    QPointer<SettingsFooterView> self(this);
    themeToken_ = AppThemeManager::shared().addObserver([self](const ColorTheme &theme) {
        if (self)
            self->applyColorTheme(theme);
    });
}

SettingsFooterView::~SettingsFooterView() { AppThemeManager::shared().removeObserver(themeToken_); }

void SettingsFooterView::applyColorTheme(const ColorTheme &theme)
{
    tint_ = qColor(theme.accentColor);
    heart_->setPixmap(heartImage(tint_));
}

// The logo 35 below the top, centred; the line 18 below the logo, the heart in its
// middle and a label 4 either side of it.
void SettingsFooterView::resizeEvent(QResizeEvent *)
{
    logo_->move((width() - logo_->width()) / 2, 35);
    const int lineTop = logo_->geometry().bottom() + 1 + 18;
    const int cx = width() / 2;
    heart_->move(cx - 6, lineTop);
    const int cy = lineTop + 6;
    madeWith_->move(cx - 6 - 4 - madeWith_->width(), cy - madeWith_->height() / 2);
    place_->move(cx + 6 + 4, cy - place_->height() / 2);
}

SettingsTableFooterView::SettingsTableFooterView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 4);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setFont(settingsFont(13));
    label_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 255, 255, 102));
    label_->setPalette(pal);
    // At most three lines.
    label_->setMaximumHeight(QFontMetrics(label_->font()).lineSpacing() * 3);
    layout->addWidget(label_);
}

SettingsBannerStandInView::SettingsBannerStandInView(SettingsBannerContents contents, QWidget *parent)
    : QWidget(parent), contents_(std::move(contents))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsBannerStandInView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE8, 0xE8, 0xE6));
    p.drawRoundedRect(rect(), 10, 10);
    p.setPen(QColor(0x2B, 0x2B, 0x29));
    p.setFont(settingsFont(12));
    p.drawText(rect().adjusted(12, 8, -12, -8), Qt::AlignLeft | Qt::AlignTop, contents_.headline);
    p.setFont(settingsFont(17));
    p.drawText(rect().adjusted(12, 8, -12, -8), Qt::AlignLeft | Qt::AlignVCenter, contents_.title);
    p.setFont(settingsFont(13));
    p.drawText(rect().adjusted(12, 8, -12, -8), Qt::AlignLeft | Qt::AlignBottom, contents_.subtitle);
}

void setBannerViewFactory(AnnouncementBannerViewFactory factory) { bannerFactory() = std::move(factory); }

int bannerButtonTag(const QString &announcementID)
{
    const QByteArray text = announcementID.toUtf8();
    const char *begin = text.constData();
    const char *end = begin + text.size();
    // An optional sign, then digits, and nothing else.
    const char *digits = begin;
    if (digits != end && (*digits == '+' || *digits == '-'))
        ++digits;
    if (digits == end)
        return 0;
    for (const char *c = digits; c != end; ++c)
        if (*c < '0' || *c > '9')
            return 0;
    long long value = 0;
    const char *from = *begin == '+' ? begin + 1 : begin;
    const auto [ptr, ec] = std::from_chars(from, end, value);
    if (ec != std::errc() || ptr != end || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        return 0;
    return int(value);
}

QWidget *SettingsAnnouncementBannerCellModel::cell(SettingsTableView &table, IndexPath ip)
{
    indexPath = ip;
    tableView = &table;
    auto self = shared_from_this();
    if (auto *reused = qobject_cast<SettingsAnnouncementBannerCell *>(
            table.dequeueReusableCell(QStringLiteral("default_announcementBannerCell")))) {
        reused->configure(self);
        return reused;
    }
    auto *cell = new SettingsAnnouncementBannerCell;
    cell->configure(self);
    return cell;
}

SettingsAnnouncementBannerCell::SettingsAnnouncementBannerCell(QWidget *parent) : QWidget(parent)
{
    setProperty("reuseIdentifier", reuseIdentifier_);
    setMinimumHeight(120);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
}

void SettingsAnnouncementBannerCell::configure(const std::shared_ptr<SettingsAnnouncementBannerCellModel> &m)
{
    model = m;
    id_ = m->announcementID;
    auto *button = new QPushButton(this);
    button->setFlat(true);
    button->setProperty("accessoryControl", true);
    button->setProperty("tag", bannerButtonTag(m->announcementID));
    button->setMinimumHeight(96);
    connect(button, &QPushButton::clicked, this, [this, button] { btnTapped(button); });
    layout()->addWidget(button);
    auto *inner = new QVBoxLayout(button);
    inner->setContentsMargins(0, 0, 0, 0);
    QWidget *banner = bannerFactory() ? bannerFactory()(m->bannerViewContents, button)
                                      : new SettingsBannerStandInView(m->bannerViewContents, button);
    if (m->width > 0)
        banner->setFixedWidth(int(m->width));
    inner->addWidget(banner, 0, Qt::AlignCenter);
    button_ = button;
}

void SettingsAnnouncementBannerCell::btnTapped(QPushButton *button)
{
    auto keep = model;
    if (keep && keep->buttonTapped)
        keep->buttonTapped(button);
}

}  // namespace app
