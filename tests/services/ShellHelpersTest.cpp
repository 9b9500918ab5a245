/*
 * Exercises helpers for fresh GUID text, wiping buffers, registering a folder action for several
 * file managers under a per-user data and config home, and ending other running copies of a
 * program. The verb tests build a TShellVerbPlaces inside a temporary folder, call the register or
 * unregister function, and then inspect the written files, their modes and their contents. The
 * instance tests fork a probe executable named by QM_INSTANCE_PROBE and wait until its exec shows
 * under /proc. They then start a second probe that does the scan. A fixture test drives the same
 * scan over a fake proc tree, with a callback in place of real signals.
 */
#include "ShellHelpers.h"
#include "SharedState.h"
#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// "{", 8-4-4-4-12 upper-case hex digits, "}", version 4 with the standard variant.
bool IsGuidText(const std::string& text) {
    // Length 38 is 32 hex digits, four dashes and both braces; any other length is rejected before
    // an index is read.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    for (std::size_t i = 1; i < 37; ++i) {
        // Indexes 9, 14, 19 and 24, counted from the opening brace, split the digits into groups
        // of 8, 4, 4, 4 and 12.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        const char c = text[i];
        // Lower-case hex digits fail here, which is how upper case is enforced.
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    // Index 15 opens the third group and holds the version digit; index 20 opens the fourth group,
    // whose first digit must be 8, 9, A or B.
    return text[15] == '4' && std::string("89AB").find(text[20]) != std::string::npos;
}
} // namespace

