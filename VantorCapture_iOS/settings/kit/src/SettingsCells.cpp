/*
 * Rows travel from model to cell and back. A table asks a model for its cell; the model records
 * the table and place, then takes a reusable cell or makes a new one, and the cell copies the
 * model's texts, colours and image and keeps a shared reference to it. Taps run the other way,
 * from the cell to the closures stored in its model. A later change of a model reaches the screen
 * by reloading its row or, for a toggle, by moving the shown switch directly. Cells and switches
 * observe the theme from construction to destruction, so accent colours follow it without a
 * reload.
 */
#include <App/SettingsKit/SettingsKit.h>

#include <App/Theme/Fonts.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace app {

// The names become part of the reuse identifiers, so two styles must not share one: a table could
// then hand a cell to a model of another style.
QString styleName(TableCellStyle style)
{
    switch (style) {
    case TableCellStyle::defaultStyle: return QStringLiteral("default");
    case TableCellStyle::value1: return QStringLiteral("value1");
    case TableCellStyle::value2: return QStringLiteral("value2");
    case TableCellStyle::subtitle: return QStringLiteral("subtitle");
    }
    // Reached only by a value outside the enumerators, such as one cast from an int; it is then
    // named like the default style.
    return QStringLiteral("default");
}

// Starts from the application's font, so the family follows the application, and sets the weight
// back to normal in case that font is heavier.
QFont settingsFont(int pixelSize)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    return font;
}

// With a null parent the caller owns the label until it is put into a widget or layout.
QLabel *makeTitleLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(settingsFont(17));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    // Gives the label the size of its text at once, so it can be placed without a layout.
    label->adjustSize();
    return label;
}

namespace settings_colors {
QColor cellBackground() { return QColor(34, 34, 34); }
QColor listBackground() { return QColor(9, 9, 11); }
QColor headerText() { return QColor(119, 119, 119); }
// Alpha 102 is 0.4 of 255.
QColor detailText() { return QColor(255, 255, 255, 102); }
}  // namespace settings_colors

// ---- models -----------------------------------------------------------------------

SettingsCellModel::SettingsCellModel(QString title_, TableCellStyle style_, std::optional<QColor> titleColor,
                                     std::optional<QString> detail, std::optional<QColor> detailColor,
                                     std::optional<QPixmap> image_)
    : style(style_), title(std::move(title_)), titleTextColor(titleColor), detailTextColor(detailColor),
      image(std::move(image_)), detailText_(std::move(detail))
{
}

// Before the row has first been made there is no table to reload, so the text is only stored and
// shows when the cell is configured.
void SettingsCellModel::setDetailText(std::optional<QString> text)
{
    detailText_ = std::move(text);
    reloadRow(RowAnimation::automatic);
}

void SettingsCellModel::reloadRow(RowAnimation animation)
{
    // The table pointer turns null when the table is destroyed, so a model may outlive its table.
    // The index path is the place where the cell was last made; it does not follow the row if the
    // sections are rearranged without making the cell again.
    if (tableView && indexPath)
        tableView->reloadRow(*indexPath, animation);
}

// The style belongs in the identifier because a cell fixes its label layout and fonts in its
// constructor: a subtitle cell cannot be turned into a value1 cell by configuring it. A model
// whose style changes therefore asks for a different cell next time.
QString SettingsCellModel::reuseIdentifier() const { return styleName(style) + QLatin1Char('_') + typeIdentifier; }

SettingsDisclosureCellModel::SettingsDisclosureCellModel(QString title, TableCellStyle style,
                                                         std::optional<QColor> titleColor,
                                                         std::optional<QString> detail,
                                                         std::optional<QColor> detailColor,
                                                         std::optional<QPixmap> image,
                                                         TableCellAccessoryType accessory,
                                                         std::function<void()> didSelect)
    : SettingsCellModel(std::move(title), style, titleColor, std::move(detail), detailColor, std::move(image)),
      accessoryType(accessory), didSelectCompletion(std::move(didSelect))
{
    // Set whether or not a closure was given, so a disclosure row lights up even when selecting it
    // does nothing else.
    selectionStyle = TableCellSelectionStyle::defaultStyle;
    typeIdentifier = QStringLiteral("disclosureCell");
}

