/*
 * Runs the import subcommand: it checks an exported storage file, verifies it against the given
 * Smart Key or the typed credentials, and then has TImportCoreManager take it into the Store Room.
 * As it goes, Run records its step in the shared state through ImportStep, first the import step
 * and then the smart or the normal one. CheckImportFile fills s.ImportRequest, and the later
 * credential checks read the file named by that request's source path.
 */
#include "ImportCommand.h"

#include "DialogRules.h"
#include "ImportCoreManager.h"
#include "Prompt.h"
#include "RecordCipher.h"
#include "SharedState.h"
#include "SystemQueries.h"
#include "WorkerRun.h"

#include <CLI/CLI.hpp>

void TImportCommand::Declare(CLI::App& parent) {
    Command = parent.add_subcommand("import", "Take an exported storage file into the Store Room");
    Command->add_option("FILE", File, "The exported storage file (it is copied, not moved)")->required();
    Command->add_option("--smart-key", SmartKey,
                        "Mount point of the Smart Key of a folder locked with one. Any mounted file system with a "
                        "serial number is accepted (the windows offer only removable media).");
    Command->footer("For folders locked with a password, asks \"User ID\" and \"Password\"; from the terminal without "
                    "echo, or one line each from standard input.");
}

bool TImportCommand::Chosen() const {
    return Command->parsed();
}

int TImportCommand::Run(TCliContext& context) {
    if (!UseConfigFile(context, true) || !LoadSettings(true) || !PassDisplayLogin()) {
        return ExitFailed;
    }
    TSharedState& s = Shared();
    s.OperationMode = OperationImport;
    s.ImportStep = ImportStepImport;
    const TFolderQueries queries = SystemQueries();
    const std::string file = AbsolutePath(File);
    // Stays -1 until CheckImportFile sets the lock mode taken from the file.
    std::int32_t lockMode = -1;
    if (const TCheck check = CheckImportFile(queries, StorageHeaderReader(), s.Settings.StoreRoom.Text(), file,
                                             s.ImportRequest, lockMode);
        !check.Ok) {
        Say(check.Message);
        return ExitFailed;
    }
    // Recorded only after the file has passed its check.
    s.ImportFilePath = file;
    // The credential checks read the header through the source path that CheckImportFile put in
    // the request, not through the typed argument.
    const std::string source = s.ImportRequest.SourcePath.Text();
    if (lockMode == 2) {
        s.ImportStep = ImportStepSmart;
        std::string smartId;
        // No key, or one without a serial, gives no Smart-ID, which matches no storage file.
        if (!SmartKey.empty()) {
            (void)SmartIdOfMount(AbsolutePath(SmartKey), smartId);
        }
        if (const TCheck check = CheckImportSmartKey(StorageHeaderReader(), source, smartId); !check.Ok) {
            Say(check.Message);
            return ExitFailed;
        }
    } else {
        s.ImportStep = ImportStepNormal;
        std::string user;
        std::string password;
        (void)AskAnswer("User ID", user);
        (void)AskAnswer("Password", password);
        const TCheck check = CheckImportCredentials(StorageHeaderReader(), source, user, password);
        // Both secrets are wiped before the check result is acted on, so a refusal does not leave
        // them in memory.
        WipeString(user);
        WipeString(password);
        if (!check.Ok) {
            Say(check.Message);
            return ExitFailed;
        }
    }

    TInlineDispatcher dispatcher;
    TProgressView view;
    TImportCoreManager worker(dispatcher, s.ImportRequest);
    // The worker runs inline. Its final status picks the exit code and, on Imported, the report,
    // which takes the folder name and the new storage path from the request.
    const TWorkerStatus final = RunCoreWorker(worker, view, DefaultStatusTexts(TWorkerKind::Import));
    if (final == WorkerStatus::Imported) {
        Say("Imported " + s.ImportRequest.FolderName.Text() + " as " + s.ImportRequest.StoragePath.Text());
    }
    return ExitStatusOf(TWorkerKind::Import, final);
}
