/*
 * Holds the process-wide shared state in a function-local static, created on the first call to
 * Shared, and derives file paths from it. ResetSharedState wipes the stored settings and requests
 * before resetting every field to its default.
 */
#include "SharedState.h"

#include "RecordCipher.h"

#include <unistd.h>

#include <climits>

TSharedState& Shared() {
    static TSharedState state;
    return state;
}

void ResetSharedState() {
    TSharedState& s = Shared();
    WipeSettings(s.Settings);
    WipeSettings(s.SettingsWorkCopy);
    WipeRequest(s.ProtectRequest);
    WipeRequest(s.UnlockRequest);
    WipeRequest(s.ExportRequest);
    WipeRequest(s.ImportRequest);
    s = TSharedState{};
}

std::string ConfigFilePath() {
    const TSharedState& s = Shared();
    if (!s.ConfigFile.empty()) {
        return s.ConfigFile;
    }
    // ExeFolder is joined directly, so it needs a trailing '/', which RunningExeFolder's result
    // has.
    return s.ExeFolder + "config.adb";
}

std::string RunningExePath() {
    char buffer[PATH_MAX + 1] = {};
    // readlink adds no terminator, so the string is built from the returned length n.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string RunningExeFolder() {
    std::string path = RunningExePath();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // Keeps the trailing slash: "/opt/app/run" gives "/opt/app/".
    return path.substr(0, slash + 1);
}
