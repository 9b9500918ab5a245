/*
 * Runs the unprotect job on a TCoreWorker. Execute calls Prepare, which checks the storage file,
 * the destination and free space and reads the decrypted header into Header. It then calls Run,
 * which rebuilds the stored folder inside the destination from the body's entries. Faults are
 * reported as RaiseStatus codes. The storage file is deleted only once every entry was written and
 * the new folder was synced, and after that its index record is removed.
 */
#include "UnprotectCoreManager.h"

#include "EngineFiles.h"
#include "IndexHelpers.h"
#include "SharedState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {
// Files of at least eight chunks are written through TOutBuffer; smaller ones are written with
// WriteFull, chunk by chunk.
constexpr std::int64_t LargeFileSize = 8 * static_cast<std::int64_t>(ChunkSize);
}

TUnProtectCoreManager::TUnProtectCoreManager(TUiDispatcher& dispatcher, const TCoreRequest& request,
                                             TWorkerContext context)
    : TCoreWorker(dispatcher, TWorkerKind::Unprotect), Params(request), Context(std::move(context)) {}

TUnProtectCoreManager::~TUnProtectCoreManager() {
    // Header holds the Password and the content passphrase, so it and the last entry are
    // overwritten before the object goes.
    WaitFor();
    WipeRequest(Params);
    StartOffset = 0;
    WipeStorageHeader(Header);
    WipeBuffer(&Entry, sizeof Entry);
}

void TUnProtectCoreManager::Execute() {
    RaiseStatus(WorkerStatus::Started);
    if (!Prepare()) return;
    RaiseStatus(WorkerStatus::Unlocking);
    Run();
}

bool TUnProtectCoreManager::Prepare() {
    const std::string storagePath = Params.StoragePath.Text();
    const std::string destination = WithoutTrailingSlash(Params.FolderPath.Text());
    if (!IsRegularFile(storagePath)) {
        RaiseStatus(WorkerStatus::StorageMissing);
        return false;
    }
    if (destination.empty() || !IsRealFolder(destination)) {
        RaiseStatus(WorkerStatus::FolderMissing);
        return false;
    }
    // Free space is measured before the header is read; without a FreeSpace hook the figure is 0.
    const std::uint64_t avail = Context.Hooks.FreeSpace ? Context.Hooks.FreeSpace(destination) : 0;
    bool opened = false;
    if (!ReadStorageHeader(storagePath, Header, &opened)) {
        if (!opened) RaiseStatus(WorkerStatus::StorageOpenFailed);
        return false; // shorter than a header: ends without a code
    }
    TEngineHooks measured;
    // CheckFreeSpace is given a hook that returns the figure already measured, and it is held
    // against Header.TotalSize.
    measured.FreeSpace = [avail](const std::string&) { return avail; };
    return CheckFreeSpace(measured, destination, Header.TotalSize);
}

