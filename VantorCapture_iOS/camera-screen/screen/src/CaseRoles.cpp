/*
 * Runs the accessory cases' part of the camera screen: the toolbar button, a top bar, two drawers,
 * and the settings and update pages. Taps go mostly to the presenter, which is reached through the
 * screen; state comes back through the show, set and handle methods, which do their widget work
 * through onWidgetThread. Drawers, bar and pages are made on first need, so an update for a widget
 * that does not exist is dropped. layOut() places whatever exists and fixes the stacking order,
 * and has to run after a drawer or the bar is made.
 */
#include <App/CameraScreen/CaseRoles.h>

#include <App/CameraScreen/CameraViewController.h>
#include <App/CameraScreen/ScreenThread.h>
#include <App/ManualControls/BottomToolbar.h>
#include <App/WebLinks/LaunchWebLink.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace app {

namespace {

// The second case's bar: the bar colour with a grey line and a black one at its foot.
class ZentrixBar final : public QWidget {
public:
    explicit ZentrixBar(QWidget *parent) : QWidget(parent) { setObjectName("ZentrixBar"); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The fill comes first, since the lines are drawn over it. A 0.5 pen at y 38.5 covers
        // 38.25 to 38.75 and one at 39 covers 38.75 to 39.25, so the two lines touch without
        // overlapping. Antialiasing is what lets such half-pixel lines show as lighter strokes.
        p.fillRect(rect(), qColor(screen_colors::darkBackground));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(qColor(screen_colors::separatorLine), 0.5));
        p.drawLine(QPointF(0, 38.5), QPointF(100, 38.5));
        p.setPen(QPen(Qt::black, 0.5));
        p.drawLine(QPointF(0, 39), QPointF(100, 39));
    }
};

// Both layOut() and zentrixDrawerFrame() use the height, so the drawer begins where the bar ends.
// The line positions in paintEvent() are written out as numbers and have to be changed along with
// these.
constexpr int kZentrixBarWidth = 100, kZentrixBarHeight = 40;

}  // namespace

// The drawers' actions, each passed on to the presenter.
class CameraScreenCaseRoles::DrawerActions : public CaseDrawerDelegate {
public:
    // Only the reference is stored, so the roles may pass themselves in while they are still being
    // constructed.
    explicit DrawerActions(CameraScreenCaseRoles &roles) : roles_(roles) {}

protected:
    std::shared_ptr<CameraPresenter> presenter() const
    {
        // Null when the screen is gone or has no presenter; the handlers below test the result
        // before using it.
        return roles_.screen_ ? roles_.screen_->cameraPresenter() : nullptr;
    }
    // A tap beside the panel while the screen presents a page (one of the onboarding
    // pages, the newsletter) belongs to that page: the drawer stays.
    bool screenPresents() const { return roles_.screen_ && roles_.screen_->presentedViewController(); }
    CameraScreenCaseRoles &roles_;
};

class CameraScreenCaseRoles::VoltshellActions final : public DrawerActions {
public:
    using DrawerActions::DrawerActions;
    void drawerTappedOutside(QPoint) override
    {
        if (!screenPresents())
            roles_.closeVoltshellDrawer();
    }
    // A swipe closes the drawer even while the screen presents a page; only the tap outside asks
    // screenPresents() first.
    void drawerSwiped() override { roles_.closeVoltshellDrawer(); }
    void drawerChargingChanged(bool on) override
    {
        if (auto p = presenter())
            p->voltshellChargingSwitchChanged(on);
    }
    void drawerSettingsTapped() override
    {
        // The drawer starts closing before the page is presented, so it is not left open beneath
        // the page.
        roles_.closeVoltshellDrawer();
        roles_.showVoltshellSettings();
    }
    void drawerRemindLaterTapped() override
    {
        if (auto p = presenter())
            p->remindLaterVoltshellUpdate();
    }
    void drawerUpdateTapped() override
    {
        roles_.closeVoltshellDrawer();
        // The page is opened through the presenter and not directly on the roles, while the
        // settings page above needs no presenter to be asked.
        if (auto p = presenter())
            p->showVoltshellSoftwareUpdate();
    }
};

