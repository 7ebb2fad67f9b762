#include <App/LutBrowser/LUTBrowser.h>

#include <App/Theme/Dialogs.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/TurnedContent.h>
#include <App/Orientation/OrientationManager.h>

#include <Platform/UI/Animation.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace fs = std::filesystem;

namespace app {

namespace {

std::string cardTurnKey(const QObject *browser)
{
    return "LUTBrowser.cards." + std::to_string(reinterpret_cast<std::uintptr_t>(browser));
}

const QColor kPanelGray(34, 34, 34);
const QColor kBrowserBackground(9, 9, 11);

QColor accent() { return qColor(AppThemeManager::shared().colorTheme().accentColor); }

QString lutName(const LUTFile &file)
{
    return QString::fromStdString(standardizedFilePath(file.url()).stem().string());
}

bool isCubeFile(const fs::path &path)
{
    auto ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".cube";
}

QString badgeName(LUTIOColorSpace space)
{
    switch (space) {
    case LUTIOColorSpace::rec709:
        return "REC709";
    case LUTIOColorSpace::rec2020:
        return "REC2020";
    case LUTIOColorSpace::p3:
        return "P3";
    case LUTIOColorSpace::appleLog:
        return "LOG";
    default:
        return "";
    }
}

QString rowText(LUTIOColorSpace space, bool input)
{
    switch (space) {
    case LUTIOColorSpace::unspecified:
        return input ? "Unspecified" : "Same as Input";
    case LUTIOColorSpace::rec709:
        return "Rec.709";
    case LUTIOColorSpace::rec2020:
        return "Rec.2020 HLG";
    case LUTIOColorSpace::p3:
        return "P3 D65";
    case LUTIOColorSpace::appleLog:
        return "Apple Log";
    }
    return {};
}

// A pill of the collection row; takes drops of `.cube` files where allowed.
class CollectionPill final : public QPushButton {
public:
    CollectionPill(const LUTCollection &collection, bool selected, LUTBrowserView *browser, QWidget *parent)
        : QPushButton(QString::fromStdString(collection.title()).toUpper(), parent),
          collection_(collection), browser_(browser)
    {
        setObjectName("CollectionPill");
        setProperty("collectionId", QString::fromStdString(collection.id()));
        setFlat(true);
        setFont(appFont(12, FontWeight::semibold));
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QString("QPushButton{background:%1;color:%2;border-radius:2px;padding:7px;}")
                          .arg(selected ? accent().name() : kPanelGray.name(), selected ? "black" : "white"));
        setAcceptDrops(collection.kind() == LUTCollection::Kind::user ||
                       collection.kind() == LUTCollection::Kind::folder);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (files(event->mimeData()).empty())
            return;
        targeted_ = true;
        QWidget::update();
        event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent *) override
    {
        targeted_ = false;
        QWidget::update();
    }
    void dropEvent(QDropEvent *event) override
    {
        targeted_ = false;
        QWidget::update();
        if (browser_->dropFiles(collection_, files(event->mimeData())))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void paintEvent(QPaintEvent *event) override
    {
        QPushButton::paintEvent(event);
        if (targeted_) {
            QPainter p(this);
            p.setPen(QPen(accent(), 1));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        }
    }

private:
    static std::vector<fs::path> files(const QMimeData *data)
    {
        std::vector<fs::path> out;
        if (!data || !data->hasUrls())
            return out;
        for (const auto &url : data->urls())
            if (url.isLocalFile() && isCubeFile(url.toLocalFile().toStdString()))
                out.emplace_back(url.toLocalFile().toStdString());
        return out;
    }
    LUTCollection collection_;
    LUTBrowserView *browser_;
    bool targeted_ = false;
};

QPushButton *iconButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet("QPushButton{color:white;border:none;padding:2px 4px;}QPushButton:disabled{color:#777;}");
    return button;
}

// A row that scrolls sideways without scroll bars: the area, its content, the layout.
std::tuple<QScrollArea *, QWidget *, QHBoxLayout *> horizontalRow(QWidget *parent, const char *name, int height,
                                                                  int spacing)
{
    auto *area = new QScrollArea(parent);
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setFixedHeight(height);
    area->setStyleSheet("background:transparent;");
    auto *content = new QWidget;
    auto *layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    area->setWidget(content);
    return {area, content, layout};
}

void clearLayout(QLayout *layout)
{
    while (auto *item = layout->takeAt(0)) {
        if (auto *w = item->widget()) {
            w->setProperty("leaving", true);
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

// A one-line label that ends a text too long for it with "…" instead of cutting it
// off mid-letter; text() stays the whole text, and the layout may make it narrower
// than its text.
class ElidingLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect room = contentsRect();
        style()->drawItemText(&painter, room, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideRight, room.width()), foregroundRole());
    }
};

// The dashed outline that stands in the active-LUT panel's place while no LUT is
// active: a grey rounded rectangle stroked inside its bounds, "Select a LUT" in it.
// It takes no input (what lies under it is disabled anyway).
class NoLUTPlaceholder final : public QWidget
{
public:
    explicit NoLUTPlaceholder(QWidget *parent) : QWidget(parent)
    {
        setObjectName("SelectALUTView");
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    static QString text() { return QStringLiteral("Select a LUT"); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor grey = QColor::fromRgbF(0.4f, 0.4f, 0.4f);
        QPen pen(grey, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({5.0 / 2, 5.0 / 2});  // 5 points on, 5 off (Qt counts in line widths)
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        p.setFont(appFont(20, FontWeight::semibold));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The handle at the top of the sheet: a short rounded bar. A drag on it moves the
// sheet's top; its release lets the sheet settle.
class SheetGrabber final : public QWidget
{
public:
    SheetGrabber(QWidget *parent, std::function<void(bool released, int dy)> dragged)
        : QWidget(parent), dragged_(std::move(dragged))
    {
        setObjectName("LUTSheetGrabber");
        setFixedHeight(16);
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawRoundedRect(QRectF((width() - 36) / 2.0, 5, 36, 5), 2.5, 2.5);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            pressY_ = event->globalPosition().y();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (pressY_)
            dragged_(false, int(std::lround(event->globalPosition().y() - *pressY_)));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!pressY_ || event->button() != Qt::LeftButton)
            return;
        const int dy = int(std::lround(event->globalPosition().y() - *pressY_));
        pressY_.reset();
        dragged_(true, dy);
    }

private:
    std::function<void(bool, int)> dragged_;
    std::optional<double> pressY_;
};

}  // namespace

// --- Card ---

LUTCardView::LUTCardView(DisplayableLUT lut, bool isActive, LUTIOColorSpace videoInput, QWidget *parent)
    : QWidget(parent), lut_(std::move(lut)), isActive_(isActive), videoInput_(videoInput)
{
    setObjectName("LUTCard");
    setFixedSize(110, 110);
    setCursor(Qt::PointingHandCursor);
}

void LUTCardView::setPreview(const QPixmap &preview)
{
    if (preview.isNull())
        return;  // an earlier preview stays
    preview_ = preview;
    QWidget::update();
}

QString LUTCardView::colorSpaceBadgeText(const DisplayableLUT &lut)
{
    QString text = badgeName(lut.inputColorSpace);
    if (lut.outputColorSpace != lut.inputColorSpace && lut.outputColorSpace != LUTIOColorSpace::unspecified)
        text += QString::fromUtf8(" \u2192 ") + badgeName(lut.outputColorSpace);
    return text;
}

bool LUTCardView::showsWarning() const
{
    return lut_.inputColorSpace != LUTIOColorSpace::unspecified && lut_.inputColorSpace != videoInput_;
}

double lutCardAngle(int deviceOrientation)
{
    switch (deviceOrientation) {
    case 2: return M_PI;
    case 3: return M_PI / 2;
    case 4: return -M_PI / 2;
    default: return 0;
    }
}

void LUTCardView::setTurn(double radians)
{
    turn_ = radians;
    update();
}

void LUTCardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (turn_ != 0) {
        // The square card turns about its centre (it stays in its place in the strip).
        turnAboutCentre(p, size(), turn_);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    QPainterPath clip;
    clip.addRoundedRect(rect(), 5, 5);
    p.setClipPath(clip);
    p.fillRect(rect(), QColor::fromRgbF(0.2f, 0.2f, 0.21f));
    const int nameHeight = 22;
    const QRect picture(0, 0, width(), height() - nameHeight);
    if (!preview_.isNull()) {
        const auto scaled = preview_.scaled(picture.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawPixmap(picture, scaled, QRect((scaled.width() - picture.width()) / 2,
                                            (scaled.height() - picture.height()) / 2, picture.width(), picture.height()));
    } else {
        p.setPen(QPen(Qt::white, 1.5));
        p.drawRect(QRectF(picture.center().x() - 12, picture.center().y() - 12, 24, 24));
    }
    const auto badge = colorSpaceBadgeText(lut_);
    if (!badge.isEmpty()) {
        QFont f = font();
        f.setPixelSize(8);
        p.setFont(f);
        const QRectF box(5, 5, QFontMetricsF(f).horizontalAdvance(badge) + 3, 11);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 153));
        p.drawRoundedRect(box, 3, 3);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, badge);
    }
    const QRect nameRow(0, height() - nameHeight, width(), nameHeight);
    p.fillRect(nameRow, kPanelGray);
    QFont nameFont = font();
    nameFont.setPixelSize(12);
    p.setFont(nameFont);
    p.setPen(QColor(170, 170, 170));
    const int warning = showsWarning() ? 17 : 0;
    p.drawText(nameRow.adjusted(5, 0, -5 - warning, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(nameFont).elidedText(lutName(lut_.file), Qt::ElideRight, nameRow.width() - 10 - warning));
    if (warning) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 149, 0));
        const QPointF c(nameRow.right() - 11, nameRow.center().y());
        p.drawPolygon(QPolygonF({c + QPointF(0, -6), c + QPointF(6, 5), c + QPointF(-6, 5)}));
    }
    const double s = 0.15 * std::min(width(), height());
    if (lut_.isFavorite) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent());
        p.drawPolygon(QPolygonF({QPointF(width() - s, 0), QPointF(width(), 0), QPointF(width(), s)}));
    }
    if (isActive_) {
        p.setClipping(false);
        p.setPen(QPen(accent(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 5, 5);
    }
}

void LUTCardView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    pressPosition_ = event->position().toPoint();
}

