/*
 * Turns storage and entry headers into fixed byte layouts and back, encrypts and reads the storage
 * header under the product's storage passphrase, and checks stored names and paths before they
 * become real paths. Fields are written through TByteWriter and read back through TByteReader in
 * the same order, so an encoder and its decoder must change together. The static asserts tie the
 * field widths to StorageHeaderSize and EntryHeaderSize.
 */
#include "StorageFormat.h"

#include "ByteOrder.h"
#include "ProductConfig.h"
#include "RecordCipher.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

// The fields add up to 1916 bytes. The last 4 bytes belong to no field: they are zeroed when
// encoding and skipped when decoding.
static_assert(21 + 21 + 31 + 256 * 5 + 7 + 8 + 256 + 8 * 4 + 4 + 256 + 4 == StorageHeaderSize);
static_assert(1 + 256 + 256 + 3 + 4 + 8 + 8 == EntryHeaderSize);

void EncodeStorageHeader(const TStorageHeader& h, std::span<std::uint8_t, StorageHeaderSize> out) {
    // The fill is what keeps the 4 bytes after ContentPassphrase zero, since no write reaches
    // them.
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    TByteWriter w(out);
    w.Bytes(h.Signature.Bytes);
    w.Bytes(h.Marker.Bytes);
    w.Bytes(h.Version.Bytes);
    w.Bytes(h.UserID.Bytes);
    w.Bytes(h.Password.Bytes);
    w.Bytes(h.SecurityID.Bytes);
    w.Bytes(h.SmartID.Bytes);
    w.Bytes(h.StorageFileName.Bytes);
    const std::array<std::uint8_t, 7> reserved{};
    w.Bytes(reserved);
    w.Int(h.TotalSize);
    w.Bytes(h.FolderName.Bytes);
    w.Int(h.FolderCount);
    w.Int(h.FileCount);
    w.Int(h.FirstEntryOffset);
    w.Int(h.EntryHeaderSize);
    w.Int(h.LockMode);
    w.Bytes(h.ContentPassphrase.Bytes);
}

TStorageHeader DecodeStorageHeader(std::span<const std::uint8_t, StorageHeaderSize> in) {
    TStorageHeader h;
    TByteReader r(in);
    r.Bytes(h.Signature.Bytes);
    r.Bytes(h.Marker.Bytes);
    r.Bytes(h.Version.Bytes);
    r.Bytes(h.UserID.Bytes);
    r.Bytes(h.Password.Bytes);
    r.Bytes(h.SecurityID.Bytes);
    r.Bytes(h.SmartID.Bytes);
    r.Bytes(h.StorageFileName.Bytes);
    std::array<std::uint8_t, 7> reserved{};
    r.Bytes(reserved);
    h.TotalSize = r.Int<std::int64_t>();
    r.Bytes(h.FolderName.Bytes);
    h.FolderCount = r.Int<std::int64_t>();
    h.FileCount = r.Int<std::int64_t>();
    h.FirstEntryOffset = r.Int<std::int64_t>();
    h.EntryHeaderSize = r.Int<std::int64_t>();
    h.LockMode = r.Int<std::int32_t>();
    r.Bytes(h.ContentPassphrase.Bytes);
    return h;
}

void EncodeEntryHeader(const TEntryHeader& e, std::span<std::uint8_t, EntryHeaderSize> out) {
    TByteWriter w(out);
    w.Flag(e.IsDirectory);
    w.Bytes(e.Name.Bytes);
    w.Bytes(e.RelativePath.Bytes);
    // The 24-bit ModeBits go out one byte each, low byte first. For example, 0x8001ED (0755 with
    // EntryModePresent) becomes ED, 01, 80.
    for (int i = 0; i < 3; ++i)
        w.Int(static_cast<std::uint8_t>((e.ModeBits >> (8 * i)) & 0xFF));
    w.Int(e.Attributes);
    w.Int(e.Size);
    w.Int(e.Position);
}

TEntryHeader DecodeEntryHeader(std::span<const std::uint8_t, EntryHeaderSize> in) {
    TEntryHeader e;
    TByteReader r(in);
    e.IsDirectory = r.Flag();
    r.Bytes(e.Name.Bytes);
    r.Bytes(e.RelativePath.Bytes);
    // ModeBits starts at zero, so the ORs rebuild it from the three bytes, low byte first.
    for (int i = 0; i < 3; ++i)
        e.ModeBits |= static_cast<std::uint32_t>(r.Int<std::uint8_t>()) << (8 * i);
    e.Attributes = r.Int<std::uint32_t>();
    e.Size = r.Int<std::int64_t>();
    e.Position = r.Int<std::int64_t>();
    return e;
}

