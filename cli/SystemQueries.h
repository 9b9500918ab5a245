// The system's answers to the dialogs' checks (folder rules, access, Smart Keys) for the command line.
#pragma once

#include "DialogRules.h"

#include <string>

TFolderQueries SystemQueries();

// The engine's ReadStorageHeader.
THeaderReader StorageHeaderReader();

// The Smart-ID of the file system mounted at mountPoint. False when mountPoint is not the root of
// a mounted file system or that file system has no serial.
[[nodiscard]] bool SmartIdOfMount(const std::string& mountPoint, std::string& smartId);

// A path given on the command line made absolute and tidy (no ".", "..", repeated or trailing
// separators); symbolic links are not resolved.
std::string AbsolutePath(const std::string& path);
