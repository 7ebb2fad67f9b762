// The camera screen's side of the onboarding: the pop-ups it lays over itself for the
// coordinator (the newsletter offer, the new-feature pages), the release-notes card
// sliding in under the top toolbar and the what's-new screen it opens.
#include <App/CameraScreen/CameraViewController.h>
#include "AnnouncementCard.h"

#include <App/Constants/Constants.h>
#include <App/NewFeatures/NewFeatureOnboardingViewController.h>
#include <App/Newsletter/PopUpNewsletterViewController.h>
#include <App/OnboardingContent/OnboardingContent.h>
#include <App/OnboardingContent/OnboardingHandler.h>
#include <App/Presenter/CameraPresenter.h>
#include <App/ReleaseNotes/WhatsNewView.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/Theme/ParentSize.h>

#include <Platform/UI/Animation.h>

#include <QGraphicsOpacityEffect>

namespace app {

namespace {

// layOutWhatsNewCard asks the runner about the slide by this same key, so the two uses must not
// drift apart.
constexpr const char *kWhatsNewSlideKey = "com.vantor.capture.whatsNewSlide";
constexpr const char *kWhatsNewFadeKey = "com.vantor.capture.whatsNewFade";

// Puts a fresh opacity effect on the widget, which replaces and deletes any it already had. A step
// at v = 0.25 of a 1 to 0 fade sets 0.75.
void fade(QWidget *widget, double from, double to, double seconds, std::function<void()> done, const char *key)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    // The effect dies with its widget, so the steps hold it weakly and do nothing once it is gone.
    QPointer<QGraphicsOpacityEffect> e = effect;
    platform::ui::AnimationOptions options;
    options.duration = seconds;
    platform::ui::AnimationRunner::shared().start(
        options,
        [e, from, to](double v) {
            if (e)
                e->setOpacity(from + (to - from) * v);
        },
        [done = std::move(done)](platform::ui::AnimationEnd) {
            if (done)
                done();
        },
        key);
}

}  // namespace

WhatsNewHostingViewController *CameraViewController::whatsNewCard() const { return whatsNewCard_; }

// False means no pop-up was made and the completion was not run, so the caller has to carry on by
// itself.
bool CameraViewController::showNewsletterPopUp(std::function<void()> completion)
{
    if (!settingsProvider_)
        return false;
    // Deletion is deferred because the call can come from the old pop-up's own handler, as it does
    // from the sign-up tap on the what's-new screen.
    if (presented_) {
        presented_->hide();
        presented_->deleteLater();
    }
    presented_ = presentNewsletterPopUp(nonRotatingView_, settingsProvider_->general(), std::move(completion));
    return true;
}

bool CameraViewController::showNewFeatureOnboarding(std::function<void()> completion)
{
    if (presented_) {
        presented_->hide();
        presented_->deleteLater();
    }
    auto pages = OnboardingContent::load("NewFeature_iOS14Audio");
    // Without pages the completion is dropped unrun and false tells the caller so.
    if (!pages || pages->empty())
        return false;
    auto *controller = new NewFeatureOnboardingViewController(std::move(*pages), std::nullopt, nonRotatingView_);
    controller->setTallScreen(metrics().notched);
    controller->willDismissCompletion = std::move(completion);
    controller->setGeometry(nonRotatingView_->rect());
    controller->raise();
    controller->show();
    controller->setFocus();
    presented_ = controller;
    return true;
}

void CameraViewController::presentNewFeatureOnboarding()
{
    if (auto pages = OnboardingContent::load("NewFeature_Osmo"))
        presentNewFeaturePages(std::move(*pages));
}

void CameraViewController::showModeOnboardingIfNeeded(CaptureModeType mode)
{
    if (!settingsProvider_)
        return;
    if (auto pages = OnboardingHandler::pagesAfterModeChange(mode, settingsProvider_->general()))
        presentNewFeaturePages(std::move(*pages));
}

// Returns whether the pages were put up.
bool CameraViewController::presentOsmoTroubleshooting()
{
    // A search that ends while other pages are up (the gimbal's introduction, or this
    // page from an earlier search) leaves them alone: pages are never stacked.
    for (const auto *pages : findChildren<NewFeatureOnboardingViewController *>())
        if (pages->isVisible() && !pages->isDismissed())
            return false;
    auto pages = OnboardingContent::osmoTroubleshooting();
    if (pages.empty())
        return false;
    presentNewFeaturePages(std::move(pages), "Okay");
    return true;
}

void CameraViewController::presentNewFeaturePages(NewFeaturePages pages, std::optional<std::string> buttonTitle)
{
    if (pages.empty())
        return;
    // Parented to the screen itself and sized to all of it, where showNewFeatureOnboarding covers
    // nonRotatingView_.
    auto *controller = new NewFeatureOnboardingViewController(std::move(pages), std::move(buttonTitle), this);
    controller->setTallScreen(metrics().notched);
    controller->setGeometry(rect());
    controller->raise();
    controller->show();
    presented_ = controller;
}

void CameraViewController::presentAnnouncement(const std::string &id)
{
    // One card at a time: an announcement that arrives while another is up is dropped, not queued.
    // The check relies on the card being a direct child with this object name.
    if (findChild<QWidget *>(QStringLiteral("announcementCard"), Qt::FindDirectChildrenOnly))
        return;
    presentAnnouncementCard(id, *this);
}

