/*
 * Feeds crafted storage files to the unlock path and checks, for each one, the read-through
 * check's verdict, the sequence of status codes Unlock returns, whether anything changed outside
 * the Store Room and the destination's Crafted folder, and whether the storage file and its index
 * record remain. Place writes the file and appends an index record pointing at it, so the record
 * count afterwards shows whether Unlock removed that record. Further tests cover preparation
 * failures, a storage file that cannot be deleted, a stale record number, and two forked processes
 * deleting their own records at once.
 */
#include "EngineFixture.h"
#include "IndexHelpers.h"
#include "SettingsFile.h"
#include "StorageCheck.h"
#include "UnprotectCoreManager.h"
#include "uConfig.h"

#include <set>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Adds two helpers to the engine fixture: one saves a storage file together with its index record,
// and one lists every path an unlock is not allowed to touch.
class Unprotect : public TEngineTest {
protected:
    // Saves the crafted file in the Store Room with an index record of its own.
    fs::path Place(const TStorageWriter& w, std::int64_t cut = -1) {
        // Every crafted file gets this same name, so a test must empty the Store Room before each
        // case, as the loop in the first test does.
        const fs::path path = Store / "{crafted}";
        w.Save(path, cut);
        // These are EXPECT checks rather than ASSERT checks because gtest's fatal assertions only
        // work in functions that return void.
        TConfigDatabase index(Config);
        EXPECT_TRUE(index.Open());
        TIndexRecord r;
        r.FolderName.Assign("Crafted");
        r.StoragePath.Assign(path.string());
        EXPECT_TRUE(index.AppendRecord(r));
        index.Close();
        return path;
    }
    // Everything in the temporary folder outside the Store Room and the destination's Crafted.
    std::set<std::string> Outside() const {
        std::set<std::string> all;
        for (const auto& p : fs::recursive_directory_iterator(Dir.Path())) {
            const std::string s = p.path().string();
            // rfind(prefix, 0) == 0 is a starts-with test. Paths under Dest/Crafted or under the
            // Store Room are excluded because the unlock may write or delete there.
            if (s.rfind((Dest / "Crafted").string(), 0) != 0 && s.rfind(Store.string(), 0) != 0) all.insert(s);
        }
        return all;
    }
};

// This is the code sequence of a successful unlock. Every failing case below starts with the same
// first code, and the cases that get past preparation also share the second.
const std::vector<TWorkerStatus> Unlocked = {35, 38, 39};

} // namespace