TEST(ShellHelpers, NewGuidTextIsBracedUpperCaseAndFresh) {
    // Checks the checker: a well-formed GUID in lower case must be rejected.
    EXPECT_FALSE(IsGuidText("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    std::set<std::string> seen;
    // Any repeated GUID among the 200 draws leaves the set smaller than 200 and fails the last
    // check.
    for (int i = 0; i < 200; ++i) {
        const std::string guid = NewGuidText();
        EXPECT_TRUE(IsGuidText(guid)) << guid;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(ShellHelpers, WipeBufferZeroes) {
    char secret[] = "hunter2hunter2";
    WipeBuffer(secret, sizeof secret);
    for (char c : secret)
        EXPECT_EQ(c, 0);
}

namespace {

// Keeps the permission bits, including setuid, setgid and sticky. lstat does not follow a symlink,
// and a path that cannot be read gives 0, so a missing file fails any mode check.
unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

struct TVerbFixture {
    TTempDir Dir;
    TShellVerbPlaces Places;
    fs::path Kde, Nemo, Nautilus, Caja;

    // The executable name is joined under the temporary folder, so the default yields an absolute
    // path.
    explicit TVerbFixture(const std::string& exeName = "bin/Quillmere") {
        Places.DataHome = (Dir / "home/.local/share").string();
        Places.ConfigHome = (Dir / "home/.config").string();
        Places.ExePath = (Dir / exeName).string();
        Kde = Dir / "home/.local/share/kio/servicemenus/quillmere-protect.desktop";
        Nemo = Dir / "home/.local/share/nemo/actions/quillmere-protect.nemo_action";
        Nautilus = Dir / "home/.local/share/nautilus/scripts/Quillmere";
        Caja = Dir / "home/.config/caja/scripts/Quillmere";
    }
    std::string Read(const fs::path& p) const {
        const auto bytes = ReadFileBytes(p);
        return std::string(bytes.begin(), bytes.end());
    }
};

} // namespace

TEST(ShellVerb, RegisterWritesTheEntries) {
    TVerbFixture f;
    const std::string exe = f.Places.ExePath;
    ASSERT_TRUE(RegisterShellVerbIn(f.Places));
    // The list must come back in exactly this order: Kde, Nemo, Nautilus, Caja.
    EXPECT_EQ(ShellVerbFiles(f.Places),
              (std::vector<std::string>{f.Kde.string(), f.Nemo.string(), f.Nautilus.string(), f.Caja.string()}));

    EXPECT_EQ(f.Read(f.Kde), "[Desktop Entry]\nType=Service\nMimeType=inode/directory;\nActions=protectFolder;\n"
                             "X-KDE-Priority=TopLevel\nX-KDE-Protocols=file\nX-KDE-MaxNumberOfUrls=1\n\n"
                             "[Desktop Action protectFolder]\nName=Quillmere\nIcon=quillmere\nExec=\"" +
                                 exe + "\" %f\n");
    EXPECT_EQ(f.Read(f.Nemo), "[Nemo Action]\nName=Quillmere\nComment=Protect %f\nExec=\"" + exe +
                                  "\" %F\nIcon-Name=quillmere\nSelection=s\nExtensions=dir;\nQuote=double\n");
    // Both script folders get the same script; the quoted "$1" passes the folder as one argument.
    EXPECT_EQ(f.Read(f.Nautilus), "#!/bin/sh\nexec \"" + exe + "\" \"$1\"\n");
    EXPECT_EQ(f.Read(f.Caja), f.Read(f.Nautilus));

    // The Kde file and both scripts are owner-only with execute, while the Nemo file is owner read
    // and write only.
    EXPECT_EQ(ModeOf(f.Kde), 0700u);
    EXPECT_EQ(ModeOf(f.Nemo), 0600u);
    EXPECT_EQ(ModeOf(f.Nautilus), 0700u);
    EXPECT_EQ(ModeOf(f.Caja), 0700u);
    // Folders created along the way are owner-only as well.
    EXPECT_EQ(ModeOf(f.Dir / "home/.local"), 0700u);
    EXPECT_EQ(ModeOf(f.Nautilus.parent_path()), 0700u);
    // No file with the .tmp extension may remain anywhere under the fake home.
    for (const auto& entry : fs::recursive_directory_iterator(f.Dir / "home"))
        EXPECT_NE(entry.path().extension(), ".tmp") << "temporary file left behind: " << entry.path();

    // Registering again changes nothing.
    const std::string before = f.Read(f.Kde);
    // A second registration succeeds and leaves the Kde file byte for byte the same.
    ASSERT_TRUE(RegisterShellVerbIn(f.Places));
    EXPECT_EQ(f.Read(f.Kde), before);
}

TEST(ShellVerb, ScriptPassesTheFolderUntouched) {
    // An executable path with characters the shell would otherwise expand.
    TVerbFixture f("bin dir/Quill $HOME `x` \"q\" 100%");
    fs::create_directories(fs::path(f.Places.ExePath).parent_path());
    const fs::path out = f.Dir / "args.txt";
    // The fake executable writes its argument count and first argument, joined by a bar, to
    // args.txt.
    WriteFileText(f.Places.ExePath, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + out.string() + "'\n");
    fs::permissions(f.Places.ExePath, fs::perms(0700));
    ASSERT_TRUE(RegisterShellVerbIn(f.Places));
    // The folder name holds a space and $x; the expected "1|My Folder $x" shows that exactly one
    // argument arrived, unexpanded.
    const std::string command = "sh '" + f.Nautilus.string() + "' 'My Folder $x'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(f.Read(out), "1|My Folder $x");

    // Desktop-entry quoting: \" \$ \` inside quotes, backslashes doubled once more, percent doubled.
    const std::string kde = f.Read(f.Kde);
    // Worked example: $ becomes \$ inside the quotes, and that backslash is then doubled, so the
    // file holds two backslashes before $HOME. A quote likewise ends as two backslashes and the
    // quote, 100% becomes 100%%, and the space stays.
    EXPECT_NE(
        kde.find("Exec=\"" + (f.Dir / "bin dir/Quill \\\\$HOME \\\\`x\\\\` \\\\\"q\\\\\" 100%%").string() + "\" %f\n"),
        std::string::npos)
        << kde;
}

TEST(ShellVerb, ExistingCommandIsKeptAndMissingCommandAdded) {
    TVerbFixture f;
    fs::create_directories(f.Kde.parent_path());
    fs::create_directories(f.Nemo.parent_path());
    // An entry that already has an Exec line, even one for another executable, must stay
    // unchanged.
    const std::string foreign = "[Desktop Entry]\nType=Service\n\n[Desktop Action protectFolder]\nName=Old\n"
                                "Exec=\"/opt/other/Quillmere\" %f\n";
    WriteFileText(f.Kde, foreign);
    WriteFileText(f.Nemo, "[Nemo Action]\nName=Mine\n"); // caption without a command
    ASSERT_TRUE(RegisterShellVerbIn(f.Places));
    EXPECT_EQ(f.Read(f.Kde), foreign);
    const std::string nemo = f.Read(f.Nemo);
    // The Nemo entry keeps its own Name line and gains the Exec line for the current executable.
    EXPECT_NE(nemo.find("Name=Mine\n"), std::string::npos);
    EXPECT_NE(nemo.find("Exec=\"" + f.Places.ExePath + "\" %F\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(f.Nautilus));
}

TEST(ShellVerb, UnregisterNeedsTheCommand) {
    TVerbFixture f;
    EXPECT_FALSE(UnregisterShellVerbIn(f.Places)); // nothing registered
    ASSERT_TRUE(RegisterShellVerbIn(f.Places));
    EXPECT_TRUE(UnregisterShellVerbIn(f.Places));
    for (const auto& p : {f.Kde, f.Nemo, f.Nautilus, f.Caja})
        EXPECT_FALSE(fs::exists(p)) << p;

    // An entry without its command fails and stays; the others are removed.
    ASSERT_TRUE(RegisterShellVerbIn(f.Places));
    // This Nemo entry lacks the Exec line, so unregistration refuses it.
    WriteFileText(f.Nemo, "[Nemo Action]\nName=Quillmere\n");
    // One refused entry makes the call return false, yet the other entries are still removed.
    EXPECT_FALSE(UnregisterShellVerbIn(f.Places));
    EXPECT_TRUE(fs::exists(f.Nemo));
    EXPECT_FALSE(fs::exists(f.Kde));
    EXPECT_FALSE(fs::exists(f.Caja));
}

TEST(ShellVerb, RefusesARelativeOrOddExecutablePath) {
    TVerbFixture f;
    f.Places.ExePath = "bin/Quillmere";
    EXPECT_FALSE(RegisterShellVerbIn(f.Places));
    f.Places.ExePath = "/opt/q\nInjected=1";
    EXPECT_FALSE(RegisterShellVerbIn(f.Places));
    // Neither refused path creates any folder, so the checks run before anything is written.
    EXPECT_FALSE(fs::exists(f.Dir / "home"));
}

TEST(ShellVerb, SetShellVerbUsesTheEnvironmentAndExePath) {
    TTempDir dir;
    // An unset variable is saved as an empty optional, so the end of the test can unset it again.
    const char* names[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME"};
    std::optional<std::string> saved[2];
    for (int i = 0; i < 2; ++i)
        if (const char* v = std::getenv(names[i])) saved[i] = v;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // Shared().ExePath is process-wide; the test swaps in a fixed path and puts the old one back
    // at the end.
    const std::string savedExe = Shared().ExePath;
    Shared().ExePath = "/opt/quillmere/Quillmere";

    SetShellVerb(1);
    const fs::path script = dir / "data/nautilus/scripts/Quillmere";
    EXPECT_TRUE(fs::exists(script));
    const auto bytes = ReadFileBytes(script);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "#!/bin/sh\nexec \"/opt/quillmere/Quillmere\" \"$1\"\n");
    EXPECT_TRUE(fs::exists(dir / "config/caja/scripts/Quillmere"));
    // Unregisters through the same entry point, so the direct UnregisterShellVerb call after it
    // finds nothing and returns false.
    SetShellVerb(0);
    EXPECT_FALSE(fs::exists(script));
    EXPECT_FALSE(UnregisterShellVerb());

    Shared().ExePath = savedExe;
    for (int i = 0; i < 2; ++i) {
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}

namespace {

pid_t StartProbe(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    // Only the child runs this block; _exit(127) is reached only when execv fails, and it skips
    // the test process's exit handlers.
    if (pid == 0) {
        std::vector<char*> argv;
        std::string exe = QM_INSTANCE_PROBE;
        argv.push_back(exe.data());
        // execv needs writable char pointers, so the child copies the const strings; the list ends
        // with a null pointer.
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits until the child runs the probe (its exec has happened), so the scan can see it.
bool WaitForExec(pid_t pid) {
    // Before its exec the child still runs the test binary, so /proc/<pid>/exe names the probe
    // only afterwards; 500 polls of 10 ms give about five seconds.
    const std::string want = fs::path(QM_INSTANCE_PROBE).filename().string();
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (!ec && exe.filename() == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The wait status of pid, or nullopt when it has not ended within the time.
std::optional<int> WaitEnd(pid_t pid, int milliseconds) {
    // With 10 ms polls, 10000 gives 1000 tries and 200 gives 20. A successful waitpid reaps the
    // child, so a pid's status can be collected once.
    for (int i = 0; i < milliseconds / 10; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

} // namespace

TEST(TerminateOtherInstances, EndsOtherCopiesButNeverTheCaller) {
    const std::string name = fs::path(QM_INSTANCE_PROBE).filename().string();
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const pid_t sleeper = StartProbe({"sleep"});
    ASSERT_GT(sleeper, 0);
    ASSERT_TRUE(WaitForExec(sleeper));

    // Other letter case: nothing matches, which counts as success, and the sleeper lives on.
    const pid_t wrongCase = StartProbe({"terminate", upper});
    auto status = WaitEnd(wrongCase, 10000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // The sleeper must still be running after 200 ms, so nothing was signalled for the upper-case
    // name.
    EXPECT_FALSE(WaitEnd(sleeper, 200).has_value()) << "the sleeper ended on a name in other case";

    // The same name: the sleeper gets SIGTERM, the caller finishes normally.
    const pid_t caller = StartProbe({"terminate", name});
    status = WaitEnd(caller, 10000);
    ASSERT_TRUE(status.has_value());
    // A normal exit with code 0 shows the scan skipped the caller's own pid.
    EXPECT_TRUE(WIFEXITED(*status)) << "the caller was ended";
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    status = WaitEnd(sleeper, 10000);
    // A surviving sleeper is killed and reaped so that no child outlives the test.
    if (!status) {
        ::kill(sleeper, SIGKILL);
        ::waitpid(sleeper, nullptr, 0);
        FAIL() << "the other copy was not ended";
    }
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);

    // None running: true.
    EXPECT_TRUE(TerminateOtherInstances(name));
    // With no copy left, and with an empty name, the call still reports success.
    EXPECT_TRUE(TerminateOtherInstances(""));
}

TEST(TerminateOtherInstances, ScanOnAFixtureProcTree) {
    TTempDir dir;
    // An empty exe leaves the symlink out, like a process whose exe cannot be read.
    const auto addProcess = [&](const std::string& pid, const std::string& exe) {
        fs::create_directories(dir / pid);
        if (!exe.empty()) fs::create_symlink(exe, dir / pid / "exe");
    };
    addProcess("100", "/usr/bin/Quillmere");
    addProcess("101", "/opt/Quillmere (deleted)"); // replaced by an upgrade while running
    addProcess("102", "/usr/bin/quillmere");       // other letter case
    addProcess("103", "/usr/bin/Quillmere");       // the caller
    addProcess("104", "");                         // another user's process: exe unreadable
    addProcess("105", "/usr/bin/Quillmere.bin");
    addProcess("self", "/usr/bin/Quillmere");
    addProcess("1x", "/usr/bin/Quillmere");

    std::set<pid_t> asked;
    const auto allEnd = [&](pid_t pid) {
        asked.insert(pid);
        return true;
    };
    EXPECT_TRUE(TerminateOtherInstancesIn(dir.Path().string(), "Quillmere", 103, allEnd));
    // Only 100, exact name, and 101, whose target ends in " (deleted)", are asked. 102 differs in
    // case, 103 is the caller, 104 has no link, 105 has a longer name, and self and 1x are not
    // numbers.
    EXPECT_EQ(asked, (std::set<pid_t>{100, 101}));

    asked.clear();
    EXPECT_FALSE(TerminateOtherInstancesIn(dir.Path().string(), "Quillmere", 103, [&](pid_t pid) {
        asked.insert(pid);
        // The result is false when any callback fails, but 100 is still asked.
        return pid != 101; // one copy refuses: false, but the other is still ended
    }));
    EXPECT_EQ(asked, (std::set<pid_t>{100, 101}));
    EXPECT_TRUE(TerminateOtherInstancesIn(dir.Path().string(), "Nothing", 103, allEnd));
}
