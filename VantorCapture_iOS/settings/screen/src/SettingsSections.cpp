// The settings screen's sections, in the order `buildSections` appends them.
#include <App/Presenter/CameraPresenter.h>

#include "QtStrings.h"

#include <App/CameraModel/CameraModel.h>
#include <App/CaptureModes/CaptureMode.h>
#include <Camera/Camera.h>
#include <App/CustomStorage/CustomStorageManager.h>
#include <App/ImageProcessing/ImageProcessingModel.h>
#include <App/Orientation/OrientationManager.h>
#include <App/Logging/OSLogging.h>
#include <App/Analytics/Analytics.h>
#include <App/Theme/ThemeManager.h>
#include <App/UiKitValues/UiKitValues.h>
#include <Patinor/ViewfinderEngine.h>

#include <App/SettingsScreen/SettingsViewController.h>
#include <App/SettingsScreen/AlternateAppIcon.h>
#include <App/SettingsScreen/CaptureControlsSettingsPage.h>

#include <App/Analytics/Analytics.h>
#include <App/WebLinks/LaunchWebLink.h>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <QTimer>

namespace app {

namespace {
const QString kGeneral = QStringLiteral("GENERAL SETTINGS");

// The web pages the rows open (the maker's).
constexpr const char *kInstagramURL = "https://instagram.com/vantorcapture";
constexpr const char *kReviewURL = "https://apps.example/app/vantor-capture?action=write-review";
}  // namespace

// Makes a plain 28 by 28 swatch for a row's picture. A transparent colour gives a blank picture of
// the same size, which is how the App Theme row uses it.
QPixmap colorSquare(const QColor &color)
{
    QPixmap square(28, 28);
    square.fill(color);
    return square;
}

// Draws the Grid row's picture: a white frame 20 units wide, inset by 4, with the lines of the
// chosen guide inside it. A line at fraction t of the frame lies at 4 + 20 * t on either axis. A
// value that has no case leaves the bare frame.
QPixmap gridIcon(CameraFeedGuides guides)
{
    QPixmap icon(28, 28);
    // A new QPixmap has undefined contents, so it is cleared before anything is painted on it.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.5));
    const QRectF box(4, 4, 20, 20);
    p.drawRect(box);
    switch (guides) {
    case CameraFeedGuides::none:
        // A slash from the lower left corner to the upper right one, as y grows downwards, stands
        // for no grid.
        p.drawLine(QPointF(4, 24), QPointF(24, 4));
        break;
    case CameraFeedGuides::square:
        // A 10 by 10 square centred in the frame, leaving 5 units free on each side: 4 + 5 = 9.
        p.drawRect(QRectF(9, 9, 10, 10));
        break;
    case CameraFeedGuides::thirds:
        // The lines fall at about 10.67 and 17.33, between the frame's edges at 4 and 24. Writing
        // 1.0 keeps the division in floating point; 1 / 3 would give 0 and draw on the edge.
        for (double t : {1.0 / 3, 2.0 / 3}) {
            p.drawLine(QPointF(4 + 20 * t, 4), QPointF(4 + 20 * t, 24));
            p.drawLine(QPointF(4, 4 + 20 * t), QPointF(24, 4 + 20 * t));
        }
        break;
    case CameraFeedGuides::golden:
        // The two fractions add up to 1, so the lines mirror each other about the centre: 4 + 20 *
        // 0.382 = 11.64 and 4 + 20 * 0.618 = 16.36.
        for (double t : {0.382, 0.618}) {
            p.drawLine(QPointF(4 + 20 * t, 4), QPointF(4 + 20 * t, 24));
            p.drawLine(QPointF(4, 4 + 20 * t), QPointF(24, 4 + 20 * t));
        }
        break;
    case CameraFeedGuides::tenByTen:
        // Nine lines each way cut the frame into ten cells of 2 units: i = 1 lies at 6 and i = 9
        // at 22. The edges at 4 and 24 come from the frame itself, so 0 and 10 are left out.
        for (int i = 1; i < 10; ++i) {
            p.drawLine(QPointF(4 + 2 * i, 4), QPointF(4 + 2 * i, 24));
            p.drawLine(QPointF(4, 4 + 2 * i), QPointF(24, 4 + 2 * i));
        }
        break;
    }
    return icon;
}

// The general rows' pictures, 28 points square: "ico_settings_3d_shutter" (a shutter
// disc in its ring), "ico_settings_location" (a map pin), "ico_siri_shortcuts_blue" (a
// pair of linked squares), "ico_settings_case" (a phone case) and "ico_bluetooth" (the
// Bluetooth rune).
QPixmap settingsRowIcon(std::string_view name)
{
    // The pictures are matched by exact name, and all are stroked with the same white pen on a
    // transparent ground. A new picture needs its own branch here as well as a caller that passes
    // the name.
    QPixmap icon(28, 28);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (name == "ico_settings_3d_shutter") {
        p.drawEllipse(QRectF(4, 4, 20, 20));
        // The brush is set only after the ring is drawn. Set earlier, it would fill the ring too,
        // and the disc would vanish in it.
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(8.5, 8.5, 11, 11));
    } else if (name == "ico_settings_location") {
        QPainterPath pin;
        // The outline starts and ends at the tip, (14, 25). The two curves mirror each other about
        // x = 14: the control points at x 8 and 6 on the left match 20 and 22 on the right, so a
        // change to one side has to be made on the other.
        pin.moveTo(14, 25);
        pin.cubicTo(8, 18, 6, 15, 6, 11);
        // The arc has its centre at (14, 11) and a radius of 8. Qt counts angles counter-clockwise
        // from three o'clock, so it begins at the left end, (6, 11), and the sweep of -180 runs
        // clockwise over the top to (22, 11). A positive sweep would pass underneath and cut
        // through the pin.
        pin.arcTo(QRectF(6, 3, 16, 16), 180, -180);
        pin.cubicTo(22, 15, 20, 18, 14, 25);
        p.drawPath(pin);
        // The hole is 6 wide and shares the arc's centre: 11 + 3 = 14 and 8 + 3 = 11.
        p.drawEllipse(QRectF(11, 8, 6, 6));
    } else if (name == "ico_siri_shortcuts_blue") {
        // The row's badge draws a picture by its outline alone: the two linked squares
        // without the tile of their own, which would come out as one filled square.
        p.drawRoundedRect(QRectF(5, 5, 11, 11), 2.5, 2.5);
        // The second square is the first one shifted by 7 both ways, so the two overlap in a 4 by
        // 4 corner between 12 and 16.
        p.drawRoundedRect(QRectF(12, 12, 11, 11), 2.5, 2.5);
    } else if (name == "ico_settings_case") {
        // A phone case from the back: its outline and the camera's cut-out.
        p.drawRoundedRect(QRectF(8, 3, 12, 22), 3, 3);
        // The cut-out sits 2.5 in from the outline's left and top edges, which puts it in the
        // upper left corner.
        p.drawRoundedRect(QRectF(10.5, 5.5, 5, 5), 1.5, 1.5);
    } else if (name == "ico_bluetooth") {
        // One unbroken stroke gives the whole rune: from the upper left across to (19, 19), in to
        // the stem's foot at (14, 24), straight up to (14, 4), out to (19, 9) and back across to
        // the lower left. The order of the points matters, since each one is joined to the next.
        p.drawPolyline(QPolygonF({QPointF(8, 9), QPointF(19, 19), QPointF(14, 24), QPointF(14, 4), QPointF(19, 9),
                                  QPointF(8, 19)}));
    } else {
        // An unknown name gives a null pixmap, not a blank 28 by 28 one. Callers here pass the
        // result on as an optional image, which then holds a value even though the picture is
        // null.
        return {};
    }
    return icon;
}

