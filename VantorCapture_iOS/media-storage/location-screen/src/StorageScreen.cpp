/*
 * Builds the storage-location page once and afterwards keeps it in step with the screen model.
 * Choices are passed to the model, and refresh() reads the model back into the controls. Opening
 * the folder dialog is a state of the model too: refresh() sees it and queues openPicker(), which
 * hands the result to importerCompleted(). The drive panel is the part that is not kept but built
 * anew by refresh(). The last shown preference is remembered, so the host is told about real
 * changes only.
 */
#include <App/StorageScreen/StorageScreen.h>

#include <App/StorageScreen/HorizontalCaptureModeSelectorView.h>

#include <App/Settings/AppSettingsProvider.h>
#include <App/Theme/Dialogs.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <Platform/UI/FontSize.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;

namespace app {

namespace {

using Mode = CustomStorageSelectionViewModel::StorageMode;

const char *modeName(CaptureModeType mode)
{
    switch (mode) {
    case CaptureModeType::photo: return "Photo";
    case CaptureModeType::video: return "Video";
    case CaptureModeType::slowShutter: return "Slow Shutter";
    case CaptureModeType::timelapse: return "Timelapse";
    }
    // Reached for a value that matches no case, so that the title still gets a name.
    return "Photo";
}

// The parent owns the label. The colour is put into a style sheet, so it may be any colour that
// style sheets accept.
QLabel *label(const QString &text, double points, QWidget *parent, const char *color = "white")
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    platform::ui::setLayoutPointSize(f, points);
    l->setFont(f);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    return l;
}

QFrame *section(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName("section");
    // The selector by object name keeps the background and the round corners off the widgets
    // inside the frame.
    frame->setStyleSheet("#section { background: #1c1c1e; border-radius: 10px; }");
    // Callers add their rows through layout(), and one of them casts it to QVBoxLayout, so the
    // type matters.
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(8);
    return frame;
}

}  // namespace

QString formatByteCount(std::int64_t bytes)
{
    // A negative count is treated as zero and gives "0 MB".
    const double value = static_cast<double>(std::max<std::int64_t>(bytes, 0));
    const char *unit = "MB";
    double scaled = value / 1e6;
    if (value >= 1e12) {
        unit = "TB";
        scaled = value / 1e12;
    } else if (value >= 1e9) {
        unit = "GB";
        scaled = value / 1e9;
    }
    // 1.234 keeps two decimals (1.23), 12.34 keeps one (12.3) and 123.4 none (123).
    const int decimals = scaled < 10 ? 2 : scaled < 100 ? 1 : 0;
    QString number = QString::number(scaled, 'f', decimals);
    // Zeros are cut only behind a decimal point. Without this test "750" would lose its last digit
    // and read "75".
    if (number.contains('.')) {
        while (number.endsWith('0'))
            number.chop(1);
        // "2.00" has become "2." by now, so the point goes as well.
        if (number.endsWith('.'))
            number.chop(1);
    }
    return number + " " + unit;
}

double usedFraction(const ExternalStorageDevice &device)
{
    // Guards the division below against a drive that reports a size of zero or less.
    if (device.totalSize() <= 0)
        return 0;
    const double used = static_cast<double>(device.totalSize() - device.freeSize()) / static_cast<double>(device.totalSize());
    // With 1000 in total and 250 free the result is 0.75. Should a drive report 1200 free of 1000,
    // the -0.2 becomes 0.
    return std::clamp(used, 0.0, 1.0);
}

ExternalStorageSpaceView::ExternalStorageSpaceView(std::shared_ptr<ExternalStorageDevice> device, QWidget *parent)
    : QWidget(parent), device_(std::move(device))
{
    setObjectName("externalStorageSpaceView");
    // The line's text is drawn in the widget's own font, so that its height (and the
    // bar's place under it) is measured in the font that is drawn.
    QFont f = font();
    platform::ui::setLayoutPointSize(f, 12);
    setFont(f);
    // Has to come after setFont(), because sizeHint() measures the widget's current font.
    setMinimumHeight(sizeHint().height());
}

QString ExternalStorageSpaceView::nameText() const
{
    // A drive without a display name is listed as "Unknown".
    QString name = QString::fromStdString(device_->displayName().value_or("Unknown"));
    if (device_->isNotRecommendedForCaptureUse())
        name += "*";
    return name;
}

QString ExternalStorageSpaceView::spaceText() const
{
    return QStringLiteral("%1 free of %2").arg(formatByteCount(device_->freeSize()), formatByteCount(device_->totalSize()));
}

