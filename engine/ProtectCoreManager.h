// Packs a listed folder into a new storage file in the Store Room, records it in the index and
// erases the folder.
#pragma once

#include "CoreManagerExtra.h"
#include "Requests.h"
#include "StorageFormat.h"

#include "uConfig.h"

#include <string>
#include <vector>

class TProtectCoreManager final : public TCoreWorker {
public:
    // The list is taken by value: move it in when the caller has no further use for it.
    TProtectCoreManager(TUiDispatcher& dispatcher, const TCoreRequest& request, TFileSystem list,
                        const TFolderTotals& totals, TWorkerContext context = TWorkerContext::FromShared());
    ~TProtectCoreManager() override;

    TFileSystem List;
    TFolderTotals Totals;
    TCoreRequest Params;
    std::int32_t StartOffset = static_cast<std::int32_t>(FirstEntryOffset);
    TStorageHeader Header;
    TEntryHeader Entry;
    bool HasSkipped = false;
    // Files left in place: not opened, unstorable, or changed after they were packed.
    std::vector<std::string> SkippedFiles;
    TSkippedEvent OnSkipped;
    TNoDelList NoDelete;

protected:
    void Execute() override;

private:
    struct TPacked {
        std::uint64_t Device = 0;
        std::uint64_t Inode = 0;
        std::int64_t Size = 0;
        std::int64_t ModifiedNs = 0;
        bool Unchanged = false; // not modified while it was read
    };
    [[nodiscard]] bool Prepare();
    void Run();
    void SecureErase(const std::string& folder);
    void Skip(const std::string& path);
    void HandOverRecord(const TIndexRecord& record);
    TWorkerContext Context;
    std::vector<TPacked> Packed;
};
