/*
 * Implements a lens picker around one shared model: a card, a type menu, two series buttons and a
 * filtered list of rows. User input calls a setter on LensBrowserViewModel, which notifies its
 * observers; the card and the browser then refresh themselves from the model, and the browser
 * refreshes its rows. Choosing or removing a lens updates the model first and reports through
 * onCommitLens afterwards. The views hold the model by reference, so it must outlive them.
 */
#include <App/LensScreens/LensBrowser.h>
#include <App/Theme/Buttons.h>

#include <App/Theme/ThemeManager.h>
#include <Platform/UI/FontSize.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <utility>

namespace app {

namespace {

const QColor kNearBlack(9, 9, 11);
constexpr int kListFadeHeight = 60;

// Over the list's last points: the background from clear to whole, so the rows fade
// out; taps go through to the rows beneath.
class ListFade final : public QWidget {
public:
    explicit ListFade(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        QColor clear = kNearBlack;
        clear.setAlpha(0);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(1, kNearBlack);
        painter.fillRect(rect(), gradient);
    }
};
const QColor kDarkGrey(34, 34, 34);
const QColor kLightGrey(236, 237, 242);

QColor accentColor() { return qColor(AppThemeManager::shared().colorTheme().accentColor); }

QPixmap lensIcon(const std::optional<VantorLensSpecification> &lens, const QWidget *on)
{
    return assetImage(iconImage(lens), QSize(32, 32), Qt::white, on->devicePixelRatioF());
}

// Calls `refresh` on the widget after each change of the model, while it exists.
template<typename W>
void follow(LensBrowserViewModel &vm, W *widget)
{
    // Observers cannot be removed from the model, so a destroyed widget's entry stays and does
    // nothing: QPointer turns null with the widget. A raw pointer would be left dangling.
    vm.onChange([view = QPointer<W>(widget)] {
        if (view)
            view->refresh();
    });
}

}  // namespace

// --- Model ---

void LensBrowserViewModel::changed()
{
    // Iterating the member while onChange grows it could invalidate the iterators; an observer
    // added now is first called at the next change.
    const auto observers = observers_;  // an observer may add another
    for (const auto &observer : observers)
        observer();
}

void LensBrowserViewModel::setCurrentLens(std::optional<VantorLensSpecification> lens)
{
    // Observers run even when the new value equals the old one, as in the other setters. The
    // series buttons rely on this to get their checked state back when a click has toggled off the
    // one already chosen.
    currentLens_ = std::move(lens);
    changed();
}

void LensBrowserViewModel::setRecentlyUsedLenses(std::vector<VantorLensSpecification> lenses)
{
    recentlyUsedLenses_ = std::move(lenses);
    changed();
}

void LensBrowserViewModel::setCurrentCategory(VantorLensCategory category)
{
    currentCategory_ = category;
    changed();
}

void LensBrowserViewModel::setCurrentLensSeries(VantorLensSeries series)
{
    currentLensSeries_ = series;
    changed();
}

std::vector<VantorLensSpecification>
LensBrowserViewModel::filteredLenses(const std::vector<VantorLensSpecification> &lenses) const
{
    std::vector<VantorLensSpecification> out;
    // The all type waives only the category test; the series must match in either case. With macro
    // and ySeries chosen, a wSeries macro lens is left out.
    for (const auto &lens : lenses)
        if ((currentCategory_ == VantorLensCategory::all || lens.category == currentCategory_) &&
            lens.series == currentLensSeries_)
            out.push_back(lens);
    return out;
}

std::string categoryTitle(VantorLensCategory category)
{
    switch (category) {
    case VantorLensCategory::all: return "All";
    case VantorLensCategory::wide: return "Wide";
    case VantorLensCategory::tele: return "Tele";
    case VantorLensCategory::macro: return "Macro";
    case VantorLensCategory::fisheye: return "Fisheye";
    case VantorLensCategory::anamorphic: return "Anamorphic";
    }
    return "";
}

std::string lensSubtitle(const VantorLensSpecification &lens)
{
    std::vector<std::string> parts;
    if (lens.specs.focalLength)
        parts.push_back(fmt::format("{}mm", *lens.specs.focalLength));
    if (lens.specs.magnification)
        parts.push_back(fmt::format("{}x", *lens.specs.magnification));
    if (lens.category == VantorLensCategory::fisheye)
        parts.emplace_back("Enables distortion correction");
    if (lens.category == VantorLensCategory::anamorphic)
        parts.emplace_back("Enables de-squeeze");
    return fmt::format("{}", fmt::join(parts, " \u2022 "));
}

// --- Card ---

CurrentLensView::CurrentLensView(LensBrowserViewModel &vm, QWidget *parent) : QWidget(parent), vm_(vm)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    icon_ = new QLabel(this);
    icon_->setFixedSize(32, 32);
    name_ = new QLabel(this);
    name_->setStyleSheet("color: white;");
    name_->setWordWrap(false);
    remove_ = new QPushButton(this);
    remove_->setFlat(true);
    remove_->setToolTip("Remove lens");
    QPixmap exit = assetImage("ico_gallery_exit", QSize(20, 20));
    // Without the asset the button would be an empty flat area, so a cross character takes its
    // place.
    if (exit.isNull())
        remove_->setText("\u2715");
    else
        remove_->setIcon(QIcon(exit));
    row->addWidget(icon_);
    row->addWidget(name_, 1);
    row->addWidget(remove_);
    connect(remove_, &QPushButton::clicked, this, &CurrentLensView::removeLens);
    follow(vm_, this);
    refresh();
}