class CameraScreenCaseRoles::ZentrixActions final : public DrawerActions {
public:
    using DrawerActions::DrawerActions;
    void drawerTappedOutside(QPoint globalAt) override
    {
        // With a page presented neither the viewfinder nor the drawer reacts, so this test has to
        // come before the tap is passed on.
        if (screenPresents())
            return;
        // Beside the panel lies the viewfinder: the tap is the viewfinder's too (it
        // focuses there); the drawer closes in any case.
        if (CameraViewController *screen = roles_.screen_) {
            // The tap arrives in global coordinates and is mapped into the viewfinder's own, in
            // which rect() begins at 0,0. Visibility is tested as well because a hidden widget
            // keeps its rectangle and would still contain the point.
            ViewfinderView *viewfinder = screen->viewfinderView();
            const QPoint at = viewfinder ? viewfinder->mapFromGlobal(globalAt) : QPoint();
            if (viewfinder && viewfinder->isVisible() && viewfinder->rect().contains(at))
                screen->viewfinderTapped(at);
        }
        roles_.closeZentrixDrawer();
    }
    void drawerSwiped() override { roles_.closeZentrixDrawer(); }
    void drawerChargingChanged(bool on) override
    {
        if (auto p = presenter())
            p->zentrixChargingSwitchChanged(on);
    }
    void drawerSettingsTapped() override
    {
        // The drawer is not closed here; the presenter is only asked to open the settings.
        if (auto p = presenter())
            p->openZentrixSettings();
    }
    void drawerRemindLaterTapped() override
    {
        if (auto p = presenter())
            p->remindLaterZentrixUpdate();
    }
    void drawerUpdateTapped() override
    {
        roles_.closeZentrixDrawer();
        if (auto p = presenter())
            p->showZentrixSoftwareUpdate();
    }
};

// The screen must be non-null and have its bottom toolbar already, with a parent widget, because
// the button is made beside that toolbar and laid out at once.
CameraScreenCaseRoles::CameraScreenCaseRoles(CameraViewController *screen)
    : screen_(screen),
      voltshellActions_(std::make_unique<VoltshellActions>(*this)),
      zentrixActions_(std::make_unique<ZentrixActions>(*this))
{
    // Sharing the toolbar's parent lets layOut() use the toolbar's geometry for the button without
    // mapping coordinates.
    auto *host = screen->bottomToolbarView()->parentWidget();
    caseButton_ = new CaseToolbarButtonView(host);
    // The button is also the context object, so the connection ends with it.
    QObject::connect(caseButton_, &CaseToolbarButtonView::tapped, caseButton_, [this] { caseButtonTapped(); });
    layOut();
}

// Members are destroyed after this body, so the action objects that the drawers were given still
// exist while the drawers are deleted. Deleting a null pointer does nothing, so drawers that were
// never opened need no test.
CameraScreenCaseRoles::~CameraScreenCaseRoles()
{
    // The drawers outlive the roles only on their way out; they report to nobody then.
    for (CaseDrawerView *drawer : {static_cast<CaseDrawerView *>(voltshellDrawer_.data()),
                                   static_cast<CaseDrawerView *>(zentrixDrawer_.data())})
        delete drawer;
}

VoltshellDrawerView *CameraScreenCaseRoles::voltshellDrawer() const
{
    // A drawer on its way out counts as absent, so battery and charging updates skip it and a tap
    // on the case button does not try to close it again. openVoltshellDrawer() tests the member
    // itself instead, so no second drawer is made while the first is still closing.
    return voltshellDrawer_ && !voltshellDrawer_->isClosing() ? voltshellDrawer_.data() : nullptr;
}

ZentrixDrawerView *CameraScreenCaseRoles::zentrixDrawer() const
{
    // The same rule as for the other drawer: null while closing, although the member is still set.
    return zentrixDrawer_ && !zentrixDrawer_->isClosing() ? zentrixDrawer_.data() : nullptr;
}

QRect CameraScreenCaseRoles::voltshellDrawerFrame() const
{
    // Between the top bar (with the notch's status area) and the bottom bars.
    const auto &s = *screen_;
    const QRectF frame = s.screenFrame();
    const QRect toolbar = s.bottomToolbarView()->geometry();
    // With the frame at 0, a notch, and a top toolbar 44 high, the drawer begins at 84; a bottom
    // toolbar at 700 then leaves 700 - 84 = 616. The lower limit of 0 keeps the height from going
    // negative when the bars meet.
    const double top = frame.top() + (s.metrics().notched ? s.topToolbarView()->height() + 40 : 0);
    return QRect(int(frame.left()), int(top), int(frame.width()), std::max(0, toolbar.top() - int(top)));
}

QRect CameraScreenCaseRoles::zentrixDrawerFrame() const
{
    // Down to the screen's foot, so that a press anywhere below the panel closes it.
    const QRectF frame = screen_->screenFrame();
    // Moving the top down by the bar's height and taking the same off the height keeps the foot in
    // place: a frame of 844 at 0 gives a top of 40 and a height of 804.
    return QRect(int(frame.left()), int(frame.top()) + kZentrixBarHeight, int(frame.width()),
                 int(frame.height()) - kZentrixBarHeight);
}

