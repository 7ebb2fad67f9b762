// Linked into every test program of a thread-sanitizer build only.
//
// Qt Gui cuts a large image conversion, smooth scaling or raster fill into pieces,
// runs them on Qt's global thread pool (QThreadPool::start with a function) and waits
// for them on a QSemaphore. Qt is not built with the sanitizer: the pool's queue and
// thread lists move under its futex mutexes and the pieces come back through a futex
// semaphore, none of which the sanitizer sees, so every large picture a widget paints
// was reported as races between the pool's threads and the painting thread, with no
// frame of ours on the pooled side (the pooled stacks end in Qt's unnamed functions,
// which no suppression line can name without naming all of Qt).
//
// Here a function handed to the pool runs at once on the thread that hands it in, as
// Qt itself runs it when that thread is one of the pool's: each piece has ended before
// Qt waits on the semaphore, so the wait returns at once and the painting is the same,
// only on one thread. Only Qt Gui hands functions to this pool (no code of the project
// does; its work runs on the dispatch queues), and it always waits for them before it
// returns, so nothing of ours runs differently and every access of ours stays watched.

#include <QThreadPool>

#include <functional>

void QThreadPool::start(std::function<void()> functionToRun, int /*priority*/)
{
    if (functionToRun)
        functionToRun();
}