// Builds a row that leads somewhere when tapped: white title, grey-role detail colour from
// settings_colors and a disclosure arrow. The action gets the controller as an argument, so the
// callers' lambdas need no captures and hold no pointer to it. Change the returned model to depart
// from these defaults, as the Zentrix and App Icon rows do.
std::shared_ptr<SettingsDisclosureCellModel> SettingsViewController::disclosure(
    const QString &title, TableCellStyle style, std::optional<QString> detail,
    std::function<void(SettingsViewController &)> action, std::optional<QPixmap> image)
{
    // The row is shared and can outlive the controller. A QPointer turns null when the controller
    // is destroyed, so a late tap does nothing instead of reaching a dead object. The same guard
    // is used in toggle().
    QPointer<SettingsViewController> self(this);
    return std::make_shared<SettingsDisclosureCellModel>(
        title, style, QColor(Qt::white), std::move(detail), settings_colors::detailText(), std::move(image),
        TableCellAccessoryType::disclosureIndicator, [self, action = std::move(action)] {
            // An empty std::function throws when called, so a row may be given no action and still
            // be tapped.
            if (self && action)
                action(*self);
        });
}

// Builds a switch row. The value passed as on is only its state at build time; each flick hands
// the new state to the action, which has to store it and tell whoever depends on it. Note that the
// argument order differs from disclosure(): detail and style come after the action here.
std::shared_ptr<SettingsToggleCellModel> SettingsViewController::toggle(
    const QString &title, bool on, std::function<void(SettingsViewController &, bool)> action,
    std::optional<QString> detail, TableCellStyle style, std::optional<QPixmap> image)
{
    QPointer<SettingsViewController> self(this);
    return std::make_shared<SettingsToggleCellModel>(title, style, std::move(detail), std::move(image), on,
                                                     [self, action = std::move(action)](bool state) {
                                                         if (self && action)
                                                             action(*self, state);
                                                     });
}

// Rebuilds the whole list from the current settings, capabilities and member state. The order of
// the calls is the order on screen. The make functions create new row models each time and
// overwrite their entries in cells_, so a row pointer kept from before a rebuild no longer belongs
// to the list.
void SettingsViewController::buildSections()
{
    sections_.clear();
    // Cleared before the test, so that a rebuild without announcements does not keep the index
    // from an earlier build.
    announcementSection_.reset();
    if (!settings_->general().announcementsDisabled())
        if (auto section = makeAnnouncementSection()) {
            sections_.push_back(std::move(*section));
            // The index is 0 because the announcements are appended to a list just emptied.
            // Putting another section in front of them means changing this number too.
            announcementSection_ = 0;
        }
    sections_.push_back(makeHelpSection());
    sections_.push_back(makeGeneralSection());
    sections_.push_back(makeViewfinderSection());
    sections_.push_back(makeHDMISection());
    sections_.push_back(makeExposureAndFocusSection());
    sections_.push_back(makePhotoSection());
    sections_.push_back(makeVideoSection());
    sections_.push_back(makeAudioSection());
    sections_.push_back(makeAnamorphicSection());
    // An absent gallery section is skipped, not added empty, so the sections after it move up by
    // one. Their positions are not fixed.
    if (auto gallery = makeGallerySection())
        sections_.push_back(std::move(*gallery));
    sections_.push_back(makeShopSection());
    sections_.push_back(makeFeedbackSection());
    sections_.push_back(makeVersionSection());
}

// ---- announcements, help -------------------------------------------------------------------

std::optional<SettingsSectionViewModel> SettingsViewController::makeAnnouncementSection()
{
    // The hook is optional: without it, or when it returns nothing, there is no section at all,
    // and buildSections leaves announcementSection_ unset.
    if (!hooks_.availableAnnouncements)
        return std::nullopt;
    const auto announcements = hooks_.availableAnnouncements();
    if (announcements.empty())
        return std::nullopt;
    std::vector<std::shared_ptr<TableViewDisplayable>> rows;
    QPointer<SettingsViewController> self(this);
    for (const auto &a : announcements) {
        // Logged while the rows are being built, once for each announcement, so every rebuild logs
        // them again whether or not the user scrolled to the banner.
        logSettingsEvent("announcement_banner_seen", "value", normalize(a.campaignName.toStdString()));
        auto row = std::make_shared<SettingsAnnouncementBannerCellModel>();
        row->announcementID = a.id;
        // The banner's width is taken from the controller at build time: a width of 400 gives
        // 0.925 * 400 = 370. It is a plain number and does not follow a later resize by itself.
        row->width = 0.925 * width();
        row->bannerViewContents = a.banner;
        // The handler keeps no copy of the announcement. It reads the id from the tapped button
        // and looks it up in a new list, so one that has been withdrawn since the build opens
        // nothing.
        row->buttonTapped = [self](QPushButton *button) {
            if (!self || !self->hooks_.showAnnouncement || !self->hooks_.availableAnnouncements)
                return;
            // The button's "tag" property is read as a number and turned back into text for the
            // comparison. Tag 7 therefore finds the id "7" but not "07"; ids have to be plain
            // decimal numbers to be found.
            const QString id = QString::number(button->property("tag").toInt());
            for (const auto &available : self->hooks_.availableAnnouncements())
                if (available.id == id) {
                    // The function returns straight after the first match, so one tap opens at
                    // most one announcement even if two share an id.
                    self->hooks_.showAnnouncement(id, self);
                    return;
                }
        };
        rows.push_back(row);
    }
    return SettingsSectionViewModel(std::nullopt, std::move(rows), nullptr, 16);
}

// Rows that only open something: they show no state, carry no detail text or picture, and are not
// entered in cells_. Each handler uses the controller passed to it or a static link function.
SettingsSectionViewModel SettingsViewController::makeHelpSection()
{
    const auto style = TableCellStyle::defaultStyle;
    std::vector<std::shared_ptr<TableViewDisplayable>> rows{
        // The catalogue's pages: they also log where the user came from.
        disclosure(QStringLiteral("Getting Started"), style, std::nullopt,
                   [](SettingsViewController &) { LaunchWebLink::openGettingStartedArticle(ReferralLocation::settings); }),
        disclosure(QStringLiteral("In-App Tutorial"), style, std::nullopt,
                   [](SettingsViewController &s) {
                       // The settings close before the tutorial starts; it runs through
                       // the onboarding coordinator (in its tutorial state: no quick
                       // headers over the tips; its end finishes the tutorial).
                       if (auto p = s.presenter()) {
                           // Without a presenter neither step runs, so the settings stay open. The
                           // closing call has to remain first.
                           p->closeSettingsMenu();
                           p->startTutorialFromSettings();
                       }
                   }),
        disclosure(QStringLiteral("What's New"), style, std::nullopt,
                   [](SettingsViewController &s) {
                       // The screen is supplied from outside through a hook; when none is set the
                       // tap has no effect.
                       if (s.hooks_.showWhatsNew)
                           s.hooks_.showWhatsNew(&s);
                   }),
        disclosure(QStringLiteral("App Support and Feedback"), style, std::nullopt,
                   [](SettingsViewController &s) { s.showAppSupport(); }),
    };
    return SettingsSectionViewModel(QStringLiteral("HELP & SUPPORT"), std::move(rows), nullptr, 16);
}

// ---- general ------------------------------------------------------------------------------

