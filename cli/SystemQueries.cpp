/*
 * Gives the command line the system's answers to the folder checks in TFolderQueries, each entry a
 * lambda over a helper or a stat call. It also provides the header reader, the Smart-ID of a mount
 * point and the path tidying used on arguments. IsMountRootPath serves both the mount-root query
 * and the Smart Key lookup.
 */
#include "SystemQueries.h"

#include "DriveInfo.h"
#include "FolderRules.h"
#include "StorageFormat.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The root of a mounted file system, bind mounts included: what a drive root is on Windows.
bool IsMountRootPath(const std::string& path) {
    struct statx x {};
    if (path.empty() || statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &x) != 0) {
        return false;
    }
    // Where the kernel reports the mount-root attribute, its answer is taken as it stands and the
    // fallback below is not tried.
    if ((x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        return (x.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    struct stat self {};
    struct stat parent {};
    const std::string up = (fs::path(path) / "..").string();
    if (stat(path.c_str(), &self) != 0 || stat(up.c_str(), &parent) != 0) {
        return false;
    }
    // In the fallback, a device different from that of ".." marks a mount, and an inode equal to
    // that of ".." marks the root, as for "/" whose ".." is itself.
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

} // namespace

TFolderQueries SystemQueries() {
    TFolderQueries q;
    q.UnquotePath = [](const std::string& p) { return UnquotePath(p); };
    q.IsDirectoryPath = [](const std::string& p) { return IsDirectoryPath(p); };
    q.GetFolderName = [](const std::string& p) { return GetFolderName(p); };
    q.IsSystemFolder = [](const std::string& p) { return IsSystemFolder(p); };
    q.CanWrite = [](const std::string& p) { return HasAccess(p, GENERIC_WRITE); };
    q.CanRead = [](const std::string& p) { return HasAccess(p, GENERIC_READ); };
    q.HoldsStoreRoomOrConfig = [](const std::string& f, const std::string& s, const std::string& c) {
        return HoldsStoreRoomOrConfig(f, s, c);
    };
    q.IsRegularFile = [](const std::string& p) {
        struct stat st {};
        return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    q.IsSymbolicLink = [](const std::string& p) {
        // Trailing slashes are cut, keeping at least one character, because lstat on "link/"
        // follows the link; "/" itself is left as it is.
        std::string trimmed = p;
        while (trimmed.size() > 1 && trimmed.back() == '/') {
            trimmed.pop_back();
        }
        struct stat st {};
        return lstat(trimmed.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    };
    q.IsMountRoot = IsMountRootPath;
    return q;
}

THeaderReader StorageHeaderReader() {
    return [](const std::string& path, TStorageHeader& header) { return ReadStorageHeader(path, header); };
}

bool SmartIdOfMount(const std::string& mountPoint, std::string& smartId) {
    // smartId is cleared first, so every false return leaves it empty.
    smartId.clear();
    if (mountPoint.empty() || !IsDirectoryPath(mountPoint) || !IsMountRootPath(mountPoint)) {
        return false;
    }
    if (VolumeSerialText(mountPoint) == UnknownVolumeSerial) {
        return false;
    }
    smartId = ComputeSmartId(mountPoint);
    return !smartId.empty();
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty()) {
        return path;
    }
    std::error_code ec;
    // On failure the argument is returned unchanged, and an empty argument stays empty.
    std::string result = fs::absolute(path, ec).lexically_normal().string();
    if (ec) {
        return path;
    }
    // lexically_normal keeps a trailing separator, as in "/home/u/docs/"; it is cut here, while
    // "/" stays.
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}