void CurrentLensView::refresh()
{
    const auto lens = vm_.currentLens();
    icon_->setPixmap(lensIcon(lens, this));
    name_->setText(QString::fromStdString(lens ? displayNameWithSeries(*lens) : "No lens selected"));
    remove_->setVisible(lens.has_value());
    outline_ = lens ? accentColor() : kLightGrey;
    fitName();
    update();
}

void CurrentLensView::fitName()
{
    // One line, shrinking down to half size before the text is cut.
    QFont font = name_->font();
    // The base is the widget's own font, not the label's, which an earlier call may have shrunk;
    // starting from that one would never let the name grow back.
    const double base = QWidget::font().pointSizeF();
    const double available = std::max(1, name_->width());
    nameScale_ = 1.0;
    // Tries 1.0, 0.95, 0.90 and so on. A name 120 wide at full size with 100 available measures
    // about 102 at 0.85 and 96 at 0.80, so 0.80 is taken.
    for (; nameScale_ > 0.5; nameScale_ -= 0.05) {
        font.setPointSizeF(base * nameScale_);  // the widget's own size, already Qt's
        if (QFontMetricsF(font).horizontalAdvance(name_->text()) <= available)
            break;
    }
    // A loop that ran out can leave the scale below a half, so it is clamped before use.
    nameScale_ = std::max(nameScale_, 0.5);
    font.setPointSizeF(base * nameScale_);  // the widget's own size, already Qt's
    name_->setFont(font);
}

void CurrentLensView::removeLens()
{
    // The model is cleared first, so the views already show no lens when onRemoveLens runs.
    vm_.setCurrentLens(std::nullopt);
    if (onRemoveLens)
        onRemoveLens();
}

void CurrentLensView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitName();
}

void CurrentLensView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by half the 1.5 pen width, so the stroke is not clipped at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
    painter.setPen(QPen(outline_, 1.5));
    painter.drawPath(path);
}

// --- Rows ---