SettingsSectionViewModel SettingsViewController::makeGeneralSection()
{
    // Rows depend on the device's capabilities and on the accessories to be shown, so a row's
    // position in this section varies. Rows that are updated later are entered in cells_ under a
    // fixed name and are found by that name, not by index.
    std::vector<std::shared_ptr<TableViewDisplayable>> rows;
    auto &shared = settings_->shared();
    if (capabilities_.forceTouchAvailable) {
        // The switch shows the controller's own state from switches_, while a flick writes to the
        // shared settings and then tells the delegate.
        auto row = toggle(QStringLiteral("3D Shutter"), switches_[Switch::shutter],
                          [](SettingsViewController &s, bool on) {
                              s.settings_->shared().setForceTouchEnabled(on);
                              // The delegate is held weakly and locked for each use. If it is
                              // gone, the setting is still stored but nobody is told now.
                              if (auto d = s.delegate.lock())
                                  d->setForceTouchShutter(on);
                          },
                          std::nullopt, TableCellStyle::defaultStyle, settingsRowIcon("ico_settings_3d_shutter"));
        cells_[QStringLiteral("threeDShutterCell")] = row;
        rows.push_back(row);
    }
    // The switch shows a request, not a result. The presenter is asked to turn tagging on or off
    // and answers through the callback, and the row then takes the answer. If the user switches it
    // on and the answer is false, the switch goes back to off.
    auto location = toggle(QStringLiteral("Geotagging"), shared.geotaggingEnabled(), [](SettingsViewController &s, bool on) {
        auto p = s.presenter();
        // With no presenter the handler ends here: nothing is asked for, and it stores nothing
        // itself.
        if (!p)
            return;
        // The answer may come after this handler has returned, so the callback captures a guarded
        // pointer and not the reference s, which could be dangling by then.
        QPointer<SettingsViewController> self(&s);
        p->setLocationTagging(on, [self](bool granted) {
            if (!self)
                return;
            // The row is looked up when the answer arrives, so a rebuild in between updates the
            // new row and not a discarded one. The cast is needed because cells_ holds different
            // kinds of row; a missing entry or another kind gives null and is skipped.
            if (auto row = std::dynamic_pointer_cast<SettingsToggleCellModel>(self->cells_[QStringLiteral("locationCell")])) {
                row->setToggleIsOn(granted);
                // Setting the model's value is followed by a reload of the row, without animation,
                // to bring the visible switch in line with it.
                row->reloadRow(RowAnimation::none);
            }
        });
    }, std::nullopt, TableCellStyle::defaultStyle, settingsRowIcon("ico_settings_location"));
    cells_[QStringLiteral("locationCell")] = location;
    rows.push_back(location);
    // The text is fixed when the row is built, while the option list reads the setting again at
    // the tap and so marks the value then in force.
    auto accuracy = disclosure(QStringLiteral("Location Accuracy"), TableCellStyle::value1,
                               shared.geotaggingAccuracy() == LocationAccuracyMode::high ? QStringLiteral("High")
                                                                                        : QStringLiteral("Low"),
                               [](SettingsViewController &s) {
                                   // The mode's number serves directly as the index of the marked
                                   // title, so the titles have to stay in the enum's order: 0
                                   // marks "Low" and 1 marks "High".
                                   s.showOptions({QStringLiteral("Low"), QStringLiteral("High")}, std::nullopt,
                                                 std::nullopt, QStringLiteral("Location Accuracy"),
                                                 QStringLiteral("High location accuracy will provide better geotagging "
                                                                "but may increase battery drain."),
                                                 SettingsType::locationAccuracy,
                                                 int(s.settings_->shared().geotaggingAccuracy()));
                               });
    cells_[QStringLiteral("locationAccuracyCell")] = accuracy;
    rows.push_back(accuracy);
    // Drawn once and used for both accessory rows below.
    const QPixmap caseIcon = settingsRowIcon("ico_settings_case");
    // The row is built without a detail text, which is left to the refresh. That call takes no
    // row, so the entry in cells_ is made before it.
    if (showVoltshellCell_) {
        auto row = disclosure(QStringLiteral("Battery Case"), TableCellStyle::value1, std::nullopt,
                              [](SettingsViewController &s) { s.showVoltshellSettings(); }, caseIcon);
        cells_[QStringLiteral("voltshellCell")] = row;
        rows.push_back(row);
        refreshVoltshellRow();
    }
    if (showZentrixCell_) {
        auto row = disclosure(QStringLiteral("Zentrix"), TableCellStyle::value1, std::nullopt,
                              [](SettingsViewController &s) {
                                  if (auto d = s.delegate.lock())
                                      d->showZentrixSettingsIfConnected();
                              },
                              caseIcon);
        // disclosure() always sets the arrow, so it is replaced here: the arrow stays only while
        // the accessory is connected. The row itself remains tappable and passes the tap to the
        // delegate.
        row->accessoryType = zentrixConnected_ ? TableCellAccessoryType::disclosureIndicator : TableCellAccessoryType::none;
        cells_[QStringLiteral("zentrixCell")] = row;
        rows.push_back(row);
        // Called after the row has been entered in cells_, in the same order as for the battery
        // case.
        refreshZentrixRow();
    }
    if (capabilities_.vantorCaseFits)
        rows.push_back(disclosure(QStringLiteral("Arkell"), TableCellStyle::defaultStyle, std::nullopt,
                                  [](SettingsViewController &s) { s.showVantorCaseSettings(); }));
    rows.push_back(disclosure(QStringLiteral("Add Siri Shortcut"), TableCellStyle::defaultStyle, std::nullopt,
                              [](SettingsViewController &s) { s.setUpSiriShortcuts(); },
                              settingsRowIcon("ico_siri_shortcuts_blue")));
    rows.push_back(disclosure(QStringLiteral("Osmo Mobile"), TableCellStyle::defaultStyle, std::nullopt,
                              [](SettingsViewController &s) {
                                  // A new page each time, not kept.
                                  s.pages_.erase(QStringLiteral("bluetoothSettingsVC"));
                                  s.showBluetoothDevices();
                              },
                              settingsRowIcon("ico_bluetooth")));
    // The picture is a preview of the icon in use at build time, 28 in size like the drawn ones.
    if (capabilities_.alternateIcons) {
        auto row = disclosure(QStringLiteral("App Icon"), TableCellStyle::value1, std::nullopt,
                              [](SettingsViewController &s) { s.openAppearanceList(SettingsType::appIcon); },
                              AlternateAppIcon::current().preview(28));
        // The badge behind a row's picture shows only its outline, which would turn a full-colour
        // app icon into a filled square. Without the background the preview appears as it is.
        row->addImageBackground = false;
        cells_[QStringLiteral("appIconCell")] = row;
        rows.push_back(row);
    }
    // The picture is a fully transparent square and has its background turned off, so nothing is
    // drawn in its place at this point. The row gets no detail text either and is not entered in
    // cells_.
    auto theme = disclosure(QStringLiteral("App Theme"), TableCellStyle::value1, std::nullopt,
                            [](SettingsViewController &s) { s.openAppearanceList(SettingsType::appTheme); },
                            colorSquare(Qt::transparent));
    theme->addImageBackground = false;
    rows.push_back(theme);
    // Without a storage manager there is no choice to offer and the row is left out.
    if (customStorageManager_) {
        QPixmap folder(28, 28);
        folder.fill(Qt::transparent);
        {
            // The painter has its own block so that it is destroyed, and the drawing finished,
            // before the pixmap is passed to the row. A QPixmap should not be copied while a
            // painter is still active on it.
            QPainter p(&folder);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Qt::white, 1));
            p.drawRoundedRect(QRectF(4, 8, 20, 14), 2, 2);
            p.drawLine(QPointF(4, 10), QPointF(12, 10));
        }
        auto row = disclosure(QStringLiteral("Save Media To"), TableCellStyle::value1,
                              q(customStorageManager_->storageModeTitle()),
                              [](SettingsViewController &s) { s.showMediaLocation(); }, folder);
        cells_[QStringLiteral("customStorageCell")] = row;
        // Built last but placed first: the insertion moves all the rows above down by one. With
        // this row present, "3D Shutter" or "Geotagging" becomes the second row.
        rows.insert(rows.begin(), row);
    }
    return SettingsSectionViewModel(kGeneral, std::move(rows), nullptr, 16);
}

