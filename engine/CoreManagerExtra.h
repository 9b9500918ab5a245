// Types the workers share with whoever runs them: the dispatcher, the status codes and their
// texts, the folder listing, the values a worker copies when it is built, and the worker base.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Hands a worker's event to the user-interface thread: runs the handler there and returns only
// when it has run. False when the handler was not run (its window is gone); the event is dropped.
class TUiDispatcher {
public:
    virtual ~TUiDispatcher() = default;
    virtual bool RunBlocking(const std::function<void()>& handler) = 0;
};

// For the command line and the tests: runs the handler at once on the calling thread.
class TInlineDispatcher final : public TUiDispatcher {
public:
    bool RunBlocking(const std::function<void()>& handler) override {
        handler();
        return true;
    }
};

// ---------------------------------------------------------------------------------------------
// Status codes

using TWorkerStatus = std::int32_t;

namespace WorkerStatus {
inline constexpr TWorkerStatus FileCreationFailed = 2;   // unprotect: goes on; export: final
inline constexpr TWorkerStatus ImportFileOpenFailed = 3; // import
inline constexpr TWorkerStatus ExportFileExists = 5;     // export
inline constexpr TWorkerStatus ImportFileMissing = 6;    // import
inline constexpr TWorkerStatus FolderMissing = 8;        // protect: the folder; unprotect: the destination
inline constexpr TWorkerStatus FolderExists = 9;         // unprotect
inline constexpr TWorkerStatus FolderCreateFailed = 10;  // unprotect
inline constexpr TWorkerStatus NotEnoughSpace = 15;      // all four
inline constexpr TWorkerStatus StorageCreateFailed = 21; // import
inline constexpr TWorkerStatus StorageMissing = 28;      // protect: the Store Room; others: the storage file
inline constexpr TWorkerStatus StorageExists = 29;       // protect, import
inline constexpr TWorkerStatus StorageOpenFailed = 30;   // unprotect, export, import
inline constexpr TWorkerStatus StorageDeleteFailed = 31; // unprotect
inline constexpr TWorkerStatus EmptyFolder = 34;         // protect
inline constexpr TWorkerStatus Started = 35;             // all four
inline constexpr TWorkerStatus Protecting = 36;
inline constexpr TWorkerStatus Protected = 37;
inline constexpr TWorkerStatus Unlocking = 38;
inline constexpr TWorkerStatus Unlocked = 39;
inline constexpr TWorkerStatus Exporting = 41;
inline constexpr TWorkerStatus Exported = 42;
inline constexpr TWorkerStatus Importing = 43;
inline constexpr TWorkerStatus Imported = 44;
inline constexpr TWorkerStatus EraseStarted = 50;
inline constexpr TWorkerStatus EraseCompleted = 52;
inline constexpr TWorkerStatus MarkerWriteFailed = 53;
inline constexpr TWorkerStatus HeaderWriteFailed = 54;
inline constexpr TWorkerStatus CopyFailed = 55;
// The folder could not be recorded in the index: it was not erased and the new storage file removed.
inline constexpr TWorkerStatus IndexUpdateFailed = 56;
// A name or path in the storage file or request would leave the folder it belongs in: refused.
inline constexpr TWorkerStatus UnsafeStoredPath = 57;
} // namespace WorkerStatus

enum class TWorkerKind : std::uint8_t { Protect, Unprotect, Export, Import };

struct TStatusInfo {
    TWorkerKind Kind;
    TWorkerStatus Code;
    bool Final;
    const char* Text;    // what the worker's dialog shows; empty when it shows nothing
    const char* Meaning; // plain description, for tools that explain a code
};

// The one table of codes: every code each worker can raise, with its text.
std::span<const TStatusInfo> StatusTable();
// The entry of a code for a worker, or nullptr when that worker never raises it.
const TStatusInfo* FindStatus(TWorkerKind kind, TWorkerStatus code);
// The dialog text of a code (empty when there is none or the code is unknown).
std::string StatusText(TWorkerKind kind, TWorkerStatus code);
// Whether the code ends that worker's run.
bool IsFinalStatus(TWorkerKind kind, TWorkerStatus code);
// The success code of a worker (37, 39, 42, 44).
TWorkerStatus SuccessStatus(TWorkerKind kind);

// ---------------------------------------------------------------------------------------------
// The listing of a folder tree

// Attribute bits carried in the listing and the storage file.
inline constexpr std::uint32_t AttrReadOnly = 0x01;
inline constexpr std::uint32_t AttrHidden = 0x02;
inline constexpr std::uint32_t AttrDirectory = 0x10;
inline constexpr std::uint32_t AttrArchive = 0x20;
inline constexpr std::uint32_t AttrNormal = 0x80;

