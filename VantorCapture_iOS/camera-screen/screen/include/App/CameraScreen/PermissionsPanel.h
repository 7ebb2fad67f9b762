#pragma once
// The first-run permission screen: a full-screen dark panel that asks for the camera,
// the photo library ("Gallery permission") and the microphone, one row at a time,
// and a shutter-shaped next button at the bottom. It holds no permission logic of
// its own beyond unlocking rows: taps go to its delegate (the camera screen, which
// passes them to the presenter), and the presenter marks rows granted.
//
// Rows: the camera row starts enabled, the other two disabled; a granted row is
// selected (title in the accent, a checkmark) and never goes back. Granting the
// camera unlocks the gallery row, the gallery the microphone row; the last grant
// advances (the microphone's 1.0 s later on the frame clock).
//
// Thread rules: the main thread.

#include <App/Presenter/PresenterDelegates.h>
#include <App/Theme/ThemeManager.h>

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>

namespace app {

class PermissionsViewDelegate {
public:
    virtual ~PermissionsViewDelegate() = default;
    // The panel is built: mark what is granted already.
    virtual void permissionsViewDidSetUp() {}
    virtual void cameraPermissionTapped() {}
    virtual void galleryPermissionTapped() {}
    virtual void microphonePermissionTapped() {}
    // Next, the last row granted, or 1.0 s after the microphone row was granted.
    virtual void advancePermissions() {}
};

// One row: a 300 × 48 button with its title 16 pt in from the left, white when
// enabled, the accent when selected, faint when disabled; the checkmark at its right
// end while selected.
class PermissionRowButton final : public QAbstractButton {
    Q_OBJECT
public:
    PermissionRowButton(const QString &title, QWidget *parent);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    bool checkmarkShown() const { return selected_; }
    // The title's colour now (a forced white wins over the disabled look).
    QColor titleColor() const;
    void setTitleColorOverride(const QColor &color);
    void setTint(const QColor &tint);
    QSize sizeHint() const override { return {300, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool selected_ = false;
    QColor override_;
    QColor tint_;
};

class PermissionsPanel final : public QWidget, public PermissionsView, public ColorThemeable {
    Q_OBJECT
public:
    // Builds the panel over `parent` (following its size) and tells the delegate
    // that set-up finished.
    PermissionsPanel(std::weak_ptr<PermissionsViewDelegate> delegate, QWidget *parent);
    ~PermissionsPanel() override;

    // The phone's screen: its width and whether it is a tall one (the logo and the
    // next button sit further in on screens wider than 320); read at each layout.
    struct Screen {
        double width = 375;
        bool tall = true;
    };
    void setScreen(std::function<Screen()> screen);
    void setScreen(double width, bool tallScreen);

    // PermissionsView (the presenter sets the flag first).
    void showCameraGranted() override;
    void showGalleryGranted() override;
    void showMicrophoneGranted() override;
    // Asks for the first permission still missing (the live statuses).
    void requestNextPermission() override;

    // ColorThemeable.
    void applyColorTheme(const ColorTheme &theme) override;

    PermissionRowButton *cameraPermissionButton() const { return camera_; }
    PermissionRowButton *galleryPermissionButton() const { return gallery_; }
    PermissionRowButton *microphonePermissionButton() const { return microphone_; }
    QAbstractButton *shutterButtonNext() const { return next_; }
    QWidget *logoView() const { return logo_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layOut();
    void advance();
    std::shared_ptr<PermissionsViewDelegate> delegate() const { return delegate_.lock(); }

    std::weak_ptr<PermissionsViewDelegate> delegate_;
    QWidget *logo_;
    QWidget *tagline_;
    PermissionRowButton *camera_;
    PermissionRowButton *gallery_;
    PermissionRowButton *microphone_;
    QAbstractButton *next_;
    std::function<Screen()> screen_;
    std::uint64_t pendingAdvance_ = 0;
};

}  // namespace app
