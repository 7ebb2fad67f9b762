#pragma once
// Binds the application lifecycle to Qt: the application's states and the window's
// minimised state drive the LifecycleDriver; quitting passes through the
// background; SIGTERM, SIGINT and SIGHUP quit cleanly, and a SIGINT once the app
// quits ends the process at once; the main dispatch queue is drained on the Qt event
// loop.
//
// Thread rules: the main thread, after the QApplication exists.

class QWidget;

namespace app {

class LifecycleDriver;

// Binds `driver` to the application's and `window`'s states (window may be null).
void bindLifecycleToQt(LifecycleDriver &driver, QWidget *window);
// Makes the calling (GUI) thread the main dispatch thread and drains the main
// queue on the Qt event loop whenever it gains work.
void bindMainQueueToQt();
// SIGTERM, SIGINT and SIGHUP make the application quit through its event loop. A
// SIGINT that comes after one of them or after the event loop ended (a second Ctrl-C,
// or one after the window was closed, while the quit waits for the capture and the
// queues) is logged and ends the process at once, killed by SIGINT.
void quitOnTerminationSignals();

}  // namespace app
