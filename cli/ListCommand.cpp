/*
 * Implements the list subcommand. It passes the same config, settings and login gates that come
 * before the Display Manager, then walks the index records by number. For each record it prints
 * the lock mode, the folder name, the storage path, and whether that storage file exists. The
 * output is either tab-separated lines or one JSON array.
 */
#include "ListCommand.h"

#include "SharedState.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>

void TListCommand::Declare(CLI::App& parent) {
    Command = parent.add_subcommand("list", "List the protected folders");
    Command->add_flag("--json", Json, "Print a JSON array");
}

bool TListCommand::Chosen() const {
    return Command->parsed();
}

int TListCommand::Run(TCliContext& context) {
    // The list is what the Display Manager shows, behind the same login.
    if (!UseConfigFile(context, true) || !LoadSettings(true) || !PassDisplayLogin()) {
        return ExitFailed;
    }
    TConfigDatabase index(Shared().ConfigFile);
    if (!index.Open()) {
        Say("Cannot open the index in " + index.IndexFile);
        return ExitFailed;
    }
    nlohmann::json rows = nlohmann::json::array();
    const std::int64_t count = index.RecordCount();
    // Records are numbered from 1 to RecordCount. A record that cannot be read is skipped and
    // leaves a gap, so each printed number stays the record's own number.
    for (std::int64_t n = 1; n <= count; ++n) {
        TIndexRecord record;
        if (!index.ReadRecord(n, record)) {
            continue;
        }
        std::error_code ec;
        const std::string storagePath = record.StoragePath.Text();
        // Only a regular file counts as present, and an error reads as missing.
        const bool present = std::filesystem::is_regular_file(storagePath, ec);
        if (Json) {
            rows.push_back({{"number", n},
                            {"lockMode", LockModeName(record.LockMode)},
                            {"folderName", record.FolderName.Text()},
                            {"storagePath", storagePath},
                            {"present", present}});
        } else {
            std::cout << n << '\t' << LockModeName(record.LockMode) << '\t' << record.FolderName.Text() << '\t'
                      << storagePath << '\t' << (present ? "present" : "missing") << '\n';
        }
    }
    index.Close();
    // With --json the array is printed even when it is empty. The text form adds a note only when
    // the index has no records, so when every record failed to read nothing is printed.
    if (Json) {
        std::cout << rows.dump(2) << '\n';
    } else if (count == 0) {
        Say("No protected folders.");
    }
    return ExitOk;
}
