// The checks that the lock, unlock, export, import, recovery and settings dialogs make before they
// start a worker or save, in their order and with their texts. No window code: the command line
// uses them now and the windows can call the same functions.
#pragma once

#include "Requests.h"
#include "SettingsFile.h"
#include "StorageFormat.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The texts the checks show (the dialogs' own, typos included).
namespace DialogText {
inline constexpr char SelectStoreRoom[] = "Select a Store Room First";
inline constexpr char NoWriteAllowed[] = "Don't have write permission at this location";
inline constexpr char NoSystemAllowed[] = "System Directories cannot be Protected";
inline constexpr char OnlyDir[] = "Only Directories can be Protected";
inline constexpr char StoreRoomNotProtectable[] = "Store Room Cannot be Protected.";
inline constexpr char ConfigMissing[] = "Configuration File Missing. Re-Install Application";
inline constexpr char InvalidConfig[] = "Invalid Configration file found! Re-Install";
inline constexpr char CannotBeEmpty[] = "Cannot Be Empty";
inline constexpr char PasswordBlank[] = "Password Cannot be blank";
inline constexpr char ConfirmMismatch[] = "Confirm Password Mis-Match";
inline constexpr char InsertSmartKey[] = "Insert / Select a Smart Key to proceed!";
inline constexpr char UnlockBlank[] = "User-ID/Password cannot be blank";
inline constexpr char CannotValidate[] = "Cannot Validate Credentials! Sorry";
inline constexpr char CredentialMismatch[] = "User-ID / Password Mis-Match";
inline constexpr char InvalidSmartId[] = "Invalid Smart-ID";
inline constexpr char NoWriteAccessDestination[] =
    "You don't have write access to this location, please select different location";
inline constexpr char ValidationFailed[] = "Validation Failed! Sorry";
inline constexpr char NoValidSmartKey[] = "No Valid Smart Key Available";
inline constexpr char SmartKeyValidationFailed[] = "SmartKey Validation Failed!";
inline constexpr char NoReadAccessFile[] = "You don't have read access to this file!";
inline constexpr char InvalidImportFile[] = "Invalid File/File not Exists";
inline constexpr char InvalidStorageFile[] = "Invalid Storage File Specified";
inline constexpr char ImportMismatch[] = "User-ID / Password Mis-Match cannot Import";
inline constexpr char ImportInvalidSmartKey[] = "Invalid Smart Key! Cannot Import";
inline constexpr char InvalidSecurityId[] = "Invalid Security ID";
inline constexpr char ConfirmDisplay[] = "Are you sure you want to display your credentials in readable format";
inline constexpr char RecoveryNotEnabled[] = "Forget Recovery is not enabled for specified Folder : ";
inline constexpr char StorageMissingFor[] = "Specified Storage is missing for : ";
inline constexpr char CannotReadRecord[] = "Cannot read the Protected Folder Details From the Index";
inline constexpr char InvalidCredentials[] = "Invalid Credentials.";
inline constexpr char SystemFolderStorage[] = "System Folders cannot be used for Storage";
inline constexpr char NoAccessStorage[] = "Ooops! You don''t have access to the specified Folder";
inline constexpr char DriveRootStorage[] = "Drive Root cannot be used for Storage";
inline constexpr char InvalidPassword[] = "Invalid Password";
inline constexpr char PasswordInvalidMismatch[] = "Password Invalid/Mismatch";
inline constexpr char SettingsSaved[] = "Settings Saved Successfully!";
// This tool's own texts, for cases the windows leave silent or cannot reach.
inline constexpr char NotAStorageFile[] = "Not a storage file of this program";
inline constexpr char UnsafeFolderName[] = "The stored folder name is not a plain folder name";
inline constexpr char FolderNameNotStorable[] = "A folder whose name holds a backslash cannot be protected";
inline constexpr char TooLong[] = "Too Long, at most 256 bytes";
inline constexpr char PathTooLong[] = "The path is too long: at most 256 bytes can be handed on";
inline constexpr char StoreRoomEmpty[] = "The Store Room cannot be empty";
inline constexpr char StoreRoomNotFolder[] = "Only Directories can be used for Storage";
inline constexpr char DropZoneTimeInvalid[] = "DropZone Time (Sec) must be a whole number from 0 to 2147483647";
inline constexpr char UnknownKeyName[] =
    "Key names are 0-9, A-Z and F1-F12, with optional ctrl+ and alt+ (such as ctrl+alt+Q)";
inline constexpr char StealthHotkeysLocked[] =
    "Stealth mode is on: turn it off to change the hotkeys or the drop-zone time";
} // namespace DialogText

// What the checks ask of the system. SystemQueries() binds them to the real services; tests pass
// their own.
struct TFolderQueries {
    std::function<std::string(const std::string&)> UnquotePath;
    std::function<bool(const std::string&)> IsDirectoryPath;
    std::function<std::string(const std::string&)> GetFolderName;
    std::function<bool(const std::string&)> IsSystemFolder;
    std::function<bool(const std::string&)> CanWrite;
    std::function<bool(const std::string&)> CanRead;
    // A folder that is, or holds, the Store Room or the config file in use.
    std::function<bool(const std::string& folder, const std::string& storeRoom, const std::string& configFile)>
        HoldsStoreRoomOrConfig;
    std::function<bool(const std::string&)> IsRegularFile;
    std::function<bool(const std::string&)> IsSymbolicLink;
    // The root of a mounted file system: what a drive root is on Windows.
    std::function<bool(const std::string&)> IsMountRoot;
};

