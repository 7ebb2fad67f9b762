/*
 * Builds the menus under the top toolbar from rows of choice buttons and passes the taps on. A
 * tapped button first re-marks its MenuRow, then the row's callback runs, and the menu reports the
 * choice to its delegate together with its button kind. Marking goes by isEqual, which compares
 * what choices show and not their values. The gimbal's menu has plain push buttons on a sliding
 * panel instead, and the microphone's menu adds and removes rows in a layout, signalling each time
 * that its container's heights are to be read again.
 */
#include <App/TopToolbar/TopToolbarMenus.h>

#include <App/AudioModel/MotivSdk.h>
#include <App/Device/UIDevice.h>
#include <App/Theme/Buttons.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <App/TopToolbar/TopToolbarIcons.h>

#include <QPainter>
#include <QPolygonF>
#include <QVBoxLayout>
#include <QPropertyAnimation>
#include <QPushButton>

namespace app {

namespace {
constexpr double kRowHeight = 48;
constexpr double kInset = 19;
constexpr double kOptionGap = 38;
constexpr double kTitleToOptions = 25;

// Read from the theme at each call, so a button's icon or title takes the current accent whenever
// it is repainted.
QColor menuAccent() { return qColor(AppThemeManager::shared().colorTheme().accentColor); }

// The microphone's choices of one kind, by the SDK's raw values, in the row's order.
template<typename Option>
std::vector<TopSelectionOption> motivOptions(std::initializer_list<std::uint32_t> raws)
{
    std::vector<TopSelectionOption> options;
    for (const auto raw : raws)
        options.emplace_back(Option{raw});
    return options;
}
}  // namespace

// The chevron is made for both styles but stays hidden for `normal`, as extenderShown() requires
// `extendable`. It is a child of the button, which therefore owns it.
TopSelectionOptionButton::TopSelectionOptionButton(TopSelectionOption option, QWidget *parent, ButtonStyle style)
    : QAbstractButton(parent), option_(std::move(option)), style_(style),
      extender_(new ExtenderSymbolView(QRect(0, 0, 8, 3), menuAccent(), this))
{
    setFocusPolicy(Qt::NoFocus);
    extender_->hide();
    resize(40, 38);
}

void TopSelectionOptionButton::resizeEvent(QResizeEvent *event)
{
    // For an 8 by 3 chevron in a 40 by 38 button this gives x = 16 and y = 38 - 13 - 3 = 22.
    QAbstractButton::resizeEvent(event);
    // Centred, its bottom 13 points above the button's.
    extender_->move((width() - extender_->width()) / 2, height() - 13 - extender_->height());
    extender_->setOpen(extender_->isOpen());
}

void TopSelectionOptionButton::updateExtender()
{
    // extenderOpen_ survives while the button is unselected, but the chevron is then told it is
    // closed; selecting the button again brings the stored state back.
    extender_->setVisible(extenderShown());
    extender_->setOpen(extenderShown() && extenderOpen_);
}

void TopSelectionOptionButton::setOptionSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    updateExtender();
    update();
}

void TopSelectionOptionButton::setExtenderOpen(bool open)
{
    if (extenderOpen_ == open)
        return;
    extenderOpen_ = open;
    updateExtender();
    update();
}

QString TopSelectionOptionButton::shownText() const
{
    // An icon wins over a title. An icon name without a known text yields an empty string, and the
    // title is not tried.
    if (const auto image = optionImage(option_))
        return toolbarIconText(*image);
    if (const auto title = optionTitle(option_))
        return QString::fromStdString(*title).toUpper();
    return {};
}

void TopSelectionOptionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor tint = selected_ ? menuAccent() : QColor(Qt::white);
    if (const auto image = optionImage(option_)) {
        drawToolbarIcon(p, QRectF(rect()), *image, tint);
        return;
    }
    if (const auto title = optionTitle(option_)) {
        QFont font = appFont(10, FontWeight::medium);
        font.setPixelSize(10);
        p.setFont(font);
        p.setPen(tint);
        p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(*title).toUpper());
    }
}