// ---- viewfinder, HDMI, exposure and focus --------------------------------------------------

SettingsSectionViewModel SettingsViewController::makeViewfinderSection()
{
    // Only a reference to the settings is held here, for the initial states. The handlers go
    // through s.settings_ instead, because a captured local reference would end with this
    // function.
    auto &vf = settings_->viewfinder();
    std::vector<std::shared_ptr<TableViewDisplayable>> rows;
    auto grid = disclosure(QStringLiteral("Grid"), TableCellStyle::value1, std::nullopt,
                           [](SettingsViewController &s) { s.openGridList(); }, gridIcon(CameraFeedGuides::none));
    cells_[QStringLiteral("gridCell")] = grid;
    rows.push_back(grid);
    // The picture and text given at construction are placeholders. These two lines set the real
    // ones from gridState_, and both have to change together when the grid changes.
    grid->image = gridIcon(gridState_);
    grid->setDetailText(gridRowDetail(gridState_));
    rows.push_back(toggle(QStringLiteral("Grid Level Haptics"), vf.gridHapticsEnabled(),
                          [](SettingsViewController &s, bool on) { s.settings_->viewfinder().setGridHapticsEnabled(on); },
                          QStringLiteral("Enable or disable haptic feedback when your device is level"),
                          TableCellStyle::subtitle));
    // A flick goes to three places: the stored setting, the controller's own switch state and a
    // crash-report key. Leaving one out would make them disagree about the shutter.
    auto volume = toggle(QStringLiteral("Volume Button Shutter"), settings_->shared().volumeShutterEnabled(),
                         [](SettingsViewController &s, bool on) {
                             s.settings_->shared().setVolumeShutterEnabled(on);
                             s.setSwitch(Switch::volumeShutter, on);
                             setCrashKey("volume_button_shutter_enabled", on);
                         },
                         QStringLiteral("Allows pressing the volume button to trigger the shutter."),
                         TableCellStyle::subtitle);
    cells_[QStringLiteral("volumeShutterCell")] = volume;
    rows.push_back(volume);
    // Static, so that the handler below can use the titles without capturing them. The row and the
    // option list share this array, and the hold mode's number is the index into it: 0 is "Off", 1
    // is "Up" and 2 is "Down".
    static const QString holdTitles[] = {QStringLiteral("Off"), QStringLiteral("Up"), QStringLiteral("Down")};
    // The clamp keeps a mode outside the known range from reading past the array: a value of 3
    // would show "Down", and -1 would show "Off".
    auto hold = disclosure(QStringLiteral("Volume Button Burst"), TableCellStyle::value1,
                           holdTitles[std::clamp(int(volumeHoldMode()), 0, 2)], [](SettingsViewController &s) {
                               s.showOptions({holdTitles[0], holdTitles[1], holdTitles[2]}, std::nullopt, std::nullopt,
                                             QStringLiteral("Volume Button Burst"),
                                             QStringLiteral("Select which volume button should allow burst capturing "
                                                            "when held. Note that the selected button will have a "
                                                            "slight delay before an image is captured."),
                                             SettingsType::volumeHold, int(s.settings_->shared().volumeHoldMode()));
                           });
    cells_[QStringLiteral("volumeHoldCell")] = hold;
    rows.push_back(hold);
    if (capabilities_.tallScreen)
        rows.push_back(toggle(QStringLiteral("Prevent Accidental Exits"), vf.deferSystemGestures(),
                              [](SettingsViewController &s, bool on) {
                                  // Stored before the delegate is called. That call carries no
                                  // value, so the delegate can only learn the new state from
                                  // elsewhere, and the setting has to be up to date by then.
                                  s.settings_->viewfinder().setDeferSystemGestures(on);
                                  if (auto d = s.delegate.lock())
                                      d->updateDeferredSystemGestures();
                              }));
    // The setting is stored first and then applied to the viewfinder engine if there is one. When
    // the presenter, the processing model or the engine is missing, the change is stored and
    // nothing more happens here.
    rows.push_back(toggle(QStringLiteral("Limit to 30 FPS"), vf.limitFrameRate(), [](SettingsViewController &s, bool on) {
        s.settings_->viewfinder().setLimitFrameRate(on);
        // Each link is tested before the next is used, as any of them may be null. On sets a
        // maximum of 30 frames per second, off sets it to 60 and does not remove the limit.
        if (auto p = s.presenter(); p && p->imageProcessingModel())
            if (auto engine = p->imageProcessingModel()->viewfinderEngine())
                engine->setMaxFrameRate(on ? 30 : 60);
    }));
    // The lock is stored as an optional value, and the switch is on whenever it holds something.
    // The handler hands over only on or off; which orientation to lock is left to the
    // OrientationManager.
    rows.push_back(toggle(QStringLiteral("Orientation Lock"), vf.orientationLock().has_value(),
                          [](SettingsViewController &, bool on) { OrientationManager::shared().setOrientationLock(on); }));
    return SettingsSectionViewModel(QStringLiteral("Viewfinder Settings"), std::move(rows), nullptr, 16);
}

// Two switches for the external display. Each stores its setting and then reaches the running
// viewfinder through the presenter; without a presenter only the setting changes. Neither row is
// entered in cells_.
SettingsSectionViewModel SettingsViewController::makeHDMISection()
{
    auto &vf = settings_->viewfinder();
    std::vector<std::shared_ptr<TableViewDisplayable>> rows{
        toggle(QStringLiteral("HDMI Clean Feed"), vf.cleanFeedEnabled(),
               [](SettingsViewController &s, bool on) {
                   // applyCleanFeedSetting takes no argument, so the new value has to be stored
                   // before it is called.
                   s.settings_->viewfinder().setCleanFeedEnabled(on);
                   if (auto p = s.presenter())
                       p->applyCleanFeedSetting();
               }),
        toggle(QStringLiteral("Limit Clean Feed to HD"), vf.limitCleanFeedResolution(),
               [](SettingsViewController &s, bool on) {
                   s.settings_->viewfinder().setLimitCleanFeedResolution(on);
                   // The engine's flag has the opposite sense of the setting, hence the negation:
                   // limiting the feed to HD means asking for no full-size external rendering.
                   if (auto p = s.presenter(); p && p->imageProcessingModel())
                       if (auto engine = p->imageProcessingModel()->viewfinderEngine())
                           engine->setWantsFullsizeExternalRendering(!on);
               }),
    };
    return SettingsSectionViewModel(QStringLiteral("HDMI Output Settings"), std::move(rows), nullptr, 16);
}

