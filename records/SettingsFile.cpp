/*
 * Stores the settings record as a fixed 2408-byte block at the start of the config file, encrypted
 * as a whole. Writing runs EncodeSettings, then CryptRecord, then a locked positioned write with
 * fsync; reading runs the same steps backwards. OFB encrypts and decrypts with one operation, and
 * CryptRecord keys a fresh cipher on each call. The key stream therefore starts at byte 0 every
 * time, so a record read back decrypts exactly. Plain-text byte copies of the record are wiped
 * before each function returns.
 */
#include "SettingsFile.h"

#include "ByteOrder.h"
#include "ProductConfig.h"
#include "RecordCipher.h"
#include "SharedState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

using TRecordBytes = std::array<std::uint8_t, SettingsRecordSize>;

// The settings side of config.adb sharing: one read or write at a time, and never while an index
// object has the file open (those hold a shared lock).
int OpenLocked(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // LOCK_NB makes the call fail at once rather than wait while an index holds its shared lock.
    // Readers then get an all-zero record and writers get false.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadFully(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of file, so a file shorter than the record fails instead of decoding a
        // partial record. Interrupted calls are retried.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFully(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        // Writes at offset + done, so the bytes after the record in the file are left as they are.
        const ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void CryptRecord(TRecordBytes& bytes) {
    TRecordCipher cipher;
    // A fresh cipher on each call restarts the stream, which lets the same call encrypt on write
    // and decrypt on read.
    if (InitRecordCipher(ProductConfig::SettingsPassphrase, cipher)) {
        (void)CryptBuffer(bytes.data(), bytes.data(), bytes.size(), cipher);
    }
    WipeRecordCipher(cipher);
}

} // namespace

void EncodeHotkeySettings(const THotkeySettings& h, std::span<std::uint8_t, HotkeySettingsSize> out) {
    TByteWriter w(out);
    w.Int(h.AppCtrl);
    w.Int(h.AppAlt);
    w.Bytes(h.AppKey.Bytes);
    w.Int(h.DropCtrl);
    w.Int(h.DropAlt);
    w.Bytes(h.DropZoneKey.Bytes);
    w.Bytes(h.Reserved);
    w.Int(h.DropZoneTime);
}

THotkeySettings DecodeHotkeySettings(std::span<const std::uint8_t, HotkeySettingsSize> in) {
    THotkeySettings h;
    TByteReader r(in);
    h.AppCtrl = r.Int<std::uint8_t>();
    h.AppAlt = r.Int<std::uint8_t>();
    r.Bytes(h.AppKey.Bytes);
    h.DropCtrl = r.Int<std::uint8_t>();
    h.DropAlt = r.Int<std::uint8_t>();
    r.Bytes(h.DropZoneKey.Bytes);
    r.Bytes(h.Reserved);
    h.DropZoneTime = r.Int<std::int32_t>();
    return h;
}

void EncodeSettings(const TSettingsRecord& s, std::span<std::uint8_t, SettingsRecordSize> out) {
    TByteWriter w(out);
    w.Bytes(s.StateMarker.Bytes);
    w.Bytes(s.Reserved1);
    w.Bytes(s.StoreRoom.Bytes);
    w.Int(s.SmartProtection);
    w.Int(s.PasswordRecovery);
    w.Bytes(s.AdminPassword.Bytes);
    w.Bytes(s.DisplayPassword.Bytes);
    w.Int(s.Reserved2);
    w.Int(s.DisplayLoginPrompt);
    w.Int(s.StealthMode);
    w.Bytes(s.Reserved3);
    // The writer stops at 2380, after Reserved3. The hotkeys are then encoded into their own
    // 28-byte subspan at HotkeySettingsOffset.
    EncodeHotkeySettings(s.Hotkeys, out.subspan<HotkeySettingsOffset, HotkeySettingsSize>());
}

TSettingsRecord DecodeSettings(std::span<const std::uint8_t, SettingsRecordSize> in) {
    TSettingsRecord s;
    TByteReader r(in);
    r.Bytes(s.StateMarker.Bytes);
    r.Bytes(s.Reserved1);
    r.Bytes(s.StoreRoom.Bytes);
    s.SmartProtection = r.Int<std::uint8_t>();
    s.PasswordRecovery = r.Int<std::uint8_t>();
    r.Bytes(s.AdminPassword.Bytes);
    r.Bytes(s.DisplayPassword.Bytes);
    s.Reserved2 = r.Int<std::uint8_t>();
    s.DisplayLoginPrompt = r.Int<std::uint8_t>();
    s.StealthMode = r.Int<std::uint8_t>();
    r.Bytes(s.Reserved3);
    s.Hotkeys = DecodeHotkeySettings(in.subspan<HotkeySettingsOffset, HotkeySettingsSize>());
    return s;
}

