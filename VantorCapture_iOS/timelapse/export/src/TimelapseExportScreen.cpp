/*
 * Shows a timelapse export screen: a live preview on top, rows of format, resolution, quality and
 * frame rate buttons below, then an export button with an estimate. The screen owns a presenter
 * that plays the preview and runs the export; its callbacks come back through a small bridge
 * object that forwards them while the screen exists. The video view polls the player for frames
 * and reports scrubbing and zoom taps to the screen, which passes them on to the presenter. Button
 * taps update one shared choice value, and that value feeds the estimate, the free space check,
 * the preview speed and the export itself.
 */
#include <App/TimelapseExport/TimelapseExportScreen.h>

#include <App/MediaStorage/FileStorage.h>
#include <App/Theme/Fonts.h>

#include <Platform/Media/PixelBuffer.h>
#include <Platform/UI/FontSize.h>

#include <App/Theme/Buttons.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace app {

namespace fs = std::filesystem;

namespace {

const QColor kScreenBackground(9, 9, 11), kPanel(34, 34, 34), kSecondary(119, 119, 119);

// HexRgb drops any alpha, so translucent colours are written as rgba() text elsewhere. kPanel (34,
// 34, 34) becomes "#222222".
QString css(const QColor &c) { return c.name(QColor::HexRgb); }

// Makes a deep copy, so the image stays valid after the pixel buffer is released. The source must
// hold four bytes per pixel in plane 0, in the order QImage uses for ARGB32.
QImage imageOf(const platform::media::PixelBuffer &pixels)
{
    QImage image(int(pixels.width()), int(pixels.height()), QImage::Format_ARGB32);
    // Rows are copied one by one because the two row strides may differ: only width * 4 bytes are
    // pixels, and the buffer's bytesPerRow may add padding.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), pixels.baseAddress(0) + std::size_t(y) * pixels.bytesPerRow(0),
                    std::size_t(image.width()) * 4);
    return image;
}

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(appFont(11, FontWeight::bold));
    label->setStyleSheet("color: " + css(kSecondary) + ";");
    return label;
}

// Read from the theme on each call, so an option button picks up the current accent the next time
// its row is restyled.
QColor accent() { return qColor(AppThemeManager::shared().colorTheme().accentColor); }

// Replaces the whole style sheet, so the function can be called again and again to switch a button
// between the two looks.
void styleOption(QPushButton *button, bool selected)
{
    button->setProperty("selected", selected);
    button->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: none; border-radius: 3px; }")
                              .arg(selected ? css(accent()) : css(kPanel), selected ? "black" : "white"));
}

}  // namespace

// PlayerObserver

void PlayerObserver::check()
{
    // A missing callback counts as an empty rectangle. The first check reports even an empty one,
    // because nothing is stored yet; after that only a changed rectangle gets through.
    const QRectF rect = objectToObserve_ ? objectToObserve_() : QRectF();
    if (last_ && *last_ == rect)
        return;
    // Stored before the closure runs, so a nested check from inside the closure would see the new
    // value and stop.
    last_ = rect;
    if (didChangeClosure)
        didChangeClosure(rect);
}

// TimelapseVideoPlayerView

