/*
 * Builds the editor's widgets and passes the user's choices to the presenter, which answers
 * through the delegate methods here. One render view is shared by the preview widget, the grid
 * overlay and the presenter, so the guides can be worked out from the same drawable the picture is
 * rendered into. Dial movements travel to the presenter and come back as header text, while
 * `refreshing_` stops a dial set by the presenter from reporting back. The constructor's order
 * matters: widgets first, then the presenter with its delegate and main-thread function, and
 * loading near the end.
 */
#include <App/ImageEditor/ImageEditViewController.h>

#include <App/Theme/OverlayViews.h>

#include <App/Analytics/Analytics.h>

#include <App/Theme/Buttons.h>

#include <Patinor/RenderFilter.h>

#include <Platform/GPU/Drawable.h>
#include <Platform/GPUWidgets/RenderWidget.h>
#include <Platform/UI/MainThread.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <cmath>

namespace app {

namespace {

// Ten by ten guides over the preview's picture, so that straightened lines can be
// judged: the shared grid overlay, laid over the picture's rectangle. The preview
// draws the picture fitted into its area, centred, with black bands around it; the
// guides divide the picture's rectangle, never the bands.
class EditorGridOverlay final : public QWidget {
public:
    EditorGridOverlay(std::weak_ptr<platform::gpu::RenderView> view, QWidget *parent)
        : QWidget(parent), view_(std::move(view)), grid_(new GridOverlayView(10, 10, this))
    {
        // Mouse events pass through the guides to the preview below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // No picture size is known yet; `place` shows the grid once there is a rectangle for it.
        grid_->hide();
    }

