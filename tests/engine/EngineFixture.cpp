/*
 * Builds the engine test fixture: a Store Room, work and destination folders and a settings file
 * under a temp directory. It drives the listing, protect and unlock workers on an inline
 * dispatcher and collects their status codes through a TRecorder. Context supplies hooks that read
 * FreeBytes live and hand out TestContentKey, the same key TStorageWriter encrypts hand-made
 * storage files with, so the unlock worker can read them. Snapshot turns a folder into a map for
 * exact comparison, while RunAsNobody and RunAsNobodyOwning run code in a forked child under uid
 * and gid 65534.
 */
#include "EngineFixture.h"

#include "ExportCoreManager.h"
#include "ProtectCoreManager.h"
#include "RecordCipher.h"
#include "SettingsFile.h"
#include "UnprotectCoreManager.h"
#include "uConfig.h"
#include "uEnumFolder.h"

#include "ProductConfig.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>

TTree Snapshot(const fs::path& root) {
    TTree tree;
    // Uses lstat so links are recorded as links rather than followed; the iterator also does not
    // descend into linked folders by default. Keys are relative paths, so root/A/f becomes "A/f".
    // A missing root throws.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        TNode node;
        // Keeps the permission bits plus setuid, setgid and sticky, and drops the file type.
        node.Mode = st.st_mode & 07777;
        if (S_ISLNK(st.st_mode)) {
            node.Kind = 'l';
        } else if (S_ISDIR(st.st_mode)) {
            node.Kind = 'd';
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            // Only regular entries keep bytes. A link stores no target, so two trees whose links
            // point to different places still compare equal.
            node.Content = s.str();
        }
        tree[rel.string()] = node;
    }
    return tree;
}

void TEngineTest::SetUp() {
    Store = Dir / "store";
    Work = Dir / "work";
    Dest = Dir / "dest";
    fs::create_directories(Store);
    fs::create_directories(Work);
    fs::create_directories(Dest);
    Config = Dir / "config.adb";
    // An ASSERT in SetUp stops the test here if the settings file cannot be created.
    ASSERT_TRUE(CreateSettingsFile(Config, DefaultSettings(Store.string())));
}

TWorkerContext TEngineTest::Context(const std::string& folderName, const std::string& storageName) const {
    TWorkerContext c;
    c.StoreRoom = Store.string();
    c.TargetFolderName = folderName;
    c.NewStorageName = storageName;
    c.ConfigFile = Config;
    c.SelectedRecordNo = 1;
    c.UpdateSelectedRecord = false;
    // The hook holds a pointer to FreeBytes, not its value. A test that changes FreeBytes after
    // building the context still changes what the worker sees, so the context must not outlive the
    // fixture.
    const std::uint64_t* free = &FreeBytes;
    c.Hooks.FreeSpace = [free](const std::string&) { return *free; };
    c.Hooks.ContentPassphrase = [] { return std::string(TestContentKey); };
    return c;
}

TCoreRequest TEngineTest::ProtectRequest(const fs::path& folder, const std::string& storageName) const {
    TCoreRequest r;
    r.FolderPath.Assign(folder.string());
    r.UserID.Assign("user");
    r.Password.Assign("secret");
    r.SecurityID.Assign(ProductConfig::NoSecurityIdMarker);
    r.SmartID.Assign(ProductConfig::NoSmartKeyMarker);
    r.StoragePath.Assign((Store / storageName).string());
    r.LockMode = 0;
    return r;
}

TFileSystem TEngineTest::List(const fs::path& folder, TFolderTotals& totals) {
    TInlineDispatcher ui;
    TEnumFolder lister(ui);
    lister.SetRoot(folder.string());
    TFileSystem list;
    // Captures by reference, so totals and list hold whatever OnComplete delivered by the time
    // RunHere returns. If it never fires, the list comes back empty and totals are left unchanged.
    lister.OnComplete = [&](const TFolderTotals& t, bool, const TFileSystem& l) {
        totals = t;
        list = l;
    };
    lister.RunHere();
    return list;
}

std::vector<TWorkerStatus> TEngineTest::Protect(const fs::path& folder, const std::string& storageName,
                                                TRecorder* recorder) {
    TFolderTotals totals;
    TFileSystem list = List(folder, totals);
    TInlineDispatcher ui;
    TRecorder local;
    // With no recorder given, events go to a local one and only its codes are returned.
    TRecorder& rec = recorder != nullptr ? *recorder : local;
    TProtectCoreManager worker(ui, ProtectRequest(folder, storageName), std::move(list), totals,
                               Context(folder.filename().string(), storageName));
    rec.Attach(worker);
    // Set after Attach, because Attach assigns only OnStatus and OnProgress.
    worker.OnSkipped = [&rec](const std::vector<std::string>& files) { rec.Skipped = files; };
    worker.RunHere();
    return rec.Codes;
}

std::vector<TWorkerStatus> TEngineTest::Unlock(const fs::path& storage, const fs::path& destination,
                                               std::int32_t recordNo, TRecorder* recorder) {
    // The unlock request carries only the destination and the storage path. The record to delete
    // is chosen through the context's SelectedRecordNo.
    TCoreRequest r;
    r.FolderPath.Assign(destination.string());
    r.StoragePath.Assign(storage.string());
    TWorkerContext c = Context();
    c.SelectedRecordNo = recordNo;
    TInlineDispatcher ui;
    TRecorder local;
    TRecorder& rec = recorder != nullptr ? *recorder : local;
    TUnProtectCoreManager worker(ui, r, c);
    rec.Attach(worker);
    worker.RunHere();
    return rec.Codes;
}