// Focus and exposure aids. The rows that need Metal Performance Shaders come as one group and are
// left out together on a device without them; bracketing is always there.
SettingsSectionViewModel SettingsViewController::makeExposureAndFocusSection()
{
    auto &vf = settings_->viewfinder();
    std::vector<std::shared_ptr<TableViewDisplayable>> rows;
    // Turns a member function of the delegate into a switch action, so the four switches that use
    // it share one way of calling. They store nothing themselves: if the delegate is gone, the
    // flick is dropped.
    auto viaDelegate = [](void (SettingsViewDelegate::*handler)(bool)) {
        return [handler](SettingsViewController &s, bool on) {
            // The smart pointer is dereferenced first because it has no ->* operator; the outer
            // parentheses are needed as the call binds more tightly than .* does.
            if (auto d = s.delegate.lock())
                ((*d).*handler)(on);
        };
    };
    if (capabilities_.metalPerformanceShaders) {
        auto peaking = toggle(QStringLiteral("Focus Peaking"), vf.focusPeakingEnabled(),
                              viaDelegate(&SettingsViewDelegate::settingsDidToggleFocusPeaking), std::nullopt,
                              TableCellStyle::value1);
        cells_[QStringLiteral("focusPeakingCell")] = peaking;
        rows.push_back(peaking);
        // Indexed by the number of focusPeakingColor_, so the titles have to follow the enum's
        // order. The clamp below holds a stray number inside the six entries: 7 would show "Match
        // Theme".
        static const char *colorTitles[] = {"Green", "Blue", "Red", "Yellow", "White", "Match Theme"};
        auto color = disclosure(QStringLiteral("Focus Peaking Color"), TableCellStyle::value1,
                                QString::fromLatin1(colorTitles[std::clamp(int(focusPeakingColor_), 0, 5)]),
                                [](SettingsViewController &s) { s.openAppearanceList(SettingsType::focusPeakingColor); });
        cells_[QStringLiteral("focusPeakingColorCell")] = color;
        rows.push_back(color);
        auto histogram = toggle(QStringLiteral("Histogram"), vf.histogramEnabled(),
                                viaDelegate(&SettingsViewDelegate::settingsDidToggleHistogram));
        cells_[QStringLiteral("histogramCell")] = histogram;
        rows.push_back(histogram);
        auto highlights = toggle(QStringLiteral("Highlight Clipping"), vf.highlightClippingEnabled(),
                                 viaDelegate(&SettingsViewDelegate::settingsDidToggleHighlightClipping), std::nullopt,
                                 TableCellStyle::value1);
        cells_[QStringLiteral("highlightClippingCell")] = highlights;
        rows.push_back(highlights);
        auto shadows = toggle(QStringLiteral("Shadow Clipping"), vf.shadowClippingEnabled(),
                              viaDelegate(&SettingsViewDelegate::settingsDidToggleShadowClipping), std::nullopt,
                              TableCellStyle::value1);
        cells_[QStringLiteral("shadowClippingCell")] = shadows;
        rows.push_back(shadows);
    }
    // The first state comes from the stored setting. The flick passes a presenter setter and a key
    // name to applyToggle, the route also taken by stabilization, the RGB histogram, the waveform,
    // the audio levels and the de-squeeze switch.
    auto bracketing = toggle(QStringLiteral("Bracketing"), settings_->shared().bracketingEnabled(),
                             [](SettingsViewController &s, bool on) {
                                 s.applyToggle(on, &CameraPresenter::setBracketingEnabled, "bracketing_enabled");
                             });
    cells_[QStringLiteral("bracketingModeCell")] = bracketing;
    rows.push_back(bracketing);
    // The hardware camera button's controls per mode (phones with the button only).
    if (capabilities_.cameraButtonControls > 0)
        rows.push_back(disclosure(CaptureControlsSettingsPage::title(), TableCellStyle::defaultStyle, std::nullopt,
                                  [](SettingsViewController &s) { s.showCaptureControls(); }));
    return SettingsSectionViewModel(QStringLiteral("EXPOSURE AND FOCUS"), std::move(rows), nullptr, 16);
}

// ---- photo, video, audio, anamorphic, gallery ---------------------------------------------

