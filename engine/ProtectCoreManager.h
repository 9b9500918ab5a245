// Packs a listed folder into a new storage file in the Store Room, records it in the index and
// erases the folder.
#pragma once

#include "CoreManagerExtra.h"
#include "Requests.h"
#include "StorageFormat.h"

#include <string>
#include <vector>

class TProtectCoreManager final : public TCoreWorker {
public:
    TProtectCoreManager(TUiDispatcher& dispatcher, const TCoreRequest& request, const TFileSystem& list,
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
    [[nodiscard]] bool Prepare();
    void Run();
    TWorkerContext Context;
};