// Offsets of the layout, checked where the compiler can see them.
static_assert(39 + 1565 == 1604 && 1604 + 256 == 1860 && 1862 + 256 == 2118 && 2118 + 256 == 2374);
// Worked layout: StoreRoom fills bytes 1604 to 1859 and the two flags sit at 1860 and 1861, so
// AdminPassword starts at 1862. After DisplayPassword ends at 2374, three flag bytes and three
// reserved bytes reach 2380, and 2380 + 28 = 2408.
static_assert(2374 + 1 + 1 + 1 + 3 == HotkeySettingsOffset);
static_assert(HotkeySettingsOffset + HotkeySettingsSize == SettingsRecordSize);
static_assert(1 + 1 + 9 + 1 + 1 + 9 + 2 + 4 == HotkeySettingsSize);

void WipeSettings(TSettingsRecord& record) {
    // The passwords are overwritten explicitly before the assignment resets every field to its
    // default.
    WipeBuffer(record.AdminPassword.Bytes.data(), record.AdminPassword.Bytes.size());
    WipeBuffer(record.DisplayPassword.Bytes.data(), record.DisplayPassword.Bytes.size());
    record = TSettingsRecord{};
}

bool SettingsFileExists(const std::string& configPath) {
    struct stat st {};
    return ::stat(configPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SettingsFileExists() { return SettingsFileExists(ConfigFilePath()); }

TSettingsRecord ReadSettings(const std::string& configPath) {
    TSettingsRecord result;
    const int fd = OpenLocked(configPath, O_RDONLY);
    if (fd < 0) {
        return result;
    }
    TRecordBytes bytes{};
    // The read runs under the lock held through fd, and closing fd releases that lock.
    const bool complete = ReadFully(fd, bytes.data(), bytes.size());
    ::close(fd);
    // Only a complete read is decrypted and decoded; otherwise the default, all-zero record is
    // returned.
    if (complete) {
        CryptRecord(bytes);
        result = DecodeSettings(bytes);
    }
    WipeBuffer(bytes.data(), bytes.size());
    return result;
}

TSettingsRecord ReadSettings() { return ReadSettings(ConfigFilePath()); }

bool WriteSettings(const std::string& configPath, const TSettingsRecord& record) {
    TRecordBytes bytes{};
    EncodeSettings(record, bytes);
    CryptRecord(bytes);
    bool written = false;
    const int fd = OpenLocked(configPath, O_RDWR);
    if (fd >= 0) {
        // Returns true only when both the write and the fsync succeed.
        written = WriteFully(fd, bytes.data(), bytes.size(), 0) && ::fsync(fd) == 0;
        ::close(fd);
    }
    WipeBuffer(bytes.data(), bytes.size());
    return written;
}

bool WriteSettings(const TSettingsRecord& record) { return WriteSettings(ConfigFilePath(), record); }

THotkeySettings ReadHotkeySettings(const std::string& configPath) {
    TSettingsRecord record = ReadSettings(configPath);
    THotkeySettings hotkeys = record.Hotkeys;
    // Only the hotkeys leave this function; the rest of the record, passwords included, is wiped.
    WipeSettings(record);
    return hotkeys;
}

THotkeySettings ReadHotkeySettings() { return ReadHotkeySettings(ConfigFilePath()); }

bool IsValidSettings(const TSettingsRecord& record) {
    const std::string_view accepted = ProductConfig::AcceptedMarker;
    // Both tests must pass: the first byte must equal the marker's length, and the text must
    // match. For example, a five-character marker needs byte 0 to be 5.
    return record.StateMarker.Bytes[0] == accepted.size() && record.StateMarker.Text() == accepted;
}

TSettingsRecord DefaultSettings(const std::string& storeRoom) {
    TSettingsRecord s;
    s.StateMarker.Assign(ProductConfig::AcceptedMarker);
    s.StoreRoom.Assign(storeRoom);
    s.Hotkeys.AppCtrl = 1;
    s.Hotkeys.AppAlt = 1;
    s.Hotkeys.AppKey.Assign("Q");
    s.Hotkeys.DropCtrl = 1;
    s.Hotkeys.DropAlt = 1;
    s.Hotkeys.DropZoneKey.Assign("D");
    s.Hotkeys.DropZoneTime = 5;
    return s;
}

bool CreateSettingsFile(const std::string& configPath, const TSettingsRecord& record) {
    // O_EXCL makes creation fail if any file already exists at the path, so an existing config
    // file is never overwritten here.
    const int fd = ::open(configPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    TRecordBytes bytes{};
    EncodeSettings(record, bytes);
    CryptRecord(bytes);
    const bool written = WriteFully(fd, bytes.data(), bytes.size(), 0) && ::fsync(fd) == 0;
    ::close(fd);
    WipeBuffer(bytes.data(), bytes.size());
    // Removing a partly written file means a failed create leaves no config file behind.
    if (!written) {
        ::unlink(configPath.c_str());
    }
    return written;
}