LensRowView::LensRowView(LensBrowserViewModel &vm, VantorLensSpecification lens, QWidget *parent)
    : QWidget(parent), vm_(vm), lens_(std::move(lens))
{
    // The name limits the style rule to the row itself, and WA_StyledBackground makes a QWidget
    // subclass paint its style-sheet background.
    setObjectName("lensRow");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString("#lensRow { background: %1; border-radius: 5px; }").arg(kDarkGrey.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setFixedSize(32, 32);
    icon->setPixmap(lensIcon(lens_, this));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    name_ = new QLabel(QString::fromStdString(lens_.name), this);
    name_->setStyleSheet("color: white;");
    subtitle_ = new QLabel(QString::fromStdString(lensSubtitle(lens_)), this);
    QFont detail = subtitle_->font();
    platform::ui::setLayoutPointSize(detail, 15);
    subtitle_->setFont(detail);
    subtitle_->setStyleSheet("color: grey;");
    texts->addWidget(name_);
    texts->addWidget(subtitle_);
    check_ = new QLabel("\u2713", this);
    check_->setStyleSheet(QString("color: %1;").arg(accentColor().name()));
    row->addWidget(icon);
    row->addLayout(texts, 1);
    row->addWidget(check_);
    // The row does not follow the model itself; LensBrowserView::refresh updates it, so rebuilding
    // the list adds no observers.
    refresh();
}

bool LensRowView::showsCheckmark() const
{
    const auto current = vm_.currentLens();
    return current && current->sku == lens_.sku;
}

void LensRowView::refresh() { check_->setVisible(showsCheckmark()); }

void LensRowView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The list's selectLens: the lens becomes current, then the choice is passed on.
        vm_.setCurrentLens(lens_);
        if (onTap)
            onTap(lens_);
    }
    QWidget::mouseReleaseEvent(event);
}

// --- Browser ---

LensBrowserView::LensBrowserView(LensBrowserViewModel &vm, QWidget *parent) : QWidget(parent), vm_(vm)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kNearBlack);
    setPalette(palette);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 0);
    card_ = new CurrentLensView(vm_, this);
    // The card has already cleared the model; this only passes the removal on as an empty choice.
    card_->onRemoveLens = [this] {
        if (onCommitLens)
            onCommitLens(std::nullopt);
    };
    stack->addWidget(card_);

    auto *typeRow = new QHBoxLayout;
    auto *typeLabel = new QLabel("Lens Type", this);
    typeLabel->setStyleSheet("color: white;");
    typeMenu_ = new QComboBox(this);
    typeMenu_->setAccessibleName("Lens type");
    // The category is stored with each entry as an int, so refresh and the activated handler work
    // by value and not by menu position.
    for (const auto category : kVantorLensCategoryAllCases)
        typeMenu_->addItem(QString::fromStdString(categoryTitle(category)), int(category));
    typeRow->addWidget(typeLabel);
    typeRow->addSpacing(10);
    typeRow->addStretch();
    typeRow->addWidget(typeMenu_);
    stack->addLayout(typeRow);

    auto *seriesRow = new QHBoxLayout;
    auto *seriesLabel = new QLabel("Interface", this);
    seriesLabel->setStyleSheet("color: white;");
    ySeries_ = new QPushButton("Y-Series", this);
    wSeries_ = new QPushButton("W-Series", this);
    seriesRow->addWidget(seriesLabel);
    seriesRow->addSpacing(10);
    seriesRow->addStretch();
    // Two segments on the dark screen: the chosen one on the accent, the other white on
    // dark grey (the platform's light button face would hide its white text).
    for (auto *segment : {ySeries_, wSeries_}) {
        segment->setCheckable(true);
        styleSegmentButton(*segment);
        seriesRow->addWidget(segment);
    }
    stack->addLayout(seriesRow);

    auto *scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(5);
    scroll->setWidget(list_);
    stack->addWidget(scroll, 1);
    // Kept out of the layout so it can overlap the list; placeFade positions it.
    fade_ = new ListFade(this);

    // activated and clicked are not emitted by setCurrentIndex or setChecked, so refresh can write
    // to the controls without setting off another model change.
    connect(typeMenu_, &QComboBox::activated, this, [this](int index) {
        vm_.setCurrentCategory(VantorLensCategory(typeMenu_->itemData(index).toInt()));
    });
    connect(ySeries_, &QPushButton::clicked, this, [this] { vm_.setCurrentLensSeries(VantorLensSeries::ySeries); });
    connect(wSeries_, &QPushButton::clicked, this, [this] { vm_.setCurrentLensSeries(VantorLensSeries::wSeries); });
    // Comes last, because refresh uses the menu, the buttons and the list made above.
    follow(vm_, this);
    refresh();
}

