/*
 * Builds the time-lapse panel of the capture screen: paged interval and frame-count controls, a
 * strip of up to four path points, capture and output times, and the readout shown while
 * recording. TimelapseToolsView owns the state and lays out the rest. Values come in through
 * updateTools() before a recording and update() during one, and the free functions turn them into
 * text. User actions go out through the delegate, and path requests from the strip pass through
 * TimelapseToolsView on the way. Path view changes are posted to the main queue, so their effects
 * land after the calling code has returned.
 */
#include <App/TimelapseTools/TimelapseTools.h>

#include <App/AdjustmentControls/TickValues.h>
#include <App/Theme/Fonts.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>
#include <Platform/UI/FontSize.h>

#include <QDateTime>

#include <utility>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace app {

// Returns a null QImage for a missing frame, a side of zero or less, or a failed step, so callers
// test isNull(). The result owns its pixels and does not refer to the frame.
QImage pathThumbnail(const platform::media::PixelBuffer *frame, int side)
{
    namespace media = platform::media;
    if (!frame || side <= 0)
        return QImage();
    // Scaled first (in the frame's own format where it is 8-bit YCbCr), then decoded.
    const auto small = media::thumbnailOf(*frame, side, side);
    if (!small)
        return QImage();
    const int width = small->width(), height = small->height();
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return QImage();
    const auto rgb = media::rgbSamples(*small, 255);
    // The copy below indexes by width and height alone, so a buffer of another size has to be
    // turned away here or the loop would read past its end.
    if (rgb.size() != std::size_t(width) * std::size_t(height) * 3)
        return QImage();
    // Copied row by row because QImage pads each scan line to a multiple of four bytes while the
    // source is packed. A width of 5 takes 15 bytes in the source but 16 in the image.
    for (int y = 0; y < height; ++y) {
        const auto *source = rgb.data() + std::size_t(y) * std::size_t(width) * 3;
        auto *line = image.scanLine(y);
        for (int i = 0; i < width * 3; ++i)
            line[i] = std::uint8_t(source[i]);
    }
    return image;
}

namespace {

const QColor kDark(34, 34, 34, 128);
const char *kWhite60 = "color: rgba(255, 255, 255, 153);";
const char *kWhite = "color: white;";
constexpr qint64 kLongPressMs = 500;

// Two digits are a minimum width, so 100 hours or more gives a longer string than the usual eight
// characters.
std::string hms(std::int64_t h, std::int64_t m, std::int64_t s)
{
    return fmt::format("{:02d}:{:02d}:{:02d}", h, m, s);
}

QLabel *label(const QString &text, double size, FontWeight weight, const char *style, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(appFont(size, weight));
    l->setStyleSheet(style);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// A plain QWidget does not paint its palette's window colour unless autoFillBackground is on, so
// both settings are needed.
void darkBackground(QWidget *w, QColor colour = kDark)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
}

// Narrow screens get the smaller size. With no primary screen the condition is false and the
// result is 13.
double valueFontSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen && screen->geometry().width() < 375 ? 11 : 13;
}

}  // namespace

// A whole number may be formatted without a decimal point, so ".0" is added to keep the style
// even: 2 gives "2.0s" and 0.5 gives "0.5s". Text with an exponent is left as it is, since a
// suffix there would spoil the number.
std::string timelapseIntervalText(float seconds)
{
    std::string text = fmt::format("{}", seconds);
    if (text.find('.') == std::string::npos && text.find('e') == std::string::npos)
        text += ".0";
    return text + "s";
}

// Real time needed to take the frames, cut to whole seconds: 300 frames at 0.5 s make 150 s, shown
// as "00:02:30". A count below 1 means no limit and gives the infinity sign.
std::string timelapseCaptureText(std::int64_t frames, float interval)
{
    if (frames < 1)
        return "∞";
    const auto s = std::int64_t(float(frames) * interval);
    return hms(s / 3600, s / 60 - (s / 3600) * 60, s % 60);
}

// Playing time of the result at 30 frames per second, hence 1800 frames to a minute and 108000 to
// an hour. 4500 frames give "00:02:30". Counts below 1 give the infinity sign, which update()
// avoids for a recording that has no frames yet.
std::string timelapseOutputText(std::int64_t frames)
{
    if (frames < 1)
        return "∞";
    return hms(frames / 108000, (frames / 1800) % 60, (frames / 30) % 60);
}

