/*
 * Runs one core worker to its end while the calling thread waits, turning each status code into
 * text on a progress view and, if asked, noting when each code first appeared. DefaultStatusTexts
 * builds the code-to-text function that RunCoreWorker calls for every status. ExitStatusOf then
 * turns the code RunCoreWorker returned into the process exit status.
 */
#include "WorkerRun.h"

#include "CliCommon.h"
#include "Prompt.h"

#include <chrono>

TStatusTexts DefaultStatusTexts(TWorkerKind kind) {
    // The lambda captures kind by value, so the returned function stays usable after this call
    // returns.
    return [kind](TWorkerStatus code) {
        std::string text = StatusText(kind, code);
        if (text.empty()) {
            // Codes the windows leave silent (a missing destination, say) still need a word here.
            if (const TStatusInfo* info = FindStatus(kind, code); info != nullptr && info->Meaning != nullptr) {
                text = info->Meaning;
            }
        }
        return text;
    };
}

TWorkerStatus RunCoreWorker(TCoreWorker& worker, TProgressView& view, const TStatusTexts& texts, TStatusTimes* times) {
    TWorkerStatus final = 0;
    const TWorkerKind kind = worker.Kind;
    const auto start = std::chrono::steady_clock::now();
    // These handlers capture locals by reference. That is sound only because WaitFor below returns
    // after the run has ended, before those locals go away.
    worker.OnStatus = [&](TWorkerStatus code) {
        if (times != nullptr) {
            // try_emplace keeps the first time only: a code raised twice keeps the time of its
            // first raising.
            times->try_emplace(code, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        const std::string text = texts(code);
        if (!text.empty()) {
            view.Status(text);
        }
        // Non-final codes such as Started leave final alone. When several final codes are raised,
        // the last one wins.
        if (IsFinalStatus(kind, code)) {
            final = code;
        }
    };
    worker.OnProgress = [&](std::int32_t percent) { view.Progress(percent); };
    SetWorkerRunning(true);
    if (worker.Start()) {
        worker.WaitFor();
    } else {
        // When the thread cannot start, no handler runs, final stays 0, and ExitStatusOf reports a
        // run without a result.
        Say("Cannot start the worker thread");
    }
    SetWorkerRunning(false);
    view.Finish();
    return final;
}

int ExitStatusOf(TWorkerKind kind, TWorkerStatus final) {
    if (final == 0) {
        Say(kind == TWorkerKind::Protect ? "The run ended without a result."
                                         : "The run ended without a result: the storage file is shorter than its "
                                           "header.");
    }
    if (InterruptRequested()) {
        Say("Interrupted: the run was allowed to finish first.");
    }
    // Worked example for protect: final 37 gives ExitOk, 15 gives ExitFailed, and 0 gives
    // ExitFailed after the message. Checking final != 0 keeps an unknown kind from matching, since
    // SuccessStatus returns 0 for it.
    return final != 0 && final == SuccessStatus(kind) ? ExitOk : ExitFailed;
}