void CameraViewController::showWhatsNew(const AppReleaseInfo &info)
{
    // While a card is held a second call is ignored, and its release info with it.
    if (whatsNewCard_)
        return;
    auto *card = new WhatsNewNotificationView(info);
    auto *host = new WhatsNewHostingViewController(card, nonRotatingView_);
    whatsNewCard_ = host;
    QPointer<CameraViewController> self = this;
    // The info is captured by value, since the tap comes long after this call has returned. The
    // screen opens first and is raised, so the card fades out beneath it.
    card->onTap = [self, info] {
        if (!self)
            return;
        self->presentWhatsNewScreen(info);
        self->fadeOutWhatsNewCard();
    };
    card->onExitTap = [self] {
        if (self)
            self->fadeOutWhatsNewCard();
    };
    // Starts 250 above its resting place. With the toolbar's bottom at 90 the card rests at 100
    // and starts at -150, and being 100 high it is wholly out of view.
    host->setGeometry(whatsNewCardPlace().translated(0, -250));
    host->raise();
    host->show();
    platform::ui::AnimationOptions options;
    options.duration = 0.4;
    options.easing = platform::ui::Spring{0.75, 0.75};
    QPointer<WhatsNewHostingViewController> h = host;
    // The place is read at each step: the window may be resized while the card slides.
    platform::ui::AnimationRunner::shared().start(
        options,
        [self, h](double v) {
            // The offset shrinks from -250 to 0, for instance -125 at v = 0.5. Should the spring
            // carry v past 1, the offset turns positive and the card dips below its place for a
            // moment.
            if (self && h)
                h->setGeometry(self->whatsNewCardPlace().translated(0, int(-250 * (1 - v))));
        },
        [self, h](platform::ui::AnimationEnd) {
            // Lands on the exact place, whatever value the last step had.
            if (self && h)
                h->setGeometry(self->whatsNewCardPlace());
        },
        kWhatsNewSlideKey);
}

// Derived from the current layout at each call. With the viewfinder at left 0, a toolbar bottom of
// 90 and a width of 390, the card is 370 by 100 at (10, 100).
QRect CameraViewController::whatsNewCardPlace() const
{
    const double inset = layout_.viewfinderContainer.left() + 10;
    return QRectF(inset, layout_.topToolbar.bottom() + 10, nonRotatingView_->width() - 2 * inset, 100).toRect();
}

void CameraViewController::layOutWhatsNewCard()
{
    // During the slide the animation's steps place the card; setting the resting place here as
    // well would make it jump.
    if (whatsNewCard_ && !platform::ui::AnimationRunner::shared().isRunning(kWhatsNewSlideKey))
        whatsNewCard_->setGeometry(whatsNewCardPlace());
}

std::string CameraViewController::runningVersion() const
{
    // The coordinator's version wins when there is one; the app's own is the fallback.
    const auto coordinator = cameraPresenter_ ? cameraPresenter_->onboardingCoordinator() : nullptr;
    return coordinator ? coordinator->runningVersion() : currentAppVersion();
}

void CameraViewController::presentWhatsNewScreen(const AppReleaseInfo &info)
{
    if (presented_) {
        presented_->hide();
        presented_->deleteLater();
    }
    WhatsNewView::Options options;
    const auto general = settingsProvider_ ? &settingsProvider_->general() : nullptr;
    // The offer shows while the sign-up setting holds no answer yet; a stored yes or no both end
    // it. Version 5.1 shows it regardless.
    options.showNewsletter = (general && !general->isSignedUpForNewsletter().has_value()) || runningVersion() == "5.1";
    options.translucentBackground = true;
    options.marginSize = 60;
    auto *view = new WhatsNewView(info, options, nonRotatingView_);
    view->setObjectName(QStringLiteral("WhatsNewView"));
    QPointer<WhatsNewView> v = view;
    QPointer<CameraViewController> self = this;
    // Hidden at once but deleted later, because this handler belongs to the view it removes.
    view->onExitTap = [v] {
        if (v) {
            v->hide();
            v->deleteLater();
        }
    };
    // The view is still presented_ here, so showNewsletterPopUp hides and deletes it before the
    // newsletter takes its place.
    view->onSignUpTap = [self] {
        if (self)
            self->showNewsletterPopUp({});
    };
    view->setGeometry(nonRotatingView_->rect());
    followParentSize(view);
    view->raise();
    view->show();
    presented_ = view;
    // The histogram lies over the viewfinder (above this screen's container on a tall
    // phone, showing through the translucent backdrop): hidden while the notes show,
    // back by its setting whichever way they go.
    if (auto presenter = cameraPresenter_) {
        presenter->setWhatsNewShowing(true);
        std::weak_ptr<CameraPresenter> weak = presenter;
        // Tied to the view's destruction, which the exit tap, a replacing pop-up and the parent's
        // end all lead to. The presenter is held weakly, so the view does not keep it alive.
        QObject::connect(view, &QObject::destroyed, [weak] {
            if (auto p = weak.lock())
                p->setWhatsNewShowing(false);
        });
    }
}

void CameraViewController::fadeOutWhatsNewCard()
{
    QPointer<WhatsNewHostingViewController> card = whatsNewCard_;
    if (!card)
        return;
    // The card stays in place for the 0.2 seconds of the fade and is removed only when it ends.
    fade(card, 1, 0, 0.2, [card] {
        if (card) {
            card->hide();
            card->deleteLater();
        }
    }, kWhatsNewFadeKey);
}

}  // namespace app
