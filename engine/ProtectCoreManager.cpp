#include "ProtectCoreManager.h"

#include "EngineFiles.h"
#include "ProductConfig.h"
#include "RecordCipher.h"
#include "SharedState.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <random>

namespace {

std::int64_t ModifiedNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// A key for the body when the disk identity cannot be had: it is stored in the header either way.
std::string RandomContentPassphrase() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex.push_back(Digits[b >> 4]);
        hex.push_back(Digits[b & 0x0f]);
    }
    WipeBuffer(bytes.data(), bytes.size());
    return hex;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TProtectCoreManager::TProtectCoreManager(TUiDispatcher& dispatcher, const TCoreRequest& request, TFileSystem list,
                                         const TFolderTotals& totals, TWorkerContext context)
    : TCoreWorker(dispatcher, TWorkerKind::Protect), List(std::move(list)), Totals(totals), Params(request),
      Context(std::move(context)) {}

TProtectCoreManager::~TProtectCoreManager() {
    WaitFor();
    List.clear();
    Totals = {};
    WipeRequest(Params);
    WipeStorageHeader(Header);
    WipeBuffer(&Entry, sizeof Entry);
    SkippedFiles.clear();
    NoDelete.clear();
    Packed.clear();
}

void TProtectCoreManager::Execute() {
    RaiseStatus(WorkerStatus::Started);
    if (!Prepare()) return;
    RaiseStatus(WorkerStatus::Protecting);
    Run();
}

bool TProtectCoreManager::Prepare() {
    // The stored folder name is all an unlock, export or import has to go by: one that none of
    // them would accept would lock the folder away for good.
    if (!IsPlainName(Context.TargetFolderName)) {
        RaiseStatus(WorkerStatus::UnsafeStoredPath);
        return false;
    }
    const std::string folder = WithoutTrailingSlash(Params.FolderPath.Text());
    if (folder.empty() || !IsRealFolder(folder)) {
        RaiseStatus(WorkerStatus::FolderMissing);
        return false;
    }
    if (Context.StoreRoom.empty() || !IsRealFolder(Context.StoreRoom)) {
        RaiseStatus(WorkerStatus::StorageMissing);
        return false;
    }
    if (PathExists(Params.StoragePath.Text())) {
        RaiseStatus(WorkerStatus::StorageExists);
        return false;
    }
    if (!CheckFreeSpace(Context.Hooks, folder, Totals.TotalSize)) return false;
    if (List.empty()) {
        RaiseStatus(WorkerStatus::EmptyFolder);
        return false;
    }
    return true;
}

void TProtectCoreManager::HandOverRecord(const TIndexRecord& record) {
    if (!Context.UpdateSelectedRecord) return;
    (void)Deliver([&record] { Shared().SelectedRecord = record; });
}

void TProtectCoreManager::Skip(const std::string& path) {
    SkippedFiles.push_back(path);
    NoDelete.push_back({path});
    HasSkipped = true;
}