// The model must be owned by a shared_ptr here, since makeCell calls shared_from_this, which
// throws std::bad_weak_ptr otherwise. The cell keeps the model alive, while the model only watches
// the table, so the two form no ownership cycle.
QWidget *SettingsDisclosureCellModel::cell(SettingsTableView &table, IndexPath ip)
{
    return makeCell<SettingsDisclosureCell, SettingsDisclosureCellModel>(table, ip);
}

SettingsPlainCellModel::SettingsPlainCellModel(QString title, TableCellStyle style, std::optional<QColor> titleColor,
                                               std::optional<QString> detail, std::optional<QColor> detailColor,
                                               std::optional<QPixmap> image, std::function<void()> didSelect)
    : SettingsCellModel(std::move(title), style, titleColor, std::move(detail), detailColor, std::move(image)),
      didSelectCompletion(std::move(didSelect))
{
    // Tests the member, because the parameter has been moved from by now. The choice is made once:
    // assigning a closure to the model later does not make the row highlight unless selectionStyle
    // is set too.
    selectionStyle = didSelectCompletion ? TableCellSelectionStyle::defaultStyle : TableCellSelectionStyle::none;
    typeIdentifier = QStringLiteral("plainCell");
}

QWidget *SettingsPlainCellModel::cell(SettingsTableView &table, IndexPath ip)
{
    return makeCell<SettingsPlainCell, SettingsPlainCellModel>(table, ip);
}

// The title colour is fixed to white and no detail colour is taken, which fits the toggle cell: it
// configures its labels without applying the model's colours.
SettingsToggleCellModel::SettingsToggleCellModel(QString title, TableCellStyle style, std::optional<QString> detail,
                                                 std::optional<QPixmap> image, bool isOn,
                                                 std::function<void(bool)> didToggle)
    : SettingsCellModel(std::move(title), style, QColor(Qt::white), std::move(detail), std::nullopt, std::move(image)),
      didToggleCompletion(std::move(didToggle)), toggleIsOn(isOn)
{
    selectionStyle = TableCellSelectionStyle::none;
    typeIdentifier = QStringLiteral("toggleCell");
}

// Stores the state first, so a row that is not shown picks it up when its cell is next configured.
// Moving the switch this way emits no signal, so didToggleCompletion is not called and an owner
// can mirror a value without a feedback loop.
void SettingsToggleCellModel::setToggleIsOn(bool on)
{
    toggleIsOn = on;
    // The remembered place may by now show another row, so the cell is touched only if it is a
    // toggle cell that still holds this very model.
    if (tableView && indexPath)
        if (auto *cell = dynamic_cast<SettingsToggleCell *>(tableView->cellForRow(*indexPath));
            cell && cell->model.get() == this)
            cell->toggle()->setOn(on);
}

QWidget *SettingsToggleCellModel::cell(SettingsTableView &table, IndexPath ip)
{
    return makeCell<SettingsToggleCell, SettingsToggleCellModel>(table, ip);
}

SettingsEllipsisCellModel::SettingsEllipsisCellModel(QString title, TableCellStyle style,
                                                     std::optional<QColor> titleColor, std::optional<QString> detail,
                                                     std::optional<QColor> detailColor, std::optional<QPixmap> image,
                                                     std::function<void()> didTapEllipsis,
                                                     std::function<void()> didSelect)
    : SettingsCellModel(std::move(title), style, titleColor, std::move(detail), detailColor, std::move(image)),
      didTapEllipsisCompletion(std::move(didTapEllipsis)), didSelectCompletion(std::move(didSelect))
{
    selectionStyle = TableCellSelectionStyle::none;
    typeIdentifier = QStringLiteral("ellipsisCell");
}

QWidget *SettingsEllipsisCellModel::cell(SettingsTableView &table, IndexPath ip)
{
    return makeCell<SettingsEllipsisCell, SettingsEllipsisCellModel>(table, ip);
}

// The footer is only watched, neither reparented nor owned here, and reads as null once its owner
// deletes it. The cell list is set by this constructor even when it is empty.
SettingsSectionViewModel::SettingsSectionViewModel(std::optional<QString> title,
                                                   std::vector<std::shared_ptr<TableViewDisplayable>> cells,
                                                   QWidget *footer, std::optional<double> height)
    : cellModels(std::move(cells)), sectionTitle(std::move(title)), footerView(footer), footerHeight(height)
{
}

