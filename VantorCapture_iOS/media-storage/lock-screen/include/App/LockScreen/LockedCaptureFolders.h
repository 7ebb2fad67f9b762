#pragma once
// What a capture on the locked screen and the app share, in the app group's
// container:
//   LockedCapture/app-context.json   the settings context (written whole)
//   LockedCapture/content/<id>/      one folder a capture session: "media" (photos
//                                    and movies) and "timelapses/<group>" (frames)
//   LockedCapture/session.lock       held by a running locked capture session
// A session builds its folder as ".<id>" and renames it to "<id>" when it ends, so
// a content folder is complete once it has its name; names starting with "." are
// never offered.

#include <filesystem>

namespace app {

// "<app group container>/LockedCapture".
std::filesystem::path lockedCaptureFolder();
std::filesystem::path lockedCaptureContextFile(const std::filesystem::path &folder = lockedCaptureFolder());
std::filesystem::path lockedCaptureContentFolder(const std::filesystem::path &folder = lockedCaptureFolder());

}  // namespace app