std::int64_t TEngineTest::RecordCount(const std::string& config) const {
    TConfigDatabase index(config);
    // -1 marks an index that could not be opened, which keeps it distinct from an empty index
    // returning 0.
    if (!index.Open()) return -1;
    const std::int64_t n = index.RecordCount();
    index.Close();
    return n;
}

// Folder and file counts and TotalSize are not set here; Folder and File raise them as entries are
// added.
TStorageWriter::TStorageWriter() {
    Header.Signature.Assign(StorageSignature);
    Header.Marker.Assign(StorageMarkerText);
    Header.Version.Assign(StorageVersion);
    Header.UserID.Assign("user");
    Header.Password.Assign("secret");
    Header.StorageFileName.Assign("{crafted}");
    Header.FolderName.Assign("Crafted");
    Header.FirstEntryOffset = FirstEntryOffset;
    Header.EntryHeaderSize = EntryHeaderSize;
    Header.ContentPassphrase.Assign(TestContentKey);
}

void TStorageWriter::Folder(const std::string& storedPath) {
    TEntryHeader e;
    e.IsDirectory = true;
    e.RelativePath.Assign(storedPath);
    e.Attributes = 0x10;
    e.Size = -1;
    // Records where this entry starts in the plain body, before its header is appended.
    Starts.push_back(static_cast<std::int64_t>(Body.size()));
    std::array<std::uint8_t, EntryHeaderSize> bytes{};
    EncodeEntryHeader(e, bytes);
    Body.insert(Body.end(), bytes.begin(), bytes.end());
    ++Header.FolderCount;
}

void TStorageWriter::File(const std::string& storedPath, const std::string& content, std::int64_t size) {
    TEntryHeader e;
    e.RelativePath.Assign(storedPath);
    e.Attributes = 0x20;
    // The default -2 means "use the content length". Any other value, -1 included, is written as
    // the size while the content is still appended in full, so header and bytes can be made to
    // disagree. TotalSize always grows by the real content length.
    e.Size = size == -2 ? static_cast<std::int64_t>(content.size()) : size;
    Starts.push_back(static_cast<std::int64_t>(Body.size()));
    std::array<std::uint8_t, EntryHeaderSize> bytes{};
    EncodeEntryHeader(e, bytes);
    Body.insert(Body.end(), bytes.begin(), bytes.end());
    Body.insert(Body.end(), content.begin(), content.end());
    ++Header.FileCount;
    Header.TotalSize += static_cast<std::int64_t>(content.size());
}

std::int64_t TStorageWriter::BodyOffsetOfEntry(std::size_t n) const {
    // After Folder then File, Starts is {0, EntryHeaderSize}, so entry 1 begins at
    // FirstEntryOffset + EntryHeaderSize. at() throws for an n past the last entry.
    return FirstEntryOffset + Starts.at(n);
}

std::vector<std::uint8_t> TStorageWriter::Bytes(std::int64_t cut) const {
    // The layout is two fixed leading bytes, then the encrypted header, then the whole body
    // encrypted in one pass with TestContentKey.
    std::vector<std::uint8_t> out = {0xFE, 0xFF};
    std::array<std::uint8_t, StorageHeaderSize> sealed{};
    EXPECT_TRUE(EncryptStorageHeader(Header, sealed));
    out.insert(out.end(), sealed.begin(), sealed.end());
    std::vector<std::uint8_t> body = Body;
    TRecordCipher cipher;
    EXPECT_TRUE(InitRecordCipher(TestContentKey, cipher));
    EXPECT_TRUE(CryptBuffer(body.data(), body.data(), body.size(), cipher));
    out.insert(out.end(), body.begin(), body.end());
    // Truncation comes after encryption, so the kept bytes match the start of the full file. A cut
    // past the end pads with zero bytes, and any negative cut keeps everything.
    if (cut >= 0) out.resize(static_cast<std::size_t>(cut));
    return out;
}

void TStorageWriter::Save(const fs::path& path, std::int64_t cut) const {
    WriteFileBytes(path, Bytes(cut));
}

int RunAsNobody(const std::function<int()>& fn) {
    // Returns -1 without root or when fork fails, the same value as a death by signal, so callers
    // cannot tell these cases apart.
    if (!RunningAsRoot()) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    // The child leaves through _exit, which skips atexit handlers and stdio flushing. fn's result
    // is truncated to 0..255, so a return of -1 comes back as 255.
    if (pid == 0) {
        // Groups are dropped and the gid is changed while still root, because after setresuid the
        // process could no longer change them. An exit code of 126 reports a failed switch.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(126);
        }
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunAsNobodyOwning(const std::filesystem::path& root, const std::function<int()>& fn) {
    if (!RunningAsRoot()) return -1;
    // lchown changes links themselves, not their targets. The root is chowned separately because
    // the iterator does not yield it.
    for (const auto& p : std::filesystem::recursive_directory_iterator(root))
        ::lchown(p.path().c_str(), 65534, 65534);
    ::chown(root.c_str(), 65534, 65534);
    return RunAsNobody(fn);
}