void LUTCardView::mouseMoveEvent(QMouseEvent *event)
{
    if (!pressed_ || !lut_.isEditable ||
        (event->position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance())
        return;
    pressed_ = false;
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(lut_.file.url().string()))});
    drag->setMimeData(data);
    if (!preview_.isNull())
        drag->setPixmap(preview_.scaled(60, 60, Qt::KeepAspectRatio));
    drag->exec(Qt::MoveAction);
}

void LUTCardView::mouseReleaseEvent(QMouseEvent *event)
{
    if (pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
    pressed_ = false;
}

void LUTCardView::contextMenuEvent(QContextMenuEvent *event) { emit menuRequested(event->globalPos()); }

// --- Browser ---

LUTBrowserView::LUTBrowserView(std::shared_ptr<LUTModel> model, QWidget *parent, bool fixedHeight)
    : QWidget(parent), model_(std::move(model)), fixedHeight_(fixedHeight)
{
    setObjectName("LUTBrowser");
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(15, 0, 15, 15);
    layout_->setSpacing(8);
    grabber_ = new SheetGrabber(this, [this](bool released, int dy) { grabberDragged(released, dy); });
    layout_->addWidget(grabber_);

    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel("LUTs", this);
    title->setStyleSheet("color:white;font-size:17px;");
    auto *importButton = iconButton("ImportLUTs", QString::fromUtf8("\u2913 Import LUTs"), this);
    auto *doneButton = iconButton("CloseLUTBrowser", "Done", this);
    connect(importButton, &QPushButton::clicked, this, &LUTBrowserView::startImport);
    connect(doneButton, &QPushButton::clicked, this, &LUTBrowserView::dismiss);
    titleRow->addWidget(title);
    titleRow->addStretch();
    titleRow->addWidget(importButton);
    titleRow->addWidget(doneButton);
    layout_->addLayout(titleRow);

    QScrollArea *pillScroll = nullptr;
    std::tie(pillScroll, pillRow_, pillLayout_) = horizontalRow(this, "CollectionMenu", 32, 5);
    layout_->addWidget(pillScroll);

    actionBar_ = new QWidget(this);
    actionBar_->setObjectName("CollectionActionMenu");
    actionLayout_ = new QHBoxLayout(actionBar_);
    actionLayout_->setContentsMargins(0, 0, 0, 0);
    actionBar_->setFixedHeight(25);
    layout_->addWidget(actionBar_);

    std::tie(strip_, stripContent_, stripLayout_) = horizontalRow(this, "LUTStrip", 110, 8);
    layout_->addWidget(strip_);

    emptyState_ = new QWidget(this);
    emptyState_->setObjectName("NoLUTsView");
    emptyState_->setFixedHeight(110);
    auto *emptyLayout = new QVBoxLayout(emptyState_);
    emptyTitle_ = new QLabel(emptyState_);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyTitle_->setWordWrap(true);
    emptyTitle_->setStyleSheet("color:white;");
    emptyLayout->addWidget(emptyTitle_);
    emptyButtonsLayout_ = new QHBoxLayout;
    emptyLayout->addLayout(emptyButtonsLayout_);
    layout_->addWidget(emptyState_);

    activePanel_ = new QWidget(this);
    activePanel_->setObjectName("ActiveLUTView");
    activePanel_->setAttribute(Qt::WA_StyledBackground);
    activePanel_->setStyleSheet("#ActiveLUTView{background:#222222;border-radius:10px;}");
    auto *panelLayout = new QVBoxLayout(activePanel_);
    panelLayout->setContentsMargins(15, 10, 15, 10);
    panelLayout->setSpacing(10);
    auto *row1 = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    nameLabel_ = new ElidingLabel(activePanel_);
    nameLabel_->setFont(appFont(15, FontWeight::semibold));
    nameLabel_->setStyleSheet("color:white;");
    intensityLabel_ = new QLabel(activePanel_);
    intensityLabel_->setStyleSheet("color:white;font-size:12px;");
    texts->addWidget(nameLabel_);
    texts->addWidget(intensityLabel_);
    row1->addLayout(texts, 1);
    favoriteButton_ = new LUTIconButton("FavoriteButton", "star", activePanel_);
    recordingButton_ = new LUTIconButton("RecordingModeButton", "film", activePanel_);
    editButton_ = new LUTIconButton("EditLUTButton", "ellipsis.circle", activePanel_);
    clearButton_ = new LUTIconButton("ClearLUTButton", "xmark.circle", activePanel_);
    auto *icons = new QHBoxLayout;
    // 15 between the icons, each 20 wide in its 28-wide button.
    icons->setSpacing(15 - (28 - int(LUTIconButton::kIconSide)));
    for (auto *b : panelIcons())
        icons->addWidget(b);
    row1->addLayout(icons);
    panelLayout->addLayout(row1);
    auto *row2 = new QHBoxLayout;
    slider_ = new SliderView(activePanel_);
    warningButton_ = iconButton("IntensityWarning", "!", activePanel_);
    warningButton_->setStyleSheet("QPushButton{color:#FF9500;border:none;font-weight:bold;}");
    row2->addWidget(slider_, 1);
    row2->addWidget(warningButton_);
    panelLayout->addLayout(row2);
    // The outline takes the panel's place, over it, while no LUT is active.
    auto *panelSlot = new QWidget(this);
    panelSlot->setObjectName("ActiveLUTSlot");
    auto *slotLayout = new QGridLayout(panelSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    activePanel_->setParent(panelSlot);
    slotLayout->addWidget(activePanel_, 0, 0);
    placeholder_ = new NoLUTPlaceholder(panelSlot);
    placeholder_->setFixedHeight(activePanel_->sizeHint().height());
    slotLayout->addWidget(placeholder_, 0, 0);
    placeholder_->hide();
    // With a fixed height the panel sits at the sheet's bottom.
    if (fixedHeight_)
        layout_->addStretch(1);
    layout_->addWidget(panelSlot);

    connect(slider_, &SliderView::percentageChanged, this, [this](float v) { model_->setIntensity(v); });
    connect(favoriteButton_, &QPushButton::clicked, this, [this] {
        if (auto active = model_->activeLUT())
            model_->setFavorite(!active->isFavorite, active->file);
    });
    connect(recordingButton_, &QPushButton::clicked, this, [this] {
        QMenu menu(this);
        menu.setObjectName("RecordingModeMenu");
        auto *baked = menu.addAction("Baked-In");
        auto *display = menu.addAction("Display Only");
        connect(baked, &QAction::triggered, this, [this] { model_->setApplyToRecording(true); });
        connect(display, &QAction::triggered, this, [this] { model_->setApplyToRecording(false); });
        menu.exec(recordingButton_->mapToGlobal(QPoint(0, recordingButton_->height())));
    });
    connect(clearButton_, &QPushButton::clicked, this, [this] { model_->select(std::nullopt); });
    connect(editButton_, &QPushButton::clicked, this, [this] {
        auto active = model_->activeLUT();
        if (!active)
            return;
        QMenu menu(this);
        auto *input = menu.addMenu("Input Color Space Hint");
        auto *output = menu.addMenu("Output Color Space");
        for (auto space : kLUTIOColorSpaceAllCases) {
            auto *in = input->addAction(rowText(space, true));
            in->setCheckable(true);
            in->setChecked(space == active->inputColorSpace);
            connect(in, &QAction::triggered, this, [this, space] { model_->setInputColorSpace(space); });
            auto *out = output->addAction(rowText(space, false));
            out->setCheckable(true);
            out->setChecked(space == active->outputColorSpace);
            connect(out, &QAction::triggered, this, [this, space] { model_->setOutputColorSpace(space); });
        }
        connect(menu.addAction("Rename"), &QAction::triggered, this, [this, lut = *active] { startRename(lut); });
        connect(menu.addAction("Delete"), &QAction::triggered, this,
                [this, file = active->file] { model_->deleteLUT(file); });
        menu.exec(editButton_->mapToGlobal(QPoint(0, editButton_->height())));
    });
    connect(warningButton_, &QPushButton::clicked, this, [this] {
        QMessageBox::warning(this, "Warning",
                             "This LUT performs a color space conversion. Intensity adjustments are not recommended.");
    });

    observation_ = model_->observe([this] {
        // Coalesce a burst of changes into one redraw.
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    rebuild();
}

LUTBrowserView::~LUTBrowserView()
{
    if (orientation_ && orientationToken_)
        orientation_->removeObserver(orientationToken_);
    platform::ui::AnimationRunner::shared().cancel(cardTurnKey(this));
}

void LUTBrowserView::setOrientationManager(OrientationManager *manager)
{
    if (orientation_ && orientationToken_)
        orientation_->removeObserver(orientationToken_);
    orientation_ = manager;
    orientationToken_ = 0;
    if (!manager) {
        turnCards(0, false);
        return;
    }
    QPointer<LUTBrowserView> self = this;
    orientationToken_ = manager->addObserver([self](int orientation) {
        if (self)
            self->turnCards(lutCardAngle(orientation), true);
    });
    turnCards(lutCardAngle(manager->deviceOrientation.load()), false);
}

std::vector<LUTIconButton *> LUTBrowserView::panelIcons() const
{
    return {favoriteButton_, recordingButton_, editButton_, clearButton_};
}

void LUTBrowserView::turnCards(double angle, bool animated)
{
    auto &runner = platform::ui::AnimationRunner::shared();
    const double from = cardAngle_;
    cardAngle_ = angle;
    if (!animated || from == angle) {
        runner.cancel(cardTurnKey(this));
        for (auto *card : cards())
            card->setTurn(angle);
        for (auto *icon : panelIcons())
            icon->setTurn(angle);
        return;
    }
    // Each card and icon from where it is now, ease-in-out over 0.3 s.
    std::vector<std::pair<QPointer<LUTCardView>, double>> starts;
    for (auto *card : cards())
        starts.emplace_back(card, card->turn());
    std::vector<std::pair<QPointer<LUTIconButton>, double>> iconStarts;
    for (auto *icon : panelIcons())
        iconStarts.emplace_back(icon, icon->turn());
    platform::ui::AnimationOptions options;
    options.duration = 0.3;
    options.easing = platform::ui::Curve::easeInOut;
    runner.start(
        options,
        [starts, iconStarts, angle](double v) {
            for (const auto &[card, start] : starts)
                if (card)
                    card->setTurn(start + (angle - start) * v);
            for (const auto &[icon, start] : iconStarts)
                if (icon)
                    icon->setTurn(start + (angle - start) * v);
        },
        {}, cardTurnKey(this));
}

void LUTBrowserView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kBrowserBackground);
}

void LUTBrowserView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        dismiss();
    else
        QWidget::keyPressEvent(event);
}

int LUTBrowserView::detentHeight(LUTSheetDetent detent, int screenHeight)
{
    return detent == LUTSheetDetent::large ? std::max(0, screenHeight - kLargeDetentInset) : screenHeight / 2;
}

std::optional<LUTSheetDetent> LUTBrowserView::settle(LUTSheetDetent from, int dy, int screenHeight)
{
    const int height = detentHeight(from, screenHeight) - dy;
    const int medium = detentHeight(LUTSheetDetent::medium, screenHeight);
    const int large = detentHeight(LUTSheetDetent::large, screenHeight);
    if (height < medium * 0.6)
        return std::nullopt;
    return std::abs(height - medium) <= std::abs(height - large) ? LUTSheetDetent::medium : LUTSheetDetent::large;
}

void LUTBrowserView::setSheetArea(const QRect &area)
{
    sheetArea_ = area;
    layOutSheet();
}

void LUTBrowserView::setDetent(LUTSheetDetent detent)
{
    const bool changed = detent != detent_;
    detent_ = detent;
    layOutSheet();
    if (changed)
        emit detentChanged(detent);
}

void LUTBrowserView::layOutSheet(int dragged)
{
    if (sheetArea_.isEmpty())
        return;
    const int rest = detentHeight(detent_, sheetArea_.height());
    const int height = std::clamp(rest - dragged, 0, detentHeight(LUTSheetDetent::large, sheetArea_.height()));
    setGeometry(sheetArea_.left(), sheetArea_.bottom() + 1 - height, sheetArea_.width(), height);
    raise();
}

void LUTBrowserView::grabberDragged(bool released, int dy)
{
    if (!released)
        return layOutSheet(dy);
    const auto target = settle(detent_, dy, sheetArea_.isEmpty() ? height() : sheetArea_.height());
    if (!target) {
        // Pulled down past the medium height: the sheet closes at the height it rests at.
        layOutSheet();
        dismiss();
        return;
    }
    setDetent(*target);
}

void LUTBrowserView::appear()
{
    model_->refreshCollections(std::nullopt, false);
    model_->prunePreviews();
    layOutSheet();
    show();
    raise();
    setFocus();
}

void LUTBrowserView::dismiss()
{
    model_->settingsProvider().shared().setActiveLUT(model_->storableSettings());
    hide();
    emit closed();
}

void LUTBrowserView::startImport()
{
    if (importDialog_)
        return;
    auto *dialog = new QFileDialog(this, "Import LUTs");
    dialog->setObjectName("ImportLUTsDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter("LUT files (*.cube *.CUBE)");
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList &files) {
        std::vector<fs::path> paths;
        for (const auto &f : files)
            paths.emplace_back(f.toStdString());
        importFiles(paths);
    });
    importDialog_ = dialog;
    fitDialogToWindow(*dialog, this);
    dialog->open();
}

