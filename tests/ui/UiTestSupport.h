// Helpers for the window tests: a fresh process state, a config.adb of our choosing, and running
// code inside the loop of a modal window.
#pragma once

#include "SettingsFile.h"
#include "TestSupport.h"

#include <QTimer>

#include <functional>
#include <string>

// Clears the shared values, the window flags and factories, the end request and the hooks, and
// installs the message hook.
void ResetUiState();

// A folder standing in for the executable's, with config.adb beside the would-be executable.
// It lies one level below the temporary folder, where no system-folder rule reaches.
struct TProgramFolder {
    TProgramFolder();
    TTempDir Temp;
    std::filesystem::path Dir;
    std::string ExePath() const { return (Dir / "Quillmere").string(); }
    std::string ConfigPath() const { return (Dir / "config.adb").string(); }
    void WriteConfig(const TSettingsRecord& record) const;
};

// Runs `action` once the event loop of the modal window about to be shown is running.
inline void WhenModalOpens(std::function<void()> action) {
    QTimer::singleShot(0, std::move(action));
}