QSize ExternalStorageSpaceView::sizeHint() const
{
    // One line of text, a gap of 5 and a bar of 8: a font height of 15 gives 28. paintEvent() uses
    // the same 5 and 8, so the numbers must change together.
    return {240, QFontMetrics(font()).height() + 5 + 8};
}

void ExternalStorageSpaceView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int textHeight = QFontMetrics(font()).height();
    p.setPen(Qt::white);
    // Name and space share one line, drawn from opposite sides of the same rectangle.
    p.drawText(QRect(0, 0, width(), textHeight), Qt::AlignLeft | Qt::AlignVCenter, nameText());
    p.drawText(QRect(0, 0, width(), textHeight), Qt::AlignRight | Qt::AlignVCenter, spaceText());
    const QRectF track(0, textHeight + 5, width(), 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0.35f, 0.35f, 0.4f));
    p.drawRoundedRect(track, 4, 4);
    const double used = usedFraction(*device_);
    // An empty drive, or one that reports no size, shows the bare track. Otherwise the filled part
    // is a share of the track, for example 60 of 240 when a quarter is used.
    if (used > 0) {
        p.setBrush(qColor(AppThemeManager::shared().colorTheme().accentColor));
        p.drawRoundedRect(QRectF(track.x(), track.y(), track.width() * used, track.height()), 4, 4);
    }
}

QString ExternalStorageOnboardingView::title(const MediaStoragePreference &currentPref)
{
    // "In Use" needs media to go to the folder and that folder to be on an external drive. A
    // folder that is merely remembered still reads as available.
    return !currentPref.saveToCameraRoll && currentPref.customDirectory && currentPref.isExternalDrivePath()
               ? QStringLiteral("External Storage (In Use)")
               : QStringLiteral("External Storage Available");
}

// Shows the drives and the preference as they are at construction and does not follow later
// changes; the page replaces the whole panel instead.
ExternalStorageOnboardingView::ExternalStorageOnboardingView(std::vector<std::shared_ptr<ExternalStorageDevice>> devices,
                                                             MediaStoragePreference currentPref,
                                                             std::function<void()> didTapConfigure,
                                                             std::function<void()> switchToCustomStorage, QWidget *parent)
    : QFrame(parent)
{
    setObjectName("externalStoragePanel");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *header = label(QStringLiteral("\u23CF  ") + title(currentPref), 17, this);
    header->setObjectName("panelTitle");
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    layout->addWidget(header);
    bool notRecommended = false;
    for (const auto &device : devices) {
        layout->addWidget(new ExternalStorageSpaceView(device, this));
        // One such drive is enough for the footnote, which appears once however many are marked.
        notRecommended = notRecommended || device->isNotRecommendedForCaptureUse();
    }
    if (notRecommended)
        layout->addWidget(label(QStringLiteral("*Not recommended for video capture."), 12, this, "grey"));
    // Three outcomes: a remembered folder on a drive offers "Start Using", a drive folder already
    // in use offers nothing, and any other preference offers the setup button with its
    // explanation.
    const bool external = currentPref.isExternalDrivePath();
    if (external && currentPref.saveToCameraRoll) {
        auto *start = new QPushButton(QStringLiteral("Start Using"), this);
        start->setObjectName("startUsing");
        // The callback is captured by value, since the constructor's parameter is gone by the time
        // of a click.
        connect(start, &QPushButton::clicked, this, [switchToCustomStorage] { switchToCustomStorage(); });
        layout->addWidget(start);
    } else if (!external) {
        layout->addWidget(label(QStringLiteral("Fotaro will not save media to an external device until you configure "
                                               "a storage location."),
                                14, this));
        auto *configure = new QPushButton(QStringLiteral("Configure Storage Location"), this);
        configure->setObjectName("configureStorage");
        connect(configure, &QPushButton::clicked, this, [didTapConfigure] { didTapConfigure(); });
        layout->addWidget(configure);
    }
}