void LUTBrowserView::importFiles(const std::vector<fs::path> &files)
{
    model_->importLUTs(files);
}

bool LUTBrowserView::dropFiles(const LUTCollection &collection, const std::vector<fs::path> &files)
{
    const auto destination = model_->folder(collection);
    const auto &manager = model_->fileManager();
    if (!destination || !manager)
        return false;
    bool any = false;
    std::vector<fs::path> outside;
    for (const auto &file : files) {
        if (!isCubeFile(file))
            continue;
        if (LUTFileManager::relativePath(file, manager->lutDocumentDirectory())) {
            any = model_->move(LUTFile(file), collection) || any;
        } else {
            outside.push_back(file);
            any = true;
        }
    }
    if (!outside.empty()) {
        // Files from elsewhere are copied into the pill's folder, never moved.
        model_->selectCollection(collection, [model = model_, outside] { model->importLUTs(outside); });
    }
    return any;
}

std::vector<LUTCardView *> LUTBrowserView::cards() const
{
    const auto found = stripContent_->findChildren<LUTCardView *>(QString(), Qt::FindDirectChildrenOnly);
    std::vector<LUTCardView *> out;
    for (auto *c : found)
        if (!c->property("leaving").toBool())
            out.push_back(c);
    return out;
}

LUTCardView *LUTBrowserView::card(const LUTFile &file) const
{
    for (auto *c : cards())
        if (c->lut().file == file)
            return c;
    return nullptr;
}

