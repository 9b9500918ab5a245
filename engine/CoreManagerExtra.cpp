/*
 * Holds the single status table of the four workers and the lookups over it, the engine hooks
 * behind a lock, the snapshot of shared state a worker takes, and the worker base. A worker runs
 * Execute on a thread of its own. It raises codes and progress through RaiseStatus and
 * RaiseProgress: each stores the value and hands the event to the dispatcher, whose RunBlocking
 * returns only after the handler has run. A worker is either joined by Start and WaitFor, or
 * handed to StartReleased and deletes itself when its run ends.
 */
#include "CoreManagerExtra.h"

#include "EngineFiles.h"
#include "SharedState.h"

#include <sys/stat.h>

#include <array>
#include <mutex>

namespace {

using K = TWorkerKind;
namespace S = WorkerStatus;

// Both texts are shared by the entries of several workers.
constexpr char CopyFailedText[] = "Copy/Write Routine Failed! Will terminate now!";
constexpr char NoSpaceText[] = "Not enough disk space";

// The 49 must equal the entry count (15 protect, 13 unprotect, 10 export, 11 import). More
// initializers fail to compile; fewer would leave value-initialized entries at the end. Each
// (Kind, Code) pair appears once. Unprotect FolderMissing has an empty Text, so DefaultStatusTexts
// falls back to its Meaning.
constexpr std::array<TStatusInfo, 49> Table{{
    // Protect
    {K::Protect, S::FolderMissing, true, "Folder to protect is missing", "the folder to protect does not exist"},
    {K::Protect, S::NotEnoughSpace, true, NoSpaceText, "less than 200 MiB would remain free"},
    {K::Protect, S::StorageMissing, true, "Storage Missing", "the Store Room folder does not exist"},
    {K::Protect, S::StorageExists, true, "Storage File Already exists",
     "a file already exists at the new storage path, or it could not be created"},
    {K::Protect, S::EmptyFolder, true, "Empty Folder Cannot be Protected.", "the folder holds nothing to protect"},
    {K::Protect, S::Started, false, "Intializing Protection Module...", "the run has begun"},
    {K::Protect, S::Protecting, false, "Protecting....", "checks passed, packing begins"},
    {K::Protect, S::Protected, true, "Protected Successfully", "done"},
    {K::Protect, S::EraseStarted, false, "Starting the Secure Erasing Mechanism",
     "storage written and indexed; erasing begins"},
    {K::Protect, S::EraseCompleted, false, "Secure Erease Completed", "erasing finished"},
    {K::Protect, S::MarkerWriteFailed, true, "Error Code : 400023", "writing the marker bytes failed"},
    {K::Protect, S::HeaderWriteFailed, true, "Error Code : 400024", "writing the storage header failed"},
    {K::Protect, S::CopyFailed, true, CopyFailedText,
     "a file could not be read or stored in full, or changed while it was read; the folder is untouched"},
    {K::Protect, S::IndexUpdateFailed, true, "Index Update Failed! The folder was left in place.",
     "the folder could not be recorded in the index; nothing was erased and the storage file was removed"},
    {K::Protect, S::UnsafeStoredPath, true, "Unsafe folder name! Nothing was protected.",
     "the folder's name could not be given back as one plain name; nothing was written"},
    // Unprotect
    {K::Unprotect, S::FileCreationFailed, false, "File Creation Failed",
     "a file of the folder could not be created; the run goes on"},
    {K::Unprotect, S::FolderMissing, true, "", "the destination folder does not exist"},
    {K::Unprotect, S::FolderExists, true, "Folder Already Exists at the specified location",
     "a folder of the stored name already exists in the destination"},
    {K::Unprotect, S::FolderCreateFailed, true, "Cannot create the specified folder",
     "the folder could not be created in the destination"},
    {K::Unprotect, S::NotEnoughSpace, true, NoSpaceText, "less than 200 MiB would remain free"},
    {K::Unprotect, S::StorageMissing, true, "Storage Missing", "the storage file does not exist"},
    {K::Unprotect, S::StorageOpenFailed, true, "Storage Open Failed", "the storage file could not be opened"},
    {K::Unprotect, S::StorageDeleteFailed, true, "Storage Delete Failed",
     "the folder was rebuilt but the storage file could not be deleted"},
    {K::Unprotect, S::Started, false, "Initializing Release Module...", "the run has begun"},
    {K::Unprotect, S::Unlocking, false, "Unlocking....", "checks passed, rebuilding begins"},
    {K::Unprotect, S::Unlocked, true, "Unlocked Successfully", "done"},
    {K::Unprotect, S::CopyFailed, true, CopyFailedText,
     "the storage file is cut short or damaged, or a file could not be written; the storage file stays"},
    {K::Unprotect, S::UnsafeStoredPath, true, "Unsafe path in storage file! Nothing was written outside the folder.",
     "the storage file names a place outside the folder; the storage file stays"},
    // Export
    {K::Export, S::FileCreationFailed, true, "File Creation Failed", "the export file could not be created"},
    {K::Export, S::ExportFileExists, true, "File already exists in the specified folder!",
     "a file already exists at the export path"},
    {K::Export, S::NotEnoughSpace, true, NoSpaceText, "less than 200 MiB would remain free"},
    {K::Export, S::StorageMissing, true, "Storage Missing", "the storage file does not exist"},
    {K::Export, S::StorageOpenFailed, true, "Storage Open Failed", "the storage file could not be opened"},
    {K::Export, S::Started, false, "Initializing Export Routine...", "the run has begun"},
    {K::Export, S::Exporting, false, "Exporting....", "both files open, copying begins"},
    {K::Export, S::Exported, true, "Exported Successfully", "done"},
    {K::Export, S::CopyFailed, true, CopyFailedText, "the copy could not be completed; it was removed"},
    {K::Export, S::UnsafeStoredPath, true, "Unsafe folder name! Nothing was exported.",
     "the export file name is not a plain name"},
    // Import
    {K::Import, S::ImportFileOpenFailed, true, "Import File Open Failed", "the file to import could not be opened"},
    {K::Import, S::ImportFileMissing, true, "Import File not Found!", "the file to import does not exist"},
    {K::Import, S::NotEnoughSpace, true, NoSpaceText, "less than 200 MiB would remain free"},
    {K::Import, S::StorageCreateFailed, true, "Storage Creation failed!",
     "the storage file could not be created in the Store Room"},
    {K::Import, S::StorageExists, true, "Storage File Already exists",
     "a storage file of that name already exists in the Store Room"},
    {K::Import, S::StorageOpenFailed, true, "Storage Open Failed", "the file to import could not be opened"},
    {K::Import, S::Started, false, "Initializing Import Routine...", "the run has begun"},
    {K::Import, S::Importing, false, "Importing...", "both files open, copying begins"},
    {K::Import, S::Imported, true, "Imported Successfully", "done"},
    {K::Import, S::CopyFailed, true, CopyFailedText, "the copy could not be completed; it was removed"},
    {K::Import, S::UnsafeStoredPath, true, "Unsafe storage file name! Nothing was imported.",
     "the storage file name in the file is not a plain name"},
}};

// HooksLock guards the slot. The function-local static is initialized from DefaultEngineHooks on
// first use.
std::mutex HooksLock;
TEngineHooks& HooksSlot() {
    static TEngineHooks hooks = DefaultEngineHooks();
    return hooks;
}

} // namespace