void TProtectCoreManager::Run() {
    HandOverRecord(TIndexRecord{});
    const std::string folder = WithoutTrailingSlash(Params.FolderPath.Text());
    const std::string storagePath = Params.StoragePath.Text();

    Header = TStorageHeader{};
    Header.Signature.Assign(StorageSignature);
    Header.Marker.Assign(StorageMarkerText);
    Header.Version.Assign(StorageVersion);
    Header.UserID = Params.UserID;
    Header.Password = Params.Password;
    Header.SecurityID = Params.SecurityID;
    Header.SmartID = Params.SmartID;
    Header.LockMode = Params.LockMode;
    Header.StorageFileName.Assign(Context.NewStorageName);
    Header.TotalSize = Totals.TotalSize;
    Header.FolderCount = Totals.Folders;
    Header.FileCount = Totals.Files;
    Header.FolderName.Assign(Context.TargetFolderName);
    Header.FirstEntryOffset = StartOffset;
    Header.EntryHeaderSize = static_cast<std::int64_t>(EntryHeaderSize);
    std::string key = Context.Hooks.ContentPassphrase ? Context.Hooks.ContentPassphrase() : std::string();
    if (key.empty()) key = RandomContentPassphrase();
    Header.ContentPassphrase.Assign(key);

    std::array<std::uint8_t, StorageHeaderSize> sealed{};
    TKeyStream stream;
    const bool keyed = EncryptStorageHeader(Header, sealed) && stream.Start(key);
    WipeString(key);

    // Created, never replaced: the check in Prepare could have been overtaken.
    TFd file(::open(storagePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.Valid() || !keyed) {
        if (file.Valid()) {
            file.Close();
            ::unlink(storagePath.c_str());
        }
        WipeBuffer(sealed.data(), sealed.size());
        RaiseStatus(WorkerStatus::StorageExists);
        return;
    }
    HintSequential(file.Get());
    std::optional<TOutBuffer> out;
    // Every failure from here leaves no partial storage file behind.
    auto fail = [&](TWorkerStatus code) {
        out.reset(); // its writer is done with the file
        stream.Stop();
        file.Close();
        ::unlink(storagePath.c_str());
        WipeBuffer(sealed.data(), sealed.size());
        RaiseStatus(code);
    };
    if (!WriteFull(file.Get(), StorageMarker, sizeof StorageMarker)) return fail(WorkerStatus::MarkerWriteFailed);
    if (!WriteFull(file.Get(), sealed.data(), sealed.size())) return fail(WorkerStatus::HeaderWriteFailed);
    WipeBuffer(sealed.data(), sealed.size());

    Packed.assign(List.size(), TPacked{});
    try {
        out.emplace(file.Get());
    } catch (...) {
        return fail(WorkerStatus::CopyFailed); // no memory or thread for the writer
    }
    std::int64_t position = StartOffset;
    std::int64_t done = 0;
    const std::string prefix = folder + "/";
    for (std::size_t i = 0; i < List.size(); ++i) {
        _TFileSystem& item = List[i];
        item.Processed = false;
        // The stored path: below the folder, '\' separated, whole within its 256 bytes. A name
        // holding '\' or a path that would be cut could not come back as it was: left in place.
        std::string relative;
        bool storable = StartsWith(item.FullPath, prefix);
        if (storable) {
            relative = item.FullPath.substr(folder.size());
            storable = relative.size() <= 256 && relative.find('\\') == std::string::npos;
            std::replace(relative.begin(), relative.end(), '/', StoredSeparator);
        }
        if (!storable) {
            if (!item.IsDirectory) Skip(item.FullPath);
            continue;
        }
        TFd source;
        struct stat opened {};
        if (!item.IsDirectory) {
            // Only a regular file of the listed size: anything else may have been swapped in.
            source = TFd(::open(item.FullPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (!source.Valid() || ::fstat(source.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
                static_cast<std::int64_t>(opened.st_size) != item.Size) {
                Skip(item.FullPath);
                continue;
            }
            HintSequential(source.Get());
        }
        position += static_cast<std::int64_t>(EntryHeaderSize);
        Entry = TEntryHeader{};
        Entry.IsDirectory = item.IsDirectory;
        Entry.Name.Assign(item.Name);
        Entry.RelativePath.Assign(relative);
        Entry.ModeBits = EntryModePresent | (item.Mode & EntryModeMask);
        Entry.Attributes = item.Attributes;
        Entry.Size = item.IsDirectory ? -1 : item.Size;
        Entry.Position = position;
        std::uint8_t* slot = out->Reserve(EntryHeaderSize);
        if (slot == nullptr) return fail(WorkerStatus::CopyFailed);
        EncodeEntryHeader(Entry, std::span<std::uint8_t, EntryHeaderSize>(slot, EntryHeaderSize));
        stream.Crypt(slot, EntryHeaderSize);
        out->Commit(EntryHeaderSize);
        if (!item.IsDirectory) {
            std::int64_t remaining = item.Size;
            while (remaining > 0) {
                const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(ChunkSize, remaining));
                std::uint8_t* data = out->Reserve(chunk);
                if (data == nullptr || ReadFull(source.Get(), data, chunk) != static_cast<std::int64_t>(chunk)) {
                    return fail(WorkerStatus::CopyFailed);
                }
                stream.Crypt(data, chunk);
                out->Commit(chunk);
                remaining -= static_cast<std::int64_t>(chunk);
                done += static_cast<std::int64_t>(chunk);
                RaiseProgress(done, Totals.TotalSize);
            }
            // A file that grew while it was read would be stored cut short.
            std::uint8_t probe = 0;
            struct stat after {};
            if (ReadFull(source.Get(), &probe, 1) != 0 || ::fstat(source.Get(), &after) != 0 ||
                after.st_size != opened.st_size) {
                return fail(WorkerStatus::CopyFailed);
            }
            Packed[i] = {static_cast<std::uint64_t>(opened.st_dev), static_cast<std::uint64_t>(opened.st_ino),
                         item.Size, ModifiedNs(opened), ModifiedNs(after) == ModifiedNs(opened)};
        }
        item.Processed = true;
    }
    WipeBuffer(&Entry, sizeof Entry);
    // On the disk before anything is erased because of it.
    if (!out->Flush() || ::fsync(file.Get()) != 0) return fail(WorkerStatus::CopyFailed);
    out.reset();
    stream.Stop();
    if (!file.Close() || !SyncFolder(Context.StoreRoom)) {
        ::unlink(storagePath.c_str());
        RaiseStatus(WorkerStatus::CopyFailed);
        return;
    }

    TIndexRecord record;
    if (IsRealFolder(folder)) record.FolderName.Assign(LastComponent(folder));
    if (IsRegularFile(storagePath)) record.StorageFileName.Assign(LastComponent(storagePath));
    record.StoragePath = Params.StoragePath;
    record.LockMode = Params.LockMode;
    {
        TConfigDatabase index(Context.ConfigFile);
        if (!index.Open() || !index.AppendRecord(record)) {
            // Without a record nobody could find the storage file again: keep the folder instead.
            index.Close();
            ::unlink(storagePath.c_str());
            (void)SyncFolder(Context.StoreRoom);
            RaiseStatus(WorkerStatus::IndexUpdateFailed);
            return;
        }
        const bool flushed = index.Flush();
        index.Close();
        if (!flushed) {
            // Storage file and record may both be there; the folder is kept either way.
            RaiseStatus(WorkerStatus::IndexUpdateFailed);
            return;
        }
    }
    HandOverRecord(record);

    RaiseStatus(WorkerStatus::EraseStarted);
    SecureErase(folder);
    RaiseStatus(WorkerStatus::EraseCompleted);
    if (HasSkipped) {
        if (OnSkipped) (void)Deliver([this] { OnSkipped(SkippedFiles); });
    } else {
        (void)::rmdir(folder.c_str());
    }
    RaiseStatus(WorkerStatus::Protected);
}

// Erases what was packed, walking the listing rather than the disk: a file that appeared since it
// was listed, changed since it was packed, or was never stored stays, and so does every folder
// that still holds something. Folders are entered relative to their parent without following
// links, so nothing outside the folder is ever reached.
void TProtectCoreManager::SecureErase(const std::string& folder) {
    struct TOpenFolder {
        std::string Path; // with a trailing '/'
        TFd Fd;
        std::string Name;
        bool Erase = false;
        mode_t Mode = 0;
        bool ModeChanged = false;
    };
    std::vector<TOpenFolder> stack;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> number(0, 4'568'977);

    auto enter = [&](std::string path, int fd, std::string name, bool erase) {
        TOpenFolder open{std::move(path), TFd(fd), std::move(name), erase, 0, false};
        struct stat st {};
        if (open.Fd.Valid() && ::fstat(open.Fd.Get(), &st) == 0) {
            open.Mode = st.st_mode & 07777;
            // Entries of a folder can only be removed while its owner may write to it.
            if ((open.Mode & 0300) != 0300 && ::fchmod(open.Fd.Get(), open.Mode | 0700) == 0) open.ModeChanged = true;
        }
        stack.push_back(std::move(open));
    };
    auto leave = [&]() {
        TOpenFolder top = std::move(stack.back());
        stack.pop_back();
        bool removed = false;
        if (top.Erase && !stack.empty() && stack.back().Fd.Valid()) {
            removed = ::unlinkat(stack.back().Fd.Get(), top.Name.c_str(), AT_REMOVEDIR) == 0;
        }
        if (!removed && top.ModeChanged && top.Fd.Valid()) (void)::fchmod(top.Fd.Get(), top.Mode);
    };

    enter(folder + "/", ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), "", true);
    for (std::size_t i = 0; i < List.size(); ++i) {
        const _TFileSystem& item = List[i];
        while (stack.size() > 1 && !StartsWith(item.FullPath, stack.back().Path))
            leave();
        if (!StartsWith(item.FullPath, stack.back().Path)) continue;
        const int parent = stack.back().Fd.Get();
        if (item.IsDirectory) {
            const int fd =
                parent < 0 ? -1 : ::openat(parent, item.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            enter(item.FullPath, fd, item.Name, item.Processed);
            continue;
        }
        if (!item.Processed) continue; // already reported as skipped
        const TPacked& packed = Packed[i];
        struct stat st {};
        const bool same = parent >= 0 && packed.Unchanged &&
                          ::fstatat(parent, item.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                          static_cast<std::uint64_t>(st.st_dev) == packed.Device &&
                          static_cast<std::uint64_t>(st.st_ino) == packed.Inode &&
                          static_cast<std::int64_t>(st.st_size) == packed.Size && ModifiedNs(st) == packed.ModifiedNs;
        if (!same) {
            Skip(item.FullPath);
            continue;
        }
        // The name goes first, then the file under a name that tells nothing.
        bool renamed = false;
        std::string hidden;
        for (int attempt = 0; attempt < 8 && !renamed; ++attempt) {
            hidden = "$0000" + std::to_string(number(random));
            renamed = ::renameat2(parent, item.Name.c_str(), parent, hidden.c_str(), RENAME_NOREPLACE) == 0;
        }
        (void)::unlinkat(parent, renamed ? hidden.c_str() : item.Name.c_str(), 0);
    }
    while (stack.size() > 1)
        leave();
    TOpenFolder root = std::move(stack.back());
    stack.clear();
    if (!HasSkipped) {
        if (::rmdir(folder.c_str()) == 0) return;
    }
    if (root.ModeChanged && root.Fd.Valid()) (void)::fchmod(root.Fd.Get(), root.Mode);
}
