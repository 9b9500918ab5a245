// Mount and unmount events: the kernel raises POLLPRI on an open mount table whenever the mount
// namespace changes, which covers media that an automounter mounts or unmounts.
#include "DriveInfo.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

// Shared by the watcher and its poll thread: TableFd is the open mount table whose POLLPRI marks a
// change, and StopFd is an eventfd the thread also waits on so that Stop can wake it.
struct TDeviceChangeWatcher::TImpl {
    std::function<void()> Callback;
    int TableFd = -1;
    int StopFd = -1;
    std::thread Thread;
};

TDeviceChangeWatcher::TDeviceChangeWatcher(std::function<void()> callback, std::string mountInfoPath)
    : Impl(new TImpl) {
    Impl->Callback = std::move(callback);
    // When the table cannot be opened, TableFd stays negative: NotifyHandle returns it as is,
    // Start returns false and Acknowledge does nothing.
    Impl->TableFd = ::open(mountInfoPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (Impl->TableFd >= 0) {
        // Read once so that only later changes count.
        char buffer[8192];
        while (::read(Impl->TableFd, buffer, sizeof buffer) > 0) {
        }
    }
}

TDeviceChangeWatcher::~TDeviceChangeWatcher() {
    // The thread polls TableFd, so it must be joined before the descriptor is closed.
    Stop();
    if (Impl->TableFd >= 0) ::close(Impl->TableFd);
    delete Impl;
}

int TDeviceChangeWatcher::NotifyHandle() const {
    return Impl->TableFd;
}

void TDeviceChangeWatcher::Acknowledge() {
    // Rewinding and reading the table to its end consumes the pending change, so poll does not
    // report the same change again; only then does the callback run, on the calling thread.
    if (Impl->TableFd < 0) return;
    ::lseek(Impl->TableFd, 0, SEEK_SET);
    char buffer[8192];
    while (::read(Impl->TableFd, buffer, sizeof buffer) > 0) {
    }
    if (Impl->Callback) Impl->Callback();
}

bool TDeviceChangeWatcher::Start() {
    // A second Start while the thread runs fails rather than starting a second thread.
    if (Impl->TableFd < 0 || Impl->Thread.joinable()) return false;
    Impl->StopFd = ::eventfd(0, EFD_CLOEXEC);
    if (Impl->StopFd < 0) return false;
    try {
        // The thread uses this, so the watcher must outlive it; the destructor's Stop ensures
        // that.
        Impl->Thread = std::thread([this] {
            for (;;) {
                pollfd fds[2] = {{Impl->TableFd, POLLPRI, 0}, {Impl->StopFd, POLLIN, 0}};
                const int ready = ::poll(fds, 2, -1);
                if (ready < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                // A stop request wins over a change that arrives in the same wake-up.
                if (fds[1].revents != 0) return;
                if (fds[0].revents & (POLLPRI | POLLERR)) Acknowledge();
            }
        });
    } catch (...) {
        ::close(Impl->StopFd);
        Impl->StopFd = -1;
        return false;
    }
    return true;
}

void TDeviceChangeWatcher::Stop() {
    if (!Impl->Thread.joinable()) return;
    const std::uint64_t one = 1;
    (void)!::write(Impl->StopFd, &one, sizeof one);
    Impl->Thread.join();
    ::close(Impl->StopFd);
    Impl->StopFd = -1;
}
