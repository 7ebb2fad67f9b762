#pragma once
// The card of a stored announcement over a screen, kept apart from the camera
// screen's header: the settings kit still names its own stand-in banner view.

#include <string>

class QWidget;

namespace app {

// The card of the available announcement with this id over `host` (object name
// "announcementCard"); null when none has the id.
QWidget *presentAnnouncementCard(const std::string &id, QWidget &host);

}  // namespace app
