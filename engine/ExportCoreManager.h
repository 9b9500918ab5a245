// Copies a storage file, byte for byte, out of the Store Room; on request deletes the original
// and its index record afterwards.
#pragma once

#include "CoreManagerExtra.h"
#include "Requests.h"
#include "StorageFormat.h"

class TExportCoreManager final : public TCoreWorker {
public:
    // The index record deleted with DeleteAfter is context.SelectedRecordNo.
    TExportCoreManager(TUiDispatcher& dispatcher, const TExportRequest& request,
                       TWorkerContext context = TWorkerContext::FromShared());
    ~TExportCoreManager() override;

    TExportRequest Params;
    TStorageHeader Header;

protected:
    void Execute() override;

private:
    [[nodiscard]] bool Prepare();
    void Run();
    TWorkerContext Context;
};