SettingsSectionViewModel SettingsViewController::makePhotoSection()
{
    auto &shared = settings_->shared();
    std::vector<std::shared_ptr<TableViewDisplayable>> rows;
    const auto v1 = TableCellStyle::value1;
    // Any format other than date is shown as "Default". The list marks its entry by the stored
    // format's number, so "Default" has to stay at 0 and "Date" at 1.
    auto filename = disclosure(QStringLiteral("Filename"), v1,
                               filenamePreference_ == CameraRollFilenameFormat::date ? QStringLiteral("Date")
                                                                                     : QStringLiteral("Default"),
                               [](SettingsViewController &s) {
                                   s.showOptions({QStringLiteral("Default"), QStringLiteral("Date")}, std::nullopt,
                                                 std::nullopt, QStringLiteral("Filename"),
                                                 QStringLiteral("'Default' will result in image filenames of the format "
                                                                "IMG_XXXX.\n\n'Date' will result in image filenames of "
                                                                "the format VNTR_yyyyMMdd_HHmmssSSS.\n\nDue to current "
                                                                "iOS limitations, slow shutter and RAW+JPG photos will "
                                                                "always use the default naming convention."),
                                                 SettingsType::filename, int(s.settings_->shared().filenameFormat()));
                               });
    cells_[QStringLiteral("filenameCell")] = filename;
    rows.push_back(filename);
    // Without HEIF there is only one standard format, so no choice is offered.
    if (capabilities_.heifSupported) {
        auto format = disclosure(QStringLiteral("Standard Image Format"), v1,
                                 photoCaptureFormatHEIF_ ? QStringLiteral("HEIF") : QStringLiteral("JPG"),
                                 [](SettingsViewController &s) {
                                     // The choice is kept as a flag, not as an index, so it is
                                     // mapped by hand: HEIF is entry 0 and JPG is entry 1.
                                     // Swapping the titles means swapping the two numbers as well.
                                     s.showOptions({QStringLiteral("High Efficiency (HEIF)"),
                                                    QStringLiteral("Most Compatible (JPG)")},
                                                   std::nullopt, std::nullopt, QStringLiteral("Standard Image Format"),
                                                   std::nullopt, SettingsType::photoFormat,
                                                   s.photoCaptureFormatHEIF_ ? 0 : 1);
                                 });
        cells_[QStringLiteral("photoProcessedFormatCell")] = format;
        rows.push_back(format);
    }
    if (capabilities_.rawSupported) {
        const auto options = rawFormatOptions();
        // Stays empty when the current format is not among the options, so the row then shows no
        // format name.
        QString detail;
        for (const auto &[t, f] : options)
            if (f == rawFormat_)
                detail = t;
        // The handler asks for the options and the current format again instead of capturing the
        // ones from the build, so the list is right even if either has changed since.
        auto raw = disclosure(QStringLiteral("RAW Format"), v1, detail, [](SettingsViewController &s) {
            std::vector<QString> titles;
            // If the current format is not found, the index stays 0 and the first option is
            // marked.
            int selected = 0;
            QString footer;
            const auto opts = s.rawFormatOptions();
            for (std::size_t i = 0; i < opts.size(); ++i) {
                titles.push_back(opts[i].first);
                if (opts[i].second == s.rawFormat_)
                    selected = int(i);
                // The footer is put together from one paragraph for each option offered, so it
                // never explains a choice that is not in the list. With a RAW-only and a RAW+JPG
                // entry it holds both texts, in the options' order. Any format other than raw adds
                // the JPG text.
                footer += opts[i].second == RAWPhotoFormat::raw
                              ? QStringLiteral("\nChoosing RAW-only may result in low quality previews.")
                              : QStringLiteral("\n\nRAW+JPG photos should be shared from the Vantor app if you want "
                                               "the RAW file, sharing from the Photos app will give you the JPG.");
            }
            s.showOptions(titles, std::nullopt, std::nullopt, QStringLiteral("RAW Format"), footer,
                          SettingsType::RAWFormat, selected);
        });
        cells_[QStringLiteral("photoRAWFormatCell")] = raw;
        rows.push_back(raw);
    }
    // Follows the same pattern as the RAW row with its own options, current format and settings
    // type. The capability is tested separately, so either row can appear without the other.
    if (capabilities_.proRawSupported) {
        const auto options = proRAWFormatOptions();
        QString detail;
        for (const auto &[t, f] : options)
            if (f == proRawFormat_)
                detail = t;
        auto proRaw = disclosure(QStringLiteral("ProRAW Format"), v1, detail, [](SettingsViewController &s) {
            std::vector<QString> titles;
            int selected = 0;
            QString footer;
            const auto opts = s.proRAWFormatOptions();
            for (std::size_t i = 0; i < opts.size(); ++i) {
                titles.push_back(opts[i].first);
                if (opts[i].second == s.proRawFormat_)
                    selected = int(i);
                // Again one paragraph for each option; whatever is not ProRAW-only gets the text
                // on the additional JPG.
                footer += opts[i].second == ProRAWPhotoFormat::proRaw
                              ? QStringLiteral("\nChoosing ProRAW-only captures a single raw file.")
                              : QStringLiteral("\n\nProRAW+JPG captures a raw file along with a JPG. Uses more storage.");
            }
            s.showOptions(titles, std::nullopt, std::nullopt, QStringLiteral("ProRAW Format"), footer,
                          SettingsType::proRAWFormat, selected);
        });
        cells_[QStringLiteral("photoProRAWFormatCell")] = proRaw;
        rows.push_back(proRaw);
    }
    // The title is looked up from the stored quality's number, and the handler reads the setting
    // again when the list opens.
    auto quality = disclosure(QStringLiteral("Photo Quality"), v1, q(photoQualityTitle(std::int32_t(shared.photoQuality()))),
                              [](SettingsViewController &s) {
                                  // The quality's numbers start at 1 and the list's entries at 0,
                                  // hence the subtraction in the last argument: a stored 1 marks
                                  // "Speed" and a stored 3 marks "Quality". Whoever turns a chosen
                                  // entry back into a quality has to add the 1 again.
                                  s.showOptions({QStringLiteral("Speed"), QStringLiteral("Balanced"), QStringLiteral("Quality")},
                                                std::nullopt, std::nullopt, QStringLiteral("Photo Quality"),
                                                QStringLiteral("\nPhoto Quality settings apply to both processed photos (JPEG/HEIF) and ProRAW photos. \n\nSelecting 'Speed' will sacrifice photo quality in order to deliver the photo faster.\n\n'Quality' will deliver the best possible quality by applying a variety of techniques, including Smart HDR, Deep Fusion, and Night Mode on supported devices, but will take slightly longer to deliver.\n\n'Balanced' will attempt to strike a balance between both speed and quality.\n\nRegardless of the option selected here, 'Speed' will always be used when setting a custom shutter speed or ISO."),
                                                SettingsType::photoQuality,
                                                int(s.settings_->shared().photoQuality()) - 1);
                              });
    cells_[QStringLiteral("photoQualityCell")] = quality;
    rows.push_back(quality);
    // An empty optional means that the system picks the compression, which is shown as "Default".
    const auto compression = shared.photoCompression();
    auto compressionRow = disclosure(
        QStringLiteral("Compression Quality"), v1,
        compression ? q(compression->percentageText()) : QStringLiteral("Default"), [](SettingsViewController &s) {
            std::vector<QString> titles;
            int selected = 0;
            const auto stored = s.settings_->shared().photoCompression();
            // The choices are optionals as well; the empty one is the "Default" entry. The titles
            // are added one for each choice, so an index in the list is also an index in the
            // choices.
            const auto &choices = PhotoCompressionQuality::options();
            for (std::size_t i = 0; i < choices.size(); ++i) {
                if (!choices[i]) {
                    titles.push_back(QStringLiteral("Default"));
                } else {
                    QString t = q(choices[i]->percentageText());
                    // Both comparisons are exact, so a size hint appears only for a choice equal
                    // to 1.0 or 0.4. Changing the range's ends in the choices means changing these
                    // numbers too.
                    if (choices[i]->compressionQuality == 1.0)
                        t += QStringLiteral(" (Largest Files)");
                    if (choices[i]->compressionQuality == 0.4)
                        t += QStringLiteral(" (Smallest Files)");
                    titles.push_back(t);
                }
                // Both optionals are tested before their values are compared. With nothing stored
                // the index stays 0, so the empty choice has to be the first one for "Default" to
                // be marked.
                if (stored && choices[i] && *choices[i] == *stored)
                    selected = int(i);
            }
            s.showOptions(titles, std::nullopt, std::nullopt, QStringLiteral("Compression Quality"),
                          QStringLiteral("\n\"Default\" allows the system to choose the best compression level, "
                                         "balancing image quality and file size. You can also choose a compression "
                                         "level manually, where 100% indicates the maximum quality and largest file "
                                         "size. This setting only applies when shooting in HEIF or JPG."),
                          SettingsType::photoCompression, selected);
        });
    cells_[QStringLiteral("photoCompressionCell")] = compressionRow;
    rows.push_back(compressionRow);
    // Offered only where the camera supports it. The setting is stored either way, and a running
    // camera is told at once.
    if (capabilities_.fastCapturePrioritization)
        rows.push_back(toggle(QStringLiteral("Prioritize Faster Shooting"), settings_->photo().prioritizeFastCapture(),
                              [](SettingsViewController &s, bool on) {
                                  s.settings_->photo().setPrioritizeFastCapture(on);
                                  if (auto camera = s.runningCamera())
                                      camera->setFastCapturePrioritizationEnabled(on);
                              }));
    rows.push_back(toggle(QStringLiteral("Mirror Front Camera"), shared.mirrorFrontCamera(),
                          [](SettingsViewController &s, bool on) {
                              // The current mode stores it and tells its camera; without
                              // one the store still takes it for the next launch.
                              auto p = s.presenter();
                              // A presenter that has no current mode is treated like no presenter
                              // at all. Exactly one of the two branches runs, so the value is not
                              // written twice by this handler.
                              if (auto mode = p ? p->currentCaptureMode() : nullptr)
                                  applyMirrorFrontCamera(*mode, on);
                              else
                                  s.settings_->shared().setMirrorFrontCamera(on);
                          }));
    // The switch is on only for a stored preference of 48 MP, and turning it off stores 12 MP.
    if (capabilities_.widePhoto48MP)
        rows.push_back(toggle(QStringLiteral("Prefer 48 MP"), settings_->photo().preferredPhotoSize() == PreferredPhotoSize::mp48,
                              [](SettingsViewController &s, bool on) {
                                  s.settings_->photo().setPreferredPhotoSize(on ? PreferredPhotoSize::mp48
                                                                                : PreferredPhotoSize::mp12);
                                  // A running camera gets the dimensions themselves: 8064 * 6048
                                  // is 48,771,072 pixels. Switching off passes an empty optional,
                                  // which withdraws the wish instead of naming the smaller size.
                                  if (auto camera = s.runningCamera())
                                      camera->setPreferredPhotoDimensions(
                                          on ? std::optional(platform::media::VideoDimensions{8064, 6048}) : std::nullopt);
                              }));
    // Created on the first build and used again on later ones. The controller is its Qt parent and
    // deletes it, so the section gets only a plain pointer and must not free it.
    if (!fastCaptureFooterView_) {
        fastCaptureFooterView_ = new SettingsTableFooterView(this);
        // A child widget that is not hidden appears together with its parent, so it would turn up
        // on the screen before it has been given its place under the section.
        fastCaptureFooterView_->hide();
        fastCaptureFooterView_->label()->setText(QStringLiteral(
            "When \"Prioritize Faster Shooting\" is enabled, the system will adjust image quality when the shutter "
            "button is pressed rapidly."));
    }
    return SettingsSectionViewModel(QStringLiteral("PHOTO SETTINGS"), std::move(rows), fastCaptureFooterView_, 68);
}