bool EncryptStorageHeader(const TStorageHeader& header, std::span<std::uint8_t, StorageHeaderSize> out) {
    EncodeStorageHeader(header, out);
    TRecordCipher cipher;
    const bool ok = InitRecordCipher(ProductConfig::StoragePassphrase, cipher) &&
                    CryptBuffer(out.data(), out.data(), out.size(), cipher);
    WipeRecordCipher(cipher);
    // On failure the partly processed buffer is wiped, so no plaintext header is left in out.
    if (!ok) WipeBuffer(out.data(), out.size());
    return ok;
}

bool ReadStorageHeader(const std::string& path, TStorageHeader& header, bool* opened) {
    WipeStorageHeader(header);
    if (opened != nullptr) *opened = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (opened != nullptr) *opened = true;
    std::array<std::uint8_t, StorageHeaderSize> bytes{};
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The header starts at file offset 2, after the two marker bytes. A partial read resumes
        // at 2 + done, EINTR is retried, and end of file or an error ends the loop.
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(2 + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A file shorter than 1922 bytes stops here with opened already set to true.
    if (done < bytes.size()) return false;
    TRecordCipher cipher;
    const bool ok = InitRecordCipher(ProductConfig::StoragePassphrase, cipher) &&
                    CryptBuffer(bytes.data(), bytes.data(), bytes.size(), cipher);
    WipeRecordCipher(cipher);
    if (ok) header = DecodeStorageHeader(bytes);
    WipeBuffer(bytes.data(), bytes.size());
    return ok;
}

bool IsStorageHeader(const TStorageHeader& header) {
    return header.Signature.Text() == StorageSignature && header.Marker.Text() == StorageMarkerText;
}

void WipeStorageHeader(TStorageHeader& header) {
    WipeBuffer(&header, sizeof header);
    header = TStorageHeader{};
}

std::uint32_t EntryRestoreMode(const TEntryHeader& entry) {
    // Example: ModeBits 0x800000 | 04755 gives 0755, and bits above 07777 are dropped as well.
    if ((entry.ModeBits & EntryModePresent) != 0) {
        // Never hand out set-user or set-group rights from a file that could come from anywhere.
        return entry.ModeBits & EntryModeMask & ~std::uint32_t{06000};
    }
    // Without stored bits only attribute bit 0x01 counts, and only for files. A folder always gets
    // 0700; a file gets 0400 when read-only and 0600 otherwise.
    const bool readOnly = (entry.Attributes & 0x01) != 0;
    if (entry.IsDirectory) return 0700;
    return readOnly ? 0400 : 0600;
}

bool IsPlainName(std::string_view name) {
    // The explicit length 3 puts the NUL byte into the set; without it the literal would end
    // before the NUL.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool SafeRelativePath(std::string_view stored, std::string& relative) {
    relative.clear();
    // Stored paths normally start with the separator; one without it is read the same way.
    if (!stored.empty() && stored.front() == StoredSeparator) stored.remove_prefix(1);
    // A folder's path ends with the separator.
    if (!stored.empty() && stored.back() == StoredSeparator) stored.remove_suffix(1);
    // Example: "\docs\a.txt" becomes "docs/a.txt" and "\docs\" becomes "docs". A lone "\" or an
    // empty path is empty here and fails.
    if (stored.empty()) return false;
    std::size_t start = 0;
    // Each component between separators is tested. "\a\\b" yields an empty component and fails,
    // and so does "\a\..\b".
    for (;;) {
        const auto sep = stored.find(StoredSeparator, start);
        const std::string_view part =
            stored.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        // A '/' inside a component would be a separator here: never a plain name.
        if (!IsPlainName(part)) {
            // Cleared so that the caller never sees part of a rejected path.
            relative.clear();
            return false;
        }
        if (!relative.empty()) relative.push_back('/');
        relative.append(part);
        if (sep == std::string_view::npos) break;
        start = sep + 1;
    }
    return true;
}

std::int64_t StoredEntryCount(const TStorageHeader& header) {
    std::int64_t total = 0;
    // __builtin_add_overflow returns true when the sum does not fit. Example: FolderCount 2 and
    // FileCount 5 give 7, while a negative count gives -1.
    if (header.FolderCount < 0 || header.FileCount < 0 ||
        __builtin_add_overflow(header.FolderCount, header.FileCount, &total)) {
        return -1;
    }
    return total;
}
