/*
 * Runs the recover subcommand. After the configuration, settings, display login and record
 * selection pass, it checks that the record's storage file is present and that its lock allows
 * recovery. It then reads the user ID and password from that file with the Security ID, and prints
 * them only after confirmation.
 */
#include "RecoverCommand.h"

#include "DialogRules.h"
#include "Prompt.h"
#include "RecordCipher.h"
#include "SharedState.h"
#include "SystemQueries.h"

#include <CLI/CLI.hpp>

#include <iostream>

void TRecoverCommand::Declare(CLI::App& parent) {
    Command = parent.add_subcommand("recover", "Show the user ID and password of a folder, given its Security ID");
    Command->add_option("RECORD", Record, "Record number from 'list', or a folder name that only one record has")
        ->required();
    Command->add_flag("--yes", Yes, "Answer yes to the question whether the credentials may be shown");
    Command->footer("Asks \"Security ID\" (from the terminal without echo, or a line from standard input), then asks "
                    "to confirm; prints the user ID and password on standard output.");
}

bool TRecoverCommand::Chosen() const {
    return Command->parsed();
}

int TRecoverCommand::Run(TCliContext& context) {
    // Each step runs only when the one before it succeeded, so SelectedRecord is set before it is
    // read below.
    if (!UseConfigFile(context, true) || !LoadSettings(true) || !PassDisplayLogin() || !SelectRecord(Record)) {
        return ExitFailed;
    }
    const TIndexRecord& record = Shared().SelectedRecord;
    if (!SelectedStoragePresent()) {
        return ExitFailed;
    }
    if (const TCheck check = CheckRecoveryEnabled(record.LockMode, record.FolderName.Text()); !check.Ok) {
        Say(check.Message);
        return ExitFailed;
    }
    std::string securityId;
    std::string user;
    std::string password;
    (void)AskAnswer("Security ID", securityId);
    const TCheck check = CheckRecovery(StorageHeaderReader(), record.StoragePath.Text(), securityId, user, password);
    // The Security ID is wiped whether or not it matched.
    WipeString(securityId);
    if (!check.Ok) {
        Say(check.Message);
        return ExitFailed;
    }
    const bool show = Yes || AskConfirm(DialogText::ConfirmDisplay);
    if (show) {
        std::cout << "User ID: " << user << "\nPassword: " << password << std::endl;
    } else {
        Say("Nothing was shown.");
    }
    WipeString(user);
    WipeString(password);
    // Declining to show the credentials ends with the failure exit status.
    return show ? ExitOk : ExitFailed;
}
