/*
 * Tests the protect worker, which packs a listed folder into a storage file in the Store Room,
 * adds an index record and then erases what it stored. Most tests call the fixture's Protect and
 * Unlock helpers and compare the codes with Success. Others build TProtectCoreManager directly
 * from a listing taken with List. That lets the folder be changed between listing, packing and
 * erasing through the recorder's OnCode hook or the worker's OnProgress hook, while OnSkipped
 * collects the files left behind. Files that cannot be stored, or that change along the way, are
 * reported as skipped and stay on disk.
 */
#include "EngineFixture.h"
#include "ProtectCoreManager.h"
#include "uConfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

using ProtectWorker = TEngineTest;

// The full code sequence of a protect that succeeds. Tests compare whole sequences, so any extra
// or missing stage fails them; 52 is the erase-completed code in the status table.
const std::vector<TWorkerStatus> Success = {35, 36, 50, 52, 37};

// Codes without progress (the recorder keeps progress apart already).
fs::path MakeTree(const fs::path& root) {
    // The tree covers several cases. It has an empty folder, non-ASCII names, an empty file, a
    // hidden file, a read-only file and an executable file. It has eight nested folders holding a
    // 300,000-byte patterned file. It also has a folder without write permission whose file must
    // still be erased, since the round trip expects the whole folder gone.
    fs::create_directories(root / "empty folder");
    fs::create_directories(root / "Ünïcødé ☃" / "日本語");
    WriteFileText(root / "Ünïcødé ☃" / "日本語" / "ファイル.txt", "unicode content");
    WriteFileText(root / "empty.bin", "");
    WriteFileText(root / ".hidden", "hidden");
    WriteFileText(root / "read-only.txt", "read only");
    fs::permissions(root / "read-only.txt", fs::perms::owner_read);
    WriteFileText(root / "run.sh", "#!/bin/sh\necho hi\n");
    fs::permissions(root / "run.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::path deep = root;
    for (int i = 0; i < 8; ++i)
        deep /= "d" + std::to_string(i);
    fs::create_directories(deep);
    std::vector<std::uint8_t> big(300'000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 13);
    WriteFileBytes(deep / "big.bin", big);
    fs::create_directories(root / "locked");
    WriteFileText(root / "locked" / "inside", "in a read-only folder");
    fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    return root;
}

} // namespace

TEST_F(ProtectWorker, RoundTripRestoresEveryFileAndRemovesStorageAndRecord) {
    const fs::path folder = MakeTree(Work / "Tree");
    const TTree before = Snapshot(folder);
    TRecorder rec;
    EXPECT_EQ(Protect(folder, "{tree}", &rec), Success);
    EXPECT_TRUE(rec.Skipped.empty());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(Store / "{tree}"));
    // The storage file is left readable and writable by its owner only.
    EXPECT_EQ(fs::status(Store / "{tree}").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(RecordCount(Config), 1);
    {
        TConfigDatabase index(Config);
        ASSERT_TRUE(index.Open());
        TIndexRecord r;
        ASSERT_TRUE(index.ReadRecord(1, r));
        EXPECT_EQ(r.FolderName.Text(), "Tree");
        EXPECT_EQ(r.StorageFileName.Text(), "{tree}");
        EXPECT_EQ(r.StoragePath.Text(), (Store / "{tree}").string());
        index.Close();
    }

    // Unlock recreates the folder under Dest by its recorded name and removes both the storage
    // file and the record.
    EXPECT_EQ(Unlock(Store / "{tree}", Dest), (std::vector<TWorkerStatus>{35, 38, 39}));
    EXPECT_EQ(Snapshot(Dest / "Tree"), before);
    EXPECT_FALSE(fs::exists(Store / "{tree}"));
    EXPECT_EQ(RecordCount(Config), 0);
}

TEST_F(ProtectWorker, ProgressAfterEveryChunkAndNoneWithoutContent) {
    fs::create_directories(Work / "P");
    WriteFileBytes(Work / "P" / "f", std::vector<std::uint8_t>(1'572'864, 1));
    TRecorder rec;
    EXPECT_EQ(Protect(Work / "P", "{p}", &rec), Success);
    // Two reports for 1,572,864 bytes. The first is 66, what PercentDone gives for 1,048,576 of
    // 1,572,864 bytes; the second is 100 at the end.
    EXPECT_EQ(rec.Progress, (std::vector<std::int32_t>{66, 100}));

    fs::create_directories(Work / "Z" / "sub");
    WriteFileText(Work / "Z" / "a", "");
    WriteFileText(Work / "Z" / "sub" / "b", "");
    TRecorder none;
    EXPECT_EQ(Protect(Work / "Z", "{z}", &none), Success);
    // With only empty files there are no bytes to copy, so no progress is reported, neither when
    // protecting nor later when unlocking.
    EXPECT_TRUE(none.Progress.empty());
    // A 1922-byte header plus one 536-byte entry header each for sub, a and sub/b, and no content,
    // gives 3530 bytes.
    EXPECT_EQ(fs::file_size(Store / "{z}"), 1922u + 3 * 536u);
    TRecorder back;
    EXPECT_EQ(Unlock(Store / "{z}", Dest, 2, &back), (std::vector<TWorkerStatus>{35, 38, 39}));
    EXPECT_TRUE(back.Progress.empty());
    EXPECT_TRUE(fs::exists(Dest / "Z" / "sub" / "b"));
}

TEST_F(ProtectWorker, EveryPrepareCodeAndTheFreeSpaceBoundary) {
    const std::int64_t total = 1000;
    struct TCase {
        std::string Name;
        std::function<void(fs::path& folder, TWorkerContext&, TCoreRequest&)> Setup;
        std::vector<TWorkerStatus> Codes;
    };
    // A protect needs FreeSpaceReserve plus the folder's 1000 bytes. One byte less gives 15 and
    // exactly that much succeeds. A free-space reading of 0 also gives 15.
    const std::vector<TCase> cases = {
        {"missing folder",
         [&](fs::path& f, TWorkerContext&, TCoreRequest& r) { r.FolderPath.Assign((f / "nope").string()); },
         {35, 8}},
        {"missing store room",
         [&](fs::path&, TWorkerContext& c, TCoreRequest&) { c.StoreRoom = (Dir / "gone").string(); },
         {35, 28}},
        {"storage exists",
         [&](fs::path&, TWorkerContext&, TCoreRequest&) { WriteFileText(Store / "{s}", "x"); },
         {35, 29}},
        {"one byte short",
         [&](fs::path&, TWorkerContext&, TCoreRequest&) { FreeBytes = FreeSpaceReserve + total - 1; },
         {35, 15}},
        {"free space unknown", [&](fs::path&, TWorkerContext&, TCoreRequest&) { FreeBytes = 0; }, {35, 15}},
        {"exactly enough", [&](fs::path&, TWorkerContext&, TCoreRequest&) { FreeBytes = FreeSpaceReserve + total; },
         Success},
        // Such a name could never be given back by an unlock, an export or an import.
        {"folder name not plain",
         [&](fs::path&, TWorkerContext& c, TCoreRequest&) { c.TargetFolderName = "C\\x"; },
         {35, 57}},
        {"index missing",
         [&](fs::path&, TWorkerContext& c, TCoreRequest&) { c.ConfigFile = (Dir / "none.adb").string(); },
         {35, 36, 56}},
    };
    // Each case starts from a fresh 1000-byte folder and an empty Store Room with 2^40 free bytes,
    // so only what Setup changes can make it fail.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Work / "C");
        fs::remove_all(Store);
        fs::create_directories(Store);
        fs::create_directories(Work / "C");
        WriteFileBytes(Work / "C" / "data", std::vector<std::uint8_t>(total, 7));
        FreeBytes = std::uint64_t{1} << 40;
        fs::path folder = Work / "C";
        TFolderTotals totals;
        TFileSystem list = List(folder, totals);
        TWorkerContext context = Context("C", "{s}");
        TCoreRequest request = ProtectRequest(folder, "{s}");
        const bool hadStorage = false;
        c.Setup(folder, context, request);
        // This is read after Setup, so a storage file the case created itself, as in "storage
        // exists", is expected to stay; any other failure must leave no storage file.
        const bool storageBefore = fs::exists(Store / "{s}");
        TInlineDispatcher ui;
        TProtectCoreManager worker(ui, request, list, totals, context);
        TRecorder rec;
        rec.Attach(worker);
        worker.RunHere();
        EXPECT_EQ(rec.Codes, c.Codes);
        // The worker's final Status equals the last code recorded.
        EXPECT_EQ(worker.Status, c.Codes.back());
        if (c.Codes.back() != WorkerStatus::Protected) {
            // This holds on every failure, including 56 from a missing index, which comes after
            // 36.
            EXPECT_TRUE(fs::exists(Work / "C" / "data")) << "the folder must stay";
            EXPECT_EQ(fs::exists(Store / "{s}"), storageBefore || hadStorage) << "no storage file left behind";
        }
    }
    // An empty list.
    fs::create_directories(Work / "Empty");
    // A folder with nothing to list stops at 34 and is kept.
    EXPECT_EQ(Protect(Work / "Empty", "{e}"), (std::vector<TWorkerStatus>{35, 34}));
    EXPECT_TRUE(fs::exists(Work / "Empty"));
}