// Returns the clock text and how many leading characters to dim, so that the bright part starts at
// the first significant digit. 75 s gives "00:01:15" with 4, leaving "1:15" bright; 5 s gives 7,
// leaving the last digit. Zero dims all 8, and negative input counts as zero.
std::pair<std::string, int> timelapseElapsedText(std::int64_t s)
{
    s = std::max<std::int64_t>(0, s);
    const std::int64_t minutes = (s / 60) % 60, seconds = s % 60;
    int dimmed = 8;
    if (s >= 3600)
        dimmed = s < 36000 ? 1 : 0;
    else if (minutes >= 1)
        dimmed = minutes <= 9 ? 4 : 3;
    else if (seconds >= 1)
        dimmed = seconds <= 9 ? 7 : 6;
    return {hms(s / 3600, minutes, seconds), dimmed};
}

// 101 values from 0 to 3000 in steps of 30, so the index is the frame count divided by 30: 90
// frames sit at index 3. The first value, 0, stands for no limit, as updateTools() shows it.
std::vector<float> timelapseFrameCountTicks()
{
    std::vector<float> ticks;
    for (int f = 0; f <= 3000; f += 30)
        ticks.push_back(float(f));
    return ticks;
}

// TimelapseControlView

TimelapseControlView::TimelapseControlView(std::optional<TimelapseToolType> type, QWidget *parent)
    : QWidget(parent)
{
    valueLabel_ = label("-", valueFontSize(), FontWeight::regular, kWhite, this);
    titleLabel_ = label("USE CORRECT INIT", 8, FontWeight::regular, kWhite60, this);
    adjustmentView_ = new CaptureAdjustmentView(this);
    adjustmentView_->clearBackground = true;
    auto *values = new QVBoxLayout;
    values->setContentsMargins(0, 0, 0, 0);
    values->setSpacing(0);
    values->addStretch();
    values->addWidget(valueLabel_);
    values->addWidget(titleLabel_);
    values->addStretch();
    auto *valueColumn = new QWidget(this);
    // Setting the layout moves both labels from this view to valueColumn, so the fixed width below
    // holds for them together.
    valueColumn->setLayout(values);
    valueColumn->setFixedWidth(60);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(valueColumn);
    row->addWidget(adjustmentView_, 1);
    // Without a type the placeholder title stays, which makes a control built without one easy to
    // spot.
    if (type)
        titleLabel_->setText(*type == TimelapseToolType::interval ? "INTERVAL" : "FRAMES");
}

// One object serves the adjustment view in three roles, so all three are set together. The pointer
// is not owned here; calling again replaces the old delegate in every role.
void TimelapseControlView::setDelegate(TimelapseToolsDelegate *delegate)
{
    delegate_ = delegate;
    adjustmentView_->setDelegate(delegate);
    adjustmentView_->setToolbarDelegate(delegate);
    adjustmentView_->setBracketingDelegate(delegate);
}

void TimelapseControlView::applyColorTheme(const ColorTheme &theme)
{
    centerTick_ = qColor(theme.accentColor);
    update();
}

// TimelapseView

