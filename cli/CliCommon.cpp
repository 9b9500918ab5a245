/*
 * Helpers shared by the CLI commands: they fill the shared state that later steps read and report
 * every refusal on standard error. UseConfigFile has to run first, because LoadSettings and
 * SelectRecord both read the config path it stores. PassDisplayLogin reads the settings that
 * LoadSettings put there. SelectedStoragePresent reads the record that SelectRecord stored.
 * Secrets taken into local strings are wiped before the result is acted on.
 */
#include "CliCommon.h"

#include "DialogRules.h"
#include "ProductConfig.h"
#include "Prompt.h"
#include "RecordCipher.h"
#include "SharedState.h"

#include "ShellHelpers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>

void Say(const std::string& text) {
    std::cerr << text << std::endl;
}

bool UseConfigFile(const TCliContext& context, bool mustExist) {
    TSharedState& s = Shared();
    s.ExePath = RunningExePath();
    s.ExeFolder = RunningExeFolder();
    // An empty --config falls back to config.adb in the executable folder. The name is appended
    // directly, with no separator added.
    s.ConfigFile = context.ConfigFile.empty() ? s.ExeFolder + "config.adb" : context.ConfigFile;
    // With mustExist false, the path is set even when no file exists there yet.
    if (mustExist && !SettingsFileExists(s.ConfigFile)) {
        Say(DialogText::ConfigMissing);
        Say("(looked for " + s.ConfigFile + "; create one with 'quillmere-cli init')");
        return false;
    }
    return true;
}

std::string DefaultStoreRoom() {
    std::string base;
    // XDG_DATA_HOME is used only when it is absolute. A relative or empty value falls through to
    // HOME, then to /tmp. With XDG unset and HOME=/home/u, the result is
    // /home/u/.local/share/<title>/StoreRoom.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::string(home) + "/.local/share";
    } else {
        base = "/tmp";
    }
    return base + "/" + ProductConfig::ProductTitle + "/StoreRoom";
}

bool LoadSettings(bool checkValid) {
    TSharedState& s = Shared();
    // The previous settings are wiped before being replaced, so secrets from an earlier read do
    // not stay in memory.
    WipeSettings(s.Settings);
    s.Settings = ReadSettings(s.ConfigFile);
    if (checkValid && !IsValidSettings(s.Settings)) {
        Say(DialogText::InvalidConfig);
        return false;
    }
    return true;
}

bool PassDisplayLogin() {
    const TSettingsRecord& settings = Shared().Settings;
    if (settings.DisplayLoginPrompt == 0) {
        return true;
    }
    std::string typed;
    if (!AskAnswer("Display Manager password", typed)) {
        Say(DialogText::InvalidCredentials);
        return false;
    }
    std::string stored = settings.DisplayPassword.Text();
    // Both the stored and the typed password are wiped before the outcome is looked at.
    const TCheck check = CheckCurrentPassword(stored, typed);
    WipeString(stored);
    WipeString(typed);
    if (!check.Ok) {
        Say(DialogText::InvalidCredentials);
        return false;
    }
    return true;
}

bool SelectRecord(const std::string& wanted) {
    TSharedState& s = Shared();
    // Cleared first, so a failed selection leaves no earlier record selected.
    s.SelectedRecord = TIndexRecord{};
    s.SelectedRecordNo = 0;
    TConfigDatabase index(s.ConfigFile);
    if (!index.Open()) {
        Say("Cannot open the index in " + s.ConfigFile);
        return false;
    }
    const std::int64_t count = index.RecordCount();
    std::int64_t chosen = 0;
    // Digits only and fewer than 12 characters means a record number, which keeps std::stoll in
    // range. "007" selects record 7. A folder whose name is all digits can therefore only be
    // chosen by its number.
    const bool numeric =
        !wanted.empty() && wanted.size() < 12 &&
        std::all_of(wanted.begin(), wanted.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    if (numeric) {
        chosen = std::stoll(wanted);
        if (chosen < 1 || chosen > count) {
            index.Close();
            Say("No protected folder has the number " + wanted + " (see 'quillmere-cli list')");
            return false;
        }
    } else {
        int matches = 0;
        // Records are numbered from 1. Every record is read so that duplicate names can be
        // counted. Unreadable records are skipped.
        for (std::int64_t n = 1; n <= count; ++n) {
            TIndexRecord record;
            if (index.ReadRecord(n, record) && record.FolderName.Text() == wanted) {
                ++matches;
                chosen = n;
            }
        }
        if (matches != 1) {
            index.Close();
            Say(matches == 0 ? "No protected folder is named " + wanted
                             : std::to_string(matches) + " protected folders are named " + wanted +
                                   "; give the record number from 'quillmere-cli list'");
            return false;
        }
    }
    TIndexRecord record;
    // The chosen record is read again, also after a name match, and the index is closed before its
    // result is checked.
    const bool read = index.ReadRecord(chosen, record);
    index.Close();
    if (!read) {
        Say(DialogText::CannotReadRecord);
        return false;
    }
    s.SelectedRecord = record;
    // The record is already stored here when the lock-mode refusal below returns false.
    s.SelectedRecordNo = static_cast<std::int32_t>(chosen);
    // The Display Manager opens nothing for a lock mode it does not know.
    if (record.LockMode < 0 || record.LockMode > 2) {
        Say("The record of " + record.FolderName.Text() + " has an unknown lock mode (" +
            std::to_string(record.LockMode) + "); nothing is done with it");
        return false;
    }
    return true;
}

bool SelectedStoragePresent() {
    const TIndexRecord& record = Shared().SelectedRecord;
    std::error_code ec;
    // The error_code overload throws nothing. A missing path, an unreadable one and a directory
    // all count as absent.
    if (!std::filesystem::is_regular_file(record.StoragePath.Text(), ec)) {
        Say(DialogText::StorageMissingFor + record.FolderName.Text());
        return false;
    }
    return true;
}

// The numbers follow the lock modes set by the request builders: 0 and 1 for password locks, 2 for
// the smart key.
std::string LockModeName(std::int32_t mode) {
    switch (mode) {
    case 0:
        return "password";
    case 1:
        return "password+security-id";
    case 2:
        return "smart-key";
    default:
        return "unknown(" + std::to_string(mode) + ")";
    }
}

std::string NewStorageName() {
    return NewGuidText();
}