void CameraScreenCaseRoles::layOut()
{
    // Each raise() puts a widget above those raised before it, so the order of the blocks is the
    // stacking order: case button, first drawer, bar, second drawer, then the pages. Reordering
    // them changes what covers what. Absent widgets are skipped, so this can run at any stage.
    if (!screen_)
        return;
    if (caseButton_) {
        const QRect toolbar = screen_->bottomToolbarView()->geometry();
        // The resting left edge is kept on the button as a dynamic property and refreshed with
        // every layout, so it follows the toolbar.
        caseButton_->setProperty("homeX", toolbar.left());
        caseButton_->setGeometry(toolbar.left(), toolbar.top(), CaseToolbarButtonView::kWidth, toolbar.height());
        caseButton_->raise();
    }
    if (voltshellDrawer_) {
        voltshellDrawer_->setGeometry(voltshellDrawerFrame());
        voltshellDrawer_->raise();
    }
    const QRectF frame = screen_->screenFrame();
    if (zentrixBar_) {
        zentrixBar_->setGeometry(int(frame.left()), int(frame.top()), kZentrixBarWidth, kZentrixBarHeight);
        zentrixBar_->raise();
    }
    if (zentrixDrawer_) {
        zentrixDrawer_->setGeometry(zentrixDrawerFrame());
        zentrixDrawer_->raise();
    }
    // The pages cover the whole screen, each update page over the settings it came from.
    for (QWidget *page : std::initializer_list<QWidget *>{voltshellSettingsPage_, zentrixSettingsPage_,
                                                          vantorCaseSettingsPage_, voltshellUpdatePage_,
                                                          zentrixUpdatePage_}) {
        if (!page)
            continue;
        // Hidden pages are resized too, so they fit when next presented, but only visible ones are
        // raised. The update pages come last in the list and so end up above the settings pages.
        // The screen is the pages' parent, which makes its rect() the right coordinates.
        page->setGeometry(screen_->rect());
        if (page->isVisible())
            page->raise();
    }
}

// ---- the battery case

void CameraScreenCaseRoles::updatePhoneBattery(float level)
{
    // The level is captured by value, so the block does not depend on the caller's variables if it
    // runs later. The drawer is looked up inside the block, as it may have closed by then.
    onWidgetThread(screen_, [this, level](CameraViewController &) {
        if (auto *drawer = voltshellDrawer())
            drawer->setPhoneBattery(level);
    });
}

void CameraScreenCaseRoles::openVoltshellDrawer(int state, const std::string &firmwareRevision)
{
    onWidgetThread(screen_, [this, state, firmwareRevision](CameraViewController &s) {
        // Tests the member and not voltshellDrawer(), so a drawer still closing also stops a new
        // one from being made.
        if (voltshellDrawer_)
            return;
        voltshellDrawer_ = new VoltshellDrawerView(voltshellActions_.get(), state, caseButton_->parentWidget());
        voltshellDrawer_->setSoftwareUpdateVersion(firmwareRevision);
        // layOut() finds the drawer through the member, so the assignment must come first; laying
        // out before show() keeps it from appearing at a default position.
        layOut();
        voltshellDrawer_->show();
        // The presenter is told last, when the drawer is stored and shown, so values it sends in
        // reply have a drawer to land in.
        if (auto presenter = s.cameraPresenter())
            presenter->voltshellDrawerOpened();
    });
}

void CameraScreenCaseRoles::handleVantorCaseEvent(voltshell::ConnectionState state, bool batteryLow,
                                                  bool updateAvailable)
{
    onWidgetThread(screen_, [this, state, batteryLow, updateAvailable](CameraViewController &) {
        if (!caseButton_)
            return;
        using C = voltshell::ConnectionState;
        switch (state) {
        case C::Connected:
            // This state leaves the underline alone; it is decided only in the next two states.
            caseButton_->reveal();
            caseButton_->animateConnection();
            break;
        case C::Bootloader:
        case C::SessionOpen:
            caseButton_->reveal();
            // A low battery outranks an update: with both flags true the line is red. With
            // neither, the line is reset, which also clears a colour left by an earlier event.
            if (batteryLow)
                caseButton_->layoutUnderline(qColor(screen_colors::lowWarningRed));
            else if (updateAvailable)
                caseButton_->layoutUnderline(qColor(AppThemeManager::shared().colorTheme().accentColor));
            else
                caseButton_->resetUnderline();
            break;
        case C::Disconnected:
        // The button is hidden, not deleted, so a later connection can reveal the same one.
        case C::SessionClosed: caseButton_->hide({}); break;
        }
    });
}

void CameraScreenCaseRoles::removeCaseButton()
{
    onWidgetThread(screen_, [this](CameraViewController &) {
        if (caseButton_)
            caseButton_->hide({});
    });
}

void CameraScreenCaseRoles::closeVoltshellDrawer()
{
    onWidgetThread(screen_, [this](CameraViewController &) {
        // The second test keeps repeated requests, such as a swipe during the closing, from
        // starting the close again.
        if (voltshellDrawer_ && !voltshellDrawer_->isClosing())
            voltshellDrawer_->close({});
    });
}

void CameraScreenCaseRoles::showVoltshellCharging(bool caseIsCharging, bool phoneIsCharging)
{
    onWidgetThread(screen_, [this, caseIsCharging, phoneIsCharging](CameraViewController &) {
        // Both values go to the same drawer in one block, so they are shown together or, with no
        // open drawer, not at all.
        if (auto *drawer = voltshellDrawer()) {
            drawer->setCaseCharging(caseIsCharging);
            drawer->updateBatteryViews(phoneIsCharging);
        }
    });
}

