/*
 * Keeps the end request, exit code, worker count and pending quit in one static record. Signals
 * reach it through a socket pair: the handler only writes a byte, and a notifier on the
 * user-interface thread drains it and calls RequestQuit, which ends at once or leaves the end to
 * the last WorkerRunFinished.
 */
#include "ProgramEnd.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace {
struct TEndState {
    bool EndRequested = false;
    int ExitCode = 0;
    int Workers = 0;
    bool QuitPending = false;
};

TEndState& State() {
    static TEndState state;
    return state;
}

int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
    // Only what is async-signal-safe: the notifier does the rest on the user-interface thread.
    const char byte = 1;
    (void)!::write(SignalPipe[0], &byte, 1);
}
} // namespace

void EndProgram(int exitCode) {
    State().EndRequested = true;
    State().ExitCode = exitCode;
    // loopLevel is 0 before exec, so then only the flag is set.
    if (QCoreApplication::instance() != nullptr && QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::exit(exitCode);
    }
}

bool ProgramEndRequested() {
    return State().EndRequested;
}

int ProgramExitCode() {
    return State().ExitCode;
}

void WorkerRunStarted() {
    ++State().Workers;
}

void WorkerRunFinished() {
    // The count never drops below zero, so an extra finish is ignored.
    if (State().Workers > 0) {
        --State().Workers;
    }
    if (State().Workers == 0 && State().QuitPending) {
        EndProgram(0);
    }
}

int RunningWorkers() {
    return State().Workers;
}

void RequestQuit() {
    State().QuitPending = true;
    if (State().Workers == 0) {
        EndProgram(0);
    }
}

bool QuitRequested() {
    return State().QuitPending;
}

bool InstallQuitSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalPipe) != 0) {
        return false;
    }
    auto* notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buffer[16];
        // The socket is non-blocking, so draining stops once it is empty, and several signals that
        // arrive together lead to one RequestQuit.
        while (::read(SignalPipe[1], buffer, sizeof buffer) > 0) {
        }
        RequestQuit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        // sigaction comes first in the expression so every signal is installed even after one
        // fails; ok is false if any failed.
        ok = ::sigaction(signalNumber, &action, nullptr) == 0 && ok;
    }
    return ok;
}

void ResetProgramEnd() {
    State() = TEndState{};
}
