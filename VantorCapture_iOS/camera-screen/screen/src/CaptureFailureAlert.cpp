/*
 * Shows a rounded panel at the foot of its parent saying that a capture failed, with the cause
 * when one is known. It is built hidden; request() settles the cause text at once, then queues the
 * placing and showing on the main queue. Either button hides it again, so one instance serves
 * repeated failures.
 */
#include <App/CameraScreen/CaptureFailureAlert.h>

#include <App/Presenter/CameraPresenter.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Photos/Photos.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

CaptureFailureAlert::CaptureFailureAlert(QWidget *parent, std::function<void()> contactUs)
    : QFrame(parent), contactUsAction_(std::move(contactUs))
{
    setObjectName("captureFailureAlert");
    setAutoFillBackground(true);
    setStyleSheet("#captureFailureAlert { background: #2c2c2e; border-radius: 14px; }"
                  "QLabel { color: white; } QPushButton { color: #0a84ff; background: #3a3a3c; border: none;"
                  " border-radius: 10px; padding: 12px; font-size: 17px; }");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    title_ = new QLabel(title(), this);
    title_->setAlignment(Qt::AlignCenter);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    message_ = new QLabel(message(), this);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    cause_ = new QLabel(this);
    cause_->setWordWrap(true);
    cause_->setAlignment(Qt::AlignCenter);
    cause_->hide();
    contactUs_ = new QPushButton(tr("Contact us"), this);
    cancel_ = new QPushButton(tr("Cancel"), this);
    QFont cancelFont = cancel_->font();
    cancelFont.setBold(true);
    cancel_->setFont(cancelFont);
    for (QWidget *w : std::initializer_list<QWidget *>{title_, message_, cause_, contactUs_, cancel_})
        layout->addWidget(w);
    // The alert hides before the action runs, so it is not lying over whatever the action opens.
    // Calling an empty std::function would throw, hence the test.
    connect(contactUs_, &QPushButton::clicked, this, [this] {
        hide();
        if (contactUsAction_)
            contactUsAction_();
    });
    connect(cancel_, &QPushButton::clicked, this, &QWidget::hide);
    hide();
}

QString CaptureFailureAlert::title() { return QStringLiteral("Capture Error"); }

QString CaptureFailureAlert::message()
{
    return QStringLiteral("Please try restarting the app or contact Vantor support for help with troubleshooting.");
}

QString CaptureFailureAlert::cause() const
{
    // A library that cannot be opened is reported ahead of full storage; with neither, the null
    // string tells request() to hide the cause label.
    if (const auto error = platform::photos::Library::sharedOpenError())
        return QStringLiteral("The photo library cannot be opened: %1").arg(QString::fromUtf8(platform::photos::text(*error)));
    if (storageFull && storageFull())
        return QStringLiteral("%1. %2").arg(QString::fromUtf8(CameraPresenter::outOfStorageTitle()),
                                            QString::fromUtf8(CameraPresenter::outOfStorageMessage()));
    return {};
}

void CaptureFailureAlert::request(const QString &knownCause)
{
    const QString why = knownCause.isEmpty() ? cause() : knownCause;
    cause_->setText(why);
    cause_->setVisible(!why.isEmpty());
    // The widget may be destroyed before the queued block runs; the QPointer is then null and the
    // block does nothing.
    QPointer<CaptureFailureAlert> self(this);
    platform::dispatch::Queue::main()->async([self] {
        if (!self)
            return;
        self->place();
        self->show();
        self->raise();
    });
}

void CaptureFailureAlert::place()
{
    if (!parentWidget())
        return;
    const QRect area = parentWidget()->rect();
    const int margin = 8;
    const int width = area.width() - 2 * margin;
    // heightForWidth() is negative without a height-for-width layout, hence the size hint. In a
    // 390 by 844 parent the width is 374; a height of 200 gives top 843 - 8 - 200 = 635, as
    // QRect::bottom() is 843.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry(area.left() + margin, area.bottom() - margin - height, width, height);
}

}  // namespace app
