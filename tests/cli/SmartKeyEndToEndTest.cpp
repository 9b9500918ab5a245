// Smart Keys end to end: ext4 images mounted by loop serve as keys (root only; skipped elsewhere).
#include "CliFixture.h"

#include <cstdlib>

namespace {

// Runs command through the shell with all of its output thrown away and returns the raw
// std::system result, so callers treat any nonzero value as failure.
int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

class SmartKeyTest : public CliTest {
protected:
    void SetUp() override {
        // The base SetUp runs first, so Dir exists even when the checks below skip the test.
        CliTest::SetUp();
        if (geteuid() != 0) {
            GTEST_SKIP() << "Smart Key tests mount ext4 images by loop, which needs root";
        }
        // Makes two 8 MB ext4 images that differ only in the UUID given to mkfs, and loop-mounts
        // them on Dir/keyA and Dir/keyB. Those mount directories are what the tests pass as keys.
        for (const auto& [name, uuid] :
             {std::pair<std::string, std::string>{"keyA", "1234abcd-1111-4222-8333-444455556666"},
              {"keyB", "9876fedc-1111-4222-8333-444455556666"}}) {
            const fs::path image = Dir / (name + ".img");
            const fs::path mount = Dir / name;
            fs::create_directories(mount);
            if (Shell("truncate -s 8M " + image.string()) != 0 ||
                Shell("mkfs.ext4 -q -F -U " + uuid + " " + image.string()) != 0) {
                GTEST_SKIP() << "mkfs.ext4 is not available (install e2fsprogs)";
            }
            if (Shell("mount -o loop " + image.string() + " " + mount.string()) != 0) {
                GTEST_SKIP() << "loop mounts are not allowed here; Smart Key tests skipped";
            }
            // Only mounts that succeeded are recorded. If keyB fails after keyA mounted, TearDown
            // still unmounts keyA.
            Mounted.push_back(mount.string());
        }
    }

    // Unmount results are ignored. A skip raised in SetUp still reaches here and finds only the
    // mounts made before it.
    void TearDown() override {
        for (const std::string& mount : Mounted) {
            (void)Shell("umount " + mount);
        }
    }

    // A key is named by its mount directory, not by its image file.
    std::string Key(const char* name) { return (Dir / name).string(); }

    std::vector<std::string> Mounted;
};

} // namespace

TEST_F(SmartKeyTest, LockedWithOneKeyOpensOnlyWithIt) {
    const fs::path folder = Dir / "data" / "Vault";
    MakeTree(folder);
    // Taken before protecting, so the unlocked copy at the end can be compared with it.
    const auto before = Snapshot(folder);
    // Not a mount point: no key.
    const TRun notKey = Tool({"protect", folder.string(), "--smart-key", (Dir / "data").string()}, "");
    EXPECT_EQ(notKey.Status, 1);
    EXPECT_NE(notKey.Err.find("Insert / Select a Smart Key to proceed!"), std::string::npos) << notKey.Err;

    const TRun protect = Tool({"protect", folder.string(), "--smart-key", Key("keyA")}, "");
    ASSERT_EQ(protect.Status, 0) << protect.Err;
    EXPECT_EQ(protect.Err.find("User ID"), std::string::npos); // asks nothing
    // The first index record carries the lock mode chosen at protect time.
    EXPECT_EQ(List()[0]["lockMode"], "smart-key");

    fs::create_directories(Dir / "out");
    // Unlocking a Smart Key record without naming any key fails.
    const TRun noKey = Tool({"unlock", "Vault", "--to", (Dir / "out").string()}, "");
    EXPECT_EQ(noKey.Status, 1);
    // keyB is a real mount, but of a different filesystem from the one the folder was locked with,
    // so the key is refused.
    const TRun otherKey = Tool({"unlock", "Vault", "--to", (Dir / "out").string(), "--smart-key", Key("keyB")}, "");
    EXPECT_EQ(otherKey.Status, 1);
    EXPECT_NE(otherKey.Err.find("Invalid Smart-ID"), std::string::npos) << otherKey.Err;

    // Export and import check the key too.
    fs::create_directories(Dir / "exp");
    // Export is checked twice, once with the wrong key and once with none, before keyA lets it
    // through into Dir/exp.
    const TRun badExport = Tool({"export", "1", "--to", (Dir / "exp").string(), "--smart-key", Key("keyB")}, "");
    EXPECT_NE(badExport.Err.find("SmartKey Validation Failed!"), std::string::npos) << badExport.Err;
    const TRun noExportKey = Tool({"export", "1", "--to", (Dir / "exp").string()}, "");
    EXPECT_NE(noExportKey.Err.find("No Valid Smart Key Available"), std::string::npos) << noExportKey.Err;
    ASSERT_EQ(Tool({"export", "1", "--to", (Dir / "exp").string(), "--smart-key", Key("keyA")}, "").Status, 0);
    const std::string second = (Dir / "second.adb").string();
    // Creates a second config file with its own Store Room. Passing it as Tool's third argument
    // runs the import against that config instead of the first.
    ASSERT_EQ(Tool({"init", "--store-room", (Dir / "room2").string()}, "", second).Status, 0);
    const TRun badImport = Tool({"import", (Dir / "exp" / "Vault").string(), "--smart-key", Key("keyB")}, "", second);
    EXPECT_NE(badImport.Err.find("Invalid Smart Key! Cannot Import"), std::string::npos) << badImport.Err;
    // Import into the second config succeeds only with keyA, the key the exported record was
    // locked with.
    ASSERT_EQ(Tool({"import", (Dir / "exp" / "Vault").string(), "--smart-key", Key("keyA")}, "", second).Status, 0);

    // The original record still unlocks after being exported, and the result must match the
    // snapshot taken before protecting.
    const TRun unlock = Tool({"unlock", "Vault", "--to", (Dir / "out").string(), "--smart-key", Key("keyA")}, "");
    ASSERT_EQ(unlock.Status, 0) << unlock.Err;
    EXPECT_EQ(Snapshot(Dir / "out" / "Vault"), before);
}

