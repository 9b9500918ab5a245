/*
 * Runs the settings subcommand, which needs exactly one of show or set. Show prints every setting
 * as a name and value, giving passwords only as set or empty. Set asks for the administrator
 * password, changes one field of a work copy of the settings, writes that copy to the
 * configuration file and reads the settings back from the file. Turning stealth mode on or off
 * also removes or restores the file managers' verb.
 */
#include "SettingsCommand.h"

#include "DialogRules.h"
#include "ProductConfig.h"
#include "Prompt.h"
#include "RecordCipher.h"
#include "SharedState.h"
#include "ShellHelpers.h"
#include "SystemQueries.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <vector>

namespace {

// CLI11's IsMember check on NAME accepts only these names, so Set never sees any other.
const std::vector<std::string> SettingNames = {
    "store-room", "password-recovery", "login-prompt",   "smart-protection", "stealth",
    "app-hotkey", "drop-hotkey",       "drop-zone-time", "admin-password",   "display-password"};

std::string OnOff(std::uint8_t flag) {
    return flag != 0 ? "on" : "off";
}

// The modifiers come first in a fixed order; e.g. ctrl 1, alt 0 and key "Q" give "ctrl+Q".
std::string HotkeyText(std::uint8_t ctrl, std::uint8_t alt, const std::string& key) {
    std::string text;
    if (ctrl != 0) {
        text += "ctrl+";
    }
    if (alt != 0) {
        text += "alt+";
    }
    return text + key;
}

// Asks the new password twice and checks the pair; the answer is kept as typed.
bool AskNewPassword(std::string& password) {
    // The confirmation is always wiped; the new password is wiped only on failure, and on success
    // the caller keeps it and must wipe it.
    std::string confirm;
    (void)AskAnswer("New Password", password);
    (void)AskAnswer("Confirm Password", confirm);
    const TCheck check = CheckNewPassword(password, confirm);
    WipeString(confirm);
    if (!check.Ok) {
        WipeString(password);
        Say(check.Message);
        return false;
    }
    return true;
}

} // namespace

void TSettingsCommand::Declare(CLI::App& parent) {
    Command = parent.add_subcommand("settings", "Show or change the settings");
    // Exactly one of show and set must follow, so Run can take Set whenever show was not parsed.
    Command->require_subcommand(1);
    ShowCommand = Command->add_subcommand("show", "Print the settings (passwords only as set or empty)");
    ShowCommand->add_flag("--json", Json, "Print a JSON object");
    SetCommand = Command->add_subcommand("set", "Change one setting; asks the administrator password first");
    SetCommand->add_option("NAME", Name, "The setting")->required()->check(CLI::IsMember(SettingNames));
    SetCommand->add_option("VALUE", Value,
                           "on/off for the switches; a folder for store-room; such as ctrl+alt+Q for the hotkeys "
                           "(keys 0-9, A-Z, F1-F12); seconds for drop-zone-time. admin-password and "
                           "display-password take no value: the new password is asked twice.");
    SetCommand->footer("Password recovery and Smart Protection exclude each other: turning one on turns the other "
                       "off. The hotkeys and the drop-zone time can be changed only while stealth mode is off. A "
                       "running tray program picks up the changes when it is started again.");
}

bool TSettingsCommand::Chosen() const {
    return Command->parsed();
}

int TSettingsCommand::Run(TCliContext& context) {
    // The settings are loaded with the validity test on, and both show and set stop when it fails.
    if (!UseConfigFile(context, true) || !LoadSettings(true)) {
        return ExitFailed;
    }
    return ShowCommand->parsed() ? Show() : Set();
}

int TSettingsCommand::Show() {
    const TSettingsRecord& s = Shared().Settings;
    const THotkeySettings& h = s.Hotkeys;
    // The rows follow the order of SettingNames; the passwords never appear, only whether they are
    // empty.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"store-room", s.StoreRoom.Text()},
        {"password-recovery", OnOff(s.PasswordRecovery)},
        {"login-prompt", OnOff(s.DisplayLoginPrompt)},
        {"smart-protection", OnOff(s.SmartProtection)},
        {"stealth", OnOff(s.StealthMode)},
        {"app-hotkey", HotkeyText(h.AppCtrl, h.AppAlt, h.AppKey.Text())},
        {"drop-hotkey", HotkeyText(h.DropCtrl, h.DropAlt, h.DropZoneKey.Text())},
        {"drop-zone-time", std::to_string(h.DropZoneTime)},
        {"admin-password", s.AdminPassword.Empty() ? "empty" : "set"},
        {"display-password", s.DisplayPassword.Empty() ? "empty" : "set"},
    };
    if (Json) {
        // A nlohmann object keeps its keys sorted by name, so the JSON order differs from the row
        // order of the tab-separated text.
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [name, value] : rows) {
            object[name] = value;
        }
        std::cout << object.dump(2) << '\n';
    } else {
        for (const auto& [name, value] : rows) {
            std::cout << name << '\t' << value << '\n';
        }
    }
    return ExitOk;
}

