// A window with the editing player's view over the clips given, for trying the
// view by hand: every touch report is printed to standard output, one a line.
// Keys: space plays or pauses, g steps through the video gravities, n and p
// step to the next and previous clip, q quits. With --look the clips play through the
// look of that package (its colours, effects and overlays on every frame).
//
// Usage: VantorPlayerPreview [--look package.look] clip.mov [more clips...]

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <Platform/Dispatch/Dispatch.h>
#include <VantorAppKit/VideoPlayerView.h>

#include "PreviewLook.h"

namespace {

using namespace appkit;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// state added later. Only a value outside the enumerators reaches the "?" below.
const char *stateName(GestureState state)
{
    switch (state) {
    case GestureState::possible: return "possible";
    case GestureState::began: return "began";
    case GestureState::changed: return "changed";
    case GestureState::ended: return "ended";
    case GestureState::cancelled: return "cancelled";
    case GestureState::failed: return "failed";
    }
    return "?";
}

class Printer final : public VideoPlayerDelegate {
public:
    // Time updates are dropped so that the output holds touch reports and gravity changes only.
    void videoPlayerDidUpdateTime(const MediaTime &) override {}
    void videoPlayerDidTap(const VideoPlayerTouchPoint &p) override { print("tap", p); }
    void videoPlayerDidPan(const VideoPlayerTouchPoint &p) override { print("pan", p); }
    void videoPlayerDidPinch(const VideoPlayerTouchPoint &p) override { print("pinch", p); }
    void videoPlayerDidRotate(const VideoPlayerTouchPoint &p) override { print("rotate", p); }
    void videoPlayerDidHold(const VideoPlayerTouchPoint &p) override { print("hold", p); }

private:
    // Builds one line piece by piece: gesture, state, view point and touch count come first, then
    // just the fields this report carries. A tap without a video point, for example, stops after
    // touches=1.
    static void print(const char *gesture, const VideoPlayerTouchPoint &p)
    {
        std::printf("%s %s view=(%.1f,%.1f) touches=%d", gesture, stateName(p.state), p.viewPoint.x, p.viewPoint.y,
                    p.numInteractionPoints);
        if (p.videoPoint)
            std::printf(" video=(%.1f,%.1f)", p.videoPoint->x, p.videoPoint->y);
        // A translation of exactly zero is left out, while a normalized one is printed whenever it
        // is present, even as (0.000,0.000).
        if (p.translation && (p.translation->x != 0 || p.translation->y != 0))
            std::printf(" translation=(%.1f,%.1f)", p.translation->x, p.translation->y);
        if (p.normalizedTranslation)
            std::printf(" normalized=(%.3f,%.3f)", p.normalizedTranslation->x, p.normalizedTranslation->y);
        // Zero counts as no scale here; a pinch at its starting size, 1.000, is still printed.
        if (p.scaleMagnitude != 0)
            std::printf(" scale=%.3f", p.scaleMagnitude);
        if (p.rotation != 0)
            std::printf(" rotation=%.3f", p.rotation);
        std::printf("\n");
        // Standard output is usually block-buffered when piped, so without the flush the reports
        // would show up late and in bursts.
        std::fflush(stdout);
    }
};

class PreviewWindow final : public VideoPlayerView {
protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Space:
            if (player()->isPlaying())
                player()->pause();
            else
                player()->play();
            break;
        case Qt::Key_G:
            // Steps through the values 0, 1, 2 and back to 0: from 2, (2 + 1) % 3 gives 0. The 3
            // must match the number of gravities, and their values must stay contiguous from 0.
            setVideoGravity(VideoGravity((int(videoGravity()) + 1) % 3));
            std::printf("gravity %d\n", int(videoGravity()));
            std::fflush(stdout);
            break;
        case Qt::Key_N: player()->seekToNextClip(); break;
        case Qt::Key_P: player()->seekToPreviousClip(); break;
        // Closing the last visible window ends app.exec() by Qt's default, which lets main finish.
        case Qt::Key_Q: close(); break;
        default: VideoPlayerView::keyPressEvent(event);
        }
    }
};

}  // namespace

int main(int argc, char **argv)
{
    // Must exist before any widget. It also removes the options Qt itself understands from argc
    // and argv, so the parsing below sees only the rest.
    QApplication app(argc, argv);
    int first = 1;
    std::shared_ptr<Filter> look;
    if (argc > 2 && std::strcmp(argv[1], "--look") == 0) {
        std::string error;
        look = previewLook(argv[2], error);
        if (!look) {
            std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
            return 2;
        }
        // With "--look a.look b.mov" argc is 4 and the clips start at argv[3]; without a clip argc
        // is 3 and the check below prints the usage.
        first = 3;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: %s [--look package.look] clip.mov [more clips...]\n", argv[0]);
        return 2;
    }
    using platform::dispatch::MainQueue;
    MainQueue::bindToCurrentThread();
    // Becomes null once the application is destroyed, so a late wake does nothing.
    QPointer<QCoreApplication> application = &app;
    MainQueue::setWakeHandler([application] {
        // Queued, so the drain runs later from the application's event loop, on its thread, and
        // not inside the call that woke the queue.
        if (application)
            QMetaObject::invokeMethod(application, [] { MainQueue::drain(); }, Qt::QueuedConnection);
    });

    std::vector<std::shared_ptr<URLAsset>> clips;
    for (int i = first; i < argc; ++i)
        clips.push_back(URLAsset::make(argv[i]));
    // Declared before the window, so this reference outlives it: locals are destroyed in reverse
    // order.
    auto printer = std::make_shared<Printer>();
    PreviewWindow window;
    window.setWindowTitle("Player preview");
    window.player()->setDelegate(printer);
    window.player()->set(EditedVideo::make(clips, {}, {}, nullptr, {}, "preview", false).value(), nullptr, {});
    if (look)
        window.player()->setFilter(look);
    window.player()->setReplayWhenDone(true);
    window.resize(640, 480);
    window.show();
    const int status = app.exec();
    // Cleared while the application still exists, so work queued during the teardown that follows
    // posts no more events to it.
    MainQueue::setWakeHandler({});
    return status;
}
