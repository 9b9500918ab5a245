// Lists a folder tree, depth first, into the flat list that the protect worker packs.
#pragma once

#include "CoreManagerExtra.h"

#include <string>

// Totals (read only), Done (always true), the list. Copy what you keep: the worker clears both.
using TEnumCompleteEvent = std::function<void(const TFolderTotals&, bool, const TFileSystem&)>;

class TEnumFolder final : public TEngineWorker {
public:
    explicit TEnumFolder(TUiDispatcher& dispatcher);
    ~TEnumFolder() override;

    // The folder to list; a '/' is appended when missing. Call once before Start().
    void SetRoot(const std::string& path);

    TFolderTotals Totals;
    TFileSystem List;
    std::string Root;
    TEnumCompleteEvent OnComplete;
    std::int64_t Count = 0;

    // Lists on the calling thread and raises OnComplete (tests and tools that need no thread).
    void RunHere() { Execute(); }

protected:
    void Execute() override;

private:
    void EnumerateFolder(const std::string& path, int dirFd);
};
