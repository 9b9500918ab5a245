/*
 * Tests the settings record at the start of the config file. The tests cover its fixed byte
 * layout; writing without creating, replacing or shortening the file; reading a short or missing
 * file as a default record; the exact match of the state marker; and the refusal to read or write
 * while an index object has the file open.
 */
#include "ProductConfig.h"
#include "SettingsFile.h"
#include "TestSupport.h"
#include "uConfig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Fills the fields with recognisable values, some of them beyond a plain 0 or 1, so the layout
// test can find each field at its offset.
TSettingsRecord SampleRecord() {
    TSettingsRecord s = DefaultSettings("/home/alice/Store Room");
    // The reserved bytes get i*7+1, so the first one is 1.
    for (std::size_t i = 0; i < s.Reserved1.size(); ++i) s.Reserved1[i] = static_cast<std::uint8_t>(i * 7 + 1);
    s.SmartProtection = 1;
    s.PasswordRecovery = 3; // any non-zero byte is "on" and is kept as it is
    s.AdminPassword.Assign("admin-\xC3\xA4");
    s.DisplayPassword.Assign("display");
    s.Reserved2 = 0x5A;
    s.DisplayLoginPrompt = 1;
    s.StealthMode = 1;
    s.Reserved3 = {9, 8, 7};
    s.Hotkeys.AppKey.Assign("F12");
    s.Hotkeys.DropAlt = 0;
    s.Hotkeys.Reserved = {0xAB, 0xCD};
    s.Hotkeys.DropZoneTime = -42;
    return s;
}

} // namespace

TEST(SettingsRecord, FieldsSitAtTheirOffsets) {
    const TSettingsRecord s = SampleRecord();
    std::array<std::uint8_t, SettingsRecordSize> bytes{};
    EncodeSettings(s, bytes);
    // The marker is stored as a length byte of 38 followed by its characters, which occupy bytes 1
    // to 38.
    EXPECT_EQ(bytes[0], 38);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 39), ProductConfig::AcceptedMarker);
    EXPECT_EQ(bytes[39], 1);     // first reserved byte
    EXPECT_EQ(bytes[1604], '/'); // StoreRoom
    // 1604 + 256 = 1860, so the two flags sit right after the Store Room field.
    EXPECT_EQ(bytes[1860], 1);
    EXPECT_EQ(bytes[1861], 3);
    // 1862 and 2118 hold the first characters of the two passwords: 2118 − 1862 = 256.
    EXPECT_EQ(bytes[1862], 'a');
    EXPECT_EQ(bytes[2118], 'd');
    EXPECT_EQ(bytes[2374], 0x5A);
    EXPECT_EQ(bytes[2375], 1);
    EXPECT_EQ(bytes[2376], 1);
    EXPECT_EQ(bytes[2377], 9);
    EXPECT_EQ(bytes[2380], 1);                          // AppCtrl
    EXPECT_EQ(bytes[2382], 3);                          // AppKey length
    EXPECT_EQ(bytes[2383], 'F');
    EXPECT_EQ(bytes[2391], 1);                          // DropCtrl
    EXPECT_EQ(bytes[2392], 0);                          // DropAlt
    EXPECT_EQ(bytes[2393], 1);                          // DropZoneKey length
    EXPECT_EQ(bytes[2394], 'D');
    EXPECT_EQ(bytes[2402], 0xAB);                       // reserved
    // -42 as a 32-bit value is 0xFFFFFFD6. Stored little-endian, it puts 0xD6 at 2404 and 0xFF at
    // 2407.
    EXPECT_EQ(bytes[2404], static_cast<std::uint8_t>(-42)); // DropZoneTime, little-endian
    EXPECT_EQ(bytes[2407], 0xFF);
    EXPECT_EQ(DecodeSettings(bytes), s);
}

