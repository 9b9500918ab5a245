// Shared pieces of the engine tests: a Store Room with its config.adb, event recorders, a tree
// snapshot for comparing folders, and a writer of hand-made storage files.
#pragma once

#include "CoreManagerExtra.h"
#include "Requests.h"
#include "StorageFormat.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

inline constexpr char TestContentKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Status codes, progress and skipped files as a worker raised them.
struct TRecorder {
    std::vector<TWorkerStatus> Codes;
    std::vector<std::int32_t> Progress;
    std::vector<std::string> Skipped;
    std::function<void(TWorkerStatus)> OnCode; // extra action inside the status handler

    void Attach(TCoreWorker& worker) {
        worker.OnStatus = [this](TWorkerStatus code) {
            Codes.push_back(code);
            if (OnCode) OnCode(code);
        };
        worker.OnProgress = [this](std::int32_t p) { Progress.push_back(p); };
    }
};

// One entry of a folder tree: kind, permission bits and content.
struct TNode {
    char Kind = 'f'; // 'f' file, 'd' folder, 'l' link
    unsigned Mode = 0;
    std::string Content;
    bool operator==(const TNode&) const = default;
};
using TTree = std::map<std::string, TNode>;
TTree Snapshot(const fs::path& root);

class TEngineTest : public ::testing::Test {
protected:
    void SetUp() override;

    TWorkerContext Context(const std::string& folderName = "", const std::string& storageName = "") const;
    TCoreRequest ProtectRequest(const fs::path& folder, const std::string& storageName) const;
    // Lists folder as the lock dialogs do.
    static TFileSystem List(const fs::path& folder, TFolderTotals& totals);
    // Lists and protects folder into Store/storageName; returns the codes raised.
    std::vector<TWorkerStatus> Protect(const fs::path& folder, const std::string& storageName,
                                       TRecorder* recorder = nullptr);
    // Unlocks Store/storageName into destination, deleting index record recordNo.
    std::vector<TWorkerStatus> Unlock(const fs::path& storage, const fs::path& destination, std::int32_t recordNo = 1,
                                      TRecorder* recorder = nullptr);
    std::int64_t RecordCount(const std::string& config) const;

    TTempDir Dir;
    fs::path Store, Work, Dest;
    std::string Config;
    std::uint64_t FreeBytes = std::uint64_t{1} << 40;
};

// Writes storage files by hand, for layouts the protect worker never makes.
class TStorageWriter {
public:
    TStorageWriter();
    TStorageHeader Header;
    void Folder(const std::string& storedPath);
    void File(const std::string& storedPath, const std::string& content, std::int64_t size = -2);
    // The whole file; cut keeps only its first bytes (the body is encrypted in full first).
    std::vector<std::uint8_t> Bytes(std::int64_t cut = -1) const;
    void Save(const fs::path& path, std::int64_t cut = -1) const;
    std::int64_t BodyOffsetOfEntry(std::size_t n) const; // file offset where entry n (0-based) starts

private:
    std::vector<std::uint8_t> Body;
    std::vector<std::int64_t> Starts;
};

// Runs fn in a child process as an unprivileged user (nobody); returns its exit code, or -1 when
// that cannot be done here.
int RunAsNobody(const std::function<int()>& fn);
// The same after handing the whole tree under root to nobody, so its files are nobody's own.
int RunAsNobodyOwning(const std::filesystem::path& root, const std::function<int()>& fn);
