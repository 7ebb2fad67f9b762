#include <App/SettingsScreen/SettingsViewController.h>

#include <array>

#include "QtStrings.h"

#include <App/SettingsScreen/AlternateAppIcon.h>
#include <App/SettingsScreen/SiriIntentsViewController.h>
#include <App/Presenter/SystemCaptureControls.h>
#include <App/SettingsScreen/CaptureControlsSettingsPage.h>

#include <App/Device/UIDevice.h>

#include <App/CameraModel/CameraModel.h>
#include <App/Files/FileHelpers.h>
#include <App/Logging/OSLogging.h>
#include <App/Presenter/CameraPresenter.h>
#include <App/Services/OutsideServices.h>
#include <App/Analytics/Analytics.h>
#include <App/Theme/ThemeManager.h>
#include <Camera/Camera.h>
#include <Camera/PhotoCodec.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Capture/Device.h>
#include <App/CaptureModes/CaptureMode.h>
#include <App/CustomStorage/CustomStorageManager.h>
#include <App/ImageProcessing/ImageProcessingModel.h>
#include <Patinor/ViewfinderEngine.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

std::string title(const VideoCodecSetting &setting)
{
    // The lambda is generic, so each alternative of the variant needs its own displayName()
    // overload; an alternative without one fails to compile here.
    return std::visit([](auto format) { return std::string(displayName(format)); }, setting);
}

std::string guidesTitle(CameraFeedGuides guides)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a guide is added. The return after the switch covers a value outside the enum.
    switch (guides) {
    case CameraFeedGuides::none: return "None";
    case CameraFeedGuides::square: return "Square";
    case CameraFeedGuides::thirds: return "Thirds";
    case CameraFeedGuides::golden: return "Golden ratio";
    case CameraFeedGuides::tenByTen: return "10x10";
    }
    return "None";
}

// The position in this array is the numeric value of CameraFeedGuides: gridRowDetail() indexes it
// with the enum and refreshGridRow() marks the list the same way. Reordering the titles or the
// enum alone would name the wrong grid.
const std::array<QString, 4> &gridOptionTitles()
{
    static const std::array<QString, 4> titles{QStringLiteral("Off"), QStringLiteral("Square"),
                                               QStringLiteral("Thirds"), QStringLiteral("Golden ratio")};
    return titles;
}

QString gridRowDetail(CameraFeedGuides guides)
{
    // The row names the choice as its page does; ten by ten, no choice of the page, by its name.
    const auto index = std::size_t(guides);
    return index < gridOptionTitles().size() ? gridOptionTitles()[index] : QString::fromStdString(guidesTitle(guides));
}

// Words for the raw quality numbers 1 to 3; anything else reads "Unknown". setPhotoQuality()
// compares its argument with "Speed" and "Quality" spelled exactly like this, so change the
// spellings together.
std::string photoQualityTitle(std::int32_t raw)
{
    switch (raw) {
    case 1: return "Speed";
    case 2: return "Balanced";
    case 3: return "Quality";
    default: return "Unknown";
    }
}

SettingsCapabilities SettingsCapabilities::read(const CameraModel &model, bool forceTouch)
{
    SettingsCapabilities c;
    // The camera is dereferenced without a test, so the model must already have one when the
    // capabilities are read.
    const auto &camera = *model.camera();
    c.heifSupported = camera.photoCodecTypeSupported(camera::PhotoCodecType::heif);
    c.rawSupported = camera.photoCodecTypeSupported(camera::PhotoCodecType::raw);
    c.proRawSupported = camera.photoCodecTypeSupported(camera::PhotoCodecType::proRaw);
    const auto x422 = platform::media::pixel_format::yuv422BiPlanar10VideoRange;
    for (const auto format : camera.availablePixelFormats())
        if (format == x422)
            c.proResPixelFormat = true;
    // "Prefer 48 MP": the back wide camera has a format that delivers 8064 × 6048 photos.
    namespace capture = platform::capture;
    // Asks the system for the back wide camera instead of using the running one, so the answer
    // does not depend on which camera is in use. The size has to match exactly: 8064 × 6048 is
    // 48,771,072 pixels, and a format with other dimensions does not count.
    const capture::DiscoverySession back({capture::DeviceType::builtInWideAngleCamera}, capture::MediaType::video,
                                         capture::DevicePosition::back);
    for (const auto &device : back.devices())
        for (const auto &format : device->formats())
            for (const auto &size : format->supportedMaxPhotoDimensions)
                if (size.width == 8064 && size.height == 6048)
                    c.widePhoto48MP = true;
    // Without support for controls the field keeps its default; with support but no reported
    // maximum it becomes 0.
    if (camera.supportsControls())
        c.cameraButtonControls = camera.maxControlsCount().value_or(0);
    c.forceTouchAvailable = forceTouch;
    // The photo case's row: on the phones the case fits.
    c.vantorCaseFits = supportsArkell();
    c.audioOptions = camera::AudioController::shared()->retrieveAvailableAudioOptions();
    return c;
}

// The explicit std::string is essential. A bare string literal converts to bool in preference to
// std::string, so without it this overload would call itself without end. For the same reason a
// caller that passes a literal as the value lands here and records "true".
void setCrashKey(const std::string &key, bool value) { setCrashKey(key, std::string(value ? "true" : "false")); }

void setCrashKey(const std::string &key, const std::string &value)
{
    if (auto reporter = OutsideServices::crashReporter())
        reporter->setCustomValue(key, value);
}