MenuRow::MenuRow(const QString &title, std::vector<TopSelectionOption> options,
                 std::optional<TopSelectionOption> selected, std::function<void(const TopSelectionOption &)> callback,
                 QWidget *parent, TopSelectionOptionButton::ButtonStyle style)
    : QWidget(parent), title_(new QLabel(title, this)), selected_(std::move(selected)), callback_(std::move(callback))
{
    QFont font = title_->font();
    font.setPixelSize(12);
    title_->setFont(font);
    title_->setStyleSheet("color: white; background: transparent;");
    for (auto &option : options) {
        auto *b = new TopSelectionOptionButton(option, this, style);
        // Every option equal to the selected one is marked, so choices that look the same light up
        // together.
        b->setOptionSelected(selected_ && isEqual(option, *selected_));
        // The signal also comes for a button that is already selected. The microphone's preset row
        // depends on this to open and close its further rows.
        connect(b, &QAbstractButton::clicked, this, [this, b] {
            const TopSelectionOption tapped = b->option();
            // Marks before calling back, so the callback already finds the new selection in the
            // row and in its buttons.
            setSelectedOption(tapped);
            if (callback_)
                callback_(tapped);
        });
        buttons_.push_back(b);
    }
    setFixedHeight(int(kRowHeight));
    layOut();
}

void MenuRow::setSelectedOption(std::optional<TopSelectionOption> option)
{
    if (!option)
        return;
    // Runs no callback, so a selection set from outside is not reported as a tap. An option that
    // equals none of the buttons clears all marks.
    selected_ = std::move(option);
    for (auto *b : buttons_)
        b->setOptionSelected(isEqual(b->option(), *selected_));
}

void MenuRow::setShowTopDivider(bool show)
{
    showTopDivider_ = show;
    update();
}

void MenuRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

// Runs from the constructor and on every resize, since the spread layout depends on the row's
// width.
void MenuRow::layOut()
{
    title_->adjustSize();
    const double titleWidth = title_->sizeHint().width();
    title_->setGeometry(QRectF(kInset, 0, titleWidth, height()).toAlignedRect());
    const double left = kInset + titleWidth + kTitleToOptions;
    const auto n = double(buttons_.size());
    // With no buttons the packed formula would give a width of -38.
    if (buttons_.empty())
        return;
    const double buttonWidth = 40;
    double width;
    // Three buttons take 2 * 38 + 3 * 40 = 196. Five buttons in a row 402 wide with a 33-point
    // title start at 77 and get 402 - 19 - 77 = 306, a gap of 26.5. The max keeps the gap from
    // going negative in a narrow row, where the buttons then run past the right inset.
    if (buttons_.size() <= 3)
        width = (n - 1) * kOptionGap + n * buttonWidth;
    else
        width = std::max(n * buttonWidth, double(this->width()) - kInset - left);
    optionsRect_ = QRectF(left, 0, width, height());
    // Equal spacing: the buttons' gaps are equal and the outer ones touch the ends.
    const double gap = n > 1 ? (width - n * buttonWidth) / (n - 1) : 0;
    const double top = (height() - 38) / 2;
    // toAlignedRect rounds outwards, so a button at a fractional position becomes one point wider:
    // 143.5 to 183.5 turns into 143 to 184.
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setGeometry(QRectF(left + double(i) * (buttonWidth + gap), top, buttonWidth, 38).toAlignedRect());
}

void MenuRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The panel is about 70 % opaque on a tall screen and about 30 % otherwise.
    p.fillRect(rect(), QColor(34, 34, 34, UIDevice::hasTallScreen() ? 178 : 77));
    if (showTopDivider_)
        p.fillRect(QRectF(0, 0, width(), 1), QColor(255, 255, 255, 26));
}

SingleRowMenu::SingleRowMenu(const QString &title, std::vector<TopSelectionOption> options,
                             std::optional<TopSelectionOption> selected, TopToolbarButtonType type, QWidget *parent)
    : TopToolbarMenu(type, parent)
{
    row_ = new MenuRow(title, std::move(options), std::move(selected),
                       [this](const TopSelectionOption &option) { report(option); }, this);
    setObjectName(QStringLiteral("TopToolbarMenu"));
}

void SingleRowMenu::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The row's height is fixed at 48, so it follows the menu's width only.
    row_->setGeometry(rect());
}

SingleRowMenu *SingleRowMenu::timerMenu(const TimedShotState &selected, QWidget *parent)
{
    // A timer state that is not offered, such as 5 s or a repeating one, shares the off icon and
    // so marks the off choice.
    return new SingleRowMenu("Timer", {TimedShotState::off(), TimedShotState::on(3), TimedShotState::on(10)}, selected,
                             TopToolbarButtonType::timer, parent);
}