TimelapseVideoPlayerView::TimelapseVideoPlayerView(std::shared_ptr<platform::player::Player> player, QWidget *parent)
    : QWidget(parent), player_(player)
{
    // The child widgets must all exist before the refresh at the end, since that first refresh
    // lays them out through the observer.
    setObjectName("TimelapseVideoPlayerView");
    overlay_ = new QWidget(this);
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Created after the overlay and with the same parent, so the scrub line is stacked above it.
    scrubBar_ = new QWidget(this);
    scrubBar_->setStyleSheet("background: white;");
    scrubBar_->hide();
    zoomButton_ = new QPushButton(overlay_);
    zoomButton_->setObjectName("zoom_button");
    zoomButton_->setFixedSize(30, 30);
    zoomButton_->setText("⤢");
    zoomButton_->setStyleSheet("color: white; background: transparent; border: none;");
    connect(zoomButton_, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->toggleZoom();
    });
    timeBox_ = new QWidget(overlay_);
    timeBox_->setFixedSize(90, 42);
    timeBox_->setStyleSheet("background: rgba(0, 0, 0, 102); border-radius: 3px;");
    auto *column = new QVBoxLayout(timeBox_);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    timerLabel_ = new QLabel("00:00:00", timeBox_);
    timerLabel_->setFont(appFont(15, FontWeight::bold));
    framesLabel_ = new QLabel("FRAME 0/0", timeBox_);
    framesLabel_->setFont(appFont(7, FontWeight::bold));
    for (auto *label : {timerLabel_, framesLabel_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet("color: white; background: transparent;");
        column->addWidget(label);
    }
    // The picture's rectangle depends on both the widget size and the frame size, so it is watched
    // rather than derived from resize events alone. A first frame or a new frame size then also
    // moves the overlay.
    videoRectObserver_ = std::make_unique<PlayerObserver>([this] { return videoRect(); });
    videoRectObserver_->didChangeClosure = [this](const QRectF &) { layoutOverlay(); };
    frameTimer_ = new QTimer(this);
    connect(frameTimer_, &QTimer::timeout, this, [this] { refresh(); });
    // 33 ms gives about 30 refreshes a second, whatever frame rate is chosen for the export.
    frameTimer_->start(33);
    refresh();
}

TimelapseVideoPlayerView::~TimelapseVideoPlayerView() = default;

// Fetches the newest frame, lets the observer react to a changed video rectangle, then schedules a
// repaint.
void TimelapseVideoPlayerView::refresh()
{
    // The view holds the player weakly and does not keep it alive. Once the player is gone, the
    // last picture stays on screen.
    if (auto player = player_.lock())
        picture_ = player->currentFrame();
    videoRectObserver_->check();
    update();
}

// Returns the area the picture covers, in widget coordinates, or an empty rectangle when there is
// no picture or a side is zero, which also keeps the divisions below valid.
QRectF TimelapseVideoPlayerView::videoRect() const
{
    if (!picture_ || picture_->width() == 0 || picture_->height() == 0 || width() == 0 || height() == 0)
        return {};
    // The smaller ratio fits the whole picture and centring splits the rest. A 1920x1080 frame in
    // a 390x300 view scales by 0.203 to about 390x219, with its top near 40.
    const double scale = std::min(double(width()) / picture_->width(), double(height()) / picture_->height());
    const double w = picture_->width() * scale, h = picture_->height() * scale;
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

// Pins the zoom button to the bottom right corner of the picture and the time box to its bottom
// centre. The offsets repeat the fixed sizes 30x30 and 90x42 set in the constructor, so change
// them together.
void TimelapseVideoPlayerView::layoutOverlay()
{
    const QRectF r = videoRect();
    overlay_->setGeometry(r.toRect());
    zoomButton_->move(overlay_->width() - 30, overlay_->height() - 30);
    timeBox_->move((overlay_->width() - 90) / 2, overlay_->height() - 8 - 42);
    // Only the vertical span follows the video here; the x position belongs to pan and is kept.
    scrubBar_->setGeometry(scrubBar_->x(), int(r.top()), 1, int(r.height()));
}

void TimelapseVideoPlayerView::updatePlayback(int s, int frame, int frameCount)
{
    framesLabel_->setText(QString("FRAME %1/%2").arg(frame).arg(frameCount));
    // Splits whole seconds into hours, minutes and seconds. For 3725: 3725 / 3600 = 1, 62 - 60 = 2
    // and 3725 % 60 = 5, shown as 01:02:05.
    timerLabel_->setText(QString::asprintf("%02i:%02i:%02i", s / 3600, s / 60 - (s / 3600) * 60, s % 60));
}

void TimelapseVideoPlayerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The rounding follows the widget's edge, not the picture's, so a letterboxed frame shows
    // rounded corners only where it reaches the widget's corners.
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    p.setClipPath(clip);
    if (picture_)
        p.drawImage(videoRect(), imageOf(*picture_));
}

void TimelapseVideoPlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutOverlay();
}

// Turns a pointer position into a playback fraction and drives the delegate. Does nothing when the
// player is gone or no frame gives the video a width.
void TimelapseVideoPlayerView::pan(Pan state, double x)
{
    if (player_.expired())
        return;
    const QRectF r = videoRect();
    if (r.width() <= 0)
        return;
    // Measured from the picture's left edge, not the widget's. With left 20 and width 350, x = 195
    // gives 0.5; positions in the side bars clamp to 0 or 1, so a drag may leave the picture.
    const double fraction = std::clamp((x - r.left()) / r.width(), 0.0, 1.0);
    switch (state) {
    case Pan::began:
        // Playback is paused before the seek below, so the preview does not run on while the user
        // scrubs.
        scrubBar_->show();
        if (delegate_)
            delegate_->pausePlayback();
        break;
    case Pan::changed: scrubBar_->show(); break;
    case Pan::ended:
        scrubBar_->hide();
        if (delegate_)
            delegate_->resumePlayback();
        break;
    }
    // Runs for all three states, so press, move and release each seek; on release the seek follows
    // the resume call.
    scrubBar_->move(int(std::clamp(x, r.left(), r.right())), int(r.top()));
    if (delegate_)
        delegate_->seekPlayback(fraction);
}

void TimelapseVideoPlayerView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Marks a drag as started here, so later moves and the release are handled only if the left
    // button went down in this view.
    panning_ = true;
    pan(Pan::began, event->position().x());
}

void TimelapseVideoPlayerView::mouseMoveEvent(QMouseEvent *event)
{
    if (panning_)
        pan(Pan::changed, event->position().x());
}

void TimelapseVideoPlayerView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!panning_ || event->button() != Qt::LeftButton)
        return;
    panning_ = false;
    pan(Pan::ended, event->position().x());
}

// Qt sends this event in place of the second press, so panning_ stays false and the release that
// follows is ignored.
void TimelapseVideoPlayerView::mouseDoubleClickEvent(QMouseEvent *)
{
    if (delegate_)
        delegate_->resumePlayback();
}

// TimelapseExportViewController

struct TimelapseExportViewController::Bridge final : TimelapsePreviewDelegate {
    // A QPointer, so the presenter may still hold the bridge after the screen is gone; each
    // callback checks it and then does nothing.
    QPointer<TimelapseExportViewController> screen;
    void showPreviewImage(std::shared_ptr<platform::media::PixelBuffer> pixels) override
    {
        if (screen)
            screen->showPreviewImage(pixels);
    }
    void attachPlayer(const std::shared_ptr<platform::player::Player> &player) override
    {
        if (screen)
            screen->attachPlayer(player);
    }
    void updatePlaybackPosition(int seconds, int frame, int count) override
    {
        // Positions that arrive before a player is attached have no view to show them and are
        // dropped.
        if (screen && screen->playerView_)
            screen->playerView_->updatePlayback(seconds, frame, count);
    }
    void updateExportProgress(float fraction) override
    {
        // The bar's range is 0 to 1000, so a fraction of 0.5 becomes 500 and steps of a thousandth
        // stay visible.
        if (screen)
            screen->progress_->setValue(int(fraction * 1000));
    }
    void exportDidFinish(std::optional<fs::path> url, std::optional<VideoCreatorError> error) override
    {
        if (screen)
            screen->exportDidFinish(std::move(url), std::move(error));
    }
    void albumExportDidFinish(const AlbumExportResult &result) override
    {
        if (screen)
            screen->albumExportDidFinish(result);
    }
};