TimelapseView::TimelapseView(QWidget *parent) : QWidget(parent)
{
    setObjectName("TimelapseView");
    darkBackground(this);
    setFixedHeight(kMainViewHeight);
    // Behind the columns: the highlight of a chosen column (clear until used).
    highlighted_ = new QWidget(this);
    highlighted_->setObjectName("highlightedButtonView");
    darkBackground(highlighted_, QColor(34, 34, 34));
    highlighted_->setGeometry(0, 0, 100, kMainViewHeight);
    highlighted_->setVisible(false);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Builds one column and stores its widgets through the reference parameters, so the fields are
    // set once the three calls below have run. The lambda captures locals by reference and must
    // not outlive the constructor.
    const auto column = [&](const char *title, QLabel *&value, QLabel *&titleLabel, QPushButton *&button, void (TimelapseView::*action)()) {
        auto *cell = new QWidget(this);
        auto *grid = new QGridLayout(cell);
        grid->setContentsMargins(0, 0, 0, 0);
        auto *stack = new QVBoxLayout;
        stack->setSpacing(0);
        value = label("-", valueFontSize(), FontWeight::regular, kWhite, cell);
        titleLabel = label(title, 8, FontWeight::regular, kWhite60, cell);
        stack->addStretch();
        stack->addWidget(value);
        stack->addWidget(titleLabel);
        stack->addStretch();
        grid->addLayout(stack, 0, 0);
        // A clear button over the whole column takes the press.
        button = new QPushButton(cell);
        button->setObjectName(QString::fromUtf8(title));
        button->setFlat(true);
        button->setFixedHeight(kMainViewHeight);
        // The button's own width hint is ignored, which leaves the three columns equal through
        // their stretch of 1.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
        connect(button, &QPushButton::clicked, this, action);
        grid->addWidget(button, 0, 0);
        row->addWidget(cell, 1);
        return cell;
    };
    column("INTERVAL", intervalValue_, intervalTitle_, intervalButton_, &TimelapseView::handleIntervalPressed);
    column("FRAMES", framesValue_, framesTitle_, framesButton_, &TimelapseView::handleFramesStackPressed);
    column("CAPTURE", durationValue_, durationTitle_, durationButton_, &TimelapseView::handleDurationPressed);
    // Kept out of the row layout so that it can cover the columns; resizeEvent() therefore has to
    // place it by hand. Created last, it stacks above them.
    adjustmentContainer_ = new QWidget(this);
    adjustmentContainer_->setObjectName("adjustmentContainerView");
    darkBackground(adjustmentContainer_, QColor(34, 34, 34));
    adjustmentContainer_->setVisible(false);  // alpha 0 until the controls show
    adjustmentView_ = new CaptureAdjustmentView(adjustmentContainer_);
    auto *fill = new QVBoxLayout(adjustmentContainer_);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(adjustmentView_);
}

// Pins the adjustment container to the bottom edge at full width, since no layout manages it.
void TimelapseView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    adjustmentContainer_->setGeometry(0, height() - kMainViewHeight, width(), kMainViewHeight);
}

void TimelapseView::setDelegate(TimelapseToolsDelegate *delegate)
{
    delegate_ = delegate;
    adjustmentView_->setDelegate(delegate);
    adjustmentView_->setToolbarDelegate(delegate);
    adjustmentView_->setBracketingDelegate(delegate);
}

void TimelapseView::handleIntervalPressed()
{
    if (delegate_)
        delegate_->timelapseToolSelected(adjustmentControl(AdjustmentControlType::Kind::interval));
}

// The frame count travels under the duration kind, the same kind updateTools() uses when it sets
// the tick of the frames control.
void TimelapseView::handleFramesStackPressed()
{
    if (delegate_)
        delegate_->timelapseToolSelected(adjustmentControl(AdjustmentControlType::Kind::duration));
}

void TimelapseView::handleDurationPressed()
{
    if (delegate_)
        delegate_->timelapseToolSelected(adjustmentControl(AdjustmentControlType::Kind::duration));
}

// TimelapseCaptureTimeView