// Only the event name is normalized; the parameter and its value are passed on as given. Without
// an analytics service the event is dropped.
void logSettingsEvent(const std::string &name, const std::string &parameter, const std::string &value)
{
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent(normalize(name), {{parameter, AnalyticsValue(value)}});
}

// The option lists hold their delegate weakly: this relay, owned by the screen.
class SettingsViewController::OptionsRelay final : public SettingsOptionsDelegate {
public:
    explicit OptionsRelay(SettingsViewController *screen) : screen_(screen) {}
    void didSelectOption(const SettingsOptionCellModel &option, int index, SettingsOptionsType type) override
    {
        // The screen may be destroyed while a list still holds the relay for a moment; the
        // QPointer is null by then and the choice is dropped. The cast back to SettingsType
        // mirrors the one in showOptions(), so both enums must keep the same numeric values.
        if (screen_)
            screen_->didSelectOption(option, index, SettingsType(type));
    }

private:
    QPointer<SettingsViewController> screen_;
};

std::shared_ptr<SettingsViewController> SettingsViewController::make(
    std::shared_ptr<AppSettingsProvider> settings, SettingsCapabilities capabilities,
    std::shared_ptr<CustomStorageManager> storage, VoltshellConnectionSettingsState voltshell,
    std::optional<bool> zentrixConnected, SettingsScreenHooks hooks)
{
    // The widget is deleted by its parent or by the owner's handle, never by the
    // last shared reference alone: the shared form is for the weak captures.
    std::shared_ptr<SettingsViewController> screen(
        new SettingsViewController(std::move(settings), std::move(capabilities), std::move(storage), voltshell,
                                   zentrixConnected, std::move(hooks)));
    // The sections exist when the screen is handed out, but the table shows nothing from them
    // until viewDidLoad() sets its data source.
    screen->buildSections();
    return screen;
}

// The settings, capabilities, storage and hooks parameters are moved from in the initializer list,
// so the body must use the members. The settings provider must not be null, because it may be
// asked about known hardware right here.
SettingsViewController::SettingsViewController(std::shared_ptr<AppSettingsProvider> settings,
                                               SettingsCapabilities capabilities,
                                               std::shared_ptr<CustomStorageManager> storage,
                                               VoltshellConnectionSettingsState voltshell,
                                               std::optional<bool> zentrixConnected, SettingsScreenHooks hooks)
    : settings_(std::move(settings)), capabilities_(std::move(capabilities)), customStorageManager_(std::move(storage)),
      hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("settingsScreen"));
    relay_ = std::make_shared<OptionsRelay>(this);
    // Gives each switch a starting value, because switchOn() uses at() and throws for a missing
    // key. A new switch needs an entry here and a row name in setSwitch(), whose lookup throws in
    // the same way.
    for (auto s : {Switch::shutter, Switch::location, Switch::highlightClipping, Switch::shadowClipping,
                   Switch::histogram, Switch::stabilization, Switch::rgbHistogram, Switch::waveform,
                   Switch::desqueeze, Switch::audioLevels})
        switches_[s] = false;
    switches_[Switch::focusPeaking] = true;
    switches_[Switch::volumeShutter] = true;

    // An unavailable ProRes row is hidden: opening the settings never writes the store
    // from what the camera offers.
    isProResAvailable_ = capabilities_.proResPixelFormat;
    // An accessory's row appears if it is connected now or if the hardware settings already know
    // it. A known accessory that is out of reach therefore keeps its row, while a phone that never
    // had one shows none.
    showVoltshellCell_ = voltshell == VoltshellConnectionSettingsState::connected || settings_->hardware().voltshellExists();
    showZentrixCell_ = zentrixConnected.value_or(false) || settings_->hardware().zentrixExists();
    zentrixConnected_ = zentrixConnected.value_or(false);

    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, settings_colors::listBackground());
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setFixedHeight(44);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    back_ = new QPushButton(bar);
    back_->setObjectName(QStringLiteral("settingsBackButton"));
    back_->setFlat(true);
    back_->setFixedSize(44, 44);
    back_->setFont(settingsFont(22));
    back_->setStyleSheet(QStringLiteral("color: white; border: none"));
    barLayout->addWidget(back_);
    title_ = makeTitleLabel(QStringLiteral("Settings"), bar);
    title_->setAlignment(Qt::AlignCenter);
    barLayout->addWidget(title_, 1);
    // Balances the 44-point back button on the left, so the title is centred in the whole bar and
    // not only in the space beside the button.
    barLayout->addSpacing(44);
    layout->addWidget(bar);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);
    table_ = new SettingsTableView(stack_);
    table_->setObjectName(QStringLiteral("settingsTable"));
    stack_->addWidget(table_);
    // titles_ runs parallel to the page stack, with the table's title at the bottom. push() and
    // pop() must change both together, or the bar shows the wrong title after going back.
    titles_.push_back(QStringLiteral("Settings"));
    back_->setText(QStringLiteral("\u2715"));
    // One button does two jobs: it leaves a pushed page while there is one, and closes the
    // settings when only the table is left. Its glyph, set in push() and pop(), follows the same
    // count.
    connect(back_, &QPushButton::clicked, this, [this] {
        if (stack_->count() > 1)
            pop();
        else
            onBack();
    });
}

SettingsViewController::~SettingsViewController() = default;