SingleRowMenu *SingleRowMenu::photoCodecMenu(const std::vector<camera::PhotoCodecType> &codecs,
                                             camera::PhotoCodecType selected, QWidget *parent)
{
    return new SingleRowMenu("Photo Format", {codecs.begin(), codecs.end()}, selected, TopToolbarButtonType::photoFormat,
                             parent);
}

SingleRowMenu *SingleRowMenu::fpsMenu(const std::vector<VideoFrameRate> &rates, VideoFrameRate selected, QWidget *parent)
{
    // Rates without an icon give blank buttons that all equal one another, so selecting one of
    // them marks them all.
    return new SingleRowMenu("FPS", {rates.begin(), rates.end()}, selected, TopToolbarButtonType::fps, parent);
}

SingleRowMenu *SingleRowMenu::resolutionMenu(const std::vector<camera::Resolution> &resolutions,
                                             camera::Resolution selected, QWidget *parent)
{
    return new SingleRowMenu("Resolution", {resolutions.begin(), resolutions.end()}, selected,
                             TopToolbarButtonType::resolution, parent);
}

SingleRowMenu *SingleRowMenu::flashMenu(platform::capture::FlashMode selected, QWidget *parent)
{
    using platform::capture::FlashMode;
    return new SingleRowMenu("Flash", {FlashMode::automatic, FlashMode::on, FlashMode::off}, selected,
                             TopToolbarButtonType::flash, parent);
}

SingleRowMenu *SingleRowMenu::colorMenu(const std::vector<ColorSpace> &spaces,
                                        const std::vector<patinor::ColorProfile> &profiles,
                                        const TopSelectionOption &selected, QWidget *parent)
{
    // Spaces and profiles form one row with a single selection, which is why `selected` is a
    // general option and may be of either kind.
    std::vector<TopSelectionOption> options(spaces.begin(), spaces.end());
    options.insert(options.end(), profiles.begin(), profiles.end());
    return new SingleRowMenu("Color", std::move(options), selected, TopToolbarButtonType::color, parent);
}

namespace {
// The drawer's rows on their translucent panel.
class GimbalMenuPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Paints two row heights whatever the panel's own height, with the divider where the
        // second row begins.
        p.fillRect(QRectF(0, 0, width(), 2 * kRowHeight), QColor(34, 34, 34, 178));
        p.fillRect(QRectF(0, kRowHeight, width(), 1), QColor(255, 255, 255, 26));
    }
};
}  // namespace

GimbalMenu::GimbalMenu(QWidget *parent, const std::optional<std::string> &osmoName)
    : TopToolbarMenu(TopToolbarButtonType::gimbal, parent), osmoName_(osmoName), content_(new GimbalMenuPanel(this))
{
    setObjectName(QStringLiteral("TopToolbarMenu"));
    for (const auto option : kGimbalRowOptionAllCases) {
        // The title is dereferenced without a check, so every gimbal option must have one.
        const auto title = option == GimbalRowOption::disconnect && osmoName ? "Disconnect " + *osmoName : *optionTitle(option);
        auto *row = new QPushButton(QString::fromStdString(title), content_);
        QFont font = appFont(14, FontWeight::medium);
        font.setPixelSize(14);
        row->setFont(font);
        row->setFlat(true);
        row->setFocusPolicy(Qt::NoFocus);
        row->setStyleSheet("QPushButton { color: white; text-align: left; border: none; background: transparent; }");
        connect(row, &QAbstractButton::clicked, this, [this, option] { report(option); });
        rows_.push_back(row);
    }
}

void GimbalMenu::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool sliding = animation_ && animation_->state() == QAbstractAnimation::Running;
    // A running slide keeps its current position. A panel parked above the menu is moved to the
    // new height, for example from -96 to -120, so that none of it shows; otherwise it rests at 0.
    content_->setGeometry(0, sliding ? content_->y() : content_->y() < 0 ? -height() : 0, width(), height());
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->setGeometry(QRectF(20, kRowHeight * double(i), std::max(0, width() - 20), kRowHeight).toAlignedRect());
}

void GimbalMenu::open()
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Must come before slide(), which starts from the panel's current position.
    content_->move(0, -height());
    slide(0, {});
}

void GimbalMenu::close(std::function<void()> completion)
{
    // Blocks taps for the whole slide, until the next open() lifts this again. The slide starts
    // from where the panel is, so closing during an opening does not jump.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    slide(-height(), std::move(completion));
}

