// The pure folder rules: quoting, the Windows version table and system-folder families, the Linux
// family and the Store Room containment rule. Nothing here asks the operating system except
// CanonicalPath and ResolveUserFolders, which read the file system.
#include "FolderRules.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

// Removes one pair of double quotes only when the text both starts and ends with one; a single
// quote character is returned unchanged, and two quotes alone give the empty text.
std::string UnquotePath(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

// ---- Windows versions and families ------------------------------------------------------------

std::string WindowsVersionNameOf(const TWindowsVersionInfo& info) {
    // A failed version query gets its own text, which WindowsVersionCodeOf then turns into
    // INVALID_OS.
    if (!info.Succeeded) return "GetVersionEx Failed";
    // Product type 1 picks the workstation name of each pair for majors 6 and 10; any other value
    // picks the server name, so Windows 7 and Server 2008 R2 differ only by this flag.
    const bool workstation = info.ProductType == 1;
    // Platform 1 is the 95/98/Millennium line, told apart by minor version alone; an unknown minor
    // gives the empty text, not the unknown-version text.
    if (info.PlatformId == 1) {
        if (info.MinorVersion == 0) return "Windows 95";
        if (info.MinorVersion == 10) return "Windows 98";
        if (info.MinorVersion == 90) return "Windows Millennium";
        return "";
    }
    if (info.PlatformId == 2) {
        // On platform 2 the major version picks the row; majors 3 and 4 ignore the minor version,
        // and any pair that is not in the table gives the empty text.
        switch (info.MajorVersion) {
        case 3:
            return "Windows NT 3.51";
        case 4:
            return "Windows NT 4.0";
        case 5:
            if (info.MinorVersion == 0) return "Windows 2000";
            if (info.MinorVersion == 1) return "Windows XP";
            if (info.MinorVersion == 2) return "Windows Server 2003";
            return "";
        case 6:
            if (info.MinorVersion == 0) return workstation ? "Windows Vista" : "Windows Server 2008";
            if (info.MinorVersion == 1) return workstation ? "Windows 7" : "Windows Server 2008 R2";
            if (info.MinorVersion == 2) return workstation ? "Windows 8" : "Windows Server 2012";
            if (info.MinorVersion == 3) return workstation ? "Windows 8.1" : "Windows Server 2012 R2";
            return "";
        case 10:
            if (info.MinorVersion == 0) return workstation ? "Windows 10" : "Windows Server 2016";
            return "";
        default:
            return "";
        }
    }
    // Only platform values other than 1 and 2 reach this text.
    return "Unknown Version of Windows";
}

std::string WindowsVersionCodeOf(const std::string& versionName) {
    // These are exact, case-sensitive matches of the names WindowsVersionNameOf returns; the 9x
    // and NT 3/4 names, the empty text and the failure texts have no entry and end at INVALID_OS.
    static const std::pair<const char*, const char*> codes[] = {
        {"Windows 2000", "WIN2000"},
        {"Windows XP", "WINXP"},
        {"Windows Server 2003", "WIN2003"},
        {"Windows Vista", "WINVISTA"},
        {"Windows Server 2008", "WIN2008"},
        {"Windows 7", "WIN7"},
        {"Windows Server 2008 R2", "WIN2008R2"},
        {"Windows 8", "WIN8"},
        {"Windows Server 2012", "WIN2012"},
        {"Windows 8.1", "WIN8.1"},
        {"Windows Server 2012 R2", "WIN2012R2"},
        {"Windows 10", "WIN10"},
        {"Windows Server 2016", "WIN2016"},
    };
    for (const auto& [name, code] : codes)
        if (versionName == name) return code;
    return "INVALID_OS";
}

// Only codes in these two lists have a family; WIN2012, WIN2012R2, WIN2016 and INVALID_OS all give
// None, and IsWindowsSystemFolder then answers false.
TSystemFolderFamily WindowsFamilyOfCode(const std::string& versionCode) {
    static const char* const xp[] = {"WIN2000", "WINXP", "WIN2003"};
    static const char* const vista[] = {"WINVISTA", "WIN2008", "WIN7", "WIN2008R2", "WIN8", "WIN8.1", "WIN10"};
    for (const char* code : xp)
        if (versionCode == code) return TSystemFolderFamily::XP;
    for (const char* code : vista)
        if (versionCode == code) return TSystemFolderFamily::Vista;
    return TSystemFolderFamily::None;
}

// Returns references to function-local statics that are built once on the first call and live for
// the rest of the program, so callers may keep them. The Vista list is the XP list plus
// ALTSTARTUP, COMMON_ALTSTARTUP, COMMON_OEM_LINKS, PROGRAM_FILES_COMMONX86 and PROGRAM_FILESX86.
const std::vector<int>& WindowsSpecialFolderList(TSystemFolderFamily family) {
    static const std::vector<int> xp = {CSIDL_ADMINTOOLS,       CSIDL_APPDATA,
                                        CSIDL_CDBURN_AREA,      CSIDL_COMMON_ADMINTOOLS,
                                        CSIDL_COMMON_APPDATA,   CSIDL_COMMON_DESKTOPDIRECTORY,
                                        CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_FAVORITES,
                                        CSIDL_COMMON_MUSIC,     CSIDL_COMMON_PICTURES,
                                        CSIDL_COMMON_PROGRAMS,  CSIDL_COMMON_STARTMENU,
                                        CSIDL_COMMON_STARTUP,   CSIDL_COMMON_TEMPLATES,
                                        CSIDL_COMMON_VIDEO,     CSIDL_COOKIES,
                                        CSIDL_DESKTOP,          CSIDL_DESKTOPDIRECTORY,
                                        CSIDL_FAVORITES,        CSIDL_FONTS,
                                        CSIDL_HISTORY,          CSIDL_INTERNET_CACHE,
                                        CSIDL_LOCAL_APPDATA,    CSIDL_MYMUSIC,
                                        CSIDL_MYPICTURES,       CSIDL_MYVIDEO,
                                        CSIDL_NETHOOD,          CSIDL_PERSONAL,
                                        CSIDL_PRINTHOOD,        CSIDL_PROFILE,
                                        CSIDL_PROGRAM_FILES,    CSIDL_PROGRAM_FILES_COMMON,
                                        CSIDL_PROGRAMS,         CSIDL_RECENT,
                                        CSIDL_RESOURCES,        CSIDL_RESOURCES_LOCALIZED,
                                        CSIDL_SENDTO,           CSIDL_STARTMENU,
                                        CSIDL_STARTUP,          CSIDL_SYSTEM,
                                        CSIDL_SYSTEMX86,        CSIDL_TEMPLATES,
                                        CSIDL_WINDOWS};
    static const std::vector<int> vista = {CSIDL_ADMINTOOLS,
                                           CSIDL_ALTSTARTUP,
                                           CSIDL_APPDATA,
                                           CSIDL_CDBURN_AREA,
                                           CSIDL_COMMON_ADMINTOOLS,
                                           CSIDL_COMMON_ALTSTARTUP,
                                           CSIDL_COMMON_APPDATA,
                                           CSIDL_COMMON_DESKTOPDIRECTORY,
                                           CSIDL_COMMON_DOCUMENTS,
                                           CSIDL_COMMON_FAVORITES,
                                           CSIDL_COMMON_MUSIC,
                                           CSIDL_COMMON_OEM_LINKS,
                                           CSIDL_COMMON_PICTURES,
                                           CSIDL_COMMON_PROGRAMS,
                                           CSIDL_COMMON_STARTMENU,
                                           CSIDL_COMMON_STARTUP,
                                           CSIDL_COMMON_TEMPLATES,
                                           CSIDL_COMMON_VIDEO,
                                           CSIDL_COOKIES,
                                           CSIDL_DESKTOP,
                                           CSIDL_DESKTOPDIRECTORY,
                                           CSIDL_FAVORITES,
                                           CSIDL_FONTS,
                                           CSIDL_HISTORY,
                                           CSIDL_INTERNET_CACHE,
                                           CSIDL_LOCAL_APPDATA,
                                           CSIDL_MYMUSIC,
                                           CSIDL_MYPICTURES,
                                           CSIDL_MYVIDEO,
                                           CSIDL_NETHOOD,
                                           CSIDL_PERSONAL,
                                           CSIDL_PRINTHOOD,
                                           CSIDL_PROFILE,
                                           CSIDL_PROGRAM_FILES,
                                           CSIDL_PROGRAM_FILES_COMMON,
                                           CSIDL_PROGRAM_FILES_COMMONX86,
                                           CSIDL_PROGRAM_FILESX86,
                                           CSIDL_PROGRAMS,
                                           CSIDL_RECENT,
                                           CSIDL_RESOURCES,
                                           CSIDL_RESOURCES_LOCALIZED,
                                           CSIDL_SENDTO,
                                           CSIDL_STARTMENU,
                                           CSIDL_STARTUP,
                                           CSIDL_SYSTEM,
                                           CSIDL_SYSTEMX86,
                                           CSIDL_TEMPLATES,
                                           CSIDL_WINDOWS};
    // None gets an empty list, so a loop over it finds nothing.
    static const std::vector<int> none;
    if (family == TSystemFolderFamily::XP) return xp;
    if (family == TSystemFolderFamily::Vista) return vista;
    return none;
}

const std::vector<std::string>& WindowsSystemFolderNames(TSystemFolderFamily family) {
    // Names are compared with == and so are case-sensitive, which is why both spellings of the
    // recycle-bin folder appear.
    static const std::vector<std::string> xp = {"Documents and Settings", "$Recycle.Bin", "Boot", "inetpub",
                                                "$RECYCLE.BIN",           "RECYCLER",     "$AVG", "Program Files"};
    // Adds Users, PerfLogs, Public, AppData and Links to the XP names.
    static const std::vector<std::string> vista = {
        "Documents and Settings", "Users",    "PerfLogs", "$Recycle.Bin", "Boot",  "inetpub",
        "$RECYCLE.BIN",           "RECYCLER", "Public",   "AppData",      "Links", "$AVG",
        "Program Files"};
    static const std::vector<std::string> none;
    if (family == TSystemFolderFamily::XP) return xp;
    if (family == TSystemFolderFamily::Vista) return vista;
    return none;
}

// A path is a system folder when it equals, as text, the folder that resolve returns for any id in
// the family's list, or when folderName alone is in the name list, wherever the folder sits. Both
// comparisons are exact, so a trailing separator or a different letter case does not match.
// resolve is called once per listed id until one matches.
bool IsWindowsSystemFolder(const std::string& path, const std::string& versionCode,
                           const std::function<std::string(int)>& resolve, const std::string& folderName) {
    const TSystemFolderFamily family = WindowsFamilyOfCode(versionCode);
    // An unsupported version returns before resolve is called at all.
    if (family == TSystemFolderFamily::None) return false;
    for (int csidl : WindowsSpecialFolderList(family))
        if (path == resolve(csidl)) return true;
    for (const std::string& name : WindowsSystemFolderNames(family))
        if (folderName == name) return true;
    return false;
}

// ---- User folders ------------------------------------------------------------------------------

namespace {

std::string JoinPath(const std::string& base, const std::string& name) {
    // An empty base gives the empty text, so a missing home makes every folder built on it empty
    // instead of relative.
    if (base.empty()) return "";
    // lexically_normal folds "." and ".." without touching the disk; "Desktop" under "/home/u"
    // gives "/home/u/Desktop".
    return (fs::path(base) / name).lexically_normal().string();
}

// An XDG base folder: the variable when it holds an absolute path, else the default under home.
std::string BaseFolder(const std::string& value, const std::string& home, const char* fallback) {
    // An empty or relative variable is ignored in favour of the default under home: with the
    // variable unset and home "/home/u" the config folder is "/home/u/.config". An absolute value
    // is returned as written, trailing separator included.
    if (!value.empty() && value.front() == '/') return value;
    return JoinPath(home, fallback);
}

// One value of user-dirs.dirs: "$HOME/Name" or "/absolute/path", in double quotes, with \ escapes.
std::string UserDirValue(const std::string& raw, const std::string& home) {
    std::string text = raw;
    // Strips one pair of quotes; after that a backslash takes the next character literally, and a
    // backslash at the very end is kept.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            value += text[++i];
        } else {
            value += text[i];
        }
    }
    // Only a leading $HOME is replaced: with home "/home/u", "$HOME/Music" gives "/home/u/Music".
    // Without a home the value is dropped.
    if (value.rfind("$HOME", 0) == 0) {
        if (home.empty()) return "";
        value = home + value.substr(5);
    }
    // A value that is still not absolute comes back empty, and the caller then keeps the default
    // for that key.
    if (value.empty() || value.front() != '/') return "";
    std::string normal = fs::path(value).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

} // namespace