// The order matters at the end: all the controls exist before the observer is added and refresh()
// runs, as refresh() uses them without null checks.
CustomStorageSelectionView::CustomStorageSelectionView(std::shared_ptr<CustomStorageSelectionViewModel> model,
                                                       std::function<void()> onChangeSelection, QWidget *parent)
    : QWidget(parent), model_(std::move(model)), onChangeSelection_(std::move(onChangeSelection)),
      picker_(&CustomStorageSelectionView::pickFolderWithDialog)
{
    setObjectName("mediaLocationScreen");
    setAutoFillBackground(true);
    // The theme's dark background everywhere, the list's scroll area too: a style
    // sheet on this view gives its children the application's palette, whose light
    // window colour the scroll area's viewport would paint.
    const auto background = qColor(screen_colors::darkBackground);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    setPalette(pal);
    // Read once, so the page keeps the accent colour it was built with.
    const auto accent = qColor(AppThemeManager::shared().colorTheme().accentColor).name();
    // The rows (toggles, choices, buttons) in the list's body size, the labels setting
    // their own; the radio buttons' rings drawn here: the style's own, on this dark
    // palette, drew the chosen one like the others.
    setStyleSheet(QStringLiteral("QCheckBox, QRadioButton, QPushButton { font-size: 17px; }"
                                 " QCheckBox, QRadioButton { color: white; }"
                                 " QRadioButton::indicator { width: 14px; height: 14px; border-radius: 9px;"
                                 " border: 2px solid #8e8e93; background: transparent; }"
                                 " QRadioButton::indicator:checked { border: 2px solid %1; background:"
                                 " qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %1, stop:0.55 %1,"
                                 " stop:0.6 transparent); }"
                                 " QRadioButton::indicator:disabled { border-color: #48484a; }"
                                 " QPushButton { color: %1; background: #2c2c2e;"
                                 " border: 1px solid #3a3a3c; border-radius: 6px; padding: 6px 10px; }"
                                 " QPushButton:disabled { color: #6e6e73; } QPushButton:checked { background: #3a3a3c; }"
                                 " #mediaLocationList, #mediaLocationContent { background: %2; }")
                      .arg(accent, background.name()));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    auto *top = new QHBoxLayout;
    auto *back = new QPushButton(QStringLiteral("Done"), this);
    back->setObjectName("closeMediaLocation");
    // onClose_ is looked up at the click, so the host may set it after construction.
    connect(back, &QPushButton::clicked, this, [this] {
        if (onClose_)
            onClose_();
    });
    auto *title = label(QStringLiteral("Media Location"), 17, this);
    title->setAlignment(Qt::AlignCenter);
    top->addWidget(back);
    top->addWidget(title, 1);
    outer->addLayout(top);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setObjectName("mediaLocationList");
    auto *content = new QWidget(scroll);
    content->setObjectName("mediaLocationContent");
    content->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(14);
    // The content has its layout by now, which QScrollArea needs before it takes the widget; the
    // sections added later follow through setWidgetResizable.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // 1. Per-mode switch and the mode selector.
    auto *first = section(content);
    perMode_ = new QCheckBox(QStringLiteral("Separate locations per mode"), first);
    perMode_->setObjectName("perMode");
    first->layout()->addWidget(perMode_);
    // The mode whose location is edited: photo, video and time-lapse, bound to the model.
    modeRow_ = new HorizontalCaptureModeSelectorView(
        {CaptureModeType::photo, CaptureModeType::video, CaptureModeType::timelapse},
        {[this] { return model_->editedCaptureMode(); },
         [this](CaptureModeType mode) { model_->setEditedCaptureMode(mode); }},
        first);
    modeRow_->setObjectName("captureModeSelector");
    modeRow_->setMaximumHeight(50);
    first->layout()->addWidget(modeRow_);
    // Uses clicked and not toggled: setChecked() in refresh() emits toggled but not clicked, so
    // showing the model's state does not write it back. The same holds for the radio buttons and
    // the auto-connect box.
    connect(perMode_, &QCheckBox::clicked, this, [this](bool on) { model_->setPerMode(on); });
    layout->addWidget(first);

    // 2. The drive panel (rebuilt on every refresh).
    auto *panelHolder = section(content);
    panelHolder->setObjectName("panelSection");
    // The cast holds because section() installs a QVBoxLayout.
    panelSlot_ = static_cast<QVBoxLayout *>(panelHolder->layout());
    layout->addWidget(panelHolder);

    // 3. The location picker.
    auto *third = section(content);
    pickerTitle_ = label(QString(), 13, third, "#8e8e93");
    pickerTitle_->setObjectName("pickerTitle");
    third->layout()->addWidget(pickerTitle_);
    standard_ = new QRadioButton(third);
    standard_->setObjectName("standardRow");
    third->layout()->addWidget(standard_);
    auto *customRow = new QWidget(third);
    auto *customLayout = new QHBoxLayout(customRow);
    customLayout->setContentsMargins(0, 0, 0, 0);
    custom_ = new QRadioButton(QStringLiteral("Files"), customRow);
    custom_->setObjectName("customRow");
    warning_ = new QLabel(QStringLiteral("\u26A0"), customRow);
    warning_->setObjectName("folderWarning");
    warning_->setStyleSheet("color: orange; font-size: 16px;");
    folderButton_ = new QPushButton(customRow);
    folderButton_->setObjectName("folderButton");
    customLayout->addWidget(custom_);
    customLayout->addStretch(1);
    customLayout->addWidget(warning_);
    customLayout->addWidget(folderButton_);
    third->layout()->addWidget(customRow);
    // The two radio buttons have different parents, so Qt would not make them exclude each other
    // by itself. The group does.
    auto *group = new QButtonGroup(this);
    group->addButton(standard_);
    group->addButton(custom_);
    // The click has already checked the button. The refresh sets it back if the model did not
    // accept the choice, as with a folder in the trash.
    connect(standard_, &QRadioButton::clicked, this, [this] { model_->selectStorageMode(Mode::standard); refresh(); });
    connect(custom_, &QRadioButton::clicked, this, [this] { model_->selectStorageMode(Mode::custom); refresh(); });
    // Just raises the flag; the dialog itself is opened by way of refresh() and openPicker().
    connect(folderButton_, &QPushButton::clicked, this, [this] { model_->setPickingDirectory(true); });
    layout->addWidget(third);

    // The "Location Unavailable" alert.
    alert_ = new QFrame(this);
    alert_->setObjectName("locationUnavailable");
    alert_->setStyleSheet("#locationUnavailable { background: #2c2c2e; border-radius: 14px; }");
    auto *alertLayout = new QVBoxLayout(alert_);
    auto *alertTitle = label(QStringLiteral("Location Unavailable"), 17, alert_);
    alertTitle->setAlignment(Qt::AlignCenter);
    alertLayout->addWidget(alertTitle);
    auto *alertText = label(QStringLiteral("The selected directory cannot be used. It may have been deleted or moved."), 13, alert_);
    alertText->setAlignment(Qt::AlignCenter);
    alertLayout->addWidget(alertText);
    auto *pickAnother = new QPushButton(QStringLiteral("Pick another"), alert_);
    pickAnother->setObjectName("pickAnother");
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), alert_);
    cancel->setObjectName("cancelAlert");
    alertLayout->addWidget(pickAnother);
    alertLayout->addWidget(cancel);
    // The alert is cleared before picking starts, so it does not stay up behind the folder dialog.
    connect(pickAnother, &QPushButton::clicked, this, [this] {
        model_->setShowInvalidDirectoryAlert(false);
        model_->setPickingDirectory(true);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { model_->setShowInvalidDirectoryAlert(false); });
    alert_->hide();

    // 4. Auto-connect.
    auto *fourth = section(content);
    autoConnect_ = new QCheckBox(QStringLiteral("Auto-connect to external storage"), fourth);
    autoConnect_->setObjectName("autoConnect");
    fourth->layout()->addWidget(autoConnect_);
    fourth->layout()->addWidget(label(
        QStringLiteral("Only applies if the Files directory selected above is on an external drive. When enabled, Fotaro "
                       "will automatically switch to saving media on that drive when the drive is connected."),
        13, fourth, "#8e8e93"));
    connect(autoConnect_, &QCheckBox::clicked, this, [this](bool on) { model_->setAutoConnect(on); });
    layout->addWidget(fourth);
    layout->addStretch(1);

    // The pointer turns null when the page is destroyed, so a late call does nothing.
    QPointer<CustomStorageSelectionView> self(this);
    // The returned number is kept because the destructor needs it to remove this observer.
    observer_ = model_->addObserver([self] {
        if (self)
            self->refresh();
    });
    // Fills the controls for the first time. shown_ is still empty, so the host gets no call for
    // it.
    refresh();
}

