/*
 * Checks the rules that decide which folders count as system folders. On Windows a version record
 * is turned into a name, the name into a code and the code into a family. Each family has its own
 * lists, which a path is matched against through a resolver function. On Linux, user folders come
 * from the home, the XDG variables and user-dirs.dirs, and IsSystemFolder compares a canonical
 * path with those folders and with fixed system paths. TFakeHome swaps the environment for one
 * test and restores it when destroyed.
 */
#include "FolderRules.h"
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace fs = std::filesystem;

TEST(WindowsVersion, NamesAndCodes) {
    struct Case {
        TWindowsVersionInfo Info;
        const char* Name;
        const char* Code;
    };
    // A false first field gives "GetVersionEx Failed". Otherwise the platform id and major.minor
    // choose the name, and where a version has both names, a last field of 1 picks the workstation
    // name and 2 or 3 the server one.
    const Case cases[] = {
        {{true, 1, 4, 0, 1}, "Windows 95", "INVALID_OS"},
        {{true, 1, 4, 10, 1}, "Windows 98", "INVALID_OS"},
        {{true, 1, 4, 90, 1}, "Windows Millennium", "INVALID_OS"},
        {{true, 1, 4, 20, 1}, "", "INVALID_OS"},
        {{true, 2, 3, 51, 1}, "Windows NT 3.51", "INVALID_OS"},
        {{true, 2, 4, 0, 3}, "Windows NT 4.0", "INVALID_OS"},
        {{true, 2, 5, 0, 1}, "Windows 2000", "WIN2000"},
        {{true, 2, 5, 1, 1}, "Windows XP", "WINXP"},
        {{true, 2, 5, 2, 3}, "Windows Server 2003", "WIN2003"},
        {{true, 2, 6, 0, 1}, "Windows Vista", "WINVISTA"},
        {{true, 2, 6, 0, 3}, "Windows Server 2008", "WIN2008"},
        {{true, 2, 6, 1, 1}, "Windows 7", "WIN7"},
        {{true, 2, 6, 1, 2}, "Windows Server 2008 R2", "WIN2008R2"},
        {{true, 2, 6, 2, 1}, "Windows 8", "WIN8"},
        {{true, 2, 6, 2, 3}, "Windows Server 2012", "WIN2012"},
        {{true, 2, 6, 3, 1}, "Windows 8.1", "WIN8.1"},
        {{true, 2, 6, 3, 3}, "Windows Server 2012 R2", "WIN2012R2"},
        {{true, 2, 10, 0, 1}, "Windows 10", "WIN10"},
        {{true, 2, 10, 0, 3}, "Windows Server 2016", "WIN2016"},
        {{true, 2, 6, 4, 1}, "", "INVALID_OS"},
        {{true, 2, 11, 0, 1}, "", "INVALID_OS"},
        {{true, 3, 10, 0, 1}, "Unknown Version of Windows", "INVALID_OS"},
        {{false, 2, 10, 0, 1}, "GetVersionEx Failed", "INVALID_OS"},
    };
    for (const Case& c : cases) {
        const std::string name = WindowsVersionNameOf(c.Info);
        EXPECT_EQ(name, c.Name) << c.Info.PlatformId << " " << c.Info.MajorVersion << "." << c.Info.MinorVersion;
        // The code comes from the name alone; names older than Windows 2000, and empty or unknown
        // names, give INVALID_OS.
        EXPECT_EQ(WindowsVersionCodeOf(name), c.Code) << name;
    }
}

TEST(WindowsSystemFolders, Families) {
    for (const char* code : {"WIN2000", "WINXP", "WIN2003"})
        EXPECT_EQ(WindowsFamilyOfCode(code), TSystemFolderFamily::XP) << code;
    for (const char* code : {"WINVISTA", "WIN2008", "WIN7", "WIN2008R2", "WIN8", "WIN8.1", "WIN10"})
        EXPECT_EQ(WindowsFamilyOfCode(code), TSystemFolderFamily::Vista) << code;
    // Server codes from 2012 on, unknown codes and a lower-case code get no family.
    for (const char* code : {"WIN2012", "WIN2012R2", "WIN2016", "INVALID_OS", "", "win10"})
        EXPECT_EQ(WindowsFamilyOfCode(code), TSystemFolderFamily::None) << code;
    // Vista's lists are the larger ones: 48 against 43 special folders and 13 against 8 system
    // folder names.
    EXPECT_EQ(WindowsSpecialFolderList(TSystemFolderFamily::XP).size(), 43u);
    EXPECT_EQ(WindowsSpecialFolderList(TSystemFolderFamily::Vista).size(), 48u);
    EXPECT_EQ(WindowsSystemFolderNames(TSystemFolderFamily::XP).size(), 8u);
    EXPECT_EQ(WindowsSystemFolderNames(TSystemFolderFamily::Vista).size(), 13u);
}

