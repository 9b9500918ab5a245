#include "uConfig.h"

#include "ByteOrder.h"
#include "ProductConfig.h"
#include "RecordCipher.h"
#include "SharedState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace {

using TRecordBytes = std::array<std::uint8_t, IndexRecordSize>;

void CryptRecord(TRecordBytes& bytes) {
    TRecordCipher cipher;
    if (InitRecordCipher(ProductConfig::IndexPassphrase, cipher)) {
        (void)CryptBuffer(bytes.data(), bytes.data(), bytes.size(), cipher);
    }
    WipeRecordCipher(cipher);
}

// Reads up to size bytes at offset; returns how many arrived.
std::size_t ReadAt(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool WriteAt(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Changes to the records, from any process, go one at a time: a delete moves the later records
// down and cuts the file at the end it counted, which would cut off a record appended meanwhile.
// Where the file system has no such locks, changes go on unserialised as before.
void LockRecords(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    while (::fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
    }
}

} // namespace

static_assert(256 * 3 + 4 == IndexRecordSize);

void EncodeIndexRecord(const TIndexRecord& record, std::span<std::uint8_t, IndexRecordSize> out) {
    TByteWriter w(out);
    w.Bytes(record.FolderName.Bytes);
    w.Bytes(record.StorageFileName.Bytes);
    w.Bytes(record.StoragePath.Bytes);
    w.Int(record.LockMode);
}

TIndexRecord DecodeIndexRecord(std::span<const std::uint8_t, IndexRecordSize> in) {
    TIndexRecord record;
    TByteReader r(in);
    r.Bytes(record.FolderName.Bytes);
    r.Bytes(record.StorageFileName.Bytes);
    r.Bytes(record.StoragePath.Bytes);
    record.LockMode = r.Int<std::int32_t>();
    return record;
}

TConfigDatabase::TConfigDatabase() : IndexFile(ConfigFilePath()) {}

TConfigDatabase::TConfigDatabase(std::string indexFile) : IndexFile(std::move(indexFile)) {}

TConfigDatabase::~TConfigDatabase() {
    Close();
}

bool TConfigDatabase::Open() {
    if (IsOpen) {
        return true;
    }
    const int fd = ::open(IndexFile.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Shared with other index objects; refused while a settings read or write has the file.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    Handle = fd;
    IsOpen = true;
    return true;
}

bool TConfigDatabase::Close() {
    if (!IsOpen) {
        return false;
    }
    ::close(Handle); // also releases the lock
    Handle = -1;
    IsOpen = false;
    return true;
}

std::int64_t TConfigDatabase::RecordCount() const {
    if (!IsOpen) {
        return -1;
    }
    struct stat st {};
    if (::fstat(Handle, &st) != 0 || st.st_size < BaseOffset) {
        return 0;
    }
    return (static_cast<std::int64_t>(st.st_size) - BaseOffset) / static_cast<std::int64_t>(IndexRecordSize);
}

bool TConfigDatabase::IsValidRecord(std::int64_t n) const {
    return n >= 1 && n <= RecordCount();
}

std::int64_t TConfigDatabase::RecordOffset(std::int64_t n) {
    return IndexBaseOffset + (n - 1) * static_cast<std::int64_t>(IndexRecordSize);
}

bool TConfigDatabase::AppendRecord(const TIndexRecord& record) {
    if (!IsOpen) {
        return false;
    }
    // A handle of its own in append mode: one write lands whole at the end, even when another
    // process appends at the same moment.
    const int fd = ::open(IndexFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    LockRecords(fd, F_WRLCK); // released when fd is closed
    TRecordBytes bytes{};
    EncodeIndexRecord(record, bytes);
    CryptRecord(bytes);
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    ssize_t n = -1;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    // A short write (a full disk) would shift every later record: take the piece back.
    if (n > 0 && n != static_cast<ssize_t>(IndexRecordSize) && sized) {
        (void)::ftruncate(fd, before.st_size);
    }
    ::close(fd);
    WipeBuffer(bytes.data(), bytes.size());
    return n == static_cast<ssize_t>(IndexRecordSize);
}

bool TConfigDatabase::ReadRecord(std::int64_t n, TIndexRecord& record) const {
    if (!IsOpen || !IsValidRecord(n)) {
        return false;
    }
    TRecordBytes bytes{};
    if (ReadAt(Handle, bytes.data(), bytes.size(), RecordOffset(n)) != bytes.size()) {
        return false;
    }
    CryptRecord(bytes);
    record = DecodeIndexRecord(bytes);
    WipeBuffer(bytes.data(), bytes.size());
    return true;
}

bool TConfigDatabase::DeleteRecord(std::int64_t n) {
    if (!IsOpen) {
        return false;
    }
    LockRecords(Handle, F_WRLCK);
    const int reader = IsValidRecord(n) ? ::open(IndexFile.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    bool deleted = reader >= 0;
    if (deleted) {
        const std::int64_t count = RecordCount();
        // Close up the gap: each later record moves down one place, encrypted bytes as they are.
        // A record that cannot be moved stops it before the cut: a record twice, never one lost.
        TRecordBytes bytes{};
        for (std::int64_t i = n; i < count && deleted; ++i) {
            deleted = ReadAt(reader, bytes.data(), bytes.size(), RecordOffset(i + 1)) == bytes.size() &&
                      WriteAt(Handle, bytes.data(), bytes.size(), RecordOffset(i));
        }
        ::close(reader);
        deleted = deleted && ::ftruncate(Handle, static_cast<off_t>(RecordOffset(count))) == 0;
    }
    LockRecords(Handle, F_UNLCK);
    return deleted;
}

bool TConfigDatabase::DeleteMatchingRecord(std::int64_t hint, const std::function<bool(const TIndexRecord&)>& match) {
    if (!IsOpen) {
        return false;
    }
    LockRecords(Handle, F_WRLCK);
    std::int64_t found = 0;
    TIndexRecord record;
    if (ReadRecord(hint, record) && match(record)) {
        found = hint;
    } else {
        const std::int64_t count = RecordCount();
        for (std::int64_t n = 1; n <= count && found == 0; ++n) {
            if (ReadRecord(n, record) && match(record)) found = n;
        }
    }
    // DeleteRecord takes the lock this handle already holds, and releases it.
    if (found != 0) return DeleteRecord(found);
    LockRecords(Handle, F_UNLCK);
    return false;
}

bool TConfigDatabase::Flush() {
    return IsOpen && ::fsync(Handle) == 0;
}
