/*
 * Walks a folder tree on the worker thread, depth first, collecting each directory and regular
 * file into List with running totals, then hands the result to OnComplete through Deliver. SetRoot
 * runs before Start so that Root ends in '/', since every FullPath is built from it. A directory's
 * entry is appended before its contents are listed, so a parent always comes before its children
 * in List. The destructor waits for the thread, then wipes every stored name and path.
 */
#include "uEnumFolder.h"

#include "EngineFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

TEnumFolder::TEnumFolder(TUiDispatcher& dispatcher) : TEngineWorker(dispatcher) {}

TEnumFolder::~TEnumFolder() {
    WaitFor();
    for (_TFileSystem& item : List) {
        WipeString(item.Name);
        WipeString(item.FullPath);
    }
    List.clear();
    Totals = {};
    Count = 0;
    WipeString(Root);
}

void TEnumFolder::SetRoot(const std::string& path) {
    Root = path;
    // An empty path becomes "/" here, so an unset root lists the filesystem root.
    if (Root.empty() || Root.back() != '/') Root.push_back('/');
}

void TEnumFolder::Execute() {
    TFd root(::open(WithoutTrailingSlash(Root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Release hands the descriptor over because EnumerateFolder closes it through closedir. A root
    // that cannot be opened still raises OnComplete, with an empty list.
    if (root.Valid()) EnumerateFolder(Root, root.Release());
    if (OnComplete) {
        (void)Deliver([this] { OnComplete(Totals, true, List); });
    }
}

// Takes over dirFd. Symbolic links and special files are neither listed nor followed: the
// listing holds only what can be packed, and erasing later touches nothing else.
void TEnumFolder::EnumerateFolder(const std::string& path, int dirFd) {
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    while (const dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        // Entries that vanish or cannot be stat'ed are skipped. AT_SYMLINK_NOFOLLOW reports a link
        // as itself, so a link matches neither branch below.
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            _TFileSystem entry;
            entry.Name = name;
            // Example: path "/home/a/" and name "docs" give "/home/a/docs/", and a file x inside
            // it becomes "/home/a/docs/x".
            entry.FullPath = path + name + "/";
            entry.Attributes = AttributesFromMode(st.st_mode, entry.Name);
            entry.IsDirectory = true;
            // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
            entry.Mode = st.st_mode & 07777;
            const std::string sub = entry.FullPath;
            List.push_back(std::move(entry));
            ++Totals.Folders;
            Count = Totals.Folders + Totals.Files;
            // O_NOFOLLOW makes the open fail if the name became a link after fstatat. The folder
            // then stays listed but is not entered.
            const int subFd = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (subFd >= 0) EnumerateFolder(sub, subFd);
        } else if (S_ISREG(st.st_mode)) {
            _TFileSystem entry;
            entry.Name = name;
            entry.FullPath = path + name;
            entry.Attributes = AttributesFromMode(st.st_mode, entry.Name);
            entry.Size = static_cast<std::int64_t>(st.st_size);
            entry.Mode = st.st_mode & 07777;
            Totals.TotalSize += entry.Size;
            List.push_back(std::move(entry));
            ++Totals.Files;
            Count = Totals.Folders + Totals.Files;
        }
    }
    ::closedir(dir);
}
