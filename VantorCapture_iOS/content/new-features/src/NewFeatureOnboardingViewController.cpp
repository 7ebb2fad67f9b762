/*
 * Keeps the announcement pages in a stack with one blank page after them, and lays the dots and
 * the skip button out below. Swipes, arrow keys and direct calls go through transitionToPage,
 * which checks the index and keeps the dots, lastPage_ and the button's title in step. Asking for
 * the blank page, or tapping the button, runs leave(), which works once: it logs the outcome,
 * calls the completion, hides the widget and schedules its deletion. lastPage_ decides whether
 * that outcome is logged as finished or skipped.
 */
#include <App/NewFeatures/NewFeatureOnboardingViewController.h>

#include <App/NewFeatures/AnnouncementModalView.h>

#include "ContentAnalytics.h"

#include <App/Theme/Palette.h>
#include <App/Theme/ParentSize.h>
#include <App/Theme/ThemeManager.h>
#include <Platform/UI/FontSize.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace app {

namespace {

constexpr const char *kSkipTitle = "Skip Tutorial";
constexpr const char *kStartTitle = "Start Shooting";
// A horizontal drag of this many points turns the page.
constexpr int kSwipeDistance = 40;

}  // namespace

// The page's card has no close button: its taps need no answer.
class NewFeaturePageCloseSink final : public AnnouncementModalDelegate {
public:
    void announcementModalCloseTapped() override {}
};

NewFeatureViewController::NewFeatureViewController(const AnnouncementModalContents &contents, bool tallScreen,
                                                   QWidget *parent)
    : QWidget(parent), sink_(std::make_shared<NewFeaturePageCloseSink>())
{
    card_ = new AnnouncementModalView(contents, false, true, this);
    // The card reaches its delegate through a weak pointer, so sink_ must hold the object for as
    // long as the page lives.
    card_->setDelegate(sink_);
    auto *layout = new QVBoxLayout(this);
    // setTallScreen writes these same margins again when the screen kind changes; keep the two
    // places alike.
    layout->setContentsMargins(15, tallScreen ? 62 : 14, 15, 15);
    layout->addWidget(card_);
}

void NewFeatureViewController::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, int(0.8 * 255)));
}

void NewFeaturePageControl::setNumberOfPages(int count)
{
    count_ = count;
    update();
}

void NewFeaturePageControl::setCurrentPage(int page)
{
    current_ = page;
    update();
}

// 16 points a dot, the same step paintEvent uses.
QSize NewFeaturePageControl::sizeHint() const { return {count_ * 16, 7}; }

void NewFeaturePageControl::paintEvent(QPaintEvent *)
{
    if (count_ < 2)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double step = 16;
    // Centres the row of dots: for 3 pages in a width of 375 the first is at (375 - 48) / 2 + 8 =
    // 171.5 and the others at 187.5 and 203.5.
    const double x0 = (width() - step * count_) / 2 + step / 2;
    for (int i = 0; i < count_; ++i) {
        painter.setBrush(i == current_ ? QColor(Qt::white) : QColor(255, 255, 255, 90));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(x0 + i * step, height() / 2.0), 3.3, 3.3);
    }
}

NewFeatureOnboardingViewController::NewFeatureOnboardingViewController(std::vector<AnnouncementModalContents> contents,
                                                                       std::optional<std::string> customSkipButtonText,
                                                                       QWidget *parent)
    : QWidget(parent), contents_(std::move(contents)), customSkipButtonText_(std::move(customSkipButtonText))
{
    // Every page of a list carries the list's title.
    listName_ = contents_.empty() ? std::string() : contents_.front().campaignName;
    content_analytics::send("new_feature_onboarding_viewed", "onboarding_name", listName_);
    // Lets the widget take keyboard focus, without which keyPressEvent would not see the arrow
    // keys.
    setFocusPolicy(Qt::StrongFocus);
    pages_ = new QStackedWidget(this);
    for (const auto &page : contents_)
        pages_->addWidget(new NewFeatureViewController(page, tall_, pages_));
    // Its index equals numberOfPages(). It is a plain QWidget, so page() must never cast it.
    pages_->addWidget(new QWidget(pages_));  // the blank page after the last
    pages_->setCurrentIndex(0);
    pageControl_ = new NewFeaturePageControl(this);
    pageControl_->setNumberOfPages(contents_.size() >= 2 ? int(contents_.size()) : 0);
    skip_ = new QPushButton(QString::fromStdString(customSkipButtonText_.value_or(kSkipTitle)), this);
    QFont font;
    platform::ui::setLayoutPointSize(font, 16);
    font.setWeight(QFont::Medium);
    skip_->setFont(font);
    skip_->setFixedHeight(58);
    skip_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border-radius: 5px; }")
                             .arg(qColor(AppThemeManager::shared().colorTheme().accentColor).name()));
    connect(skip_, &QPushButton::clicked, this, [this] { skipButtonTapped(); });
    // Over the whole of the screen that shows them, whatever size the window takes.
    if (parent) {
        setGeometry(parent->rect());
        followParentSize(this);
    }
    // Needed here because Qt holds back resize events while a widget is hidden; the parts would
    // otherwise have no places until the first show.
    layOut();
}

