/*
 * Runs the export subcommand: Declare registers the record, destination, delete flag and Smart Key
 * options, and Run passes the same gates as the export dialogs before it starts the worker. Run
 * loads the config and settings, passes the display login, and selects a record whose storage file
 * is present. It then checks that the destination is writable, checks the Smart Key or the typed
 * credentials against the storage header, and fills the shared export request. Last, it runs
 * TExportCoreManager inline with a progress view. A refused check prints its text and returns
 * ExitFailed, and the worker's final status decides the exit code.
 */
#include "ExportCommand.h"

#include "DialogRules.h"
#include "ExportCoreManager.h"
#include "Prompt.h"
#include "RecordCipher.h"
#include "SharedState.h"
#include "SystemQueries.h"
#include "WorkerRun.h"

#include <CLI/CLI.hpp>

void TExportCommand::Declare(CLI::App& parent) {
    Command = parent.add_subcommand("export", "Copy a protected folder's storage file to another folder");
    Command->add_option("RECORD", Record, "Record number from 'list', or a folder name that only one record has")
        ->required();
    Command->add_option("--to", Destination, "Folder that receives the copy, named after the protected folder")
        ->required();
    Command->add_flag("--delete", Delete, "Export and Delete: remove the storage file and its record afterwards");
    Command->add_option("--smart-key", SmartKey,
                        "Mount point of the Smart Key of a folder locked with one. Any mounted file system with a "
                        "serial number is accepted (the windows offer only removable media).");
    Command->footer("For folders locked with a password, asks \"User ID\" and \"Password\"; from the terminal without "
                    "echo, or one line each from standard input.");
}

bool TExportCommand::Chosen() const {
    return Command->parsed();
}

int TExportCommand::Run(TCliContext& context) {
    // The gates short-circuit, so each one runs only when every earlier gate has passed.
    if (!UseConfigFile(context, true) || !LoadSettings(true) || !PassDisplayLogin() || !SelectRecord(Record) ||
        !SelectedStoragePresent()) {
        return ExitFailed;
    }
    TSharedState& s = Shared();
    s.OperationMode = OperationExport;
    const TFolderQueries queries = SystemQueries();
    const std::string destination = AbsolutePath(Destination);
    // ExportPath is cleared first, so a refused destination leaves no earlier path in the shared
    // state.
    s.ExportPath.clear();
    // The folder picker's check: a folder the user may write to.
    if (const TCheck check = CheckDestinationFolder(queries, destination); !check.Ok) {
        Say(check.Message);
        return ExitFailed;
    }
    s.ExportPath = destination;
    const std::string storagePath = s.SelectedRecord.StoragePath.Text();
    // Lock mode 2 takes the Smart Key branch; every other mode takes the User ID and Password
    // branch.
    const bool smart = s.SelectedRecord.LockMode == 2;
    if (smart) {
        std::string smartId;
        // hasKey is false when --smart-key is missing or no Smart-ID is found for the mount, which
        // lets the check tell no key apart from a wrong one.
        const bool hasKey = !SmartKey.empty() && SmartIdOfMount(AbsolutePath(SmartKey), smartId);
        if (const TCheck check = CheckExportSmartKey(StorageHeaderReader(), storagePath, hasKey, smartId); !check.Ok) {
            Say(check.Message);
            return ExitFailed;
        }
    } else {
        std::string user;
        std::string password;
        (void)AskAnswer("User ID", user);
        (void)AskAnswer("Password", password);
        const TCheck check = CheckExportCredentials(StorageHeaderReader(), storagePath, user, password);
        // Both secrets are wiped right after the check and before any return, so they are not held
        // through the worker run.
        WipeString(user);
        WipeString(password);
        if (!check.Ok) {
            Say(check.Message);
            return ExitFailed;
        }
    }
    // On success s.ExportRequest holds what the worker reads, and a stored folder name that would
    // leave the export folder is refused here.
    if (const TCheck check =
            MakeExportRequest(s.ExportPath, s.SelectedRecord.FolderName.Text(), storagePath, Delete, s.ExportRequest);
        !check.Ok) {
        Say(check.Message);
        return ExitFailed;
    }

    TInlineDispatcher dispatcher;
    TProgressView view;
    TExportCoreManager worker(dispatcher, s.ExportRequest);
    TStatusTexts texts = DefaultStatusTexts(TWorkerKind::Export);
    if (smart) {
        // Only Smart Key exports get their own text for ExportFileExists; every other status falls
        // back to the default texts, which base holds as a copy.
        texts = [base = texts](TWorkerStatus code) {
            return code == WorkerStatus::ExportFileExists
                       ? std::string("File already exists in the specified folder! Select different destination")
                       : base(code);
        };
    }
    const TWorkerStatus final = RunCoreWorker(worker, view, texts);
    if (final == WorkerStatus::Exported) {
        Say("Exported to " + s.ExportRequest.TargetPath.Text());
    }
    return ExitStatusOf(TWorkerKind::Export, final);
}