TimelapseCaptureTimeView::TimelapseCaptureTimeView(QWidget *parent) : QWidget(parent)
{
    darkBackground(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Pairs each label field with its title and fills the field through its address, so both
    // columns come from the same code. Both fields are null until this loop has run.
    for (auto [value, title] : {std::pair{&captureValue_, "CAPTURE"}, std::pair{&outputValue_, "OUTPUT"}}) {
        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        *value = label("∞", 13, FontWeight::regular, kWhite, this);
        column->addWidget(*value);
        column->addWidget(label(title, 8, FontWeight::regular, kWhite60, this));
        row->addLayout(column, 1);
    }
}

// TimelapeBaseStackView

TimelapeBaseStackView::TimelapeBaseStackView(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    value_ = label("-", 11, FontWeight::regular, kWhite, this);
    // Placeholder text; the recording view sets the real titles for its three stacks.
    title_ = label("NEEDS SET", 6, FontWeight::regular, kWhite60, this);
    column->addWidget(value_);
    column->addWidget(title_);
}

// TimelapseRecordingView

TimelapseRecordingView::TimelapseRecordingView(QWidget *parent) : QWidget(parent)
{
    darkBackground(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    auto *timer = new QHBoxLayout;
    timer->setSpacing(0);
    const char initial[] = "00:00:00";
    // One label per character, so that each can have its own colour and a fixed width. The initial
    // text must have at least as many characters as there are cells.
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        cells_[i] = new QLabel(QString(QChar(initial[i])), this);
        QFont font = QGuiApplication::font();
        platform::ui::setLayoutPointSize(font, 23);
        cells_[i]->setFont(font);
        cells_[i]->setStyleSheet(kWhite60);
        timer->addWidget(cells_[i]);
    }
    row->addLayout(timer);
    interval_ = new TimelapeBaseStackView(this);
    frames_ = new TimelapeBaseStackView(this);
    output_ = new TimelapeBaseStackView(this);
    interval_->titleLabel()->setText("INTERVAL");
    frames_->titleLabel()->setText("FRAMES");
    output_->titleLabel()->setText("OUTPUT");
    for (auto *stack : {interval_, frames_, output_})
        row->addWidget(stack);
    // Goes through setTimerText() so that bright_ agrees with the dim style the cells start with.
    setTimerText("00:00:00", 8);
}

void TimelapseRecordingView::setElapsed(std::int64_t seconds)
{
    const auto [text, dimmed] = timelapseElapsedText(seconds);
    setTimerText(text, dimmed);
}

// Characters before position dimmed are drawn dim and the rest bright: "00:01:15" with 4 dims
// "00:0". The state is also kept in bright_, which is what dimmedCount() reads. Text shorter than
// the row leaves the remaining cells unchanged.
void TimelapseRecordingView::setTimerText(const std::string &text, int dimmed)
{
    for (std::size_t i = 0; i < cells_.size() && i < text.size(); ++i) {
        cells_[i]->setText(QString(QChar(text[i])));
        bright_[i] = int(i) >= dimmed;
        cells_[i]->setStyleSheet(bright_[i] ? kWhite : kWhite60);
    }
}

void TimelapseRecordingView::relayoutTimer()
{
    // Each digit cell keeps the width of a "0", whatever digit it shows.
    platform::dispatch::Queue::main()->async([self = QPointer<TimelapseRecordingView>(this)] {
        if (!self)
            return;
        for (std::size_t i = 0; i < self->cells_.size(); ++i) {
            // Positions 2 and 5 of "00:00:00" hold the colons, which need far less room than a
            // digit.
            if (i == 2 || i == 5) {
                self->cells_[i]->setFixedWidth(5);
                continue;
            }
            self->cells_[i]->setText("0");
            self->cells_[i]->setFixedWidth(self->cells_[i]->sizeHint().width());
        }
    });
}

std::string TimelapseRecordingView::timerText() const
{
    std::string out;
    for (auto *cell : cells_)
        out += cell->text().toStdString();
    return out;
}

// Length of the leading dim run. The bound check comes first, so a fully dim timer gives the
// number of cells rather than reading past the end.
int TimelapseRecordingView::dimmedCount() const
{
    int n = 0;
    while (n < int(bright_.size()) && !bright_[std::size_t(n)])
        ++n;
    return n;
}

// TimelapsePathView

TimelapsePathView::TimelapsePathView(TimelapsePathViewDelegate *delegate, QWidget *parent)
    : QWidget(parent), delegate_(delegate)
{
    longPress_.setSingleShot(true);
    longPress_.setInterval(int(kLongPressMs));
    connect(&longPress_, &QTimer::timeout, this, [this] {
        // The pressed item may be the add cell, or the points may have changed during the press,
        // so the index is checked again when the timer fires.
        if (pressedItem_ < 0 || pressedItem_ >= int(pathPoints.size()))
            return;
        // Tells mouseReleaseEvent() that this press has been used up.
        longPressFired_ = true;
        pointLongPressed(pressedItem_);
    });
}

void TimelapsePathView::reloadOnMain()
{
    platform::dispatch::Queue::main()->async([self = QPointer<TimelapsePathView>(this)] {
        if (self)
            self->update();
    });
}

// Existing points plus one cell for adding, until the fourth point fills the row: 0 points give 1
// item, 3 give 4, and 4 still give 4.
int TimelapsePathView::itemCount() const
{
    const int points = int(pathPoints.size());
    return points == 4 ? 4 : points + 1;
}

// A marked point shows the trash name in place of its letter. An empty marked_ equals no index, so
// with nothing marked the lookup goes to the table, and an index outside 0 to 3 gives an empty
// name.
std::string TimelapsePathView::markName(int index) const
{
    if (marked_ == index)
        return "path-trash";
    static const char *kMarks[] = {"path-a", "path-b", "path-c", "path-d"};
    return index >= 0 && index < 4 ? kMarks[index] : "";
}

// Toggles the removal mark. At most one point is marked: pressing another moves the mark, and
// pressing the marked one again clears it.
void TimelapsePathView::pointLongPressed(int index)
{
    ++haptics_;
    marked_ = marked_ == index ? std::nullopt : std::optional<int>(index);
    reloadOnMain();
}

// Removal takes two steps: a long press marks the point, then a tap on it removes it. The delegate
// is asked only for the marked point, and the local copy is erased only if it agrees, so both
// lists stay in step. A tap on an unmarked point does nothing.
void TimelapsePathView::pointTapped(int index)
{
    if (marked_ != index || !delegate_ || !delegate_->removePathPoint(index))
        return;
    pathPoints.erase(pathPoints.begin() + index);
    marked_.reset();
    reloadOnMain();
}

void TimelapsePathView::addButtonTapped()
{
    if (delegate_)
        delegate_->addPathPoint();
}

// The row is split into four equal cells however many items exist. At width 200 a cell is 50, so x
// = 120 is item 2, which counts only if at least two points exist; otherwise the result is -1.
int TimelapsePathView::itemAt(QPointF point) const
{
    const double cell = width() / 4.0;
    if (cell <= 0)
        return -1;
    const int item = int(point.x() / cell);
    return item >= 0 && item < itemCount() ? item : -1;
}

void TimelapsePathView::mousePressEvent(QMouseEvent *event)
{
    pressedItem_ = itemAt(event->position());
    longPressFired_ = false;
    // The timer starts only on a point, so holding the add cell still ends as a normal tap.
    if (pressedItem_ >= 0 && pressedItem_ < int(pathPoints.size()))
        longPress_.start();
}

void TimelapsePathView::mouseReleaseEvent(QMouseEvent *event)
{
    longPress_.stop();
    const int item = itemAt(event->position());
    const int pressed = std::exchange(pressedItem_, -1);
    // The release after a long press must not count as a tap, or the point just marked would be
    // removed at once. The flag is tested first so that it is cleared on every release. Letting go
    // over a different item cancels the press.
    if (std::exchange(longPressFired_, false) || item < 0 || item != pressed)
        return;
    if (item >= int(pathPoints.size()))
        addButtonTapped();
    else
        pointTapped(item);
}

void TimelapsePathView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRectF(0, 0, width(), 1), QColor(128, 128, 128, 64));
    const double cell = width() / 4.0;
    for (int i = 0; i < itemCount(); ++i) {
        const QRectF r(i * cell + 2, 2, cell - 4, height() - 4);
        if (i < int(pathPoints.size())) {
            // The blue fill stays visible when a point has no image.
            p.fillRect(r, Qt::blue);
            if (!pathPoints[std::size_t(i)].image.isNull())
                p.drawImage(r, pathPoints[std::size_t(i)].image);
            p.setPen(Qt::white);
            p.drawText(r, Qt::AlignCenter, marked_ == i ? "×" : QString(QChar('A' + i)));
        } else {
            p.setPen(Qt::white);
            p.drawText(r, Qt::AlignCenter, "+");
        }
    }
}

