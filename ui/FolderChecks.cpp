/*
 * Answers each folder question by passing it unchanged to a shell or folder-rule helper, so the
 * windows call only these names.
 */
#include "FolderChecks.h"

#include "FolderRules.h"
#include "ShellHelpers.h"

namespace FolderChecks {
std::string Unquote(const std::string& path) {
    return UnquotePath(path);
}
bool IsDirectory(const std::string& path) {
    return IsDirectoryPath(path);
}
std::string FolderName(const std::string& path) {
    return GetFolderName(path);
}
bool IsSystem(const std::string& path) {
    return IsSystemFolder(path);
}
bool HoldsStoreRoomOrConfig(const std::string& folder, const std::string& storeRoom, const std::string& configFile) {
    return ::HoldsStoreRoomOrConfig(folder, storeRoom, configFile);
}
bool CanWrite(const std::string& path) {
    // Asks for generic write access to the path.
    return HasAccess(path, GENERIC_WRITE);
}
std::string DocumentsFolder() {
    // CSIDL_PERSONAL names the user's documents folder.
    return GetSpecialFolder(CSIDL_PERSONAL);
}
bool EndOtherCopies(const std::string& exeFileName) {
    return TerminateOtherInstances(exeFileName);
}
} // namespace FolderChecks
