// Ending the program: on request of a window, and on SIGTERM, SIGINT or SIGHUP, which wait for a
// running worker to finish so that no protection or unlock is cut off half-way.
#pragma once

class QCoreApplication;

// Stops the event loop once the current handler returns; before the loop has started, the program
// entry does not start it.
void EndProgram(int exitCode = 0);
[[nodiscard]] bool ProgramEndRequested();
int ProgramExitCode();

// A window that starts a worker counts the run from its start to its final event.
void WorkerRunStarted();
void WorkerRunFinished();
int RunningWorkers();

// What a quit signal does: ends the program now, or when the last running worker has finished.
void RequestQuit();
[[nodiscard]] bool QuitRequested();

// Routes the three signals to RequestQuit on the user-interface thread.
[[nodiscard]] bool InstallQuitSignals(QCoreApplication& app);

// Back to the start (tests).
void ResetProgramEnd();
