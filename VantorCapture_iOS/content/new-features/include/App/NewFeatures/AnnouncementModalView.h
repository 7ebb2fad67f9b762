#pragma once
// The announcement card: an optional image at the top, then a column of the
// surtitle, the title, the description, the shop button, the coupon row and the
// expiration line, each only when its contents carry it, on a light rounded card. The remote
// announcements' card and the new-feature pages both use it. Building one logs
// "announcement_modal_viewed" with the campaign name.
//
// Thread rules: the main thread.

#include <App/ContentValues/AnnouncementModalContents.h>

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace app {

class CopyCouponButton;

class AnnouncementModalDelegate {
public:
    virtual ~AnnouncementModalDelegate() = default;
    virtual void announcementModalCloseTapped() = 0;
};

class AnnouncementModalView final : public QWidget {
    Q_OBJECT
public:
    AnnouncementModalView(AnnouncementModalContents contents, bool showCloseButton, bool fixedHeight,
                          QWidget *parent = nullptr);
    ~AnnouncementModalView() override;

    const AnnouncementModalContents &contents() const { return contents_; }
    void setDelegate(std::weak_ptr<AnnouncementModalDelegate> delegate) { delegate_ = std::move(delegate); }
    // Opens a web address (the program's: the desktop's browser); tests record it.
    void setOpenURL(std::function<void(const std::string &)> open) { openURL_ = std::move(open); }

    QLabel *imageView() const { return image_; }
    QLabel *surtitleLabel() const { return surtitle_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *descriptionLabel() const { return description_; }
    QPushButton *shopButton() const { return shop_; }
    QPushButton *closeButton() const { return close_; }
    // The coupon row: only when the contents carry both the coupon's text and code.
    CopyCouponButton *couponButton() const { return coupon_; }
    QLabel *expirationLabel() const { return expiration_; }

    void shopButtonTapped();
    void closeButtonTapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    AnnouncementModalContents contents_;
    std::weak_ptr<AnnouncementModalDelegate> delegate_;
    std::function<void(const std::string &)> openURL_;
    QLabel *image_ = nullptr;  // the image's row; the card paints the image into it
    QPixmap pixmap_;
    QLabel *surtitle_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *description_ = nullptr;
    QPushButton *shop_ = nullptr;
    QPushButton *close_ = nullptr;
    CopyCouponButton *coupon_ = nullptr;
    QLabel *expiration_ = nullptr;
};

}  // namespace app
