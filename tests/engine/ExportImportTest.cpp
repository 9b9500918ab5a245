/*
 * Drives the export and import workers end to end through the shared engine fixture. Each helper
 * fills a request and a copy of the fixture's context, runs the worker on the calling thread
 * through an inline dispatcher, and returns the status codes its recorder saw. The tests first
 * protect a folder into the Store Room. They then export the storage file, import it into a Store
 * Room that has its own index, and unlock it, checking files, index records and the code sequence
 * at each step.
 */
#include "EngineFixture.h"
#include "ExportCoreManager.h"
#include "ImportCoreManager.h"
#include "SettingsFile.h"
#include "uConfig.h"

#include <unistd.h>

namespace {

class ExportImport : public TEngineTest {
protected:
    // recordNo goes into the context as SelectedRecordNo; every call in this file keeps the
    // default 1.
    std::vector<TWorkerStatus> Export(const fs::path& storage, const fs::path& target, bool deleteAfter,
                                      std::int32_t recordNo = 1) {
        TExportRequest r;
        r.StoragePath.Assign(storage.string());
        r.TargetPath.Assign(target.string());
        r.DeleteAfter = deleteAfter;
        TWorkerContext c = Context();
        c.SelectedRecordNo = recordNo;
        TInlineDispatcher ui;
        TExportCoreManager worker(ui, r, c);
        TRecorder rec;
        rec.Attach(worker);
        worker.RunHere();
        return rec.Codes;
    }
    // Unlike Export, the index file is passed in, so an import can write into a second index;
    // FolderName is the name stored in the new record, "Tree" unless given.
    std::vector<TWorkerStatus> Import(const fs::path& source, const fs::path& storage, const std::string& config,
                                      const std::string& folderName = "Tree") {
        TImportRequest r;
        r.SourcePath.Assign(source.string());
        r.StoragePath.Assign(storage.string());
        r.FolderName.Assign(folderName);
        TWorkerContext c = Context();
        c.ConfigFile = config;
        TInlineDispatcher ui;
        TImportCoreManager worker(ui, r, c);
        TRecorder rec;
        rec.Attach(worker);
        worker.RunHere();
        return rec.Codes;
    }
};

} // namespace

TEST_F(ExportImport, ExportedFileImportsElsewhereByteIdenticalAndUnlocksToTheSameTree) {
    const fs::path folder = Work / "Tree";
    fs::create_directories(folder / "sub");
    WriteFileText(folder / "sub" / "a", "alpha");
    WriteFileBytes(folder / "b", std::vector<std::uint8_t>(2'200'000, 9));
    const TTree before = Snapshot(folder);
    // The snapshot is taken before Protect removes the folder, so the final unlock can be compared
    // with the original tree.
    ASSERT_EQ(Protect(folder, "{t}").back(), WorkerStatus::Protected);
    const auto original = ReadFileBytes(Store / "{t}");

    fs::create_directories(Dir / "usb");
    // Without DeleteAfter the export is a copy: the bytes match the storage file, which stays
    // together with its index record.
    EXPECT_EQ(Export(Store / "{t}", Dir / "usb" / "Tree", false), (std::vector<TWorkerStatus>{35, 41, 42}));
    EXPECT_EQ(ReadFileBytes(Dir / "usb" / "Tree"), original);
    EXPECT_TRUE(fs::exists(Store / "{t}"));
    EXPECT_EQ(RecordCount(Config), 1);
    // A second time: the file is there.
    EXPECT_EQ(Export(Store / "{t}", Dir / "usb" / "Tree", false), (std::vector<TWorkerStatus>{35, 5}));

    // Into the same Store Room: that name exists.
    EXPECT_EQ(Import(Dir / "usb" / "Tree", Store / "{t}", Config), (std::vector<TWorkerStatus>{35, 29}));

    // Another machine: its own Store Room and config.adb.
    const fs::path store2 = Dir / "store2";
    fs::create_directories(store2);
    const std::string config2 = (Dir / "config2.adb").string();
    // The second index starts from default settings for store2, so the import must add its record
    // there and not to Config.
    ASSERT_TRUE(CreateSettingsFile(config2, DefaultSettings(store2.string())));
    EXPECT_EQ(Import(Dir / "usb" / "Tree", store2 / "{t}", config2), (std::vector<TWorkerStatus>{35, 43, 44}));
    EXPECT_EQ(ReadFileBytes(store2 / "{t}"), original);
    EXPECT_TRUE(fs::exists(Dir / "usb" / "Tree"));
    {
        // The new record's StoragePath names the file in store2, which is how the unlock below
        // finds it through config2.
        TConfigDatabase index(config2);
        ASSERT_TRUE(index.Open());
        ASSERT_EQ(index.RecordCount(), 1);
        TIndexRecord r;
        ASSERT_TRUE(index.ReadRecord(1, r));
        EXPECT_EQ(r.FolderName.Text(), "Tree");
        EXPECT_EQ(r.StorageFileName.Text(), "{t}");
        EXPECT_EQ(r.StoragePath.Text(), (store2 / "{t}").string());
        index.Close();
    }
    // The fixture's Unlock reads Config, so switching it makes the unlock use the second index and
    // clear its record, taking RecordCount(config2) from 1 to 0.
    Config = config2;
    EXPECT_EQ(Unlock(store2 / "{t}", Dest), (std::vector<TWorkerStatus>{35, 38, 39}));
    EXPECT_EQ(Snapshot(Dest / "Tree"), before);
    EXPECT_EQ(RecordCount(config2), 0);
}