TEST_F(ProtectWorker, FilesThatVanishOrChangeStayAndAreReported) {
    const fs::path f = Work / "S";
    fs::create_directories(f / "keep");
    fs::create_directories(f / "gone");
    WriteFileText(f / "keep" / "changed-later", "original");
    WriteFileText(f / "resized", "short");
    WriteFileText(f / "vanished", "bye");
    WriteFileText(f / "gone" / "plain", "plain");
    TFolderTotals totals;
    TFileSystem list = List(f, totals);
    // The listing is already taken, so the deleted "vanished" and the rewritten "resized" no
    // longer match it and must be skipped.
    fs::remove(f / "vanished");
    WriteFileText(f / "resized", "longer than listed");

    TInlineDispatcher ui;
    TProtectCoreManager worker(ui, ProtectRequest(f, "{s}"), list, totals, Context("S", "{s}"));
    TRecorder rec;
    rec.Attach(worker);
    // Changed after it was packed, before the erase begins.
    rec.OnCode = [&](TWorkerStatus code) {
        if (code == WorkerStatus::EraseStarted) {
            std::ofstream(f / "keep" / "changed-later", std::ios::app) << " and more";
        }
    };
    std::vector<std::string> skipped;
    // OnSkipped receives the paths left in place. They are sorted below, so the check does not
    // depend on the order the worker reports them in.
    worker.OnSkipped = [&](const std::vector<std::string>& s) { skipped = s; };
    worker.RunHere();
    EXPECT_EQ(rec.Codes, Success);
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{(f / "keep" / "changed-later").string(), (f / "resized").string(),
                                                 (f / "vanished").string()}));
    EXPECT_EQ(Snapshot(f).size(), 3u); // keep/, keep/changed-later, resized
    // gone/plain was stored and erased, and its emptied folder went with it.
    EXPECT_FALSE(fs::exists(f / "gone"));
    EXPECT_EQ(ReadFileBytes(f / "resized").size(), std::string("longer than listed").size());

    // The header still counts the skipped ones; the body ends early and unlocks all the same.
    TStorageHeader h;
    ASSERT_TRUE(ReadStorageHeader((Store / "{s}").string(), h));
    // FileCount 4 is the listing count: changed-later, resized, vanished and plain.
    EXPECT_EQ(h.FileCount, 4);
    EXPECT_EQ(Unlock(Store / "{s}", Dest), (std::vector<TWorkerStatus>{35, 38, 39}));
    // changed-later comes back with the 8 bytes of "original" that were packed, not the appended
    // text; resized was never packed.
    EXPECT_EQ(ReadFileBytes(Dest / "S" / "keep" / "changed-later").size(), 8u);
    EXPECT_EQ(ReadFileBytes(Dest / "S" / "gone" / "plain").size(), 5u);
    EXPECT_FALSE(fs::exists(Dest / "S" / "resized"));
}

