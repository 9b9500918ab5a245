/*
 * Runs the protect subcommand. The folder argument is checked against the folder rules, and a new
 * storage file name and path are made in the Store Room. The lock is then set either from a Smart
 * Key mount or from credentials asked at the prompt. TEnumFolder lists the folder, and its list
 * and totals go to TProtectCoreManager, which packs and erases under RunCoreWorker. Both workers
 * take their input from the shared state filled here, and signals are held back from the listing
 * onward through SetWorkerRunning.
 */
#include "ProtectCommand.h"

#include "DialogRules.h"
#include "Prompt.h"
#include "ProtectCoreManager.h"
#include "RecordCipher.h"
#include "SharedState.h"
#include "SystemQueries.h"
#include "WorkerRun.h"
#include "uEnumFolder.h"

#include <CLI/CLI.hpp>

#include <cstdio>

// The subcommand pointer is kept so Chosen can ask whether it was parsed; the options write
// straight into Folder and SmartKey.
void TProtectCommand::Declare(CLI::App& parent) {
    Command = parent.add_subcommand("protect", "Protect a folder: pack it into the Store Room and erase it");
    Command->add_option("FOLDER", Folder, "The folder to protect")->required();
    Command->add_option("--smart-key", SmartKey,
                        "Lock with the Smart Key mounted here instead of a user ID and password. Any mounted "
                        "file system with a serial number is accepted (the windows offer only removable media). "
                        "Required when Smart Protection is on.");
    Command->footer("Asks \"User ID\", \"Password\", \"Confirm\" and, when password recovery is on, \"Security ID\"; "
                    "from the terminal without echo, or one line each from standard input.");
}

bool TProtectCommand::Chosen() const {
    return Command->parsed();
}

namespace {

// Asks the lock dialog's questions and checks the answers; fills the request.
bool AskCredentials(const TSettingsRecord& settings, const std::string& folder, const std::string& storagePath,
                    TCoreRequest& request) {
    std::string user;
    std::string password;
    std::string confirm;
    std::string securityId;
    // Every local answer is wiped on both the failure and the success path, since each return runs
    // wipeAll first.
    auto wipeAll = [&] {
        WipeString(user);
        WipeString(password);
        WipeString(confirm);
        WipeString(securityId);
    };
    const bool recovery = settings.PasswordRecovery != 0;
    (void)AskAnswer("User ID", user);
    (void)AskAnswer("Password", password);
    (void)AskAnswer("Confirm", confirm);
    TCheck check = CheckLockCredentials(user, password, confirm);
    // The Security ID is asked only when password recovery is on and the first three answers
    // passed, so a rejected password never leads to a fourth question.
    if (check.Ok && recovery) {
        (void)AskAnswer("Security ID", securityId);
        check = CheckSecurityId(securityId);
    }
    if (!check.Ok) {
        wipeAll();
        Say(check.Message);
        return false;
    }
    // The request is built before wipeAll, so it is filled from the answers while they still hold
    // their text.
    request = MakePasswordProtectRequest(folder, user, password, securityId, recovery, storagePath);
    wipeAll();
    return true;
}

} // namespace