std::shared_ptr<CameraPresenter> SettingsViewController::presenter() const
{
    // The lock keeps the delegate alive for the length of this call. A null result means the
    // delegate has gone or has no presenter, so callers test it before use.
    auto d = delegate.lock();
    return d ? d->cameraPresenter() : nullptr;
}

std::shared_ptr<camera::Camera> SettingsViewController::runningCamera() const
{
    auto p = presenter();
    return p && p->cameraModel() ? p->cameraModel()->camera() : nullptr;
}

// ---- lifecycle -----------------------------------------------------------------------

void SettingsViewController::viewDidLoad()
{
    // The delegate has to be set before this call, or the presenter is not found and its menu is
    // not refreshed.
    if (auto p = presenter())
        p->refreshSettingsMenu();
    table_->setDataSource(this);
    reloadTable();
    if (auto tracker = OutsideServices::usageTracker())
        tracker->sendScreenView("Settings");
    viewWillAppear();
}

void SettingsViewController::viewWillAppear()
{
    // The icon is the system's: it may have changed while the screen was away.
    if (auto row = cells_[QStringLiteral("appIconCell")]) {
        // Changing the image alone does not go through setDetailText(), so the row is reloaded
        // explicitly.
        row->image = AlternateAppIcon::current().preview(28);
        row->reloadRow(RowAnimation::none);
    }
    // Picks up a storage choice made on a page above: pop() calls viewWillAppear() when the table
    // is on top again, and the row then shows the new mode. A row name without a row gives a null
    // pointer and is skipped.
    if (auto row = cells_[QStringLiteral("customStorageCell")]; row && customStorageManager_)
        row->setDetailText(QString::fromStdString(customStorageManager_->storageModeTitle()));
    showStatusBar_ = true;
}

void SettingsViewController::traitCollectionDidChange(bool forceTouchAvailable)
{
    capabilities_.forceTouchAvailable = forceTouchAvailable;
    // The sections are built from the capabilities and the table reads the sections, so the order
    // is capability, sections, reload. Reloading first would show the old rows.
    buildSections();
    reloadTable();
    if (auto p = presenter())
        p->refreshSettingsMenu();
}

// Asks the presenter to close the menu and does not delete or hide the screen itself; without a
// presenter only the status bar flag changes.
void SettingsViewController::onBack()
{
    if (auto p = presenter())
        p->closeSettingsMenu();
    showStatusBar_ = false;
}

void SettingsViewController::reloadTable()
{
    table_->setDataSource(this);
    table_->reloadData();
}

// ---- navigation -----------------------------------------------------------------------

void SettingsViewController::push(QWidget *page, const QString &title)
{
    // The stack becomes the page's Qt parent and so its owner while it is shown. The page must not
    // be null, since it is used at once.
    page->setParent(stack_);
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    titles_.push_back(title);
    title_->setText(title);
    back_->setText(QStringLiteral("\u2039"));
}

void SettingsViewController::pop()
{
    // The table is the bottom page and is never removed, so an extra call is harmless.
    if (stack_->count() <= 1)
        return;
    QWidget *page = stack_->widget(stack_->count() - 1);
    // removeWidget() takes the page out of the stack but neither deletes it nor changes its
    // parent, so what happens to it is decided below.
    stack_->removeWidget(page);
    titles_.pop_back();
    title_->setText(titles_.back());
    back_->setText(stack_->count() > 1 ? QStringLiteral("\u2039") : QStringLiteral("\u2715"));
    // A kept page stays for its next showing; the others go.
    bool kept = false;
    for (const auto &[name, kept_page] : pages_)
        kept = kept || kept_page == page;
    for (const auto &[type, list] : lists_)
        kept = kept || list == page;
    if (kept) {
        page->setParent(this);
        page->hide();
    } else {
        // Deletion waits for the event loop because pop() can be called from the page's own
        // callback, as the media location and Siri setup pages do. Deleting at once would destroy
        // an object whose code is still running.
        page->deleteLater();
    }
    if (stack_->count() == 1)
        viewWillAppear();
}

QWidget *SettingsViewController::topPage() const { return stack_->currentWidget(); }
int SettingsViewController::pageCount() const { return stack_->count(); }

SettingsOptionsController *SettingsViewController::optionsList(SettingsType type) const
{
    // ProRes and standard codec lists share one key, so a request for either type finds whichever
    // was opened last. An entry whose widget has been destroyed yields null, the same as no entry.
    const auto found = lists_.find(type == SettingsType::proResVideoCodec ? SettingsType::standardVideoCodec : type);
    return found == lists_.end() ? nullptr : found->second.data();
}

void SettingsViewController::showOptions(std::vector<QString> titles, std::optional<std::vector<QPixmap>> images,
                                         std::optional<std::vector<std::optional<QString>>> subtitles,
                                         const QString &title, std::optional<QString> footer, SettingsType type,
                                         int selectedIndex)
{
    // The titles are moved into the option models, whose second field stays empty here.
    std::vector<SettingsOptionCellModel> options;
    for (auto &t : titles)
        options.push_back({std::move(t), std::nullopt});
    // The relay is passed in place of the screen because lists keep their delegate weakly: relay_
    // is what keeps it alive for as long as the screen exists.
    auto *list = new SettingsOptionsController(std::move(options), std::move(images), std::move(subtitles), title,
                                               std::move(footer), SettingsOptionsType(type), selectedIndex, relay_);
    // Both codec lists are kept in one place.
    lists_[type == SettingsType::proResVideoCodec ? SettingsType::standardVideoCodec : type] = list;
    push(list, title);
}