std::vector<QPushButton *> LUTBrowserView::emptyButtons() const
{
    std::vector<QPushButton *> out;
    for (int i = 0; i < emptyButtonsLayout_->count(); ++i)
        if (auto *b = qobject_cast<QPushButton *>(emptyButtonsLayout_->itemAt(i)->widget()))
            out.push_back(b);
    return out;
}

std::vector<QPushButton *> LUTBrowserView::pills() const
{
    std::vector<QPushButton *> out;
    for (int i = 0; i < pillLayout_->count(); ++i)
        if (auto *b = qobject_cast<QPushButton *>(pillLayout_->itemAt(i)->widget()))
            out.push_back(b);
    return out;
}

QString LUTBrowserView::importMessage(std::size_t s, std::size_t f)
{
    QStringList lines;
    if (s > 0)
        lines << QString("Successfully imported %1 LUT%2.").arg(s).arg(s == 1 ? "" : "s");
    if (f > 0)
        lines << QString("%1 LUT%2 could not be imported.").arg(f).arg(f == 1 ? "" : "s");
    return lines.join("\n");
}

QString LUTBrowserView::importFailures(const LUTImportOutcome &outcome)
{
    QStringList lines;
    for (std::size_t i = 0; i < outcome.failed.size(); ++i) {
        const auto name = QString::fromStdString(outcome.failed[i].url().filename().string());
        const auto reason = i < outcome.failureReasons.size() ? QString::fromStdString(outcome.failureReasons[i]) : QString();
        lines << (reason.isEmpty() ? name : name + ": " + reason);
    }
    return lines.join("\n");
}

