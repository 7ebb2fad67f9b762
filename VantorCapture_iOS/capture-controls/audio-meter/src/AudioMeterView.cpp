/*
 * Builds the stereo meter from child widgets that are placed by hand. Levels come in through
 * updateLevels and go to the two bars; slider moves go out through the delegate, while setGain and
 * setMixValue move the same sliders without a report. The mode decides the wanted height, and
 * setMode applies it and then tells the owner through heightChanged. layoutMeters derives the
 * children's places from the width and the height of one page, and finishes with the captions and
 * the scale, which depend on what was placed before. Labels that turn keep their upright frame, so
 * a layout and a rotation can follow each other in either order.
 */
#include <App/AudioMeter/AudioMeterView.h>

#include <App/AudioMeter/AudioMeterChannelView.h>
#include <App/Theme/Buttons.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <App/Theme/TurnedContent.h>

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTransform>

#include <cmath>
#include <optional>

namespace app {

namespace {
// A label that turns as one with a rotation transform would: about a point of its
// parent (its own centre unless told), its frame the turned box of its upright frame
// so that none of the turned text is cut off, its text drawn turned in that box.
// Upright it is a plain label in its upright frame.
class TurnedLabel final : public QLabel {
public:
    TurnedLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

    // The upright frame in the parent's coordinates, and the point of the parent the
    // label turns about (none: the frame's centre).
    void place(const QRect &frame, std::optional<QPointF> pivot = std::nullopt)
    {
        frame_ = frame;
        // Leaving the pivot out clears an earlier one, so the label turns about its own centre
        // again.
        pivot_ = pivot;
        apply();
    }
    void setTurn(double radians)
    {
        if (turn_ == radians)
            return;
        // A label that was never placed takes its present geometry as the upright frame. This has
        // to happen before the turn is applied, because afterwards the geometry is the turned box.
        if (!frame_.isValid())
            frame_ = geometry();
        turn_ = radians;
        apply();
        // A half turn gives the same box as before, so the change of geometry alone may not cause
        // a repaint.
        update();
    }
    const QRect &uprightFrame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (TurnedContent::isUpright(turn_)) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // Moves the origin to the middle of the turned box, rotates, and steps back by half the
        // upright size. The text can then be laid out in an upright rectangle starting at 0, 0; in
        // another order it would swing out of the box.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(turn_ * 180.0 / M_PI);
        p.translate(-frame_.width() / 2.0, -frame_.height() / 2.0);
        // QLabel's own painting is bypassed here, so font, colour, alignment and word wrap have to
        // be carried over by hand.
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        p.drawText(QRectF(0, 0, frame_.width(), frame_.height()),
                   int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0), text());
    }

private:
    void apply()
    {
        QRectF upright(frame_);
        // With a pivot the centre of the label travels around that point, and the box is then
        // formed about the new centre. For a pivot at (25, 21) and a centre at (25, 30), a
        // clockwise quarter turn moves the centre to (16, 21).
        if (pivot_ && !TurnedContent::isUpright(turn_)) {
            QTransform t;
            t.translate(pivot_->x(), pivot_->y());
            t.rotateRadians(turn_);
            t.translate(-pivot_->x(), -pivot_->y());
            upright.moveCenter(t.map(upright.center()));
        }
        setGeometry(TurnedContent::turnedRect(upright, turn_));
    }

    // Always the upright frame, never the turned box that geometry() returns while the label is
    // turned.
    QRect frame_;
    std::optional<QPointF> pivot_;
    double turn_ = 0;
};

// The cast is unchecked, so it may only be used on labels that come from makeLabel; a plain QLabel
// here would be undefined behaviour.
TurnedLabel *turned(QLabel *label) { return static_cast<TurnedLabel *>(label); }

QLabel *makeLabel(QWidget *parent, const QString &text, double size, FontWeight weight)
{
    auto *label = new TurnedLabel(text, parent);
    label->setFont(appFont(size, weight));
    label->setStyleSheet("color: white; background: transparent;");
    label->setAlignment(Qt::AlignCenter);
    return label;
}
}  // namespace

// ---- AudioSlider -------------------------------------------------------------

AudioSlider::AudioSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    // valueF and setValueF rely on this range: one step is 0.001.
    setRange(0, 1000);
    setValue(0);
}