void SettingsViewController::refreshList(SettingsType type, int index)
{
    // If no list of this type has been opened there is nothing to mark; a later one receives its
    // selection through showOptions().
    if (auto *list = optionsList(type)) {
        list->selectedIndex = index;
        list->refreshVisibleCells(index);
    }
}

namespace {
// A page kept under `name` and pushed again when the top is not it already.
template <typename Make>
void showKept(SettingsViewController &screen, std::map<QString, QPointer<QWidget>> &pages, const QString &name,
              const QString &title, Make make)
{
    // Looking up a name for the first time creates an empty entry. The check stops a second tap
    // from pushing the page that is already on top.
    if (auto &page = pages[name]; page && screen.topPage() == page)
        return;
    auto &page = pages[name];
    // The entry is empty on first use and also after the page was destroyed elsewhere, so the page
    // is made again in both cases. If the factory returns null nothing is pushed and the next call
    // tries again.
    if (!page) {
        page = make();
        if (!page)
            return;
    }
    screen.push(page, title);
}

// A plain page that says what opens there once its area is built.
QWidget *standInPage(const QString &text)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("settingsStandInPage"));
    auto *layout = new QVBoxLayout(page);
    auto *label = makeTitleLabel(text, page);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return page;
}
}  // namespace

void SettingsViewController::showBluetoothDevices()
{
    // Set inside the factory, which showKept() calls before it returns and only when no kept page
    // exists. Reopening a kept page therefore leaves it false, and the zoom-button list does not
    // open again.
    bool made = false;
    showKept(*this, pages_, QStringLiteral("bluetoothSettingsVC"), QStringLiteral("Osmo Mobile"), [this, &made] {
        made = true;
        return hooks_.makeOsmoDevicesPage ? hooks_.makeOsmoDevicesPage(nullptr)
                                          : standInPage(QStringLiteral("Gimbals connect from this page."));
    });
    if (!made)
        return;
    // A new devices page opens its zoom-button list a second later.
    QPointer<QWidget> page = pages_[QStringLiteral("bluetoothSettingsVC")];
    platform::dispatch::Queue::main()->asyncAfter(std::chrono::seconds(1), [page] {
        if (page)
            QMetaObject::invokeMethod(page.data(), "showZoomButtonSettings");
    });
}

void SettingsViewController::showVoltshellSettings()
{
    if (hooks_.showVoltshellSettings)
        hooks_.showVoltshellSettings();
}

void SettingsViewController::showZentrixSettings()
{
    if (hooks_.showZentrixSettings)
        hooks_.showZentrixSettings();
}

void SettingsViewController::showVantorCaseSettings()
{
    if (hooks_.showVantorCaseSettings)
        hooks_.showVantorCaseSettings();
}

void SettingsViewController::showMediaLocation()
{
    // Needs both a storage manager and a page factory; without either, the tap does nothing.
    if (!customStorageManager_ || !hooks_.makeMediaLocationPage)
        return;
    QPointer<SettingsViewController> self(this);
    QWidget *page = hooks_.makeMediaLocationPage(nullptr, [self] {
        if (self) {
            // The page is popped first, which refreshes the storage row when the table comes to
            // the top, and then the capture mode is told about the selection.
            self->pop();
            self->storageSelectionClosed();
        }
    });
    if (page)
        push(page, QStringLiteral("Media Location"));
}

void SettingsViewController::showAppSupport()
{
    QPointer<SettingsViewController> self(this);
    auto send = [self](AppSupportEmailType type, std::optional<std::vector<std::uint8_t>> diagnostics) {
        if (self)
            self->sendSupportFeedback(type, std::move(diagnostics));
    };
    // Unlike the Siri hook below, a hook that is set must return a page, because its result goes
    // straight to push().
    QWidget *page = hooks_.makeSupportCentre ? hooks_.makeSupportCentre(nullptr, send)
                                             : standInPage(QStringLiteral("The support centre opens here."));
    push(page, QStringLiteral("App Support"));
}

void SettingsViewController::setUpSiriShortcuts()
{
    QWidget *list = hooks_.makeAddToSiriPage ? hooks_.makeAddToSiriPage(nullptr) : nullptr;
    if (!list)
        list = standInPage(QStringLiteral("Shortcuts are added here."));
    // The shortcut list, with the way to the assistant's own shortcut settings under it.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("voiceShortcutsPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 16);
    list->setParent(page);
    layout->addWidget(list, 1);
    auto *setup = new QPushButton(QStringLiteral("How to Set Up Siri Shortcuts"), page);
    setup->setObjectName(QStringLiteral("siriSetupButton"));
    setup->setFlat(true);
    setup->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #2c2c2e; border: none; "
                                        "padding: 12px; font-size: 15px; }"));
    layout->addWidget(setup);
    QPointer<SettingsViewController> self(this);
    connect(setup, &QPushButton::clicked, this, [self] {
        if (self)
            self->showSiriShortcutsSetup();
    });
    push(page, QStringLiteral("Add Siri Shortcut"));
}

