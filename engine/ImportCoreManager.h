// Copies a storage file, byte for byte, into the Store Room and records it in the index.
#pragma once

#include "CoreManagerExtra.h"
#include "Requests.h"
#include "StorageFormat.h"

class TImportCoreManager final : public TCoreWorker {
public:
    TImportCoreManager(TUiDispatcher& dispatcher, const TImportRequest& request,
                       TWorkerContext context = TWorkerContext::FromShared());
    ~TImportCoreManager() override;

    TImportRequest Params;
    TStorageHeader Header;

protected:
    void Execute() override;

private:
    [[nodiscard]] bool Prepare();
    void Run();
    TWorkerContext Context;
};