bool AudioSlider::pointInside(QPointF point) const
{
    return QRectF(rect()).adjusted(-10, -15, 10, 15).contains(point);
}

void AudioSlider::setValueF(float value)
{
    // A value that is not finite leaves the slider where it is. Others are clamped and rounded, so
    // 0.5 becomes 500 and 1.7 becomes 1000.
    if (std::isfinite(value))
        setValue(int(std::lround(std::clamp(value, 0.0f, 1.0f) * 1000.0f)));
}

// Adds nothing to QSlider's handling; touches beside the slider are handled by the mouse methods
// of AudioSliderView.
bool AudioSlider::event(QEvent *event) { return QSlider::event(event); }

// ---- AudioSliderView -----------------------------------------------------------

AudioSliderView::AudioSliderView(const std::string &leftText, const std::string &rightText, QWidget *parent)
    : QWidget(parent), left_(makeLabel(this, QString::fromStdString(leftText), 8, FontWeight::medium)),
      right_(makeLabel(this, QString::fromStdString(rightText), 8, FontWeight::medium)), slider_(new AudioSlider(this))
{
    left_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    applyTheme();
}

void AudioSliderView::applyTheme()
{
    // The accent colour is read once per call, so a change of theme shows only when applyTheme
    // runs again.
    const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
    slider_->setStyleSheet(QString("QSlider::groove:horizontal { height: 2px; background: #808080; }"
                                   "QSlider::sub-page:horizontal { background: %1; }"
                                   "QSlider::handle:horizontal { background: %1; width: 12px; margin: -5px 0;"
                                   " border-radius: 6px; }")
                               .arg(accent.name()));
}

void AudioSliderView::resizeEvent(QResizeEvent *)
{
    const int h = height();
    // The widths follow the texts, so whoever changes a text must have this run again;
    // setGainReadout and updateMixSliderLabels send a resize event for that.
    const int leftWidth = QFontMetrics(left_->font()).horizontalAdvance(left_->text());
    left_->setGeometry(18, 0, leftWidth, h);
    // The minimum of 30 keeps the slider from changing its length while a short read-out changes.
    const int rightWidth = std::max(30, QFontMetrics(right_->font()).horizontalAdvance(right_->text()));
    right_->setGeometry(width() - 18 - rightWidth, 0, rightWidth, h);
    // right() is the last column inside the label, hence the 1 before the gap of 10. With an empty
    // left text the label is 0 wide, right() is 17 and the slider starts at 28.
    const int x = left_->geometry().right() + 1 + 10;
    slider_->setGeometry(x, (h - 16) / 2, std::max(0, right_->x() - 10 - x), 16);
}

void AudioSliderView::moveSliderTo(QPointF point)
{
    const QPointF local = slider_->mapFrom(this, point);
    // A point in the grown area beyond an end clamps to 0 or 1, and a slider without width gives 0
    // instead of dividing by zero.
    const double fraction = slider_->width() > 0 ? std::clamp(local.x() / slider_->width(), 0.0, 1.0) : 0.0;
    slider_->setValueF(float(fraction));
}

void AudioSliderView::mousePressEvent(QMouseEvent *event)
{
    // The point is tested in the slider's coordinates. A press too far away goes to the base
    // class, which lets it pass on to the parent.
    const QPointF local = slider_->mapFrom(this, event->position());
    if (!slider_->pointInside(local)) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    // Marks the slider as held before it moves, so that a setGain call arriving during the drag,
    // even from the delegate, does not pull it away.
    slider_->setSliderDown(true);
    moveSliderTo(event->position());
}

void AudioSliderView::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging_)
        moveSliderTo(event->position());
}

void AudioSliderView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!dragging_)
        return;
    // The last position is applied while the slider still counts as held; only then is it
    // released.
    moveSliderTo(event->position());
    dragging_ = false;
    slider_->setSliderDown(false);
}

// ---- AudioMeterView -------------------------------------------------------------