void CameraScreenCaseRoles::showVoltshellBatteries(float phoneLevel, voltshell::BatteryLevel level)
{
    onWidgetThread(screen_, [this, phoneLevel, level](CameraViewController &) {
        if (auto *drawer = voltshellDrawer()) {
            drawer->setPhoneBattery(phoneLevel);
            drawer->updateCaseBattery(level);
        }
    });
}

void CameraScreenCaseRoles::caseButtonTapped()
{
    if (!screen_)
        return;
    // The button works as a toggle. Opening goes by way of the presenter because
    // openVoltshellDrawer() needs a state and a firmware revision, which are not kept here.
    if (voltshellDrawer()) {
        closeVoltshellDrawer();
        return;
    }
    if (auto presenter = screen_->cameraPresenter())
        presenter->showVoltshellDrawer();
}

// ---- the second case

void CameraScreenCaseRoles::addZentrixBar()
{
    // The bar is made once and afterwards only hidden and shown, so events may call this as often
    // as they like without adding a second bar.
    if (zentrixBar_) {
        zentrixBar_->show();
        return;
    }
    zentrixBar_ = new ZentrixBar(caseButton_->parentWidget());
    zentrixButton_ = new ZentrixButtonView(zentrixBar_);
    // The button spans x 6 to 86 and y 4 to 36 in the 100 by 40 bar, so it stays clear of the
    // lines at the foot. As a child of the bar it is hidden and shown with it.
    zentrixButton_->setPlace(QRect(6, 4, 80, 32));
    QObject::connect(zentrixButton_, &ZentrixButtonView::tapped, zentrixButton_, [this] {
        if (auto presenter = screen_ ? screen_->cameraPresenter() : nullptr)
            presenter->toggleZentrixDrawer();
    });
    // The new bar has no geometry until it is laid out, and the drawer, if there is one, has to be
    // raised above it again.
    layOut();
    zentrixBar_->show();
}

void CameraScreenCaseRoles::handleZentrixEvent(zentrix::ConnectionState state, bool hasInitialUpdates,
                                               bool updateAvailable)
{
    onWidgetThread(screen_, [this, state, hasInitialUpdates, updateAvailable](CameraViewController &s) {
        using C = zentrix::ConnectionState;
        using State = ZentrixButtonView::State;
        switch (state) {
        case C::Connected:
            // Must come before the button is touched, since the button is created together with
            // the bar.
            addZentrixBar();
            zentrixButton_->setTitleColor(Qt::gray);
            zentrixButton_->setState(State::caseConnecting);
            break;
        // Nothing changes in this state: a bar that is showing stays as it is, and none is added.
        case C::Bootloader: break;
        case C::SessionOpen:
            addZentrixBar();
            // Until the first updates have arrived, an open session still shows as connecting.
            if (hasInitialUpdates) {
                zentrixButton_->reveal();
            } else {
                zentrixButton_->setTitleColor(Qt::gray);
                zentrixButton_->setState(State::caseConnecting);
            }
            // Runs after the block above so that the offer replaces the state set there. It needs
            // both the flag and the stored setting: with the setting off, an available update
            // changes nothing on the button.
            if (updateAvailable && s.cameraPresenter() &&
                s.cameraPresenter()->settingsProvider()->hardware().showZentrixFirmwareUpdate()) {
                zentrixButton_->setTitleColor(Qt::white);
                zentrixButton_->setState(State::updateAvailable);
            }
            break;
        case C::Disconnected:
        case C::SessionClosed:
            if (zentrixBar_)
                zentrixBar_->hide();
            break;
        }
    });
}

void CameraScreenCaseRoles::updateZentrixButton()
{
    onWidgetThread(screen_, [this](CameraViewController &s) {
        // Presented screens and the drawer are cleared away first, then the button goes back to
        // showing the battery level. Without a bar there is no button yet, and only the clearing
        // happens.
        s.dismissPresentedScreens();
        closeZentrixDrawer();
        if (zentrixButton_) {
            zentrixButton_->setTitleColor(Qt::white);
            zentrixButton_->setState(ZentrixButtonView::State::batteryLevel);
        }
    });
}

void CameraScreenCaseRoles::openZentrixDrawer(int notice, const std::string &version)
{
    onWidgetThread(screen_, [this, notice, version](CameraViewController &s) {
        const auto presenter = s.cameraPresenter();
        // A drawer that is still closing blocks a new one too, until zentrixDrawerDidClose()
        // clears the member. The presenter is required because the setting read next decides how
        // the drawer is built.
        if (zentrixDrawer_ || !presenter)
            return;
        const bool showPrompt = presenter->settingsProvider()->hardware().showZentrixFirmwareUpdate();
        zentrixDrawer_ = new ZentrixDrawerView(zentrixActions_.get(), notice, showPrompt, caseButton_->parentWidget());
        zentrixDrawer_->setSoftwareUpdateVersion(version);
        layOut();
        zentrixDrawer_->show();
        presenter->zentrixDrawerOpened();
        // The flag has to be read before it is set below; read afterwards it would always be true,
        // and the histogram would stay visible behind the drawer.
        if (!presenter->zentrixMenuOpen())
            s.setHistogramVisible(false);
        if (zentrixButton_)
            zentrixButton_->drawerOpened();
        // Stays set until zentrixDrawerDidClose() clears it, thus also during the closing.
        presenter->setZentrixMenuOpen(true);
    });
}