// Each case builds a storage file and may cut it short, then compares the check's verdict and the
// unlock's outcome with the table. All cases run in one loop over folders and settings that are
// reset each time.
TEST_F(Unprotect, CraftedStorageFilesGiveTheirCodesAndWriteNothingOutside) {
    struct TCase {
        std::string Name;
        std::function<void(TStorageWriter&)> Build;
        std::function<std::int64_t(const TStorageWriter&)> Cut; // bytes kept, -1 all
        std::vector<TWorkerStatus> Codes;
        // True when Unlock must leave both the storage file and its index record in place. Only
        // the cases expecting the full success sequence set it false.
        bool StorageStays;
        bool Whole, Safe; // what the read-through check finds
    };
    auto all = [](const TStorageWriter&) -> std::int64_t { return -1; };
    const std::vector<TCase> cases = {
        {"plain",
         [](TStorageWriter& w) {
             w.Folder("\\sub\\");
             w.File("\\sub\\a", "abc");
             w.File("b", "no leading separator");
         },
         all, Unlocked, false, true, true},
        {"folder name climbs out",
         [](TStorageWriter& w) {
             // The header's folder name names the folder made under the destination; it is Crafted
             // by default, as the second test shows. The case expects unsafe paths with a whole
             // body.
             w.Header.FolderName.Assign("../evil");
             w.File("\\a", "x");
         },
         all,
         {35, 38, 57},
         true,
         true,
         false},
        {"folder name empty",
         [](TStorageWriter& w) {
             w.Header.FolderName.Assign("");
             w.File("\\a", "x");
         },
         all,
         {35, 38, 57},
         true,
         true,
         false},
        {"entry climbs out",
         [](TStorageWriter& w) {
             w.File("\\ok", "fine");
             // A safe entry comes first, so the check has to read past it to find the entry that
             // climbs out.
             w.File("\\..\\..\\evil", "bad");
         },
         all,
         {35, 38, 57},
         true,
         true,
         false},
        {"absolute entry", [](TStorageWriter& w) { w.File("/tmp/evil", "bad"); }, all, {35, 38, 57}, true, true, false},
        {"ends between entries",
         [](TStorageWriter& w) {
             // The cut falls exactly at BodyOffsetOfEntry(1) and full success is expected. The
             // next two cases cut 100 and 536 + 2 = 538 bytes past the same offset and expect a
             // body that is not whole.
             w.File("\\a", "first");
             w.File("\\b", "second");
         },
         [](const TStorageWriter& w) { return w.BodyOffsetOfEntry(1); }, Unlocked, false, true, true},
        {"ends inside an entry header",
         [](TStorageWriter& w) {
             w.File("\\a", "first");
             w.File("\\b", "second");
         },
         [](const TStorageWriter& w) { return w.BodyOffsetOfEntry(1) + 100; },
         {35, 38, 55},
         true,
         false,
         true},
        {"ends inside content",
         [](TStorageWriter& w) {
             w.File("\\a", "first");
             w.File("\\b", "second");
         },
         [](const TStorageWriter& w) { return w.BodyOffsetOfEntry(1) + 536 + 2; },
         {35, 38, 55},
         true,
         false,
         true},
        {"more body than the header counts",
         [](TStorageWriter& w) {
             w.File("\\a", "first");
             w.File("\\b", "second");
             // The header counts one file but the body holds two. The check must report the extra
             // bytes as a body that is not whole.
             w.Header.FileCount = 1;
         },
         all,
         {35, 38, 55},
         true,
         false,
         true},
        {"an empty file that cannot be created",
         [](TStorageWriter& w) {
             w.File("\\a", "x");
             // Creating \a\b needs a folder named a, but a is already a file. The expected
             // sequence therefore carries an extra code, 2, before its last one, while the check
             // itself still finds the file whole and safe.
             w.File("\\a\\b", "");
         },
         all,
         {35, 38, 2, 55},
         true,
         true,
         true},
        {"negative size", [](TStorageWriter& w) { w.File("\\a", "", -5); }, all, {35, 38, 55}, true, false, true},
        {"counts that do not fit",
         [](TStorageWriter& w) {
             w.File("\\a", "x");
             // A folder count no file could hold. It is expected to end the same way as a
             // truncated body.
             w.Header.FolderCount = std::numeric_limits<std::int64_t>::max();
         },
         all,
         {35, 38, 55},
         true,
         false,
         true},
        {"size beyond the end",
         [](TStorageWriter& w) { w.File("\\a", "abc", 1 << 20); },
         all,
         {35, 38, 55},
         true,
         false,
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Dest);
        fs::create_directories(Dest);
        fs::remove_all(Store);
        fs::create_directories(Store);
        // Config must be removed first because CreateSettingsFile never replaces an existing file,
        // as the settings tests show.
        fs::remove(Config);
        ASSERT_TRUE(CreateSettingsFile(Config, DefaultSettings(Store.string())));
        TStorageWriter w;
        c.Build(w);
        // Cut is called after Build because the offsets it asks for depend on the entries already
        // added.
        const fs::path storage = Place(w, c.Cut(w));
        // Only paths are compared, not contents. Taking the snapshot after Place means it changes
        // only if Unlock adds or removes something outside the allowed places.
        const std::set<std::string> outsideBefore = Outside();

        TStorageCheck check;
        // CheckStorageFile returns true only when the body is whole and every path is safe. Every
        // case here expects Recognised.
        EXPECT_EQ(CheckStorageFile(storage.string(), check), c.Whole && c.Safe);
        EXPECT_EQ(check.BodyWhole, c.Whole);
        EXPECT_EQ(check.PathsSafe, c.Safe);
        EXPECT_TRUE(check.Recognised);
        EXPECT_EQ(fs::exists(storage), true); // the check writes nothing

        EXPECT_EQ(Unlock(storage, Dest), c.Codes);
        EXPECT_EQ(Outside(), outsideBefore);
        EXPECT_EQ(fs::exists(storage), c.StorageStays);
        // The record and the storage file go together: either both remain or both are gone.
        EXPECT_EQ(RecordCount(Config), c.StorageStays ? 1 : 0);
    }
    // What the plain one restored.
    EXPECT_TRUE(fs::is_directory(Dest / "Crafted"));
}