// TimelapseToolsView

TimelapseToolsView::TimelapseToolsView(TimelapseToolsDelegate *delegate, QWidget *parent)
    : QWidget(parent), delegate_(delegate), bounds_(new QWidget(this)), turned_(new TurnedContent(this, bounds_))
{
    setObjectName("TimelapseToolsView");
    bounds_->setObjectName("TimelapseToolsBounds");
    turned_->setForwardsInput(true);
    container_ = new QWidget(bounds_);
    darkBackground(container_);
    pageView_ = new OverlayPageView(OverlayConfiguration::left, container_);
    // This view decides the page order itself, through nextPageIndex().
    pageView_->delegate = this;
    intervalTool_ = new TimelapseControlView(TimelapseToolType::interval);
    framesTool_ = new TimelapseControlView(TimelapseToolType::frames);
    pathButtonView_ = new QWidget(container_);
    auto *pathColumn = new QVBoxLayout(pathButtonView_);
    pathColumn->setContentsMargins(0, 0, 0, 0);
    auto *pathButton = new QPushButton("PATH", pathButtonView_);
    pathButton->setFlat(true);
    pathButton->setFont(appFont(8, FontWeight::medium));
    pathButton->setStyleSheet("color: rgba(255, 255, 255, 153); background: transparent; border: none;");
    pathColumn->addWidget(pathButton);
    connect(pathButton, &QPushButton::clicked, this, [this] { handlePathButtonPressed(); });
    pathView_ = new TimelapsePathView(this, container_);
    pathView_->hide();
    nextButton_ = new QPushButton(bounds_);
    nextButton_->setFlat(true);
    nextButton_->setStyleSheet("background: transparent; border: none;");
    connect(nextButton_, &QPushButton::clicked, this, [this] { turnPage(); });
    captureTimeView_ = new TimelapseCaptureTimeView(bounds_);
    recordingView_ = new TimelapseRecordingView(bounds_);
    recordingView_->hide();
    gimbalView_ = new QWidget(bounds_);
    darkBackground(gimbalView_);
    auto *gimbalRow = new QHBoxLayout(gimbalView_);
    gimbalRow->setContentsMargins(0, 0, 0, 0);
    auto *gimbalLabel = new QLabel("GIMBAL INITIALIZING...", gimbalView_);
    gimbalLabel->setAlignment(Qt::AlignCenter);
    gimbalLabel->setStyleSheet(kWhite);
    gimbalRow->addWidget(gimbalLabel);
    gimbalView_->hide();
    resize(width(), int(height_));
    // Needs the page view, the controls and the panels to exist already, because setTool() lays
    // out the whole panel. Interval is added first and then moves to index 1 when frames takes
    // index 0.
    setTool(TimelapseToolType::interval, true);
    setTool(TimelapseToolType::frames, true);
    setDelegate(delegate);
}