void LUTBrowserView::rebuild()
{
    rebuildPills();
    rebuildActionBar();
    rebuildCards();
    rebuildEmptyState();
    rebuildPanel();
    showAlerts();
}

void LUTBrowserView::rebuildPills()
{
    clearLayout(pillLayout_);
    const auto current = model_->collectionState().collection.id();
    for (const auto &collection : model_->allCollections()) {
        auto *pill = new CollectionPill(collection, collection.id() == current, this, pillRow_);
        connect(pill, &QPushButton::clicked, this, [this, collection] { model_->setCollection(collection); });
        pillLayout_->addWidget(pill);
    }
    auto *newFolder = new QPushButton("+ FOLDER", pillRow_);
    newFolder->setObjectName("NewFolderButton");
    newFolder->setFont(appFont(12, FontWeight::semibold));
    newFolder->setStyleSheet("QPushButton{color:white;border:1px solid #222222;border-radius:2px;padding:7px;}");
    connect(newFolder, &QPushButton::clicked, this, &LUTBrowserView::startCreateFolder);
    pillLayout_->addWidget(newFolder);
    pillLayout_->addStretch();
}

void LUTBrowserView::rebuildActionBar()
{
    clearLayout(actionLayout_);
    const auto &state = model_->collectionState();
    auto *sort = iconButton("SortSelector", QString::fromStdString(std::string(name(state.sort))) + QString::fromUtf8(" \u2195"),
                            actionBar_);
    connect(sort, &QPushButton::clicked, this, [this, sort] {
        QMenu menu(this);
        for (auto s : kLUTSortAllCases) {
            auto *a = menu.addAction(QString::fromStdString(std::string(name(s))));
            a->setCheckable(true);
            a->setChecked(s == model_->collectionState().sort);
            connect(a, &QAction::triggered, this, [this, s] { model_->setSort(s); });
        }
        menu.exec(sort->mapToGlobal(QPoint(0, sort->height())));
    });
    actionLayout_->addWidget(sort);
    actionLayout_->addStretch();
    const bool matching = state.filter == LUTFilterMode::matchingInputColorSpace;
    auto *filter = iconButton("FilterMenu", matching ? "Filter \u25CF" : "Filter \u25CB", actionBar_);
    connect(filter, &QPushButton::clicked, this, [this, filter] {
        QMenu menu(this);
        for (auto mode : kLUTFilterModeAllCases) {
            auto *a = menu.addAction(mode == LUTFilterMode::all ? "All" : "Matching Video Input");
            a->setCheckable(true);
            a->setChecked(mode == model_->collectionState().filter);
            connect(a, &QAction::triggered, this, [this, mode] { model_->setFilter(mode); });
        }
        menu.exec(filter->mapToGlobal(QPoint(0, filter->height())));
    });
    actionLayout_->addWidget(filter);
    const auto kind = state.collection.kind();
    if (kind == LUTCollection::Kind::user || kind == LUTCollection::Kind::folder) {
        auto *actions = iconButton("FolderActions", QString::fromUtf8("\u22EF"), actionBar_);
        connect(actions, &QPushButton::clicked, this, [this, actions] {
            const auto collection = model_->collectionState().collection;
            QMenu menu(this);
            menu.setObjectName("FolderActionsMenu");
            connect(menu.addAction("Organize in Files"), &QAction::triggered, this,
                    [this, collection] { model_->openInFiles(collection); });
            if (auto folder = collection.lutFolder()) {
                connect(menu.addAction("Rename Folder"), &QAction::triggered, this,
                        [this, folder = *folder] { startRenameFolder(folder); });
                connect(menu.addAction("Delete Folder"), &QAction::triggered, this,
                        [this, folder = *folder] { confirmDeleteFolder(folder, false); });
            }
            menu.exec(actions->mapToGlobal(QPoint(0, actions->height())));
        });
        actionLayout_->addWidget(actions);
    }
}

