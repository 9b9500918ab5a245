#include "QtDispatcher.h"

#include <QMetaObject>
#include <QThread>

namespace {
bool RunHandler(const std::function<void()>& handler) {
    // An exception must not unwind through the event loop or the worker's wait.
    try {
        handler();
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

TQtDispatcher::TQtDispatcher(QObject* window) : Window(window) {}

void TQtDispatcher::Shutdown() {
    Closed = true;
}

bool TQtDispatcher::RunBlocking(const std::function<void()>& handler) {
    QObject* window = Window.data();
    if (Closed || window == nullptr) {
        return false;
    }
    // Already on the window's thread: a blocking hand-over to itself would never return.
    if (QThread::currentThread() == window->thread()) {
        return RunHandler(handler);
    }
    bool ran = false;
    // When the window is destroyed while the event waits, Qt releases the worker without running
    // the lambda; `ran` tells the two apart.
    QMetaObject::invokeMethod(
        window,
        [&] {
            if (!Closed && !Window.isNull()) {
                ran = RunHandler(handler);
            }
        },
        Qt::BlockingQueuedConnection);
    return ran;
}