// Fills in the services the caller left out, then builds the presenter, the widgets and the
// default choice. The order matters: each stage uses what the one before it set up.
TimelapseExportViewController::TimelapseExportViewController(TimelapsePhotoGroup group, Services services,
                                                             QWidget *parent)
    : QWidget(parent), group_(std::move(group)), services_(std::move(services))
{
    setObjectName("TimelapseExportViewController");
    setWindowTitle("Export Options");
    if (!services_.freeSpace)
        services_.freeSpace = [] { return FileStorage::shared().availableCapacityForImportantUsage(); };
    if (!services_.shareSheet)
        services_.shareSheet = platform::share::makeSystemShareSheet({.style = styleDarkDialog});
    // Must be settled before the presenter is made, because these settings are handed to it.
    // Without a caches folder the temporary folder is used.
    if (services_.presenter.cachesDirectory.empty()) {
        const auto caches = FileStorage::shared().folders().caches;
        services_.presenter.cachesDirectory = caches ? *caches : FileStorage::shared().folders().temporary;
    }
    // A value supplied by the caller wins over the device query. It decides both the offered
    // formats and the defaults.
    supportsHEVC_ = services_.supportsHEVC.value_or(timelapseExportSupportsHEVC());
    presenter_ = TimelapseExportPresenter::make(group_, services_.presenter);
    bridge_ = std::make_shared<Bridge>();
    bridge_->screen = this;
    presenter_->setDelegate(bridge_);
    build();
    const auto defaults = TimelapseExportChoice::defaults(supportsHEVC_);
    // Setting the choice and highlighting the buttons are separate steps: select only restyles and
    // emits no click, so the row handlers do not run here.
    choice_ = defaults;
    select(formatButtons_, label(defaults.format));
    select(resolutionButtons_, QString::fromStdString(label(defaults.resolution)));
    select(qualityButtons_, QString::fromStdString(label(defaults.quality)));
    select(fpsButtons_, label(defaults.fps));
    updateOptionVisibility();
    updateSummary();
    // Started last, since callbacks such as attachPlayer and showPreviewImage use widgets that
    // build creates.
    presenter_->playTimelapse();
}

// Cleared by hand because a QPointer resets only in the base class destructor, after this class's
// members are destroyed. A callback during their teardown would otherwise reach a half-destroyed
// screen.
TimelapseExportViewController::~TimelapseExportViewController() { bridge_->screen = nullptr; }