TEST_F(CliTest, SmartProtectionNeedsAKey) {
    ASSERT_EQ(Tool({"settings", "set", "smart-protection", "on"}, "\n").Status, 0);
    fs::create_directories(Dir / "data" / "Box");
    // User ID and password answers are supplied, yet the run still fails because smart protection
    // is on and no key was given. The folder must stay in place.
    const TRun run = Tool({"protect", (Dir / "data" / "Box").string()}, "u\np\np\n");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("Insert / Select a Smart Key to proceed!"), std::string::npos);
    EXPECT_TRUE(fs::exists(Dir / "data" / "Box"));
}

// Write access, as root: only a read-only mount refuses writes.
TEST_F(CliTest, ReadOnlyPlacesAreRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a read-only bind mount";
    }
    const fs::path source = Dir / "data";
    const fs::path readOnly = Dir / "ro";
    fs::create_directories(source / "Frozen");
    WriteFileText(source / "Frozen" / "f", "x");
    fs::create_directories(readOnly);
    // A bind mount cannot be made read-only in a single step, so it is bound first and then
    // remounted ro. The source directory stays writable.
    if (Shell("mount --bind " + source.string() + " " + readOnly.string()) != 0) {
        GTEST_SKIP() << "bind mounts are not allowed here";
    }
    if (Shell("mount -o remount,bind,ro " + readOnly.string()) != 0) {
        (void)Shell("umount " + readOnly.string());
        GTEST_SKIP() << "read-only remounts are not allowed here";
    }
    const TRun protect = Tool({"protect", (readOnly / "Frozen").string()}, "u\np\np\n");
    EXPECT_EQ(protect.Status, 1);
    EXPECT_NE(protect.Err.find("Don't have write permission at this location"), std::string::npos) << protect.Err;

    // Thawed is protected from a writable place, so only the unlock destination is read-only.
    ProtectTree("Thawed", "u\np\np\n");
    const TRun unlock = Tool({"unlock", "Thawed", "--to", readOnly.string()}, "u\np\n");
    EXPECT_EQ(unlock.Status, 1);
    EXPECT_NE(unlock.Err.find("You don't have write access to this location, please select different location"),
              std::string::npos)
        << unlock.Err;
    (void)Shell("umount " + readOnly.string());
    // The refused protect must have left the file untouched in the writable source.
    EXPECT_TRUE(fs::exists(source / "Frozen" / "f"));
}