AudioMeterView::AudioMeterView(AudioMeterDelegate *delegate, QRect frame, QWidget *parent)
    : QWidget(parent), delegate_(delegate), viewHeight_(frame.height() > 0 ? frame.height() : 43),
      meterPage_(new QWidget(this)), monitorPage_(new QWidget(this)), gainPanel_(new QWidget(this)),
      meterContainer_(new QWidget(meterPage_)), gainButtonView_(new QWidget(meterPage_)),
      leftBar_(new AudioMeterChannelView(meterContainer_)), rightBar_(new AudioMeterChannelView(meterContainer_)),
      leftLabel_(makeLabel(meterContainer_, "L", 8, FontWeight::bold)),
      rightLabel_(makeLabel(meterContainer_, "R", 8, FontWeight::bold)),
      gainSlider_(new AudioSliderView("", "0dB", gainPanel_)), mixSlider_(new AudioSliderView("MIC", "PLAYBACK", monitorPage_)),
      gainButton_(new QPushButton(gainButtonView_)), switcherButton_(new QPushButton(this))
{
    // The meter is not visible yet, so Qt holds the resize event back until it is shown.
    // layoutMeters could not run at this point, as the captions and the tick layer do not exist.
    setGeometry(frame);
    setObjectName("AudioMeterView");
    gainLabelView_ = makeCaption(gainPanel_, "MIC\nGAIN", nullptr, 12);
    mixLabelView_ = makeCaption(monitorPage_, "MONITOR", "ico_headphones", 0);
    monitorLabelView_ = makeCaption(meterPage_, QString::fromStdString(micName_), "ico_mic", 0);
    // Found by the object name that makeCaption gives its label; setMicName writes the
    // microphone's name into it.
    micLabel_ = monitorLabelView_->findChild<QLabel *>("caption");
    tickLayer_ = new QWidget(meterPage_);
    tickLayer_->setObjectName("tickLayer");
    // The layer lies above the meter page and reaches over the gain button, so it has to let
    // clicks through.
    tickLayer_->setAttribute(Qt::WA_TransparentForMouseEvents);
    gainValueLabel_ = makeLabel(gainButtonView_, "0dB", 10, FontWeight::medium);
    gainValueLabel_->setObjectName("gainValueLabel");
    auto *gainCaption = makeLabel(gainButtonView_, "MIC GAIN", 7, FontWeight::medium);
    gainCaption->setGeometry(0, 8 + 12 + 2, 50, 9);
    gainValueLabel_->setGeometry(0, 8, 50, 12);
    // The button's texts are part of it: a click on them is the button's.
    for (QLabel *text : {gainValueLabel_, gainCaption})
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QPushButton *button : {gainButton_, switcherButton_}) {
        button->setFlat(true);
        button->setStyleSheet("background: transparent; border: none;");
    }
    // The chevron under the gain button's texts, open while the gain panel is shut.
    extender_ = new ExtenderSymbolView(QRect(21, 0, 8, 3), Qt::white, gainButtonView_);
    extender_->setOpen(chevronOpen_);
    connect(gainButton_, &QPushButton::clicked, this, [this] { didTapGainButton(); });
    connect(switcherButton_, &QPushButton::clicked, this, [this] { didTapSwitcherButton(); });
    // Fires for a drag as well as for a value set in code, which is why setGain blocks the
    // slider's signals. A null delegate is allowed.
    connect(gainSlider_->slider(), &QSlider::valueChanged, this, [this] {
        if (delegate_)
            delegate_->updateAudioGainReadout(false, gainSlider_->slider()->valueF());
    });
    connect(mixSlider_->slider(), &QSlider::valueChanged, this, [this] {
        if (delegate_)
            delegate_->updateAudioGainReadout(true, mixSlider_->slider()->valueF());
    });
    // These two must agree with the initial page 1 and the standard mode.
    monitorPage_->hide();
    gainPanel_->hide();
    // Comes last because it sets the height and runs the first layout, which touches all the
    // children made above.
    updateGainAvailability();
}

QWidget *AudioMeterView::makeCaption(QWidget *page, const QString &text, const char *icon, int inset)
{
    auto *column = new QWidget(page);
    column->setObjectName("labelColumn");
    // The inset and the icon name travel as properties of the column, and layoutMeters reads them
    // back to place the column and its caption.
    column->setProperty("inset", inset);
    column->setProperty("icon", icon ? QString::fromUtf8(icon) : QString());
    auto *caption = makeLabel(column, text, 7, FontWeight::medium);
    caption->setObjectName("caption");
    caption->setWordWrap(true);
    return column;
}

void AudioMeterView::resizeEvent(QResizeEvent *) { layoutMeters(); }