void TUnProtectCoreManager::Run() {
    const std::string storagePath = Params.StoragePath.Text();
    const std::string destination = WithoutTrailingSlash(Params.FolderPath.Text());
    const std::string folderName = Header.FolderName.Text();
    // The stored name becomes one folder directly in the destination, nothing else.
    if (!IsPlainName(folderName)) {
        RaiseStatus(WorkerStatus::UnsafeStoredPath);
        return;
    }
    // With destination "/" the target becomes "/name" rather than "//name".
    const std::string target = (destination == "/" ? std::string() : destination) + "/" + folderName;
    if (PathExists(target)) {
        RaiseStatus(WorkerStatus::FolderExists);
        return;
    }
    // mkdir also fails when the folder appeared after the PathExists test, so an existing folder
    // is never written into.
    if (::mkdir(target.c_str(), 0700) != 0) {
        RaiseStatus(WorkerStatus::FolderCreateFailed);
        return;
    }
    // O_NOFOLLOW refuses a target that is a symbolic link. Every entry is then made relative to
    // this descriptor through OpenBeneath and MakeFolderBeneath.
    TFd targetFd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    TBodyReader body;
    if (!targetFd.Valid() || !body.Open(storagePath, Header)) {
        targetFd.Close();
        (void)::rmdir(target.c_str()); // still empty: nothing of it to keep
        RaiseStatus(WorkerStatus::StorageOpenFailed);
        return;
    }

    std::vector<std::pair<std::string, std::uint32_t>> folderModes;
    const std::int64_t expected = StoredEntryCount(Header);
    std::int64_t done = 0;
    std::string relative;
    // An entry that could not be written back keeps the storage file: it is the only copy.
    bool incomplete = expected < 0;
    for (std::int64_t n = 0; n < expected; ++n) {
        const TBodyReader::TNext next = body.Next(Entry);
        if (next == TBodyReader::TNext::End) break; // entries skipped when it was made
        if (next != TBodyReader::TNext::Entry) {
            // A return inside the loop leaves both the partly rebuilt folder and the storage file
            // in place.
            RaiseStatus(WorkerStatus::CopyFailed);
            return;
        }
        if (!SafeRelativePath(Entry.RelativePath.Text(), relative)) {
            RaiseStatus(WorkerStatus::UnsafeStoredPath);
            return;
        }
        if (Entry.IsDirectory) {
            // Created writable; its own mode is set once everything inside it is written.
            if (MakeFolderBeneath(targetFd.Get(), relative, 0700)) {
                folderModes.emplace_back(relative, EntryRestoreMode(Entry));
            } else {
                incomplete = true;
            }
            continue;
        }
        TFd file(OpenBeneath(targetFd.Get(), relative, O_WRONLY | O_CREAT | O_TRUNC, 0600));
        if (!file.Valid()) {
            // For a non-empty file the first chunk then finds no valid file, and the run ends with
            // CopyFailed. An empty file only marks the run incomplete.
            incomplete = true;
            RaiseStatus(WorkerStatus::FileCreationFailed);
        } else {
            HintSequential(file.Get());
        }
        std::int64_t remaining = Entry.Size;
        // Large files go through the overlapping, direct writer; small ones are written at once.
        std::optional<TOutBuffer> out;
        if (file.Valid() && remaining >= LargeFileSize) {
            try {
                out.emplace(file.Get());
            } catch (...) {
                // Written directly instead.
            }
        }
        while (remaining > 0) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(ChunkSize, remaining));
            const std::uint8_t* data = body.Content(chunk);
            // With the writer, the chunk is copied into the room Reserve hands out and then passed
            // on by Commit. Without it, WriteFull writes the chunk straight to the file.
            std::uint8_t* slot = out ? out->Reserve(chunk) : nullptr;
            const bool written =
                data != nullptr && file.Valid() && (out ? slot != nullptr : WriteFull(file.Get(), data, chunk));
            if (!written) {
                out.reset();
                RaiseStatus(WorkerStatus::CopyFailed);
                return;
            }
            if (slot != nullptr) {
                std::memcpy(slot, data, chunk);
                out->Commit(chunk);
            }
            remaining -= static_cast<std::int64_t>(chunk);
            done += static_cast<std::int64_t>(chunk);
            // Progress counts content bytes only. For example, 400 bytes written of a TotalSize of
            // 1000 reports 400 of 1000.
            RaiseProgress(done, Header.TotalSize);
        }
        // Flush writes what is still buffered, and a failure there counts as a copy failure like
        // any other.
        if (out && !out->Flush()) {
            out.reset();
            RaiseStatus(WorkerStatus::CopyFailed);
            return;
        }
        out.reset();
        // The file was created 0600 and gets its stored mode only after its content is written. A
        // failed close stops the run as well.
        if (file.Valid()) {
            (void)::fchmod(file.Get(), EntryRestoreMode(Entry));
            if (!file.Close()) {
                RaiseStatus(WorkerStatus::CopyFailed);
                return;
            }
        }
    }
    WipeBuffer(&Entry, sizeof Entry);
    // More body than the header counts: what follows was never restored.
    if (body.Remaining() != 0) incomplete = true;
    body.Close();
    // Innermost first, so a folder made read-only no longer needs to be written to.
    for (auto it = folderModes.rbegin(); it != folderModes.rend(); ++it) {
        TFd fd(OpenBeneath(targetFd.Get(), it->first, O_RDONLY | O_DIRECTORY, 0));
        if (fd.Valid()) (void)::fchmod(fd.Get(), it->second);
    }
    // Any entry that was not restored keeps the storage file, since it is still the only whole
    // copy.
    if (incomplete) {
        RaiseStatus(WorkerStatus::CopyFailed);
        return;
    }
    // The rebuilt folder is on the disk before its only other copy goes.
    if (::syncfs(targetFd.Get()) != 0 || !SyncFolder(destination)) {
        RaiseStatus(WorkerStatus::StorageDeleteFailed);
        return;
    }
    targetFd.Close();
    // Past this point the rebuilt folder is the only copy; a failed unlink leaves both the folder
    // and the storage file.
    if (::unlink(storagePath.c_str()) != 0) {
        RaiseStatus(WorkerStatus::StorageDeleteFailed);
        return;
    }
    (void)SyncFolder(ParentFolder(storagePath));
    (void)DeleteIndexRecordOf(Context.ConfigFile, Context.SelectedRecordNo, storagePath);
    // The shared selection is reset through Deliver, and only when the context asks for it.
    if (Context.UpdateSelectedRecord) (void)Deliver([] { Shared().SelectedRecord = TIndexRecord{}; });
    RaiseStatus(WorkerStatus::Unlocked);
}