std::span<const TStatusInfo> StatusTable() {
    return Table;
}

// A linear scan that returns the first match. A code the worker never raises, such as (Export, 9),
// gives nullptr.
const TStatusInfo* FindStatus(TWorkerKind kind, TWorkerStatus code) {
    for (const TStatusInfo& info : Table) {
        if (info.Kind == kind && info.Code == code) {
            return &info;
        }
    }
    return nullptr;
}

// Unknown codes and entries with an empty Text both give an empty string; for example, (Unprotect,
// 8) gives "".
std::string StatusText(TWorkerKind kind, TWorkerStatus code) {
    const TStatusInfo* info = FindStatus(kind, code);
    return info == nullptr ? std::string() : std::string(info->Text);
}

// An unknown code counts as not final, so it never ends a run's tracking in RunCoreWorker.
bool IsFinalStatus(TWorkerKind kind, TWorkerStatus code) {
    const TStatusInfo* info = FindStatus(kind, code);
    return info != nullptr && info->Final;
}

TWorkerStatus SuccessStatus(TWorkerKind kind) {
    switch (kind) {
    case TWorkerKind::Protect:
        return WorkerStatus::Protected;
    case TWorkerKind::Unprotect:
        return WorkerStatus::Unlocked;
    case TWorkerKind::Export:
        return WorkerStatus::Exported;
    case TWorkerKind::Import:
        return WorkerStatus::Imported;
    }
    // Reached only for a value outside the four kinds. No entry in the table has code 0.
    return 0;
}

// Worked example: a regular file with mode 0100444 named ".x" gives ReadOnly|Hidden|Archive =
// 0x23, and a writable regular file "a" gives 0x20. A writable item that is neither a folder nor a
// regular file and has no leading dot ends at 0, which becomes AttrNormal (0x80).
std::uint32_t AttributesFromMode(std::uint32_t mode, std::string_view name) {
    std::uint32_t attributes = 0;
    if (S_ISDIR(mode)) attributes |= AttrDirectory;
    if ((mode & S_IWUSR) == 0) attributes |= AttrReadOnly;
    if (!name.empty() && name.front() == '.') attributes |= AttrHidden;
    if (S_ISREG(mode)) attributes |= AttrArchive;
    if (attributes == 0) attributes = AttrNormal;
    return attributes;
}

void SetEngineHooks(TEngineHooks hooks) {
    // The lock is held only for the assignment. Workers copy the hooks out, so they call them
    // without holding the lock.
    std::lock_guard lock(HooksLock);
    HooksSlot() = std::move(hooks);
}

TEngineHooks CurrentEngineHooks() {
    std::lock_guard lock(HooksLock);
    // Returns a copy, so a later SetEngineHooks does not change the hooks a running worker already
    // holds.
    return HooksSlot();
}

