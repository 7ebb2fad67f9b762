/*
 * Shows the photo library as a grid of square cells, with filter tabs that give way to share,
 * favourite and delete buttons in select mode, and opens an item as a short-lived peek or a full
 * preview. User actions go to the presenter, whose signals come back to update the bars, while new
 * library contents enter through the apply methods into the grid model. The presenter owns the
 * selection, and the grid view's own selection is just a copy of it, renewed after changes. A
 * preview closes in a fixed order: the grid is brought back and laid out, the target cell is
 * measured, the zoom runs, and the pager goes. Code that creates the screen sets its public fields
 * before the first show, because the show handler reads them.
 */
#include <App/Gallery/GalleryViewController.h>
#include <App/Theme/Buttons.h>
#include <App/Theme/ModalPresentation.h>
#include <App/Preview/ImagePageViewController.h>
#include <App/TimelapseExport/TimelapseExportScreen.h>

#include <App/Analytics/Analytics.h>
#include <App/GalleryResources/PhotoExporting.h>
#include <App/Metadata/AssetURLFactory.h>
#include <App/Logging/OSLogging.h>
#include <App/MediaStorage/MediaRecovery.h>
#include <App/Services/OutsideServices.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Share/Share.h>
#include <Platform/UI/Animation.h>
#include <Platform/UI/MainThread.h>

#include <QDialog>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include <unistd.h>

namespace app {

namespace photos = platform::photos;

namespace {

// The grid's style sheet repeats this colour as rgb(9, 9, 11), so the two have to be changed
// together.
const QColor kBackground(9, 9, 11);
// A tab's padding around its title.
constexpr int kTabPaddingX = 2, kTabPaddingY = 6;

// The grid: n cells and n - 1 one-point gaps fill its width, so the last column's
// gap lies one point past its right edge (a list view wraps a row that would touch
// the edge).
class GridView final : public QListView {
public:
    // The negative right margin makes the viewport one point wider than the view. With 390 points
    // and three columns, layOutGrid makes 130-point steps that end exactly at 390; in a viewport
    // of 391 the third cell no longer touches the edge and stays on its row.
    explicit GridView(QWidget *parent) : QListView(parent) { setViewportMargins(0, 0, -1, 0); }
};

// The accent colour is written into the style sheet as text when the button is built, so a button
// keeps the accent it was made with until its sheet is set again.
QPushButton *barButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet("QPushButton { color: white; border: none; padding: 6px 10px; font-size: 13px; }"
                     "QPushButton:checked { color: " + currentAccent().name() + "; }"
                     "QPushButton:disabled { color: #666; }");
    return b;
}

// The navigation bar's text buttons (SELECT / DONE, CLEAR): the shared text button in
// the bar's white, dimmed while disabled. "done" style shows the title in bold.
QPushButton *textBarButton(const QString &text, bool doneStyle, QWidget *parent)
{
    auto *b = new TextualNavigationBarButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet("QPushButton { color: white; border: none; padding: 6px 10px; }"
                     "QPushButton:disabled { color: #666; }");
    // The weight is set on the widget's font and left out of the sheet, since a font given in a
    // style sheet would win over setFont. enterSelectMode relies on this when it switches the
    // weight later.
    QFont font = b->font();
    font.setBold(doneStyle);
    b->setFont(font);
    return b;
}

}  // namespace

// --- cells ----------------------------------------------------------------------------

QSize GalleryCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // This is the picture's square alone. The one-point gap comes from the grid size that
    // layOutGrid sets, which is one larger than side_, so both values have to be set together.
    return {side_, side_};
}

void GalleryCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view paints its cells with one painter, so both ways out of this method restore the pen,
    // brush, font and render hints; otherwise one cell's settings would leak into the next.
    painter->save();
    const QRect cell = option.rect;
    // While a closing preview flies back to its cell, the cell itself is painted black so that the
    // picture isn't seen twice. An empty hidden_ means that no cell is hidden, and it is tested
    // first so that an item without an identifier can't match it.
    if (!hidden_.empty() && index.data(GalleryGridModel::IdentifierRole).toString().toStdString() == hidden_) {
        painter->fillRect(cell, Qt::black);
        painter->restore();
        return;
    }
    // This grey stays visible as the placeholder while the model has no thumbnail for the item.
    painter->fillRect(cell, QColor(30, 30, 34));
    const auto image = index.data(GalleryGridModel::ThumbnailRole).value<QImage>();
    if (!image.isNull()) {
        // Aspect fill: the middle of the picture with the cell's shape.
        const double scale = std::max(double(cell.width()) / image.width(), double(cell.height()) / image.height());
        // The cell's size is turned back into picture pixels to find the part to draw. A 400 x 300
        // picture in a 100 x 100 cell has a scale of max(0.25, 0.333) = 0.333, so 300 x 300 pixels
        // are shown, starting at x = 50 and y = 0.
        const QSizeF shown(cell.width() / scale, cell.height() / scale);
        const QRectF source((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
                            shown.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(QRectF(cell), image, source);
    }
    QFont small = painter->font();
    // Text and padding grow with the cell but have lower limits that keep them readable in small
    // cells. A cell of 129 points gets a 12-pixel font and a padding of 5.
    small.setPixelSize(std::max(9, cell.height() / 10));
    small.setBold(true);
    painter->setFont(small);
    const int pad = std::max(3, cell.width() / 24);
    // The duration is drawn twice, first in translucent black one point down and right, so that
    // the white text can be read on a bright picture. A video without a duration text gets a play
    // sign in the same corner.
    if (const auto duration = index.data(GalleryGridModel::DurationTextRole).toString(); !duration.isEmpty()) {
        const QRect r = cell.adjusted(pad, pad, -pad, -pad);
        painter->setPen(QColor(0, 0, 0, 160));
        painter->drawText(r.translated(1, 1), Qt::AlignRight | Qt::AlignBottom, duration);
        painter->setPen(Qt::white);
        painter->drawText(r, Qt::AlignRight | Qt::AlignBottom, duration);
    } else if (index.data(GalleryGridModel::IsVideoRole).toBool()) {
        painter->setPen(Qt::white);
        painter->drawText(cell.adjusted(pad, pad, -pad, -pad), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("▶"));
    }
    if (const auto overlay = index.data(GalleryGridModel::FormatOverlayRole).toString(); !overlay.isEmpty()) {
        const QFontMetrics fm(small);
        const QRect badge(cell.left() + pad, cell.top() + pad, fm.horizontalAdvance(overlay) + 8, fm.height() + 2);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 170));
        painter->drawRoundedRect(badge, 3, 3);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, overlay);
    }
    if (index.data(GalleryGridModel::IsFavoriteRole).toBool()) {
        // White with a dark outline: seen on a white picture as on a dark one.
        const QFontMetrics fm(small);
        const QString heart = QStringLiteral("♥");
        QPainterPath mark;
        // addText places the text by its baseline, so the descent is taken off as well to keep the
        // whole glyph above the padding. The heart is a path rather than text because its outline
        // needs a pen of its own.
        mark.addText(QPointF(cell.left() + pad, cell.bottom() - pad - fm.descent()), small, heart);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QColor(0, 0, 0, 170), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::white);
        painter->drawPath(mark);
    }
    // The circle is drawn for selected and unselected cells alike, to show that a tap now selects.
    // Whether a cell is selected comes from the view's selection, which syncSelection keeps equal
    // to the presenter's.
    if (selectMode_) {
        const bool selected = option.state & QStyle::State_Selected;
        const int d = std::max(14, cell.width() / 6);
        const QRectF mark(cell.right() - pad - d, cell.top() + pad, d, d);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Qt::white, 1.5));
        painter->setBrush(selected ? currentAccent() : QColor(0, 0, 0, 80));
        painter->drawEllipse(mark);
        if (selected) {
            QPainterPath tick;
            // The tick's corners are fractions of the circle's diameter, so it scales with the
            // cell. With d = 21 it starts 5.67 points from the left and 10.92 from the top of the
            // circle.
            tick.moveTo(mark.left() + d * 0.27, mark.top() + d * 0.52);
            tick.lineTo(mark.left() + d * 0.44, mark.top() + d * 0.68);
            tick.lineTo(mark.left() + d * 0.74, mark.top() + d * 0.34);
            painter->setPen(QPen(Qt::white, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
            painter->setPen(QPen(currentAccent(), 3));
            // The inset of 1.5 is half the pen's width of 3, which keeps the whole frame inside
            // the cell; a frame on the cell's edge would be painted half outside it.
            painter->drawRect(QRectF(cell).adjusted(1.5, 1.5, -1.5, -1.5));
        }
    }
    painter->restore();
}