TEST(WindowsSystemFolders, RuleAsWritten) {
    const std::map<int, std::string> shell = {
        {CSIDL_WINDOWS, "C:\\Windows"},
        {CSIDL_PERSONAL, "C:\\Users\\alice\\Documents"},
        {CSIDL_PROGRAM_FILESX86, "C:\\Program Files (x86)"},
        {CSIDL_COMMON_OEM_LINKS, "C:\\ProgramData\\OEM Links"},
    };
    // Stands in for the shell lookup: a CSIDL missing from the map resolves to
    // SpecialFolderInvalidText.
    const auto resolve = [&](int csidl) {
        const auto it = shell.find(csidl);
        return it == shell.end() ? std::string(SpecialFolderInvalidText) : it->second;
    };
    struct Case {
        const char* Path;
        const char* Name; // as stored on disk
        bool Xp, Vista;
    };
    // Matching compares exact path text, so a trailing separator or another letter case fails,
    // while a folder known by name, such as Program Files, matches on any drive.
    const Case cases[] = {
        {"C:\\Windows", "Windows", true, true},
        {"C:\\Windows\\", "Windows", false, false}, // trailing separator: not the same text
        {"c:\\windows", "Windows", false, false},   // other letter case
        {"C:\\Users\\alice\\Documents", "Documents", true, true},
        {"C:\\Users\\alice\\Links", "Links", false, true},
        {"D:\\Data\\Public", "Public", false, true},
        {"C:\\Users", "Users", false, true},
        {"E:\\backup\\Program Files", "Program Files", true, true},
        {"C:\\Program Files (x86)", "Program Files (x86)", false, true}, // only Vista lists the x86 folder
        {"C:\\ProgramData\\OEM Links", "OEM Links", false, true},
        {"C:\\", "", false, false}, // a root matches no entry
        {"C:\\Users\\alice\\Projects", "Projects", false, false},
        {"D:\\x\\recycler", "recycler", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWindowsSystemFolder(c.Path, "WINXP", resolve, c.Name), c.Xp) << "XP " << c.Path;
        EXPECT_EQ(IsWindowsSystemFolder(c.Path, "WIN10", resolve, c.Name), c.Vista) << "Vista " << c.Path;
        // A code whose family is None never reports a system folder, whatever the path.
        for (const char* code : {"WIN2012", "WIN2012R2", "WIN2016", "INVALID_OS"})
            EXPECT_FALSE(IsWindowsSystemFolder(c.Path, code, resolve, c.Name)) << code << " " << c.Path;
    }
}

namespace {

// Points HOME and the XDG variables at a temporary home for the length of a test.
class TFakeHome {
public:
    // The XDG variables are cleared so that their defaults are derived from HOME.
    explicit TFakeHome(const fs::path& home) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const char* value = std::getenv(name);
            Saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CACHE_HOME");
    }
    ~TFakeHome() {
        for (const auto& [name, value] : Saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
};

} // namespace

TEST(LinuxSystemFolders, UserFoldersFromUserDirsFile) {
    TTempDir dir;
    const fs::path home = dir / "home/alice";
    fs::create_directories(home / ".config");
    WriteFileText(home / ".config/user-dirs.dirs", "# comment\n"
                                                   "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                   "XDG_MUSIC_DIR=\"/srv/music/\"\n"
                                                   "XDG_VIDEOS_DIR=\"relative/ignored\"\n"
                                                   "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n");
    // Traced: the trailing slash of the home is dropped, the empty config home falls back to
    // home/.config, the relative data home is replaced by home/.local/share, and the absolute
    // cache home is kept.
    const TUserFolders f = ResolveUserFolders(home.string() + "/", "", "relative", "/var/cache/alice");
    EXPECT_EQ(f.Home, home.string());
    EXPECT_EQ(f.ConfigHome, (home / ".config").string());
    EXPECT_EQ(f.DataHome, (home / ".local/share").string());
    EXPECT_EQ(f.CacheHome, "/var/cache/alice");
    // From user-dirs.dirs, $HOME is expanded and a trailing slash trimmed. A relative value falls
    // back to the default folder, escaped quotes are unescaped, and missing keys take their
    // default names.
    EXPECT_EQ(f.Documents, (home / "Dokumente").string());
    EXPECT_EQ(f.Music, "/srv/music");
    EXPECT_EQ(f.Videos, (home / "Videos").string());
    EXPECT_EQ(f.Pictures, (home / "My \"Pics\"").string());
    EXPECT_EQ(f.Download, (home / "Downloads").string());
    EXPECT_EQ(f.PublicShare, (home / "Public").string());

    // A CSIDL with no Linux counterpart, or an empty folder set, gives SpecialFolderInvalidText.
    EXPECT_EQ(SpecialFolderOf(CSIDL_PERSONAL, f), (home / "Dokumente").string());
    EXPECT_EQ(SpecialFolderOf(CSIDL_PROFILE, f), home.string());
    EXPECT_EQ(SpecialFolderOf(CSIDL_APPDATA, f), (home / ".config").string());
    EXPECT_EQ(SpecialFolderOf(CSIDL_WINDOWS, f), SpecialFolderInvalidText);
    EXPECT_EQ(SpecialFolderOf(CSIDL_PERSONAL, TUserFolders{}), SpecialFolderInvalidText);
}

TEST(LinuxSystemFolders, CanonicalRule) {
    TTempDir dir;
    const fs::path home = dir / "home/alice";
    // GetSpecialFolder and IsSystemFolder read the real environment, so the fake home must be in
    // place before either is called.
    TFakeHome fake(home);
    fs::create_directories(home / ".config");
    WriteFileText(home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    fs::create_directories(home / "Dokumente/Taxes");
    fs::create_directories(home / "Projects/lost+found");
    fs::create_directory_symlink("/etc", dir / "etc-link");
    fs::create_directory_symlink(home, dir / "home-link");
    fs::create_directory_symlink(home / "Dokumente", home / "Projects/docs-link");

    EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL), (home / "Dokumente").string());