void CameraScreenCaseRoles::closeZentrixDrawer()
{
    onWidgetThread(screen_, [this](CameraViewController &) {
        // Closing happens in two steps. The button hears drawerClosing() now and drawerClosed()
        // when the callback runs; this test keeps a second request from repeating the first step.
        if (!zentrixDrawer_ || zentrixDrawer_->isClosing())
            return;
        if (zentrixButton_)
            zentrixButton_->drawerClosing();
        // zentrixDrawerDidClose() uses screen_ without testing it, so the callback tests its own
        // copy of the pointer beforehand.
        zentrixDrawer_->close([this, screen = screen_] {
            if (screen)
                zentrixDrawerDidClose();
        });
    });
}

void CameraScreenCaseRoles::zentrixDrawerDidClose()
{
    // Clearing the member is what allows openZentrixDrawer() to make a new drawer.
    zentrixDrawer_ = nullptr;
    if (zentrixButton_)
        zentrixButton_->drawerClosed();
    if (auto presenter = screen_->cameraPresenter()) {
        // The flag is cleared first, so the histogram's visibility is worked out with the menu
        // already closed.
        presenter->setZentrixMenuOpen(false);
        presenter->updateHistogramVisibility();
    }
}

void CameraScreenCaseRoles::showZentrixBattery(float fraction)
{
    onWidgetThread(screen_, [this, fraction](CameraViewController &) {
        if (auto *drawer = zentrixDrawer())
            drawer->updateBatteryPercent(fraction);
        // The button is updated whether or not a drawer is open. It takes a percentage, so 0.5
        // becomes 50.0; NaN or an infinite value is shown as 0, while the drawer receives the
        // fraction unchanged.
        if (zentrixButton_) {
            zentrixButton_->setTitleColor(Qt::white);
            zentrixButton_->showBatteryLevel(std::isfinite(fraction) ? double(fraction * 100.0f) : 0.0);
        }
    });
}

void CameraScreenCaseRoles::showZentrixCharging(bool charging, bool phoneChargingEnabled)
{
    onWidgetThread(screen_, [this, charging, phoneChargingEnabled](CameraViewController &) {
        if (auto *drawer = zentrixDrawer()) {
            // While the case charges the phone the switch stays on.
            drawer->updatePowerSwitch(phoneChargingEnabled);
            drawer->updateCharging(charging);
        }
    });
}

// ---- the update pages

namespace {

// Serves as the row's visible title and as the key for row(), so the places that look the row up
// must use this constant.
const QString kCaseSoftware = "Case Software";

// The case-software row while an update is offered: the badge instead of the version,
// a disclosure mark, and taps.
void showUpdateOffered(CaseSettingsRow &row, bool offered)
{
    // Version and badge take turns: withdrawing the offer brings the version back. The row's
    // clicked connection is not touched, so the tap handlers check the firmware state themselves.
    row.setDetailShown(!offered);
    row.setBadgeShown(offered);
    row.setDisclosure(offered);
    row.setHighlights(offered);
}

// The section of rows both accessory-port cases' pages begin with; their feedback
// row asks the presenter for the question mail, without diagnostics.
void addCaseRows(CaseSettingsPage &page, const std::weak_ptr<CameraPresenter> &presenter,
                 std::function<void()> caseSoftwareTapped)
{
    page.addSection();
    auto *software = page.addRow(kCaseSoftware);
    // The row is the context object of its own connection, so the handler goes away with the row.
    QObject::connect(software, &QAbstractButton::clicked, software, std::move(caseSoftwareTapped));
    auto *started = page.addRow("Getting Started");
    started->setDisclosure(true);
    QObject::connect(started, &QAbstractButton::clicked, started,
                     [] { LaunchWebLink::openGettingStarted(ReferralLocation::settings); });
    auto *feedback = page.addRow("Send us feedback");
    feedback->setDisclosure(true);
    // The weak pointer keeps the connection from holding the presenter alive; once it is gone, the
    // tap does nothing.
    QObject::connect(feedback, &QAbstractButton::clicked, feedback, [presenter] {
        if (auto p = presenter.lock())
            p->composeFeedbackMail(AppSupportEmailType::question, std::nullopt);
    });
}

// A case's update page over the screen, offering to download and install: its first
// showing runs `check` on the presenter, its button `start`.
CaseSoftwareUpdatePage *newUpdatePage(CameraViewController &screen, void (CameraPresenter::*check)(),
                                      void (CameraPresenter::*start)())
{
    std::weak_ptr<CameraPresenter> weak = screen.cameraPresenter();
    // Turns a presenter method into a callable that does nothing once the presenter is gone. The
    // page gets two of them, and their order matters: the check first, then the start.
    const auto ask = [weak](void (CameraPresenter::*call)()) {
        return [weak, call] {
            if (auto p = weak.lock())
                ((*p).*call)();
        };
    };
    auto *page = new CaseSoftwareUpdatePage({ask(check), ask(start)}, &screen);
    page->setState(CaseSoftwareUpdateState::downloadAndInstall);
    return page;
}

}  // namespace