bool LUTBrowserView::isLoadingPreviews() const
{
    return std::any_of(previewLoading_.begin(), previewLoading_.end(), [](const auto &entry) { return entry.second; });
}

QPixmap LUTBrowserView::previewFor(const DisplayableLUT &lut)
{
    const auto key = lut.id();
    auto it = previews_.find(key);
    const bool known = it != previews_.end();
    if ((!known || lut.imageIsStale) && !previewLoading_[key]) {
        previewLoading_[key] = true;
        QPointer<LUTBrowserView> self(this);
        model_->loadPreview(lut.file, lut.imageIsStale, [self, key, file = lut.file, stale = lut.imageIsStale](auto path) {
            if (!self)
                return;
            self->previewLoading_[key] = false;
            QPixmap pixmap;
            if (path)
                pixmap.load(QString::fromStdString(path->string()));
            if (!pixmap.isNull() || !self->previews_.count(key))
                self->previews_[key] = pixmap;
            if (stale)
                self->model_->updateImageIsStale(false, file);
            if (auto *c = self->card(file))
                c->setPreview(self->previews_[key]);
        });
    }
    return known ? it->second : QPixmap();
}

void LUTBrowserView::rebuildCards()
{
    const auto &state = model_->collectionState();
    const auto &active = model_->activeLUT();
    const int scroll = strip_->horizontalScrollBar()->value();
    clearLayout(stripLayout_);
    for (const auto &lut : state.luts) {
        auto *card = new LUTCardView(lut, active && active->file == lut.file, model_->currentVideoColorSpace(),
                                     stripContent_);
        card->setPreview(previewFor(lut));
        card->setTurn(cardAngle_);
        connect(card, &LUTCardView::tapped, this, [this, lut] { handleTap(lut); });
        connect(card, &LUTCardView::menuRequested, this, [this, lut](QPoint at) {
            QMenu menu(this);
            menu.setObjectName("LUTCardMenu");
            if (lut.isEditable)
                connect(menu.addAction("Rename"), &QAction::triggered, this, [this, lut] { startRename(lut); });
            connect(menu.addAction(lut.isFavorite ? "Unfavorite" : "Favorite"), &QAction::triggered, this,
                    [this, lut] { model_->setFavorite(!lut.isFavorite, lut.file); });
            if (lut.isEditable)
                connect(menu.addAction("Delete"), &QAction::triggered, this,
                        [this, file = lut.file] { model_->deleteLUT(file); });
            menu.exec(at);
        });
        stripLayout_->addWidget(card);
    }
    stripLayout_->addStretch();
    // A new collection, sort or filter starts at the leading end; the same list keeps its place.
    const auto shown = state.collection.id() + std::string(name(state.sort)) + std::string(id(state.filter));
    if (shown == shownCollection_)
        QTimer::singleShot(0, strip_, [strip = QPointer<QScrollArea>(strip_), scroll] {
            if (strip)
                strip->horizontalScrollBar()->setValue(scroll);
        });
    shownCollection_ = shown;
    strip_->setVisible(!state.luts.empty());
}

