// quillmere-cli: the command-line front end of the engine.
#include "CliCommon.h"
#include "InitCommand.h"
#include "ListCommand.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <vector>

int main(int argc, char** argv) {
    CLI::App app{"Quillmere: protect folders from the command line"};
    app.require_subcommand(1);
    TCliContext context;
    app.add_option("--config", context.ConfigFile, "config.adb to use (default: the one beside the executables)");

    std::vector<std::unique_ptr<TCliCommand>> commands;
    commands.push_back(std::make_unique<TInitCommand>());
    commands.push_back(std::make_unique<TListCommand>());
    for (auto& command : commands) {
        command->Declare(app);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? ExitOk : ExitUsage;
    }
    for (auto& command : commands) {
        if (command->Chosen()) {
            return command->Run(context);
        }
    }
    return ExitUsage;
}