// The first progress report fires while the 2,500,000-byte file is being read. Appending "more"
// then makes the file differ from the listing, and the worker ends with CopyFailed, leaving no
// storage file and no record.
TEST_F(ProtectWorker, FileGrowingWhileReadEndsWithCopyFailureAndTouchesNothing) {
    const fs::path f = Work / "G";
    fs::create_directories(f);
    WriteFileBytes(f / "growing", std::vector<std::uint8_t>(2'500'000, 3));
    WriteFileText(f / "other", "other");
    const TTree before = Snapshot(f);
    TRecorder rec;
    TFolderTotals totals;
    TFileSystem list = List(f, totals);
    TInlineDispatcher ui;
    TProtectCoreManager worker(ui, ProtectRequest(f, "{g}"), list, totals, Context("G", "{g}"));
    rec.Attach(worker);
    bool grown = false;
    worker.OnProgress = [&](std::int32_t) {
        if (!grown) std::ofstream(f / "growing", std::ios::app) << "more";
        grown = true;
    };
    worker.RunHere();
    EXPECT_EQ(rec.Codes.back(), WorkerStatus::CopyFailed);
    EXPECT_FALSE(fs::exists(Store / "{g}"));
    EXPECT_EQ(RecordCount(Config), 0);
    TTree after = Snapshot(f);
    // The file kept its 4 appended bytes; cutting it back to the listed size shows that the rest
    // of the tree is exactly as before.
    after["growing"].Content.resize(2'500'000);
    EXPECT_EQ(after, before);
}