// ---- the switch ---------------------------------------------------------------------

ThemeableSwitch::ThemeableSwitch(QWidget *parent) : QWidget(parent)
{
    setFixedSize(51, 31);
    setCursor(Qt::PointingHandCursor);
    // Reads the accent in force now; the observer below brings the later ones.
    onColor_ = qColor(AppThemeManager::shared().colorTheme().accentColor);
    // The callback holds a guarded pointer in place of a raw this, so a call that arrives after
    // the switch is gone does nothing.
    QPointer<ThemeableSwitch> self(this);
    themeToken_ = AppThemeManager::shared().addObserver([self](const ColorTheme &theme) {
        if (self)
            self->applyColorTheme(theme);
    });
}

ThemeableSwitch::~ThemeableSwitch() { AppThemeManager::shared().removeObserver(themeToken_); }

// Silent by design of the signal: touchUpInside comes only from a mouse release, so code that sets
// the state does not set off the toggle closure. The knob moves at once, whatever the second
// argument.
void ThemeableSwitch::setOn(bool on, bool)
{
    if (on_ == on)
        return;
    on_ = on;
    update();
}

void ThemeableSwitch::applyColorTheme(const ColorTheme &theme)
{
    onColor_ = qColor(theme.accentColor);
    update();
}

void ThemeableSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // For the fixed 51 × 31 size the track runs from 0.5 to 50.5 across and is 30 high, so its
    // ends are half circles of radius 15.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(on_ ? QPen(Qt::NoPen) : QPen(offOutlineColor(), 1.5));
    p.setBrush(on_ ? onColor_ : QColor(120, 120, 128, 82));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    p.setPen(Qt::NoPen);
    const double d = track.height() - 4;
    // The knob is 30 - 4 = 26 wide with a gap of 2 to the track: its left edge is at 50.5 - 2 - 26
    // = 22.5 when on and at 2.5 when off.
    const double x = on_ ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

// Accepting the press stops Qt from passing it on to the parent widgets, the cell among them.
void ThemeableSwitch::mousePressEvent(QMouseEvent *event) { event->accept(); }

void ThemeableSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Letting go outside the switch cancels the tap.
    if (!rect().contains(event->position().toPoint()))
        return;
    // The state flips before the signal, so a slot that reads isOn() gets the new value.
    setOn(!on_);
    Q_EMIT touchUpInside();
}

// ---- cells --------------------------------------------------------------------------

SettingsCellWithImage::SettingsCellWithImage(TableCellStyle style, QString reuseIdentifier, QWidget *parent)
    : QWidget(parent), style_(style), reuseIdentifier_(std::move(reuseIdentifier))
{
    setProperty("reuseIdentifier", reuseIdentifier_);
    setAttribute(Qt::WA_StyledBackground, false);
    setMinimumHeight(44);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 12, 6);
    row->setSpacing(12);
    imageView_ = new QLabel(this);
    // The icon column is fixed at the size of a badge; an image shown without a background is not
    // scaled to fit it.
    imageView_->setFixedSize(28, 28);
    imageView_->hide();
    row->addWidget(imageView_);
    auto *texts = new QWidget(this);
    // Subtitle cells stack the detail under the title; the other styles put it beside the title,
    // at the right edge. The choice holds for the cell's whole life.
    auto *textsLayout = style == TableCellStyle::subtitle ? static_cast<QBoxLayout *>(new QVBoxLayout(texts))
                                                          : static_cast<QBoxLayout *>(new QHBoxLayout(texts));
    textsLayout->setContentsMargins(0, 0, 0, 0);
    textsLayout->setSpacing(style == TableCellStyle::subtitle ? 2 : 8);
    textLabel_ = new QLabel(texts);
    textLabel_->setFont(settingsFont(17));
    textLabel_->setWordWrap(true);
    detailLabel_ = new QLabel(texts);
    detailLabel_->setFont(settingsFont(style == TableCellStyle::subtitle ? 12 : 17));
    // Long texts wrap: a row is never wider than the table.
    detailLabel_->setWordWrap(true);
    if (style != TableCellStyle::subtitle)
        detailLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    textsLayout->addWidget(textLabel_, 1);
    textsLayout->addWidget(detailLabel_, style == TableCellStyle::subtitle ? 1 : 0);
    // Default-style cells keep a detail label, but hidden, so the code that fills it needs no null
    // check.
    detailLabel_->setVisible(style != TableCellStyle::defaultStyle);
    row->addWidget(texts, 1);
    chevron_ = new QLabel(QStringLiteral("\u203A"), this);
    chevron_->setFont(settingsFont(22));
    chevron_->setStyleSheet(QStringLiteral("color: rgba(235,235,245,0.3)"));
    chevron_->hide();
    row->addWidget(chevron_);
    accessoryHolder_ = new QWidget(this);
    auto *holder = new QHBoxLayout(accessoryHolder_);
    holder->setContentsMargins(0, 0, 0, 0);
    accessoryHolder_->hide();
    row->addWidget(accessoryHolder_);
    QPalette pal = textLabel_->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    textLabel_->setPalette(pal);
    QPointer<SettingsCellWithImage> self(this);
    themeToken_ = AppThemeManager::shared().addObserver([self](const ColorTheme &theme) {
        if (self)
            self->applyColorTheme(theme);
    });
}