TEST(SettingsFile, RoundTripKeepsIndexAndNeverCreatesOrTruncates) {
    TTempDir dir;
    const std::string config = dir / "config.adb";
    EXPECT_FALSE(SettingsFileExists(config));
    // WriteSettings fails when the file does not exist and does not create it.
    EXPECT_FALSE(WriteSettings(config, SampleRecord())); // never creates
    EXPECT_FALSE(fs::exists(config));

    ASSERT_TRUE(CreateSettingsFile(config, DefaultSettings("/srv/room")));
    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    // Only the owner may read and write the new file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(CreateSettingsFile(config, DefaultSettings("/other"))); // never replaces

    // Index bytes after the record must survive every settings write.
    auto bytes = ReadFileBytes(config);
    ASSERT_EQ(bytes.size(), SettingsRecordSize);
    // 1000 patterned bytes after the record must come through the settings write unchanged.
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 31));
    WriteFileBytes(config, bytes);

    const TSettingsRecord sample = SampleRecord();
    ASSERT_TRUE(WriteSettings(config, sample));
    const auto after = ReadFileBytes(config);
    ASSERT_EQ(after.size(), bytes.size());
    EXPECT_TRUE(std::equal(after.begin() + SettingsRecordSize, after.end(), bytes.begin() + SettingsRecordSize));
    EXPECT_NE(after[0], 38); // stored encrypted

    const TSettingsRecord back = ReadSettings(config);
    EXPECT_EQ(back, sample);
    EXPECT_TRUE(IsValidSettings(back));
    EXPECT_EQ(back.Hotkeys.DropZoneTime, -42);
    EXPECT_EQ(ReadHotkeySettings(config), sample.Hotkeys);

    // Writing 0 after -42 shows that all four bytes are replaced.
    TSettingsRecord zero = sample;
    zero.Hotkeys.DropZoneTime = 0;
    ASSERT_TRUE(WriteSettings(config, zero));
    EXPECT_EQ(ReadSettings(config).Hotkeys.DropZoneTime, 0);
}

TEST(SettingsFile, ShortOrMissingFileReadsAsZeroAndIsInvalid) {
    TTempDir dir;
    const std::string config = dir / "config.adb";
    EXPECT_EQ(ReadSettings(config), TSettingsRecord{});
    // A file one byte short of a record reads as the default record, not as a partial one.
    WriteFileBytes(config, std::vector<std::uint8_t>(SettingsRecordSize - 1, 0x41));
    const TSettingsRecord s = ReadSettings(config);
    EXPECT_EQ(s, TSettingsRecord{});
    EXPECT_FALSE(IsValidSettings(s));
}

TEST(SettingsFile, MarkerMustMatchExactly) {
    std::string upper = ProductConfig::AcceptedMarker;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(upper, ProductConfig::AcceptedMarker);
    TSettingsRecord s = DefaultSettings("/r");
    EXPECT_TRUE(IsValidSettings(s));
    s.StateMarker.Assign(upper);
    EXPECT_FALSE(IsValidSettings(s));
    // The extra x is cut off to fit 38 characters, so the stored text still matches.
    s.StateMarker.Assign(std::string(ProductConfig::AcceptedMarker) + "x"); // cut to 38 but length says 38
    EXPECT_TRUE(IsValidSettings(s));
    // A length of 37 makes the marker one character short, so it no longer matches.
    s.StateMarker.Bytes[0] = 37;
    EXPECT_FALSE(IsValidSettings(s));
}

TEST(SettingsFile, ReadAndWriteFailWhileAnIndexObjectIsOpen) {
    TTempDir dir;
    const std::string config = dir / "config.adb";
    ASSERT_TRUE(CreateSettingsFile(config, DefaultSettings("/r")));
    {
        // While an index object is open, WriteSettings fails and ReadSettings returns an invalid
        // record. After Close, both work again.
        TConfigDatabase index(config);
        ASSERT_TRUE(index.Open());
        EXPECT_FALSE(WriteSettings(config, SampleRecord()));
        EXPECT_FALSE(IsValidSettings(ReadSettings(config)));
        ASSERT_TRUE(index.Close());
    }
    EXPECT_TRUE(WriteSettings(config, SampleRecord()));
    EXPECT_TRUE(IsValidSettings(ReadSettings(config)));
}