void SettingsViewController::showCaptureControls()
{
    // When the current mode is not known the page opens on photo.
    auto *page = new CaptureControlsSettingsPage(settings_, currentCaptureModeType.value_or(CaptureModeType::photo),
                                                 capabilities_.cameraButtonControls);
    // The running mode's new list reaches the camera button at once; the others' when
    // their mode is switched to.
    QPointer<SettingsViewController> self(this);
    // For example, saving the video list while photo is running installs nothing now. The callback
    // holds the screen weakly and looks up the presenter at the time of saving, since either may
    // have gone by then.
    page->listSaved = [self](CaptureModeType mode) {
        const auto p = self ? self->presenter() : nullptr;
        if (p && p->currentCaptureMode()->captureModeType() == mode)
            p->systemCaptureControls()->install();
    };
    push(page, CaptureControlsSettingsPage::title());
}

void SettingsViewController::showSiriShortcutsSetup()
{
    auto *page = new SiriIntentsViewController;
    // The desktop's counterpart of the app's page in the system settings: this
    // screen at its shortcuts.
    QPointer<SettingsViewController> self(this);
    // Runs from a page that showShortcutSettings() itself pops; the deferred deletion in pop()
    // lets this call finish first. The result tells the page whether the settings could be opened.
    page->openSettings = [self] {
        if (!self)
            return false;
        self->showShortcutSettings();
        return true;
    };
    push(page, SiriIntentsViewController::title());
    page->viewDidLoad();
}

void SettingsViewController::showShortcutSettings()
{
    // Everything above the table is removed first, so the shortcut page ends up directly on it and
    // one step back leads to the table.
    while (pageCount() > 1)
        pop();
    // The lookup uses the displayed section and row titles, so renaming either in the sections
    // stops the scrolling. The shortcut page opens even when the row is not found.
    if (const auto row = indexPathOf(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("Add Siri Shortcut")))
        table_->scrollToRow(*row);
    setUpSiriShortcuts();
}

void SettingsViewController::storageSelectionClosed()
{
    if (auto p = presenter())
        if (auto *storable = dynamic_cast<CustomDirectoryStorable *>(p->currentCaptureMode().get()))
            storable->updateStorageProvider(false);
}

// ---- table -----------------------------------------------------------------------------

int SettingsViewController::numberOfRows(int section) const
{
    const auto &cells = sections_[std::size_t(section)].cellModels;
    // A section without cell models counts as zero rows, which also keeps cellForRow() from being
    // asked for one: that method indexes the models without a check of its own.
    return cells ? int(cells->size()) : 0;
}

QWidget *SettingsViewController::cellForRow(SettingsTableView &table, IndexPath ip)
{
    return (*sections_[std::size_t(ip.section)].cellModels)[std::size_t(ip.row)]->cell(table, ip);
}

std::optional<QString> SettingsViewController::titleForHeader(int section) const
{
    return sections_[std::size_t(section)].sectionTitle;
}

QWidget *SettingsViewController::footerView(int section) const { return sections_[std::size_t(section)].footerView; }

double SettingsViewController::footerHeight(int section) const
{
    return sections_[std::size_t(section)].footerHeight.value_or(SettingsSectionViewModel::kDefaultFooterHeight);
}

void SettingsViewController::didSelectRow(SettingsTableView &table, IndexPath ip)
{
    // A cell that is not selectable, or no cell at that position, gives null from the cast, and
    // the tap is ignored.
    if (auto *selectable = dynamic_cast<TableViewSelectable *>(table.cellForRow(ip)))
        selectable->didSelect();
}

std::vector<QString> SettingsViewController::sectionTitles() const
{
    std::vector<QString> titles;
    // Untitled sections get a placeholder instead of being skipped, so the index of a title is
    // still the index of its section.
    for (const auto &s : sections_)
        titles.push_back(s.sectionTitle.value_or(QStringLiteral("<untitled>")));
    return titles;
}

std::optional<IndexPath> SettingsViewController::indexPathOf(const QString &section, const QString &title) const
{
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        if (sections_[s].sectionTitle.value_or(QString()) != section || !sections_[s].cellModels)
            continue;
        const auto &cells = *sections_[s].cellModels;
        // Rows of other model types cannot match by title but still count towards the row index.
        // If two rows in the section share a title, the first one is returned.
        for (std::size_t r = 0; r < cells.size(); ++r)
            if (auto *m = dynamic_cast<SettingsCellModel *>(cells[r].get()); m && m->title == title)
                return IndexPath{int(s), int(r)};
    }
    return std::nullopt;
}

std::shared_ptr<SettingsCellModel> SettingsViewController::row(const QString &section, const QString &title) const
{
    const auto ip = indexPathOf(section, title);
    if (!ip)
        return nullptr;
    // indexPathOf() matches only SettingsCellModel rows, so after a hit this cast succeeds.
    return std::dynamic_pointer_cast<SettingsCellModel>(
        (*sections_[std::size_t(ip->section)].cellModels)[std::size_t(ip->row)]);
}

// ---- displayed state -----------------------------------------------------------------------

namespace {

QString focusPeakingTitle(FocusPeakingColor c)
{
    static const char *titles[] = {"Green", "Blue", "Red", "Yellow", "White", "Match Theme"};
    const int i = int(c);
    // The titles follow the numeric order of FocusPeakingColor; a value outside 0 to 5 reads as
    // "Green" instead of running past the array.
    return QString::fromLatin1(i >= 0 && i < 6 ? titles[i] : "Green");
}
}  // namespace

