/*
 * Checks the permission, read-only-mount, free-space and mount-watch helpers against real folders
 * and mounts on Linux. Permission cases run in a forked child that has switched to user id 65534,
 * so the answers reflect that user and not root. Tests that mount need root and skip when the host
 * forbids mounting. The watcher tests count callback calls while a tmpfs is mounted and unmounted.
 */
#include "DriveInfo.h"
#include "FolderRules.h"
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uid_t NobodyId = 65534;

// Runs check() in a child process that has dropped to the unprivileged user; its answer as a flag.
bool AsNobody(const std::function<bool()>& check) {
    // The child (pid 0) drops privileges and answers only through its exit status, so the parent
    // stays root for the cases that follow.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups are dropped before the user id, because once the user id is 65534 the process may
        // no longer change its groups. Exit code 3 marks a failed drop, while 0 and 1 carry
        // check()'s answer.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(NobodyId, NobodyId, NobodyId) != 0 ||
            ::setresuid(NobodyId, NobodyId, NobodyId) != 0)
            ::_exit(3);
        ::_exit(check() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Any other ending means the child never answered, so it is reported as a failure instead of
    // being read as a refusal.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) ADD_FAILURE() << "privilege drop failed";
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// A mount that goes away at the end of the test.
struct TMountGuard {
    std::string Target;
    // MNT_DETACH lets teardown go ahead while the mount is still busy. Its result is ignored, and
    // an empty Target does nothing.
    ~TMountGuard() {
        if (!Target.empty()) ::umount2(Target.c_str(), MNT_DETACH);
    }
};

} // namespace

