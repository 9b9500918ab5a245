// The folder verb of the file managers: per-user entries that start the program with the chosen
// folder. Each entry plays a registry verb: its caption line is the verb's caption, its command line
// the verb's command. An entry with a command is never rewritten, and removing an entry that has no
// command fails and leaves it in place.
#include "ShellHelpers.h"

#include "DriveInfo.h"
#include "FolderRules.h"
#include "ProductConfig.h"
#include "SharedState.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each of the three formats has a case in CommandLineOf, ContentOf and ReadEntry, so adding a kind
// needs a case in all three.
enum class TEntryKind { ServiceMenu, NemoAction, Script };

// One place an entry lives: its full path, its format and the permission bits that WriteEntry sets
// with fchmod before any content is written.
struct TVerbEntry {
    std::string Path;
    TEntryKind Kind;
    mode_t Mode;
};

// Lowercases only the ASCII letters A to Z and keeps every other byte. The result is the base of
// the entry file names and the icon name.
std::string LowerTitle() {
    std::string text = ProductConfig::ProductTitle;
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Executables only for their owner: the file managers run them as that user.
std::vector<TVerbEntry> VerbEntries(const TShellVerbPlaces& places) {
    // The order is fixed: three entries under the data home, then one under the config home. An
    // empty home adds none, and with both empty the list is empty, which registering and
    // unregistering treat as failure.
    std::vector<TVerbEntry> entries;
    const std::string base = LowerTitle() + "-protect";
    if (!places.DataHome.empty()) {
        entries.push_back({places.DataHome + "/kio/servicemenus/" + base + ".desktop", TEntryKind::ServiceMenu, 0700});
        // This is the one entry written without execute bits (0600). The other three get 0700.
        entries.push_back({places.DataHome + "/nemo/actions/" + base + ".nemo_action", TEntryKind::NemoAction, 0600});
        // Script entries are named by the title as it stands, not the lowercase base, so the file
        // name keeps the title's letter case.
        entries.push_back(
            {places.DataHome + "/nautilus/scripts/" + ProductConfig::ProductTitle, TEntryKind::Script, 0700});
    }
    if (!places.ConfigHome.empty())
        entries.push_back(
            {places.ConfigHome + "/caja/scripts/" + ProductConfig::ProductTitle, TEntryKind::Script, 0700});
    return entries;
}

// A quoted argument of a desktop-entry Exec line: the quoting rule, then the string-value escape
// of backslashes; a literal percent sign is doubled.
std::string DesktopExecQuoted(const std::string& text) {
    // First pass: Exec quoting, with a backslash before each of the four characters that stay
    // special inside double quotes. A percent sign is doubled instead, so /x%y becomes "/x%%y" and
    // is not read as a field code.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // Second pass: every backslash is doubled, including those the first pass added. So a\b
    // becomes "a\\b" and then "a\\\\b"; unescaping the string value gives back the two backslashes
    // that the Exec quoting expects.
    std::string escaped;
    for (char c : quoted) {
        escaped += c;
        if (c == '\\') escaped += '\\';
    }
    return escaped;
}

// Double-quote quoting for the /bin/sh script. Unlike the desktop form, it has no percent doubling
// and no second backslash pass.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// %f passes one path and %F a list. The script passes its first argument on, and exec replaces the
// shell. ReadEntry looks for exactly these prefixes, "Exec=" and "exec ", to decide that an entry
// has a command, so change both together.
std::string CommandLineOf(TEntryKind kind, const std::string& exePath) {
    switch (kind) {
    case TEntryKind::ServiceMenu:
        return "Exec=" + DesktopExecQuoted(exePath) + " %f";
    case TEntryKind::NemoAction:
        return "Exec=" + DesktopExecQuoted(exePath) + " %F";
    case TEntryKind::Script:
        return "exec " + ShellQuoted(exePath) + " \"$1\"";
    }
    return "";
}

std::string ContentOf(TEntryKind kind, const std::string& caption, const std::string& exePath) {
    const std::string command = CommandLineOf(kind, exePath);
    const std::string icon = LowerTitle();
    switch (kind) {
    case TEntryKind::ServiceMenu:
        // The only directory type, file URLs and at most one URL restrict the menu action to a
        // single local folder. Its Name line holds the caption that ReadEntry reads back on the
        // next registration.
        return "[Desktop Entry]\nType=Service\nMimeType=inode/directory;\nActions=protectFolder;\n"
               "X-KDE-Priority=TopLevel\nX-KDE-Protocols=file\nX-KDE-MaxNumberOfUrls=1\n\n"
               "[Desktop Action protectFolder]\nName=" +
               caption + "\nIcon=" + icon + "\n" + command + "\n";
    case TEntryKind::NemoAction:
        return "[Nemo Action]\nName=" + caption + "\nComment=Protect %f\n" + command + "\nIcon-Name=" + icon +
               "\nSelection=s\nExtensions=dir;\nQuote=double\n";
    case TEntryKind::Script:
        // The script's command line is its only line after the shebang, and ReadEntry checks for
        // it.
        return "#!/bin/sh\n" + command + "\n";
    }
    return "";
}

// The existing entry's caption and whether it has a command, as the registry's two default values.
struct TExistingEntry {
    // Set as soon as lstat finds anything at the path, even a dangling link or an unreadable file.
    bool Exists = false;
    // For the desktop formats, an "Exec=" with nothing after it does not count as a command.
    bool HasCommand = false;
    // Text after the last "Name=" line. It is always empty for scripts, which have no caption.
    std::string Caption;
};

TExistingEntry ReadEntry(const TVerbEntry& entry) {
    TExistingEntry existing;
    struct stat st {};
    // lstat, not stat, so a link is seen as an existing entry whatever it points to.
    if (::lstat(entry.Path.c_str(), &st) != 0) return existing;
    existing.Exists = true;
    const std::string text = ReadWholeFile(entry.Path);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (entry.Kind == TEntryKind::Script) {
            // rfind from position 0 can only match at the start, so this is a prefix test.
            if (line.rfind("exec ", 0) == 0) existing.HasCommand = true;
        } else {
            if (line.rfind("Exec=", 0) == 0 && line.size() > 5) existing.HasCommand = true;
            // Later Name lines overwrite earlier ones. A key such as "Icon-Name=" does not start
            // with "Name=" and is not matched.
            if (line.rfind("Name=", 0) == 0 && line.size() > 5) existing.Caption = line.substr(5);
        }
    }
    return existing;
}

