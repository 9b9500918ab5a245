// The operating-system side of the folder rules on Linux: file types, access, free space and the
// user's folders from the XDG environment.
#include "FolderRules.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The path without trailing separators, so that "link/" does not make lstat follow the link.
std::string WithoutTrailingSeparators(const std::string& path) {
    std::string text = path;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool LStat(const std::string& path, struct stat& st) {
    if (path.empty()) return false;
    return ::lstat(WithoutTrailingSeparators(path).c_str(), &st) == 0;
}

std::string LastComponent(const std::string& path) {
    const std::string text = WithoutTrailingSeparators(path);
    if (text == "/") return "";
    const auto slash = text.rfind('/');
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (name == "." || name == "..") {
        // The name of the folder those stand for, as the kernel resolves it.
        char resolved[PATH_MAX];
        if (::realpath(text.c_str(), resolved) == nullptr) return "";
        const std::string real = resolved;
        if (real == "/") return "";
        name = real.substr(real.rfind('/') + 1);
    }
    return name;
}

std::string EnvText(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = EnvText("HOME");
    if (!home.empty()) return home;
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

} // namespace

bool IsDirectoryPath(const std::string& path) {
    struct stat st {};
    return LStat(path, st) && S_ISDIR(st.st_mode);
}

std::string GetFolderName(const std::string& path) {
    if (!IsDirectoryPath(path)) return "";
    return LastComponent(path);
}

std::string GetFileNameOf(const std::string& path) {
    struct stat st {};
    if (!LStat(path, st) || S_ISDIR(st.st_mode)) return "";
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return "";
    }
    // A trailing separator after a file name names no file.
    if (!path.empty() && path.back() == '/') return "";
    return LastComponent(path);
}

bool HasAccess(const std::string& path, std::uint32_t genericMask) {
    if (path.empty() || genericMask == 0) return false;
    int mode = 0;
    if (genericMask & (GENERIC_READ | GENERIC_ALL)) mode |= R_OK;
    if (genericMask & (GENERIC_WRITE | GENERIC_ALL)) mode |= W_OK;
    if (genericMask & (GENERIC_EXECUTE | GENERIC_ALL)) mode |= X_OK;
    if (mode == 0) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // Reading or changing a folder's entries needs search access as well.
    if (S_ISDIR(st.st_mode)) mode |= X_OK;
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

std::uint64_t FreeDiskSpace(const std::string& path) {
    if (path.empty()) return 0;
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) return 0;
    p = p.lexically_normal();
    struct statvfs s {};
    while (::statvfs(p.c_str(), &s) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || p == p.root_path()) return 0;
        fs::path parent = p.parent_path();
        if (parent == p) return 0;
        p = parent;
    }
    // Some FUSE file systems report no blocks at all: the space is unknown, not zero.
    if (s.f_blocks == 0) return 0;
    return static_cast<std::uint64_t>(s.f_bavail) * static_cast<std::uint64_t>(s.f_frsize);
}

TUserFolders CurrentUserFolders() {
    return ResolveUserFolders(HomeFolder(), EnvText("XDG_CONFIG_HOME"), EnvText("XDG_DATA_HOME"),
                              EnvText("XDG_CACHE_HOME"));
}

std::string GetSpecialFolder(int csidl) {
    return SpecialFolderOf(csidl, CurrentUserFolders());
}

bool IsSystemFolder(const std::string& path) {
    const std::string canonical = CanonicalPath(path);
    if (canonical.empty()) return false;
    const TUserFolders f = CurrentUserFolders();
    std::vector<std::string> special;
    for (const std::string* folder : {&f.Home, &f.Desktop, &f.Documents, &f.Download, &f.Music, &f.Pictures, &f.Videos,
                                      &f.Templates, &f.PublicShare, &f.ConfigHome, &f.DataHome, &f.CacheHome})
        if (!folder->empty()) special.push_back(CanonicalPath(*folder));
    // The system's folders may themselves be links (/bin into /usr on merged systems, a /home moved
    // elsewhere): compare with where they lead as well.
    for (const std::string& folder : LinuxSystemFolders())
        special.push_back(CanonicalPath(folder));
    const std::string parent = CanonicalPath(std::filesystem::path(canonical).parent_path().string());
    for (const std::string& folder : LinuxSystemFolderParents())
        if (canonical != "/" && parent == CanonicalPath(folder)) return true;
    return IsLinuxSystemFolder(canonical, special);
}