void GimbalMenu::slide(int toY, std::function<void()> completion)
{
    if (animation_) {
        // stop() short of the end emits no finished signal, so the old completion is dropped.
        animation_->stop();  // an interrupted slide does not finish
        // Deleted later and not at once, because a completion may itself start a slide while the
        // old animation is still emitting its signal.
        animation_->deleteLater();
    }
    animation_ = new QPropertyAnimation(content_, "pos", this);
    // The full time applies even when an interrupted panel has only part of the way left.
    animation_->setDuration(kSlideMilliseconds);
    animation_->setStartValue(content_->pos());
    animation_->setEndValue(QPoint(0, toY));
    // An empty function must not be connected: calling it at the end of an opening slide would
    // throw.
    if (completion)
        connect(animation_, &QAbstractAnimation::finished, this, std::move(completion));
    animation_->start();
}

ShureMOTIVMenu::ShureMOTIVMenu(QWidget *parent) : TopToolbarMenu(TopToolbarButtonType::shureMOTIV, parent)
{
    setObjectName(QStringLiteral("TopToolbarMenu"));
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    // Keeps the rows at the top while the menu is taller than they are, as can happen until the
    // container takes its new heights.
    stack_->setAlignment(Qt::AlignTop);
    addRow(presetRow());
}

std::pair<double, double> ShureMOTIVMenu::containerHeights() const
{
    // Relies on the numeric values of Row: preset gives {96, 48}, pattern {144, 96} and
    // stereoWidth {192, 144}.
    const double rows = double(openedRow_) + 1;
    return {(rows + 1) * kRowHeight, rows * kRowHeight};
}

MenuRow *ShureMOTIVMenu::presetRow()
{
    if (!presetRow_) {
        // Mode 4 is only a mark for the time before a report. selectedPreset_ stays empty, so the
        // first tap on that button counts as a new choice and is reported.
        presetRow_ = new MenuRow("Preset", motivOptions<MotivDspMode>({2, 0, 1, 4, 3}),
                                 selectedPreset_.value_or(MotivDspMode{4}),
                                 [this](const TopSelectionOption &o) { presetTapped(o); }, this,
                                 TopSelectionOptionButton::ButtonStyle::extendable);
        // Hidden until addRow() shows it, since a child that was never hidden would appear
        // together with the menu.
        presetRow_->hide();
    }
    return presetRow_;
}

MenuRow *ShureMOTIVMenu::patternRow()
{
    if (!patternRow_) {
        patternRow_ = new MenuRow("Pattern", motivOptions<MotivPolarPattern>({0, 3, 2}),
                                  selectedPattern_.value_or(MotivPolarPattern{0}),
                                  [this](const TopSelectionOption &o) { patternTapped(o); }, this);
        // A pattern report can make this row long before it is opened, so it must start out of
        // sight.
        patternRow_->hide();
    }
    return patternRow_;
}

MenuRow *ShureMOTIVMenu::stereoWidthRow()
{
    if (!stereoWidthRow_) {
        // The width follows the microphone's report, not the tap.
        stereoWidthRow_ = new MenuRow("Stereo Width", motivOptions<MotivStereoWidth>({3, 4, 5, 6, 8}),
                                      selectedStereoWidth_.value_or(MotivStereoWidth{8}),
                                      [this](const TopSelectionOption &o) { report(o); }, this);
        stereoWidthRow_->hide();
    }
    return stereoWidthRow_;
}

std::vector<MenuRow *> ShureMOTIVMenu::shownRows() const
{
    std::vector<MenuRow *> rows;
    // Closed rows are taken out of the layout, so what is left in it is what is shown, in order.
    for (int i = 0; i < stack_->count(); ++i)
        if (auto *row = qobject_cast<MenuRow *>(stack_->itemAt(i)->widget()))
            rows.push_back(row);
    return rows;
}

void ShureMOTIVMenu::addRow(MenuRow *row)
{
    // Makes repeated calls harmless. New rows go to the end, so the pattern row has to be added
    // before the width row.
    if (stack_->indexOf(row) >= 0)
        return;
    stack_->addWidget(row);
    row->show();
}

