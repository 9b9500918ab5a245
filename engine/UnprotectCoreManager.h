// Rebuilds a protected folder from its storage file, then deletes the storage file and its
// index record.
#pragma once

#include "CoreManagerExtra.h"
#include "Requests.h"
#include "StorageFormat.h"

class TUnProtectCoreManager final : public TCoreWorker {
public:
    // request.FolderPath: the destination; request.StoragePath: the storage file. The index record
    // deleted afterwards is context.SelectedRecordNo.
    TUnProtectCoreManager(TUiDispatcher& dispatcher, const TCoreRequest& request,
                          TWorkerContext context = TWorkerContext::FromShared());
    ~TUnProtectCoreManager() override;

    TCoreRequest Params;
    std::int32_t StartOffset = static_cast<std::int32_t>(FirstEntryOffset);
    TStorageHeader Header;
    TEntryHeader Entry;

protected:
    void Execute() override;

private:
    [[nodiscard]] bool Prepare();
    void Run();
    TWorkerContext Context;
};
