// Worker events on the user-interface thread, and the end of the program around running workers.
#include "ProgramEnd.h"
#include "QtDispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
// Keeps the event loop turning until the condition holds or two seconds have passed.
bool PumpUntil(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}
} // namespace

TEST(QtDispatcher, WorkerEventRunsOnTheUiThreadAndTheWorkerWaits) {
    QObject window;
    TQtDispatcher dispatcher(&window);
    const auto uiThread = std::this_thread::get_id();
    std::atomic<bool> done{false};
    bool ranOnUi = false;
    bool handlerFinishedBeforeReturn = false;
    bool result = false;
    std::thread worker([&] {
        bool handlerDone = false;
        result = dispatcher.RunBlocking([&] {
            ranOnUi = std::this_thread::get_id() == uiThread;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            handlerDone = true;
        });
        handlerFinishedBeforeReturn = handlerDone;
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(ranOnUi);
    EXPECT_TRUE(handlerFinishedBeforeReturn);
}

TEST(QtDispatcher, CalledOnTheUiThreadRunsAtOnce) {
    QObject window;
    TQtDispatcher dispatcher(&window);
    int runs = 0;
    EXPECT_TRUE(dispatcher.RunBlocking([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    // A handler that throws does not take the caller with it.
    EXPECT_FALSE(dispatcher.RunBlocking([] { throw 1; }));
}

TEST(QtDispatcher, EventForAWindowThatIsGoneIsDropped) {
    auto* window = new QObject;
    TQtDispatcher dispatcher(window);
    std::atomic<bool> waiting{false};
    std::atomic<bool> done{false};
    bool ran = false;
    bool result = true;
    std::thread worker([&] {
        waiting = true;
        result = dispatcher.RunBlocking([&] { ran = true; });
        done = true;
    });
    while (!waiting) {
        std::this_thread::yield();
    }
    // Give the worker time to post its event, then destroy the window before the loop delivers it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    delete window;
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);

    // Afterwards nothing is delivered at all, from any thread.
    EXPECT_FALSE(dispatcher.RunBlocking([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(QtDispatcher, NothingIsDeliveredAfterShutdown) {
    QObject window;
    TQtDispatcher dispatcher(&window);
    dispatcher.Shutdown();
    bool ran = false;
    bool result = true;
    std::thread worker([&] { result = dispatcher.RunBlocking([&] { ran = true; }); });
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);
}

TEST(ProgramEnd, QuitSignalWaitsForTheRunningWorker) {
    ResetProgramEnd();
    WorkerRunStarted();
    RequestQuit();
    EXPECT_TRUE(QuitRequested());
    EXPECT_FALSE(ProgramEndRequested());
    WorkerRunFinished();
    EXPECT_TRUE(ProgramEndRequested());
    EXPECT_EQ(ProgramExitCode(), 0);

    ResetProgramEnd();
    RequestQuit();
    EXPECT_TRUE(ProgramEndRequested());
    ResetProgramEnd();
}
