// Which folders may be protected, and the questions the dialogs ask the file system about a path:
// is it a folder, what is its name, may the user read or write it, how much space is free.
// The Windows version table and both Windows system-folder families are kept as pure rules; the
// program runs the Linux family, which compares canonical paths.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Generic access rights asked of HasAccess.
inline constexpr std::uint32_t GENERIC_READ = 0x80000000u, GENERIC_WRITE = 0x40000000u;
inline constexpr std::uint32_t GENERIC_EXECUTE = 0x20000000u, GENERIC_ALL = 0x10000000u;

// Shell folder identifiers used by the system-folder rules and GetSpecialFolder.
inline constexpr int CSIDL_DESKTOP = 0x0000;
inline constexpr int CSIDL_PROGRAMS = 0x0002;
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_FAVORITES = 0x0006;
inline constexpr int CSIDL_STARTUP = 0x0007;
inline constexpr int CSIDL_RECENT = 0x0008;
inline constexpr int CSIDL_SENDTO = 0x0009;
inline constexpr int CSIDL_STARTMENU = 0x000b;
inline constexpr int CSIDL_MYMUSIC = 0x000d;
inline constexpr int CSIDL_MYVIDEO = 0x000e;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_NETHOOD = 0x0013;
inline constexpr int CSIDL_FONTS = 0x0014;
inline constexpr int CSIDL_TEMPLATES = 0x0015;
inline constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
inline constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
inline constexpr int CSIDL_COMMON_STARTUP = 0x0018;
inline constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
inline constexpr int CSIDL_APPDATA = 0x001a;
inline constexpr int CSIDL_PRINTHOOD = 0x001b;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
inline constexpr int CSIDL_ALTSTARTUP = 0x001d;
inline constexpr int CSIDL_COMMON_ALTSTARTUP = 0x001e;
inline constexpr int CSIDL_COMMON_FAVORITES = 0x001f;
inline constexpr int CSIDL_INTERNET_CACHE = 0x0020;
inline constexpr int CSIDL_COOKIES = 0x0021;
inline constexpr int CSIDL_HISTORY = 0x0022;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_WINDOWS = 0x0024;
inline constexpr int CSIDL_SYSTEM = 0x0025;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;
inline constexpr int CSIDL_MYPICTURES = 0x0027;
inline constexpr int CSIDL_PROFILE = 0x0028;
inline constexpr int CSIDL_SYSTEMX86 = 0x0029;
inline constexpr int CSIDL_PROGRAM_FILESX86 = 0x002a;
inline constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002b;
inline constexpr int CSIDL_PROGRAM_FILES_COMMONX86 = 0x002c;
inline constexpr int CSIDL_COMMON_TEMPLATES = 0x002d;
inline constexpr int CSIDL_COMMON_DOCUMENTS = 0x002e;
inline constexpr int CSIDL_COMMON_ADMINTOOLS = 0x002f;
inline constexpr int CSIDL_ADMINTOOLS = 0x0030;
inline constexpr int CSIDL_COMMON_MUSIC = 0x0035;
inline constexpr int CSIDL_COMMON_PICTURES = 0x0036;
inline constexpr int CSIDL_COMMON_VIDEO = 0x0037;
inline constexpr int CSIDL_RESOURCES = 0x0038;
inline constexpr int CSIDL_RESOURCES_LOCALIZED = 0x0039;
inline constexpr int CSIDL_COMMON_OEM_LINKS = 0x003a;
inline constexpr int CSIDL_CDBURN_AREA = 0x003b;
// Folders of this system that have no shell identifier of their own.
inline constexpr int CSIDL_XDG_DOWNLOAD = 0x1001;
inline constexpr int CSIDL_XDG_PUBLICSHARE = 0x1002;

// What GetSpecialFolder answers for an identifier it does not know.
inline constexpr char SpecialFolderInvalidText[] = "The CSIDL in nFolder is not valid.";

// ---- Questions about a path -------------------------------------------------------------------

// Removes one pair of surrounding double quotes; any other text comes back unchanged.
std::string UnquotePath(const std::string& text);

// True when the path names a folder. A final symbolic link is not followed (trailing separators do
// not make it followed either): a link to a folder is not a folder here, so nothing that trusts this
// answer will pack and erase through a link. Links in the middle of the path are followed.
bool IsDirectoryPath(const std::string& path);