void SettingsViewController::setSwitch(Switch which, bool on)
{
    switches_[which] = on;
    static const std::map<Switch, QString> rows = {
        {Switch::shutter, QStringLiteral("threeDShutterCell")},
        {Switch::location, QStringLiteral("locationCell")},
        {Switch::focusPeaking, QStringLiteral("focusPeakingCell")},
        {Switch::highlightClipping, QStringLiteral("highlightClippingCell")},
        {Switch::shadowClipping, QStringLiteral("shadowClippingCell")},
        {Switch::histogram, QStringLiteral("histogramCell")},
        {Switch::stabilization, QStringLiteral("stabilizationCell")},
        {Switch::rgbHistogram, QStringLiteral("RGBHistogramCell")},
        {Switch::waveform, QStringLiteral("waveformCell")},
        {Switch::desqueeze, QStringLiteral("desqueezeCell")},
        {Switch::audioLevels, QStringLiteral("audioLevelsCell")},
        {Switch::volumeShutter, QStringLiteral("volumeShutterCell")},
    };
    // The row is changed only if it shows the other state, so a value that it already displays is
    // not set again. The member above is updated even when the row is absent.
    if (auto toggle = std::dynamic_pointer_cast<SettingsToggleCellModel>(cells_[rows.at(which)]);
        toggle && toggle->toggleIsOn != on)
        toggle->setToggleIsOn(on);
}

bool SettingsViewController::switchOn(Switch which) const { return switches_.at(which); }

void SettingsViewController::setFocusPeakingColor(FocusPeakingColor color)
{
    focusPeakingColor_ = color;
    // This setter also writes the choice to the settings store, whereas setters such as
    // setFilenamePreference() and setFpsModeNTSC() update only the screen.
    settings_->viewfinder().setFocusPeakingColor(color);
    if (auto row = cells_[QStringLiteral("focusPeakingColorCell")])
        row->setDetailText(focusPeakingTitle(color));
    refreshList(SettingsType::focusPeakingColor, int(color));
}

void SettingsViewController::refreshGridRow()
{
    if (auto row = cells_[QStringLiteral("gridCell")]) {
        row->image = gridIcon(gridState_);
        row->setDetailText(gridRowDetail(gridState_));
    }
    refreshList(SettingsType::grid, int(gridState_));
}

void SettingsViewController::refreshVoltshellRow()
{
    auto row = cells_[QStringLiteral("voltshellCell")];
    if (!row)
        return;
    const bool connected = voltshellState_ == VoltshellConnectionSettingsState::connected;
    row->detailTextColor = connected ? qColor(AppThemeManager::shared().colorTheme().accentColor)
                                     : settings_colors::detailText();
    row->setDetailText(connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"));
}

void SettingsViewController::refreshZentrixRow()
{
    auto row = std::dynamic_pointer_cast<SettingsDisclosureCellModel>(cells_[QStringLiteral("zentrixCell")]);
    const bool off = zentrixState_ == ZentrixConnectionSettingsState::disconnected ||
                     zentrixState_ == ZentrixConnectionSettingsState::none;
    // Updated before the test for the row, so the connection flag is right even when the row is
    // not shown. An available update counts as connected: the row then reads "Update Available" in
    // the accent colour with a disclosure arrow.
    zentrixConnected_ = !off;
    if (!row)
        return;
    row->detailTextColor = off ? settings_colors::detailText() : qColor(AppThemeManager::shared().colorTheme().accentColor);
    row->accessoryType = off ? TableCellAccessoryType::none : TableCellAccessoryType::disclosureIndicator;
    QString text;
    switch (zentrixState_) {
    case ZentrixConnectionSettingsState::connected: text = QStringLiteral("Connected"); break;
    case ZentrixConnectionSettingsState::disconnected: text = QStringLiteral("Disconnected"); break;
    case ZentrixConnectionSettingsState::updateAvailable: text = QStringLiteral("Update Available"); break;
    case ZentrixConnectionSettingsState::none: break;
    }
    row->setDetailText(text);
}

void SettingsViewController::setColorTheme(ColorThemeKey key)
{
    colorTheme_ = key;
    // Only the "Match Theme" peaking colour depends on the theme. The accent is taken from the key
    // just received, not from the theme manager, so the result does not depend on whether the
    // manager has switched yet.
    if (focusPeakingColor_ == FocusPeakingColor::matchTheme)
        if (auto p = presenter())
            if (p->imageProcessingModel())
                p->imageProcessingModel()->viewfinderOverlays()->setFocusPeakingColor(ColorTheme::forKey(key).accentColor);
    refreshList(SettingsType::appTheme, int(key));
}

void SettingsViewController::setFilenamePreference(CameraRollFilenameFormat format)
{
    filenamePreference_ = format;
    if (auto row = cells_[QStringLiteral("filenameCell")])
        row->setDetailText(format == CameraRollFilenameFormat::date ? QStringLiteral("Date") : QStringLiteral("Default"));
    refreshList(SettingsType::filename, int(format));
}

void SettingsViewController::setPhotoCaptureFormatHEIF(bool heif)
{
    photoCaptureFormatHEIF_ = heif;
    if (auto row = cells_[QStringLiteral("photoProcessedFormatCell")])
        row->setDetailText(heif ? QStringLiteral("HEIF") : QStringLiteral("JPG"));
    // The index is the position in the option list: HEIF first, JPG second.
    refreshList(SettingsType::photoFormat, heif ? 0 : 1);
}

void SettingsViewController::setRawFormat(RAWPhotoFormat format)
{
    rawFormat_ = format;
    const auto options = rawFormatOptions();
    // A format that is not among the options falls back to the first one. With RAW supported,
    // rawPlusJpg gives index 1 and the detail "RAW+JPEG".
    int index = 0;
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].second == format) {
            index = int(i);
            break;
        }
    // The options are empty when the camera lacks RAW; the size test then leaves the row alone
    // instead of reading from an empty vector.
    if (auto row = cells_[QStringLiteral("photoRAWFormatCell")]; row && std::size_t(index) < options.size())
        row->setDetailText(options[std::size_t(index)].first);
    refreshList(SettingsType::RAWFormat, index);
}