CustomStorageSelectionView::~CustomStorageSelectionView()
{
    // The model is shared and may live longer than the page.
    model_->removeObserver(observer_);
}

// With separate locations on and video being edited, this gives "Media Storage Location (Video
// Mode)".
QString CustomStorageSelectionView::pickerTitle() const
{
    if (!model_->perMode())
        return QStringLiteral("Media Storage Location (All Modes)");
    return QStringLiteral("Media Storage Location (%1 Mode)").arg(modeName(model_->editedCaptureMode()));
}

// Brings the whole page to the model's present state, whatever changed, so it can be called at any
// time after construction. The preference is read once at the top, so the controls agree with each
// other.
void CustomStorageSelectionView::refresh()
{
    const bool perMode = model_->perMode();
    const auto preference = model_->currentPreference();
    perMode_->setChecked(perMode);
    modeRow_->setVisible(perMode);
    modeRow_->update();  // the bound mode's disc

    if (panel_) {
        // Its own button may be what changed the model: taken out now, deleted later.
        panel_->hide();
        panel_->setParent(nullptr);
        panel_->deleteLater();
        panel_ = nullptr;
    }
    const auto &devices = model_->connectedDevices();
    // Hides the surrounding section too; without drives it would stand there as an empty box.
    panelSlot_->parentWidget()->setVisible(!devices.empty());
    if (!devices.empty()) {
        // The panel's buttons go to the same model calls as the page's own controls, so both ways
        // behave alike.
        panel_ = new ExternalStorageOnboardingView(
            devices, preference, [this] { model_->setPickingDirectory(true); },
            [this] { model_->selectStorageMode(Mode::custom); }, panelSlot_->parentWidget());
        panelSlot_->addWidget(panel_);
    }

    pickerTitle_->setText(pickerTitle());
    // The time-lapse wording applies only with separate locations. With one shared location the
    // row reads "Camera Roll", whichever mode was edited last.
    standard_->setText(perMode && model_->editedCaptureMode() == CaptureModeType::timelapse
                           ? QStringLiteral("Default (Documents)")
                           : QStringLiteral("Camera Roll"));
    (preference.saveToCameraRoll ? standard_ : custom_)->setChecked(true);
    const auto name = preference.customDirectoryName();
    // A remembered folder keeps its name on show while the library is chosen, but its button is
    // disabled until the folder is in use.
    folderButton_->setVisible(name.has_value());
    folderButton_->setText(QString::fromStdString(name.value_or("")));
    folderButton_->setEnabled(!preference.saveToCameraRoll);
    // Warns about a remembered folder that cannot be validated at this moment, also while the
    // library is chosen.
    warning_->setVisible(name && preference.customDirectory && !preference.customDirectory->validatedDirectoryURL());
    autoConnect_->setChecked(model_->autoConnect());

    alert_->setVisible(model_->showInvalidDirectoryAlert());
    if (alert_->isVisible()) {
        // The width is fixed first, since the wrapped text needs it to find its height in
        // adjustSize(). A page 375 wide gives an alert of 315 at x = 30; a narrow page still gets
        // 200.
        alert_->setFixedWidth(std::max(200, width() - 60));
        alert_->adjustSize();
        alert_->move((width() - alert_->width()) / 2, (height() - alert_->height()) / 2);
        alert_->raise();
    }

    // Must compare before shown_ is overwritten below. A refresh that leaves the preference as it
    // was does not reach the host.
    if (shown_ && *shown_ != preference && onChangeSelection_)
        onChangeSelection_();
    shown_ = preference;

    if (model_->isPickingDirectory() && !pickerOpen_) {
        QPointer<CustomStorageSelectionView> self(this);
        // The dialog blocks until it is closed, and refresh() often runs inside a click or a model
        // call. The zero timer lets that call return first. Several refreshes may queue several
        // calls, which openPicker() sorts out.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->openPicker();
        });
    }
}