// A storage header read for a check, wiped when it goes out of scope.
struct THeaderCopy {
    TStorageHeader Header;
    THeaderCopy() = default;
    THeaderCopy(const THeaderCopy&) = delete;
    THeaderCopy& operator=(const THeaderCopy&) = delete;
    ~THeaderCopy();
};

// Reads the header of a storage file; false when it cannot be read in full.
// ReadStorageHeader for the real thing (StorageHeaderReader); tests hand in headers of their own.
using THeaderReader = std::function<bool(const std::string& path, TStorageHeader& header)>;

// A refused check carries the text to show; an accepted one has an empty text.
struct TCheck {
    bool Ok = true;
    std::string Message;

    static TCheck Pass() { return {}; }
    static TCheck Fail(std::string text) { return {false, std::move(text)}; }
};

// Removes characters of code 32 and below at both ends (the blank test of the dialogs).
std::string TrimControl(const std::string& text);
// folder + separator (when it lacks one) + name.
std::string JoinPath(const std::string& folder, const std::string& name);

// --- Starting a protection ---------------------------------------------------------------------

// The start-up checks of a folder to protect, in order. On success targetFolder holds the folder
// without quotes and targetFolderName its own name.
TCheck CheckFolderToProtect(const TFolderQueries& q, const TSettingsRecord& settings, const std::string& configFile,
                            const std::string& argument, std::string& targetFolder, std::string& targetFolderName);

// The lock dialog's validation of the typed credentials (texts trimmed first).
TCheck CheckLockCredentials(const std::string& userId, const std::string& password, const std::string& confirm);
TCheck CheckSecurityId(const std::string& securityId);

// The storage path of a new protection: Store Room, separator, the new GUID name.
std::string NewStoragePath(const std::string& storeRoom, const std::string& storageName);

// The protect request of the password lock dialog (texts trimmed) and of the Smart Key lock dialog.
TCoreRequest MakePasswordProtectRequest(const std::string& folder, const std::string& userId,
                                        const std::string& password, const std::string& securityId,
                                        bool passwordRecovery, const std::string& storagePath);
TCoreRequest MakeSmartProtectRequest(const std::string& folder, const std::string& smartId,
                                     const std::string& storagePath);

// --- Unlocking -----------------------------------------------------------------------------------

// A folder chosen as unlock or export destination must be writable.
TCheck CheckDestinationFolder(const TFolderQueries& q, const std::string& folder);
// A path that fits the requests' path fields whole; a cut one could name another file or folder.
TCheck CheckRequestPath(const std::string& path);

TCheck CheckUnlockCredentials(const THeaderReader& read, const std::string& storagePath, const std::string& userId,
                              const std::string& password);
TCheck CheckSmartUnlock(const THeaderReader& read, const std::string& storagePath, const std::string& smartId);

TCoreRequest MakePasswordUnlockRequest(const std::string& destination, const std::string& userId,
                                       const std::string& password, const std::string& storagePath,
                                       std::int32_t lockMode);
TCoreRequest MakeSmartUnlockRequest(const std::string& destination, const std::string& smartId,
                                    const std::string& storagePath, std::int32_t lockMode);

// --- Export and import ---------------------------------------------------------------------------

TCheck CheckExportCredentials(const THeaderReader& read, const std::string& storagePath, const std::string& userId,
                              const std::string& password);
// hasKey: a Smart Key was given at all.
TCheck CheckExportSmartKey(const THeaderReader& read, const std::string& storagePath, bool hasKey,
                           const std::string& smartId);
// Fills the export request; refuses a folder name that would leave the export folder.
TCheck MakeExportRequest(const std::string& exportPath, const std::string& folderName, const std::string& storagePath,
                         bool deleteAfter, TExportRequest& request);

// The first step of an import: the file, its header, its lock mode; fills the request.
TCheck CheckImportFile(const TFolderQueries& q, const THeaderReader& read, const std::string& storeRoom,
                       const std::string& file, TImportRequest& request, std::int32_t& lockMode);
TCheck CheckImportCredentials(const THeaderReader& read, const std::string& file, const std::string& userId,
                              const std::string& password);
TCheck CheckImportSmartKey(const THeaderReader& read, const std::string& file, const std::string& smartId);

// --- Recovery ------------------------------------------------------------------------------------

// Whether the record's lock mode allows recovery at all.
TCheck CheckRecoveryEnabled(std::int32_t lockMode, const std::string& folderName);
// On success userId and password hold the stored ones; the caller wipes them.
TCheck CheckRecovery(const THeaderReader& read, const std::string& storagePath, const std::string& securityId,
                     std::string& userId, std::string& password);

// --- Settings ------------------------------------------------------------------------------------

// The administrator login: the text exactly as typed against the stored password.
TCheck CheckAdminPassword(const TSettingsRecord& settings, const std::string& typed);
TCheck CheckCurrentPassword(const std::string& stored, const std::string& typed);
TCheck CheckNewPassword(const std::string& password, const std::string& confirm);
TCheck CheckStoreRoom(const TFolderQueries& q, const std::string& path);

// The 48 key names of the hotkey lists, in their order.
const std::vector<std::string>& HotkeyKeyNames();
// "ctrl+alt+Q", "alt+F5", "7": modifiers in any letter case, a key name from the list (a letter
// may be typed in lower case).
TCheck ParseHotkey(const std::string& text, bool& ctrl, bool& alt, std::string& key);
TCheck ParseDropZoneTime(const std::string& text, std::int32_t& seconds);
// on/off, yes/no, true/false, 1/0.
bool ParseSwitch(const std::string& text, bool& on);

// Password recovery and Smart Protection exclude each other: turning one on turns the other off.
void SetPasswordRecovery(TSettingsRecord& settings, bool on);
void SetSmartProtection(TSettingsRecord& settings, bool on);