// --- the screen -------------------------------------------------------------------------

GalleryViewController::GalleryViewController(std::shared_ptr<PhotosModel> photos, QWidget *parent)
    : QWidget(parent), photos_(std::move(photos))
{
    setObjectName("GalleryViewController");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);

    // The presenter and the grid model work on the same photos object. It may be null: this class
    // tests it before calling it.
    presenter_ = new GalleryPresenter(this, photos_);
    model_ = new GalleryGridModel(photos_, this);
    delegate_ = new GalleryCellDelegate(this);

    // The screen's own views, the presenting view of the preview's modal presentation
    // (removed while the preview covers it); this widget is the container of both.
    content_ = new QWidget(this);
    content_->setObjectName("GalleryContent");
    auto *column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The layout imposes no size on content_. Its geometry comes from resizeEvent, which gives it
    // the whole screen.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    // Navigation bar.
    auto *nav = new QWidget(this);
    nav->setObjectName("GalleryNavigationBar");
    nav->setFixedHeight(44);
    auto *navRow = new QHBoxLayout(nav);
    navRow->setContentsMargins(4, 0, 4, 0);
    close_ = barButton(QStringLiteral("✕"), nav);
    close_->setObjectName("ico_gallery_exit");
    close_->setAccessibleName("Close");
    clear_ = textBarButton("CLEAR", true, nav);
    // CLEAR and the close button share the left end of the bar; enterSelectMode swaps them so that
    // one of the two is shown.
    clear_->hide();
    title_ = new QLabel("Camera Roll", nav);
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet("color: white; font-size: 17px;");
    selectButton_ = textBarButton("SELECT", false, nav);
    navRow->addWidget(close_);
    navRow->addWidget(clear_);
    navRow->addWidget(title_, 1);
    navRow->addWidget(selectButton_);
    column->addWidget(nav);

    // Widgets created with the screen as parent move to content_ when the column takes them in, so
    // they leave and return with the grid when a preview is presented.
    failure_ = new QLabel(this);
    failure_->setObjectName("GalleryFailure");
    failure_->setWordWrap(true);
    failure_->setStyleSheet("background: #5a1d1d; color: white; padding: 6px;");
    failure_->hide();
    column->addWidget(failure_);

    // A library that can only be read (a read-only folder or disk) is shown, not changed.
    readOnly_ = new QLabel("This library can only be read: photos cannot be deleted or marked as favourites.", this);
    readOnly_->setObjectName("GalleryReadOnly");
    readOnly_->setWordWrap(true);
    readOnly_->setStyleSheet("background: #3a3a3c; color: white; padding: 6px;");
    column->addWidget(readOnly_);
    // A missing photos object or library doesn't count as read-only. The value is read once, while
    // the screen is built.
    const bool readOnly = photos_ && photos_->library() && photos_->library()->isReadOnly();
    readOnly_->setVisible(readOnly);
    selectButton_->setVisible(!readOnly);
    if (readOnly)
        OSLogging::ui().info("The gallery shows a library that can only be read: select, delete and favourite are off");

    // Grid.
    grid_ = new GridView(this);
    grid_->setObjectName("GalleryGrid");
    grid_->setViewMode(QListView::IconMode);
    grid_->setFlow(QListView::LeftToRight);
    grid_->setWrapping(true);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    // Cells have one common size, which lets the view measure a single item instead of asking the
    // delegate for each row of a large library.
    grid_->setUniformItemSizes(true);
    grid_->setSpacing(0);
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As on the phone, the scroll indicator takes no width: three cells fill a row.
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view starts without any selection of its own, so a plain tap can open an item without
    // marking it. enterSelectMode switches this to multiple selection and back.
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setStyleSheet("QListView { background: rgb(9, 9, 11); }");
    // A view takes ownership of neither its delegate nor its model; both live as children of this
    // screen.
    grid_->setItemDelegate(delegate_);
    grid_->setModel(model_);
    column->addWidget(grid_, 1);

    // The label stays out of the column, so it remains a child of the screen and floats above the
    // contents. As no layout places it, showActivity does.
    activity_ = new QLabel("Loading…", this);
    activity_->setObjectName("GalleryActivity");
    activity_->setStyleSheet("color: white; background: rgba(0,0,0,140); padding: 8px; border-radius: 6px;");
    activity_->hide();

    // Tab bar and select tool bar share the bottom.
    tabBar_ = new QWidget(this);
    tabBar_->setObjectName("GalleryTabBar");
    tabBar_->setFixedHeight(49);
    auto *tabs = new QHBoxLayout(tabBar_);
    tabs->setContentsMargins(15, 0, 15, 0);
    for (auto mode : {GalleryFilterMode::cameraRoll, GalleryFilterMode::videos, GalleryFilterMode::favorites,
                      GalleryFilterMode::timelapses}) {
        auto *b = barButton(QString::fromStdString(tabText(mode)), tabBar_);
        b->setCheckable(true);
        // Exclusive among siblings: checking one tab unchecks the others, as they share tabBar_ as
        // their parent. Tabs moved to different parents would lose this.
        b->setAutoExclusive(true);
        // The font is the widget's own (fitTabTitles), not the sheet's.
        b->setStyleSheet(QString("QPushButton { color: white; border: none; padding: %1px %2px; }"
                                 "QPushButton:checked { color: %3; }")
                             .arg(kTabPaddingY)
                             .arg(kTabPaddingX)
                             .arg(currentAccent().name()));
        // Four equal shares of the bar, however narrow the window.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        tabs->addWidget(b, 1);
        tabs_[mode] = b;
        connect(b, &QPushButton::clicked, this, [this, mode] { presenter_->setCurrentFilterMode(mode); });
    }
    tabs_[GalleryFilterMode::cameraRoll]->setChecked(true);
    tabBar_->installEventFilter(this);
    // The tabs have no final widths yet. This call gives them a first font, and the event filter
    // installed just above fits them again whenever the bar is resized.
    fitTabTitles();

    selectBar_ = new QWidget(this);
    selectBar_->setObjectName("SelectTabBar");
    selectBar_->setFixedHeight(49);
    auto *actions = new QHBoxLayout(selectBar_);
    share_ = barButton("Share", selectBar_);
    share_->setObjectName("ico_gallery_share");
    favorite_ = barButton(QStringLiteral("♥ Favorite"), selectBar_);
    favorite_->setObjectName("ico_gallery_favorite");
    delete_ = barButton("Delete", selectBar_);
    delete_->setObjectName("ico_gallery_trash");
    actions->addWidget(share_);
    actions->addStretch(1);
    actions->addWidget(favorite_);
    actions->addStretch(1);
    actions->addWidget(delete_);
    selectBar_->hide();
    // The two bars share the bottom: in select mode the select bar fades in over the tabs.
    auto *bottom = new QWidget(this);
    bottom->setFixedHeight(49);
    auto *bars = new QStackedLayout(bottom);
    // Both bars must be able to show at once for one to fade in over the other, which the default
    // mode of a stacked layout, with one visible page, would not allow.
    bars->setStackingMode(QStackedLayout::StackAll);
    bars->addWidget(tabBar_);
    bars->addWidget(selectBar_);
    // Adding a widget to the stack may show it, so the select bar is hidden again and the tabs are
    // put on top. enterSelectMode reads these hidden states to tell whether there is anything to
    // fade.
    selectBar_->hide();
    tabBar_->show();
    tabBar_->raise();
    column->addWidget(bottom);
    selectBar_->installEventFilter(this);

    // Scrolling asks for small pictures; a rest of 150 ms asks the visible cells again at full quality.
    restTimer_ = new QTimer(this);
    restTimer_->setSingleShot(true);
    restTimer_->setInterval(150);
    connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Scrolling is reported to the model at the first change only, while the timer starts
        // afresh at each one, so the 150 ms count from the last movement.
        if (!model_->scrolling())
            model_->setScrolling(true);
        restTimer_->start();
    });
    connect(restTimer_, &QTimer::timeout, this, &GalleryViewController::scrollingStopped);
    prefetchTimer_ = new QTimer(this);
    prefetchTimer_->setSingleShot(true);
    // With an interval of zero the prefetch runs once the event loop is reached again. A burst of
    // scroll, range and model signals thus ends in one prefetch, made after the layout has
    // settled.
    prefetchTimer_->setInterval(0);
    connect(prefetchTimer_, &QTimer::timeout, this, &GalleryViewController::prefetchAhead);
    const auto schedulePrefetch = [this] { prefetchTimer_->start(); };
    connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, schedulePrefetch);
    connect(grid_->verticalScrollBar(), &QScrollBar::rangeChanged, this, schedulePrefetch);
    connect(model_, &QAbstractItemModel::rowsInserted, this, schedulePrefetch);
    connect(model_, &QAbstractItemModel::modelReset, this, schedulePrefetch);

    connect(close_, &QPushButton::clicked, this, [this] {
        if (auto reporter = OutsideServices::crashReporter())
            reporter->log("To Camera from Gallery button tapped");
        dismiss();
    });
    // The same button enters and leaves select mode, so it passes no wanted state.
    connect(selectButton_, &QPushButton::clicked, this, [this] { presenter_->setSelectMode(std::nullopt); });
    connect(clear_, &QPushButton::clicked, this, [this] { presenter_->clearSelection(); });
    connect(delete_, &QPushButton::clicked, this, [this] { presenter_->deleteSelected(); });
    connect(favorite_, &QPushButton::clicked, this, [this] { presenter_->toggleFavorite(); });
    connect(share_, &QPushButton::clicked, this, &GalleryViewController::shareSelected);
    connect(presenter_, &GalleryPresenter::selectModeChanged, this, [this](bool on) { enterSelectMode(on); });
    connect(presenter_, &GalleryPresenter::selectionChanged, this, [this] {
        const bool any = !presenter_->selectedIdentifiers().empty();
        share_->setEnabled(any);
        favorite_->setEnabled(any);
        delete_->setEnabled(any);
    });
    connect(presenter_, &GalleryPresenter::failureChanged, this, [this](const QString &text) {
        failure_->setText(text);
        failure_->setVisible(!text.isEmpty());
    });
    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    // A press on a cell can run two timers side by side: after 300 ms this one selects the item,
    // and after kPeekDelayMs the other turns the hold into a peek. beginPeek takes back what this
    // one did.
    longPress_->setInterval(300);
    peekTimer_ = new QTimer(this);
    peekTimer_->setSingleShot(true);
    peekTimer_->setInterval(kPeekDelayMs);
    connect(peekTimer_, &QTimer::timeout, this, &GalleryViewController::beginPeek);
    connect(grid_, &QListView::pressed, this, [this](const QModelIndex &index) {
        pressedIndex_ = index;
        longPressed_ = false;
        longPress_->start();
        // The mode is noted at the press because the long press may switch it on before the peek
        // starts. beginPeek then knows whether select mode came from this very press or was on
        // already.
        selectModeBeforePress_ = presenter_->selectMode();
        if (!selectModeBeforePress_ && !preview_)
            peekTimer_->start();
    });
    connect(longPress_, &QTimer::timeout, this, [this] {
        // The click handler stops this timer, but a release away from the pressed cell sends no
        // click, and a press can come from another button. Checking the left button when the timer
        // fires covers both cases.
        if (!pressedIndex_.isValid() || !(QGuiApplication::mouseButtons() & Qt::LeftButton))
            return;
        longPressed_ = true;
        const auto id = pressedIndex_.data(GalleryGridModel::IdentifierRole).toString().toStdString();
        presenter_->setSelectMode(true);
        presenter_->select(id, true);
        syncSelection();
    });
    connect(grid_, &QListView::clicked, this, [this](const QModelIndex &index) {
        longPress_->stop();
        // Letting go after a hold also counts as a click. Without this check it would at once
        // deselect the item the hold had selected, or open a preview behind a finished peek. The
        // flag is cleared as it is read, so the next tap works as usual.
        if (std::exchange(longPressed_, false))
            return;
        if (!presenter_->selectMode())
            return openPreview(index.row());
        const auto id = index.data(GalleryGridModel::IdentifierRole).toString().toStdString();
        presenter_->select(id, !presenter_->selectedIdentifiers().contains(id));
        // In multiple selection the view has already changed its own selection by the time of the
        // click; this replaces it with the presenter's set, so the two can't drift apart.
        syncSelection();
    });
    // Runs the handler above once by hand, so that the share, favourite and delete buttons match
    // the starting selection before any change is signalled.
    emit presenter_->selectionChanged();

    if (parent)
        parent->installEventFilter(this);
    // The grid and its viewport are both watched: the grid's resizes drive the cell size, while
    // mouse events in a scroll area are delivered to the viewport.
    grid_->installEventFilter(this);
    grid_->viewport()->installEventFilter(this);
    // Access first; the grant starts the first fetch.
    if (photos_)
        photos_->checkAuthorization();
}

