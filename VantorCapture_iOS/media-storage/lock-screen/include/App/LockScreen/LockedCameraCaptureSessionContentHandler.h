#pragma once
// Takes the media of captures made on the locked screen into the app: the photos
// and movies of a content folder's "media" go to the photo library (what cannot be
// saved goes to the recovery folder), its "timelapses/<group>" folders to the
// time-lapse library's folder, and a folder taken in completely is released.
//
// A folder's photos and movies are saved side by side (the library batches them).
// A name already taken in the recovery or time-lapse folder does not keep an item
// back: it moves under the first free name ("IMG_0001_1.JPG", "<group>_1"), so a
// folder never waits for a clash that no retry could resolve. A folder with any
// other failure stays and is taken in again on the next start.
//
// Everything goes to the lock-screen log; the analytics event
// "lockscreen_session_occurred" follows each complete intake.
//
// Thread rules: `start()` may be called from any thread; the work runs one folder
// at a time on the handler's serial queue ("com.vantor.capture.lockedCaptureIntake").
// The other operations run on the caller's thread and wait for the photo library
// (never on its queue).

#include <App/Settings/PhotoSettingValues.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace platform::dispatch {
class Queue;
}

namespace app {

class CameraRollData;
class LockedCameraCaptureManager;

class LockedCameraCaptureSessionContentHandler
    : public std::enable_shared_from_this<LockedCameraCaptureSessionContentHandler> {
public:
    struct Folders {
        std::filesystem::path recoveryDir;   // the recovery folder
        std::filesystem::path timelapseDir;  // the time-lapse library's folder
    };
    static std::shared_ptr<LockedCameraCaptureSessionContentHandler> make(
        std::shared_ptr<LockedCameraCaptureManager> manager, CameraRollFilenameFormat filenameFormat, Folders folders,
        std::shared_ptr<CameraRollData> cameraRoll);

    // Takes in the folders there now, then each one added, in order.
    void start();
    // One content folder: its media and time-lapses, then its release (all taken
    // in) and the gallery thumbnail's refresh.
    void handleSessionContent(const std::filesystem::path &url);
    bool ingestMedia(const std::filesystem::path &mediaFolder);
    bool ingestTimelapses(const std::filesystem::path &timelapsesFolder);

    // Runs `block` on the handler's queue after what is queued there (tests wait on it).
    void afterQueuedWork(std::function<void()> block);

private:
    LockedCameraCaptureSessionContentHandler() = default;
    std::shared_ptr<LockedCameraCaptureManager> manager_;
    CameraRollFilenameFormat filenameFormat_ = CameraRollFilenameFormat::standardiOS;
    Folders folders_;
    std::shared_ptr<CameraRollData> cameraRoll_;
    std::shared_ptr<platform::dispatch::Queue> queue_;
};

// The name of an item's `number`th try: the name itself (0), then
// "IMG_0001_1.JPG", "IMG_0001_2.JPG" … for a file and "<name>_1" … for a folder.
std::filesystem::path numberedName(const std::filesystem::path &name, int number, bool isFolder);

}  // namespace app
