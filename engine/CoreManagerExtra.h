// Types the workers share with whoever runs them.
#pragma once

#include <functional>

// Hands a worker's event to the user-interface thread: runs the handler there and returns only
// when it has run. False when the handler was not run (its window is gone); the event is dropped.
class TUiDispatcher {
public:
    virtual ~TUiDispatcher() = default;
    virtual bool RunBlocking(const std::function<void()>& handler) = 0;
};

// For the command line and the tests: runs the handler at once on the calling thread.
class TInlineDispatcher final : public TUiDispatcher {
public:
    bool RunBlocking(const std::function<void()>& handler) override {
        handler();
        return true;
    }
};
