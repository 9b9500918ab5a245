// Answers typed by the user: from the terminal without echo, or one line per answer when standard
// input is not a terminal, so scripts can pipe them in. Prompts go to standard error.
#pragma once

#include <string>

// Reads one answer. The prompt is written to standard error when input is a terminal (and also for
// a pipe, so logs show what was asked). False at end of input or when the read fails; the answer
// is then empty. The caller wipes the answer with WipeString when it is done with it.
[[nodiscard]] bool AskAnswer(const std::string& label, std::string& answer);

// Asks a yes/no question; only "y" or "yes" (any letter case) count as yes.
[[nodiscard]] bool AskConfirm(const std::string& question);

// Installs the handlers for SIGINT and SIGTERM: at a prompt they put the terminal back and end
// the program; while a worker runs they are only noted (see WorkerRunning).
void InstallSignalHandlers();

// While a worker runs, SIGINT and SIGTERM must not end the process halfway through packing or
// erasing: they are held back and noted, and the worker runs to its end. Call with true before the
// worker's threads are made; after the run the signals stay held until the process exits.
void SetWorkerRunning(bool running);
[[nodiscard]] bool InterruptRequested();