void AudioMeterView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x22, 0x22, 0x22, 128));
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
    // A thin line separates the meter page from the gain panel below it.
    if (mode_ == AudioMeterMode::gain) {
        painter.setBrush(QColor(211, 211, 211, 77));
        painter.drawRect(QRectF(0, viewHeight_, width(), 1));
    }
}

void AudioMeterView::layoutMeters()
{
    // h is the height of one page, not of the widget, which is twice as high while the gain panel
    // is open.
    const int w = width(), h = viewHeight_;
    for (QWidget *page : {meterPage_, monitorPage_})
        page->setGeometry(0, 0, w, h);
    gainPanel_->setGeometry(0, h, w, h);
    // placeColumn appends to this list, so without the clearing it would grow with every layout.
    columns_.clear();
    auto placeColumn = [&](QWidget *column) {
        const int inset = column->property("inset").toInt();
        const bool icon = !column->property("icon").toString().isEmpty();
        // A caption with an icon sits in the lower part of its column: with h = 43 it starts at 43
        // − 8 − 18 = 17 and is 18 high. Without an icon it takes the full height. The upright
        // frames are kept here so that turnCaptions can start from them each time.
        columns_.push_back({column, QRect(inset, 0, 50, h), QRect(0, icon ? h - 8 - 18 : 0, 50, icon ? 18 : h)});
        return inset + 50;
    };
    const int meterLeft = placeColumn(monitorLabelView_);
    gainButtonView_->setGeometry(w - 50, 0, 50, h);
    gainButton_->setGeometry(0, 0, 50, h);
    extender_->setGeometry((50 - 8) / 2, h - 5 - 3, 8, 3);
    extender_->setOpen(extender_->isOpen());
    extender_->raise();
    // Leaves room for the 50-wide gain button and a gap of 10. In a meter 360 wide the bars'
    // container ends at 300 with the button and at 350 without it.
    const int right = gainAvailable ? w - 50 - 10 : w - 10;
    meterContainer_->setGeometry(meterLeft, 0, std::max(0, right - meterLeft), h);
    tickLayer_->setGeometry(meterLeft, 0, std::max(0, w - meterLeft), h);
    tickLayer_->raise();
    const int cw = meterContainer_->width();
    turned(leftLabel_)->place(QRect(8, 8 - 4 + 2, 7, 8));
    // Both bars have the same left edge and width, and layoutTickLabels depends on that, as it
    // measures only the left one. In a container 250 wide they start at 23 and are 219 wide.
    leftBar_->setGeometry(8 + 7 + 8, 8, std::max(0, cw - 8 - (8 + 7 + 8)), 5);
    rightBar_->setGeometry(8 + 7 + 8, h - 8 - 5, std::max(0, cw - 8 - (8 + 7 + 8)), 5);
    turned(rightLabel_)->place(QRect(8, h - 8 - 5 - 2 + 1, 7, 8));
    const int sliderLeft = placeColumn(mixLabelView_);
    mixSlider_->setGeometry(sliderLeft, 0, w - sliderLeft, h);
    const int gainLeft = placeColumn(gainLabelView_);
    gainSlider_->setGeometry(gainLeft, 0, w - gainLeft, h);
    // The button belongs to the meter and not to a page, so it stays when the pages change. It is
    // raised above them to receive the presses on the caption at the left.
    switcherButton_->setGeometry(0, 0, 100, h);
    switcherButton_->raise();
    // Needs the columns recorded above, and the tick labels after it need the final geometry of
    // the left bar.
    turnCaptions();
    layoutTickLabels();
}

void AudioMeterView::turnCaptions()
{
    // A column grows to its turned box about its centre; its caption turns about the
    // column's centre, as the caption of a turned column would.
    for (const Column &column : columns_) {
        const QRect box = TurnedContent::turnedRect(QRectF(column.frame), labelRotation_);
        column.view->setGeometry(box);
        // The caption's frame is relative to the upright column, but its parent now starts at the
        // corner of the turned box. If the box begins 8 further left and 10 higher than the
        // column, the caption moves by (8, 10) and stays where it was in the page. The pivot is
        // converted in the same way.
        const QPoint shift = column.frame.topLeft() - box.topLeft();
        auto *caption = turned(column.view->findChild<QLabel *>("caption"));
        caption->place(column.caption.translated(shift), QRectF(column.frame).center() - QPointF(box.topLeft()));
        caption->setTurn(labelRotation_);
    }
}

