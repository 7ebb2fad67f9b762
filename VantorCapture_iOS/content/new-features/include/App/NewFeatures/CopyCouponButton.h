#pragma once
// The coupon row of the announcement card: a white button with the copy icon, a
// divider and the coupon's text. A tap logs "announcement_coupon_copied" (every tap)
// and, the first time, puts the code on the clipboard and shows the copied state
// ("Promo code copied to clipboard"), which lasts for the life of the button.
//
// Thread rules: the main thread.

#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace app {

// Copies a coupon code to the clipboard; copied once, it stays copied.
class CopyCouponButton final : public QWidget {
    Q_OBJECT
public:
    CopyCouponButton(std::string text, std::string couponCode, std::optional<std::string> campaignName,
                     QWidget *parent = nullptr);

    bool couponCodeCopied() const { return couponCodeCopied_; }
    QLabel *label() const { return label_; }
    QLabel *stateImageView() const { return stateImageView_; }
    void btnTapped();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::string text_;
    std::string couponCode_;
    std::optional<std::string> campaignName_;
    bool couponCodeCopied_ = false;
    QLabel *stateImageView_ = nullptr;
    QLabel *label_ = nullptr;
};

}  // namespace app
