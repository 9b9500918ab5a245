// quillmere-cli: the command-line front end of the engine.
#include "CliCommon.h"
#include "ExportCommand.h"
#include "ImportCommand.h"
#include "InitCommand.h"
#include "ListCommand.h"
#include "Prompt.h"
#include "ProtectCommand.h"
#include "RecoverCommand.h"
#include "SettingsCommand.h"
#include "SharedState.h"
#include "UnlockCommand.h"
#include "VerifyCommand.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <vector>

// Declares every command on one parser, parses once, then runs the single command that was chosen.
int main(int argc, char** argv) {
    CLI::App app{"Quillmere: protect folders from the command line"};
    // CLI11 reads require_subcommand(1) as exactly one subcommand, so zero or two subcommands are
    // a parse error.
    app.require_subcommand(1);
    app.footer("Answers are read from the terminal without echo, or one line each from standard input when it is "
               "not a terminal. Messages go to standard error, data to standard output. Exit status: 0 success, "
               "1 refused or failed, 2 wrong usage.");
    TCliContext context;
    // Both options write straight into context during parse, before any command runs.
    app.add_option("--config", context.ConfigFile, "config.adb to use (default: the one beside the executables)");
    app.add_flag("--timings", context.Timings, "Print how long the phases of a run took (packing, erasing)");

    std::vector<std::unique_ptr<TCliCommand>> commands;
    commands.push_back(std::make_unique<TInitCommand>());
    commands.push_back(std::make_unique<TListCommand>());
    commands.push_back(std::make_unique<TProtectCommand>());
    commands.push_back(std::make_unique<TUnlockCommand>());
    commands.push_back(std::make_unique<TExportCommand>());
    commands.push_back(std::make_unique<TImportCommand>());
    commands.push_back(std::make_unique<TRecoverCommand>());
    commands.push_back(std::make_unique<TVerifyCommand>());
    commands.push_back(std::make_unique<TSettingsCommand>());
    // Declare must come before parse so that each command's subcommand is known to the parser.
    for (auto& command : commands) {
        command->Declare(app);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints help or the error. It returns 0 for a help request, which maps to
        // ExitOk; anything else maps to ExitUsage (2).
        const int rc = app.exit(e);
        return rc == 0 ? ExitOk : ExitUsage;
    }
    // Signal handlers go in only after a successful parse, so help and usage exits are untouched
    // by them.
    InstallSignalHandlers();
    // Stays ExitUsage when no command reports itself chosen.
    int status = ExitUsage;
    // The first chosen command runs and the break keeps it to one.
    for (auto& command : commands) {
        if (command->Chosen()) {
            status = command->Run(context);
            break;
        }
    }
    // The settings (passwords among them) and the requests leave memory wiped.
    ResetSharedState();
    return status;
}