void AudioMeterView::layoutTickLabels()
{
    // The labels are made anew on every layout, so a pointer taken from tickLabels() does not
    // outlive a resize.
    for (QLabel *label : tickLabels_)
        delete label;
    tickLabels_.clear();
    const QRect bar = leftBar_->geometry();
    // The width of one bar, by the same division that AudioMeterChannelView paints with: 49 bars
    // and 48 gaps of 1. A width of 244 gives 4.
    const double s = (bar.width() - 48) / 49.0;
    const double barRight = bar.x() + bar.width();
    const int h = viewHeight_;
    for (int value : {0, -6, -12, -24, -48}) {
        const QString text = value == 0 ? QStringLiteral("0dB") : QString::number(value);
        auto *label = makeLabel(tickLayer_, text, 8, FontWeight::medium);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        const int textWidth = QFontMetrics(label->font()).horizontalAdvance(text);
        // A label is centred on the bar of its value, counted from the right end. With s = 4, a
        // bar from 23 to 267 and −6 dB this is 267 − (2 + 5·6) = 235, the middle of bar 42. The 0
        // dB label stands 3 beyond the end instead.
        const double centre = value == 0 ? barRight + 3 : barRight - (s / 2 + (s + 1) * std::abs(value));
        turned(label)->place(QRect(int(std::lround(centre - textWidth / 2.0)), (h - 8) / 2, textWidth, 8));
        turned(label)->setTurn(labelRotation_);
        // A child added to a parent that is already visible stays hidden until it is shown.
        label->show();
        tickLabels_.push_back(label);
    }
    // On the first layout these are null, and deleting a null pointer does nothing.
    delete cautionArea_;
    delete upperRedBar_;
    delete lowerRedBar_;
    cautionArea_ = new QWidget(meterContainer_);
    cautionArea_->setObjectName("cautionArea");
    cautionArea_->setStyleSheet("background: rgba(0, 0, 0, 77);");
    // From the middle of bar 24 (−24 dB) to the middle of bar 45 (−3 dB). With s = 4 and the bar
    // at 23 that is 145 to 250.
    const double left = bar.x() + s / 2 + (s + 1) * 24, right = bar.x() + s / 2 + (s + 1) * 45;
    cautionArea_->setGeometry(int(std::lround(left)), 0, int(std::lround(right - left)), h);
    // The first label is the 0 dB one. Its upright frame is used so that the red marks keep their
    // place when the labels turn. The tick layer and the meter container start at the same point,
    // so no conversion is needed.
    const QRect zero = turned(tickLabels_.front())->uprightFrame();
    upperRedBar_ = new QWidget(meterContainer_);
    lowerRedBar_ = new QWidget(meterContainer_);
    for (QWidget *mark : {upperRedBar_, lowerRedBar_})
        mark->setStyleSheet("background: #F44336;");
    const int markX = int(std::lround(right - 0.4));
    // The two marks leave a gap of 2 above and below the label's height. With h = 43 the label
    // covers rows 17 to 24, so the upper mark is 15 high and the lower one runs from 27 to the
    // bottom edge.
    upperRedBar_->setGeometry(markX, 0, 1, std::max(0, zero.top() - 2));
    lowerRedBar_->setGeometry(markX, zero.bottom() + 1 + 2, 1, std::max(0, h - zero.bottom() - 3));
    for (QWidget *under : {cautionArea_, upperRedBar_, lowerRedBar_}) {
        under->show();
        // New widgets start on top of their siblings, so they are moved behind the bars. The right
        // bar was created after the left one and lies above it, so this puts them behind both.
        under->stackUnder(leftBar_);
    }
}

void AudioMeterView::setMode(AudioMeterMode mode)
{
    // wantedHeight() reads the mode, so the mode is set first. The owner is told last, when the
    // panel and the height already match it.
    mode_ = mode;
    gainPanel_->setVisible(mode_ == AudioMeterMode::gain);
    setFixedHeight(wantedHeight());
    update();
    if (heightChanged)
        heightChanged();
}