// Codec, frame rate and bitrate rows, followed by the video scopes. Some rows show member state
// such as fpsModeNTSC_, bitrate_ and switches_ instead of the stored setting, so those members
// have to be current before the list is rebuilt.
SettingsSectionViewModel SettingsViewController::makeVideoSection()
{
    auto &video = settings_->video();
    std::vector<std::shared_ptr<TableViewDisplayable>> rows;
    const auto v1 = TableCellStyle::value1;
    // ProRes needs both the HEIF capability and its own availability flag. The codec row further
    // down needs only the first, so whenever this switch is shown there is a codec row for it to
    // update.
    if (capabilities_.heifSupported && isProResAvailable_)
        rows.push_back(toggle(QStringLiteral("Use Apple ProRes"), video.videoCodecMode() == VideoCodecMode::proRes,
                              [](SettingsViewController &s, bool on) {
                                  // Stored first, because the codec setting read on the next step
                                  // has to be the one for the new mode.
                                  s.settings_->video().setVideoCodecMode(on ? VideoCodecMode::proRes
                                                                            : VideoCodecMode::standard);
                                  const auto setting = s.currentVideoCodecSetting();
                                  // The codec row is built after this one and may have been
                                  // replaced since, so it is looked up at the moment of the flick.
                                  // A null entry skips the update but not the call to the
                                  // delegate.
                                  if (auto row = s.cells_[QStringLiteral("videoCodecCell")]) {
                                      row->setDetailText(q(title(setting)));
                                      row->reloadRow(RowAnimation::fade);
                                  }
                                  // The delegate receives both the switch's state and the codec
                                  // setting that results from it, so it need not work out the
                                  // second.
                                  if (auto d = s.delegate.lock())
                                      d->settingsDidChangeVideoCodec(on, setting);
                              }));
    if (capabilities_.heifSupported) {
        // The text comes from the same function as in the ProRes handler, so the row reads alike
        // after a rebuild and after a flick.
        auto codec = disclosure(QStringLiteral("Video Codec"), v1, q(title(currentVideoCodecSetting())),
                                [](SettingsViewController &s) { s.openCodecList(); });
        cells_[QStringLiteral("videoCodecCell")] = codec;
        rows.push_back(codec);
    }
    // On stands for the automatic mode alone; a stored value of any other mode is shown as off.
    auto stabilization = toggle(QStringLiteral("Stabilization"),
                                video.stabilization() == platform::capture::VideoStabilizationMode::automatic,
                                [](SettingsViewController &s, bool on) {
                                    s.applyToggle(on, &CameraPresenter::setVideoStabilizationEnabled, "stabilization_enabled");
                                });
    cells_[QStringLiteral("stabilizationCell")] = stabilization;
    rows.push_back(stabilization);
    // The row's text and the marked entry both derive from one flag: true gives "NTSC" and entry
    // 0, false gives "PAL" and entry 1.
    auto fps = disclosure(QStringLiteral("Frame Rates"), v1, fpsModeNTSC_ ? QStringLiteral("NTSC") : QStringLiteral("PAL"),
                          [](SettingsViewController &s) {
                              s.showOptions({QStringLiteral("NTSC"), QStringLiteral("PAL")}, std::nullopt, std::nullopt,
                                            QStringLiteral("Frame Rates"),
                                            QStringLiteral("\nNTSC will enable 24 and 48 FPS (commonly used in North "
                                                           "America, parts of South America, Japan, and a few other "
                                                           "regions). PAL is widely used in other parts of the world "
                                                           "and will enable 25 and 50 FPS."),
                                            SettingsType::fpsMode, s.fpsModeNTSC_ ? 0 : 1);
                          });
    cells_[QStringLiteral("standardFPSModeCell")] = fps;
    rows.push_back(fps);
    auto bitrate = disclosure(QStringLiteral("Bitrate"), v1, std::nullopt, [](SettingsViewController &s) {
        // The enum's names and the titles are one step apart: high is shown as "Medium (60 Mbps)"
        // at entry 1, and extreme as "High (100 Mbps)" at entry 2. Every other value marks
        // "Standard". Take care not to match them by name.
        const int index = s.bitrate_ == VideoBitrate::high ? 1 : s.bitrate_ == VideoBitrate::extreme ? 2 : 0;
        s.showOptions({QStringLiteral("Standard"), QStringLiteral("Medium (60 Mbps)"), QStringLiteral("High (100 Mbps)")},
                      std::nullopt, std::nullopt, QStringLiteral("Bitrate"), std::nullopt, SettingsType::bitrate, index);
    });
    cells_[QStringLiteral("bitrateCell")] = bitrate;
    rows.push_back(bitrate);
    // The row was built without a detail text, and it is in cells_ by now, so the refresh can fill
    // it in.
    refreshBitrateRow();
    // Each scope has its own capability for the rendering pass it needs, so one may be present
    // without the other.
    if (capabilities_.rgbHistogramPass) {
        auto rgb = toggle(QStringLiteral("RGB Histogram"), switches_[Switch::rgbHistogram],
                          [](SettingsViewController &s, bool on) {
                              s.applyToggle(on, &CameraPresenter::setRGBHistogramEnabled, "rgb_histogram_enabled");
                          },
                          std::nullopt, v1);
        cells_[QStringLiteral("RGBHistogramCell")] = rgb;
        rows.push_back(rgb);
    }
    if (capabilities_.waveformPass) {
        auto waveform = toggle(QStringLiteral("Waveform"), switches_[Switch::waveform],
                               [](SettingsViewController &s, bool on) {
                                   s.applyToggle(on, &CameraPresenter::setWaveformEnabled, "waveform_enabled");
                               },
                               std::nullopt, v1);
        cells_[QStringLiteral("waveformCell")] = waveform;
        rows.push_back(waveform);
    }
    return SettingsSectionViewModel(QStringLiteral("VIDEO SETTINGS"), std::move(rows), nullptr, 16);
}

