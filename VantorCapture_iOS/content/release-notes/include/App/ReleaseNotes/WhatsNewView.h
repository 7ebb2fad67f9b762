#pragma once
// The release notes on screen: the full what's-new screen (the announcer's heading,
// the blurb, one section a category with notes in display order, the optional
// changelog link and newsletter box, a close button) and the compact card that
// slides in at the top of the camera screen and opens the full screen when tapped.
//
// Thread rules: the main thread.

#include <App/ContentValues/AppReleaseInfo.h>

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace app {

// "2 days ago", "in 3 hours", "now": the largest whole unit between `seconds` and
// `now` (both seconds since 1970).
std::string relativeDateText(double seconds, double now);

// The announcer's avatar: the image "<name>.png" of the content folder, else a person
// symbol, on a dark grey disc.
class DevProfileView final : public QWidget {
    Q_OBJECT
public:
    DevProfileView(ReleaseAnnouncer announcer, int size, QWidget *parent = nullptr);
    bool hasImage() const { return !image_.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap image_;
};

// Items with a bullet before each.
class BulletedListView final : public QWidget {
    Q_OBJECT
public:
    BulletedListView(const std::vector<std::string> &items, double spacing, double bulletSize, QWidget *parent = nullptr);
    std::vector<QLabel *> itemLabels() const { return labels_; }

private:
    std::vector<QLabel *> labels_;
};

class WhatsNewView final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool showNewsletter = false;
        bool translucentBackground = false;
        bool showUpdateHistory = false;
        double marginSize = 60;
    };
    WhatsNewView(AppReleaseInfo info, Options options, QWidget *parent = nullptr);

    std::function<void()> onExitTap;
    std::function<void()> onSignUpTap;

    // The section titles in their order ("Video", "Bug Fixes").
    std::vector<std::string> sectionTitles() const;
    QPushButton *closeButton() const { return close_; }
    QPushButton *signUpButton() const { return signUp_; }
    QLabel *updateHistoryLink() const { return history_; }
    QLabel *headingLine() const { return heading_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppReleaseInfo info_;
    Options options_;
    std::vector<std::string> sections_;
    QPushButton *close_ = nullptr;
    QPushButton *signUp_ = nullptr;
    QLabel *history_ = nullptr;
    QLabel *heading_ = nullptr;
};

// The card: avatar, headline, the announcer and the release's age, a close button,
// and the blurb on one line; a click anywhere else opens the full screen (onTap).
class WhatsNewNotificationView final : public QWidget {
    Q_OBJECT
public:
    explicit WhatsNewNotificationView(AppReleaseInfo info, QWidget *parent = nullptr);
    std::function<void()> onTap;
    std::function<void()> onExitTap;
    QPushButton *closeButton() const { return close_; }
    QLabel *headlineLabel() const { return headline_; }
    QLabel *blurbLabel() const { return blurb_; }
    const AppReleaseInfo &info() const { return info_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AppReleaseInfo info_;
    QPushButton *close_;
    QLabel *headline_;
    QLabel *blurb_;
};

// The card's host on the camera screen: its class tells the card apart from the
// screen's other children.
class WhatsNewHostingViewController final : public QWidget {
    Q_OBJECT
public:
    WhatsNewHostingViewController(QWidget *root, QWidget *parent);
    QWidget *rootView() const { return root_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *root_;
};

}  // namespace app
