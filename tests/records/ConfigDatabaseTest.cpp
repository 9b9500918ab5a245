/*
 * Tests the index in the config file. It holds records of 772 bytes each, numbered from 1, after a
 * 2408-byte settings record, and the record count is derived from the file size. The tests cover
 * counting, range checks, ignoring a partial trailing record, deleting by closing the gap, and
 * identical bytes for identical records. They also include three forked multi-process cases where
 * appends and deletes must lose nothing, one of which has an append cut short by a file-size
 * limit.
 */
#include "SettingsFile.h"
#include "TestSupport.h"
#include "uConfig.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// Every field is derived from name, so a reader can check StoragePath against FolderName, as the
// concurrent append test does.
TIndexRecord Record(const std::string& name, std::int32_t mode = 0) {
    TIndexRecord r;
    r.FolderName.Assign(name);
    r.StorageFileName.Assign("{" + name + "}");
    r.StoragePath.Assign("/store/{" + name + "}");
    r.LockMode = mode;
    return r;
}

class ConfigDatabase : public ::testing::Test {
protected:
    // Each test starts from a settings-only file naming /store as the Store Room. Open fails on a
    // file that does not exist.
    void SetUp() override { ASSERT_TRUE(CreateSettingsFile(Config, DefaultSettings("/store"))); }
    std::uintmax_t Size() const { return fs::file_size(Config); }
    TTempDir Dir;
    const std::string Config = Dir / "config.adb";
};

} // namespace

TEST_F(ConfigDatabase, CountsAndValidityFollowTheFileSize) {
    TConfigDatabase index(Config);
    // -1 marks a closed object, which distinguishes it from an open, empty index with a count of
    // 0.
    EXPECT_EQ(index.RecordCount(), -1); // closed
    EXPECT_FALSE(index.Close());
    ASSERT_TRUE(index.Open());
    EXPECT_EQ(index.RecordCount(), 0);
    EXPECT_FALSE(index.IsValidRecord(0));
    EXPECT_FALSE(index.IsValidRecord(1));
    // Record 3 starts after the settings record and two records: 2408 + 1544 = 3952.
    EXPECT_EQ(TConfigDatabase::RecordOffset(3), 2408 + 2 * 772);
    ASSERT_TRUE(index.AppendRecord(Record("one", 2)));
    EXPECT_EQ(index.RecordCount(), 1);
    EXPECT_TRUE(index.IsValidRecord(1));
    EXPECT_FALSE(index.IsValidRecord(0));
    TIndexRecord r;
    ASSERT_TRUE(index.ReadRecord(1, r));
    EXPECT_EQ(r, Record("one", 2));
    EXPECT_FALSE(index.ReadRecord(2, r));
    EXPECT_TRUE(index.Close());
    EXPECT_FALSE(index.AppendRecord(Record("closed")));
    EXPECT_FALSE(index.ReadRecord(1, r));
}

TEST_F(ConfigDatabase, PartialTailIsIgnored) {
    {
        TConfigDatabase index(Config);
        ASSERT_TRUE(index.Open());
        ASSERT_TRUE(index.AppendRecord(Record("a")));
    }
    auto bytes = ReadFileBytes(Config);
    // 100 bytes are less than one record, so a file of 2408 + 772 + 100 bytes still counts 1
    // record.
    bytes.resize(bytes.size() + 100, 0x11);
    WriteFileBytes(Config, bytes);
    TConfigDatabase index(Config);
    ASSERT_TRUE(index.Open());
    EXPECT_EQ(index.RecordCount(), 1);
}

TEST_F(ConfigDatabase, DeleteClosesTheGap) {
    TConfigDatabase index(Config);
    ASSERT_TRUE(index.Open());
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(index.AppendRecord(Record(name)));
    const auto full = Size();
    // 0 and 4 fall outside the valid range 1..3.
    EXPECT_FALSE(index.DeleteRecord(0));
    EXPECT_FALSE(index.DeleteRecord(4));
    // Deleting the middle record moves c down to number 2 and shrinks the file by exactly one
    // record.
    ASSERT_TRUE(index.DeleteRecord(2));
    EXPECT_EQ(Size(), full - 772);
    TIndexRecord r;
    ASSERT_TRUE(index.ReadRecord(1, r));
    EXPECT_EQ(r.FolderName.Text(), "a");
    ASSERT_TRUE(index.ReadRecord(2, r));
    EXPECT_EQ(r.FolderName.Text(), "c");
    ASSERT_TRUE(index.DeleteRecord(2)); // the last one: only truncates
    ASSERT_TRUE(index.DeleteRecord(1)); // the only one
    // Only the 2408-byte settings record remains.
    EXPECT_EQ(Size(), 2408u);
    EXPECT_EQ(index.RecordCount(), 0);
    ASSERT_TRUE(index.Close());
    EXPECT_FALSE(index.DeleteRecord(1));
    EXPECT_TRUE(IsValidSettings(ReadSettings(Config))); // the settings record is never touched
}

