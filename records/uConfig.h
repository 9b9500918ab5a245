// The protected-folder index: 772-byte records after the settings record of config.adb,
// each encrypted by itself, numbered from 1 in the order they were appended.
#pragma once

#include "TextFields.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

inline constexpr std::size_t IndexRecordSize = 772;
inline constexpr std::int64_t IndexBaseOffset = 2408;

struct TIndexRecord {
    TTextField<256> FolderName;
    TTextField<256> StorageFileName;
    TTextField<256> StoragePath;
    std::int32_t LockMode = 0;

    bool operator==(const TIndexRecord&) const = default;
};

void EncodeIndexRecord(const TIndexRecord& record, std::span<std::uint8_t, IndexRecordSize> out);
TIndexRecord DecodeIndexRecord(std::span<const std::uint8_t, IndexRecordSize> in);

// Created for one short use: create, Open, operations, Close, destroy. While open it holds a
// shared lock on the file, so settings reads and writes (which need it alone) fail meanwhile.
class TConfigDatabase {
public:
    // The process's config file, or the one given.
    TConfigDatabase();
    explicit TConfigDatabase(std::string indexFile);
    ~TConfigDatabase();
    TConfigDatabase(const TConfigDatabase&) = delete;
    TConfigDatabase& operator=(const TConfigDatabase&) = delete;

    [[nodiscard]] bool Open();
    bool Close();
    [[nodiscard]] std::int64_t RecordCount() const;
    [[nodiscard]] bool IsValidRecord(std::int64_t n) const;
    [[nodiscard]] static std::int64_t RecordOffset(std::int64_t n);
    [[nodiscard]] bool AppendRecord(const TIndexRecord& record);
    [[nodiscard]] bool ReadRecord(std::int64_t n, TIndexRecord& record) const;
    [[nodiscard]] bool DeleteRecord(std::int64_t n);
    // Deletes record hint when match accepts it, else the first record it accepts. Finding and
    // deleting are one change, so no other process moves the records in between.
    [[nodiscard]] bool DeleteMatchingRecord(std::int64_t hint, const std::function<bool(const TIndexRecord&)>& match);
    // Flushes appended or moved records to the disk.
    [[nodiscard]] bool Flush();

    const std::int64_t BaseOffset = IndexBaseOffset;
    const std::string IndexFile;
    bool IsOpen = false;

private:
    int Handle = -1;
};
