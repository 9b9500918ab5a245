#include "CliCommon.h"

#include "ProductConfig.h"
#include "SharedState.h"

#include <cstdlib>
#include <iostream>

void Say(const std::string& text) { std::cerr << text << std::endl; }

bool UseConfigFile(const TCliContext& context, bool mustExist) {
    TSharedState& s = Shared();
    s.ExePath = RunningExePath();
    s.ExeFolder = RunningExeFolder();
    s.ConfigFile = context.ConfigFile.empty() ? s.ExeFolder + "config.adb" : context.ConfigFile;
    if (mustExist && !SettingsFileExists(s.ConfigFile)) {
        Say("Configuration File Missing. Re-Install Application");
        Say("(looked for " + s.ConfigFile + "; create one with 'quillmere-cli init')");
        return false;
    }
    return true;
}

std::string DefaultStoreRoom() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::string(home) + "/.local/share";
    } else {
        base = "/tmp";
    }
    return base + "/" + ProductConfig::ProductTitle + "/StoreRoom";
}