void ShureMOTIVMenu::removeRow(MenuRow *row)
{
    // Null is allowed because collapse() also runs before the lower rows have been made.
    if (!row || stack_->indexOf(row) < 0)
        return;
    // The layout gives the row up without hiding or deleting it. The row stays a child of the menu
    // and keeps its marks for the next opening.
    stack_->removeWidget(row);
    row->hide();
}

void ShureMOTIVMenu::setOpenedRow(Row row)
{
    // Stored before the two calls below: the chevrons and containerHeights() both read it, and a
    // listener may ask for the heights during the signal.
    openedRow_ = row;
    markPresetOpen();
    emit containerHeightsChanged();
}

void ShureMOTIVMenu::markPresetOpen()
{
    // Only the selected preset's chevron can be open, so this has to run again whenever the
    // selection or the opened row changes.
    for (auto *b : presetRow()->buttons())
        b->setExtenderOpen(b->optionSelected() && openedRow_ != Row::preset);
}

void ShureMOTIVMenu::expand()
{
    addRow(patternRow());
    patternRow_->setShowTopDivider(true);
    setOpenedRow(Row::pattern);
    // Asks the row and not selectedPattern_, which is empty until a report or a tap, whereas the
    // row starts with a default mark. With the stereo pattern the heights signal is emitted twice,
    // first for two rows and then for three.
    const auto &pattern = patternRow_->selectedOption();
    if (pattern && isEqual(*pattern, MotivPolarPattern{motiv::kStereoPattern}))
        showStereoWidthRow();
}

void ShureMOTIVMenu::collapse()
{
    removeRow(patternRow_);
    removeRow(stereoWidthRow_);
    setOpenedRow(Row::preset);
}

void ShureMOTIVMenu::showStereoWidthRow()
{
    // The width row may stand only under a shown pattern row; otherwise the row count taken from
    // openedRow_ would be wrong.
    if (!patternRow_ || stack_->indexOf(patternRow_) < 0)
        return;
    addRow(stereoWidthRow());
    stereoWidthRow_->setShowTopDivider(true);
    setOpenedRow(Row::stereoWidth);
}

void ShureMOTIVMenu::hideStereoWidthRow()
{
    removeRow(stereoWidthRow_);
    setOpenedRow(Row::pattern);
}

void ShureMOTIVMenu::presetTapped(const TopSelectionOption &option)
{
    // With preset 4 selected, tapping 4 opens the lower rows, tapping it again closes them, and
    // neither tap is reported. Tapping 2 closes what is open, reports 2 and remembers it.
    if (selectedPreset_ && isEqual(option, *selectedPreset_)) {
        if (openedRow_ != Row::preset)
            collapse();
        else
            expand();
        selectedPreset_ = option;
        return;
    }
    // The row has already marked the tapped button, so closing also resets the chevron on the
    // newly selected preset.
    collapse();
    report(option);
    selectedPreset_ = option;
}

void ShureMOTIVMenu::patternTapped(const TopSelectionOption &option)
{
    // By the icon: the stereo pattern's opens the width row.
    if (optionImage(option) == optionImage(MotivPolarPattern{motiv::kStereoPattern}))
        showStereoWidthRow();
    else
        hideStereoWidthRow();
    report(option);
    selectedPattern_ = option;
}

void ShureMOTIVMenu::dspModeChanged(std::uint32_t mode)
{
    const TopSelectionOption option = MotivDspMode{mode};
    // Ends early when the microphone confirms a preset just tapped. Modes without a title count as
    // the same, so going from 5 to 6 changes nothing.
    if (selectedPreset_ && isEqual(*selectedPreset_, option))
        return;
    presetRow()->setSelectedOption(option);
    selectedPreset_ = option;
    // Comes after the marking because it reads which button is selected. Opened rows stay open,
    // and the open chevron moves to the reported preset.
    markPresetOpen();
}

void ShureMOTIVMenu::polarPatternChanged(std::uint32_t pattern)
{
    // Stored first, so a row made by the next call already starts with the reported pattern. A
    // report only re-marks; the width row opens and closes through taps.
    selectedPattern_ = MotivPolarPattern{pattern};
    patternRow()->setSelectedOption(selectedPattern_);
}

void ShureMOTIVMenu::stereoWidthChanged(std::uint32_t width)
{
    selectedStereoWidth_ = MotivStereoWidth{width};
    // A width that is not among the offered ones leaves the row with no button marked.
    stereoWidthRow()->setSelectedOption(selectedStereoWidth_);
}

}  // namespace app
