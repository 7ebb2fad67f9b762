/*
 * Turns a stored announcement into a view controller presented over the host widget; when no
 * announcement matches the id it returns null before anything is created.
 */
#include "AnnouncementCard.h"

#include <App/Announcements/AnnouncementHandler.h>
#include <App/Announcements/AnnouncementViews.h>

namespace app {

QWidget *presentAnnouncementCard(const std::string &id, QWidget &host)
{
    const auto announcement = AnnouncementHandler::announcement(id);
    if (!announcement)
        return nullptr;
    auto *controller = new AnnouncementViewController(modalContents(*announcement));
    controller->setObjectName(QStringLiteral("announcementCard"));
    controller->presentOver(&host);
    return controller;
}

}  // namespace app
