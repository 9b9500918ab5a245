// The parameter records that dialogs hand to the workers. Each worker copies its record when it is
// constructed, so the dialog may reuse its own copy at once.
#pragma once

#include "TextFields.h"

#include <cstdint>
#include <span>

inline constexpr std::size_t CoreRequestSize = 1540;
inline constexpr std::size_t ExportRequestSize = 513;
inline constexpr std::size_t ImportRequestSize = 769;

// Protect and unprotect.
struct TCoreRequest {
    TTextField<256> FolderPath;
    TTextField<256> UserID;
    TTextField<256> Password;
    TTextField<256> SecurityID;
    TTextField<256> SmartID;
    TTextField<256> StoragePath;
    std::int32_t LockMode = 0;

    bool operator==(const TCoreRequest&) const = default;
};

struct TExportRequest {
    TTextField<256> TargetPath;
    TTextField<256> StoragePath;
    bool DeleteAfter = false;

    bool operator==(const TExportRequest&) const = default;
};

struct TImportRequest {
    TTextField<256> FolderName;
    TTextField<256> SourcePath;
    TTextField<256> StoragePath;
    bool DeleteSource = false;

    bool operator==(const TImportRequest&) const = default;
};

void EncodeCoreRequest(const TCoreRequest& request, std::span<std::uint8_t, CoreRequestSize> out);
TCoreRequest DecodeCoreRequest(std::span<const std::uint8_t, CoreRequestSize> in);
void EncodeExportRequest(const TExportRequest& request, std::span<std::uint8_t, ExportRequestSize> out);
TExportRequest DecodeExportRequest(std::span<const std::uint8_t, ExportRequestSize> in);
void EncodeImportRequest(const TImportRequest& request, std::span<std::uint8_t, ImportRequestSize> out);
TImportRequest DecodeImportRequest(std::span<const std::uint8_t, ImportRequestSize> in);

// Overwrite the credentials and paths a request holds.
void WipeRequest(TCoreRequest& request);
void WipeRequest(TExportRequest& request);
void WipeRequest(TImportRequest& request);
