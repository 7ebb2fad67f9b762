/*
 * Builds the callable that a deleting change asks, and finds the box it has put up. The question
 * is composed on the caller's thread; the window, the box and its connections are handled on the
 * application's thread, where `open` returns without waiting. The answer therefore comes later
 * through the callback, from a click or from the box's destruction, and a flag shared by both
 * paths keeps it to one call.
 */
#include <Platform/PhotosPrompt/DeletionPrompt.h>

#include <Platform/UI/MainThread.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <memory>
#include <utility>

namespace platform::photos::prompt {

DeletionConfirmation makeDeletionPrompt(std::function<QWidget *()> parent, std::string appName)
{
    return [parent = std::move(parent), appName = std::move(appName)](const DeletionRequest &request,
                                                                     std::function<void(bool)> answer) {
        auto *app = QCoreApplication::instance();
        // Nobody could answer without an application, so the change is refused at once.
        if (!app) {
            answer(false);
            return;
        }
        const QString question = QString::fromStdString(deletionQuestion(request, appName));
        // Posted to the application's thread (the library asks from its own queue).
        platform::ui::laterOnMainThread(
            QPointer<QCoreApplication>(app),
            [parent, question, answer = std::move(answer)](QCoreApplication &) {
                // Asked when the box is made, not when the prompt is, so the box goes over the
                // window of that moment.
                QWidget *over = parent ? parent() : nullptr;
                if (!over)
                    over = QApplication::activeWindow();
                auto *box = new QMessageBox(QMessageBox::NoIcon, QString(), question, QMessageBox::NoButton, over);
                box->setObjectName(kDeletionPromptName);
                box->setAttribute(Qt::WA_DeleteOnClose);
                auto *keep = box->addButton(kDontAllowTitle, QMessageBox::RejectRole);
                auto *remove = box->addButton(kDeleteTitle, QMessageBox::DestructiveRole);
                box->setDefaultButton(keep);
                box->setEscapeButton(keep);
                // One answer: the click, else no when the box goes without one.
                auto answered = std::make_shared<bool>(false);
                QObject::connect(box, &QMessageBox::buttonClicked, box, [answered, answer, remove](QAbstractButton *b) {
                    if (!std::exchange(*answered, true))
                        answer(b == remove);
                });
                // Also reached when the parent window is destroyed under an open box, which dies
                // as its child.
                QObject::connect(box, &QObject::destroyed, [answered, answer] {
                    if (!std::exchange(*answered, true))
                        answer(false);
                });
                box->open();
            });
    };
}

QMessageBox *shownDeletionPrompt(QWidget *window)
{
    // An answered box is hidden but may still await deletion; the visibility test passes it over.
    for (QWidget *w : QApplication::allWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w);
            box && box->objectName() == kDeletionPromptName && box->isVisible() &&
            (!window || box->parentWidget() == window || window->isAncestorOf(box)))
            return box;
    return nullptr;
}

}  // namespace platform::photos::prompt