// Each refused export here leaves the storage file and its single index record; only the
// successful move removes both.
TEST_F(ExportImport, ExportWithDeleteMovesAndTheCodesOfBoth) {
    fs::create_directories(Work / "M");
    WriteFileText(Work / "M" / "x", "x");
    ASSERT_EQ(Protect(Work / "M", "{m}").back(), WorkerStatus::Protected);
    fs::create_directories(Dir / "out");

    FreeBytes = FreeSpaceReserve; // needs 1 byte more
    EXPECT_EQ(Export(Store / "{m}", Dir / "out" / "M", true), (std::vector<TWorkerStatus>{35, 15}));
    FreeBytes = FreeSpaceReserve + 1;
    EXPECT_EQ(Export(Store / "{none}", Dir / "out" / "M", true), (std::vector<TWorkerStatus>{35, 28}));
    // A target that is ".." or passes through ".." gives 57; a target in a folder that does not
    // exist gives 2.
    EXPECT_EQ(Export(Store / "{m}", Dir / "out" / "..", true), (std::vector<TWorkerStatus>{35, 57}));
    EXPECT_EQ(Export(Store / "{m}", Dir / "out" / ".." / "M", true), (std::vector<TWorkerStatus>{35, 57}));
    EXPECT_EQ(Export(Store / "{m}", Dir / "no-such" / "M", true), (std::vector<TWorkerStatus>{35, 2}));
    EXPECT_EQ(RecordCount(Config), 1);
    EXPECT_EQ(Export(Store / "{m}", Dir / "out" / "M", true), (std::vector<TWorkerStatus>{35, 41, 42}));
    EXPECT_FALSE(fs::exists(Store / "{m}"));
    EXPECT_EQ(RecordCount(Config), 0);
    EXPECT_TRUE(fs::exists(Dir / "out" / "M"));

    // Import codes.
    EXPECT_EQ(Import(Dir / "out" / "none", Store / "{m}", Config), (std::vector<TWorkerStatus>{35, 6}));
    WriteFileText(Dir / "out" / "short", "too short for a header");
    // For a file shorter than a header the recorder holds only 35, so the whole sequence is
    // compared and not just its last element.
    EXPECT_EQ(Import(Dir / "out" / "short", Store / "{s}", Config), (std::vector<TWorkerStatus>{35}));
    FreeBytes = FreeSpaceReserve;
    EXPECT_EQ(Import(Dir / "out" / "M", Store / "{m}", Config), (std::vector<TWorkerStatus>{35, 15}));
    FreeBytes = FreeSpaceReserve + 1;
    // A storage path outside the Store Room is refused with 21, although there is enough space.
    EXPECT_EQ(Import(Dir / "out" / "M", Dir / "elsewhere" / "{m}", Config), (std::vector<TWorkerStatus>{35, 21}));
    EXPECT_EQ(Import(Dir / "out" / "M", Store / "{m}", Config), (std::vector<TWorkerStatus>{35, 43, 44}));
    EXPECT_EQ(RecordCount(Config), 1);
}

// Each crafted file carries a name from the list in its header. The target is built by joining
// strings, so "a/b" and "../escape" point below the Store Room or beside it.
TEST_F(ExportImport, ImportRefusesAStorageNameThatIsNotAPlainName) {
    for (const char* name : {"../escape", "a/b", "..", ""}) {
        SCOPED_TRACE(name);
        TStorageWriter w;
        w.Header.StorageFileName.Assign(name);
        w.File("\\a", "abc");
        w.Save(Dir / "incoming");
        // The dialog builds the destination from the name in the file. "" and ".." name the Store
        // Room itself or its parent, which exist: refused as taken.
        const fs::path target = Store.string() + "/" + name;
        const auto codes = Import(Dir / "incoming", target, Config);
        EXPECT_EQ(codes.back(), (std::string(name).empty() || std::string(name) == "..")
                                    ? WorkerStatus::StorageExists
                                    : WorkerStatus::UnsafeStoredPath);
        // Whichever check refused the name, nothing may appear beside the Store Room and no record
        // may be added.
        EXPECT_FALSE(fs::exists(Dir / "escape"));
        EXPECT_EQ(RecordCount(Config), 0);
    }
}

TEST_F(ExportImport, UnreadableStorageFileGives30ToAllThreeReaders) {
    TStorageWriter w;
    w.File("\\a", "abc");
    const fs::path storage = Store / "{crafted}";
    w.Save(storage);
    fs::create_directories(Dir / "out");
    fs::permissions(storage, fs::perms::none);
    auto run = [&]() -> int {
        const std::vector<TWorkerStatus> refused = {35, 30};
        int failures = 0;
        // Each comparison yields a bool that adds 0 or 1, so run returns how many workers gave
        // other codes than {35, 30}.
        failures += Unlock(storage, Dest) != refused;
        failures += Export(storage, Dir / "out" / "Crafted", false) != refused;
        failures += Import(storage, Store / "{copy}", Config) != refused;
        return failures;
    };
    // Root ignores file permissions, so the workers run as an unprivileged user instead; a result
    // of 126 or below 0 means that switch failed and the test is skipped.
    if (RunningAsRoot()) {
        const int rc = RunAsNobodyOwning(Dir.Path(), run);
        if (rc == 126 || rc < 0) GTEST_SKIP() << "cannot switch to an unprivileged user here";
        EXPECT_EQ(rc, 0);
    } else {
        EXPECT_EQ(run(), 0);
    }
    // No worker may leave output: Dest and the export folder stay empty, and no imported copy
    // appears.
    EXPECT_TRUE(fs::is_empty(Dest));
    EXPECT_TRUE(fs::is_empty(Dir / "out"));
    EXPECT_FALSE(fs::exists(Store / "{copy}"));
}