TUserFolders ResolveUserFolders(const std::string& home, const std::string& xdgConfigHome,
                                const std::string& xdgDataHome, const std::string& xdgCacheHome) {
    TUserFolders f;
    // Home is taken only when it is absolute; otherwise it stays empty, and so does every folder
    // built on it below, except XDG bases given as absolute variables.
    if (!home.empty() && home.front() == '/') {
        f.Home = fs::path(home).lexically_normal().string();
        while (f.Home.size() > 1 && f.Home.back() == '/')
            f.Home.pop_back();
    }
    f.ConfigHome = BaseFolder(xdgConfigHome, f.Home, ".config");
    f.DataHome = BaseFolder(xdgDataHome, f.Home, ".local/share");
    f.CacheHome = BaseFolder(xdgCacheHome, f.Home, ".cache");
    // These defaults hold unless user-dirs.dirs names another folder.
    f.Desktop = JoinPath(f.Home, "Desktop");
    f.Documents = JoinPath(f.Home, "Documents");
    f.Download = JoinPath(f.Home, "Downloads");
    f.Music = JoinPath(f.Home, "Music");
    f.Pictures = JoinPath(f.Home, "Pictures");
    f.Videos = JoinPath(f.Home, "Videos");
    f.Templates = JoinPath(f.Home, "Templates");
    f.PublicShare = JoinPath(f.Home, "Public");
    // Without a config folder there is no user-dirs.dirs to read.
    if (f.ConfigHome.empty()) return f;

    // A file that cannot be opened ends the loop at once and leaves the defaults.
    std::ifstream in(fs::path(f.ConfigHome) / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        // Blank lines, comments and lines without '=' are skipped. The key is everything before
        // the first '=', untrimmed, so a space before the '=' makes the key unknown.
        if (line.empty() || line.front() == '#' || eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = UserDirValue(line.substr(eq + 1), f.Home);
        // An unusable value keeps the default instead of clearing it.
        if (value.empty()) continue;
        std::string* target = nullptr;
        if (key == "XDG_DESKTOP_DIR")
            target = &f.Desktop;
        else if (key == "XDG_DOCUMENTS_DIR")
            target = &f.Documents;
        else if (key == "XDG_DOWNLOAD_DIR")
            target = &f.Download;
        else if (key == "XDG_MUSIC_DIR")
            target = &f.Music;
        else if (key == "XDG_PICTURES_DIR")
            target = &f.Pictures;
        else if (key == "XDG_VIDEOS_DIR")
            target = &f.Videos;
        else if (key == "XDG_TEMPLATES_DIR")
            target = &f.Templates;
        else if (key == "XDG_PUBLICSHARE_DIR")
            target = &f.PublicShare;
        // Unknown keys leave target null; a key given twice takes its last value.
        if (target) *target = value;
    }
    return f;
}

// Maps the Windows folder ids that have a Linux counterpart onto the resolved user folders;
// DESKTOP and DESKTOPDIRECTORY both give the desktop.
std::string SpecialFolderOf(int csidl, const TUserFolders& folders) {
    const std::string* path = nullptr;
    switch (csidl) {
    case CSIDL_PROFILE:
        path = &folders.Home;
        break;
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        path = &folders.Desktop;
        break;
    case CSIDL_PERSONAL:
        path = &folders.Documents;
        break;
    case CSIDL_MYMUSIC:
        path = &folders.Music;
        break;
    case CSIDL_MYPICTURES:
        path = &folders.Pictures;
        break;
    case CSIDL_MYVIDEO:
        path = &folders.Videos;
        break;
    case CSIDL_TEMPLATES:
        path = &folders.Templates;
        break;
    case CSIDL_APPDATA:
        path = &folders.ConfigHome;
        break;
    case CSIDL_LOCAL_APPDATA:
        path = &folders.DataHome;
        break;
    case CSIDL_INTERNET_CACHE:
        path = &folders.CacheHome;
        break;
    case CSIDL_XDG_DOWNLOAD:
        path = &folders.Download;
        break;
    case CSIDL_XDG_PUBLICSHARE:
        path = &folders.PublicShare;
        break;
    default:
        break;
    }
    // Every other id, and a mapped folder that resolved to the empty text, gives
    // SpecialFolderInvalidText instead of the empty text.
    if (path == nullptr || path->empty()) return SpecialFolderInvalidText;
    return *path;
}

// ---- The Linux family --------------------------------------------------------------------------

const std::vector<std::string>& LinuxSystemFolders() {
    // These match only as whole canonical paths: "/etc" is a system folder, while "/etc/x" is not
    // by this list.
    static const std::vector<std::string> folders = {"/",      "/bin",   "/boot", "/dev", "/etc",  "/home", "/lib",
                                                     "/lib64", "/media", "/mnt",  "/opt", "/proc", "/root", "/run",
                                                     "/sbin",  "/srv",   "/sys",  "/tmp", "/usr",  "/var"};
    return folders;
}

const std::vector<std::string>& LinuxSystemFolderParents() {
    // Any direct child of these counts too, such as "/usr/local", but not a deeper folder such as
    // "/usr/local/share".
    static const std::vector<std::string> parents = {"/usr", "/var"};
    return parents;
}

const std::vector<std::string>& LinuxSystemFolderNames() {
    // These are matched against the last name of the path, wherever the folder sits.
    static const std::vector<std::string> names = {"lost+found"};
    return names;
}

std::string CanonicalPath(const std::string& path) {
    if (path.empty()) return "";
    std::error_code ec;
    // A relative path is made absolute against the current working folder.
    fs::path absolute = fs::absolute(fs::path(path), ec);
    if (ec) return "";
    // weakly_canonical resolves symbolic links and dots in the part of the path that exists and
    // keeps the rest as written; on error the absolute path is only normalised lexically.
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    if (ec) canonical = absolute.lexically_normal();
    std::string text = canonical.lexically_normal().string();
    // Trailing separators are removed except on "/" itself, so "/tmp/../home/u/" becomes "/home/u"
    // when no links are involved.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Both paths are expected to be canonical, without trailing separators. Equal paths count as
// inside, and the character after the prefix must be a separator, so "/home/ab" is not inside
// "/home/a".
bool PathIsInside(const std::string& inner, const std::string& outer) {
    if (inner.empty() || outer.empty()) return false;
    if (inner == outer) return true;
    // Every absolute path lies inside the root.
    if (outer == "/") return inner.front() == '/';
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

// Checks run in order: the fixed system list, a direct child of /usr or /var, the special folders
// the caller resolved and made canonical, then the last name. An empty special folder is skipped
// so that one left unresolved cannot match.
bool IsLinuxSystemFolder(const std::string& canonicalPath, const std::vector<std::string>& canonicalSpecialFolders) {
    if (canonicalPath.empty()) return false;
    const auto& system = LinuxSystemFolders();
    if (std::find(system.begin(), system.end(), canonicalPath) != system.end()) return true;
    const fs::path path(canonicalPath);
    // The parent_path of "/" is "/", which is not in the parents list, so the root is caught only
    // by the fixed list.
    const std::string parent = path.parent_path().string();
    const auto& parents = LinuxSystemFolderParents();
    if (std::find(parents.begin(), parents.end(), parent) != parents.end()) return true;
    for (const std::string& special : canonicalSpecialFolders)
        if (!special.empty() && canonicalPath == special) return true;
    // The filename of "/data/lost+found" is "lost+found", so such a folder matches at any depth.
    const std::string name = path.filename().string();
    const auto& names = LinuxSystemFolderNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// True when the Store Room folder or the config file is the folder itself or lies under it: folder
// "/home/u" with config "/home/u/app/config.adb" gives true. Each path is made canonical first, so
// links and dots do not hide a match. An empty argument is skipped, and a folder that cannot be
// made canonical gives false.
bool HoldsStoreRoomOrConfig(const std::string& folder, const std::string& storeRoom, const std::string& configFile) {
    const std::string canonicalFolder = CanonicalPath(folder);
    if (canonicalFolder.empty()) return false;
    if (!storeRoom.empty() && PathIsInside(CanonicalPath(storeRoom), canonicalFolder)) return true;
    if (!configFile.empty() && PathIsInside(CanonicalPath(configFile), canonicalFolder)) return true;
    return false;
}