void CameraScreenCaseRoles::dismissPages()
{
    // The update pages go before the settings pages they lie over, so no settings page vanishes
    // from beneath an update page. This does not pass through onWidgetThread, so it has to be
    // called on the widget thread.
    for (auto *page : {voltshellUpdatePage_.data(), zentrixUpdatePage_.data()})
        if (page)
            page->dismiss();
    for (auto *page : {voltshellSettingsPage_.data(), zentrixSettingsPage_.data(), vantorCaseSettingsPage_.data()})
        if (page)
            page->dismiss();
}

void CameraScreenCaseRoles::showVoltshellSoftwareUpdate()
{
    onWidgetThread(screen_, [this](CameraViewController &s) {
        // A repeated request must not restart a page that is already up.
        if (voltshellUpdatePage_ && voltshellUpdatePage_->isPresented())
            return;
        // The case's settings page under the update page; one shown before and closed
        // since shows the case as it is now.
        const bool reopened = voltshellSettingsPage_ && !voltshellSettingsPage_->isPresented();
        showVoltshellSettings();
        if (reopened)
            voltshellSettingsPage_->reload();
        // The page is kept between showings and presented after the settings page, so that it
        // comes up on top.
        if (!voltshellUpdatePage_)
            voltshellUpdatePage_ = newUpdatePage(s, &CameraPresenter::checkVoltshellUpdatePreconditions,
                                                 &CameraPresenter::startVoltshellFirmwareUpdate);
        voltshellUpdatePage_->present();
    });
}

void CameraScreenCaseRoles::setVoltshellUpdateState(CaseSoftwareUpdateState state)
{
    onWidgetThread(screen_, [this, state](CameraViewController &) {
        // A state that arrives before the page was first opened is dropped, not stored.
        if (voltshellUpdatePage_)
            voltshellUpdatePage_->setState(state);
    });
}

void CameraScreenCaseRoles::setVoltshellUpdateProgress(CaseSoftwareUpdateState phase, float value)
{
    onWidgetThread(screen_, [this, phase, value](CameraViewController &) {
        if (voltshellUpdatePage_)
            voltshellUpdatePage_->setProgress(phase, value);
    });
}

void CameraScreenCaseRoles::showZentrixFirmwareStatus(bool available, const std::string &version,
                                                      const std::string &message)
{
    onWidgetThread(screen_, [this, available, version, message](CameraViewController &) {
        if (auto *row = zentrixSettingsPage_ ? zentrixSettingsPage_->row(kCaseSoftware) : nullptr)
            showUpdateOffered(*row, available);
        // When nothing is offered only the row changes; the version and message of the last offer
        // stay stored.
        if (!available)
            return;
        // Stored because the update page may not exist yet; showZentrixSoftwareUpdate() fills it
        // in from these.
        zentrixOfferedVersion_ = version;
        zentrixUpdateMessage_ = message;
        if (zentrixUpdatePage_) {
            zentrixUpdatePage_->setCaseSoftwareString(version);
            // An empty message leaves the text already on the page in place.
            if (!message.empty())
                zentrixUpdatePage_->setCaseUpdateMessage(message);
        }
    });
}

void CameraScreenCaseRoles::showZentrixSoftwareUpdate()
{
    onWidgetThread(screen_, [this](CameraViewController &s) {
        if (zentrixUpdatePage_ && zentrixUpdatePage_->isPresented())
            return;
        // Read before the settings page is presented, for the same reason as with the battery
        // case.
        const bool reopened = zentrixSettingsPage_ && !zentrixSettingsPage_->isPresented();
        showZentrixSettings();
        if (reopened)
            zentrixSettingsPage_->reload();
        if (!zentrixUpdatePage_)
            zentrixUpdatePage_ = newUpdatePage(s, &CameraPresenter::checkZentrixUpdatePreconditions,
                                               &CameraPresenter::startZentrixFirmwareUpdate);
        // Set at each showing and not only when the page is made, since a newer version may have
        // been offered in between.
        zentrixUpdatePage_->setCaseSoftwareString(zentrixOfferedVersion_);
        if (!zentrixUpdateMessage_.empty())
            zentrixUpdatePage_->setCaseUpdateMessage(zentrixUpdateMessage_);
        zentrixUpdatePage_->present();
    });
}

void CameraScreenCaseRoles::setZentrixUpdateState(CaseSoftwareUpdateState state)
{
    onWidgetThread(screen_, [this, state](CameraViewController &) {
        if (zentrixUpdatePage_)
            zentrixUpdatePage_->setState(state);
    });
}