// Takes one snapshot on the building thread, so the run never reads shared state later.
// UpdateSelectedRecord keeps its default of true.
TWorkerContext TWorkerContext::FromShared() {
    const TSharedState& s = Shared();
    TWorkerContext context;
    context.StoreRoom = s.Settings.StoreRoom.Text();
    context.TargetFolderName = s.TargetFolderName;
    context.NewStorageName = s.NewStorageName;
    context.ConfigFile = ConfigFilePath();
    context.SelectedRecordNo = s.SelectedRecordNo;
    context.Hooks = CurrentEngineHooks();
    return context;
}

// --- worker base -------------------------------------------------------------------------------

TEngineWorker::TEngineWorker(TUiDispatcher& dispatcher) : Dispatcher(dispatcher) {}

TEngineWorker::~TEngineWorker() {
    // Joining here keeps the thread from outliving the object it runs Execute on.
    WaitFor();
}

bool TEngineWorker::Start() {
    if (Started) {
        return false;
    }
    // Started is set before the thread is made, so a second Start returns false even when the
    // first one failed to create a thread.
    Started = true;
    try {
        Thread = std::thread([this] {
            try {
                // An exception out of Execute is swallowed. The run then ends without a final
                // code, and RunCoreWorker returns 0 for it.
                Execute();
            } catch (...) {
                // An unexpected error ends the run without a code.
            }
        });
    } catch (...) {
        return false;
    }
    return true;
}

void TEngineWorker::WaitFor() {
    // The joinable check makes repeated calls harmless. The id check skips a join from the
    // worker's own thread, which would throw.
    if (Thread.joinable() && Thread.get_id() != std::this_thread::get_id()) {
        Thread.join();
    }
}

// The thread lambda owns the worker and deletes it after Execute. release() runs only once the
// thread exists, so if creating the thread throws, the unique_ptr still deletes the worker. The
// worker's own Thread member stays empty, so its destructor has nothing to join.
bool TEngineWorker::StartReleased(std::unique_ptr<TEngineWorker> worker) {
    if (!worker || worker->Started) {
        return false;
    }
    worker->Started = true;
    TEngineWorker* raw = worker.get();
    try {
        std::thread thread([raw] {
            try {
                raw->Execute();
            } catch (...) {
            }
            delete raw;
        });
        worker.release();
        thread.detach();
    } catch (...) {
        return false;
    }
    return true;
}

bool TEngineWorker::Deliver(const std::function<void()>& handler) {
    return Dispatcher.RunBlocking(handler);
}

TCoreWorker::TCoreWorker(TUiDispatcher& dispatcher, TWorkerKind kind) : TEngineWorker(dispatcher), Kind(kind) {}

void TCoreWorker::RaiseStatus(TWorkerStatus code) {
    // Status is stored first and the handler reads the field. Because Deliver waits for the
    // handler, the worker cannot change Status before the handler has seen this code.
    Status = code;
    if (OnStatus) {
        (void)Deliver([this] { OnStatus(Status); });
    }
}

void TCoreWorker::RaiseProgress(std::int64_t done, std::int64_t total) {
    // Same order as RaiseStatus: the percent is stored, then delivered while the worker waits.
    Progress = PercentDone(done, total);
    if (OnProgress) {
        (void)Deliver([this] { OnProgress(Progress); });
    }
}

bool TCoreWorker::CheckFreeSpace(const TEngineHooks& hooks, const std::string& path, std::int64_t needed) {
    // With no FreeSpace hook, avail is 0, so left is -needed and the check fails even for needed
    // 0.
    std::uint64_t avail = hooks.FreeSpace ? hooks.FreeSpace(path) : 0;
    // Clamping to INT64_MAX keeps the signed cast below from turning a huge value negative.
    if (avail > static_cast<std::uint64_t>(INT64_MAX)) avail = static_cast<std::uint64_t>(INT64_MAX);
    FreeSpace = static_cast<std::int64_t>(avail);
    // Saturating, so a crafted huge size cannot wrap round into "enough".
    std::int64_t left = 0;
    if (__builtin_sub_overflow(FreeSpace, needed, &left)) {
        // FreeSpace is never negative, so overflow happens only for a hugely negative needed; left
        // then saturates to INT64_MAX and the check passes.
        left = needed > 0 ? INT64_MIN : INT64_MAX;
    }
    // Worked example: 1073741824 bytes free with 943718400 needed leaves 130023424, which is below
    // the 209715200 reserve, so code 15 is raised.
    if (left < FreeSpaceReserve) {
        RaiseStatus(WorkerStatus::NotEnoughSpace);
        return false;
    }
    return true;
}

std::int32_t PercentDone(std::int64_t done, std::int64_t total) {
    if (total <= 0) return 0;
    // done × 100 cannot overflow for any real size; guard anyway with 128-bit arithmetic.
    const __int128 percent = static_cast<__int128>(done) * 100 / total;
    // Truncates: done 1 of total 3 gives 33, and 512 of 2048 gives 25. It is not clamped, so done
    // above total gives more than 100.
    return static_cast<std::int32_t>(percent);
}
