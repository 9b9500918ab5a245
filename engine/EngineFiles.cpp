#include "EngineFiles.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool TFd::Close() {
    if (Fd < 0) return true;
    const int rc = ::close(Fd);
    Fd = -1;
    return rc == 0;
}

std::int64_t ReadFull(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

bool WriteFull(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void HintSequential(int fd) {
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool SyncFolder(const std::string& folder) {
    TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Valid() && ::fsync(fd.Get()) == 0;
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string ParentFolder(const std::string& path) {
    const std::string p = WithoutTrailingSlash(path);
    const auto slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
    const std::string p = WithoutTrailingSlash(path);
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool IsPlainTargetPath(const std::string& path) {
    if (path.empty() || path.back() == '/' || path.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const std::string_view part =
            std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "." || part == "..") return false;
        if (slash == std::string::npos) return IsPlainName(part);
        start = slash + 1;
    }
    return false;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsRealFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(WithoutTrailingSlash(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

int OpenAt2(int dirFd, const char* path, int flags, unsigned mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, dirFd, path, &how, sizeof how);
        if (fd < 0 && errno == EAGAIN) continue;
        return static_cast<int>(fd);
    }
}

} // namespace

int OpenBeneath(int dirFd, const std::string& relative, int flags, unsigned mode) {
    const int fd = OpenAt2(dirFd, relative.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != ENOSYS) return fd;
    // Older kernels: the stored path was checked to have no ".." and no link is ever created.
    return ::openat(dirFd, relative.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
}

bool MakeFolderBeneath(int dirFd, const std::string& relative, unsigned mode) {
    const auto slash = relative.find_last_of('/');
    TFd parent;
    std::string name = relative;
    int parentFd = dirFd;
    if (slash != std::string::npos) {
        parent = TFd(OpenBeneath(dirFd, relative.substr(0, slash), O_RDONLY | O_DIRECTORY, 0));
        if (!parent.Valid()) return false;
        parentFd = parent.Get();
        name = relative.substr(slash + 1);
    }
    if (::mkdirat(parentFd, name.c_str(), mode) == 0) return true;
    struct stat st {};
    return errno == EEXIST && ::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// --- key stream ---------------------------------------------------------------------------------

TKeyStream::~TKeyStream() {
    Stop();
}

bool TKeyStream::Start(std::string_view passphrase) {
    Stop();
    if (!InitRecordCipher(passphrase, Cipher)) return false;
    Blocks = std::make_unique<std::uint8_t[]>(Slots * ChunkSize);
    for (bool& r : Ready)
        r = false;
    Current = 0;
    Used = 0;
    HaveCurrent = false;
    Stopping = false;
    try {
        Generator = std::thread([this] { Generate(); });
    } catch (...) {
        WipeRecordCipher(Cipher);
        return false;
    }
    return true;
}

void TKeyStream::Generate() {
    std::size_t slot = 0;
    for (;;) {
        {
            std::unique_lock lock(Lock);
            Changed.wait(lock, [&] { return Stopping || !Ready[slot]; });
            if (Stopping) return;
        }
        // The slot is free: the consumer does not touch it until it is marked ready.
        std::uint8_t* block = Blocks.get() + slot * ChunkSize;
        // The consumer zeroes each block it has used, so the slot holds zeros here.
        (void)CryptBuffer(block, block, ChunkSize, Cipher);
        {
            std::lock_guard lock(Lock);
            Ready[slot] = true;
        }
        Changed.notify_all();
        slot = (slot + 1) % Slots;
    }
}

void TKeyStream::Crypt(std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        if (!HaveCurrent) {
            std::unique_lock lock(Lock);
            Changed.wait(lock, [&] { return Ready[Current]; });
            HaveCurrent = true;
            Used = 0;
        }
        const std::uint8_t* key = Blocks.get() + Current * ChunkSize + Used;
        const std::size_t part = std::min(count, ChunkSize - Used);
        for (std::size_t i = 0; i < part; ++i)
            data[i] ^= key[i];
        data += part;
        count -= part;
        Used += part;
        if (Used == ChunkSize) {
            WipeBuffer(Blocks.get() + Current * ChunkSize, ChunkSize);
            {
                std::lock_guard lock(Lock);
                Ready[Current] = false;
            }
            Changed.notify_all();
            Current = (Current + 1) % Slots;
            HaveCurrent = false;
        }
    }
}

void TKeyStream::Stop() {
    if (Generator.joinable()) {
        {
            std::lock_guard lock(Lock);
            Stopping = true;
        }
        Changed.notify_all();
        Generator.join();
    }
    if (Blocks) {
        WipeBuffer(Blocks.get(), Slots * ChunkSize);
        Blocks.reset();
    }
    WipeRecordCipher(Cipher);
}

// --- coalescing writer --------------------------------------------------------------------------

TOutBuffer::TOutBuffer(int fd, std::size_t capacity)
    : Fd(fd), Capacity(capacity), Data(std::make_unique<std::uint8_t[]>(capacity)) {}

TOutBuffer::~TOutBuffer() {
    WipeBuffer(Data.get(), Capacity);
}

std::uint8_t* TOutBuffer::Reserve(std::size_t count) {
    if (Failure || count > Capacity) return nullptr;
    if (Capacity - Used < count && !Flush()) return nullptr;
    return Data.get() + Used;
}

bool TOutBuffer::Flush() {
    if (Failure) return false;
    if (Used > 0 && !WriteFull(Fd, Data.get(), Used)) Failure = true;
    Used = 0;
    return !Failure;
}

// --- body reader --------------------------------------------------------------------------------

TBodyReader::TBodyReader() : Buffer(std::make_unique<std::uint8_t[]>(Capacity)) {}

TBodyReader::~TBodyReader() {
    Close();
    WipeBuffer(Buffer.get(), Capacity);
}

bool TBodyReader::Open(const std::string& path, const TStorageHeader& header) {
    Close();
    File = TFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!File.Valid()) return false;
    HintSequential(File.Get());
    struct stat st {};
    if (::fstat(File.Get(), &st) != 0 || ::lseek(File.Get(), FirstEntryOffset, SEEK_SET) != FirstEntryOffset) {
        File.Close();
        return false;
    }
    FileSize = static_cast<std::int64_t>(st.st_size);
    Consumed = FirstEntryOffset;
    Begin = End = 0;
    Failed = false;
    std::string key = header.ContentPassphrase.Text();
    const bool keyed = Stream.Start(key);
    WipeString(key);
    if (!keyed) File.Close();
    return keyed;
}

void TBodyReader::Close() {
    File.Close();
    Stream.Stop();
    Begin = End = 0;
}

bool TBodyReader::Fill(std::size_t count) {
    if (End - Begin >= count) return true;
    if (Failed || !File.Valid()) return false;
    if (Begin > 0) {
        std::memmove(Buffer.get(), Buffer.get() + Begin, End - Begin);
        End -= Begin;
        Begin = 0;
    }
    const std::int64_t got = ReadFull(File.Get(), Buffer.get() + End, Capacity - End);
    if (got < 0) {
        Failed = true;
        return false;
    }
    End += static_cast<std::size_t>(got);
    return End - Begin >= count;
}

TBodyReader::TNext TBodyReader::Next(TEntryHeader& entry) {
    if (!Fill(EntryHeaderSize)) {
        if (Failed) return TNext::ReadError;
        return End == Begin ? TNext::End : TNext::Cut;
    }
    std::uint8_t* bytes = Buffer.get() + Begin;
    Stream.Crypt(bytes, EntryHeaderSize);
    entry = DecodeEntryHeader(std::span<const std::uint8_t, EntryHeaderSize>(bytes, EntryHeaderSize));
    WipeBuffer(bytes, EntryHeaderSize);
    Begin += EntryHeaderSize;
    Consumed += static_cast<std::int64_t>(EntryHeaderSize);
    if (!entry.IsDirectory && (entry.Size < 0 || entry.Size > Remaining())) return TNext::Impossible;
    return TNext::Entry;
}

const std::uint8_t* TBodyReader::Content(std::size_t count) {
    if (count > ChunkSize || !Fill(count)) return nullptr;
    std::uint8_t* bytes = Buffer.get() + Begin;
    Stream.Crypt(bytes, count);
    Begin += count;
    Consumed += static_cast<std::int64_t>(count);
    return bytes;
}
