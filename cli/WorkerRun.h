// Runs an engine worker to its end from the command line: its status texts and progress go to
// standard error, and SIGINT/SIGTERM wait for the end instead of cutting the run short.
#pragma once

#include "CoreManagerExtra.h"
#include "Progress.h"

#include <functional>
#include <map>
#include <string>

// The text a command shows for a code; by default the worker's dialog text, else its meaning.
using TStatusTexts = std::function<std::string(TWorkerStatus)>;
TStatusTexts DefaultStatusTexts(TWorkerKind kind);

// When each status code of a run was first raised, in seconds from the start of the run.
using TStatusTimes = std::map<TWorkerStatus, double>;

// Wires status and progress to view, starts the worker, waits for its end. Returns the last final
// code it raised, or 0 when the run ended without one.
TWorkerStatus RunCoreWorker(TCoreWorker& worker, TProgressView& view, const TStatusTexts& texts,
                            TStatusTimes* times = nullptr);

// The exit status of a finished run, with the closing line for a run that ended without a code or
// that was interrupted.
int ExitStatusOf(TWorkerKind kind, TWorkerStatus final);