    struct Case {
        std::string Path;
        bool System;
    };
    // Extra slashes, .. and symlinks resolve to one folder, so etc-link counts as /etc and
    // docs-link as the documents folder. A missing data home or Desktop still counts, and
    // lost+found counts wherever it sits.
    const Case cases[] = {
        {home.string(), true},
        {home.string() + "/", true},
        {home.string() + "//", true},
        {(home / "Projects/..").string(), true},
        {(dir / "home-link").string(), true},
        {(dir / "etc-link").string(), true},
        {(dir / "etc-link/").string(), true},
        {(home / "Dokumente").string(), true},
        {(home / "Projects/docs-link").string(), true},
        {(home / ".config").string(), true},
        {(home / ".local/share").string(), true}, // missing but still the data home
        {(home / "Desktop").string(), true},
        {(home / "Projects/lost+found").string(), true},
        {(home / "Dokumente/Taxes").string(), false},
        {(home / "Projects").string(), false},
        {"/", true},
        {"/etc", true},
        {"/etc/", true},
        {"/usr/bin", true},
        {"/bin", true},
        {"/var/lib", true},
        {"/usr/local", true},
        {"/usr/local/bin", false},
        {"/var/lib/apt", false},
        {"/home", true},
        {"", false},
    };
    // Folders below a user folder, /usr/local/bin and /var/lib/apt do not count, and an empty path
    // never does.
    for (const Case& c : cases)
        EXPECT_EQ(IsSystemFolder(c.Path), c.System) << c.Path;
}

TEST(LinuxSystemFolders, PureRuleOnCanonicalPaths) {
    const std::vector<std::string> special = {"/home/alice", "/home/alice/Documents"};
    // Special folders match only exactly: the home counts, but a folder below the documents folder
    // does not.
    EXPECT_TRUE(IsLinuxSystemFolder("/home/alice", special));
    EXPECT_TRUE(IsLinuxSystemFolder("/usr/share", special));
    EXPECT_TRUE(IsLinuxSystemFolder("/data/lost+found", special));
    EXPECT_FALSE(IsLinuxSystemFolder("/home/alice/Documents/x", special));
    EXPECT_FALSE(IsLinuxSystemFolder("/data", special));
    EXPECT_FALSE(IsLinuxSystemFolder("", special));

    // Compares whole components: /a contains itself and /a/b, and / contains /a. /a does not
    // contain /ab, and an empty path is inside nothing.
    EXPECT_TRUE(PathIsInside("/a/b", "/a"));
    EXPECT_TRUE(PathIsInside("/a", "/a"));
    EXPECT_TRUE(PathIsInside("/a", "/"));
    EXPECT_FALSE(PathIsInside("/ab", "/a"));
    EXPECT_FALSE(PathIsInside("/a", "/a/b"));
    EXPECT_FALSE(PathIsInside("", "/"));
}