void LensBrowserView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeFade();
    // exchange returns the old flag, so the first show goes on and later ones keep the user's
    // scroll position.
    if (std::exchange(scrolledToCurrent_, true))
        return;
    // After the rows have their places.
    QTimer::singleShot(0, this, &LensBrowserView::scrollToCurrentLens);
}

void LensBrowserView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFade();
}

void LensBrowserView::placeFade()
{
    const QRect list = scroll_->geometry();
    // QRect::bottom() is top + height - 1, hence the + 1. A list at top 150 with height 400 has
    // bottom 549, so the strip starts at 490 and ends with the list.
    fade_->setGeometry(list.left(), list.bottom() + 1 - kListFadeHeight, list.width(), kListFadeHeight);
    fade_->raise();
}

void LensBrowserView::scrollToCurrentLens()
{
    const auto current = vm_.currentLens();
    if (!current)
        return;
    // A current lens that the filter hides matches no row, and the list stays where it is.
    for (auto *row : rows_)
        if (row->lens().sku == current->sku) {
            // Forces pending layout work, as the row's top means nothing before it has been
            // placed. Row positions are relative to list_, which makes the top usable as the
            // scroll value.
            list_->layout()->activate();
            scroll_->verticalScrollBar()->setValue(row->geometry().top());
            return;
        }
}

QPushButton *LensBrowserView::seriesSegment(VantorLensSeries series) const
{
    return series == VantorLensSeries::ySeries ? ySeries_ : wSeries_;
}

void LensBrowserView::refresh()
{
    typeMenu_->setCurrentIndex(typeMenu_->findData(int(vm_.currentCategory())));
    ySeries_->setChecked(vm_.currentLensSeries() == VantorLensSeries::ySeries);
    wSeries_->setChecked(vm_.currentLensSeries() == VantorLensSeries::wSeries);
    // built_ forces the first build, since the initial shown values could happen to equal the
    // model's. A change of lens alone keeps the rows and so the scroll position.
    if (!built_ || shownCategory_ != vm_.currentCategory() || shownSeries_ != vm_.currentLensSeries())
        rebuildRows();
    for (auto *row : rows_)
        row->refresh();
}

void LensBrowserView::rebuildRows()
{
    built_ = true;
    shownCategory_ = vm_.currentCategory();
    shownSeries_ = vm_.currentLensSeries();
    // deleteLater, because onCommitLens can change the type or series and lead here from within a
    // row's own mouse handler; deleting at once would destroy the row still running it.
    for (auto *row : rows_)
        row->deleteLater();
    rows_.clear();
    // Takes out spacers and row items alike; deleting a layout item does not delete its widget.
    while (auto *item = listLayout_->takeAt(0))
        delete item;
    for (const auto &lens : vm_.filteredLenses(allVantorLenses())) {
        auto *row = new LensRowView(vm_, lens, list_);
        // The rows are descendants of this view and die with it, so the captured pointer stays
        // valid. The tapped row has already set the model before this runs.
        row->onTap = [this](const VantorLensSpecification &chosen) {
            if (onCommitLens)
                onCommitLens(chosen);
        };
        listLayout_->addWidget(row);
        rows_.push_back(row);
    }
    listLayout_->addSpacing(20);  // the last lens scrolls clear of the fade
    listLayout_->addStretch();
}

VantorLensButton::VantorLensButton() : CircularButton(nullptr) { setObjectName("vantorLensButton"); }

}  // namespace app
