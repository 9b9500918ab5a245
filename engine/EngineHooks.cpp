// The system's answers behind the engine's two seams.
#include "CoreManagerExtra.h"
#include "EngineFiles.h"

TEngineHooks DefaultEngineHooks() {
    TEngineHooks hooks;
    hooks.FreeSpace = [](const std::string& path) { return FileSystemFreeSpace(path); };
    hooks.ContentPassphrase = [] { return std::string(); };
    return hooks;
}
