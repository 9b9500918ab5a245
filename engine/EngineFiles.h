// Inside the engine only: file handles, whole reads and writes, the key stream generated ahead,
// the coalescing writer and the body reader that unprotect and the read-through check share.
#pragma once

#include "RecordCipher.h"
#include "StorageFormat.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

inline constexpr std::size_t ChunkSize = 1'048'576;

// One open descriptor, closed when it goes.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : Fd(fd) {}
    ~TFd() { Close(); }
    TFd(TFd&& other) noexcept : Fd(other.Release()) {}
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) {
            Close();
            Fd = other.Release();
        }
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return Fd; }
    bool Valid() const { return Fd >= 0; }
    int Release() {
        const int fd = Fd;
        Fd = -1;
        return fd;
    }
    // False when closing reported an error (a write that never reached the file).
    bool Close();

private:
    int Fd = -1;
};

// Reads until size bytes arrived, the end of the file, or an error (-1).
std::int64_t ReadFull(int fd, std::uint8_t* data, std::size_t size);
// Writes all bytes; false on any failure.
[[nodiscard]] bool WriteFull(int fd, const std::uint8_t* data, std::size_t size);
// The sequential-scan hint.
void HintSequential(int fd);
// Flushes a folder's entries (after a file in it was created, renamed or removed).
[[nodiscard]] bool SyncFolder(const std::string& folder);

std::string WithoutTrailingSlash(std::string path);
std::string ParentFolder(const std::string& path);
std::string LastComponent(const std::string& path);
// No "." or ".." component and a plain last component: the path names what it seems to.
bool IsPlainTargetPath(const std::string& path);
bool PathExists(const std::string& path); // anything, a dangling symbolic link included
bool IsRegularFile(const std::string& path);
bool IsRealFolder(const std::string& path); // a folder and not a link to one

// Opens or creates relative below the folder dirFd; nothing outside it, no symbolic link followed.
int OpenBeneath(int dirFd, const std::string& relative, int flags, unsigned mode);
// Creates the folder relative below dirFd; true when it exists afterwards as a folder.
bool MakeFolderBeneath(int dirFd, const std::string& relative, unsigned mode);

// The content cipher's key stream, generated ahead on a second thread in 1 MiB blocks, so that
// crypting is a combination with the data on the calling thread.
class TKeyStream {
public:
    TKeyStream() = default;
    ~TKeyStream();
    TKeyStream(const TKeyStream&) = delete;
    TKeyStream& operator=(const TKeyStream&) = delete;

    [[nodiscard]] bool Start(std::string_view passphrase);
    // Crypts count bytes in place with the next count bytes of the stream.
    void Crypt(std::uint8_t* data, std::size_t count);
    // Stops the generator and wipes the key stream and the key.
    void Stop();

private:
    static constexpr std::size_t Slots = 4;
    void Generate();
    TRecordCipher Cipher;
    std::unique_ptr<std::uint8_t[]> Blocks;
    bool Ready[Slots] = {};
    std::size_t Current = 0; // slot being used by the consumer
    std::size_t Used = 0;    // bytes of it used
    bool HaveCurrent = false;
    bool Stopping = false;
    std::mutex Lock;
    std::condition_variable Changed;
    std::thread Generator;
};

// Coalesces small writes into large ones and writes them on a second thread, so reading and
// crypting the next buffer overlaps writing the last one. Where the file system allows, whole
// aligned blocks go straight to the disk (no copy through the page cache).
class TOutBuffer {
public:
    // Writes go on from the file's current offset.
    explicit TOutBuffer(int fd, std::size_t capacity = 4 * ChunkSize);
    ~TOutBuffer();
    TOutBuffer(const TOutBuffer&) = delete;
    TOutBuffer& operator=(const TOutBuffer&) = delete;
    // Room for count bytes at the end of the buffer (count ≤ capacity / 2); nullptr after a failed write.
    std::uint8_t* Reserve(std::size_t count);
    void Commit(std::size_t count) { Used += count; }
    // Writes everything held and waits until it is written.
    [[nodiscard]] bool Flush();
    bool Failed();

private:
    static constexpr std::size_t Block = 4096;
    struct TBuffer {
        std::uint8_t* Data = nullptr;
        std::size_t Pending = 0; // bytes handed to the writer and not yet written
        std::int64_t Offset = 0; // file offset of Data[0]
        bool Last = false;
    };
    void Hand(bool last);
    void Writer();
    [[nodiscard]] bool WriteAt(const std::uint8_t* data, std::size_t count, std::int64_t offset, bool last);
    int Fd;
    std::size_t Capacity;
    bool Direct = false; // writer thread only, after construction
    TBuffer Buffers[2];
    std::size_t Filling = 0;
    std::size_t Used = 0;
    std::int64_t FillingOffset = 0;
    std::mutex Lock; // guards Pending, Last, Failure, Stopping
    std::condition_variable Changed;
    bool Failure = false;
    bool Stopping = false;
    std::thread Thread;
};

// Reads the body of a storage file entry by entry, decrypting it as one stream.
class TBodyReader {
public:
    enum class TNext { Entry, End, Cut, Impossible, ReadError };

    TBodyReader();
    ~TBodyReader();
    // Opens the file, keys the content cipher with the header's key, moves to the first entry.
    [[nodiscard]] bool Open(const std::string& path, const TStorageHeader& header);
    // The next entry header. End: the body ended exactly between entries. Cut: it ended inside
    // one. Impossible: a file entry whose size is negative or beyond the end of the file.
    TNext Next(TEntryHeader& entry);
    // The next count (≤ 1 MiB) content bytes, decrypted; nullptr when they are not all there.
    const std::uint8_t* Content(std::size_t count);
    // Bytes of the file after what has been consumed.
    std::int64_t Remaining() const { return FileSize - Consumed; }
    void Close();

private:
    bool Fill(std::size_t count);
    TFd File;
    TKeyStream Stream;
    std::unique_ptr<std::uint8_t[]> Buffer;
    static constexpr std::size_t Capacity = 4 * ChunkSize + EntryHeaderSize;
    std::size_t Begin = 0, End = 0;
    std::int64_t FileSize = 0;
    std::int64_t Consumed = 0;
    bool Failed = false;
};
