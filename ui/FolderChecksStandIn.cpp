// Used only while the services library does not provide the folder rules yet: the same questions,
// answered with the plain POSIX calls.
#include "FolderChecks.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
// Resolves links and dot segments against the current folder; any error, such as a missing path,
// gives an empty string, which callers treat as no answer.
std::string Canonical(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    return ec ? std::string() : canonical.string();
}

// Compares whole components: inner "/a/bc" with outer "/a/b" tests the prefix "/a/b/" and fails,
// while equal paths pass. Either side empty gives false.
bool Inside(const std::string& inner, const std::string& outer) {
    if (inner.empty() || outer.empty()) {
        return false;
    }
    if (inner == outer) {
        return true;
    }
    const std::string prefix = outer.back() == '/' ? outer : outer + "/";
    return inner.compare(0, prefix.size(), prefix) == 0;
}

std::string Home() {
    const char* home = std::getenv("HOME");
    return home ? std::string(home) : std::string();
}
} // namespace

namespace FolderChecks {
std::string Unquote(const std::string& path) {
    // Strips one pair of surrounding double quotes; a single quote character alone is kept.
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
        return path.substr(1, path.size() - 2);
    }
    return path;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    // An empty path is rejected before stat; stat follows links, so a link to a folder counts as a
    // folder.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderName(const std::string& path) {
    if (!IsDirectory(path)) {
        return {};
    }
    fs::path p(path);
    // Trailing separators leave an empty filename: "/x/y/" steps back to "/x/y" and gives "y"; the
    // root ends the loop with an empty name.
    while (!p.empty() && p.filename().empty() && p != p.root_path()) {
        p = p.parent_path();
    }
    return p.filename().string();
}

bool IsSystem(const std::string& path) {
    const std::string canonical = Canonical(path);
    if (canonical.empty()) {
        return false;
    }
    static const std::array<const char*, 20> roots = {"/",      "/bin",   "/boot", "/dev", "/etc",  "/home", "/lib",
                                                      "/lib64", "/media", "/mnt",  "/opt", "/proc", "/root", "/run",
                                                      "/sbin",  "/srv",   "/sys",  "/tmp", "/usr",  "/var"};
    for (const char* root : roots) {
        if (canonical == root) {
            return true;
        }
        const std::string prefix = std::string(root) == "/" ? "/" : std::string(root) + "/";
        // For example "/usr/share" is true and "/usr/share/doc" false; children of /, /tmp, /home,
        // /media and /mnt are excluded, so "/tmp/work" stays free.
        if (std::string(root) != "/" && canonical.compare(0, prefix.size(), prefix) == 0 &&
            canonical.find('/', prefix.size()) == std::string::npos && std::string(root) != "/tmp" &&
            std::string(root) != "/home" && std::string(root) != "/media" && std::string(root) != "/mnt") {
            return true; // first-level folders of the system's own folders
        }
    }
    // The home folder and its standard subfolders count too, both sides canonicalised before
    // comparing.
    const std::string home = Canonical(Home());
    if (!home.empty() && canonical == home) {
        return true;
    }
    for (const char* sub : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos", "Templates", "Public",
                            ".config", ".local/share", ".cache"}) {
        if (!home.empty() && canonical == Canonical(home + "/" + sub)) {
            return true;
        }
    }
    return FolderName(path) == "lost+found";
}

bool HoldsStoreRoomOrConfig(const std::string& folder, const std::string& storeRoom, const std::string& configFile) {
    const std::string canonical = Canonical(folder);
    if (canonical.empty()) {
        return false;
    }
    // A Store Room or config file that does not resolve is never counted as inside.
    return Inside(Canonical(storeRoom), canonical) || Inside(Canonical(configFile), canonical);
}

bool CanWrite(const std::string& path) {
    // Effective IDs decide; a folder needs search permission as well as write permission before
    // files can be created in it.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string DocumentsFolder() {
    const std::string home = Home();
    return home.empty() ? std::string() : home + "/Documents";
}

bool EndOtherCopies(const std::string& exeFileName) {
    bool allEnded = true;
    const pid_t self = ::getpid();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only numeric /proc entries are processes; this process itself is skipped below.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == self) {
            continue;
        }
        std::error_code linkError;
        std::string exe = fs::read_symlink(entry.path() / "exe", linkError).string();
        // Processes whose exe link cannot be read, such as other users', are skipped, not counted
        // as failures.
        if (linkError) {
            continue;
        }
        const std::string deleted = " (deleted)";
        // The kernel appends " (deleted)" once the running binary has been replaced or removed;
        // stripping it lets such copies still match by file name.
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
            exe.resize(exe.size() - deleted.size());
        }
        if (fs::path(exe).filename().string() != exeFileName) {
            continue;
        }
        // A pidfd refers to this exact process, so a reused pid cannot receive the signal.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) {
            continue; // gone already
        }
        if (::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) != 0) {
            allEnded = false;
        } else {
            pollfd pfd{pidfd, POLLIN, 0};
            // The pidfd becomes readable when the process exits; a timeout after 10 seconds or a
            // poll error makes the result false.
            if (::poll(&pfd, 1, 10000) <= 0) {
                allEnded = false;
            }
        }
        ::close(pidfd);
    }
    return allEnded;
}
} // namespace FolderChecks