int TProtectCommand::Run(TCliContext& context) {
    if (!UseConfigFile(context, true)) {
        return ExitFailed;
    }
    // As for a folder handed to the program at start-up: no validity test, so an unreadable
    // record stops at the Store Room check.
    (void)LoadSettings(false);
    TSharedState& s = Shared();
    const TFolderQueries queries = SystemQueries();
    std::string folder;
    std::string folderName;
    // Quotes are taken off before the path is made absolute, so a quoted relative argument
    // resolves against the current folder like the bare one.
    const std::string argument = AbsolutePath(queries.UnquotePath(Folder));
    TCheck check = CheckFolderToProtect(queries, s.Settings, s.ConfigFile, argument, folder, folderName);
    if (!check.Ok) {
        Say(check.Message);
        return ExitFailed;
    }
    s.TargetFolder = folder;
    s.TargetFolderName = folderName;
    s.CallMode = CallDirect;
    s.OperationMode = OperationLock;

    // A Smart Key lock is used whenever --smart-key is given, even with Smart Protection off; with
    // Smart Protection on and no --smart-key, the branch below stops with the insert-key text.
    const bool smart = !SmartKey.empty() || s.Settings.SmartProtection != 0;
    s.NewStorageName = NewStorageName();
    s.NewStoragePath = NewStoragePath(s.Settings.StoreRoom.Text(), s.NewStorageName);
    // The path is built before the name is tested, but it is used only once the name is known to
    // be non-empty.
    if (s.NewStorageName.empty()) {
        Say("Cannot make a storage file name");
        return ExitFailed;
    }
    if (const TCheck fits = CheckRequestPath(s.NewStoragePath); !fits.Ok) {
        Say(fits.Message);
        return ExitFailed;
    }
    if (smart) {
        std::string smartId;
        if (SmartKey.empty() || !SmartIdOfMount(AbsolutePath(SmartKey), smartId)) {
            Say(DialogText::InsertSmartKey);
            return ExitFailed;
        }
        s.ProtectRequest = MakeSmartProtectRequest(folder, smartId, s.NewStoragePath);
    } else if (!AskCredentials(s.Settings, folder, s.NewStoragePath, s.ProtectRequest)) {
        return ExitFailed;
    }

    TInlineDispatcher dispatcher;
    TProgressView view;
    TFileSystem list;
    TFolderTotals totals;
    bool listed = false;
    // Signals are held back from here, before TEnumFolder makes any thread; if the listing fails
    // they are released again.
    SetWorkerRunning(true);
    {
        // The enumerator lives in its own block, so it is destroyed once WaitFor returns and
        // before the packing worker is made.
        TEnumFolder enumerate(dispatcher);
        enumerate.SetRoot(s.ProtectRequest.FolderPath.Text());
        // Only a finished listing is kept; if Start fails or the callback reports done as false,
        // listed stays false and nothing is packed.
        enumerate.OnComplete = [&](const TFolderTotals& t, bool done, const TFileSystem& l) {
            if (done) {
                totals = t;
                list = l;
                listed = true;
            }
        };
        if (enumerate.Start()) {
            enumerate.WaitFor();
        }
    }
    if (!listed) {
        SetWorkerRunning(false);
        // The request already holds the lock answers, so it is wiped before the early return.
        WipeRequest(s.ProtectRequest);
        Say("The folder could not be listed");
        return ExitFailed;
    }
    TProtectCoreManager worker(dispatcher, s.ProtectRequest, list, totals);
    // Once the worker has been built from them, the shared request is wiped and the list emptied;
    // nothing below reads them.
    WipeRequest(s.ProtectRequest);
    list.clear();
    TStatusTexts texts = DefaultStatusTexts(TWorkerKind::Protect);
    if (smart) {
        // The base texts are captured by value, so the wrapper still works after texts itself is
        // replaced; for a Smart Key lock only the empty-folder status gets a different message.
        texts = [base = texts](TWorkerStatus code) {
            return code == WorkerStatus::EmptyFolder ? std::string("No List Present for protection") : base(code);
        };
    }
    worker.OnSkipped = [&](const std::vector<std::string>& paths) {
        // The progress view is finished first so the skipped paths are not printed into the
        // progress line.
        view.Finish();
        Say("Oops! Encountered Errors. These files were left in place:");
        for (const std::string& path : paths) {
            Say("  " + path);
        }
    };
    TStatusTimes times;
    const TWorkerStatus final = RunCoreWorker(worker, view, texts, &times);
    // Each status time is tested with count before operator[] reads it, which would otherwise
    // insert a zero; e.g. Protecting at 1.0, EraseStarted at 4.5 and EraseCompleted at 6.0 print
    // pack 3.50 s, erase 1.50 s.
    if (context.Timings && times.count(WorkerStatus::Protecting) != 0 && times.count(WorkerStatus::EraseStarted) != 0 &&
        times.count(WorkerStatus::EraseCompleted) != 0) {
        std::fprintf(stderr, "phases: pack %.2f s, erase %.2f s\n",
                     times[WorkerStatus::EraseStarted] - times[WorkerStatus::Protecting],
                     times[WorkerStatus::EraseCompleted] - times[WorkerStatus::EraseStarted]);
    }
    // The worker's last status becomes the process exit status.
    return ExitStatusOf(TWorkerKind::Protect, final);
}
