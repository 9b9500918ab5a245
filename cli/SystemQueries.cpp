#include "SystemQueries.h"

#include "StorageFormat.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#if __has_include("FolderRules.h")
#include "FolderRules.h"
#define QM_HAVE_FOLDER_RULES 1
#endif
#if __has_include("DriveInfo.h")
#include "DriveInfo.h"
#define QM_HAVE_DRIVE_INFO 1
#endif

namespace fs = std::filesystem;

namespace {

bool IsMountRootPath(const std::string& path) {
    struct statx x {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &x) != 0) {
        return false;
    }
    if ((x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        return (x.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    // Older kernels: a mount root sits on another device than its parent, or is "/".
    struct stat self {};
    struct stat parent {};
    const std::string up = (fs::path(path) / "..").string();
    if (stat(path.c_str(), &self) != 0 || stat(up.c_str(), &parent) != 0) {
        return false;
    }
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

bool Access(const std::string& path, int mode) {
    if (path.empty()) {
        return false;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        mode |= X_OK; // a folder that cannot be entered gives nothing
    }
    return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

std::string Unquote(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderName(const std::string& path) {
    if (!IsDirectory(path)) {
        return {};
    }
    std::string name = fs::path(path).lexically_normal().filename().string();
    if (name.empty()) {
        name = fs::path(path).lexically_normal().parent_path().filename().string();
    }
    return name;
}

#ifndef QM_HAVE_FOLDER_RULES
// Stand-in until the services' rule is available: the system's own top folders and the home.
bool LocalIsSystemFolder(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    if (ec) {
        return false;
    }
    static const char* const roots[] = {"/",      "/bin",   "/boot", "/dev", "/etc",  "/home", "/lib",
                                        "/lib64", "/media", "/mnt",  "/opt", "/proc", "/root", "/run",
                                        "/sbin",  "/srv",   "/sys",  "/tmp", "/usr",  "/var"};
    for (const char* root : roots) {
        if (canonical == fs::path(root) || (canonical.parent_path() == fs::path(root) && root != std::string("/") &&
                                            (std::string(root) == "/usr" || std::string(root) == "/var"))) {
            return true;
        }
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && canonical == fs::weakly_canonical(home, ec)) {
        return true;
    }
    return canonical.filename() == "lost+found";
}

bool LocalHoldsStoreRoomOrConfig(const std::string& folder, const std::string& storeRoom,
                                 const std::string& configFile) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) {
        return false;
    }
    auto inside = [&](const std::string& other) {
        if (other.empty()) {
            return false;
        }
        std::error_code ec2;
        const fs::path p = fs::weakly_canonical(other, ec2);
        if (ec2) {
            return false;
        }
        auto [b, o] = std::mismatch(base.begin(), base.end(), p.begin(), p.end());
        return b == base.end();
    };
    return inside(storeRoom) || inside(configFile);
}
#endif

} // namespace

TFolderQueries SystemQueries() {
    TFolderQueries q;
    q.IsRegularFile = [](const std::string& p) {
        struct stat st {};
        return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    q.IsSymbolicLink = [](const std::string& p) {
        struct stat st {};
        std::string trimmed = p;
        while (trimmed.size() > 1 && trimmed.back() == '/') {
            trimmed.pop_back();
        }
        return lstat(trimmed.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    };
    q.IsMountRoot = IsMountRootPath;
#ifdef QM_HAVE_FOLDER_RULES
    q.UnquotePath = [](const std::string& p) { return UnquotePath(p); };
    q.IsDirectoryPath = [](const std::string& p) { return IsDirectoryPath(p); };
    q.GetFolderName = [](const std::string& p) { return GetFolderName(p); };
    q.IsSystemFolder = [](const std::string& p) { return IsSystemFolder(p); };
    q.CanWrite = [](const std::string& p) { return HasAccess(p, GENERIC_WRITE); };
    q.CanRead = [](const std::string& p) { return HasAccess(p, GENERIC_READ); };
    q.HoldsStoreRoomOrConfig = [](const std::string& f, const std::string& s, const std::string& c) {
        return HoldsStoreRoomOrConfig(f, s, c);
    };
#else
    q.UnquotePath = Unquote;
    q.IsDirectoryPath = IsDirectory;
    q.GetFolderName = FolderName;
    q.IsSystemFolder = LocalIsSystemFolder;
    q.CanWrite = [](const std::string& p) { return Access(p, W_OK); };
    q.CanRead = [](const std::string& p) { return Access(p, R_OK); };
    q.HoldsStoreRoomOrConfig = LocalHoldsStoreRoomOrConfig;
#endif
    return q;
}

bool SmartIdOfMount(const std::string& mountPoint, std::string& smartId) {
    smartId.clear();
    if (mountPoint.empty() || !IsDirectory(mountPoint) || !IsMountRootPath(mountPoint)) {
        return false;
    }
#ifdef QM_HAVE_DRIVE_INFO
    if (VolumeSerialText(mountPoint) == "00000000") {
        return false;
    }
    smartId = ComputeSmartId(mountPoint);
    return !smartId.empty();
#else
    return false;
#endif
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty()) {
        return path;
    }
    std::error_code ec;
    std::string result = fs::absolute(path, ec).lexically_normal().string();
    if (ec) {
        return path;
    }
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

THeaderReader StorageHeaderReader() {
    return [](const std::string& path, TStorageHeader& header) { return ReadStorageHeader(path, header); };
}