// A directory link inside the folder points at a file outside it. The protect neither stores the
// link nor erases through it: the outside file keeps its 8 bytes, and the link stays while sub/a
// is erased.
TEST_F(ProtectWorker, LinksAreNeitherStoredNorFollowedWhenErasing) {
    const fs::path f = Work / "L";
    fs::create_directories(f / "sub");
    WriteFileText(f / "sub" / "a", "a");
    fs::create_directories(Dir / "outside");
    WriteFileText(Dir / "outside" / "precious", "precious");
    fs::create_directory_symlink(Dir / "outside", f / "sub" / "to-outside");
    EXPECT_EQ(Protect(f, "{l}"), Success);
    EXPECT_EQ(ReadFileBytes(Dir / "outside" / "precious").size(), 8u);
    EXPECT_TRUE(fs::is_symlink(f / "sub" / "to-outside"));
    EXPECT_FALSE(fs::exists(f / "sub" / "a"));
}

TEST_F(ProtectWorker, UnreadableFileIsSkippedAndStays) {
    const fs::path f = Work / "U";
    fs::create_directories(f / "inner");
    WriteFileText(f / "inner" / "secret", "cannot read");
    WriteFileText(f / "inner" / "fine", "fine");
    WriteFileText(f / "top", "top");
    // With no permissions "secret" cannot be read by a non-root user. The protect still succeeds,
    // reports only that file as skipped and erases everything else.
    fs::permissions(f / "inner" / "secret", fs::perms::none);
    auto run = [&]() -> int {
        TRecorder rec;
        const auto codes = Protect(f, "{u}", &rec);
        return codes == Success && rec.Skipped == std::vector<std::string>{(f / "inner" / "secret").string()} ? 0 : 1;
    };
    if (RunningAsRoot()) {
        // Root reads anything: the file must be unreadable to the user who protects.
        const int rc = RunAsNobodyOwning(Dir.Path(), run);
        if (rc == 126 || rc < 0) GTEST_SKIP() << "cannot switch to an unprivileged user here";
        EXPECT_EQ(rc, 0);
    } else {
        EXPECT_EQ(run(), 0);
    }
    EXPECT_TRUE(fs::exists(f / "inner" / "secret"));
    EXPECT_FALSE(fs::exists(f / "inner" / "fine"));
    EXPECT_FALSE(fs::exists(f / "top"));
}

