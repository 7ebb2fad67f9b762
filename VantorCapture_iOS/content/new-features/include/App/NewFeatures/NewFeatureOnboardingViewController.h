#pragma once
// New-feature pages: a horizontally paged list of announcement cards, one a page,
// with page dots and a skip button, laid over the screen that shows them: made with a
// parent, they fill it and follow its resizes for as long as they show. Moving
// onto the blank page after the last one (a swipe left there) leaves, as the skip
// button does; on the last real page the button reads "Start Shooting".
//
// Analytics, each with "onboarding_name" = the shown list's title (the pages'
// campaign name): "new_feature_onboarding_viewed" when made, then once
// "new_feature_onboarding_finished" (left from the last real page) or
// "new_feature_onboarding_skipped" (left from an earlier one).
//
// Thread rules: the main thread.

#include <App/ContentValues/AnnouncementModalContents.h>

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QStackedWidget;

namespace app {

class AnnouncementModalView;

// One page: the card (no close button, fixed height) on a black 80 % background.
class NewFeatureViewController final : public QWidget {
    Q_OBJECT
public:
    NewFeatureViewController(const AnnouncementModalContents &contents, bool tallScreen, QWidget *parent = nullptr);
    AnnouncementModalView *card() const { return card_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<class NewFeaturePageCloseSink> sink_;
    AnnouncementModalView *card_;
};

// The page dots (none for fewer than two pages), the current one white.
class NewFeaturePageControl final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void setNumberOfPages(int count);
    void setCurrentPage(int page);
    int numberOfPages() const { return count_; }
    int currentPage() const { return current_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int count_ = 0;
    int current_ = 0;
};

class NewFeatureOnboardingViewController final : public QWidget {
    Q_OBJECT
public:
    NewFeatureOnboardingViewController(std::vector<AnnouncementModalContents> contents,
                                       std::optional<std::string> customSkipButtonText = std::nullopt,
                                       QWidget *parent = nullptr);
    ~NewFeatureOnboardingViewController() override;

    // Run when the user leaves the pages, before the controller is dismissed.
    std::function<void()> willDismissCompletion;
    // Whether the screen is a tall one (insets of the page and the skip button).
    void setTallScreen(bool tall);

    const std::vector<AnnouncementModalContents> &newFeatureContents() const { return contents_; }
    int numberOfPages() const { return int(contents_.size()); }
    // The page shown (the blank page is never shown at rest).
    int currentPage() const;
    NewFeatureViewController *page(int index) const;
    NewFeaturePageControl *pageControl() const { return pageControl_; }
    QPushButton *skipButton() const { return skip_; }
    bool lastPage() const { return lastPage_; }
    bool isDismissed() const { return dismissed_; }

    // Moves to `index` as a swipe does (index numberOfPages() is the blank page).
    void transitionToPage(int index);
    void skipButtonTapped();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void leave();
    void layOut();

    std::vector<AnnouncementModalContents> contents_;
    std::optional<std::string> customSkipButtonText_;
    std::string listName_;
    QStackedWidget *pages_;
    NewFeaturePageControl *pageControl_;
    QPushButton *skip_;
    bool lastPage_ = false;
    bool dismissed_ = false;
    bool tall_ = true;
    int pressX_ = -1;
};

}  // namespace app