// The folder's own name (last component; "." and ".." resolved) when IsDirectoryPath holds, else empty.
// A file-system root has no name.
std::string GetFolderName(const std::string& path);

// The file's own name when the path names something that exists and is not a folder (a link to a
// folder counts as a folder here), else empty.
std::string GetFileNameOf(const std::string& path);

// Whether the effective user may read / write / search the path (any combination of the GENERIC_*
// rights; GENERIC_ALL is all three). A folder always needs search access as well. A read-only
// mount refuses writes even to root. A mask of 0 gives false.
bool HasAccess(const std::string& path, std::uint32_t genericMask);

// Bytes available to the calling user on the file system that holds the path, or its nearest existing
// parent. 0 when it cannot be read.
std::uint64_t FreeDiskSpace(const std::string& path);

// The folder of the current user that the identifier stands for (CSIDL_PERSONAL is the documents
// folder), or SpecialFolderInvalidText for an identifier this system has no folder for.
std::string GetSpecialFolder(int csidl);

// The system-folder rule of this system (the canonical-path Linux family).
bool IsSystemFolder(const std::string& path);

// True when folder is the Store Room, contains it, or contains configFile. Protecting such a folder
// would pack and then erase the other protected folders' storage files or the index. Paths are
// compared canonically; an empty storeRoom or configFile is not compared.
bool HoldsStoreRoomOrConfig(const std::string& folder, const std::string& storeRoom, const std::string& configFile);

// ---- Pure rules, their inputs passed in -------------------------------------------------------

// The extended version record of the Windows kernel.
struct TWindowsVersionInfo {
    bool Succeeded = true; // false: the version query failed
    std::uint32_t PlatformId = 0;
    std::uint32_t MajorVersion = 0;
    std::uint32_t MinorVersion = 0;
    std::uint8_t ProductType = 0; // 1 = workstation
};
std::string WindowsVersionNameOf(const TWindowsVersionInfo& info);
std::string WindowsVersionCodeOf(const std::string& versionName);

enum class TSystemFolderFamily { None, XP, Vista, Linux };
TSystemFolderFamily WindowsFamilyOfCode(const std::string& versionCode);

// The identifiers and names each Windows family tests, in the order tested.
const std::vector<int>& WindowsSpecialFolderList(TSystemFolderFamily family);
const std::vector<std::string>& WindowsSystemFolderNames(TSystemFolderFamily family);

// The Windows rule: exact, case-sensitive comparison of the path as given with each special folder
// that resolve() returns, then of folderName (the name stored on disk) with the family's names.
bool IsWindowsSystemFolder(const std::string& path, const std::string& versionCode,
                           const std::function<std::string(int)>& resolve, const std::string& folderName);

// Where the current user's folders are. Every path absolute; empty when unknown.
struct TUserFolders {
    std::string Home, ConfigHome, DataHome, CacheHome;
    std::string Desktop, Documents, Download, Music, Pictures, Videos, Templates, PublicShare;
};
// From the environment values given (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME) and the
// user-dirs.dirs file under the config home; missing entries take the usual defaults.
TUserFolders ResolveUserFolders(const std::string& home, const std::string& xdgConfigHome,
                                const std::string& xdgDataHome, const std::string& xdgCacheHome);
// The same from this process's environment.
TUserFolders CurrentUserFolders();
// GetSpecialFolder against given folders.
std::string SpecialFolderOf(int csidl, const TUserFolders& folders);

// The system's own folders that the Linux family refuses, exactly as listed (no canonicalisation).
const std::vector<std::string>& LinuxSystemFolders();
// Folders whose first-level subfolders are refused as well (/usr/bin, /var/lib, ...).
const std::vector<std::string>& LinuxSystemFolderParents();
// Names refused wherever they lie.
const std::vector<std::string>& LinuxSystemFolderNames();

// Canonical form: absolute, symbolic links, "." and ".." and repeated or trailing separators resolved.
// The part that does not exist is normalised lexically. Empty for an empty path.
std::string CanonicalPath(const std::string& path);

// The Linux rule on a canonical path: a system folder, a first-level subfolder of a listed parent,
// one of the canonical special folders, or a folder named in the name list.
bool IsLinuxSystemFolder(const std::string& canonicalPath, const std::vector<std::string>& canonicalSpecialFolders);

// Whether the canonical path inner is outer or lies below it (component-wise).
bool PathIsInside(const std::string& inner, const std::string& outer);