    void setPicture(QSize size)
    {
        picture_ = size;
        place();
    }
    GridOverlayView *grid() const { return grid_; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
    // The drawable may follow the area later than this view's own resize.
    void paintEvent(QPaintEvent *) override { place(); }

private:
    // The picture's rectangle in this view, empty before a picture is known.
    QRect pictureArea() const
    {
        if (picture_.isEmpty())
            return {};
        // Qt measures widgets in logical units and the drawable in pixels, so the sums are done in
        // pixels and divided by the scale at the end.
        const double scale = devicePixelRatioF();
        const double areaWidth = width() * scale, areaHeight = height() * scale;
        // The renderer fits the picture into the drawable in whole pixels, centred; the
        // view shows the drawable fitted into its area.
        auto view = view_.lock();
        // Before the drawable has a size, or once the view is gone, the area itself stands in for
        // it.
        const platform::gpu::Size drawable =
            view && view->drawableSize().width > 0 && view->drawableSize().height > 0
                ? view->drawableSize()
                : platform::gpu::Size{std::size_t(areaWidth), std::size_t(areaHeight), 1};
        // Example at scale 1: a 4000 x 3000 picture in a 360 x 480 view and drawable fits as 360 x
        // 270. Then `k` is 1, `left` is 0 and `top` is (480 - 270) / 2 = 105, so the guides cover
        // rows 105 to 374.
        const auto fit = patinor::aspectFit({std::size_t(picture_.width()), std::size_t(picture_.height()), 1},
                                            {drawable.width, drawable.height, 1});
        // A picture squeezed below two pixels has no room for guides.
        if (fit.width < 2 || fit.height < 2)
            return {};
        const double k = std::min(areaWidth / double(drawable.width), areaHeight / double(drawable.height));
        // The first term is the band between area and drawable, the second the band inside the
        // drawable. The second halves whole pixels as the renderer does: 61 spare pixels put 30 on
        // the left. The sizes are unsigned, so the fit must not exceed the drawable.
        const double left = (areaWidth - double(drawable.width) * k) / 2 +
                            double((drawable.width - fit.width) / 2) * k;
        const double top = (areaHeight - double(drawable.height) * k) / 2 +
                           double((drawable.height - fit.height) / 2) * k;
        const QRectF area(left / scale, top / scale, double(fit.width) * k / scale, double(fit.height) * k / scale);
        // The edges are rounded rather than the width and height, so each lands on the unit
        // nearest to the picture's real edge.
        const QPoint topLeft(int(std::lround(area.left())), int(std::lround(area.top())));
        const QPoint bottomRight(int(std::lround(area.right())), int(std::lround(area.bottom())));
        // A `QRect` built from two corners includes the second one, hence the step back by (1, 1).
        return QRect(topLeft, bottomRight - QPoint(1, 1)).intersected(rect());
    }
    void place()
    {
        const QRect area = pictureArea();
        // `place` also runs on each paint, so the geometry is touched only when it differs.
        if (area != grid_->geometry())
            grid_->setGeometry(area);
        grid_->setVisible(!area.isEmpty());
    }

    std::weak_ptr<platform::gpu::RenderView> view_;
    GridOverlayView *grid_;
    QSize picture_;
};

// Lays a child over the whole of its parent.
class Overlaid final : public QWidget {
public:
    // Takes both widgets as children, so Qt deletes them with this one; raising `above` keeps it
    // in front.
    Overlaid(QWidget *below, QWidget *above, QWidget *parent) : QWidget(parent), below_(below), above_(above)
    {
        below_->setParent(this);
        above_->setParent(this);
        above_->raise();
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // There is no layout here. Both get the same rectangle, which `EditorGridOverlay` relies
        // on when it takes its own size for the preview's.
        below_->setGeometry(rect());
        above_->setGeometry(rect());
    }

private:
    QWidget *below_, *above_;
};

}  // namespace

ImageEditViewController::ImageEditViewController(std::shared_ptr<platform::photos::Library> library,
                                                 platform::photos::Asset asset, QWidget *parent)
    : QWidget(parent), renderView_(platform::gpu::RenderView::make({360, 270}, 1.0))
{
    setObjectName("ImageEditVC");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("app--ImageEditViewController { background: black; } QLabel { color: white; }");
    auto *column = new QVBoxLayout(this);

    auto *top = new QHBoxLayout();
    cancel_ = new QPushButton("Cancel", this);
    title_ = new QLabel("Distortion Correction", this);
    title_->setAlignment(Qt::AlignCenter);
    done_ = new QPushButton("Done", this);
    for (auto *button : {cancel_, done_})
        styleTextButton(*button);
    top->addWidget(cancel_);
    top->addWidget(title_, 1);
    top->addWidget(done_);
    column->addLayout(top);

    imageView_ = new platform::gpu::widgets::RenderWidget(renderView_);
    // Created without a parent, because `Overlaid` adopts it on the next line.
    grid_ = new EditorGridOverlay(renderView_, nullptr);
    column->addWidget(new Overlaid(imageView_, grid_, this), 1);

    header_ = new QLabel(this);
    header_->setAlignment(Qt::AlignCenter);
    header_->setVisible(false);
    column->addWidget(header_);
    error_ = new QLabel(this);
    error_->setObjectName("saveError");
    error_->setStyleSheet("color: #ff6060;");
    error_->setWordWrap(true);
    error_->setVisible(false);
    column->addWidget(error_);

    auto *lenses = new QHBoxLayout();
    fisheye15_ = new QPushButton("15 mm", this);
    fisheye14_ = new QPushButton("14 mm", this);
    for (auto *button : {fisheye15_, fisheye14_}) {
        button->setCheckable(true);
        styleSegmentButton(*button);
        lenses->addWidget(button);
    }
    column->addLayout(lenses);

    dialPanel_ = new CaptureAdjustmentView(this);
    dialPanel_->setMinimumHeight(80);
    dialPanel_->clearBackground = true;
    dialPanel_->setDelegate(this);
    column->addWidget(dialPanel_);
    resize(400, 640);

    // Must exist before the dial is filled below: the dial's delegate method uses `presenter_`
    // without a check.
    presenter_ = std::make_shared<ImageEditPresenter>(std::move(library), renderView_);
    presenter_->setDelegate(this);
    // Blocks can arrive after the screen has been deleted; the `QPointer` turns null then instead
    // of dangling.
    QPointer<ImageEditViewController> self = this;
    presenter_->setToMain([self](std::function<void()> block) {
        platform::ui::onMainThread(self, [block = std::move(block)](ImageEditViewController &) { block(); });
    });
    dialPanel_->showAdjustmentControl(adjustmentControl(AdjustmentControlType::Kind::distortion),
                                      int(distortionDialValues().size()), 0);

    connect(fisheye15_, &QPushButton::clicked, this, [this] { selectLens(ImageEditPresenter::LensType::Fisheye15mm); });
    connect(fisheye14_, &QPushButton::clicked, this, [this] { selectLens(ImageEditPresenter::LensType::Fisheye14mm); });
    connect(done_, &QPushButton::clicked, this, [this] { presenter_->doneTapped(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { presenter_->cancelTapped(); });

    // Matches the lens the presenter starts with.
    fisheye15_->setChecked(true);
    // Comes after the widgets, delegate and main-thread function are in place, since the answer
    // leads to calls on all of them.
    presenter_->loadAsset(asset);
    trackScreenView(*this);
}

ImageEditViewController::~ImageEditViewController()
{
    // A running callback or a holder of `presenter()` can keep the presenter alive longer than the
    // screen. Without a delegate it then finishes a save silently.
    presenter_->setDelegate(nullptr);
}

// The buttons are checkable and form no exclusive group, so both states are set here. A click on
// the chosen lens would uncheck it, and this checks it again. `setChecked` does not emit
// `clicked`, so there is no loop.
void ImageEditViewController::selectLens(ImageEditPresenter::LensType type)
{
    fisheye15_->setChecked(type == ImageEditPresenter::LensType::Fisheye15mm);
    fisheye14_->setChecked(type == ImageEditPresenter::LensType::Fisheye14mm);
    presenter_->selectLens(type);
}

void ImageEditViewController::adjustmentControlDidChangeTick(const AdjustmentControlType &type, int tick, bool)
{
    if (type.kind != AdjustmentControlType::Kind::distortion || refreshing_)
        return;
    presenter_->dialTickChanged(tick);
    // Read back from the presenter after the change, so the text shows the strength in use: tick
    // 17 gives "DISTORTION: 0.425".
    header_->setText(QString::fromStdString(fmt::format("DISTORTION: {:.3f}", presenter_->distortionCorrectionValue())));
    header_->setVisible(true);
}

void ImageEditViewController::refreshDistortionDial(int tick)
{
    // Covers the call below, during which the dial may report its new tick; that report would
    // otherwise count as a user's change.
    refreshing_ = true;
    dialPanel_->showAdjustmentControl(adjustmentControl(AdjustmentControlType::Kind::distortion),
                                      int(distortionDialValues().size()), tick);
    refreshing_ = false;
    // At tick 0 the header is left as it is, so a photo without a correction opens with it hidden.
    if (tick > 0) {
        header_->setText(QString::fromStdString(fmt::format("DISTORTION: {:.3f}", distortionDialValues()[std::size_t(tick)])));
        header_->setVisible(true);
    }
}

void ImageEditViewController::showSaveOptions()
{
    auto *sheet = new QMenu(this);
    // The menu deletes itself when closed, and `saveOptions_`, a `QPointer`, becomes null with it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    saveOptions_ = sheet;
    sheet->addAction("Modify Original", this, [this] {
        logImageEditorSaveTapped(ImageEditorSaveType::modifyOriginal);
        presenter_->save(true);
    });
    sheet->addAction("Save as Copy", this, [this] {
        logImageEditorSaveTapped(ImageEditorSaveType::saveAsCopy);
        presenter_->save(false);
    });
    sheet->addSeparator();
    // Just logs the choice; the menu closes by itself and the editor stays open with its changes.
    sheet->addAction("Cancel", sheet, [] { logImageEditorSaveTapped(ImageEditorSaveType::cancel); });
    // `popup` returns at once, so the choice arrives later through the actions. The menu opens at
    // the lower left corner of Done.
    sheet->popup(done_->mapToGlobal(QPoint(0, done_->height())));
}

void ImageEditViewController::showSaveError(const std::string &text)
{
    // Replaces the text of an earlier failure.
    error_->setText(QString::fromStdString(text));
    error_->setVisible(true);
}

void ImageEditViewController::showPreviewPicture(int width, int height)
{
    // The cast holds because the constructor is the one place that sets `grid_`, and it makes an
    // `EditorGridOverlay`.
    static_cast<EditorGridOverlay *>(grid_)->setPicture(QSize(width, height));
}

// Hides the screen and tells its listeners; it does not delete the widget.
void ImageEditViewController::dismiss()
{
    hide();
    emit dismissed();
}

}  // namespace app