struct _TFileSystem {
    std::string Name;     // own name
    std::string FullPath; // root + path below it + name; a folder's ends with '/'
    std::uint32_t Attributes = 0;
    std::int64_t Size = 0; // 0 for a folder
    bool IsDirectory = false;
    bool Processed = false; // set once the entry is in the storage file
    std::uint32_t Mode = 0; // POSIX permission bits (07777) as listed
};
using TFileSystem = std::vector<_TFileSystem>;

struct TFolderTotals {
    std::int64_t Folders = 0;
    std::int64_t Files = 0;
    std::int64_t TotalSize = 0;
    bool operator==(const TFolderTotals&) const = default;
};

// Files the protect worker leaves in place when it erases.
struct _TNoDelList {
    std::string Path;
};
using TNoDelList = std::vector<_TNoDelList>;

// Attribute bits of a listed item, from its mode and name.
std::uint32_t AttributesFromMode(std::uint32_t mode, std::string_view name);

// ---------------------------------------------------------------------------------------------
// What a worker reads from outside, copied when it is built

// Seams for the two outside queries whose answers tests must control.
struct TEngineHooks {
    // Bytes available to the caller on the file system that holds path; 0 when unknown.
    std::function<std::uint64_t(const std::string& path)> FreeSpace;
    // The content passphrase of new storage files (the identity digest of the first disk).
    std::function<std::string()> ContentPassphrase;
};
// The system's answers.
TEngineHooks DefaultEngineHooks();
// The hooks new workers copy. Set them on the user-interface thread (tests), never during a run.
void SetEngineHooks(TEngineHooks hooks);
TEngineHooks CurrentEngineHooks();

// The shared values a worker reads, taken once on the thread that builds it.
struct TWorkerContext {
    std::string StoreRoom;
    std::string TargetFolderName; // header FolderName of a new storage file
    std::string NewStorageName;   // header StorageFileName of a new storage file
    std::string ConfigFile;       // config.adb that holds the index
    std::int32_t SelectedRecordNo = 0;
    TEngineHooks Hooks;
    // Whether the worker hands the index record it builds or clears to Shared().SelectedRecord
    // (through the dispatcher).
    bool UpdateSelectedRecord = true;

    // From the process's shared state and the current hooks.
    static TWorkerContext FromShared();
};

// ---------------------------------------------------------------------------------------------
// Workers

using TStatusEvent = std::function<void(TWorkerStatus)>;
using TProgressEvent = std::function<void(std::int32_t)>;
using TSkippedEvent = std::function<void(const std::vector<std::string>&)>;

// One run on a thread of its own. Build it, assign the events, then either Start() and WaitFor()
// (the command line, tests), or hand it to StartAndRelease(), after which it deletes itself when
// its run ends (the windows, which learn the end from the final event).
class TEngineWorker {
public:
    explicit TEngineWorker(TUiDispatcher& dispatcher);
    virtual ~TEngineWorker(); // waits for a started run
    TEngineWorker(const TEngineWorker&) = delete;
    TEngineWorker& operator=(const TEngineWorker&) = delete;

    // Starts the run; false when it was started before or no thread could be made.
    [[nodiscard]] bool Start();
    // Waits until the run has ended. Never call it from an event handler.
    void WaitFor();

    template <typename TWorker> static bool StartAndRelease(std::unique_ptr<TWorker> worker) {
        return StartReleased(std::unique_ptr<TEngineWorker>(worker.release()));
    }

protected:
    virtual void Execute() = 0;
    // Runs the handler through the dispatcher; false when it did not run.
    bool Deliver(const std::function<void()>& handler);
    TUiDispatcher& Dispatcher;

private:
    static bool StartReleased(std::unique_ptr<TEngineWorker> worker);
    std::thread Thread;
    bool Started = false;
};

// The four storage workers: status and progress as fields and events.
class TCoreWorker : public TEngineWorker {
public:
    TCoreWorker(TUiDispatcher& dispatcher, TWorkerKind kind);

    TWorkerStatus Status = 0;
    TStatusEvent OnStatus;
    std::int32_t Progress = 0;
    TProgressEvent OnProgress;

    const TWorkerKind Kind;
    // Bytes available where the worker writes, measured before it starts.
    std::int64_t FreeSpace = 0;

    // Runs the whole run on the calling thread (tests and tools that need no thread).
    void RunHere() { Execute(); }

protected:
    void RaiseStatus(TWorkerStatus code);
    void RaiseProgress(std::int64_t done, std::int64_t total);
    // The free-space rule: true when there is room; otherwise raises 15.
    [[nodiscard]] bool CheckFreeSpace(const TEngineHooks& hooks, const std::string& path, std::int64_t needed);
};

// Room that must remain on a drive after a run: 200 MiB.
inline constexpr std::int64_t FreeSpaceReserve = 209'715'200;

// (done × 100) div total; 0 when total is not positive.
std::int32_t PercentDone(std::int64_t done, std::int64_t total);
