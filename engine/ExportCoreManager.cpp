/*
 * Copies a storage file byte for byte to a new target path, and on request deletes the original
 * and its index record. Execute runs Prepare and then Run, and any failure raises one status and
 * stops. Prepare checks that the target is plain and absent, the source is a regular file with a
 * readable header, and the free space covers the header's TotalSize.
 */
#include "ExportCoreManager.h"

#include "CopyHelpers.h"
#include "EngineFiles.h"
#include "IndexHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TExportCoreManager::TExportCoreManager(TUiDispatcher& dispatcher, const TExportRequest& request, TWorkerContext context)
    : TCoreWorker(dispatcher, TWorkerKind::Export), Params(request), Context(std::move(context)) {}

TExportCoreManager::~TExportCoreManager() {
    WaitFor();
    WipeRequest(Params);
    WipeStorageHeader(Header);
}

void TExportCoreManager::Execute() {
    RaiseStatus(WorkerStatus::Started);
    if (!Prepare()) return;
    Run();
}

bool TExportCoreManager::Prepare() {
    const std::string targetPath = Params.TargetPath.Text();
    const std::string storagePath = Params.StoragePath.Text();
    // The file is named after the folder: that name must not lead anywhere else.
    if (!IsPlainTargetPath(targetPath)) {
        RaiseStatus(WorkerStatus::UnsafeStoredPath);
        return false;
    }
    if (PathExists(targetPath)) {
        RaiseStatus(WorkerStatus::ExportFileExists);
        return false;
    }
    if (!IsRegularFile(storagePath)) {
        RaiseStatus(WorkerStatus::StorageMissing);
        return false;
    }
    // Free space is measured before the header is read and passed to CheckFreeSpace through a hook
    // that returns this fixed value; with no FreeSpace hook the value is 0.
    const std::uint64_t avail = Context.Hooks.FreeSpace ? Context.Hooks.FreeSpace(targetPath) : 0;
    bool opened = false;
    if (!ReadStorageHeader(storagePath, Header, &opened)) {
        // A status is raised here only when the file could not be opened at all.
        if (!opened) RaiseStatus(WorkerStatus::StorageOpenFailed);
        return false;
    }
    TEngineHooks measured;
    measured.FreeSpace = [avail](const std::string&) { return avail; };
    return CheckFreeSpace(measured, targetPath, Header.TotalSize);
}

void TExportCoreManager::Run() {
    const std::string targetPath = Params.TargetPath.Text();
    const std::string storagePath = Params.StoragePath.Text();
    TFd source(::open(storagePath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!source.Valid() || ::fstat(source.Get(), &st) != 0) {
        RaiseStatus(WorkerStatus::StorageOpenFailed);
        return;
    }
    HintSequential(source.Get());
    // O_EXCL with O_NOFOLLOW means nothing that appeared at the target since Prepare, a link
    // included, is overwritten or followed.
    TFd target(::open(targetPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!target.Valid()) {
        RaiseStatus(WorkerStatus::FileCreationFailed);
        return;
    }
    HintSequential(target.Get());
    const std::int64_t size = static_cast<std::int64_t>(st.st_size);
    RaiseStatus(WorkerStatus::Exporting);
    const bool copied =
        CopyChunks(source.Get(), target.Get(), size, [&](std::int64_t done) { RaiseProgress(done, size); });
    // The copy is on the disk before the original may go.
    if (!copied || ::fsync(target.Get()) != 0 || !target.Close() || !SyncFolder(ParentFolder(targetPath))) {
        // Closed before the partial copy is unlinked, whichever step failed.
        target.Close();
        ::unlink(targetPath.c_str());
        RaiseStatus(WorkerStatus::CopyFailed);
        return;
    }
    source.Close();
    // The results of both deletions are ignored, and Exported is raised either way.
    if (Params.DeleteAfter) {
        (void)::unlink(storagePath.c_str());
        (void)DeleteIndexRecordOf(Context.ConfigFile, Context.SelectedRecordNo, storagePath);
    }
    RaiseStatus(WorkerStatus::Exported);
}