// A trailing slash on the destination must not change where files land. Both the backslash path
// and the name with no separator end up under Dest/Crafted.
TEST_F(Unprotect, RestoresUnderTheStoredNameWhateverTheDestinationSpelling) {
    TStorageWriter w;
    w.Folder("\\sub\\");
    w.File("\\sub\\a", "abc");
    w.File("plain", "no separator");
    const fs::path storage = Store / "{crafted}";
    w.Save(storage);
    // No index record is placed here, yet the full success sequence is still expected.
    EXPECT_EQ(Unlock(storage, Dest.string() + "/"), Unlocked);
    EXPECT_EQ(ReadFileBytes(Dest / "Crafted" / "sub" / "a").size(), 3u);
    // 12 is the length of "no separator".
    EXPECT_EQ(ReadFileBytes(Dest / "Crafted" / "plain").size(), 12u);
    // Files from elsewhere carry no mode: a plain file comes back owner-only.
    EXPECT_EQ(fs::status(Dest / "Crafted" / "plain").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Each Setup changes one thing on top of an empty destination, a freshly saved storage file and
// ample free space. It can replace the storage path or the destination path, or alter the files.
TEST_F(Unprotect, PrepareAndRunCodes) {
    TStorageWriter w;
    // The 1000 bytes of content make the free-space cases exact: FreeSpaceReserve + 1000 is just
    // enough, and one byte less is not.
    w.File("\\a", std::string(1000, 'a'));
    const fs::path storage = Store / "{crafted}";
    struct TCase {
        std::string Name;
        std::function<void(fs::path& storagePath, fs::path& destination)> Setup;
        std::vector<TWorkerStatus> Codes;
    };
    const std::vector<TCase> cases = {
        {"storage missing", [&](fs::path& s, fs::path&) { s = Store / "{none}"; }, {35, 28}},
        {"destination missing", [&](fs::path&, fs::path& d) { d = Dir / "nowhere"; }, {35, 8}},
        {"shorter than a header", [&](fs::path&, fs::path&) { w.Save(storage, 1000); }, {35}},
        {"one byte short", [&](fs::path&, fs::path&) { FreeBytes = FreeSpaceReserve + 1000 - 1; }, {35, 15}},
        {"exactly enough", [&](fs::path&, fs::path&) { FreeBytes = FreeSpaceReserve + 1000; }, Unlocked},
        {"folder exists", [&](fs::path&, fs::path& d) { fs::create_directories(d / "Crafted"); }, {35, 38, 9}},
        {"folder cannot be made",
         [&](fs::path&, fs::path&) {
             // The case works on a copy, so the shared w, which the loop saves again for every
             // case, keeps its usual folder name.
             TStorageWriter longName = w;
             // A 256-byte name exceeds the usual 255-byte limit on one path component, so the
             // folder cannot be made.
             longName.Header.FolderName.Assign(std::string(256, 'n'));
             longName.Save(storage);
         },
         {35, 38, 10}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Dest);
        fs::create_directories(Dest);
        // Saving again each time undoes the truncated save of the header case.
        w.Save(storage);
        // 2^40 bytes is about 1 TiB, far from failing the free-space test unless a Setup lowers
        // it.
        FreeBytes = std::uint64_t{1} << 40;
        fs::path s = storage, d = Dest;
        c.Setup(s, d);
        EXPECT_EQ(Unlock(s, d), c.Codes);
        // After any failure other than an existing folder, the destination must still be empty. On
        // success, or when the folder already exists, it holds a folder.
        if (c.Codes.back() != WorkerStatus::Unlocked && c.Codes.back() != WorkerStatus::FolderExists) {
            EXPECT_TRUE(fs::is_empty(Dest));
        }
    }
}

// The storage file's folder is made read-and-execute only, so the file can be read but not
// unlinked. The unlock must still restore the content, end on 31 and leave the file where it is.
TEST_F(Unprotect, StorageThatCannotBeDeletedGives31AndStaysWithItsRecord) {
    TStorageWriter w;
    w.File("\\a", "abc");
    const fs::path room = Store / "locked";
    fs::create_directories(room);
    const fs::path storage = room / "{crafted}";
    w.Save(storage);
    // Reports 0 or 1, so the same check works when run in this process or as a child's result.
    auto run = [&]() -> int { return Unlock(storage, Dest) == std::vector<TWorkerStatus>{35, 38, 31} ? 0 : 1; };
    fs::permissions(room, fs::perms::owner_read | fs::perms::owner_exec);
    // Root ignores directory permissions, so as root the run goes through RunAsNobodyOwning on the
    // temporary folder. A result of 126 or a negative value means it could not run, and the test
    // is skipped.
    if (RunningAsRoot()) {
        const int rc = RunAsNobodyOwning(Dir.Path(), run);
        if (rc == 126 || rc < 0) GTEST_SKIP() << "cannot switch to an unprivileged user here";
        EXPECT_EQ(rc, 0);
    } else {
        EXPECT_EQ(run(), 0);
    }
    EXPECT_TRUE(fs::exists(storage));
    EXPECT_EQ(ReadFileBytes(Dest / "Crafted" / "a").size(), 3u);
    // Gives write permission back so the fixture can remove the temporary folder.
    fs::permissions(room, fs::perms::owner_all);
}

TEST_F(Unprotect, DeletesOnlyTheRecordOfItsOwnStorageFile) {
    // The record number handed over is stale: another record now has that number.
    TStorageWriter w;
    w.File("\\a", "abc");
    const fs::path storage = Store / "{crafted}";
    w.Save(storage);
    TConfigDatabase index(Config);
    ASSERT_TRUE(index.Open());
    TIndexRecord other, mine;
    other.StoragePath.Assign((Store / "{other}").string());
    mine.StoragePath.Assign(storage.string());
    ASSERT_TRUE(index.AppendRecord(other));
    ASSERT_TRUE(index.AppendRecord(mine));
    index.Close();
    // The third argument is the record number Unlock is told belongs to it. Here that number is 1,
    // which holds the other file's record, so the right record must be found by its StoragePath.
    EXPECT_EQ(Unlock(storage, Dest, 1), Unlocked);
    ASSERT_TRUE(index.Open());
    ASSERT_EQ(index.RecordCount(), 1);
    TIndexRecord left;
    ASSERT_TRUE(index.ReadRecord(1, left));
    EXPECT_EQ(left.StoragePath.Text(), (Store / "{other}").string());
    index.Close();
}

// Two unlocks in two processes delete their own records at the same time: each finds its record
// and deletes it while the other may be moving the records about.
TEST_F(Unprotect, TwoProcessesDeletingTheirOwnRecordsDeleteNoOther) {
    constexpr int PerProcess = 150;
    auto path = [](char who, int i) { return std::string("/store/{") + who + std::to_string(i) + "}"; };
    {
        TConfigDatabase index(Config);
        ASSERT_TRUE(index.Open());
        // Records alternate a0, b0, a1, b1 and so on. The record for a's i-th path starts at
        // number 2i+1, and b's at 2i+2.
        for (int i = 0; i < PerProcess; ++i) {
            for (char who : {'a', 'b'}) {
                TIndexRecord r;
                r.StoragePath.Assign(path(who, i));
                ASSERT_TRUE(index.AppendRecord(r));
            }
        }
        index.Close();
    }
    auto deleteAll = [&](char who) {
        int failed = 0;
        for (int i = 0; i < PerProcess; ++i) {
            // The hint is where the record sat before any deletions. For i = 3, a's hint is 7 and
            // b's is 8, but by then earlier deletions in both processes have moved every later
            // record down, so the hint is stale.
            const auto hint = static_cast<std::int32_t>(2 * i + (who == 'a' ? 1 : 2));
            if (!DeleteIndexRecordOf(Config, hint, path(who, i))) ++failed;
        }
        return failed;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips gtest teardown and destructors inherited from the parent. Exit code 3 means at
    // least one delete failed.
    if (child == 0) ::_exit(deleteAll('b') == 0 ? 0 : 3);
    EXPECT_EQ(deleteAll('a'), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    TConfigDatabase index(Config);
    ASSERT_TRUE(index.Open());
    // An empty index means every one of the 300 records was deleted, each exactly once.
    EXPECT_EQ(index.RecordCount(), 0);
}
