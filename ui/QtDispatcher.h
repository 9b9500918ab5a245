// Hands a worker's events to the user-interface thread and holds the worker until the handler has
// run. An event for a window that is gone, or after Shutdown, is dropped, never delivered.
#pragma once

#include "CoreManagerExtra.h"

#include <QObject>
#include <QPointer>

#include <atomic>

class TQtDispatcher final : public TUiDispatcher {
public:
    // The window whose handlers the events run; its thread is the user-interface thread.
    explicit TQtDispatcher(QObject* window);

    // On the user-interface thread, before waiting for the worker: no further event is delivered.
    void Shutdown();

    bool RunBlocking(const std::function<void()>& handler) override;

private:
    QPointer<QObject> Window;
    std::atomic<bool> Closed{false};
};