// Rows for the recording's audio format and its input. The formats open lists through
// openAudioList, which gets the kind of setting to show; levels and Bluetooth are plain switches.
SettingsSectionViewModel SettingsViewController::makeAudioSection()
{
    std::vector<std::shared_ptr<TableViewDisplayable>> rows;
    const auto v1 = TableCellStyle::value1;
    // One reading supplies the texts of all the rows below, so they agree with each other. The
    // handlers do not use it, since it would be out of date by the time of a tap.
    const auto audio = audioSettings();
    auto levels = toggle(QStringLiteral("Audio Levels"), switches_[Switch::audioLevels],
                         [](SettingsViewController &s, bool on) {
                             s.applyToggle(on, &CameraPresenter::setAudioMeteringEnabled, "audio_levels_enabled");
                         },
                         std::nullopt, v1);
    cells_[QStringLiteral("audioLevelsCell")] = levels;
    rows.push_back(levels);
    auto rate = disclosure(QStringLiteral("Sample Rate"), v1, QString::fromLatin1(camera::displayableTitle(audio.sampleRate)),
                           [](SettingsViewController &s) { s.openAudioList(SettingsType::sampleRate); });
    cells_[QStringLiteral("sampleRateCell")] = rate;
    rows.push_back(rate);
    auto depth = disclosure(QStringLiteral("Bit Depth"), v1, QString::fromLatin1(camera::displayableTitle(audio.bitDepth)),
                            [](SettingsViewController &s) { s.openAudioList(SettingsType::bitDepth); });
    cells_[QStringLiteral("bitDepthCell")] = depth;
    rows.push_back(depth);
    // The audio options are themselves optional and have to be tested before their fields are
    // read. Without them the channel and microphone rows are both left out.
    if (capabilities_.audioOptions && capabilities_.audioOptions->stereoSupport) {
        auto channels = disclosure(QStringLiteral("Audio Channels"), v1,
                                   audio.stereo ? QStringLiteral("Stereo") : QStringLiteral("Mono"),
                                   [](SettingsViewController &s) { s.openAudioList(SettingsType::stereoAudio); });
        cells_[QStringLiteral("stereoRecordingCell")] = channels;
        rows.push_back(channels);
    }
    if (capabilities_.audioOptions && capabilities_.audioOptions->micLocations) {
        auto mic = disclosure(QStringLiteral("Built-In Mic"), v1,
                              QString::fromLatin1(camera::displayableTitle(audio.preferMicLocation)),
                              [](SettingsViewController &s) { s.openAudioList(SettingsType::micLocation); });
        cells_[QStringLiteral("micLocationCell")] = mic;
        rows.push_back(mic);
    }
    // Taken from the audio settings only while the member is still empty. Later builds show the
    // member as it stands, so a change of the setting elsewhere does not move the switch unless
    // the member is changed too.
    if (!bluetoothMicSwitchOn_)
        bluetoothMicSwitchOn_ = audio.allowBluetooth;
    auto bluetooth = toggle(QStringLiteral("Bluetooth Mic"), *bluetoothMicSwitchOn_,
                            [](SettingsViewController &s, bool on) {
                                // The delegate expects a whole configuration. Reading the current
                                // one at the flick and changing a single field leaves the sample
                                // rate, bit depth and other choices as they are; a copy captured
                                // at build time would put old values back.
                                auto configuration = s.audioSettings();
                                configuration.allowBluetooth = on;
                                if (auto d = s.delegate.lock())
                                    d->settingsDidChangeAudioConfiguration(configuration);
                                // Set even if the delegate is gone, unlike the change of
                                // configuration itself.
                                setCrashKey("bluetooth_mic_enabled", on);
                            },
                            std::nullopt, v1);
    cells_[QStringLiteral("bluetoothMicCell")] = bluetooth;
    rows.push_back(bluetooth);
    return SettingsSectionViewModel(QStringLiteral("AUDIO SETTINGS"), std::move(rows), nullptr, 16);
}

// A section of one switch with an explanatory footer. The switch concerns the saved file only, as
// the footer says, and its first state comes from switches_.
SettingsSectionViewModel SettingsViewController::makeAnamorphicSection()
{
    auto desqueeze = toggle(QStringLiteral("Apply De-Squeeze to Saved File"), switches_[Switch::desqueeze],
                            [](SettingsViewController &s, bool on) {
                                s.applyToggle(on, &CameraPresenter::setDesqueezeSavedFiles,
                                              "apply_desqueeze_to_saved_file_enabled");
                            });
    cells_[QStringLiteral("desqueezeCell")] = desqueeze;
    // Made once and kept for later builds, hidden and owned by the controller like the photo
    // section's footer.
    if (!anamorphicFooterView_) {
        anamorphicFooterView_ = new SettingsTableFooterView(this);
        anamorphicFooterView_->hide();
        anamorphicFooterView_->label()->setText(QStringLiteral(
            "The viewfinder will always be de-squeezed with the Anamorphic lens selected, but you can choose if the "
            "de-squeeze is applied to the captured file."));
    }
    return SettingsSectionViewModel(QStringLiteral("ANAMORPHIC LENS"), {desqueeze}, anamorphicFooterView_, 68);
}

// Returns nothing on a device without HDR display in the gallery, and buildSections then adds no
// section. Its only row writes the setting and informs no other object.
std::optional<SettingsSectionViewModel> SettingsViewController::makeGallerySection()
{
    if (!capabilities_.galleryHDR)
        return std::nullopt;
    return SettingsSectionViewModel(
        QStringLiteral("GALLERY SETTINGS"),
        {toggle(QStringLiteral("Display HDR Images"), settings_->gallery().hdrImageDisplay(),
                [](SettingsViewController &s, bool on) { s.settings_->gallery().setHdrImageDisplay(on); })},
        nullptr, 16);
}

// ---- shop, feedback, version ------------------------------------------------------------------

SettingsSectionViewModel SettingsViewController::makeShopSection()
{
    // Both rows go straight to the link functions and leave the controller unused. The shop link
    // is given the place the user came from; the courses link takes no argument.
    return SettingsSectionViewModel(
        QStringLiteral("Vantor"),
        {disclosure(QStringLiteral("Shop Mobile Gear"), TableCellStyle::defaultStyle, std::nullopt,
                    [](SettingsViewController &) { LaunchWebLink::openShop(ReferralLocation::settings); }),
         disclosure(QStringLiteral("Mobile Courses"), TableCellStyle::defaultStyle, std::nullopt,
                    [](SettingsViewController &) { LaunchWebLink::openCourses(); })},
        nullptr, 16);
}

// Rows that lead out of the settings. All of them go through hooks, so a row whose hook is not set
// can be tapped without effect.
SettingsSectionViewModel SettingsViewController::makeFeedbackSection()
{
    // Makes an action that opens a fixed page. It captures the bare pointer, not a copy of the
    // text, so it may be used only with strings that live as long as the program, such as the
    // constants at the top.
    auto open = [](const char *url) {
        return [url](SettingsViewController &s) {
            if (s.hooks_.openURL)
                s.hooks_.openURL(url);
        };
    };
    const auto style = TableCellStyle::defaultStyle;
    return SettingsSectionViewModel(
        QStringLiteral("ENJOYING FOTARO?"),
        {disclosure(QStringLiteral("Subscribe to Our Newsletter"), style, std::nullopt,
                    [](SettingsViewController &s) {
                        // The guard is made from s here, because the reference itself must not be
                        // used once the handler has returned.
                        QPointer<SettingsViewController> self(&s);
                        // A zero timer runs its function from the event loop, after the handling
                        // of the tap has finished, so the newsletter page does not open in the
                        // middle of the row's own callback. With &s as context, Qt drops the call
                        // if the controller is destroyed first.
                        QTimer::singleShot(0, &s, [self] {
                            if (self && self->hooks_.showNewsletter)
                                self->hooks_.showNewsletter(self);
                        });
                    }),
         disclosure(QStringLiteral("Follow Us on Instagram"), style, std::nullopt, open(kInstagramURL)),
         disclosure(QStringLiteral("Tell Us What You Think"), style, std::nullopt, open(kReviewURL))},
        nullptr, 16);
}

// The closing section: the version, the cache row and a footer. The version row is a plain one
// with an empty action, so it has no arrow and leads nowhere.
SettingsSectionViewModel SettingsViewController::makeVersionSection()
{
    auto version = std::make_shared<SettingsPlainCellModel>(QStringLiteral("App Version"), TableCellStyle::value1,
                                                            QColor(Qt::white), appVersionString_,
                                                            settings_colors::detailText(), std::nullopt,
                                                            std::function<void()>{});
    cells_[QStringLiteral("appVersionCell")] = version;
    // The detail is the storage text at build time. Clearing the cache does not change it by
    // itself; the entry in cells_ makes the row available for an update.
    auto storage = disclosure(QStringLiteral("Clear Cache"), TableCellStyle::subtitle, storageText(),
                              [](SettingsViewController &s) {
                                  QPointer<SettingsViewController> self(&s);
                                  // Put off to the event loop like the newsletter page, so that
                                  // the row's callback has returned before the clearing starts.
                                  QTimer::singleShot(0, &s, [self] {
                                      if (self)
                                          self->clearCache();
                                  });
                              });
    cells_[QStringLiteral("storageCell")] = storage;
    // As with the other footers, one hidden widget is made on the first build, owned by the
    // controller and handed to each new section.
    if (!footerView_) {
        footerView_ = new SettingsFooterView(this);
        footerView_->hide();
    }
    return SettingsSectionViewModel(QString(), {version, storage}, footerView_, 135);
}

}  // namespace app
