// Ending other running copies of the program. SIGTERM lets a copy that is protecting a folder finish
// before it exits; the signal goes through a process handle so it cannot reach a reused process id.
#include "ShellHelpers.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The file name of a process's executable; empty when it cannot be read (another user's process).
std::string ExecutableNameOf(const std::string& procRoot, const std::string& pid) {
    char target[4096];
    const std::string link = procRoot + "/" + pid + "/exe";
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    std::string path(target, static_cast<std::size_t>(n));
    // A binary replaced while running (a package upgrade) is shown with this suffix.
    static const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.erase(path.size() - deleted.size());
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SendTerminate(const std::string& procRoot, pid_t pid, const std::string& exeFileName) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        // Still the same program now that we hold the handle?
        bool ok = ExecutableNameOf(procRoot, std::to_string(pid)) == exeFileName;
        ok = ok && ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) == 0;
        ::close(fd);
        return ok;
    }
    if (errno != ENOSYS) return false;
#endif
    return ::kill(pid, SIGTERM) == 0;
}

} // namespace

bool TerminateOtherInstancesIn(const std::string& procRoot, const std::string& exeFileName, pid_t selfPid,
                               const std::function<bool(pid_t)>& terminate) {
    if (exeFileName.empty()) return true;
    int found = 0, ended = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(procRoot, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::strtol(name.c_str(), nullptr, 10);
        if (pid <= 0 || static_cast<pid_t>(pid) == selfPid) continue;
        if (ExecutableNameOf(procRoot, name) != exeFileName) continue;
        ++found;
        const bool done = terminate ? terminate(static_cast<pid_t>(pid))
                                    : SendTerminate(procRoot, static_cast<pid_t>(pid), exeFileName);
        if (done) ++ended;
    }
    return found == ended;
}

bool TerminateOtherInstances(const std::string& exeFileName) {
    return TerminateOtherInstancesIn("/proc", exeFileName, ::getpid());
}
