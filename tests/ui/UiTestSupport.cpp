/*
 * Puts every process-wide store back to its start for a window test, then installs the dialog hook
 * last, so boxes are recorded and answered, not shown.
 */
#include "UiTestSupport.h"

#include "DialogHook.h"
#include "ProgramEnd.h"
#include "SharedState.h"
#include "ShellOpen.h"
#include "WindowState.h"

#include <gtest/gtest.h>

void ResetUiState() {
    ResetSharedState();
    ResetWindowSlots();
    WindowFactories() = TWindowFactories{};
    ResetProgramEnd();
    SetWebPageHook({});
    TDialogHook::Install();
}

TProgramFolder::TProgramFolder() : Dir(Temp / "program") {
    std::filesystem::create_directory(Dir);
}

void TProgramFolder::WriteConfig(const TSettingsRecord& record) const {
    // Deletes an earlier config.adb first; a failed write fails the current test.
    std::filesystem::remove(ConfigPath());
    ASSERT_TRUE(CreateSettingsFile(ConfigPath(), record));
}
