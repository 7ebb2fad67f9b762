#pragma once
// A case's settings page: a list of 44-point rows in sections under a navigation bar
// with the case's name and a back button. Rows show a title, a detail text, a
// disclosure mark, the "1" badge of an offered update or a switch; a row that
// highlights reports its taps. The page is passive: its owner fills the rows.
//
// Thread rules: the main thread.

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace app {

// Shows a case page over the whole of its parent, raised; the first showing runs
// `didLoad` (`loaded` records it), then reports the page's screen view under
// `screenName` when it has one. Nothing while the page shows already.
void presentCasePage(QWidget &page, bool &loaded, const std::function<void()> &didLoad,
                     const std::string &screenName = {});

class CaseSettingsRow final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    explicit CaseSettingsRow(const QString &title, QWidget *parent);

    QString title() const { return text(); }
    QString detail() const { return detailShown_ ? detail_ : QString(); }
    void setDetail(const QString &detail);
    void setDetailShown(bool shown);
    bool badgeShown() const { return badge_; }
    void setBadgeShown(bool shown);
    bool hasDisclosure() const { return disclosure_; }
    void setDisclosure(bool disclosure);
    // Whether the row highlights, and with it reports taps.
    bool highlights() const { return highlights_; }
    void setHighlights(bool highlights);
    void setCentred(bool centred);
    // A switch at the row's end (a tap on the row flips it).
    void setSwitch(bool on);
    std::optional<bool> switchOn() const { return switch_; }

signals:
    void switchChanged(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString detail_;
    bool detailShown_ = true, badge_ = false, disclosure_ = false, highlights_ = true, centred_ = false;
    bool pressed_ = false;
    std::optional<bool> switch_;
};

class CaseSettingsPage final : public QWidget {
    Q_OBJECT
public:
    // `didLoad` runs once, the first time the page shows.
    CaseSettingsPage(const QString &heading, std::function<void()> didLoad, QWidget *parent);
    ~CaseSettingsPage() override;

    QString heading() const;
    // A section: its header (none: a plain gap) and, after its rows, its footer.
    void addSection(const QString &header = {});
    CaseSettingsRow *addRow(const QString &title);
    void addFooter(const QString &footer);
    // The row with this title (none: not there).
    CaseSettingsRow *row(const QString &title) const;
    QPushButton *backButton() const { return back_; }
    // The name under which the page reports its screen view when it first shows (none: no report).
    void setScreenName(std::string name) { screenName_ = std::move(name); }

    // Shows the page over the whole of its parent (nothing while it shows already).
    void present();
    // Runs `didLoad` again (once the page loaded), so that its rows show the case as it is now.
    void reload();
    void dismiss();
    bool isPresented() const { return isVisible(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> didLoad_;
    bool loaded_ = false;
    std::string screenName_;
    QLabel *heading_;
    QPushButton *back_;
    QVBoxLayout *rows_;
};

}  // namespace app
