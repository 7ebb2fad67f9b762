#include <App/CameraScreen/CaseSoftwareUpdatePage.h>

#include "ThemeAccent.h"

#include <App/CameraScreen/CaseSettingsPage.h>

#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

constexpr int kUpdateNavigationBarHeight = 44, kButtonHeight = 70, kBarWidth = 250, kBarHeight = 4, kPictureSize = 72;
constexpr int kBarSteps = 1000;

QFont weightedFont(int pointSize, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(pointSize);
    f.setWeight(weight);
    return f;
}

}  // namespace

// The single action: a full-width button whose title wraps over two lines, on the
// accent colour while it accepts taps and on the page's background while not.
class CaseSoftwareUpdatePage::InstallButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), isEnabled() ? themeAccent() : qColor(screen_colors::darkBackground));
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap, text());
    }
};

// The state's picture: a battery nearly empty, or the wireless waves.
class CaseSoftwareUpdatePage::Picture final : public QWidget {
public:
    explicit Picture(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setName(const QString &name)
    {
        name_ = name;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (name_.isEmpty())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(6, 6, -6, -6);
        if (name_ == "ico_settings_casefw_lowbattery") {
            const QRectF body(r.left(), r.center().y() - r.height() * 0.25, r.width() - 8, r.height() * 0.5);
            p.setPen(QPen(Qt::white, 3));
            p.drawRoundedRect(body, 5, 5);
            p.fillRect(QRectF(body.right() + 2, body.center().y() - 6, 5, 12), Qt::white);
            p.fillRect(QRectF(body.left() + 5, body.top() + 5, body.width() * 0.15, body.height() - 10),
                       qColor(screen_colors::lowWarningRed));
        } else {
            p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
            const QPointF foot(r.center().x(), r.bottom() - 6);
            for (int ring = 1; ring <= 3; ++ring) {
                const double radius = ring * r.height() / 3.4;
                p.drawArc(QRectF(foot.x() - radius, foot.y() - radius, 2 * radius, 2 * radius), 45 * 16, 90 * 16);
            }
            p.setBrush(Qt::white);
            p.drawEllipse(foot, 3, 3);
        }
    }

private:
    QString name_;
};

CaseSoftwareUpdatePage::CaseSoftwareUpdatePage(Actions actions, QWidget *parent)
    : QWidget(parent), actions_(std::move(actions))
{
    setObjectName("caseSoftwareUpdateScreen");
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();

    navigationBar_ = new QWidget(this);
    back_ = new QPushButton(QString::fromUtf8("\u2039"), navigationBar_);
    back_->setObjectName("back");
    back_->setFlat(true);
    back_->setFont(weightedFont(30));
    back_->setStyleSheet("color: white; border: none;");
    connect(back_, &QPushButton::clicked, this, [this] { dismiss(); });
    auto *heading = new QLabel("CASE SOFTWARE UPDATE", navigationBar_);
    heading->setObjectName("heading");
    heading->setFont(appFont(15, FontWeight::medium));
    heading->setStyleSheet("color: white;");
    heading->setAlignment(Qt::AlignCenter);

    title_ = new QLabel(this);
    title_->setFont(weightedFont(18, QFont::Bold));
    title_->setStyleSheet("color: white;");
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    title_->setWordWrap(true);

    detail_ = new QLabel(this);
    detail_->setFont(weightedFont(15));
    detail_->setStyleSheet("color: white;");
    detail_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    detail_->setWordWrap(true);

    picture_ = new Picture(this);

    bar_ = new QProgressBar(this);
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(false);
    bar_->setStyleSheet(QString("QProgressBar { background: rgba(0, 0, 0, 51); border: none; }"
                                "QProgressBar::chunk { background: %1; }")
                            .arg(themeAccent().name()));

    button_ = new InstallButton(this);
    button_->setObjectName("install");
    button_->setFont(weightedFont(15, QFont::DemiBold));
    connect(button_, &QPushButton::clicked, this, [this] {
        if (actions_.buttonTapped)
            actions_.buttonTapped();
    });
    updateForState();
}

CaseSoftwareUpdatePage::~CaseSoftwareUpdatePage() = default;

void CaseSoftwareUpdatePage::present()
{
    presentCasePage(*this, loaded_, actions_.didLoad, "Case Software Update Screen");
}

void CaseSoftwareUpdatePage::dismiss() { hide(); }

void CaseSoftwareUpdatePage::setState(State state)
{
    state_ = state;
    updateForState();
}

QString CaseSoftwareUpdatePage::offerTitle() const
{
    return "Version " + QString::fromStdString(version_) + " is available for your case.";
}

void CaseSoftwareUpdatePage::updateForState()
{
    struct Look {
        QString title, detail, button, image;
    };
    static const QString kKeepConnected =
        "Please leave your case connected. Your case will restart to complete the update.";
    Look look;
    switch (state_) {
    case State::install: look = {offerTitle(), {}, "INSTALL", {}}; break;
    case State::downloadAndInstall: look = {offerTitle(), {}, "DOWNLOAD & INSTALL", {}}; break;
    case State::downloading: look = {"Downloading...", {}, kKeepConnected, {}}; break;
    case State::updating: look = {"Updating your case...", {}, kKeepConnected, {}}; break;
    case State::error:
        look = {"Oops, there was a problem installing the update.",
                "We ran into a problem updating your case. Please tap retry and we'll give it another shot.", "RETRY",
                {}};
        break;
    case State::batteryLow:
        look = {"Case battery too low", "Please charge your case to at least 20% in order to install the update.",
                {}, "ico_settings_casefw_lowbattery"};
        break;
    case State::noInternet:
        look = {"No internet connection", "Please check your connection to download the update.", "RETRY",
                "ico_settings_casefw_wifi"};
        break;
    }
    const bool moving = state_ == State::downloading || state_ == State::updating;
    const bool explained = state_ == State::error || state_ == State::batteryLow || state_ == State::noInternet;
    title_->setText(look.title);
    detail_->setText(look.detail);
    detail_->setVisible(explained);
    button_->setText(look.button);
    button_->setEnabled(!moving && state_ != State::batteryLow);
    button_->update();
    image_ = look.image;
    picture_->setName(image_);
    bar_->setVisible(moving);
    if (moving)
        bar_->setValue(0);
}

void CaseSoftwareUpdatePage::setCaseSoftwareString(const std::string &version)
{
    version_ = version;
    if (state_ == State::install || state_ == State::downloadAndInstall)
        title_->setText(offerTitle());
}

void CaseSoftwareUpdatePage::setCaseUpdateMessage(const std::string &message)
{
    detail_->setText(QString::fromStdString(message));
    detail_->setVisible(true);
}

void CaseSoftwareUpdatePage::setBar(float value)
{
    const float clamped = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    bar_->setValue(int(std::lround(clamped * kBarSteps)));
}

void CaseSoftwareUpdatePage::setProgress(State phase, float value, bool downloadEndsNearlyFull)
{
    if (phase == State::downloading) {
        downloadProgress_ = value;
        if (state_ != State::downloading && state_ != State::updating)
            setState(State::downloading);
        if (downloadEndsNearlyFull && state_ == State::downloading && value >= 0.99f) {
            setState(State::updating);
            return;
        }
        if (state_ == State::downloading)
            setBar(value);
    } else if (phase == State::updating) {
        installProgress_ = value;
        if (state_ != State::updating)
            setState(State::updating);
        setBar(value);
    }
}

QString CaseSoftwareUpdatePage::titleText() const { return title_->text(); }
QString CaseSoftwareUpdatePage::detailText() const { return detail_->isVisibleTo(this) ? detail_->text() : QString(); }
QString CaseSoftwareUpdatePage::buttonTitle() const { return button_->text(); }
bool CaseSoftwareUpdatePage::buttonAcceptsTaps() const { return button_->isEnabled(); }
QPushButton *CaseSoftwareUpdatePage::installButton() const { return button_; }

std::optional<double> CaseSoftwareUpdatePage::shownProgress() const
{
    if (!bar_->isVisibleTo(this))
        return std::nullopt;
    return double(bar_->value()) / kBarSteps;
}

void CaseSoftwareUpdatePage::resizeEvent(QResizeEvent *)
{
    const int w = width(), h = height();
    navigationBar_->setGeometry(0, 0, w, kUpdateNavigationBarHeight);
    back_->setGeometry(0, 0, kUpdateNavigationBarHeight, kUpdateNavigationBarHeight);
    navigationBar_->findChild<QLabel *>("heading")->setGeometry(kUpdateNavigationBarHeight, 0, w - 2 * kUpdateNavigationBarHeight,
                                                                 kUpdateNavigationBarHeight);
    button_->setGeometry(0, h - kButtonHeight, w, kButtonHeight);
    const int titleBottom = button_->y() - 110;
    const int titleHeight = 66;
    title_->setGeometry(0, titleBottom - titleHeight, w, titleHeight);
    detail_->setGeometry(16, titleBottom + 20, w - 32, 44);
    picture_->setGeometry((w - kPictureSize) / 2, title_->y() - 20 - kPictureSize, kPictureSize, kPictureSize);
    bar_->setGeometry((w - kBarWidth) / 2, titleBottom + 20, kBarWidth, kBarHeight);
}

void CaseSoftwareUpdatePage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), qColor(screen_colors::darkBackground));
    // The case's silhouette behind the texts.
    p.setRenderHint(QPainter::Antialiasing);
    const double room = title_->y() - kPictureSize - 60.0 - kUpdateNavigationBarHeight;
    const double shapeHeight = std::min(room - 40, width() * 0.75), shapeWidth = shapeHeight * 0.5;
    const QRectF shape((width() - shapeWidth) / 2, kUpdateNavigationBarHeight + (room - shapeHeight) / 2, shapeWidth,
                       shapeHeight);
    if (shape.height() > 40) {
        p.setPen(QPen(QColor(255, 255, 255, 40), 2));
        p.setBrush(QColor(255, 255, 255, 12));
        p.drawRoundedRect(shape, 28, 28);
    }
    p.fillRect(QRect(0, 0, width(), kUpdateNavigationBarHeight), qColor(screen_colors::darkBackground));
}

}  // namespace app