SettingsCellWithImage::~SettingsCellWithImage() { AppThemeManager::shared().removeObserver(themeToken_); }

// Works in logical units and keeps the image's pixel ratio: for an image of ratio 2 the badge has
// 56 × 56 pixels and still shows as 28 × 28. The corners are square here; showImage rounds them.
QPixmap SettingsCellWithImage::makeBadge(const QPixmap &image, const QColor &accent)
{
    const double ratio = image.devicePixelRatio();
    QPixmap badge(QSize(28, 28) * ratio);
    badge.setDevicePixelRatio(ratio);
    badge.fill(accent);
    const QSizeF size = image.deviceIndependentSize();
    // A null or empty image gives a plain accent square and avoids a division by zero below.
    if (size.width() <= 0 || size.height() <= 0)
        return badge;
    // The smaller factor keeps the proportions, and small images are enlarged too. A 40 × 20 image
    // gets min(0.5, 1) = 0.5, is drawn 20 × 10 and lands at (4, 9) in the badge.
    const double scale = std::min(20.0 / size.width(), 20.0 / size.height());
    const QSizeF drawn = size * scale;
    // The image as a black template: its alpha, filled black.
    QPixmap tinted(image.size());
    tinted.setDevicePixelRatio(ratio);
    tinted.fill(Qt::transparent);
    {
        QPainter t(&tinted);
        t.drawPixmap(0, 0, image);
        // SourceIn keeps the alpha already drawn and replaces the colour, so the black fill shows
        // only where the image was opaque, and partly where it was translucent.
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        t.fillRect(QRectF(QPointF(0, 0), size), Qt::black);
    }
    QPainter p(&badge);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target rectangle is in logical units, but the source rectangle counts the pixmap's real
    // pixels, hence image.size() and not the logical size.
    p.drawPixmap(QRectF(QPointF((28 - drawn.width()) / 2, (28 - drawn.height()) / 2), drawn), tinted,
                 QRectF(QPointF(0, 0), QSizeF(image.size())));
    return badge;
}

void SettingsCellWithImage::setImage(const std::optional<QPixmap> &image, bool addBackground)
{
    showImage(image, addBackground, qColor(AppThemeManager::shared().colorTheme().accentColor));
}