// Creates the widget tree once, from top to bottom. It reads group_ and supportsHEVC_, so both
// must be set first.
void TimelapseExportViewController::build()
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kScreenBackground);
    setPalette(palette);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = new QHBoxLayout;
    cancelButton_ = new TextualNavigationBarButton("CANCEL", this);
    cancelButton_->setStyleSheet("color: " + css(accent()) + "; border: none;");
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
    auto *title = new QLabel("Export Options", this);
    title->setFont(appFont(16, FontWeight::medium));
    title->setStyleSheet("color: white;");
    title->setAlignment(Qt::AlignCenter);
    bar->addWidget(cancelButton_);
    bar->addWidget(title, 1);
    // Balances the cancel button's width on the right, so the title sits in the middle of the
    // window and not of the leftover space.
    bar->addSpacing(cancelButton_->sizeHint().width());
    root->addLayout(bar);

    videoPlayerView_ = new QWidget(this);
    auto *video = new QVBoxLayout(videoPlayerView_);
    video->setContentsMargins(10, 10, 10, 10);
    imageView_ = new QLabel(videoPlayerView_);
    imageView_->setAlignment(Qt::AlignCenter);
    // A label with a pixmap otherwise refuses to shrink below the pixmap's size, which would stop
    // the window from getting smaller.
    imageView_->setMinimumSize(1, 1);
    video->addWidget(imageView_);
    root->addWidget(videoPlayerView_, 1);

    selectionView_ = new QWidget(this);
    selectionView_->setStyleSheet("background: " + css(kPanel) + ";");
    auto *rows = new QVBoxLayout(selectionView_);
    rows->setContentsMargins(20, 10, 20, 10);
    rows->setSpacing(12);
    // Builds one titled row of buttons and adds them to the given member vector, which select
    // later walks. Title and buttons share the width 1 to 3.
    auto addRow = [&](const QString &name, std::vector<QPushButton *> &buttons, const std::vector<QString> &labels,
                      std::function<void(QPushButton *)> tapped) {
        auto *row = new QWidget(selectionView_);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        layout->addWidget(sectionLabel(name, row), 1);
        auto *buttonRow = new QHBoxLayout;
        buttonRow->setSpacing(10);
        for (const QString &text : labels) {
            auto *button = new QPushButton(text, row);
            button->setFixedHeight(30);
            button->setFont(appFont(12, FontWeight::semibold));
            styleOption(button, false);
            // The handler is captured by value because it runs long after this helper's parameter
            // is gone.
            connect(button, &QPushButton::clicked, this, [button, tapped] { tapped(button); });
            buttons.push_back(button);
            buttonRow->addWidget(button, 1);
        }
        layout->addLayout(buttonRow, 3);
        rows->addWidget(row);
        return row;
    };
    std::vector<QString> formats, resolutions, qualities, rates;
    for (auto f : offeredExportFormats(group_, supportsHEVC_))
        formats.push_back(label(f));
    for (const auto &r : timelapseExportResolutions())
        resolutions.push_back(QString::fromStdString(label(r)));
    for (auto q : kVideoBitrateAllCases)
        qualities.push_back(QString::fromStdString(label(q)));
    for (auto f : kTimelapseExportFPSAllCases)
        rates.push_back(label(f));
    // The button text is the only link back to the enum value, here and in the other rows, so
    // labels within a row must differ from one another.
    addRow("FORMAT", formatButtons_, formats, [this](QPushButton *b) {
        select(formatButtons_, b->text());
        for (auto f : kAllTimelapseExportFormats)
            if (b->text() == label(f)) {
                choice_.format = f;
                break;
            }
        // The format decides which other rows apply, so visibility is updated here and not in the
        // other handlers.
        updateOptionVisibility();
        updateSummary();
    });
    resolutionRow_ = addRow("RES", resolutionButtons_, resolutions, [this](QPushButton *b) {
        select(resolutionButtons_, b->text());
        for (const auto &r : timelapseExportResolutions())
            if (b->text() == QString::fromStdString(label(r))) {
                choice_.resolution = r;
                break;
            }
        updateSummary();
    });
    qualityRow_ = addRow("QUALITY (BITRATE)", qualityButtons_, qualities, [this](QPushButton *b) {
        select(qualityButtons_, b->text());
        for (auto q : kVideoBitrateAllCases)
            if (b->text() == QString::fromStdString(label(q))) {
                choice_.quality = q;
                break;
            }
        updateSummary();
    });
    // Shown in place of the movie rows when the chosen format is not a movie.
    albumNote_ = new QLabel("Each frame in your timelapse will be saved to the photos album on your phone as "
                            "individual images. This can be found in the native Photos library when completed.",
                            selectionView_);
    static_cast<QLabel *>(albumNote_)->setWordWrap(true);
    static_cast<QLabel *>(albumNote_)->setAlignment(Qt::AlignCenter);
    albumNote_->setStyleSheet("color: " + css(kSecondary) + ";");
    rows->addWidget(albumNote_);
    fpsRow_ = addRow("FPS", fpsButtons_, rates, [this](QPushButton *b) {
        select(fpsButtons_, b->text());
        for (auto f : kTimelapseExportFPSAllCases)
            if (b->text() == label(f)) {
                choice_.fps = f;
                break;
            }
        // Restarts the preview at the new rate, so it plays at the speed the export will use.
        presenter_->play(float(framesPerSecond(choice_.fps)));
        updateSummary();
    });
    progress_ = new QProgressBar(selectionView_);
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(3);
    progress_->hide();
    // Inserted at index 0 to sit above the option rows although it is created after them.
    rows->insertWidget(0, progress_);
    root->addWidget(selectionView_);

    auto *exportView = new QWidget(this);
    exportView->setStyleSheet("background: " + css(kPanel) + ";");
    auto *exportLayout = new QVBoxLayout(exportView);
    exportLayout->setContentsMargins(20, 20, 20, 2);
    exportLayout->setSpacing(20);
    exportButton_ = new QPushButton("EXPORT", exportView);
    exportButton_->setFixedHeight(60);
    exportButton_->setFont(appFont(16, FontWeight::semibold));
    exportButton_->setStyleSheet("QPushButton { background: " + css(accent()) +
                                 "; color: black; border-radius: 3px; } QPushButton:disabled { color: #444; }");
    connect(exportButton_, &QPushButton::clicked, this, [this] { handleExport(); });
    exportLayout->addWidget(exportButton_);
    auto *summary = new QHBoxLayout;
    for (std::size_t i = 0; i < summaryLabels_.size(); ++i) {
        summaryLabels_[i] = new QLabel(exportView);
        summaryLabels_[i]->setAlignment(Qt::AlignCenter);
        summaryLabels_[i]->setWordWrap(true);
        QFont font = summaryLabels_[i]->font();
        platform::ui::setLayoutPointSize(font, i == 0 ? 9 : 8);
        summaryLabels_[i]->setFont(font);
        summaryLabels_[i]->setStyleSheet("color: " + css(kSecondary) + ";");
        summary->addWidget(summaryLabels_[i], 1);
    }
    exportLayout->addLayout(summary);
    root->addWidget(exportView);

    // Kept out of the layouts so that it can cover the other widgets; startExport gives it its
    // size and raises it.
    saveOverlay_ = new QLabel("Save in Progress.\n Please do not close the app.", this);
    static_cast<QLabel *>(saveOverlay_)->setAlignment(Qt::AlignCenter);
    saveOverlay_->setStyleSheet("background: rgba(0, 0, 0, 153); color: white;");
    saveOverlay_->hide();
}

