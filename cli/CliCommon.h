// What every quillmere-cli command shares: the config file in use, messages on standard error,
// and the exit codes.
#pragma once

#include "SettingsFile.h"
#include "uConfig.h"

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

enum TExitCode : int {
    ExitOk = 0,
    ExitFailed = 1, // a refused check or a failure code
    ExitUsage = 2,
};

// The options every command sees.
struct TCliContext {
    std::string ConfigFile; // --config, else config.adb beside the executables
    bool Timings = false;   // --timings: how long each phase of a run took, on standard error
};

// One verb of the tool: it declares its options on its own subcommand and runs when chosen.
class TCliCommand {
public:
    virtual ~TCliCommand() = default;
    virtual void Declare(CLI::App& parent) = 0;
    [[nodiscard]] virtual bool Chosen() const = 0;
    [[nodiscard]] virtual int Run(TCliContext& context) = 0;
};

// A message for the user, on standard error.
void Say(const std::string& text);

// Points the shared state at the config file; false (with a message) when it is missing.
[[nodiscard]] bool UseConfigFile(const TCliContext& context, bool mustExist);

// Default Store Room: $XDG_DATA_HOME/Quillmere/StoreRoom (~/.local/share when unset).
std::string DefaultStoreRoom();

// Reads the settings of the config file into the shared state. With checkValid, a record without
// the accepted marker is refused as the program's start-up refuses it.
[[nodiscard]] bool LoadSettings(bool checkValid);

// The Display Manager's login, when the settings ask for it: the Display Manager password.
[[nodiscard]] bool PassDisplayLogin();

// A record named by its number in 'list' or by a folder name that only one record has. On success
// the record and its number are in the shared state (SelectedRecord, SelectedRecordNo).
[[nodiscard]] bool SelectRecord(const std::string& wanted);

// Whether the selected record's storage file exists; says so when it does not.
[[nodiscard]] bool SelectedStoragePresent();

// The name of a lock mode as list prints it.
std::string LockModeName(std::int32_t mode);

// A new storage file name: a braced GUID text.
std::string NewStorageName();
