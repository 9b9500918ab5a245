/*
 * Serialises the three request records to their fixed byte layouts and back, field by field in
 * declaration order, and wipes them. Each encoder and its decoder must list the same fields in the
 * same order, because the layout is defined only by that sequence.
 */
#include "Requests.h"

#include "ByteOrder.h"
#include "RecordCipher.h"

// The sizes follow from the fields. Six 256-byte text fields plus a 4-byte LockMode give 1540; the
// other two records add a 1-byte flag to two or three fields.
static_assert(256 * 6 + 4 == CoreRequestSize);
static_assert(256 * 2 + 1 == ExportRequestSize);
static_assert(256 * 3 + 1 == ImportRequestSize);

void EncodeCoreRequest(const TCoreRequest& q, std::span<std::uint8_t, CoreRequestSize> out) {
    TByteWriter w(out);
    w.Bytes(q.FolderPath.Bytes);
    w.Bytes(q.UserID.Bytes);
    w.Bytes(q.Password.Bytes);
    w.Bytes(q.SecurityID.Bytes);
    w.Bytes(q.SmartID.Bytes);
    w.Bytes(q.StoragePath.Bytes);
    // LockMode is stored little-endian in the last 4 bytes, offsets 1536 to 1539.
    w.Int(q.LockMode);
}

TCoreRequest DecodeCoreRequest(std::span<const std::uint8_t, CoreRequestSize> in) {
    TCoreRequest q;
    TByteReader r(in);
    r.Bytes(q.FolderPath.Bytes);
    r.Bytes(q.UserID.Bytes);
    r.Bytes(q.Password.Bytes);
    r.Bytes(q.SecurityID.Bytes);
    r.Bytes(q.SmartID.Bytes);
    r.Bytes(q.StoragePath.Bytes);
    q.LockMode = r.Int<std::int32_t>();
    return q;
}

void EncodeExportRequest(const TExportRequest& q, std::span<std::uint8_t, ExportRequestSize> out) {
    TByteWriter w(out);
    w.Bytes(q.TargetPath.Bytes);
    w.Bytes(q.StoragePath.Bytes);
    w.Flag(q.DeleteAfter);
}

TExportRequest DecodeExportRequest(std::span<const std::uint8_t, ExportRequestSize> in) {
    TExportRequest q;
    TByteReader r(in);
    r.Bytes(q.TargetPath.Bytes);
    r.Bytes(q.StoragePath.Bytes);
    q.DeleteAfter = r.Flag();
    return q;
}

void EncodeImportRequest(const TImportRequest& q, std::span<std::uint8_t, ImportRequestSize> out) {
    TByteWriter w(out);
    w.Bytes(q.FolderName.Bytes);
    w.Bytes(q.SourcePath.Bytes);
    w.Bytes(q.StoragePath.Bytes);
    w.Flag(q.DeleteSource);
}

TImportRequest DecodeImportRequest(std::span<const std::uint8_t, ImportRequestSize> in) {
    TImportRequest q;
    TByteReader r(in);
    r.Bytes(q.FolderName.Bytes);
    r.Bytes(q.SourcePath.Bytes);
    r.Bytes(q.StoragePath.Bytes);
    q.DeleteSource = r.Flag();
    return q;
}

void WipeRequest(TCoreRequest& q) {
    // Overwrites every byte of the struct, then assigns the defaults so the fields hold valid
    // empty values again.
    WipeBuffer(&q, sizeof q);
    q = TCoreRequest{};
}

void WipeRequest(TExportRequest& q) {
    WipeBuffer(&q, sizeof q);
    q = TExportRequest{};
}

void WipeRequest(TImportRequest& q) {
    WipeBuffer(&q, sizeof q);
    q = TImportRequest{};
}