void LUTBrowserView::rebuildEmptyState()
{
    const auto &state = model_->collectionState();
    emptyState_->setVisible(state.luts.empty());
    clearLayout(emptyButtonsLayout_);
    if (!state.luts.empty())
        return;
    const bool favs = state.collection.kind() == LUTCollection::Kind::favs;
    auto addButton = [this](const QString &objectName, const QString &text, const QString &tint) {
        auto *b = new QPushButton(text, emptyState_);
        b->setObjectName(objectName);
        b->setStyleSheet(QString("QPushButton{color:%1;border:1px solid %1;border-radius:4px;padding:4px 10px;}").arg(tint));
        emptyButtonsLayout_->addWidget(b);
        return b;
    };
    emptyButtonsLayout_->addStretch();
    if (state.filterReturnedNoResults) {
        emptyTitle_->setText("No LUTs matching video input");
        connect(addButton("ResetFilters", "Reset Filters", "white"), &QPushButton::clicked, this,
                [this] { model_->setFilter(LUTFilterMode::all); });
    } else if (favs) {
        emptyTitle_->setText("Tap the star icon on an active LUT to add it to your Favorites collection");
    } else {
        emptyTitle_->setText("No LUTs");
        if (auto folder = state.collection.lutFolder())
            connect(addButton("DeleteEmptyFolder", "Delete Folder", "red"), &QPushButton::clicked, this,
                    [this, folder = *folder] { confirmDeleteFolder(folder, true); });
        if (state.collection.kind() != LUTCollection::Kind::builtIn)
            connect(addButton("ImportCube", "Import .cube", "white"), &QPushButton::clicked, this,
                    &LUTBrowserView::startImport);
    }
    emptyButtonsLayout_->addStretch();
}