TEST_F(ProtectWorker, LargeFilesRoundTripThroughTheDirectWriter) {
    const fs::path folder = Work / "Large";
    fs::create_directories(folder);
    // 9 MiB plus 4321 bytes ends in a partial MiB, while the 8 MiB file ends exactly on a MiB
    // boundary; the varying pattern makes misplaced blocks show up.
    std::vector<std::uint8_t> data(9 * 1'048'576 + 4321);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    WriteFileBytes(folder / "large.bin", data);
    WriteFileBytes(folder / "exact.bin", std::vector<std::uint8_t>(8 * 1'048'576, 0xA5));
    const TTree before = Snapshot(folder);
    ASSERT_EQ(Protect(folder, "{large}"), Success);
    // The 1922-byte header, two 536-byte entry headers and the raw content, with nothing padded.
    EXPECT_EQ(fs::file_size(Store / "{large}"), 1922u + 2 * 536u + data.size() + 8 * 1'048'576u);
    EXPECT_EQ(Unlock(Store / "{large}", Dest), (std::vector<TWorkerStatus>{35, 38, 39}));
    EXPECT_EQ(Snapshot(Dest / "Large"), before);
}

// Backslash is the separator in stored paths, so names containing it cannot be stored; they are
// skipped and left in place.
TEST_F(ProtectWorker, NamesThatCannotBeStoredStayInPlace) {
    const fs::path f = Work / "N";
    fs::create_directories(f / "back\\slash");
    WriteFileText(f / "back\\slash" / "inside", "inside");
    WriteFileText(f / "a\\b.txt", "backslash");
    fs::path deep = f;
    // Each step adds 41 characters, a slash and 40 x, so the loop stops at 246 after six steps.
    // With "/too-long-a-path.txt" the file's path below the folder is 266 characters, past the
    // 256-byte path field.
    while (deep.string().size() - f.string().size() < 240)
        deep /= std::string(40, 'x');
    fs::create_directories(deep);
    WriteFileText(deep / "too-long-a-path.txt", "long");
    WriteFileText(f / "fine", "fine");
    TRecorder rec;
    EXPECT_EQ(Protect(f, "{n}", &rec), Success);
    std::sort(rec.Skipped.begin(), rec.Skipped.end());
    EXPECT_EQ(rec.Skipped, (std::vector<std::string>{(f / "a\\b.txt").string(), (f / "back\\slash" / "inside").string(),
                                                     (deep / "too-long-a-path.txt").string()}));
    EXPECT_TRUE(fs::exists(f / "a\\b.txt"));
    EXPECT_TRUE(fs::exists(f / "back\\slash" / "inside"));
    EXPECT_TRUE(fs::exists(deep / "too-long-a-path.txt"));
    EXPECT_FALSE(fs::exists(f / "fine"));
    // What was stored comes back whole and in its place.
    EXPECT_EQ(Unlock(Store / "{n}", Dest), (std::vector<TWorkerStatus>{35, 38, 39}));
    // Only "fine" is unpacked; the skipped names do not appear under Dest.
    EXPECT_EQ(ReadFileBytes(Dest / "N" / "fine").size(), 4u);
    EXPECT_FALSE(fs::exists(Dest / "N" / "a\\b.txt"));
}
