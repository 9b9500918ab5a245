// The settings record at the start of config.adb: its layout, reading, writing and validity test.
#pragma once

#include "TextFields.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

inline constexpr std::size_t SettingsRecordSize = 2408;
inline constexpr std::size_t HotkeySettingsSize = 28;
inline constexpr std::size_t HotkeySettingsOffset = 2380;

// Flags are kept as the stored byte (0 = off, anything else = on) so that a record is written
// back exactly as it was read.
struct THotkeySettings {
    std::uint8_t AppCtrl = 0;
    std::uint8_t AppAlt = 0;
    TShortText<8> AppKey;
    std::uint8_t DropCtrl = 0;
    std::uint8_t DropAlt = 0;
    TShortText<8> DropZoneKey;
    std::array<std::uint8_t, 2> Reserved{};
    std::int32_t DropZoneTime = 0;

    bool operator==(const THotkeySettings&) const = default;
};

struct TSettingsRecord {
    TShortText<38> StateMarker;
    std::array<std::uint8_t, 1565> Reserved1{};
    TTextField<256> StoreRoom;
    std::uint8_t SmartProtection = 0;
    std::uint8_t PasswordRecovery = 0;
    TTextField<256> AdminPassword;
    TTextField<256> DisplayPassword;
    std::uint8_t Reserved2 = 0;
    std::uint8_t DisplayLoginPrompt = 0;
    std::uint8_t StealthMode = 0;
    std::array<std::uint8_t, 3> Reserved3{};
    THotkeySettings Hotkeys;

    bool operator==(const TSettingsRecord&) const = default;
};

void EncodeHotkeySettings(const THotkeySettings& hotkeys, std::span<std::uint8_t, HotkeySettingsSize> out);
THotkeySettings DecodeHotkeySettings(std::span<const std::uint8_t, HotkeySettingsSize> in);
void EncodeSettings(const TSettingsRecord& record, std::span<std::uint8_t, SettingsRecordSize> out);
TSettingsRecord DecodeSettings(std::span<const std::uint8_t, SettingsRecordSize> in);

// Overwrites every byte of the record, passwords included.
void WipeSettings(TSettingsRecord& record);

// The file functions take the path of config.adb; the forms without one use the process's config file.
[[nodiscard]] bool SettingsFileExists(const std::string& configPath);
[[nodiscard]] bool SettingsFileExists();

// All zero when the file cannot be opened, is locked by an open index, or is shorter than the record.
TSettingsRecord ReadSettings(const std::string& configPath);
TSettingsRecord ReadSettings();

// Writes over the first 2408 bytes of the existing file; never creates or truncates it.
[[nodiscard]] bool WriteSettings(const std::string& configPath, const TSettingsRecord& record);
[[nodiscard]] bool WriteSettings(const TSettingsRecord& record);

THotkeySettings ReadHotkeySettings(const std::string& configPath);
THotkeySettings ReadHotkeySettings();

// Start-up's test: StateMarker holds exactly the accepted marker.
[[nodiscard]] bool IsValidSettings(const TSettingsRecord& record);

// The installer's record: accepted marker, the given Store Room, empty passwords, flags off,
// drop zone open 5 seconds, hotkeys CTRL+ALT+Q and CTRL+ALT+D.
TSettingsRecord DefaultSettings(const std::string& storeRoom);

// Creates a new config.adb (mode 0600) holding only the record. Fails if the file exists.
[[nodiscard]] bool CreateSettingsFile(const std::string& configPath, const TSettingsRecord& record);