void SettingsCellWithImage::showImage(const std::optional<QPixmap> &image, bool addBackground, const QColor &accent)
{
    // The untinted image is kept because a badge has the accent painted in; a theme change must
    // start again from the original. When applyColorTheme calls, the argument is this same member
    // and the assignment changes nothing.
    currentUnderlyingImage_ = image;
    addImageBackground_ = addBackground;
    if (addBackground) {
        shownImage_ = image ? makeBadge(*image, accent) : QPixmap();
        cornerRadius_ = 5;
    } else {
        shownImage_ = image ? *image : QPixmap();
        cornerRadius_ = 0;
    }
    if (shownImage_.isNull()) {
        imageView_->clear();
    } else if (cornerRadius_ > 0) {
        // The label gets a rounded copy, while shownImage_ stays square with its radius kept
        // beside it.
        QPixmap rounded(shownImage_.size());
        rounded.setDevicePixelRatio(shownImage_.devicePixelRatio());
        rounded.fill(Qt::transparent);
        QPainter p(&rounded);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), shownImage_.deviceIndependentSize()), cornerRadius_, cornerRadius_);
        p.setClipPath(clip);
        p.drawPixmap(0, 0, shownImage_);
        // Ends painting before the pixmap is handed over, so the label does not copy one with an
        // active painter.
        p.end();
        imageView_->setPixmap(rounded);
    } else {
        imageView_->setPixmap(shownImage_);
    }
    // With a background asked for, the column stays even without an image, so titles line up: the
    // title starts at 16 + 28 + 12 = 56. With neither, the column is hidden and the title starts
    // at 16.
    imageView_->setVisible(image.has_value() || addBackground);
}

void SettingsCellWithImage::applyColorTheme(const ColorTheme &theme)
{
    // Observers hear a theme before it is made current: draw with the one given.
    if (addImageBackground_)
        showImage(currentUnderlyingImage_, true, qColor(theme.accentColor));
}

void SettingsCellWithImage::setAccessoryType(TableCellAccessoryType type)
{
    accessoryType_ = type;
    chevron_->setText(type == TableCellAccessoryType::checkmark ? QStringLiteral("\u2713") : QStringLiteral("\u203A"));
    // An accessory view takes the chevron's place. Both setters apply this rule, so they can be
    // called in either order.
    chevron_->setVisible(type != TableCellAccessoryType::none && !accessoryView_);
}

void SettingsCellWithImage::setAccessoryView(QWidget *view)
{
    accessoryView_ = view;
    if (view) {
        // The holder becomes the view's parent, so the view is deleted together with the cell.
        view->setParent(accessoryHolder_);
        accessoryHolder_->layout()->addWidget(view);
    }
    accessoryHolder_->setVisible(view != nullptr);
    chevron_->setVisible(!view && accessoryType_ != TableCellAccessoryType::none);
}

void SettingsCellWithImage::setHighlighted(bool on)
{
    if (highlighted_ == on)
        return;
    highlighted_ = on;
    update();
}

void SettingsCellWithImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), settings_colors::cellBackground());
    // Three conditions must meet: the row is highlighted, its class allows a selected background,
    // and its model's style is not none. A plain row without a closure thus stays dark when
    // pressed. Alpha 51 is 0.2 of 255.
    if (highlighted_ && selectedBackground_ && selectionStyle_ != TableCellSelectionStyle::none)
        p.fillRect(rect(), QColor(255, 255, 255, 51));
}

// Without a colour the label goes back to the application's text colour; a reused cell would
// otherwise keep the colour of the model it showed before.
static void setLabelColor(QLabel *label, const std::optional<QColor> &color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color ? *color : QApplication::palette().color(QPalette::WindowText));
    label->setPalette(pal);
}

// With withDetail false only the title's text is set: the label colours stay as the cell has them
// and the detail is left to the caller.
void SettingsCellWithImage::applyLabels(const SettingsCellModel &m, bool withDetail)
{
    textLabel_->setText(m.title);
    if (withDetail) {
        setLabelColor(textLabel_, m.titleTextColor);
        detailLabel_->setText(m.detailText().value_or(QString()));
        setLabelColor(detailLabel_, m.detailTextColor);
    }
    setSelectionStyle(m.selectionStyle);
    setImage(m.image, m.addImageBackground);
}

SettingsPlainCell::SettingsPlainCell(TableCellStyle style, QString id, QWidget *parent)
    : SettingsCellWithImage(style, std::move(id), parent)
{
    selectedBackground_ = true;
}

void SettingsPlainCell::configure(const std::shared_ptr<SettingsPlainCellModel> &m)
{
    model = m;
    applyLabels(*m, true);
}

// The highlight ends after the closure has run, and also when there is none.
void SettingsPlainCell::didSelect()
{
    if (model && model->didSelectCompletion)
        model->didSelectCompletion();
    deselect();
}