void TimelapseToolsView::setDelegate(TimelapseToolsDelegate *delegate)
{
    delegate_ = delegate;
    intervalTool_->setDelegate(delegate);
    framesTool_->setDelegate(delegate);
}

// Adds or removes a tool's page. Asking for the current state returns early, which also keeps
// shownTools_ free of duplicates. That list is in order of adding, not in page order.
void TimelapseToolsView::setTool(TimelapseToolType type, bool visible)
{
    const bool shown = std::find(shownTools_.begin(), shownTools_.end(), type) != shownTools_.end();
    if (shown == visible)
        return;
    QWidget *view = type == TimelapseToolType::interval ? intervalTool_ : framesTool_;
    if (!visible && pageView_->containsPage(view)) {
        pageView_->removePage(view);
    } else if (visible && !pageView_->containsPage(view)) {
        const bool framesShown =
            std::find(shownTools_.begin(), shownTools_.end(), TimelapseToolType::frames) != shownTools_.end();
        // The frames page comes first whatever the order of adding.
        const int index = type == TimelapseToolType::interval && framesShown ? 1 : 0;
        pageView_->insertPage(view, index);
        pageView_->transition(index);
    }
    if (visible)
        shownTools_.push_back(type);
    else
        std::erase(shownTools_, type);
    // Hidden while recording even if tools are added then; setRecordingLook(false) brings the
    // container back.
    container_->setVisible(!shownTools_.empty() && !isRecording_);
    layoutPanel();
}

// Walks back and forth instead of wrapping, taking the direction from the previous page. With
// three pages the path is 0, 1, 2, 1, 0: at 1 coming from 0 it goes on to 2, and at 1 coming from
// 2 it goes back to 0. A single page stays at 0.
int TimelapseToolsView::nextPageIndex(int current, int previous, int count)
{
    if (current == 0)
        return count > 1 ? 1 : 0;
    if (current >= previous && current < count - 1)
        return current + 1;
    return current - 1;
}

void TimelapseToolsView::turnPage()
{
    if (!pageView_->delegate)
        return;
    pageView_->transition(pageView_->delegate->nextPageIndex(pageView_->currentPageIndex(),
                                                             pageView_->previousPageIndex(), pageView_->pageCount()));
}