// This filter only observes. It ends in the base class's call, so events still reach their
// widgets, and cell presses, clicks and scrolling go on as if it weren't there.
bool GalleryViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    if (watched == grid_ && event->type() == QEvent::Resize)
        layOutGrid();
    if (watched == tabBar_ && event->type() == QEvent::Resize)
        fitTabTitles();
    // A tap on a bar beside its buttons takes the grid back to its first item.
    if ((watched == tabBar_ || watched == selectBar_) && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        scrollToTop();
    const bool mouseEvent = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
                            event->type() == QEvent::MouseButtonRelease;
    // grid_ is used here for events of any watched widget, so the grid has to exist before the
    // first filter is installed; the constructor builds it before the tab bar.
    if (watched == grid_->viewport() && mouseEvent) {
        // The press the peek follows: a move before it shows is no hold; the release ends it.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // The point is in viewport coordinates, like the move and release positions it is
            // compared with below.
            if (mouse->button() == Qt::LeftButton)
                pressPoint_ = mouse->position().toPoint();
            break;
        case QEvent::MouseMove:
            // Small tremors of the finger or mouse are allowed; going beyond the platform's drag
            // distance before the peek shows means the user is dragging. Once the peek is up,
            // movement matters only at the release.
            if (!peek_ && peekTimer_->isActive() &&
                (mouse->position().toPoint() - pressPoint_).manhattanLength() > QApplication::startDragDistance())
                peekTimer_->stop();
            break;
        case QEvent::MouseButtonRelease:
            if (mouse->button() == Qt::LeftButton) {
                peekTimer_->stop();
                // y grows downwards, so press minus release is positive for an upward drag:
                // pressed at 400 and released at 300 gives 100, which is held against
                // kPeekCommitDistance. The filter runs ahead of the view's own release handling,
                // so the peek has ended before the click arrives, and longPressed_ makes that
                // click do nothing.
                if (peek_)
                    endPeek(pressPoint_.y() - mouse->position().y() >= kPeekCommitDistance);
            }
            break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Finds one font size for all tabs: it tries 12 pixels down to 9 and stops at the first size at
// which the longest title fits the narrowest tab. If none fits, the font stays at 9 and titles may
// be cut. The size is shared so that the tabs look alike.
void GalleryViewController::fitTabTitles()
{
    // Every tab's share of the bar: its layout gives them equal widths.
    int room = std::numeric_limits<int>::max();
    for (const auto &[mode, tab] : tabs_)
        room = std::min(room, tab->width() - 2 * kTabPaddingX - 2);
    // The room is the narrowest tab's width less the padding on both sides and 2 points of slack,
    // so a tab 94 points wide leaves 88 for its title. kTabPaddingX is the same value the tabs'
    // style sheet uses, which keeps this sum right.
    QFont font = appFont(12, FontWeight::medium);
    for (int pixels = 12; pixels >= 9; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetricsF metrics(font);
        bool fits = true;
        for (const auto &[mode, tab] : tabs_)
            fits = fits && metrics.horizontalAdvance(tab->text()) <= room;
        if (fits)
            break;
    }
    for (const auto &[mode, tab] : tabs_)
        tab->setFont(font);
}

// Fits the picture's shape into the screen less 24 points at each side and 96 at top and bottom,
// centred. A 400 x 300 picture on a 390 x 844 screen has a room of 342 x 652, so it becomes 342 x
// 256 at (24, 294). Without a picture the shape is a square, and a screen no wider than 48 or no
// higher than 192 is used whole.
QRect GalleryViewController::peekFrame(QSize screen, std::optional<QSize> picture)
{
    const QSize shape = picture && !picture->isEmpty() ? *picture : QSize(100, 100);
    const QRect room = QRect(QPoint(0, 0), screen).adjusted(24, 96, -24, -96);
    if (room.isEmpty())
        return QRect(QPoint(0, 0), screen);
    const QSize fitted = shape.scaled(room.size(), Qt::KeepAspectRatio);
    return QRect(room.topLeft() + QPoint((room.width() - fitted.width()) / 2, (room.height() - fitted.height()) / 2), fitted);
}

ImagePageViewController *GalleryViewController::peekView() const
{
    return qobject_cast<ImagePageViewController *>(peek_.data());
}

void GalleryViewController::beginPeek()
{
    // The state may have changed while the timer ran: the item can be gone, another pager can be
    // up, or the button can have been let go. A peek without a held button would have no release
    // to end it.
    if (!pressedIndex_.isValid() || peek_ || preview_ || !(QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;
    const int row = pressedIndex_.row();
    // The hold became a peek: the selection its first step made is taken back.
    if (!selectModeBeforePress_ && presenter_->selectMode()) {
        // Select mode goes off again only if this press turned it on; a selection the user had
        // begun earlier is kept.
        presenter_->select(pressedIndex_.data(GalleryGridModel::IdentifierRole).toString().toStdString(), false);
        presenter_->setSelectMode(false);
        syncSelection();
    }
    auto *pager = makePreviewController(row, true);
    if (!pager)
        return;
    longPressed_ = true;  // the release is no tap
    const QImage picture = pressedIndex_.data(GalleryGridModel::ThumbnailRole).value<QImage>();
    // The frame takes the thumbnail's shape, which is at hand at once, so showing the peek doesn't
    // wait for a larger picture.
    pager->setGeometry(peekFrame(size(), picture.isNull() ? std::nullopt : std::optional(picture.size())));
    peek_ = pager;
    pager->show();
    pager->raise();
}

// Ends the peek and, when committed, opens the full preview of the same item. If the item has left
// the model in the meantime the row is -1, which makePreviewController turns down, so nothing
// opens.
void GalleryViewController::endPeek(bool commit)
{
    if (!peek_)
        return;
    const int row = pressedIndex_.isValid() ? pressedIndex_.row() : -1;
    peek_->hide();
    // Deletion waits for the event loop, because this runs inside the handling of a mouse release.
    peek_->deleteLater();
    peek_ = nullptr;
    // A committed peek opens a pager of its own on the item; the peeked one is dropped.
    if (commit)
        openPreview(row);
}

// Creates the gallery as a child of the given widget and shows it over that widget's whole area.
// The gallery deletes itself after its dismissal through didDismiss, so the returned pointer must
// not be used past that point, and a caller that replaces didDismiss takes over the deletion.
GalleryViewController *presentGallery(QWidget &over, GallerySettingsProvider *settings,
                                      std::optional<std::filesystem::path> recoveryFolder,
                                      std::optional<GalleryFilterMode> initialFilter,
                                      std::shared_ptr<TimelapsePhotoModel> timelapses,
                                      std::optional<CaptureModeType> currentMode,
                                      std::weak_ptr<CameraPresenter> cameraPresenter,
                                      std::function<void()> contactSupport)
{
    auto *gallery = new GalleryViewController(PhotosModel::shared(), &over);
    gallery->cameraPresenter = std::move(cameraPresenter);
    gallery->contactSupport = std::move(contactSupport);
    gallery->setTimelapseModel(std::move(timelapses));
    gallery->settingsProvider = settings;
    gallery->recoveryFolder = std::move(recoveryFolder);
    gallery->initialFilter = initialFilter;
    gallery->currentMode = currentMode;
    gallery->didDismiss = [gallery] { gallery->deleteLater(); };
    gallery->setGeometry(over.rect());
    // The first show applies initialFilter and currentMode and looks into recoveryFolder, so these
    // fields have to be set by now; set later, the starting filter would be passed over.
    gallery->show();
    gallery->raise();
    gallery->setFocus();
    return gallery;
}

GalleryViewController::~GalleryViewController() = default;

QString GalleryViewController::navigationTitle() const
{
    return title_->text();
}

QPushButton *GalleryViewController::tabButton(GalleryFilterMode mode) const
{
    // Throws std::out_of_range for a mode that has no tab.
    return tabs_.at(mode);
}

void GalleryViewController::setTimelapseModel(std::shared_ptr<TimelapsePhotoModel> timelapses)
{
    // The model gets a copy of the shared pointer and the presenter the moved original, in this
    // order, so both hold the same time-lapse model.
    model_->setTimelapseModel(timelapses);
    presenter_->setTimelapseModel(std::move(timelapses));
}

// Does in code what a click on a tab does. Checking a button from code sends no clicked signal, so
// the presenter is told separately, and it is told just once.
void GalleryViewController::selectFilter(GalleryFilterMode mode)
{
    presenter_->setCurrentFilterMode(mode);
    tabs_.at(mode)->setChecked(true);
}

void GalleryViewController::scrollToTop()
{
    if (model_->rowCount() > 0)
        grid_->scrollToTop();
}

void GalleryViewController::setNavigationTitle(const QString &text)
{
    title_->setText(text);
}

void GalleryViewController::showActivity(bool on)
{
    activity_->setVisible(on);
    if (on) {
        // The label must have its final size before it is centred. On a screen 390 points wide a
        // label of 90 lands at x = 150. resizeEvent calls this method again to keep a visible
        // label in the middle.
        activity_->adjustSize();
        activity_->move((width() - activity_->width()) / 2, (height() - activity_->height()) / 2);
        activity_->raise();
    }
}

void GalleryViewController::applyAssets(const std::vector<photos::Asset> &assets, const std::set<std::string> &changed)
{
    // The model is brought up to date first, because the preview below is handed the model's new
    // list. A pager without assets, as when it shows a time-lapse group, is left alone.
    model_->update(assets, changed);
    // The preview follows the library: a deleted item's page gives way.
    if (auto *pager = qobject_cast<ImagePageViewController *>(preview_.data()); pager && !pager->assets().empty())
        pager->libraryChanged(model_->assets());
}

void GalleryViewController::applyGroups(const std::vector<TimelapsePhotoGroup> &groups)
{
    model_->updateGroups(groups);
}

// Asks before time-lapses are deleted and returns at once; the callback runs later, and only after
// a click on Delete. A request made while a prompt is still up is dropped together with its
// callback.
void GalleryViewController::confirmTimelapseDeletion(std::function<void()> confirmed)
{
    if (deletionPrompt_)
        return;
    auto *box = new QMessageBox(QMessageBox::NoIcon, "Are you sure?", "Do you want to delete the selected timelapses?",
                                QMessageBox::NoButton, this);
    box->setObjectName("TimelapseDeletionPrompt");
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto *cancel = box->addButton("Cancel", QMessageBox::RejectRole);
    auto *remove = box->addButton("Delete", QMessageBox::DestructiveRole);
    // Return or Escape keeps the groups; only a click on Delete deletes.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // With the screen as the connection's context, the callback can't run once the screen has been
    // destroyed.
    connect(box, &QMessageBox::buttonClicked, this, [remove, confirmed = std::move(confirmed)](QAbstractButton *clicked) {
        if (clicked == remove)
            confirmed();
    });
    deletionPrompt_ = box;
    box->open();
}

void GalleryViewController::syncSelection()
{
    auto *selection = grid_->selectionModel();
    if (!selection)
        return;
    // Copies the presenter's selection to the view, never the other way round. A selected item
    // without a row in the grid, for example under another filter, is skipped here but stays
    // selected in the presenter.
    QItemSelection wanted;
    for (const auto &id : presenter_->selectedIdentifiers())
        if (auto row = model_->rowOf(id))
            wanted.select(model_->index(*row), model_->index(*row));
    selection->select(wanted, QItemSelectionModel::ClearAndSelect);
    // The delegate draws marks and frames from the selection, so the visible cells are painted
    // again.
    grid_->viewport()->update();
}

// Brings the view in line with the presenter's select mode: cell marks, selection behaviour,
// button titles and the bottom bars. The presenter's signal calls it, so the mode itself is
// changed through the presenter and not here.
void GalleryViewController::enterSelectMode(bool on)
{
    delegate_->setSelectMode(on);
    grid_->setSelectionMode(on ? QAbstractItemView::MultiSelection : QAbstractItemView::NoSelection);
    selectButton_->setText(on ? "DONE" : "SELECT");
    {
        QFont font = selectButton_->font();
        font.setBold(on);  // DONE is a done-style button, SELECT a plain one
        selectButton_->setFont(font);
    }
    clear_->setVisible(on);
    close_->setVisible(!on);
    // The bar coming in fades in over 0.2 s on top; the one going fades out over 0.1 s
    // after that, then hides.
    QWidget *in = on ? selectBar_ : tabBar_;
    QWidget *out = on ? tabBar_ : selectBar_;
    const auto fade = [](QWidget *bar, double from, double to, double duration, double delay, bool hideAtEnd) {
        // The bar owns its effect, and setting a new one deletes the old. The callbacks therefore
        // look the effect up again through the guarded bar instead of keeping a pointer that a
        // later fade would leave dangling.
        auto *effect = new QGraphicsOpacityEffect(bar);
        effect->setOpacity(from);
        bar->setGraphicsEffect(effect);
        QPointer<QWidget> guard = bar;
        platform::ui::AnimationOptions options;
        options.duration = duration;
        options.delay = delay;
        platform::ui::AnimationRunner::shared().start(
            options,
            [guard, from, to](double v) {
                // v is the progress from 0 to 1: fading from 1 to 0, a v of 0.25 gives an opacity
                // of 0.75.
                if (guard)
                    if (auto *e = qobject_cast<QGraphicsOpacityEffect *>(guard->graphicsEffect()))
                        e->setOpacity(from + (to - from) * v);
            },
            [guard, hideAtEnd](platform::ui::AnimationEnd end) {
                // Only a fade that ran to its end cleans up. If one that was cut short removed the
                // effect or hid the bar, it could undo a newer fade on the same bar.
                if (!guard || end != platform::ui::AnimationEnd::finished)
                    return;
                guard->setGraphicsEffect(nullptr);
                if (hideAtEnd)
                    guard->hide();
            },
            bar->objectName().toStdString() + ".fade");
    };
    // The right bar is already alone on screen and no effect is left on it, so the mode hasn't
    // changed and no fade is under way. Without this way out, a repeated signal would make the bar
    // blink.
    if (!in->isHidden() && out->isHidden() && !in->graphicsEffect()) {
        syncSelection();
        return;
    }
    in->show();
    in->raise();
    fade(in, 0, 1, 0.2, 0, false);
    fade(out, 1, 0, 0.1, 0.2, true);
    // Time-lapse groups can be deleted here but not shared or marked as favourites, so Delete
    // alone remains under that filter.
    const bool timelapses = presenter_->currentFilterMode() == GalleryFilterMode::timelapses;
    share_->setVisible(!timelapses);
    favorite_->setVisible(!timelapses);
    syncSelection();
}

void GalleryViewController::layOutGrid()
{
    // Three columns (six in a landscape window), 1 point apart.
    const int columns = width() > height() ? 6 : 3;
    // Before its first layout the grid may have no width yet; the screen's own width then stands
    // in for it.
    const int viewport = grid_->width() > 0 ? grid_->width() : width();
    const int side = std::max(20, viewport / columns - 1);
    delegate_->setSide(side);
    // The step is one point larger than the cell, which makes the gap. In a landscape window 844
    // points wide, six columns give 844 / 6 - 1 = 139 for the side and 140 for the step, and 4
    // points are left over at the right.
    grid_->setGridSize(QSize(side + 1, side + 1));
    // The size is asked for in device pixels, at twice the cell's side: 139 points at a pixel
    // ratio of 3 make 834.
    model_->setRestPixels(std::max(1, int(2 * side * devicePixelRatioF())));
}

void GalleryViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The contents are resized before the grid is measured. Should the grid get its new width only
    // later, the event filter sees that resize and lays the cells out again.
    content_->setGeometry(rect());
    layOutGrid();
    if (activity_->isVisible())
        showActivity(true);
}

void GalleryViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layOutGrid();
    // A widget can be shown many times, but the starting filter is applied once, so that coming
    // back doesn't undo the user's choice of tab. An explicit initial filter goes before the one
    // derived from the capture mode.
    if (!appliedInitial_) {
        appliedInitial_ = true;
        if (initialFilter)
            selectFilter(*initialFilter);
        else if (currentMode == CaptureModeType::timelapse)
            selectFilter(GalleryFilterMode::timelapses);
        trackScreenView(*this);
    }
    // In select mode the title is left as it stands. The text's length is passed along with its
    // data, so the conversion doesn't depend on a terminating zero.
    if (!presenter_->selectMode())
        setNavigationTitle(QString::fromUtf8(title(presenter_->currentFilterMode()).data(),
                                             qsizetype(title(presenter_->currentFilterMode()).size())));
    showRecoveryPromptIfNeeded();
}

// Offers help with media that never reached the photo library. It runs at each show and after each
// closed preview, so the checks below keep it quiet when there is no folder, a prompt is already
// up, the user has ignored this same content, or there is nothing to recover.
void GalleryViewController::showRecoveryPromptIfNeeded()
{
    if (!recoveryFolder || prompt_)
        return;
    // The hash stands for the folder's contents and is what Ignore stores. As long as it stays the
    // same the prompt keeps away; once other files wait there, the hash differs and the prompt
    // returns. A folder without a hash counts as 0.
    const auto hash = std::int64_t(MediaRecovery::unsavedMediaHash(*recoveryFolder).value_or(0));
    if (settingsProvider)
        if (auto dismissed = settingsProvider->lastDismissedRecoveredMediaHash(); dismissed && *dismissed == hash)
            return;
    if (recoverableAssets(*recoveryFolder).empty())
        return;
    auto *box = new QMessageBox(QMessageBox::NoIcon, "Recoverable Media Detected",
                                "Some files could not be saved to your camera roll, either because they were corrupted "
                                "or because communication with the photo library failed.",
                                QMessageBox::NoButton, this);
    box->setObjectName("RecoveryPrompt");
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto *show = box->addButton("Show in Files", QMessageBox::AcceptRole);
    QPushButton *support = nullptr;
    // Contacting support needs both a living camera presenter and a callback. Otherwise the
    // pointer stays null, and as a clicked button is never null, that branch can't be taken.
    if (!cameraPresenter.expired() && contactSupport)
        support = box->addButton("Contact Support", QMessageBox::ActionRole);
    // This choice stores nothing, which is why the prompt comes back at the next occasion.
    box->addButton("Remind Me Later", QMessageBox::RejectRole);
    auto *ignore = box->addButton("Ignore", QMessageBox::DestructiveRole);
    const auto folder = *recoveryFolder;
    connect(box, &QMessageBox::buttonClicked, this, [this, show, support, ignore, folder, hash](QAbstractButton *clicked) {
        if (clicked == support) {
            // The gallery closes as by its close button (its owner's clean-up runs:
            // it frees the screen), then the support centre opens over the camera.
            auto open = contactSupport;
            // The callback was copied out first because dismissing may lead to this screen's
            // destruction, and its members with it. After this line only the copy is used.
            dismiss();
            if (open)
                open();
        } else if (clicked == show) {
            if (openFolder)
                openFolder(folder);
            else
                QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
        } else if (clicked == ignore && settingsProvider) {
            settingsProvider->setLastDismissedRecoveredMediaHash(hash);
        }
    });
    prompt_ = box;
    box->open();
}

// Opens the full preview of a row, if none is open yet. The presentation begins first, then the
// picture zooms from its cell, and the end of the zoom completes the presentation. A row without
// an item changes nothing.
void GalleryViewController::openPreview(int row)
{
    if (preview_)
        return;
    auto *pager = makePreviewController(row, false);
    if (!pager)
        return;
    preview_ = pager;
    // Presented over the grid, filling this screen; the grid goes once the zoom ends.
    if (presentation_)
        presentation_->deleteLater();
    presentation_ = new ModalPresentationController(pager, content_, this);
    presentation_->presentationTransitionWillBegin();
    pager->setFocus();
    QPointer<ModalPresentationController> presentation = presentation_;
    // Completes the presentation, either when the zoom ends or directly when there is none. The
    // guarded pointer matters because the preview can be closed while the zoom is still running.
    const auto presented = [presentation] {
        if (presentation)
            presentation->presentationTransitionDidEnd(true);
    };
    // The zoom from the cell: its picture grows into the page's fitted frame.
    const QImage picture = model_->index(row).data(GalleryGridModel::ThumbnailRole).value<QImage>();
    if (const auto frame = cellFrame(row); frame && !picture.isNull()) {
        // The zoom's target is the picture fitted into the page and centred. A 400 x 300 picture
        // on a 390 x 844 screen ends as 390 x 292.5 at (0, 275.75).
        const QSizeF fitted = QSizeF(picture.size()).scaled(QSizeF(pager->size()), Qt::KeepAspectRatio);
        const QRectF page(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        if (transition_)
            transition_->deleteLater();
        transition_ = GridToImagePresentingAnimator{*frame, row}.animateTransition(*this, picture, page, presented);
    } else {
        // With the cell out of view or no thumbnail yet there is nothing to zoom, but the
        // presentation must still be completed.
        presented();
    }
}

ModalPresentationController *GalleryViewController::presentation() const { return presentation_; }

// Puts the grid back beneath the preview and lays it out at once. This comes before
// prepareDismissal, which measures the target cell and would otherwise get positions from an
// outdated layout.
void GalleryViewController::beginDismissal()
{
    if (!presentation_)
        return;
    presentation_->dismissalTransitionWillBegin();
    // The grid comes back as it is laid out now (the window may have changed meanwhile).
    if (content_->layout())
        content_->layout()->activate();
    layOutGrid();
}

// Gives a cell's place in this screen's coordinates, or nothing if the row doesn't exist or the
// cell lies wholly outside the viewport. A cell that is partly visible still counts and keeps its
// full size.
std::optional<QRectF> GalleryViewController::cellFrame(int row) const
{
    if (row < 0 || row >= model_->rowCount())
        return std::nullopt;
    const QRect cell = grid_->visualRect(model_->index(row));
    if (cell.isEmpty() || !grid_->viewport()->rect().intersects(cell))
        return std::nullopt;
    return QRectF(QRect(grid_->viewport()->mapTo(this, cell.topLeft()), cell.size()));
}

// Builds the pager for both the preview and the peek, hidden and owned by this screen; the caller
// shows it. It returns null for a row the model doesn't have. The callbacks hold guarded pointers,
// since the pager and the screen can outlive each other's calls.
ImagePageViewController *GalleryViewController::makePreviewController(int row, bool peeking)
{
    if (row < 0 || row >= model_->rowCount())
        return nullptr;
    auto *pager = new ImagePageViewController(photos_, settingsProvider, this);
    pager->hide();
    pager->setObjectName(peeking ? "GalleryPeek" : "GalleryPreview");
    pager->setPeeking(peeking);
    pager->setShareSheet(shareSheet_);
    QPointer<GalleryViewController> self = this;
    pager->didClose = [self] {
        // Closing waits for the next turn of the event loop, so the pager's own code can return
        // before the pager is taken down.
        if (self)
            QTimer::singleShot(0, self, [self] { if (self) self->closePreview(); });
    };
    // A swipe-down: the zoom into the cell is got ready (the cell scrolled into view
    // and hidden) as it begins; a snap-back shows the cell again.
    QPointer<ImagePageViewController> closing = pager;
    // The returned value tells the pager whether a cell is ready to receive the picture. A peeked
    // pager isn't preview_, so it leaves the presentation alone.
    pager->willBeginInteractiveDismiss = [self, closing] {
        if (!self || !closing)
            return false;
        // The grid is back beneath the pager, seen through its fading backdrop.
        if (closing == self->preview_)
            self->beginDismissal();
        auto &dismiss = self->interactiveDismiss_;
        dismiss.shouldAnimateUsingAnimator = self->prepareDismissal(closing->currentPage());
        // prepareDismissal has set the animator and the function that hides the cell; the start
        // comes after it so that the transition finds both in place.
        dismiss.startInteractiveTransition();
        return dismiss.shouldAnimateUsingAnimator;
    };
    pager->didCancelInteractiveDismiss = [self, closing] {
        if (!self)
            return;
        self->interactiveDismiss_.endTransition(false);
        // The presentation is told that the dismissal didn't complete, so the preview remains
        // presented and can be swiped again.
        if (self->presentation_ && closing == self->preview_)
            self->presentation_->dismissalTransitionDidEnd(false);
    };
    pager->didReturnToCamera = [self] {
        if (self)
            QTimer::singleShot(0, self, [self] {
                if (!self)
                    return;
                // The preview is closed before the screen, as dismissing may have the screen
                // freed.
                self->closePreview();
                self->dismiss();
            });
    };
    // A time-lapse group's export button opens its export screen.
    pager->exportTimelapse = [self](const TimelapsePhotoGroup &group, const std::optional<std::filesystem::path> &) {
        if (self)
            presentTimelapseExport(self, group);
    };
    // Rows number the assets first and the time-lapse groups after them. With 10 assets, row 12 is
    // the group at index 2.
    const auto &assets = model_->assets();
    if (std::size_t(row) < assets.size())
        pager->setAssets(assets, row);
    else
        pager->setGroup(model_->groups()[std::size_t(row) - assets.size()], presenter_->timelapseModel());
    return pager;
}

QLabel *GalleryViewController::previewLoadingIndicator() const
{
    auto *pager = qobject_cast<ImagePageViewController *>(preview_.data());
    return pager && pager->currentPage() ? pager->currentPage()->loadingIndicator() : nullptr;
}

std::optional<QSize> GalleryViewController::previewFullImageSize() const
{
    auto *pager = qobject_cast<ImagePageViewController *>(preview_.data());
    if (!pager || !pager->currentPage() || !pager->currentPage()->showsFullImage())
        return std::nullopt;
    return pager->currentPage()->image().size();
}

// Exports the selected items into a temporary folder on a background queue, then returns to the
// main thread to report failures and open the share sheet. sharing_ is set before the work is
// queued and cleared when the result arrives, so a second tap in between does nothing.
void GalleryViewController::shareSelected()
{
    const auto assets = GalleryPresenter::oldestFirst(presenter_->selectedAssets());
    if (assets.empty() || sharing_ || !photos_ || !photos_->library())
        return;
    auto folder = PhotoExporting::makeTemporaryShareDirectory();
    if (!folder) {
        failure_->setText(QStringLiteral("Could not prepare the items to share"));
        failure_->show();
        return;
    }
    sharing_ = true;
    showActivity(true);
    QPointer<GalleryViewController> self = this;
    // The job takes its own copies of the library pointer, the assets and the folder, and leaves
    // this screen's members alone while it works in the background.
    auto library = photos_->library();
    platform::dispatch::Queue::global(platform::dispatch::QualityOfService::userInitiated)->async([self, library, assets, folder = *folder] {
        auto items = AssetURLFactory::shareItems(*library, assets, folder);
        platform::ui::laterOnMainThread(self, [items = std::move(items), folder, count = assets.size()](GalleryViewController &screen) {
            screen.sharing_ = false;
            screen.showActivity(false);
            // Counted are the assets handed on; those that could not be exported are not shared.
            const std::size_t failed = std::min(count, items.failures.size());
            // The count is unsigned, so failed is capped at it above to keep the difference from
            // wrapping round. Five assets with two failures are logged as 3; with nothing handed
            // on, nothing is logged.
            if (count > failed)
                if (auto analytics = OutsideServices::analytics())
                    analytics->logEvent("gallery_media_shared", {{"amount", double(count - failed)}});
            if (!items.failures.empty()) {
                // The message gives the number of failures but only the first one's reason; the
                // items that did export are still shared below.
                screen.failure_->setText(QStringLiteral("Could not share %1 item(s): %2")
                                             .arg(items.failures.size())
                                             .arg(QString::fromUtf8(text(items.failures.front().second))));
                screen.failure_->show();
                OSLogging::fileIO().error("Sharing left out {} item(s): {}", items.failures.size(), text(items.failures.front().second));
            }
            // With nothing to share, the folder made for this attempt is removed. rmdir deletes
            // only an empty folder, so files left in it would not be lost.
            if (items.files.empty()) {
                ::rmdir(folder.c_str());
                return;
            }
            // The sheet is made on first use and kept, so later shares use the same one.
            if (!screen.shareSheet_)
                screen.shareSheet_ = platform::share::makeSystemShareSheet({.style = styleDarkDialog});
            PhotoExporting::presentShareSheet(*screen.shareSheet_, items.files, true, &screen);
        });
    });
}

void GalleryViewController::scrollToItem(int row, bool animated)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    // The grid is marked as scrolling before it moves, so cells passed on the way are asked for as
    // small pictures. The animated flag doesn't change the scrolling itself: it leaves the switch
    // to full quality to the rest timer instead of making it at once.
    model_->setScrolling(true);
    // At the top in a landscape window, in the middle otherwise.
    grid_->scrollTo(model_->index(row),
                    width() > height() ? QAbstractItemView::PositionAtTop : QAbstractItemView::PositionAtCenter);
    if (!animated)
        scrollingStopped();
}

void GalleryViewController::prefetchAhead()
{
    const auto &assets = model_->assets();
    if (!photos_ || assets.empty())
        return;
    // The cells lie on a grid of equal squares: its lines follow from the first cell.
    const QRect first = grid_->visualRect(model_->index(0));
    const int lineHeight = grid_->gridSize().height();
    if (first.isEmpty() || lineHeight <= 0)
        return;
    // The number of columns is read from the actual layout: cells whose top equals the first
    // cell's stand on its line.
    int columns = 1;
    while (columns < model_->rowCount() && grid_->visualRect(model_->index(columns)).top() == first.top())
        ++columns;
    const int height = grid_->viewport()->height();
    const int firstLine = std::max(0, -first.top() / lineHeight);
    const int lastLine = std::max(firstLine, (height - 1 - first.top()) / lineHeight);
    // The viewport's height in lines, rounded up: (700 + 129) / 130 gives 6.
    const int ahead = std::max(1, (height + lineHeight - 1) / lineHeight);
    // A shown cell is asked ahead again once it has left the view and comes back near.
    for (int row = firstLine * columns; row < (lastLine + 1) * columns && row < int(assets.size()); ++row)
        prefetched_.erase(assets[std::size_t(row)].localIdentifier);
    std::vector<platform::photos::Asset> soon;
    // Collects a line's assets that haven't been asked for yet; insert reports true only for a new
    // identifier. Rows past the assets are time-lapse groups and are left out.
    const auto take = [&](int line) {
        for (int row = line * columns; row < (line + 1) * columns && row < int(assets.size()); ++row)
            if (row >= 0 && prefetched_.insert(assets[std::size_t(row)].localIdentifier).second)
                soon.push_back(assets[std::size_t(row)]);
    };
    // The lines below go first and those above after them, the nearest line first in each
    // direction, so the list is in the order they are likely to be seen.
    for (int line = lastLine + 1; line <= lastLine + ahead; ++line)
        take(line);
    for (int line = firstLine - 1; line >= std::max(0, firstLine - ahead); --line)
        take(line);
    if (!soon.empty())
        photos_->startCaching(soon, kGalleryPrefetchPixels);
}

void GalleryViewController::scrollingStopped()
{
    // The timer isn't the only caller, so it is stopped here; otherwise the same work would be
    // done again when it ran out.
    restTimer_->stop();
    std::vector<int> visible;
    const QRect area = grid_->viewport()->rect();
    for (int row = 0; row < model_->rowCount(); ++row)
        if (grid_->visualRect(model_->index(row)).intersects(area))
            visible.push_back(row);
    // The model leaves scrolling mode and is told which rows are on screen, including cells partly
    // cut off by the edge, so the full-quality requests go to what the user sees.
    model_->setScrolling(false, visible);
    grid_->viewport()->update();
}

// Gets the zoom back into the grid ready for the item on the given page, and returns false if
// there is no cell or picture for it. What an earlier dismissal left is cleared first, so a false
// result can't leave an old animator or hidden cell in use.
bool GalleryViewController::prepareDismissal(ImagePreviewViewController *page)
{
    interactiveDismiss_.animator.reset();
    interactiveDismiss_.viewToHideWhenBeginningTransition = nullptr;
    const std::string id = !page ? std::string() : page->asset() ? page->asset()->localIdentifier
                                                 : page->group() ? page->group()->name : std::string();
    // A missing page gives an empty identifier and hence no row, so the check below returns before
    // it touches the null page.
    const auto row = id.empty() ? std::nullopt : model_->rowOf(id);
    if (!row || page->image().isNull())
        return false;
    // A cell scrolled out of the grid comes into view first, at once.
    if (!cellFrame(*row)) {
        // The jump is made without animation because the cell's position is needed a few lines
        // further on; it is measured again once the layout is up to date.
        scrollToItem(*row, false);
        if (content_->layout())
            content_->layout()->activate();
    }
    const auto frame = cellFrame(*row);
    if (!frame)
        return false;
    interactiveDismiss_.animator = ImageToGridDismissingAnimator{*frame};
    // The cell is remembered by its identifier and not its row, so the right cell stays hidden
    // even if the library changes during the zoom.
    interactiveDismiss_.viewToHideWhenBeginningTransition = [grid = QPointer<QListView>(grid_), delegate = delegate_,
                                                             id](bool hidden) {
        if (!grid)
            return;
        delegate->setHiddenIdentifier(hidden ? id : std::string());
        grid->viewport()->update();
    };
    return true;
}

// Closes the preview, whether a swipe, a button or the last deletion led here. The zoom works on a
// copy of the picture, so the pager can go while it is still running. Without a preview only the
// recovery check at the end takes place.
void GalleryViewController::closePreview()
{
    if (preview_) {
        // The zoom back into the cell of the page on screen. A swipe-down got it ready
        // when it began (and flew the picture off when there was none); back, the camera
        // button and the last deletion get it ready now.
        auto *pager = qobject_cast<ImagePageViewController *>(preview_.data());
        auto *page = pager ? pager->currentPage() : nullptr;
        // A swipe has already done these steps when it began. Repeating them would measure and
        // hide the cell a second time in the middle of its transition.
        if (!interactiveDismiss_.transitionRunning()) {
            beginDismissal();
            interactiveDismiss_.shouldAnimateUsingAnimator = prepareDismissal(page);
            interactiveDismiss_.startInteractiveTransition();
        }
        if (page && interactiveDismiss_.animator && interactiveDismiss_.shouldAnimateUsingAnimator) {
            // The zoom starts where the picture is seen at this moment: the page's picture frame
            // in screen coordinates, moved by the offset a swipe has given it. The backdrop's
            // present alpha is passed on too, so neither jumps when the finger lets go.
            const QRectF shown(page->mapTo(this, page->imageFrame().topLeft().toPoint()) + page->contentOffset(),
                               page->imageFrame().size());
            if (transition_)
                transition_->deleteLater();
            QPointer<GalleryViewController> self = this;
            transition_ = interactiveDismiss_.animator->animateTransition(*this, page->image(), shown,
                                                                          pager->backdropAlpha(), [self] {
                                                                              if (self)
                                                                                  self->interactiveDismiss_.endTransition(true);
                                                                          });
        } else {
            // There is no zoom to wait for, so the transition ends here; otherwise it would count
            // as running at the next close.
            interactiveDismiss_.endTransition(true);
        }
        // The pager goes at once (the zoom's copy stays over the grid until it ends).
        if (presentation_) {
            presentation_->dismissalTransitionDidEnd(true);
            presentation_->deleteLater();
            presentation_ = nullptr;
        } else {
            preview_->hide();
            preview_->deleteLater();
        }
    }
    // Clearing the pointer lets openPreview accept the next tap.
    preview_ = nullptr;
    // Back on the grid: the prompt comes again while unsaved media wait.
    showRecoveryPromptIfNeeded();
}

void GalleryViewController::dismiss()
{
    // The callback is copied before it runs because it may destroy this screen, and with it the
    // member that holds the function being executed. The screen is hidden first, so nothing of it
    // needs touching afterwards.
    auto done = didDismiss;
    hide();
    if (done)
        done();
}

}  // namespace app