void CustomStorageSelectionView::openPicker()
{
    // Checked again because the state may have changed since the call was queued: a dialog may be
    // open, or the pick may already be done.
    if (pickerOpen_ || !model_->isPickingDirectory())
        return;
    // The dialog runs its own event loop, in which refresh() can be called again. This flag stops
    // it from queueing a second dialog.
    pickerOpen_ = true;
    const auto preference = model_->currentPreference();
    std::optional<fs::path> start;
    // Starts at the remembered folder's last known place, if there is one.
    if (preference.customDirectory && preference.customDirectory->url)
        start = preference.customDirectory->url;
    // Without a picker the result is the same as a cancelled dialog.
    auto picked = picker_ ? picker_(this, start) : std::nullopt;
    pickerOpen_ = false;
    // Cleared before the result is handed over, so that a refresh caused by importerCompleted()
    // does not open the dialog again.
    model_->setPickingDirectory(false);
    // A cancelled pick is passed on as well; the model treats the empty value as no change.
    model_->importerCompleted(picked);
    refresh();
}

// Blocks until the dialog is closed. Without a start folder the dialog gets an empty path and Qt
// opens it in the current directory.
std::optional<fs::path> CustomStorageSelectionView::pickFolderWithDialog(QWidget *parent, const std::optional<fs::path> &start)
{
    QFileDialog dialog(parent, QStringLiteral("Choose a folder"),
                       start ? QString::fromStdString(start->string()) : QString());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setObjectName("folderDialog");
    // Done before exec(), which does not return until the dialog is closed.
    fitDialogToWindow(dialog, parent);
    // An empty selection counts as cancelled, which also keeps front() below from being called on
    // an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return fs::path(dialog.selectedFiles().front().toStdString());
}

}  // namespace app