// Shows the chosen settings in the controls and the time readout. It sets texts and ticks and does
// not call the delegate itself.
void TimelapseToolsView::updateTools(std::int64_t frames, float interval)
{
    intervalTool_->valueLabel()->setText(QString::fromStdString(timelapseIntervalText(interval)));
    framesTool_->valueLabel()->setText(QString::number(frames));
    const auto intervalTicks = durationTickValues();
    if (const auto tick = nearestTickIndex(intervalTicks, interval))
        intervalTool_->adjustmentView()->setTick(*tick, adjustmentControl(AdjustmentControlType::Kind::interval));
    const auto frameTicks = timelapseFrameCountTicks();
    if (const auto tick = nearestTickIndex(frameTicks, float(frames)))
        framesTool_->adjustmentView()->setTick(*tick, adjustmentControl(AdjustmentControlType::Kind::duration));
    // No limit: this replaces the plain number written above with the infinity sign, and there is
    // no finite time to work out.
    if (frames < 1) {
        captureTimeView_->captureValueLabel()->setText("∞");
        captureTimeView_->outputValueLabel()->setText("∞");
        framesTool_->valueLabel()->setText("∞");
        return;
    }
    captureTimeView_->captureValueLabel()->setText(QString::fromStdString(timelapseCaptureText(frames, interval)));
    captureTimeView_->outputValueLabel()->setText(QString::fromStdString(timelapseOutputText(frames)));
}

// Swaps the setup controls for the recording strip or back. The early return keeps repeated
// update() calls from measuring the timer cells again each time.
void TimelapseToolsView::setRecordingLook(bool recording)
{
    if (isRecording_ == recording)
        return;
    isRecording_ = recording;
    container_->setVisible(!recording && !shownTools_.empty());
    captureTimeView_->setVisible(!recording);
    nextButton_->setVisible(!recording);
    recordingView_->setVisible(recording);
    if (recording)
        recordingView_->relayoutTimer();
}

// Refreshes the recording strip; a total of 0 means no limit. For example, 12 of 300 reads
// "12/300" and 12 without a limit reads "12/∞".
void TimelapseToolsView::update(std::int64_t taken, std::int64_t total, bool recording, float interval,
                                double elapsed)
{
    setRecordingLook(recording);
    auto *strip = recordingView_;
    // Nothing has been taken or timed yet, so the strip goes back to its starting look. The other
    // stacks keep their last values.
    if (taken == 0 && total == 0 && elapsed == 0) {
        strip->framesStack()->valueLabel()->setText("∞");
        strip->setTimerText("00:00:00", 8);
        return;
    }
    strip->framesStack()->valueLabel()->setText(total == 0 ? QString("%1/∞").arg(taken)
                                                           : QString("%1/%2").arg(taken).arg(total));
    strip->framesStack()->titleLabel()->setText("FRAMES");
    strip->intervalStack()->valueLabel()->setText(QString::fromStdString(timelapseIntervalText(interval)));
    strip->intervalStack()->titleLabel()->setText("INTERVAL");
    // timelapseOutputText() would turn zero frames into the infinity sign, so a recording without
    // frames gets a zero time here.
    strip->outputStack()->valueLabel()->setText(
        QString::fromStdString(taken < 1 ? std::string("00:00:00") : timelapseOutputText(taken)));
    strip->outputStack()->titleLabel()->setText("OUTPUT");
    strip->setElapsed(std::int64_t(elapsed));
}

// Preparing borrows the recording look, with the gimbal message in the place of the hidden time
// readout. Ending it hides only the message; the look stays until update() is told whether a
// recording runs.
void TimelapseToolsView::setGimbalPreparing(bool preparing)
{
    if (preparing) {
        hidePathView();
        setRecordingLook(true);
    }
    gimbalView_->setVisible(preparing);
}

// Sets the height of the whole panel and of its dark container, which layoutPanel() reads to place
// what lies below. Before the first place() call there is no frame to keep, so the widget is
// simply resized.
void TimelapseToolsView::setPanelHeight(double height, double container)
{
    height_ = height;
    containerHeight_ = container;
    // Taller or shorter from the same top (the placer may place it again).
    if (frame_.isNull())
        resize(width(), int(height));
    else
        place(QRectF(frame_.topLeft(), QSizeF(frame_.width(), height)), turn());
    layoutPanel();
}

// Opens the path strip. Total and container height both grow by 51 (88 to 139 and 48 to 99), so
// the 40 below the container stays the same. The delegate hears of it last, when the new size is
// in force.
void TimelapseToolsView::showPathView()
{
    platform::dispatch::Queue::main()->async([self = QPointer<TimelapseToolsView>(this)] {
        if (!self)
            return;
        self->setPanelHeight(139, 99);
        self->pathViewIsShown_ = self->isShowingAdjustmentControls_ = true;
        self->pathView_->show();
        self->pathView_->reloadOnMain();
        if (self->delegate_)
            self->delegate_->timelapseToolsHeightChanged(true, 139);
    });
}