void AudioMeterView::didTapSwitcherButton()
{
    page_ = page_ == 0 ? 1 : 0;
    meterPage_->setVisible(page_ == 1);
    monitorPage_->setVisible(page_ == 0);
    // Leaving the meter page always leads to mix, from the gain mode too, which closes the gain
    // panel. Coming back leads to standard.
    setMode(mode_ == AudioMeterMode::mix ? AudioMeterMode::standard : AudioMeterMode::mix);
}

void AudioMeterView::didTapGainButton()
{
    setMode(mode_ == AudioMeterMode::standard ? AudioMeterMode::gain : AudioMeterMode::standard);
    chevronOpen_ = !chevronOpen_;
    extender_->setOpen(chevronOpen_);
}

void AudioMeterView::setGainAvailable(bool available)
{
    gainAvailable = available;
    updateGainAvailability();
}

void AudioMeterView::updateGainAvailability()
{
    gainButtonView_->setVisible(gainAvailable);
    // When the gain is lost an open panel has to close, and setMode tells the owner about the new
    // height. In the other modes the mode stays and the height is just fixed again, without a call
    // to heightChanged.
    if (!gainAvailable) {
        chevronOpen_ = true;
        extender_->setOpen(true);
        if (mode_ == AudioMeterMode::gain)
            setMode(AudioMeterMode::standard);
        else
            setFixedHeight(wantedHeight());
    }
    // The bars grow or shrink with the gain button even when the meter keeps its size, and in that
    // case no resize event would bring a new layout.
    layoutMeters();
}

void AudioMeterView::updateMixSliderLabels()
{
    mixSlider_->sliderLeftLabel()->setText(supportsMotivMonitorMix ? "MIC" : "VOL. -");
    mixSlider_->sliderRightLabel()->setText(supportsMotivMonitorMix ? "PLAYBACK" : "VOL. +");
    mixSlider_->resize(mixSlider_->size());
    // Resizing to the present size sends no event, so one is sent by hand to make the slider view
    // measure its new texts.
    QResizeEvent resize(mixSlider_->size(), mixSlider_->size());
    QCoreApplication::sendEvent(mixSlider_, &resize);
}

void AudioMeterView::setGain(float value)
{
    if (!gainSlider_->slider()->isSliderDown()) {
        // A value from outside must not go back to the delegate as if the user had moved the
        // slider.
        const QSignalBlocker quiet(gainSlider_->slider());
        gainSlider_->slider()->setValueF(value);
    }
}

void AudioMeterView::setMixValue(float value)
{
    const QSignalBlocker quiet(mixSlider_->slider());
    mixSlider_->slider()->setValueF(value);
}

void AudioMeterView::setGainReadout(const std::string &text)
{
    // The same text appears in two places; the one beside the slider can change its width, so that
    // view is laid out again below.
    gainValueLabel_->setText(QString::fromStdString(text));
    gainSlider_->sliderRightLabel()->setText(QString::fromStdString(text));
    QResizeEvent resize(gainSlider_->size(), gainSlider_->size());
    QCoreApplication::sendEvent(gainSlider_, &resize);
}

void AudioMeterView::setMicName(const std::string &name)
{
    // The name is kept as given, and only the shown text is in capitals.
    micName_ = name;
    micLabel_->setText(QString::fromStdString(name).toUpper());
}

void AudioMeterView::rotateLabels(double radians)
{
    // Stored first because turnCaptions reads it, and so does each later layout when it makes new
    // tick labels.
    labelRotation_ = radians;
    for (QLabel *label : tickLabels_)
        turned(label)->setTurn(radians);
    for (QLabel *label : {leftLabel_, rightLabel_})
        turned(label)->setTurn(radians);
    turnCaptions();
}

void AudioMeterView::updateLevels(const AudioMeterLevels &levels)
{
    auto apply = [](AudioMeterChannelView *bar, float average, float peak) {
        // Unchanged levels cause no repaint. NaN is never equal to itself, so such a level
        // repaints on each call.
        if (bar->avgPowerLevel == average && bar->peakHoldLevel == peak)
            return;
        bar->avgPowerLevel = average;
        bar->peakHoldLevel = peak;
        bar->update();
    };
    apply(leftBar_, levels.ch1AvgPowerLevelPct, levels.ch1PeakHoldLevelPct);
    apply(rightBar_, levels.ch2AvgPowerLevelPct, levels.ch2PeakHoldLevelPct);
}

}  // namespace app