TEST(Access, UnprivilegedUserAndModes) {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root to switch to the unprivileged user";
    TTempDir dir;
    fs::permissions(dir.Path(), fs::perms(0755));
    // If 65534 cannot even read the 0755 temporary folder, its parents block it, and every case
    // would fail for a reason the modes do not explain.
    if (!AsNobody([&] { return HasAccess(dir.Path().string(), GENERIC_READ); }))
        GTEST_SKIP() << "the temporary folder's parents are closed to the unprivileged user";
    const fs::path readOnly = dir / "read-only", open = dir / "open", noSearch = dir / "no-search";
    const fs::path file = dir / "file.txt", privateFile = dir / "private.txt";
    fs::create_directory(readOnly);
    fs::create_directory(open);
    fs::create_directory(noSearch);
    WriteFileText(file, "x");
    WriteFileText(privateFile, "x");
    // 0555 allows read and search but no write, 0777 allows everything, and 0666 allows read and
    // write but no search. All these paths are owned by root.
    fs::permissions(readOnly, fs::perms(0555));
    fs::permissions(open, fs::perms(0777));
    fs::permissions(noSearch, fs::perms(0666));
    fs::permissions(file, fs::perms(0644));
    fs::permissions(privateFile, fs::perms(0600));

    struct Case {
        fs::path Path;
        std::uint32_t Mask;
        bool Granted;
    };
    // A zero mask is expected to be refused instead of counting as a grant of nothing.
    const Case cases[] = {
        {readOnly, GENERIC_READ, true},
        {readOnly, GENERIC_WRITE, false},
        {readOnly, GENERIC_READ | GENERIC_WRITE, false},
        {open, GENERIC_WRITE, true},
        {open, GENERIC_ALL, true},
        {noSearch, GENERIC_READ, false}, // a folder needs search access too
        {noSearch, GENERIC_WRITE, false},
        {file, GENERIC_READ, true},
        {file, GENERIC_WRITE, false},
        {file, GENERIC_EXECUTE, false},
        {privateFile, GENERIC_READ, false},
        {dir / "missing", GENERIC_READ, false},
        {open, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsNobody([&] { return HasAccess(c.Path.string(), c.Mask); }), c.Granted)
            << c.Path << " mask " << std::hex << c.Mask;
    // Root itself may write to the read-only folder: only a read-only mount stops it.
    EXPECT_TRUE(HasAccess(readOnly.string(), GENERIC_WRITE));
}

TEST(Access, ReadOnlyBindMountRefusesRoot) {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root to mount";
    TTempDir dir;
    fs::create_directory(dir / "source");
    fs::create_directory(dir / "ro");
    WriteFileText(dir / "source/file.txt", "x");
    const std::string target = (dir / "ro").string();
    if (::mount((dir / "source").c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mounts are not allowed here";
    TMountGuard guard{target};
    // The read-only flag comes from a second remount of the bind. TMountGuard is declared only
    // after the first mount succeeds, so a skip here still detaches it.
    if (::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "read-only remount is not allowed here";
    // Root is refused write on the mount and on a file in it, yet can still read there and write
    // to the source. This shows the refusal comes from the mount.
    EXPECT_FALSE(HasAccess(target, GENERIC_WRITE));
    EXPECT_FALSE(HasAccess(target + "/file.txt", GENERIC_WRITE));
    EXPECT_TRUE(HasAccess(target, GENERIC_READ));
    EXPECT_TRUE(HasAccess((dir / "source").string(), GENERIC_WRITE));
    // The mount point counts as ready with or without a trailing slash. The source folder is no
    // mount point.
    EXPECT_TRUE(IsDriveReady(target));
    EXPECT_TRUE(IsDriveReady(target + "/"));
    EXPECT_FALSE(IsDriveReady((dir / "source").string()));
}

TEST(FreeSpace, NearestExistingParentAndUnknown) {
    TTempDir dir;
    struct statvfs s {};
    ASSERT_EQ(::statvfs(dir.Path().c_str(), &s), 0);
    const std::uint64_t expected = static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
    const std::uint64_t slack = 64ull << 20; // other processes write meanwhile
    // Written as value + slack >= expected so that no unsigned subtraction can wrap. The band is
    // 64 MiB each way.
    const auto near = [&](std::uint64_t value) { return value + slack >= expected && value <= expected + slack; };
    EXPECT_TRUE(near(FreeDiskSpace(dir.Path().string())));
    // A missing path is measured at its nearest existing parent. An empty path gives 0.
    EXPECT_TRUE(near(FreeDiskSpace((dir / "not/yet/there").string())));
    EXPECT_EQ(FreeDiskSpace(""), 0u);
}

TEST(FreeSpace, MountedFileSystemOfTheNearestParent) {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root to mount";
    TTempDir dir;
    fs::create_directory(dir / "mnt");
    const std::string target = (dir / "mnt").string();
    if (::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=8m") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
    TMountGuard guard{target};
    // The missing levels resolve to the 8 MiB tmpfs and not past it, so the result must lie
    // between 7340032 and 8388608 bytes.
    const std::uint64_t free = FreeDiskSpace(target + "/missing/deeper");
    EXPECT_GT(free, 7u << 20);
    EXPECT_LE(free, 8u << 20);
}

TEST(DeviceChangeWatcher, CallsBackOnMountAndUnmount) {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root to mount";
    TTempDir dir;
    fs::create_directory(dir / "mnt");
    const std::string target = (dir / "mnt").string();
    std::atomic<int> calls{0};
    TDeviceChangeWatcher watcher([&] { ++calls; });
    ASSERT_GE(watcher.NotifyHandle(), 0);
    ASSERT_TRUE(watcher.Start());
    // Polls up to 500 times at 10 ms, so each event has about five seconds to arrive.
    const auto waitFor = [&](int count) {
        for (int i = 0; i < 500 && calls.load() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return calls.load() >= count;
    };
    if (::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
    EXPECT_TRUE(waitFor(1)) << "no event for the mount";
    const int afterMount = calls.load();
    ASSERT_EQ(::umount2(target.c_str(), 0), 0);
    EXPECT_TRUE(waitFor(afterMount + 1)) << "no event for the unmount";
    // After Stop, a further mount and unmount must leave the count unchanged. The 100 ms pause
    // gives a late call time to show up.
    watcher.Stop();
    const int stopped = calls.load();
    if (::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=1m") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::umount2(target.c_str(), 0);
    }
    EXPECT_EQ(calls.load(), stopped);
}

TEST(DeviceChangeWatcher, UnreadableTableDoesNotStart) {
    // A mount table that cannot be opened yields handle -1, and Start refuses.
    TDeviceChangeWatcher watcher([] {}, "/nonexistent/mountinfo");
    EXPECT_EQ(watcher.NotifyHandle(), -1);
    EXPECT_FALSE(watcher.Start());
}