TEST_F(ConfigDatabase, EqualRecordsGiveEqualBytes) {
    TConfigDatabase index(Config);
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.AppendRecord(Record("same", 1)));
    ASSERT_TRUE(index.AppendRecord(Record("same", 1)));
    ASSERT_TRUE(index.Close());
    const auto bytes = ReadFileBytes(Config);
    ASSERT_EQ(bytes.size(), 2408u + 2 * 772);
    // Two equal records give identical bytes, so a record's encrypted form does not depend on
    // where it sits in the file.
    EXPECT_TRUE(std::equal(bytes.begin() + 2408, bytes.begin() + 2408 + 772, bytes.begin() + 2408 + 772));
    EXPECT_NE(bytes[2408], 's'); // stored encrypted
}

TEST_F(ConfigDatabase, OpenFailsForMissingFile) {
    TConfigDatabase index((Dir / "nothing.adb").string());
    EXPECT_FALSE(index.Open());
    EXPECT_FALSE(index.IsOpen);
}

// Two children append 500 records each at the same time. The parent then expects 1000 readable
// records with consistent fields and distinct names, so no append overwrote or tore another.
TEST_F(ConfigDatabase, TwoProcessesAppendingLoseNothing) {
    constexpr int PerProcess = 500;
    pid_t children[2] = {};
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            TConfigDatabase index(Config);
            // Exit code 2 means Open failed and 3 means an append failed; the parent requires 0.
            if (!index.Open()) ::_exit(2);
            for (int i = 0; i < PerProcess; ++i) {
                if (!index.AppendRecord(Record("p" + std::to_string(c) + "-" + std::to_string(i)))) ::_exit(3);
            }
            index.Close();
            ::_exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    TConfigDatabase index(Config);
    ASSERT_TRUE(index.Open());
    ASSERT_EQ(index.RecordCount(), 2 * PerProcess);
    std::set<std::string> names;
    for (std::int64_t n = 1; n <= index.RecordCount(); ++n) {
        TIndexRecord r;
        ASSERT_TRUE(index.ReadRecord(n, r));
        EXPECT_EQ(r.StoragePath.Text(), "/store/{" + r.FolderName.Text() + "}");
        names.insert(r.FolderName.Text());
    }
    EXPECT_EQ(names.size(), 2u * PerProcess);
}

// A protect in one process appends its record while an unlock in another deletes its own: the
// new record must survive the delete's closing of the gap.
TEST_F(ConfigDatabase, AppendWhileAnotherProcessDeletesLosesNothing) {
    // The parent deletes record 1 only while it is still an old record, so no new record is ever
    // deleted. Every new record must survive, and the final count is 600 minus the deletes that
    // succeeded.
    constexpr int Count = 300;
    {
        TConfigDatabase index(Config);
        ASSERT_TRUE(index.Open());
        for (int i = 0; i < Count; ++i)
            ASSERT_TRUE(index.AppendRecord(Record("old-" + std::to_string(i))));
        index.Close();
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < Count; ++i) {
            TConfigDatabase index(Config);
            if (!index.Open() || !index.AppendRecord(Record("new-" + std::to_string(i)))) ::_exit(3);
            index.Close();
        }
        ::_exit(0);
    }
    int deleted = 0;
    for (int i = 0; i < Count; ++i) {
        TConfigDatabase index(Config);
        // A failed open simply skips that round; it is not counted as a delete.
        if (!index.Open()) continue;
        TIndexRecord first;
        if (index.ReadRecord(1, first) && first.FolderName.Text().rfind("old-", 0) == 0 && index.DeleteRecord(1))
            ++deleted;
        index.Close();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    TConfigDatabase index(Config);
    ASSERT_TRUE(index.Open());
    std::set<std::string> fresh;
    for (std::int64_t n = 1; n <= index.RecordCount(); ++n) {
        TIndexRecord r;
        ASSERT_TRUE(index.ReadRecord(n, r));
        if (r.FolderName.Text().rfind("new-", 0) == 0) fresh.insert(r.FolderName.Text());
    }
    EXPECT_EQ(fresh.size(), static_cast<std::size_t>(Count));
    EXPECT_EQ(index.RecordCount(), 2 * Count - deleted);
}

TEST_F(ConfigDatabase, ShortAppendLeavesNoPieceBehind) {
    {
        TConfigDatabase index(Config);
        ASSERT_TRUE(index.Open());
        ASSERT_TRUE(index.AppendRecord(Record("kept")));
    }
    const auto before = Size();
    // A file-size limit a little above the current size makes the next append come up short,
    // as a full disk would.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        // The limit lets the file grow by only 100 bytes, less than one 772-byte record. SIGXFSZ
        // is ignored so that going past the limit makes the write fail instead of killing the
        // child.
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(before + 100);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        TConfigDatabase index(Config);
        if (!index.Open()) ::_exit(3);
        ::_exit(index.AppendRecord(Record("cut")) ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // No partial record may remain. Because of that, the next append lands whole as record 2.
    EXPECT_EQ(Size(), before);
    TConfigDatabase index(Config);
    ASSERT_TRUE(index.Open());
    ASSERT_TRUE(index.AppendRecord(Record("next")));
    TIndexRecord r;
    ASSERT_TRUE(index.ReadRecord(2, r));
    EXPECT_EQ(r.FolderName.Text(), "next");
}