void LUTBrowserView::rebuildPanel()
{
    const auto &active = model_->activeLUT();
    // Without a LUT the panel is not drawn and takes no input; with a fixed height the
    // "Select a LUT" outline keeps its place (as high as the panel).
    const bool outline = !active && fixedHeight_;
    activePanel_->setVisible(active.has_value());
    placeholder_->setVisible(outline);
    if (!active) {
        nameLabel_->clear();
        intensityLabel_->setText(QString::number(std::lround(model_->intensity() * 100.0)) + "%");
        return;
    }
    nameLabel_->setText(lutName(active->file));
    intensityLabel_->setText(QString::number(std::lround(model_->intensity() * 100.0)) + "%");
    favoriteButton_->setIconName(active->isFavorite ? "star.fill" : "star");
    favoriteButton_->setToolTip(active->isFavorite ? "Unfavorite" : "Favorite");
    recordingButton_->setIconName(model_->applyToRecording() ? "film" : "film_slash");
    recordingButton_->setToolTip(model_->applyToRecording() ? "Baked-In" : "Display Only");
    editButton_->setVisible(active->isEditable);
    slider_->setPercentage(model_->intensity());
    slider_->setTint(accent());
    const auto in = active->inputColorSpace, out = active->outputColorSpace;
    const bool warn = out != LUTIOColorSpace::unspecified &&
                      (in != LUTIOColorSpace::unspecified ? out != in : out != model_->currentVideoColorSpace());
    warningButton_->setVisible(warn);
}

void LUTBrowserView::showAlerts()
{
    if (alert_)
        return;
    if (model_->didFailToLoadLUT()) {
        alert_ = new QMessageBox(QMessageBox::Warning, "Invalid LUT",
                                 "The selected file may be corrupted or in a format that Fotaro cannot recognize.",
                                 QMessageBox::Ok, this);
        alert_->setObjectName("InvalidLUTAlert");
        alert_->setInformativeText(QString::fromStdString(model_->loadFailureReason()));
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        connect(alert_, &QMessageBox::finished, this, [this] { model_->dismissLoadFailure(); });
        alert_->open();
    } else if (const auto &result = model_->finishedImport()) {
        alert_ = new QMessageBox(QMessageBox::Information, "Import Complete",
                                 importMessage(result->succeeded.size(), result->failed.size()), QMessageBox::Ok,
                                 this);
        alert_->setObjectName("ImportCompleteAlert");
        alert_->setInformativeText(importFailures(*result));
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        connect(alert_, &QMessageBox::finished, this, [this] { model_->dismissImportResult(); });
        alert_->open();
    }
}

void LUTBrowserView::handleTap(const DisplayableLUT &lut)
{
    const auto &active = model_->activeLUT();
    const bool warn = model_->settingsProvider().lutBrowser().showLUTColorSpaceAlerts() && !(active && *active == lut) &&
                      lut.inputColorSpace != LUTIOColorSpace::unspecified &&
                      lut.inputColorSpace != model_->currentVideoColorSpace();
    if (!warn) {
        model_->toggleSelection(lut);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, "Warning",
                                "This LUT is designed for a different color space than the current video feed. "
                                "Results may be unexpected.",
                                QMessageBox::NoButton, this);
    box->setObjectName("ColorSpaceWarning");
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto *anyway = box->addButton("Continue anyway", QMessageBox::AcceptRole);
    auto *never = box->addButton("Continue and don't show this again", QMessageBox::AcceptRole);
    box->addButton("Cancel", QMessageBox::RejectRole);
    connect(box, &QMessageBox::buttonClicked, this, [this, lut, anyway, never](QAbstractButton *button) {
        if (button == never)
            model_->settingsProvider().lutBrowser().setShowLUTColorSpaceAlerts(false);
        if (button == anyway || button == never)
            model_->toggleSelection(lut);
    });
    box->open();
}

void LUTBrowserView::startRename(const DisplayableLUT &lut)
{
    TextAlertState state;
    state.text = lutName(lut.file).toStdString();
    state.onContinue = [model = model_, file = lut.file](const std::string &text) { model->renameLUT(file, text); };
    state.validator = [url = lut.file.url()](const std::string &text) {
        return LUTModel::validateLUTName(text, url) == LUTNameStatus::available;
    };
    showTextAlert(this, std::move(state), "Rename LUT", "Rename");
}

void LUTBrowserView::startRenameFolder(const LUTFolder &folder)
{
    TextAlertState state;
    state.text = folder.displayName();
    state.validator = [model = model_, current = folder.displayName()](const std::string &text) {
        return text == current || model->validateFolderName(text) == FolderNameStatus::available;
    };
    state.onContinue = [model = model_, folder](const std::string &text) { model->renameFolder(folder, text); };
    showTextAlert(this, std::move(state), "Rename Folder", "Rename");
}

void LUTBrowserView::startCreateFolder()
{
    TextAlertState state;
    state.text = model_->nextNewFolderName();
    state.onContinue = [model = model_](const std::string &text) { model->createFolder(text); };
    state.validator = [model = model_](const std::string &text) {
        return model->validateFolderName(text) == FolderNameStatus::available;
    };
    showTextAlert(this, std::move(state), "Create LUT Folder", "Create");
}

void LUTBrowserView::confirmDeleteFolder(const LUTFolder &folder, bool onlyIfEmpty)
{
    auto *box = new QMessageBox(QMessageBox::Warning, "Are you sure?",
                                onlyIfEmpty ? QString()
                                            : QString("All LUTs in this folder will be deleted permanently. This "
                                                      "cannot be undone."),
                                QMessageBox::NoButton, this);
    box->setObjectName("DeleteFolderConfirmation");
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto *remove = box->addButton("Delete Folder", QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, folder, onlyIfEmpty, remove](QAbstractButton *button) {
        if (button == remove)
            model_->deleteFolder(folder, onlyIfEmpty);
    });
    box->open();
}

}  // namespace app
