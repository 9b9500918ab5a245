/*
 * Runs the verify subcommand. It reads the storage file's header and follows the body with
 * CheckStorageFile only when the header is recognised. The report is printed as tab-separated
 * lines or as a JSON object. The exit status is 0 only when the header is recognised and
 * CheckStorageFile returns true.
 */
#include "VerifyCommand.h"

#include "DialogRules.h"
#include "StorageCheck.h"
#include "StorageFormat.h"
#include "SystemQueries.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>

void TVerifyCommand::Declare(CLI::App& parent) {
    Command = parent.add_subcommand("verify", "Read a storage file through without writing anything");
    Command->add_option("FILE", File, "A storage file (in the Store Room or exported)")->required();
    Command->add_flag("--json", Json, "Print the report as a JSON object");
    Command->footer("Exit status 0 only when the body is whole and every stored path is safe.");
}

bool TVerifyCommand::Chosen() const {
    return Command->parsed();
}

// The context is not used: verify needs neither the configuration file nor the settings.
int TVerifyCommand::Run(TCliContext& /*context*/) {
    const std::string file = AbsolutePath(File);
    TStorageCheck result;
    std::string folderName;
    std::int32_t lockMode = -1;
    bool recognised = false;
    {
        // The header copy lives in its own block, so past it only the folder name and the lock
        // mode remain.
        THeaderCopy copy;
        bool opened = false;
        result.HeaderRead = ReadStorageHeader(file, copy.Header, &opened);
        result.Opened = opened;
        // A file can open yet fail to be read or recognised; Opened and HeaderRead are kept apart
        // so the problem text can tell these cases apart.
        recognised = result.HeaderRead && IsStorageHeader(copy.Header);
        folderName = copy.Header.FolderName.Text();
        lockMode = copy.Header.LockMode;
    }
    // Only a recognised header has counts worth following through the body.
    const bool good = recognised && CheckStorageFile(file, result);
    // For an unrecognised file the folder name is dropped, and the problem depends on whether the
    // file opened: an opened file is not a storage file, otherwise it could not be opened.
    if (!recognised) {
        result.Recognised = false;
        folderName.clear();
        result.Problem = result.Opened ? DialogText::NotAStorageFile : "cannot open the file";
    }
    if (Json) {
        // lockMode is named only when the header was read; otherwise the key holds an empty
        // string, and every count is printed as CheckStorageFile left it.
        nlohmann::json report = {{"file", file},
                                 {"opened", result.Opened},
                                 {"recognised", result.Recognised},
                                 {"folderName", folderName},
                                 {"lockMode", result.HeaderRead ? LockModeName(lockMode) : std::string()},
                                 {"headerFolders", result.HeaderFolders},
                                 {"headerFiles", result.HeaderFiles},
                                 {"headerTotalSize", result.HeaderTotalSize},
                                 {"folders", result.Folders},
                                 {"files", result.Files},
                                 {"bytes", result.Bytes},
                                 {"bodyWhole", result.BodyWhole},
                                 {"endsEarly", result.EndsEarly},
                                 {"pathsSafe", result.PathsSafe},
                                 {"problem", result.Problem},
                                 {"ok", good}};
        std::cout << report.dump(2) << '\n';
    } else {
        std::cout << "file\t" << file << '\n';
        // Only an opened, read and recognised file gets its counts printed; the other two cases
        // print a problem line, with a default text when Problem is empty.
        if (!result.Opened) {
            std::cout << "problem\t" << (result.Problem.empty() ? "cannot open the file" : result.Problem) << '\n';
        } else if (!result.HeaderRead || !result.Recognised) {
            std::cout << "problem\t" << (result.Problem.empty() ? DialogText::NotAStorageFile : result.Problem) << '\n';
        } else {
            // The stored counts can fall short of the header counts; EndsEarly then adds the note
            // that files were skipped when the folder was protected.
            std::cout << "folder name\t" << folderName << '\n'
                      << "lock mode\t" << LockModeName(lockMode) << '\n'
                      << "header counts\t" << result.HeaderFolders << " folders, " << result.HeaderFiles << " files, "
                      << result.HeaderTotalSize << " bytes\n"
                      << "stored\t" << result.Folders << " folders, " << result.Files << " files, " << result.Bytes
                      << " bytes" << (result.EndsEarly ? " (fewer than counted: files skipped when protected)" : "")
                      << '\n'
                      << "body\t" << (result.BodyWhole ? "whole" : "damaged") << '\n'
                      << "paths\t" << (result.PathsSafe ? "safe" : "unsafe") << '\n';
            if (!result.Problem.empty()) {
                std::cout << "problem\t" << result.Problem << '\n';
            }
        }
        // The result line appears in every text case and agrees with the exit status.
        std::cout << "result\t" << (good ? "ok" : "failed") << '\n';
    }
    return good ? ExitOk : ExitFailed;
}
