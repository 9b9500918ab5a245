// The storage file: two marker bytes, a 1920-byte header under the storage passphrase, then the
// body (entry headers and contents) as one stream under the header's content passphrase.
#pragma once

#include "TextFields.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::size_t StorageHeaderSize = 1920;
inline constexpr std::size_t EntryHeaderSize = 536;
inline constexpr std::int64_t StorageMarkerSize = 2;
inline constexpr std::int64_t FirstEntryOffset = 1922;
inline constexpr std::uint8_t StorageMarker[2] = {0xFE, 0xFF};

inline constexpr char StorageSignature[] = "SIG_AUR_3.1_ROOT";
inline constexpr char StorageMarkerText[] = "EASYGO";
inline constexpr char StorageVersion[] = "3.1";

// The separator of stored relative paths, whatever the platform.
inline constexpr char StoredSeparator = '\\';

struct TStorageHeader {
    TTextField<21> Signature;
    TTextField<21> Marker;
    TTextField<31> Version;
    TTextField<256> UserID;
    TTextField<256> Password;
    TTextField<256> SecurityID;
    TTextField<256> SmartID;
    TTextField<256> StorageFileName;
    std::int64_t TotalSize = 0;
    TTextField<256> FolderName;
    std::int64_t FolderCount = 0;
    std::int64_t FileCount = 0;
    std::int64_t FirstEntryOffset = 0;
    std::int64_t EntryHeaderSize = 0;
    std::int32_t LockMode = 0;
    TTextField<256> ContentPassphrase;

    bool operator==(const TStorageHeader&) const = default;
};

// The three reserved bytes of an entry header carry the POSIX permission bits (0-11) with bit 23
// set; files written elsewhere have them zero and their mode follows from the attributes.
inline constexpr std::uint32_t EntryModePresent = 0x800000;
inline constexpr std::uint32_t EntryModeMask = 07777;

struct TEntryHeader {
    bool IsDirectory = false;
    TTextField<256> Name;
    TTextField<256> RelativePath; // '\' separators, normally with a leading one
    std::uint32_t ModeBits = 0;   // the 24 bits of the reserved bytes
    std::uint32_t Attributes = 0;
    std::int64_t Size = 0; // -1 for a folder
    std::int64_t Position = 0;

    bool operator==(const TEntryHeader&) const = default;
};

void EncodeStorageHeader(const TStorageHeader& header, std::span<std::uint8_t, StorageHeaderSize> out);
TStorageHeader DecodeStorageHeader(std::span<const std::uint8_t, StorageHeaderSize> in);
void EncodeEntryHeader(const TEntryHeader& entry, std::span<std::uint8_t, EntryHeaderSize> out);
TEntryHeader DecodeEntryHeader(std::span<const std::uint8_t, EntryHeaderSize> in);

// The header encrypted as it is stored at file offset 2.
[[nodiscard]] bool EncryptStorageHeader(const TStorageHeader& header, std::span<std::uint8_t, StorageHeaderSize> out);

// Reads and decrypts the header of the storage file at path. False when the file cannot be opened
// (opened is then false) or is shorter than the header (opened true). No field is tested.
[[nodiscard]] bool ReadStorageHeader(const std::string& path, TStorageHeader& header, bool* opened = nullptr);

// Whether the header's Signature and Marker are those of a storage file.
bool IsStorageHeader(const TStorageHeader& header);

// Overwrites every field (credentials and the content key among them).
void WipeStorageHeader(TStorageHeader& header);

// The permission bits an entry gives its file or folder: the stored ones when present (set-user
// and set-group bits dropped), else derived from the attributes.
std::uint32_t EntryRestoreMode(const TEntryHeader& entry);

// A stored path turned into a path below the folder it belongs in ('/' separators, no leading
// one). False when it is empty, absolute, has an empty, "." or ".." component, or a NUL byte.
[[nodiscard]] bool SafeRelativePath(std::string_view stored, std::string& relative);
// Whether name is one plain path component (not empty, ".", ".." and without '/', '\' or NUL).
bool IsPlainName(std::string_view name);

// How many entries the header announces; -1 when a count is negative or the sum does not fit,
// as only a damaged or crafted header can have.
std::int64_t StoredEntryCount(const TStorageHeader& header);