void SettingsViewController::setProRawFormat(ProRAWPhotoFormat format)
{
    proRawFormat_ = format;
    const auto options = proRAWFormatOptions();
    int index = 0;
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].second == format) {
            index = int(i);
            break;
        }
    // As for RAW, the size test guards the empty option list of a camera without ProRAW.
    if (auto row = cells_[QStringLiteral("photoProRAWFormatCell")]; row && std::size_t(index) < options.size())
        row->setDetailText(options[std::size_t(index)].first);
    refreshList(SettingsType::proRAWFormat, index);
}

void SettingsViewController::setPhotoQuality(const std::string &title)
{
    photoQuality_ = title;
    if (auto row = cells_[QStringLiteral("photoQualityCell")])
        row->setDetailText(q(title));
    // Any title other than "Speed" or "Quality" marks the middle option, so "Unknown" appears in
    // the row while Balanced is marked in the list.
    const int index = title == "Speed" ? 0 : title == "Quality" ? 2 : 1;
    refreshList(SettingsType::photoQuality, index);
}

void SettingsViewController::setFpsModeNTSC(bool ntsc)
{
    fpsModeNTSC_ = ntsc;
    if (auto row = cells_[QStringLiteral("standardFPSModeCell")])
        row->setDetailText(ntsc ? QStringLiteral("NTSC") : QStringLiteral("PAL"));
    refreshList(SettingsType::fpsMode, ntsc ? 0 : 1);
}

namespace {
// The enumerators and the labels are one step apart: high is index 1 and reads "Medium", extreme
// is index 2 and reads "High", and any other value is index 0, "Standard".
int bitrateIndex(VideoBitrate b) { return b == VideoBitrate::high ? 1 : b == VideoBitrate::extreme ? 2 : 0; }
}  // namespace

void SettingsViewController::refreshBitrateRow()
{
    static const QString titles[] = {QStringLiteral("Standard"), QStringLiteral("Medium"), QStringLiteral("High")};
    if (auto row = cells_[QStringLiteral("bitrateCell")])
        row->setDetailText(titles[bitrateIndex(bitrate_)]);
    refreshList(SettingsType::bitrate, bitrateIndex(bitrate_));
}

VolumeButtonHoldMode SettingsViewController::volumeHoldMode()
{
    // Read from the store once and cached. Later changes reach the screen only through
    // setVolumeHoldMode(), not by a second read.
    if (!volumeHoldMode_)
        volumeHoldMode_ = settings_->shared().volumeHoldMode();
    return *volumeHoldMode_;
}

void SettingsViewController::setVolumeHoldMode(VolumeButtonHoldMode mode)
{
    volumeHoldMode_ = mode;
    static const QString titles[] = {QStringLiteral("Off"), QStringLiteral("Up"), QStringLiteral("Down")};
    // The clamp keeps the title lookup inside its three entries; the list receives the mode's
    // number unchanged.
    if (auto row = cells_[QStringLiteral("volumeHoldCell")])
        row->setDetailText(titles[std::clamp(int(mode), 0, 2)]);
    refreshList(SettingsType::volumeHold, int(mode));
}

camera::AudioConfiguration SettingsViewController::audioSettings()
{
    // The stored configuration is loaded only while the cached one is empty, so a change in the
    // store is not seen here until audioSettings_ is replaced or reset.
    if (!audioSettings_)
        audioSettings_ = settings_->video().audioConfiguration();
    return *audioSettings_;
}

void SettingsViewController::refreshAudioRows()
{
    const auto audio = audioSettings();
    if (auto row = cells_[QStringLiteral("sampleRateCell")])
        row->setDetailText(QString::fromLatin1(camera::displayableTitle(audio.sampleRate)));
    if (auto row = cells_[QStringLiteral("bitDepthCell")])
        row->setDetailText(QString::fromLatin1(camera::displayableTitle(audio.bitDepth)));
    if (auto row = cells_[QStringLiteral("stereoRecordingCell")])
        row->setDetailText(audio.stereo ? QStringLiteral("Stereo") : QStringLiteral("Mono"));
    if (auto row = cells_[QStringLiteral("micLocationCell")])
        row->setDetailText(QString::fromLatin1(camera::displayableTitle(audio.preferMicLocation)));
    // The enum's number serves directly as the list index for sample rate and bit depth, so those
    // option lists must follow the order of their enums.
    refreshList(SettingsType::sampleRate, int(audio.sampleRate));
    refreshList(SettingsType::bitDepth, int(audio.bitDepth));
    refreshList(SettingsType::stereoAudio, audio.stereo ? 0 : 1);
    // The microphone list is built from what the device offers, so the index comes from a search.
    // It stays 0 when no location matches or none are offered.
    int mic = 0;
    if (capabilities_.audioOptions && capabilities_.audioOptions->micLocations) {
        const auto &locations = *capabilities_.audioOptions->micLocations;
        for (std::size_t i = 0; i < locations.size(); ++i)
            if (locations[i] == audio.preferMicLocation)
                mic = int(i);
    }
    refreshList(SettingsType::micLocation, mic);
    // While the switch state is still unset, value_or() supplies the opposite of the wanted value,
    // so the first call always updates the toggle. With Bluetooth allowed, false is compared with
    // true and the switch is set; a repeat call finds them equal and does nothing.
    if (bluetoothMicSwitchOn_.value_or(!audio.allowBluetooth) != audio.allowBluetooth) {
        bluetoothMicSwitchOn_ = audio.allowBluetooth;
        if (auto toggle = std::dynamic_pointer_cast<SettingsToggleCellModel>(cells_[QStringLiteral("bluetoothMicCell")]))
            toggle->setToggleIsOn(audio.allowBluetooth);
    }
}