// Walks up to the nearest existing ancestor, then creates each missing folder with mode 0700 on
// the way back down. An existing non-folder on the path fails. An empty path fails, so a relative
// path whose top folder is missing fails too. EEXIST counts as success.
bool MakeFolders(const fs::path& folder) {
    if (folder.empty()) return false;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!MakeFolders(folder.parent_path())) return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Written beside the target and renamed over it, so a reader never sees half an entry.
bool WriteEntry(const TVerbEntry& entry, const std::string& content) {
    const fs::path path(entry.Path);
    if (!MakeFolders(path.parent_path())) return false;
    // The temporary file sits beside the target, so the rename stays on one file system. A
    // leftover from an earlier failed write is unlinked first so that O_EXCL can succeed.
    const std::string temp = entry.Path + ".tmp";
    ::unlink(temp.c_str());
    // O_EXCL with O_NOFOLLOW refuses to open through anything already at the temporary name.
    // fchmod then sets the entry's own mode, which the umask does not reduce.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, entry.Mode) == 0;
    std::size_t done = 0;
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        // An interrupted write is retried, a short write advances done and loops, and a zero or
        // negative result stops the loop.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // The data is flushed to disk before the rename makes the new name point at it.
    ok = ok && ::fsync(fd) == 0;
    // close runs even after a failed step, so the descriptor is always released, and a failing
    // close fails the write.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), entry.Path.c_str()) == 0;
    // On any failure the temporary file is removed and the old entry, if any, stays as it was.
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// Requires an absolute path with no control bytes. A newline, for example, would split the
// one-line Exec or exec command in two.
bool UsableExePath(const std::string& exePath) {
    if (exePath.empty() || exePath.front() != '/') return false;
    for (char c : exePath)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
    return true;
}

} // namespace

TShellVerbPlaces CurrentShellVerbPlaces() {
    const TUserFolders folders = CurrentUserFolders();
    TShellVerbPlaces places;
    places.DataHome = folders.DataHome;
    places.ConfigHome = folders.ConfigHome;
    // The path stored in the shared state wins; the running executable's path is used only when
    // that is empty.
    places.ExePath = Shared().ExePath.empty() ? RunningExePath() : Shared().ExePath;
    return places;
}

// Builds the entry paths without touching the file system.
std::vector<std::string> ShellVerbFiles(const TShellVerbPlaces& places) {
    std::vector<std::string> files;
    for (const TVerbEntry& entry : VerbEntries(places))
        files.push_back(entry.Path);
    return files;
}

// Checks the executable path before writing anything. Every entry is tried even after one fails,
// and ok collects the failures.
bool RegisterShellVerbIn(const TShellVerbPlaces& places) {
    if (!UsableExePath(places.ExePath)) return false;
    bool ok = true;
    const auto entries = VerbEntries(places);
    if (entries.empty()) return false;
    for (const TVerbEntry& entry : entries) {
        const TExistingEntry existing = ReadEntry(entry);
        if (existing.HasCommand) continue; // an existing command is kept, whatever it starts
        // An entry without a command keeps its existing caption, so a caption edited by hand
        // survives the rewrite.
        const std::string caption = existing.Caption.empty() ? ProductConfig::ProductTitle : existing.Caption;
        // WriteEntry comes before "&& ok", so an earlier failure does not skip later writes.
        ok = WriteEntry(entry, ContentOf(entry.Kind, caption, places.ExePath)) && ok;
    }
    return ok;
}

// ReadEntry reports no command for a missing file, so a missing entry also makes this return
// false. Unregistering when nothing was registered fails, and any entry with a command is removed
// whatever program it starts.
bool UnregisterShellVerbIn(const TShellVerbPlaces& places) {
    bool ok = true;
    const auto entries = VerbEntries(places);
    if (entries.empty()) return false;
    for (const TVerbEntry& entry : entries) {
        if (!ReadEntry(entry).HasCommand) {
            ok = false;
            continue;
        }
        if (::unlink(entry.Path.c_str()) != 0) ok = false;
    }
    return ok;
}

// The result is dropped; callers that need it use RegisterShellVerbIn.
void RegisterShellVerb() {
    (void)RegisterShellVerbIn(CurrentShellVerbPlaces());
}

bool UnregisterShellVerb() {
    return UnregisterShellVerbIn(CurrentShellVerbPlaces());
}