NewFeatureOnboardingViewController::~NewFeatureOnboardingViewController() = default;

void NewFeatureOnboardingViewController::setTallScreen(bool tall)
{
    tall_ = tall;
    for (int i = 0; i < numberOfPages(); ++i)
        if (auto *p = page(i))
            p->layout()->setContentsMargins(15, tall ? 62 : 14, 15, 15);
    layOut();
}

int NewFeatureOnboardingViewController::currentPage() const { return pages_->currentIndex(); }

NewFeatureViewController *NewFeatureOnboardingViewController::page(int index) const
{
    // The bound leaves out the blank page, which makes the static_cast valid.
    return index >= 0 && index < numberOfPages() ? static_cast<NewFeatureViewController *>(pages_->widget(index))
                                                 : nullptr;
}

void NewFeatureOnboardingViewController::transitionToPage(int index)
{
    // Refuses -1, which a swipe right on the first page asks for, and any move after leaving.
    if (dismissed_ || index < 0 || index > numberOfPages())
        return;
    // The blank page is never made current: asking for it leaves instead.
    if (index == numberOfPages()) {
        leave();
        return;
    }
    pages_->setCurrentIndex(index);
    pageControl_->setCurrentPage(index);
    // A single page never counts as the last, so its button keeps its title and leaving it is
    // logged as skipped.
    const bool last = index == numberOfPages() - 1 && numberOfPages() > 1;
    if (last != lastPage_) {
        lastPage_ = last;
        skip_->setText(QString::fromUtf8(last ? kStartTitle : kSkipTitle));
    }
}

void NewFeatureOnboardingViewController::skipButtonTapped() { leave(); }

void NewFeatureOnboardingViewController::leave()
{
    // Once: a swipe onto the blank page and a tap on the button may both arrive.
    if (dismissed_)
        return;
    // Set before the completion runs, so a call back into leave() from there returns at once.
    dismissed_ = true;
    content_analytics::send(lastPage_ ? "new_feature_onboarding_finished" : "new_feature_onboarding_skipped",
                            "onboarding_name", listName_);
    if (willDismissCompletion) {
        // Moved out first, so the completion may assign willDismissCompletion without destroying
        // the function that is running.
        auto completion = std::move(willDismissCompletion);
        willDismissCompletion = nullptr;
        completion();
    }
    hide();
    // Deletion waits for the event loop because leave() may be running inside the button's clicked
    // signal or this widget's own mouse or key handler, which still use the object.
    deleteLater();
}

void NewFeatureOnboardingViewController::mousePressEvent(QMouseEvent *event)
{
    pressX_ = int(event->position().x());
    QWidget::mousePressEvent(event);
}

void NewFeatureOnboardingViewController::mouseReleaseEvent(QMouseEvent *event)
{
    if (pressX_ >= 0) {
        const int dx = int(event->position().x()) - pressX_;
        pressX_ = -1;
        // A release 100 points left of the press turns forward and one 100 points right turns
        // back; 39 points either way does nothing.
        if (dx <= -kSwipeDistance)
            transitionToPage(currentPage() + 1);
        else if (dx >= kSwipeDistance)
            transitionToPage(currentPage() - 1);
    }
    QWidget::mouseReleaseEvent(event);
}

void NewFeatureOnboardingViewController::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Right)
        transitionToPage(currentPage() + 1);
    else if (event->key() == Qt::Key_Left)
        transitionToPage(currentPage() - 1);
    else
        QWidget::keyPressEvent(event);
}

void NewFeatureOnboardingViewController::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void NewFeatureOnboardingViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void NewFeatureOnboardingViewController::layOut()
{
    const int w = width();
    const int h = height();
    const int bottom = tall_ ? 40 : 15;
    const int skipTop = h - bottom - skip_->height();
    // From the bottom up: at a height of 812 on a tall screen the button starts at 812 - 40 - 58 =
    // 714, the dots at about 691, and the pages take what is above.
    const int dotsTop = int(skipTop - 16.3 - 6.7);
    skip_->setGeometry(30, skipTop, std::max(0, w - 60), 58);
    pageControl_->setGeometry(0, dotsTop, w, 7);
    pages_->setGeometry(0, 0, w, std::max(0, dotsTop));
}

}  // namespace app
