// The process-wide values through which start-up, the dialogs and the workers hand things to each
// other. Written on the user-interface thread; workers copy what they read when they are built.
// The windows keep their open flags and window references on their own side.
#pragma once

#include "Requests.h"
#include "SettingsFile.h"
#include "uConfig.h"

#include <cstdint>
#include <string>

inline constexpr char OperationLock[] = "APPLICATIONLOCK";
inline constexpr char OperationUnlock[] = "APPLICATIONUNLOCK";
inline constexpr char OperationExport[] = "APPLICATIONEXPORT";
inline constexpr char OperationImport[] = "APPLICATIONIMPORT";
inline constexpr char CallDirect[] = "CALL_DIRECT";
inline constexpr char CallIndirect[] = "CALL_INDIRECT";
inline constexpr char ImportStepImport[] = "CIMPORT";
inline constexpr char ImportStepNormal[] = "CNORMAL";
inline constexpr char ImportStepSmart[] = "CSMART";

struct TSharedState {
    // Paths and texts.
    std::string CommandArgument;
    std::string ExePath;
    std::string ExeFolder; // ends with a path separator
    // config.adb in use: ExeFolder + "config.adb" unless a tool was told another file.
    std::string ConfigFile;
    std::string TargetFolder;
    std::string TargetFolderName;
    std::string UnlockDestination;
    std::string NewStorageName;
    std::string NewStoragePath;
    std::string ExportPath;
    std::string ImportFilePath;
    std::string OperationMode;
    std::string CallMode;
    std::string ImportStep;
    std::string DropZoneMode;

    // Records.
    TSettingsRecord Settings;
    TSettingsRecord SettingsWorkCopy;
    THotkeySettings CurrentHotkeys;
    TCoreRequest ProtectRequest;
    TCoreRequest UnlockRequest;
    TExportRequest ExportRequest;
    TImportRequest ImportRequest;
    TIndexRecord SelectedRecord;
    std::int32_t SelectedRecordNo = 0;

    // Flags.
    bool ConfirmResult = false;
    bool TrayIconShown = false;
};

// The one instance of the process.
TSharedState& Shared();

// Back to the start values, secrets wiped (tests, and a clean shutdown).
void ResetSharedState();

// Where config.adb is: Shared().ConfigFile, else ExeFolder + "config.adb".
std::string ConfigFilePath();

// The folder of the running executable, with a trailing separator.
std::string RunningExeFolder();
std::string RunningExePath();