int TSettingsCommand::Set() {
    const bool isPassword = Name == "admin-password" || Name == "display-password";
    // Passwords take no VALUE and every other setting needs one; e.g. "set admin-password secret"
    // and "set stealth" with no value both end with the usage exit status.
    if (isPassword != Value.empty()) {
        Say(isPassword ? Name + " takes no value: the new password is asked twice"
                       : Name + " needs a value (see 'quillmere-cli settings set --help')");
        return ExitUsage;
    }
    TSharedState& shared = Shared();
    {
        std::string typed;
        (void)AskAnswer("Administrator password", typed);
        // The administrator password is checked against the loaded settings before anything is
        // changed, and the typed text is wiped at once.
        const TCheck login = CheckAdminPassword(shared.Settings, typed);
        WipeString(typed);
        if (!login.Ok) {
            Say(login.Message);
            return ExitFailed;
        }
    }
    // Stealth is noted before the change so the shell verb is touched only when the switch
    // actually flips.
    const bool wasStealth = shared.Settings.StealthMode != 0;
    TSettingsRecord& work = shared.SettingsWorkCopy;
    // Changes go to the shared work copy, starting from the current settings, so a failed step
    // leaves the loaded settings as they were; each failure wipes the copy.
    work = shared.Settings;
    auto fail = [&](const std::string& text) {
        WipeSettings(work);
        Say(text);
        return ExitFailed;
    };
    bool on = false;
    const bool isSwitch =
        Name == "password-recovery" || Name == "login-prompt" || Name == "smart-protection" || Name == "stealth";
    // A bad on/off value is a usage error, not a failure.
    if (isSwitch && !ParseSwitch(Value, on)) {
        WipeSettings(work);
        Say(Name + " is on or off");
        return ExitUsage;
    }
    // The hotkeys and the drop-zone time are refused while stealth is on in the settings as
    // loaded.
    if ((Name == "app-hotkey" || Name == "drop-hotkey" || Name == "drop-zone-time") && work.StealthMode != 0) {
        return fail(DialogText::StealthHotkeysLocked);
    }
    if (Name == "store-room") {
        const std::string path = AbsolutePath(Value);
        if (const TCheck check = CheckStoreRoom(SystemQueries(), path); !check.Ok) {
            return fail(check.Message);
        }
        // The length limit is tested after the folder checks, on the absolute path; a 257-byte
        // path is refused.
        if (path.size() > 256) {
            return fail("The Store Room path is longer than 256 bytes");
        }
        work.StoreRoom.Assign(path);
    } else if (Name == "password-recovery") {
        // The notice appears only when recovery is being turned on while Smart Protection is on.
        if (on && work.SmartProtection != 0) {
            Say("Smart Protection is turned off: it excludes password recovery.");
        }
        SetPasswordRecovery(work, on);
    } else if (Name == "smart-protection") {
        if (on && work.PasswordRecovery != 0) {
            Say("Password recovery is turned off: it excludes Smart Protection.");
        }
        SetSmartProtection(work, on);
    } else if (Name == "login-prompt") {
        work.DisplayLoginPrompt = on ? 1 : 0;
    } else if (Name == "stealth") {
        work.StealthMode = on ? 1 : 0;
    } else if (Name == "app-hotkey" || Name == "drop-hotkey") {
        bool ctrl = false;
        bool alt = false;
        std::string key;
        if (const TCheck check = ParseHotkey(Value, ctrl, alt, key); !check.Ok) {
            return fail(check.Message);
        }
        if (Name == "app-hotkey") {
            work.Hotkeys.AppCtrl = ctrl ? 1 : 0;
            work.Hotkeys.AppAlt = alt ? 1 : 0;
            work.Hotkeys.AppKey.Assign(key);
        } else {
            work.Hotkeys.DropCtrl = ctrl ? 1 : 0;
            work.Hotkeys.DropAlt = alt ? 1 : 0;
            work.Hotkeys.DropZoneKey.Assign(key);
        }
    } else if (Name == "drop-zone-time") {
        std::int32_t seconds = 0;
        if (const TCheck check = ParseDropZoneTime(Value, seconds); !check.Ok) {
            return fail(check.Message);
        }
        work.Hotkeys.DropZoneTime = seconds;
    } else if (Name == "display-password") {
        std::string current;
        // The display password needs its current value first; the stored copy and the answer are
        // both wiped before the result is acted on.
        std::string stored = work.DisplayPassword.Text();
        (void)AskAnswer("Current Password", current);
        const TCheck check = CheckCurrentPassword(stored, current);
        WipeString(current);
        WipeString(stored);
        if (!check.Ok) {
            return fail(check.Message);
        }
        std::string password;
        if (!AskNewPassword(password)) {
            WipeSettings(work);
            return ExitFailed;
        }
        work.DisplayPassword.Assign(password);
        WipeString(password);
    } else if (Name == "admin-password") {
        // The administrator password just given is the current one of this account.
        std::string password;
        if (!AskNewPassword(password)) {
            WipeSettings(work);
            return ExitFailed;
        }
        work.AdminPassword.Assign(password);
        WipeString(password);
    }
    // Both copies are wiped and the settings are read back from the file even when writing failed,
    // so memory holds what the file holds.
    const bool written = WriteSettings(shared.ConfigFile, work);
    WipeSettings(work);
    WipeSettings(shared.Settings);
    shared.Settings = ReadSettings(shared.ConfigFile);
    if (!written) {
        Say("Cannot write the settings to " + shared.ConfigFile + " (is the index in use?)");
        return ExitFailed;
    }
    Say(DialogText::SettingsSaved);
    if (Name == "stealth" && on != wasStealth) {
        // Stealth mode hides the program: the file managers' verb goes with it, and comes back
        // when it is turned off. The verb starts the program, not this tool.
        shared.ExePath = shared.ExeFolder + ProductConfig::ProductTitle;
        if (on) {
            (void)UnregisterShellVerb();
        } else {
            RegisterShellVerb();
        }
    }
    return ExitOk;
}