void CameraScreenCaseRoles::setZentrixUpdateProgress(CaseSoftwareUpdateState phase, float value)
{
    onWidgetThread(screen_, [this, phase, value](CameraViewController &) {
        if (zentrixUpdatePage_)
            zentrixUpdatePage_->setProgress(phase, value, false);
    });
}

// ---- the settings pages

void CameraScreenCaseRoles::showVoltshellSettings()
{
    onWidgetThread(screen_, [this](CameraViewController &s) {
        if (!voltshellSettingsPage_) {
            std::weak_ptr<CameraPresenter> weak = s.cameraPresenter();
            auto *page = new CaseSettingsPage(
                "BATTERY CASE",
                [this, weak] {
                    // Runs whenever the page loads its values. Each link may be missing, the
                    // presenter, the case or its revision, and the row is then left blank. It
                    // reaches the page through the member, so it must not run before the
                    // assignment further down.
                    const auto presenter = weak.lock();
                    const auto facade = presenter ? presenter->voltshellModel()->voltshell() : nullptr;
                    const auto revision = facade ? facade->firmwareRevision() : std::nullopt;
                    if (auto *row = voltshellSettingsPage_->row(kCaseSoftware))
                        row->setDetail(QString::fromStdString(revision.value_or("")));
                },
                &s);
            page->setScreenName("Battery Case Settings");
            addCaseRows(*page, weak, [this, weak] {
                using F = voltshell::FirmwareUpdateState;
                const auto presenter = weak.lock();
                if (!presenter)
                    return;
                const auto &model = *presenter->voltshellModel();
                const auto firmware = model.firmwareUpdateState();
                // The row can be tapped at any time, but leads on only when an update is offered
                // or under way, or the case is in its bootloader; otherwise the tap has no effect.
                if (firmware == F::UpdateAvailable || firmware == F::UpdateStarted ||
                    model.connectionState() == voltshell::ConnectionState::Bootloader)
                    showVoltshellSoftwareUpdate();
            });
            // Assigned before present(), because the loader above looks the row up through this
            // member.
            voltshellSettingsPage_ = page;
        }
        voltshellSettingsPage_->present();
    });
}

void CameraScreenCaseRoles::showZentrixSettings()
{
    onWidgetThread(screen_, [this](CameraViewController &s) {
        const auto presenter = s.cameraPresenter();
        // Unlike the battery case's page, this one reads a stored setting while it is built, so it
        // cannot be made without a presenter.
        if (!presenter)
            return;
        if (!zentrixSettingsPage_) {
            std::weak_ptr<CameraPresenter> weak = presenter;
            auto *page = new CaseSettingsPage(
                "ZENTRIX",
                [weak] {
                    if (auto p = weak.lock())
                        p->updateZentrixFirmwareStatus();
                },
                &s);
            addCaseRows(*page, weak, [this, weak] {
                using F = zentrix::FirmwareUpdateState;
                const auto presenter = weak.lock();
                if (!presenter)
                    return;
                const auto &model = *presenter->zentrixModel();
                const auto firmware = model.firmwareUpdateState();
                // Optional and required updates both lead to the page, and so does a failed one,
                // which lets the user get back to it.
                if (firmware == F::UpdateAvailableOptional || firmware == F::UpdateAvailableRequired ||
                    firmware == F::UpdateStarted || firmware == F::UpdateFailed ||
                    model.connectionState() == zentrix::ConnectionState::Bootloader)
                    showZentrixSoftwareUpdate();
            });
            page->addSection("BACKGROUND SHUTTER BUTTON BEHAVIOR");
            auto *launch = page->addRow("Launch Vantor Fotaro");
            auto settings = presenter->settingsProvider();
            // The switch gets its stored value before the signal is connected, so setting it up
            // does not write the setting back.
            launch->setSwitch(settings->hardware().zentrixOpensApp());
            QObject::connect(launch, &CaseSettingsRow::switchChanged, launch,
                             [settings](bool on) { settings->hardware().setZentrixOpensApp(on); });
            page->addFooter("When Launch Vantor Fotaro is off, the case shutter button can be used to capture "
                            "photos in the native iOS camera app.");
            zentrixSettingsPage_ = page;
        }
        zentrixSettingsPage_->present();
    });
}

void CameraScreenCaseRoles::showZentrixSoftwareVersion(const std::string &version)
{
    onWidgetThread(screen_, [this, version](CameraViewController &) {
        // While an update is offered the badge stands in for the detail; the text set here appears
        // once the detail is shown again.
        if (auto *row = zentrixSettingsPage_ ? zentrixSettingsPage_->row(kCaseSoftware) : nullptr)
            row->setDetail(QString::fromStdString(version));
    });
}

