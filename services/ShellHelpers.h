// Shell integration and platform helpers: the file managers' "protect this folder" verb, new storage
// names, ending other running copies, and wiping buffers.
#pragma once

#include "RecordCipher.h" // WipeBuffer

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Writes the per-user file-manager entries (KDE service menu, Nemo action, Nautilus and Caja scripts)
// that start Shared().ExePath with the chosen folder as first argument. An entry that already has a
// command keeps it.
void RegisterShellVerb();
// Removes the entries; false when any entry has no command (that entry is then left in place).
bool UnregisterShellVerb();
// 1 registers, 0 unregisters.
void SetShellVerb(int mode);

// A new braced GUID in upper case, e.g. "{0F8FAD5B-D9CB-469F-A165-70867728950E}", from OpenSSL's
// random generator (version 4 layout). Empty when the generator fails.
std::string NewGuidText();

// Sends SIGTERM to every other process whose executable file name is exeFileName exactly (never the
// caller). True when every such process was signalled, also when there was none.
bool TerminateOtherInstances(const std::string& exeFileName);

// ---- Inner forms ------------------------------------------------------------------------------

struct TShellVerbPlaces {
    std::string DataHome;   // XDG_DATA_HOME
    std::string ConfigHome; // XDG_CONFIG_HOME
    std::string ExePath;    // absolute path of the program
};
// The places of this process (environment and Shared().ExePath, else the running executable).
TShellVerbPlaces CurrentShellVerbPlaces();

// The files that play the verb, in the order they are written.
std::vector<std::string> ShellVerbFiles(const TShellVerbPlaces& places);

// False when nothing could be written (the outer form ignores it, as the registry calls do).
bool RegisterShellVerbIn(const TShellVerbPlaces& places);
bool UnregisterShellVerbIn(const TShellVerbPlaces& places);

// The scan on a given proc tree, skipping selfPid; terminate(pid) ends one process and says whether it
// worked. Without it, processes get SIGTERM, which is only sound for the real /proc.
bool TerminateOtherInstancesIn(const std::string& procRoot, const std::string& exeFileName, pid_t selfPid,
                               const std::function<bool(pid_t)>& terminate = {});
