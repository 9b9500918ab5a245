/*
 * Copies a storage file byte for byte into the Store Room and appends an index record built from
 * its header. Prepare checks that the source is a regular file, the destination is absent, the
 * header reads, the stored name and destination are plain, and the free space covers the header's
 * TotalSize. Run then copies and syncs, optionally deletes the source, and records the file.
 */
#include "ImportCoreManager.h"

#include "CopyHelpers.h"
#include "EngineFiles.h"
#include "SharedState.h"
#include "uConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TImportCoreManager::TImportCoreManager(TUiDispatcher& dispatcher, const TImportRequest& request, TWorkerContext context)
    : TCoreWorker(dispatcher, TWorkerKind::Import), Params(request), Context(std::move(context)) {}

TImportCoreManager::~TImportCoreManager() {
    WaitFor();
    WipeRequest(Params);
    WipeStorageHeader(Header);
}

void TImportCoreManager::Execute() {
    RaiseStatus(WorkerStatus::Started);
    if (!Prepare()) return;
    Run();
}

bool TImportCoreManager::Prepare() {
    const std::string sourcePath = Params.SourcePath.Text();
    const std::string storagePath = Params.StoragePath.Text();
    if (!IsRegularFile(sourcePath)) {
        RaiseStatus(WorkerStatus::ImportFileMissing);
        return false;
    }
    if (PathExists(storagePath)) {
        RaiseStatus(WorkerStatus::StorageExists);
        return false;
    }
    // Space is measured before the header read and passed to CheckFreeSpace through a hook that
    // returns this fixed value; with no FreeSpace hook the value is 0.
    const std::uint64_t avail = Context.Hooks.FreeSpace ? Context.Hooks.FreeSpace(storagePath) : 0;
    bool opened = false;
    if (!ReadStorageHeader(sourcePath, Header, &opened)) {
        // A status is raised here only when the source could not be opened.
        if (!opened) RaiseStatus(WorkerStatus::StorageOpenFailed);
        return false;
    }
    // The name comes from the file being imported: it must name a file directly in the Store Room.
    if (!IsPlainName(Header.StorageFileName.Text()) || !IsPlainTargetPath(storagePath)) {
        RaiseStatus(WorkerStatus::UnsafeStoredPath);
        return false;
    }
    TEngineHooks measured;
    measured.FreeSpace = [avail](const std::string&) { return avail; };
    return CheckFreeSpace(measured, storagePath, Header.TotalSize);
}

void TImportCoreManager::Run() {
    const std::string sourcePath = Params.SourcePath.Text();
    const std::string storagePath = Params.StoragePath.Text();
    TFd source(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!source.Valid() || ::fstat(source.Get(), &st) != 0) {
        RaiseStatus(WorkerStatus::ImportFileOpenFailed);
        return;
    }
    HintSequential(source.Get());
    // O_EXCL with O_NOFOLLOW means nothing that appeared at the destination since Prepare is
    // overwritten or followed.
    TFd target(::open(storagePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!target.Valid()) {
        RaiseStatus(WorkerStatus::StorageCreateFailed);
        return;
    }
    HintSequential(target.Get());
    const std::int64_t size = static_cast<std::int64_t>(st.st_size);
    RaiseStatus(WorkerStatus::Importing);
    const bool copied =
        CopyChunks(source.Get(), target.Get(), size, [&](std::int64_t done) { RaiseProgress(done, size); });
    // The copy and its folder entry must reach the disk before the source may be deleted; on
    // failure the partial copy is unlinked.
    if (!copied || ::fsync(target.Get()) != 0 || !target.Close() || !SyncFolder(ParentFolder(storagePath))) {
        target.Close();
        ::unlink(storagePath.c_str());
        RaiseStatus(WorkerStatus::CopyFailed);
        return;
    }
    source.Close();
    if (Params.DeleteSource) (void)::unlink(sourcePath.c_str());

    TIndexRecord record;
    record.StoragePath = Params.StoragePath;
    record.FolderName = Params.FolderName;
    // The name and lock mode come from the imported file's header, while the path and folder name
    // come from the request.
    record.StorageFileName = Header.StorageFileName;
    record.LockMode = Header.LockMode;
    TConfigDatabase index(Context.ConfigFile);
    if (index.Open()) {
        // The record is flushed only after the append succeeds; failures here do not change the
        // final status.
        if (index.AppendRecord(record)) (void)index.Flush();
        index.Close();
        // The record was built and appended here; the shared one ends cleared, as after a listing.
        if (Context.UpdateSelectedRecord) (void)Deliver([] { Shared().SelectedRecord = TIndexRecord{}; });
    }
    RaiseStatus(WorkerStatus::Imported);
}
