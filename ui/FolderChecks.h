// The questions start-up and the drop zone ask the system about a folder, in the form the windows
// use them.
#pragma once

#include <string>

namespace FolderChecks {
std::string Unquote(const std::string& path);
[[nodiscard]] bool IsDirectory(const std::string& path);
std::string FolderName(const std::string& path);
[[nodiscard]] bool IsSystem(const std::string& path);
// The folder holds the Store Room or the config.adb in use, so protecting it would erase them.
[[nodiscard]] bool HoldsStoreRoomOrConfig(const std::string& folder, const std::string& storeRoom,
                                          const std::string& configFile);
[[nodiscard]] bool CanWrite(const std::string& path);
std::string DocumentsFolder();
// Ends every other running copy of the executable of that file name; true when none is left.
[[nodiscard]] bool EndOtherCopies(const std::string& exeFileName);
} // namespace FolderChecks
