/*
 * Shows alerts inside the app one at a time, and builds the mailto link for a bug report. Alerts
 * wait in a queue whose front is the one on screen: presenting onto an empty queue shows the alert
 * at once, and choosing a button removes the front and moves on to the next. The two labels are
 * reused from alert to alert, while the buttons are rebuilt. The mail link keeps no state and has
 * no part in the queue.
 */
#include <App/CameraScreen/RecordingViews.h>

#include <App/Constants/Constants.h>
#include <App/Device/UIDevice.h>

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QUrl>
#include <QVBoxLayout>

namespace app {

// MARK: alert

AlertView::AlertView(QWidget *parent) : QFrame(parent)
{
    setObjectName("presenterAlert");
    setAutoFillBackground(true);
    setStyleSheet("#presenterAlert { background: #2c2c2e; border-radius: 14px; }"
                  "QLabel { color: white; } QPushButton { color: #0a84ff; background: #3a3a3c; border: none;"
                  " border-radius: 10px; padding: 10px; font-size: 17px; }");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    title_ = new QLabel(this);
    title_->setObjectName("alertTitle");
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    message_ = new QLabel(this);
    message_->setObjectName("alertMessage");
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_);
    layout->addWidget(message_);
    buttonsLayout_ = new QVBoxLayout;
    buttonsLayout_->setSpacing(8);
    layout->addLayout(buttonsLayout_);
    hide();
}

QString AlertView::title() const { return title_->text(); }

QString AlertView::message() const { return message_->text(); }

void AlertView::present(const std::string &title, const std::string &message, std::vector<AlertAction> actions)
{
    // An alert without buttons could never be closed: it gets "OK".
    if (actions.empty())
        actions.push_back(AlertAction{"OK", AlertAction::Style::defaultStyle, {}});
    queue_.push_back({title, message, std::move(actions)});
    // The alert on screen stays in the queue, so a size of 1 after the push means nothing was
    // showing. At 2 or more the new alert waits until choose() has removed those ahead of it.
    if (queue_.size() == 1)
        showNext();
}

void AlertView::showNext()
{
    // This can run inside the click of one of these very buttons, so they are deleted later, not
    // on the spot.
    for (auto *b : buttons_)
        b->deleteLater();
    buttons_.clear();
    if (queue_.empty()) {
        hide();
        return;
    }
    const auto &alert = queue_.front();
    title_->setText(QString::fromStdString(alert.title));
    message_->setText(QString::fromStdString(alert.message));
    message_->setVisible(!alert.message.empty());
    for (std::size_t i = 0; i < alert.actions.size(); ++i) {
        auto *button = new QPushButton(QString::fromStdString(alert.actions[i].title), this);
        if (alert.actions[i].style == AlertAction::Style::cancel) {
            QFont f = button->font();
            f.setBold(true);
            button->setFont(f);
        }
        connect(button, &QPushButton::clicked, this, [this, i] { choose(i); });
        buttonsLayout_->addWidget(button);
        buttons_.push_back(button);
    }
    place();
    show();
    raise();
}

void AlertView::choose(std::size_t index)
{
    if (queue_.empty() || index >= queue_.front().actions.size())
        return;
    // The handler runs once the alert has closed; it may ask for the next alert.
    auto handler = queue_.front().actions[index].handler;
    // The handler was copied out because this destroys its action. Popping first also lets a
    // present() made by the handler see the true queue: it shows at once if nothing waits, else it
    // joins the end.
    queue_.pop_front();
    showNext();
    if (handler)
        handler();
}

void AlertView::place()
{
    if (!parentWidget())
        return;
    const QRect area = parentWidget()->rect();
    // Leaves 16 a side, up to 320 wide: a parent of 390 gives 320, one of 300 gives 268.
    const int width = std::min(area.width() - 32, 320);
    adjustSize();
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry(area.center().x() - width / 2, area.center().y() - height / 2, width, height);
}

// MARK: support mail

std::string captureFailureMailURL(const std::string &userID)
{
    const QString subject = QStringLiteral("Bug Report \u2013 Fotaro App");
    QString body = QString::fromStdString(UIDevice::modelName()) + " \niOS " + QSysInfo::productVersion() +
                   " \nApp Version: " + QString::fromStdString(currentAppVersion()) + " (" +
                   QString::fromStdString(currentBuildNumber()) + ")" + " \n User ID: " +
                   QString::fromStdString(userID);
    // Subject and body are percent-encoded so that their spaces, line breaks and the dash survive
    // in the link; a line break becomes %0A.
    const QByteArray url = "mailto:" + QByteArray(kSupportAddress.data(), qsizetype(kSupportAddress.size())) +
                           "?subject=" + QUrl::toPercentEncoding(subject) + "&body=" + QUrl::toPercentEncoding(body);
    return url.toStdString();
}

}  // namespace app
