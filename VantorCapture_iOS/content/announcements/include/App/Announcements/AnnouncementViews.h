#pragma once
// The views of a remote announcement: the coupon button of the card's coupon row,
// the controller that hosts one card over a screen, and the settings screen's banner,
// with the contents each is filled from.
//
// Links from the feed open only when they are https; anything else is dropped and
// logged.
//
// Thread rules: the main thread.

#include <App/ContentValues/Announcement.h>
#include <App/ContentValues/AnnouncementModalContents.h>
#include <App/NewFeatures/CopyCouponButton.h>

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QVBoxLayout;

namespace app {

class AnnouncementModalView;

// The card's contents of an announcement: its texts, and the cached card image of
// the screen's scale when it can be read.
AnnouncementModalContents modalContents(const Announcement &announcement);

struct AnnouncementBannerContents {
    std::optional<std::string> imagePath;
    std::string headlineText;
    std::string title;
    std::string subtitle;
    std::optional<std::string> description;
    bool operator==(const AnnouncementBannerContents &) const = default;
};
AnnouncementBannerContents bannerContents(const Announcement &announcement);

// Opens `url` through the app's opener when it is an https address; false (logged)
// otherwise.
bool openAnnouncementLink(const std::string &url);

// One card over a dimmed screen; the close button or a tap outside the card closes it.
class AnnouncementViewController final : public QWidget {
    Q_OBJECT
public:
    explicit AnnouncementViewController(AnnouncementModalContents contents, QWidget *parent = nullptr);
    ~AnnouncementViewController() override;

    AnnouncementModalView *announcementView() const { return card_; }
    // Fills `host` and shows itself over it.
    void presentOver(QWidget *host);
    void handleTap();

signals:
    void dismissed();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class CloseDelegate;
    void layoutCard();
    AnnouncementModalView *card_ = nullptr;
    std::shared_ptr<CloseDelegate> closeDelegate_;
};

class AnnouncementBannerViewDelegate {
public:
    virtual ~AnnouncementBannerViewDelegate() = default;
    virtual void bannerDidLayout(int height) = 0;
};

// The settings screen's banner: the image on the left, the headline, title and
// subtitle, and the description under them when there is one. Touches fall through
// to what holds it.
class AnnouncementBannerView final : public QWidget {
    Q_OBJECT
public:
    explicit AnnouncementBannerView(AnnouncementBannerContents contents, QWidget *parent = nullptr);

    const AnnouncementBannerContents &contents() const { return contents_; }
    void setDelegate(std::weak_ptr<AnnouncementBannerViewDelegate> delegate) { delegate_ = std::move(delegate); }
    QLabel *imageView() const { return imageView_; }
    QLabel *headlineLabel() const { return headline_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *subtitleLabel() const { return subtitle_; }
    QLabel *descLabel() const { return descLabel_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    AnnouncementBannerContents contents_;
    std::weak_ptr<AnnouncementBannerViewDelegate> delegate_;
    QLabel *imageView_ = nullptr;
    QLabel *headline_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *subtitle_ = nullptr;
    QLabel *descLabel_ = nullptr;
    QWidget *stack_ = nullptr;
};

}  // namespace app
