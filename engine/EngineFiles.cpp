/*
 * File tools for the workers: reads and writes that retry on EINTR, path helpers, opens that stay
 * beneath a folder, a key stream generated ahead on a thread, a double-buffered writer that tries
 * O_DIRECT, and a reader that decrypts storage file entries. TBodyReader XORs every byte it hands
 * out through Next and Content with the next byte of its TKeyStream. Entries must therefore be
 * read strictly in file order, with no byte skipped. In TOutBuffer, Reserve hands out room in the
 * buffer being filled while a writer thread writes the other buffer; Flush writes the rest and
 * waits for both.
 */
#include "EngineFiles.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

bool TFd::Close() {
    if (Fd < 0) return true;
    const int rc = ::close(Fd);
    // Fd becomes -1 even when close fails, so a second Close is a no-op that returns true.
    Fd = -1;
    return rc == 0;
}

// Returns fewer than size bytes only at end of file; for example, 3 bytes left and size 8 gives 3.
// A read error gives -1, even after some bytes have arrived.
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
        // A write that returns 0 counts as failure, so the loop cannot spin forever.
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
    // An fsync on the directory makes names created or removed in it durable.
    return fd.Valid() && ::fsync(fd.Get()) == 0;
}

std::string WithoutTrailingSlash(std::string path) {
    // A lone "/" is kept: "///" gives "/", and "a/b//" gives "a/b".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Examples: "a/b/" gives "a", "/a" gives "/", and "a" gives ".".
std::string ParentFolder(const std::string& path) {
    const std::string p = WithoutTrailingSlash(path);
    const auto slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

// Examples: "a/b/" gives "b", "a" gives "a", and "/" gives an empty string.
std::string LastComponent(const std::string& path) {
    const std::string p = WithoutTrailingSlash(path);
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Refuses an empty path, a trailing '/', a NUL byte, and any "." or ".." part. Only the last part
// is put through IsPlainName; for example, "a/../b" stops at "..".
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
    // lstat does not follow links, so a dangling link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file counts as one.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsRealFolder(const std::string& path) {
    struct stat st {};
    // lstat here means a link to a folder is not a real folder.
    return ::lstat(WithoutTrailingSlash(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// RESOLVE_BENEATH refuses absolute paths and ".." that climb out of dirFd, and RESOLVE_NO_SYMLINKS
// refuses a link anywhere on the way. EAGAIN is retried. A mode is passed only with O_CREAT
// because openat2 rejects a nonzero mode otherwise.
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
    // Only ENOSYS, meaning openat2 is missing, falls back. Any other failure returns -1 with errno
    // set.
    if (fd >= 0 || errno != ENOSYS) return fd;
    // Older kernels: the stored path was checked to have no ".." and no link is ever created.
    return ::openat(dirFd, relative.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
}

// Creates one level only: for "a/b/c" it opens "a/b" beneath dirFd and makes "c", so "a/b" must
// already exist. An existing entry is accepted only when it is a folder and not a link to one.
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
    // Stop comes first, so a second Start begins a fresh stream from a newly initialized cipher.
    Stop();
    if (!InitRecordCipher(passphrase, Cipher)) return false;
    // make_unique of an array zeroes it, which gives Generate the zero-filled slots it relies on.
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
        // On thread failure the cipher is wiped, but Blocks stays allocated until Stop or the
        // destructor.
        WipeRecordCipher(Cipher);
        return false;
    }
    return true;
}

// The producer walks the slots in the same ring order as Crypt. It fills each slot whose Ready
// flag is false, and the Ready flag hands each slot between the two threads.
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

// XORs data in place with the key stream, resuming at slot Current, byte Used, across calls. For
// example, a call for ChunkSize - 10 bytes followed by one for 30 uses the last 10 bytes of one
// slot, then the first 20 of the next. It must be called only between a successful Start and Stop.
void TKeyStream::Crypt(std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        if (!HaveCurrent) {
            std::unique_lock lock(Lock);
            // Waits here until the generator has filled this slot. The wait does not check
            // Stopping.
            Changed.wait(lock, [&] { return Ready[Current]; });
            HaveCurrent = true;
            Used = 0;
        }
        const std::uint8_t* key = Blocks.get() + Current * ChunkSize + Used;
        const std::size_t part = std::min(count, ChunkSize - Used);
        std::size_t i = 0;
        // memcpy makes the 8-byte XOR free of alignment needs. The loop below handles the tail
        // byte by byte.
        for (; i + 8 <= part; i += 8) {
            std::uint64_t d = 0, k = 0;
            std::memcpy(&d, data + i, 8);
            std::memcpy(&k, key + i, 8);
            d ^= k;
            std::memcpy(data + i, &d, 8);
        }
        for (; i < part; ++i)
            data[i] ^= key[i];
        data += part;
        count -= part;
        Used += part;
        if (Used == ChunkSize) {
            // Zeroing the used block is what lets Generate treat a freed slot as all zeros.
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
            // Stopping is set under the lock so the generator cannot miss the wake-up. The join
            // comes before Blocks is freed, so the generator never touches freed memory.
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

TOutBuffer::TOutBuffer(int fd, std::size_t capacity) : Fd(fd), Capacity((capacity + Block - 1) / Block * Block) {
    // Capacity has already been rounded up to a whole number of Blocks, so each buffer is
    // Block-aligned and Block-sized in multiples, as O_DIRECT requires.
    for (TBuffer& b : Buffers) {
        b.Data = static_cast<std::uint8_t*>(std::aligned_alloc(Block, Capacity));
        if (b.Data == nullptr) throw std::bad_alloc();
        std::memset(b.Data, 0, Capacity);
    }
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    // When lseek fails it returns -1, and the start offset becomes 0.
    const std::int64_t offset = at > 0 ? static_cast<std::int64_t>(at) : 0;
    // Direct writes need block-aligned offsets: start the first buffer at the block boundary,
    // with the bytes already in the file before the offset read back into it.
    const std::size_t lead = static_cast<std::size_t>(offset % static_cast<std::int64_t>(Block));
    // Worked example, if Block were 4096: offset 10000 gives lead 1808 and base 8192.
    const std::int64_t base = offset - static_cast<std::int64_t>(lead);
    const int flags = ::fcntl(fd, F_GETFL);
    // The lead bytes are read back so that writing from base rewrites them unchanged. If the
    // read-back or the flag change fails, writes stay buffered from the plain offset, with Used at
    // 0.
    if (flags >= 0 && (lead == 0 || ::pread(fd, Buffers[0].Data, lead, base) == static_cast<ssize_t>(lead)) &&
        ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0) {
        Direct = true;
        Used = lead;
        FillingOffset = base;
    } else {
        FillingOffset = offset;
    }
    // The writer thread starts last, once every member it reads is set.
    Thread = std::thread([this] { Writer(); });
}

// Bytes still in the filling buffer are handed over only by Flush. The destructor just lets the
// writer finish what is already pending.
TOutBuffer::~TOutBuffer() {
    {
        std::lock_guard lock(Lock);
        Stopping = true;
    }
    Changed.notify_all();
    Thread.join();
    if (Direct) {
        const int flags = ::fcntl(Fd, F_GETFL);
        // Clears O_DIRECT again, so the caller's descriptor goes back to normal writes.
        if (flags >= 0) (void)::fcntl(Fd, F_SETFL, flags & ~O_DIRECT);
    }
    for (TBuffer& b : Buffers) {
        WipeBuffer(b.Data, Capacity);
        std::free(b.Data);
    }
}

// With Direct set, only a last hand-off can end in a partial block. Its whole blocks are written
// directly; then O_DIRECT is turned off and the tail is written by one recursive call, in which
// aligned equals count. For example, 3 Blocks + 100 bytes writes 3 Blocks directly and 100 bytes
// buffered.
bool TOutBuffer::WriteAt(const std::uint8_t* data, std::size_t count, std::int64_t offset, bool last) {
    std::size_t aligned = count;
    if (Direct && last) aligned = count / Block * Block;
    std::size_t done = 0;
    while (done < aligned) {
        const ssize_t n =
            ::pwrite(Fd, data + done, aligned - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // On EINVAL, O_DIRECT is dropped and the unwritten rest is retried through the page cache,
        // now including any tail.
        if (n < 0 && errno == EINVAL && Direct) {
            // This file system takes no direct writes after all: go on through the page cache.
            const int flags = ::fcntl(Fd, F_GETFL);
            if (flags < 0 || ::fcntl(Fd, F_SETFL, flags & ~O_DIRECT) != 0) return false;
            Direct = false;
            aligned = count;
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    if (aligned == count) return true;
    // The end of the file is shorter than a block: written through the page cache.
    const int flags = ::fcntl(Fd, F_GETFL);
    if (flags < 0 || ::fcntl(Fd, F_SETFL, flags & ~O_DIRECT) != 0) return false;
    Direct = false;
    return WriteAt(data + aligned, count - aligned, offset + static_cast<std::int64_t>(aligned), true);
}

// Writes buffers 0 and 1 alternately, in the same order Hand fills them, so data lands in file
// order. Pending is the handshake between Hand and this thread.
void TOutBuffer::Writer() {
    std::size_t next = 0;
    for (;;) {
        std::size_t count = 0;
        bool last = false;
        {
            std::unique_lock lock(Lock);
            Changed.wait(lock, [&] { return Stopping || Buffers[next].Pending > 0; });
            // On Stopping, it returns only once the next buffer has nothing pending, so a pending
            // write still completes.
            if (Buffers[next].Pending == 0) return;
            count = Buffers[next].Pending;
            last = Buffers[next].Last;
        }
        const bool ok = WriteAt(Buffers[next].Data, count, Buffers[next].Offset, last);
        {
            std::lock_guard lock(Lock);
            // Pending is cleared even after a failure, so Hand and Flush never wait forever; the
            // failure is reported through Failure instead.
            if (!ok) Failure = true;
            Buffers[next].Pending = 0;
        }
        Changed.notify_all();
        next ^= 1;
    }
}

// Waits for the other buffer to be free, moves the partial-block tail to its start, and marks the
// whole-block part of this buffer as pending. Worked example: Used of 2 Blocks + 300, not last,
// writes 2 Blocks, carries 300, advances FillingOffset by 2 Blocks, and sets Used to 300.
void TOutBuffer::Hand(bool last) {
    if (Used == 0) return;
    TBuffer& full = Buffers[Filling];
    TBuffer& other = Buffers[Filling ^ 1];
    // Only whole blocks may go directly, except at the very end: the rest moves on.
    const std::size_t carry = last ? 0 : Used % Block;
    const std::size_t count = Used - carry;
    {
        std::unique_lock lock(Lock);
        // The other buffer is free once the writer is done with it.
        Changed.wait(lock, [&] { return other.Pending == 0; });
        if (carry > 0) std::memcpy(other.Data, full.Data + count, carry);
        // With fewer than one Block filled, nothing is queued, but the buffers still swap and
        // every byte is carried over.
        if (count > 0) {
            full.Offset = FillingOffset;
            full.Last = last;
            full.Pending = count;
        }
    }
    Changed.notify_all();
    FillingOffset += static_cast<std::int64_t>(count);
    Filling ^= 1;
    Used = carry;
}

std::uint8_t* TOutBuffer::Reserve(std::size_t count) {
    // Requests above half the capacity return nullptr. So does any request after a write has
    // failed.
    if (count > Capacity / 2) return nullptr;
    if (Capacity - Used < count) Hand(false);
    if (Failed()) return nullptr;
    return Buffers[Filling].Data + Used;
}

bool TOutBuffer::Failed() {
    std::lock_guard lock(Lock);
    return Failure;
}

bool TOutBuffer::Flush() {
    // Hands over everything, including a sub-block tail (last is true), then waits for both
    // buffers. It returns false if any write since construction failed.
    Hand(true);
    std::unique_lock lock(Lock);
    Changed.wait(lock, [&] { return Buffers[0].Pending == 0 && Buffers[1].Pending == 0; });
    return !Failure;
}

// --- body reader --------------------------------------------------------------------------------

TBodyReader::TBodyReader() : Buffer(std::make_unique<std::uint8_t[]>(Capacity)) {}

TBodyReader::~TBodyReader() {
    Close();
    WipeBuffer(Buffer.get(), Capacity);
}

// Positions the file at FirstEntryOffset and starts a fresh key stream, so the stream's first byte
// meets the first entry byte. The passphrase copy is wiped as soon as the stream holds it.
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
    // Stop joins the generator and wipes the key blocks.
    Stream.Stop();
    Begin = End = 0;
}

// Makes sure count unread bytes are in the buffer. It moves the unread bytes to the front, then
// reads until the buffer is full or the file ends. A read error sets Failed, which sticks until
// the next Open.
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
        // No bytes left means a clean End; some bytes, but fewer than a header, means the file was
        // Cut.
        return End == Begin ? TNext::End : TNext::Cut;
    }
    std::uint8_t* bytes = Buffer.get() + Begin;
    Stream.Crypt(bytes, EntryHeaderSize);
    entry = DecodeEntryHeader(std::span<const std::uint8_t, EntryHeaderSize>(bytes, EntryHeaderSize));
    WipeBuffer(bytes, EntryHeaderSize);
    // The header bytes are consumed before the size check, so the key stream stays in step even
    // when the entry is refused.
    Begin += EntryHeaderSize;
    Consumed += static_cast<std::int64_t>(EntryHeaderSize);
    // A file entry whose size is negative or above Remaining() is Impossible. Folder entries skip
    // this check.
    if (!entry.IsDirectory && (entry.Size < 0 || entry.Size > Remaining())) return TNext::Impossible;
    return TNext::Entry;
}

// Decrypts in place and returns a pointer into the internal buffer. The pointer is valid only
// until the next Next or Content call, which may shift the buffer. A count over ChunkSize, an
// early end of file, or a read error gives nullptr.
const std::uint8_t* TBodyReader::Content(std::size_t count) {
    if (count > ChunkSize || !Fill(count)) return nullptr;
    std::uint8_t* bytes = Buffer.get() + Begin;
    Stream.Crypt(bytes, count);
    Begin += count;
    Consumed += static_cast<std::int64_t>(count);
    return bytes;
}