SettingsDisclosureCell::SettingsDisclosureCell(TableCellStyle style, QString id, QWidget *parent)
    : SettingsCellWithImage(style, std::move(id), parent)
{
    selectedBackground_ = true;
}

void SettingsDisclosureCell::configure(const std::shared_ptr<SettingsDisclosureCellModel> &m)
{
    model = m;
    textLabel()->setText(m->title);
    setAccessoryType(m->accessoryType);
    applyLabels(*m, true);
}

void SettingsDisclosureCell::didSelect()
{
    // The model is held for the call: the closure may rebuild the rows.
    auto keep = model;
    if (keep && keep->didSelectCompletion)
        keep->didSelectCompletion();
    deselect();
}

SettingsToggleCell::SettingsToggleCell(TableCellStyle style, QString id, QWidget *parent)
    : SettingsCellWithImage(style, std::move(id), parent)
{
    // Made without a parent; setAccessoryView gives it one.
    toggle_ = new ThemeableSwitch;
    setAccessoryView(toggle_);
    connect(toggle_, &ThemeableSwitch::touchUpInside, this, [this] { didTapToggle(); });
}

void SettingsToggleCell::configure(const std::shared_ptr<SettingsToggleCellModel> &m)
{
    model = m;
    applyLabels(*m, false);
    // The default style hides the detail label, so its text is not filled in.
    if (m->detailText() && cellStyle() != TableCellStyle::defaultStyle)
        detailTextLabel()->setText(*m->detailText());
    // Setting the switch from the model emits nothing, so configuring a cell never runs the
    // closure.
    toggle_->setOn(m->toggleIsOn, false);
}

// A tap on the row acts like a tap on the switch. Since setOn emits no signal, the second step has
// to be called here, and the closure runs once.
void SettingsToggleCell::didSelect()
{
    toggle_->setOn(!toggle_->isOn(), true);
    didTapToggle();
}

void SettingsToggleCell::didTapToggle()
{
    // A local reference keeps the model, and with it the running closure, alive should the closure
    // cause this cell to take another model.
    auto keep = model;
    if (keep && keep->didToggleCompletion)
        keep->didToggleCompletion(toggle_->isOn());
    // The switch is read again after the closure, so a closure can refuse the change: if it
    // answers a tap to on with setToggleIsOn(false), the shown switch moves back and false is
    // stored. While the closure runs, toggleIsOn still holds the old state unless the closure sets
    // it.
    if (keep)
        keep->toggleIsOn = toggle_->isOn();
}

namespace {
// The "..." button of the ellipsis rows.
class EllipsisButton final : public QWidget {
public:
    // The class declares no Q_OBJECT and so has no signal of its own; it reports a tap through the
    // stored function.
    explicit EllipsisButton(std::function<void()> tapped) : tapped_(std::move(tapped))
    {
        setFixedSize(24, 24);
        setProperty("accessoryControl", true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(5 + i * 7, 12), 2, 2);
    }
    // Accepted, as in the switch, so that a tap on the dots is not passed on to the row as well.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        e->accept();
        if (rect().contains(e->position().toPoint()) && tapped_)
            tapped_();
    }

private:
    std::function<void()> tapped_;
};
}  // namespace

SettingsEllipsisCell::SettingsEllipsisCell(TableCellStyle style, QString id, QWidget *parent)
    : SettingsCellWithImage(style, std::move(id), parent)
{
    // Capturing this is sound because the button becomes a descendant of the cell and is destroyed
    // with it.
    ellipsis_ = new EllipsisButton([this] { didTapEllipsis(); });
    setAccessoryView(ellipsis_);
}

void SettingsEllipsisCell::configure(const std::shared_ptr<SettingsEllipsisCellModel> &m)
{
    model = m;
    applyLabels(*m, true);
}

// Selecting the row and tapping the dots are separate actions with their own closures, and either
// may be empty.
void SettingsEllipsisCell::didSelect()
{
    auto keep = model;
    if (keep && keep->didSelectCompletion)
        keep->didSelectCompletion();
    deselect();
}

void SettingsEllipsisCell::didTapEllipsis()
{
    auto keep = model;
    if (keep && keep->didTapEllipsisCompletion)
        keep->didTapEllipsisCompletion();
}

}  // namespace app