void SettingsViewController::setDisableAnnouncementsSwitchOn(bool on)
{
    const bool changed = disableAnnouncementsSwitchOn_ != on;
    disableAnnouncementsSwitchOn_ = on;
    if (changed)
        updateAnnouncementSection();
}

void SettingsViewController::updateAnnouncementSection()
{
    // Must be read before buildSections(), which renews announcementSection_; afterwards the
    // earlier state is lost.
    const bool had = announcementSection_.has_value();
    const bool disabled = settings_->general().announcementsDisabled();
    buildSections();
    const bool has = announcementSection_.has_value();
    // The table is reloaded when the section has to go (announcements disabled and it was there)
    // or has newly appeared. The decision uses the stored setting, not the switch value, so the
    // store must be up to date before this runs.
    if ((disabled && had) || (!disabled && !had && has))
        reloadTable();
}

void SettingsViewController::setAppVersionString(const QString &version)
{
    appVersionString_ = version;
    if (auto row = cells_[QStringLiteral("appVersionCell")])
        row->setDetailText(version);
}

std::vector<std::pair<QString, RAWPhotoFormat>> SettingsViewController::rawFormatOptions() const
{
    // An empty result is how the setters learn that the camera has no RAW; setRawFormat() checks
    // the size before it uses an index.
    if (!capabilities_.rawSupported)
        return {};
    return {{QStringLiteral("RAW"), RAWPhotoFormat::raw}, {QStringLiteral("RAW+JPEG"), RAWPhotoFormat::rawPlusJpg}};
}

std::vector<std::pair<QString, ProRAWPhotoFormat>> SettingsViewController::proRAWFormatOptions() const
{
    if (!capabilities_.proRawSupported)
        return {};
    return {{QStringLiteral("ProRAW"), ProRAWPhotoFormat::proRaw},
            {QStringLiteral("ProRAW+JPEG"), ProRAWPhotoFormat::proRawPlusJpg}};
}

VideoCodecSetting SettingsViewController::currentVideoCodecSetting() const
{
    // The store keeps a format for each codec mode, and the mode decides which of the two is
    // current.
    if (settings_->video().videoCodecMode() == VideoCodecMode::proRes)
        return settings_->video().proResVideoFormat();
    return settings_->video().standardVideoFormat();
}

// ---- the cache ------------------------------------------------------------------------------

std::uintmax_t SettingsViewController::folderSize(const fs::path &folder) { return app::folderSize(folder); }

namespace {
// A byte count in kilobytes, megabytes or gigabytes (decimal, as the platform's
// file counts), in the current locale; zero as a number.
QString byteCountText(std::uintmax_t bytes)
{
    const QLocale locale;
    const double b = double(bytes);
    if (bytes == 0)
        return locale.toString(0) + QStringLiteral(" KB");
    // Sizes below a megabyte are rounded to whole kilobytes but never to zero: 300 bytes give 0.3,
    // which rounds to 0 and is raised to "1 KB". Above that, 1,500,000 bytes read 1.5 MB and
    // 2,340,000,000 read 2.34 GB, with the locale's decimal sign.
    if (b < 1e6)
        return locale.toString(std::max(1.0, std::round(b / 1e3)), 'f', 0) + QStringLiteral(" KB");
    if (b < 1e9)
        return locale.toString(b / 1e6, 'f', 1) + QStringLiteral(" MB");
    return locale.toString(b / 1e9, 'f', 2) + QStringLiteral(" GB");
}
}  // namespace

QString SettingsViewController::storageText() const
{
    // The Caches folder's own files, as clearing them counts them (its sub-folders stay).
    const std::uintmax_t used =
        hooks_.cachesDirectory ? std::uintmax_t(topLevelFilesSize(hooks_.cachesDirectory()).value_or(0)) : 0;
    // A missing capacity hook shows as zero available, just as a missing folder or a failed size
    // count shows as zero used.
    const std::uintmax_t available = hooks_.availableCapacity ? hooks_.availableCapacity() : 0;
    return QStringLiteral("Used: ") + byteCountText(used) + QStringLiteral(", Available: ") + byteCountText(available);
}

void SettingsViewController::clearCache()
{
    // The Caches folder's top-level files go; sub-folders (a time-lapse's frames on
    // their way to a movie, previews) and hidden files stay.
    const bool ok = hooks_.cachesDirectory && removeTopLevelFiles(hooks_.cachesDirectory());
    // The row is counted again only after a successful removal; on failure it keeps its old text.
    // The preview caches below are cleared in either case.
    if (ok)
        if (auto row = cells_[QStringLiteral("storageCell")])
            row->setDetailText(storageText());
    if (hooks_.clearLutPreviewCaches)
        hooks_.clearLutPreviewCaches();
}

}  // namespace app