// Highlights the button whose text equals the label and resets the others, so at most one stays
// lit while labels are unique. The choice itself is not touched.
void TimelapseExportViewController::select(std::vector<QPushButton *> &buttons, const QString &label)
{
    for (auto *button : buttons)
        styleOption(button, button->text() == label);
}

// Resolution, quality and frame rate are shown for movies only; otherwise the album note takes
// their place.
void TimelapseExportViewController::updateOptionVisibility()
{
    const bool movie = isMovieFormat(choice_.format);
    albumNote_->setVisible(!movie);
    for (auto *row : {resolutionRow_, qualityRow_, fpsRow_})
        row->setVisible(movie);
}

// Call after each change to choice_. The estimate is computed the same way as in handleExport, so
// the figures shown match the ones the space check uses. There must be no more texts than summary
// labels.
void TimelapseExportViewController::updateSummary()
{
    const auto texts = exportSummary(estimateExport(group_, choice_));
    for (std::size_t i = 0; i < texts.size(); ++i)
        summaryLabels_[i]->setText(QString::fromStdString(texts[i]));
}

std::array<QString, 3> TimelapseExportViewController::summary() const
{
    return {summaryLabels_[0]->text(), summaryLabels_[1]->text(), summaryLabels_[2]->text()};
}

// Shows one alert at a time by closing the previous one first. It opens without blocking, so code
// after the call runs while the box is still visible.
void TimelapseExportViewController::alert(const QString &title, const QString &message)
{
    dismissAlert();
    auto *box = new QMessageBox(QMessageBox::NoIcon, title, message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->button(QMessageBox::Ok)->setText("OK");
    styleDarkDialog(*box);
    alert_ = box;
    box->open();
}

std::optional<std::pair<QString, QString>> TimelapseExportViewController::shownAlert() const
{
    // The visibility test matters because a closed box may exist a little longer until Qt deletes
    // it.
    if (auto *box = qobject_cast<QMessageBox *>(alert_.data()); box && box->isVisible())
        return std::pair{box->windowTitle(), box->text()};
    return std::nullopt;
}

void TimelapseExportViewController::dismissAlert()
{
    if (alert_)
        alert_->close();
}

// Checks storage, then starts a movie export at once or asks for an album name first.
void TimelapseExportViewController::handleExport()
{
    const auto estimate = estimateExport(group_, choice_);
    // An unknown amount of free space does not block the export. When it is known, exactly the
    // needed amount is enough: with 500 needed, 499 is refused and 500 goes on.
    if (const auto free = services_.freeSpace(); free && *free < exportSpaceNeeded(estimate)) {
        alert("Cannot export timelapse", "Please free up storage on your device in order to export this timelapse.");
        return;
    }
    // Stays disabled while the name dialog or an export is open, so a second one cannot start.
    // Each path that ends without success has to enable it again.
    exportButton_->setEnabled(false);
    if (isMovieFormat(choice_.format)) {
        startExport(std::nullopt);
        return;
    }
    albumDialog_ = new QInputDialog(this);
    albumDialog_->setWindowTitle("Album Name?");
    albumDialog_->setLabelText("Please provide the name of the album");
    albumDialog_->setOkButtonText("Create");
    albumDialog_->setCancelButtonText("Cancel");
    connect(albumDialog_, &QInputDialog::finished, this, [this](int result) {
        // The text is read before the dialog is let go. deleteLater is needed because this code
        // runs inside the dialog's own signal.
        const QString name = albumDialog_->textValue();
        albumDialog_->deleteLater();
        albumDialog_ = nullptr;
        if (result == QDialog::Accepted)
            startExport(name.toStdString());
        else
            exportButton_->setEnabled(true);
    });
    albumDialog_->open();
}

// An album name means an export of single images, no name means a movie. The name may be an empty
// string, which still counts as given.
void TimelapseExportViewController::startExport(std::optional<std::string> albumName)
{
    // The progress widgets are set up before the presenter is called, so a finish callback
    // arriving during that call would hide them and not be undone afterwards.
    progress_->setValue(0);
    progress_->show();
    if (albumName) {
        // The overlay spans the whole screen, including the cancel button, and is raised above
        // widgets created or shown earlier.
        saveOverlay_->setGeometry(rect());
        saveOverlay_->raise();
        saveOverlay_->show();
    }
    const auto started = presenter_->exportTimelapse(choice_.format, choice_.resolution, choice_.quality, albumName,
                                                     framesPerSecond(choice_.fps));
    if (!started) {
        // Nothing runs: say why and let the user try again.
        saveOverlay_->hide();
        progress_->hide();
        exportButton_->setEnabled(true);
        alert(started.error() == TimelapseExportError::emptyAlbumName ? "Album Name?" : "Error Exporting Video",
              text(started.error()));
    }
}

void TimelapseExportViewController::exportDidFinish(std::optional<fs::path> url, std::optional<VideoCreatorError> error)
{
    saveOverlay_->hide();
    // Both an error and a missing file count as failure. On success the export button stays
    // disabled and the bar visible, since the screen closes after sharing.
    if (error || !url) {
        // A failed movie is never shared; the user may try again.
        progress_->hide();
        exportButton_->setEnabled(true);
        alert("Error Exporting Video", "Unable to export at this time. Please make sure device has enough storage.");
        return;
    }
    QPointer<TimelapseExportViewController> self = this;
    // Waits for the next event loop turn, so the presenter's callback returns before the share
    // sheet opens. The path is copied because url ends with this function.
    QTimer::singleShot(0, this, [self, movie = *url] {
        if (!self)
            return;
        // The result is ignored: the screen closes once the sheet reports back, whether or not the
        // user shared the movie.
        self->services_.shareSheet->present({movie}, self, [self](const platform::share::ShareResult &) {
            if (self)
                self->dismiss();
        });
    });
}

// Ends an album export. There is no file to share, so success is confirmed with an alert, and
// failure leaves the screen open for another attempt.
void TimelapseExportViewController::albumExportDidFinish(const AlbumExportResult &result)
{
    saveOverlay_->hide();
    progress_->hide();
    if (!result.success) {
        exportButton_->setEnabled(true);
        alert("Error Exporting Video", "Unable to export at this time. Please make sure device has enough storage.");
        return;
    }
    alert("Export Complete", QString("%1 frames were saved to the album \u201c%2\u201d.")
                                 .arg(result.frameCount)
                                 .arg(QString::fromStdString(result.albumName)));
    // Connected after alert has stored the new box, so the screen stays until the user has closed
    // the message.
    if (auto *box = qobject_cast<QMessageBox *>(alert_.data()))
        connect(box, &QMessageBox::finished, this, [this] { dismiss(); });
}

void TimelapseExportViewController::cancel()
{
    // The export is cancelled first, because closing can delete the screen and the presenter with
    // it.
    presenter_->cancelExport();
    dismiss();
}

void TimelapseExportViewController::dismiss()
{
    // Set before close, so code that close triggers already sees the screen as dismissed.
    dismissed_ = true;
    close();
}

void TimelapseExportViewController::showPreviewImage(const std::shared_ptr<platform::media::PixelBuffer> &pixels)
{
    // A null buffer leaves the current image in place. The picture is scaled to the size the label
    // has at this moment.
    if (pixels)
        imageView_->setPixmap(QPixmap::fromImage(imageOf(*pixels)).scaled(imageView_->size(), Qt::KeepAspectRatio,
                                                                          Qt::SmoothTransformation));
}

void TimelapseExportViewController::attachPlayer(const std::shared_ptr<platform::player::Player> &player)
{
    // One player view at a time.
    delete playerView_;
    // The view keeps only a weak reference, so the player must be kept alive elsewhere for as long
    // as it should play.
    playerView_ = new TimelapseVideoPlayerView(player, videoPlayerView_);
    playerView_->setDelegate(this);
    // Takes the still image's place at the top of the area with all the stretch. The cast holds
    // because build gives this widget a QVBoxLayout.
    static_cast<QVBoxLayout *>(videoPlayerView_->layout())->insertWidget(0, playerView_, 1);
    imageView_->hide();
}

// Hides the option panel so the video area can grow into its space; the export button and the
// summary stay visible.
void TimelapseExportViewController::toggleZoom()
{
    zoomed_ = !zoomed_;
    selectionView_->setVisible(!zoomed_);
}

// Needs the presenter to have a player. The video view calls this only after checking that its own
// player is still alive.
void TimelapseExportViewController::pausePlayback() { presenter_->player()->pause(); }

// Passes the chosen frame rate each time, so playback after a scrub or a double click keeps the
// selected speed.
void TimelapseExportViewController::resumePlayback() { presenter_->play(float(framesPerSecond(choice_.fps))); }

void TimelapseExportViewController::seekPlayback(double fraction) { presenter_->seek(fraction); }

// The screen deletes itself on close, so the returned pointer is valid only until then; hold it in
// a QPointer if it is needed longer.
TimelapseExportViewController *presentTimelapseExport(QWidget *parent, TimelapsePhotoGroup group,
                                                     TimelapseExportViewController::Services services)
{
    auto *screen = new TimelapseExportViewController(std::move(group), std::move(services), parent);
    // Makes the screen a separate window even when it has a parent, which it then blocks through
    // window modality. The flag is set before show because changing it hides a visible widget.
    screen->setWindowFlag(Qt::Window, true);
    screen->setWindowModality(Qt::WindowModal);
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->resize(parent ? parent->size() : QSize(390, 844));
    screen->show();
    return screen;
}

}  // namespace app
