// Reads a storage file through, decrypting its body by the unprotect worker's rules, and writes
// nothing: what a storage file holds and whether it could be unlocked whole.
#pragma once

#include <cstdint>
#include <string>

struct TStorageCheck {
    bool Opened = false;     // the file could be opened
    bool HeaderRead = false; // at least a whole header
    bool Recognised = false; // Signature and Marker of a storage file
    std::int64_t HeaderFolders = 0;
    std::int64_t HeaderFiles = 0;
    std::int64_t HeaderTotalSize = 0;
    std::int64_t Folders = 0; // stored entries read
    std::int64_t Files = 0;
    std::int64_t Bytes = 0; // content bytes of the stored files
    // The body ends at an entry boundary, no entry is cut or impossible, nothing trails it.
    bool BodyWhole = false;
    // Fewer entries stored than the header counts (files skipped when it was made).
    bool EndsEarly = false;
    // The folder name and every stored path stay inside the folder they belong in.
    bool PathsSafe = false;
    std::string Problem; // the first fault found, empty when none
};

// True when the file was read through and is whole with safe paths; result says what was found.
[[nodiscard]] bool CheckStorageFile(const std::string& path, TStorageCheck& result);