namespace {

// The first four are row titles that fillVantorCaseRow() also uses as keys. The last is an object
// name, needed because the connect row's text changes with its state. Note that the software title
// differs from kCaseSoftware in one letter's case, so the two are not interchangeable.
const QString kBluetoothRow = "Bluetooth", kConnectedRow = "Case connected", kBatteryRow = "Battery level",
              kSoftwareRow = "Case software", kConnectRow = "connect";

// The photo case's battery as the page names it.
QString batteryText(std::optional<int> percent)
{
    if (!percent)
        return "Unknown";
    // The limits belong to the lower band: 81 is High, 80 and 41 are Med, 40 and below are Low.
    return *percent > 80 ? "High" : *percent > 40 ? "Med" : "Low";
}

QString connectButtonText(VantorCaseConnectButtonState state)
{
    switch (state) {
    case VantorCaseConnectButtonState::connect: return "Connect";
    case VantorCaseConnectButtonState::disconnect: return "Disconnect";
    case VantorCaseConnectButtonState::turnOnBluetooth: return "Turn on Bluetooth";
    case VantorCaseConnectButtonState::pressShutterButton: return "Press the shutter button";
    }
    // Reached only by a value outside the four listed, since each of those returns above.
    return "Connect";
}

}  // namespace

void CameraScreenCaseRoles::showVantorCaseSettings()
{
    onWidgetThread(screen_, [this](CameraViewController &s) {
        if (!vantorCaseSettingsPage_) {
            std::weak_ptr<CameraPresenter> weak = s.cameraPresenter();
            auto *page = new CaseSettingsPage(
                "VANTOR CASE",
                [weak] {
                    if (auto p = weak.lock())
                        p->refreshVantorCaseStatus();
                },
                &s);
            // The page's title where its window is named (the bar shows the heading).
            page->setWindowTitle(QStringLiteral("ARKELL SETTINGS"));
            page->setScreenName("Vantor Case Settings");
            page->addSection();
            // These details stand until the first report arrives. They are set only when the page
            // is made, so showing it again keeps the last values received.
            for (const auto &[title, detail] : {std::pair{kBluetoothRow, "Off"}, std::pair{kConnectedRow, "No"},
                                                std::pair{kBatteryRow, "Unknown"}, std::pair{kSoftwareRow, "Unknown"}}) {
                auto *row = page->addRow(title);
                row->setDetail(detail);
                row->setHighlights(false);
            }
            page->addSection();
            auto *connectRow = page->addRow("Connect");
            // updateVantorCaseConnectButton() finds the row by this name; the title would stop
            // matching after the first change of text.
            connectRow->setObjectName(kConnectRow);
            connectRow->setCentred(true);
            QObject::connect(connectRow, &QAbstractButton::clicked, connectRow, [weak] {
                const auto presenter = weak.lock();
                const auto model = presenter ? presenter->vantorCaseModel() : nullptr;
                // Tapping during a scan does not start another one.
                if (model && !model->isScanning())
                    model->scanAndConnect();
            });
            vantorCaseSettingsPage_ = page;
        }
        vantorCaseSettingsPage_->present();
    });
}

void CameraScreenCaseRoles::fillVantorCaseRow(const QString &title, const QString &detail)
{
    onWidgetThread(screen_, [this, title, detail](CameraViewController &) {
        // A value that arrives before the page was made is dropped, and so is one whose title
        // matches no row.
        if (auto *row = vantorCaseSettingsPage_ ? vantorCaseSettingsPage_->row(title) : nullptr)
            row->setDetail(detail);
    });
}

void CameraScreenCaseRoles::showVantorCaseBluetoothState(const std::string &text)
{
    fillVantorCaseRow(kBluetoothRow, QString::fromStdString(text));
}

void CameraScreenCaseRoles::showVantorCaseConnectionState(const std::string &text)
{
    fillVantorCaseRow(kConnectedRow, QString::fromStdString(text));
}

void CameraScreenCaseRoles::showVantorCaseSoftwareVersion(const std::string &text)
{
    fillVantorCaseRow(kSoftwareRow, QString::fromStdString(text));
}

void CameraScreenCaseRoles::showVantorCaseBatteryLevel(std::optional<int> percent)
{
    fillVantorCaseRow(kBatteryRow, batteryText(percent));
}

void CameraScreenCaseRoles::updateVantorCaseConnectButton(VantorCaseConnectButtonState state)
{
    onWidgetThread(screen_, [this, state](CameraViewController &) {
        // Searched by object name and not by title, as the text is replaced just below.
        auto *row = vantorCaseSettingsPage_ ? vantorCaseSettingsPage_->findChild<CaseSettingsRow *>(kConnectRow) : nullptr;
        if (!row)
            return;
        row->setText(connectButtonText(state));
        // Waiting for the shutter button is the one state in which the row does not light up under
        // a tap, as the next step is on the case itself.
        row->setHighlights(state != VantorCaseConnectButtonState::pressShutterButton);
    });
}

void CameraScreenCaseRoles::showVantorCaseFirmwareUpdateAvailable(bool available)
{
    onWidgetThread(screen_, [this, available](CameraViewController &) {
        if (auto *row = vantorCaseSettingsPage_ ? vantorCaseSettingsPage_->row(kSoftwareRow) : nullptr) {
            row->setBadgeShown(available);
            // Only the badge: the rows above the connect row do nothing when tapped.
        }
    });
}

}  // namespace app
