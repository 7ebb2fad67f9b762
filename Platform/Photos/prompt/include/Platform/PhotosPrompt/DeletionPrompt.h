#pragma once
// The question the photo library asks before a change deletes assets, as the phone's
// library asks it: a window-modal box over the app's window with the library's
// wording (`deletionQuestion`), "Don't Allow" and "Delete". Return, Escape and closing
// the box answer "Don't Allow"; only a click on Delete deletes.
//
// Thread rules: the library asks from its queue; the box is made and answered on the
// application's thread (posted there), and nothing is shown without an application.

#include <Platform/Photos/Photos.h>

#include <functional>
#include <string>

class QMessageBox;
class QWidget;

namespace platform::photos::prompt {

inline constexpr const char *kDeletionPromptName = "PhotoLibraryDeletionPrompt";
inline constexpr const char *kDontAllowTitle = "Don't Allow", *kDeleteTitle = "Delete";

// The confirmation that shows the box over the window `parent` gives (none: the
// application's active window), naming the app `appName`.
DeletionConfirmation makeDeletionPrompt(std::function<QWidget *()> parent, std::string appName);
// The box showing now over `window` (or over any window, when null); null when none shows.
QMessageBox *shownDeletionPrompt(QWidget *window = nullptr);

}  // namespace platform::photos::prompt
