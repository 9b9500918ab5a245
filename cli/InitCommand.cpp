/*
 * Implements the init subcommand, which creates a config file and a Store Room and refuses to run
 * when the config path already names anything. It resolves the Store Room path, creates the
 * folder, limits it to its owner, and writes default settings that name it.
 */
#include "InitCommand.h"

#include "SharedState.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

void TInitCommand::Declare(CLI::App& parent) {
    Command = parent.add_subcommand("init", "Create config.adb with a Store Room (never touches an existing one)");
    Command->add_option("--store-room", StoreRoom,
                        "Folder for storage files (default: $XDG_DATA_HOME/Quillmere/StoreRoom)");
}

bool TInitCommand::Chosen() const {
    return Command->parsed();
}

int TInitCommand::Run(TCliContext& context) {
    if (!UseConfigFile(context, false)) {
        return ExitFailed;
    }
    const std::string config = Shared().ConfigFile;
    std::error_code ec;
    // symlink_status also catches a dangling link at the config path; an error yields an unknown
    // status, which counts as absent.
    if (fs::exists(fs::symlink_status(config, ec))) {
        Say(config + " already exists; it holds the index of protected folders and is left as it is.");
        return ExitFailed;
    }
    std::string room = StoreRoom.empty() ? DefaultStoreRoom() : StoreRoom;
    room = fs::absolute(room, ec).lexically_normal().string();
    // Trailing slashes are removed but a lone "/" stays, so "/srv/room/" becomes "/srv/room".
    while (room.size() > 1 && room.back() == '/') {
        room.pop_back();
    }
    // This is the same 256-byte limit that the path checks apply.
    if (room.size() > 256) {
        Say("The Store Room path is longer than 256 bytes: " + room);
        return ExitFailed;
    }
    fs::create_directories(room, ec);
    if (ec || !fs::is_directory(room)) {
        Say("Cannot create the Store Room " + room + ": " + (ec ? ec.message() : "not a folder"));
        return ExitFailed;
    }
    // owner_all replaces every permission bit, which gives mode 0700; a failure here is ignored.
    fs::permissions(room, fs::perms::owner_all, fs::perm_options::replace, ec);
    TSettingsRecord record = DefaultSettings(room);
    const bool created = CreateSettingsFile(config, record);
    // The record is wiped whether or not the file was written.
    WipeSettings(record);
    if (!created) {
        Say("Cannot create " + config);
        return ExitFailed;
    }
    Say("Created " + config + " with the Store Room " + room);
    return ExitOk;
}
