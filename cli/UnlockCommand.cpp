/*
 * Runs the unlock subcommand. After the configuration, settings, display login, record selection
 * and storage check pass, it checks the destination. It then builds an unlock request from a Smart
 * Key mount or from a user ID and password checked against the storage header, and runs
 * TUnProtectCoreManager under RunCoreWorker. The request stays in the shared state only until the
 * worker has been built.
 */
#include "UnlockCommand.h"

#include "DialogRules.h"
#include "Prompt.h"
#include "RecordCipher.h"
#include "SharedState.h"
#include "SystemQueries.h"
#include "UnprotectCoreManager.h"
#include "WorkerRun.h"

#include <CLI/CLI.hpp>

void TUnlockCommand::Declare(CLI::App& parent) {
    Command = parent.add_subcommand("unlock", "Give a protected folder back, rebuilt inside a destination folder");
    Command->add_option("RECORD", Record, "Record number from 'list', or a folder name that only one record has")
        ->required();
    Command->add_option("--to", Destination, "Folder in which the protected folder is rebuilt")->required();
    Command->add_option("--smart-key", SmartKey,
                        "Mount point of the Smart Key of a folder locked with one. Any mounted file system with a "
                        "serial number is accepted (the windows offer only removable media).");
    Command->footer("For folders locked with a password, asks \"User ID\" and \"Password\"; from the terminal without "
                    "echo, or one line each from standard input.");
}

bool TUnlockCommand::Chosen() const {
    return Command->parsed();
}

int TUnlockCommand::Run(TCliContext& context) {
    if (!UseConfigFile(context, true) || !LoadSettings(true) || !PassDisplayLogin() || !SelectRecord(Record) ||
        !SelectedStoragePresent()) {
        return ExitFailed;
    }
    TSharedState& s = Shared();
    s.OperationMode = OperationUnlock;
    const TFolderQueries queries = SystemQueries();
    const std::string destination = AbsolutePath(Destination);
    if (const TCheck check = CheckDestinationFolder(queries, destination); !check.Ok) {
        Say(check.Message);
        return ExitFailed;
    }
    s.UnlockDestination = destination;
    const std::string storagePath = s.SelectedRecord.StoragePath.Text();
    const std::int32_t lockMode = s.SelectedRecord.LockMode;
    // A record lock mode of 2 is handled as a Smart Key lock; every other mode asks for a user ID
    // and password.
    const bool smart = lockMode == 2;
    if (smart) {
        std::string smartId;
        // Without --smart-key no Smart-ID can be found, so the run stops before the storage file
        // is read.
        if (SmartKey.empty()) {
            Say("This folder is locked with a Smart Key: give its mount point with --smart-key");
            return ExitFailed;
        }
        // A mount point without a serial gives no Smart-ID, which matches no storage file.
        (void)SmartIdOfMount(AbsolutePath(SmartKey), smartId);
        if (const TCheck check = CheckSmartUnlock(StorageHeaderReader(), storagePath, smartId); !check.Ok) {
            Say(check.Message);
            return ExitFailed;
        }
        s.UnlockRequest = MakeSmartUnlockRequest(destination, smartId, storagePath, lockMode);
    } else {
        std::string user;
        std::string password;
        (void)AskAnswer("User ID", user);
        (void)AskAnswer("Password", password);
        const TCheck check = CheckUnlockCredentials(StorageHeaderReader(), storagePath, user, password);
        // The request is built only from answers that passed, and the answers are wiped before any
        // failure is reported.
        if (check.Ok) {
            s.UnlockRequest = MakePasswordUnlockRequest(destination, user, password, storagePath, lockMode);
        }
        WipeString(user);
        WipeString(password);
        if (!check.Ok) {
            Say(check.Message);
            return ExitFailed;
        }
    }

    TInlineDispatcher dispatcher;
    TProgressView view;
    TUnProtectCoreManager worker(dispatcher, s.UnlockRequest);
    // From here the shared request holds nothing; only the worker's construction read it.
    WipeRequest(s.UnlockRequest);
    TStatusTexts texts = DefaultStatusTexts(TWorkerKind::Unprotect);
    if (smart) {
        // The base texts are captured by value; for a Smart Key lock only the folder-create
        // failure gets a message asking for a new destination.
        texts = [base = texts](TWorkerStatus code) {
            return code == WorkerStatus::FolderCreateFailed
                       ? std::string("Folder Creation Failed, Select new Destination")
                       : base(code);
        };
    }
    const TWorkerStatus final = RunCoreWorker(worker, view, texts);
    return ExitStatusOf(TWorkerKind::Unprotect, final);
}