// Also called when the strip is already closed, as setGimbalPreparing() does, and the delegate is
// told the height in that case too.
void TimelapseToolsView::hidePathView()
{
    platform::dispatch::Queue::main()->async([self = QPointer<TimelapseToolsView>(this)] {
        if (!self)
            return;
        self->setPanelHeight(88, 48);
        self->pathView_->hide();
        self->pathViewIsShown_ = self->isShowingAdjustmentControls_ = false;
        if (self->delegate_)
            self->delegate_->timelapseToolsHeightChanged(false, 88);
    });
}

void TimelapseToolsView::handlePathButtonPressed()
{
    if (pathViewIsShown_)
        hidePathView();
    else
        showPathView();
    // Flipped now because the queued block sets the flag only later; a second quick press then
    // takes the opposite branch. The block later writes the same value.
    pathViewIsShown_ = !pathViewIsShown_;
}

// The icon changes from two points upward. The count is read inside the queued block:
// removePathPoint() calls this before the strip has erased its point, and by the time the block
// runs the erase is done.
void TimelapseToolsView::updatePathIcon()
{
    platform::dispatch::Queue::main()->async([self = QPointer<TimelapseToolsView>(this)] {
        if (self)
            self->pathIcon_ = self->pathView_->pathPoints.size() > 1 ? "path-blue" : "path";
    });
}

void TimelapseToolsView::setPathButtonRightEdge(double constant)
{
    pathButtonRight_ = constant;
    layoutPanel();
}

void TimelapseToolsView::addPathPoint()
{
    if (delegate_)
        delegate_->addPathPoint();
}

// Passes the request on and returns the answer, on which the strip bases its own erase. Without a
// delegate the answer is false and the point stays.
bool TimelapseToolsView::removePathPoint(int index)
{
    const bool removed = delegate_ && delegate_->removePathPoint(index);
    if (removed)
        updatePathIcon();
    return removed;
}

void TimelapseToolsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

// The frame has to be stored and the content size set before setTurn(), which turns this widget
// using frame_.
void TimelapseToolsView::place(const QRectF &frame, double angle)
{
    frame_ = frame;
    turned_->setContentSize(frame.size().toSize());
    setTurn(angle);
}

void TimelapseToolsView::setTurn(double angle)
{
    turned_->turnOwner(frame_, angle);
    layoutPanel();  // now: a hidden view's resize event waits until it is shown
}

void TimelapseToolsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    turned_->paint(p);
}

// Places every panel by hand from the current width, container height and path button offset, so
// it must run again whenever one of them changes.
void TimelapseToolsView::layoutPanel()
{
    // Along the unturned width (the views' parent is the unturned panel).
    const double w = bounds_->width();
    container_->setGeometry(0, 0, int(w), int(containerHeight_));
    // An offset of 0 puts the path button flush with the right edge; a positive one pushes it
    // beyond the edge and gives the pages that width.
    const double pathLeft = w - kPathButtonViewWidth + pathButtonRight_;
    pathButtonView_->setGeometry(int(pathLeft), 0, int(kPathButtonViewWidth), int(kAdjustmentHeight));
    pageView_->setGeometry(0, 0, int(std::max(0.0, pathLeft)), int(kAdjustmentHeight));
    pathView_->setGeometry(0, int(kAdjustmentHeight), int(w), int(kPathViewHeight));
    nextButton_->setGeometry(0, 0, 100, int(kAdjustmentHeight));
    // Raised above the container so that presses on the left 100 units turn the page instead of
    // reaching the control below.
    nextButton_->raise();
    const double below = containerHeight_ + kInset;
    // Centred by taking off half the width, 70 of 140. The gimbal message uses the same row, which
    // works because the recording look hides this readout.
    captureTimeView_->setGeometry(int(w / 2 - 70), int(below), 140, int(kFrameDurationViewHeight));
    gimbalView_->setGeometry(int(w / 2 - 63.5), int(below), 127, int(kFrameDurationViewHeight));
    // Sits at the top, in the place of the container, which is hidden whenever this strip is
    // shown.
    recordingView_->setGeometry(int(w / 2 - 135), 0, 270, int(kAdjustmentHeight));
}

}  // namespace app
