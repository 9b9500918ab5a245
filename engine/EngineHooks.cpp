// The system's answers behind the engine's two seams.
#include "CoreManagerExtra.h"
#include "DriveInfo.h"
#include "FolderRules.h"

TEngineHooks DefaultEngineHooks() {
    TEngineHooks hooks;
    hooks.FreeSpace = [](const std::string& path) { return FreeDiskSpace(path); };
    // The identity digest of the disk that holds "/"; empty when it cannot be had.
    hooks.ContentPassphrase = [] { return QueryPhysicalDrive(0).IdentityDigest; };
    return hooks;
}
