// The dialogs' checks: order of the checks and their texts, on fake system answers and headers.
#include "DialogRules.h"

#include "ProductConfig.h"
#include "Progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

namespace {

// A small fake file system: which paths are folders, files, links, system folders and so on.
struct TFakeSystem {
    // Each set holds exact path strings. A path exists only when it is in Folders or Files, and
    // Unwritable or Unreadable only take access away from existing paths.
    std::set<std::string> Folders, Files, Links, System, Unwritable, Unreadable, MountRoots;
    std::string StoreRoomHolder; // a folder that holds the Store Room

    // The lambdas capture this, so the queries must not outlive the fake, and they see changes
    // made to the sets after this call.
    TFolderQueries Queries() const {
        TFolderQueries q;
        // Strips one pair of surrounding double quotes. A string shorter than two characters, or
        // not quoted at both ends, is returned as is.
        q.UnquotePath = [](const std::string& p) {
            return p.size() >= 2 && p.front() == '"' && p.back() == '"' ? p.substr(1, p.size() - 2) : p;
        };
        q.IsDirectoryPath = [this](const std::string& p) { return Folders.count(p) > 0; };
        q.GetFolderName = [this](const std::string& p) {
            // The part after the last slash, only for folders. Any other path gives an empty name.
            return Folders.count(p) > 0 ? p.substr(p.find_last_of('/') + 1) : std::string();
        };
        q.IsSystemFolder = [this](const std::string& p) { return System.count(p) > 0; };
        q.CanWrite = [this](const std::string& p) {
            return (Folders.count(p) > 0 || Files.count(p) > 0) && Unwritable.count(p) == 0;
        };
        q.CanRead = [this](const std::string& p) {
            return (Folders.count(p) > 0 || Files.count(p) > 0) && Unreadable.count(p) == 0;
        };
        // Only the folder argument is compared. The two other paths are ignored.
        q.HoldsStoreRoomOrConfig = [this](const std::string& f, const std::string&, const std::string&) {
            return f == StoreRoomHolder;
        };
        q.IsRegularFile = [this](const std::string& p) { return Files.count(p) > 0; };
        q.IsSymbolicLink = [this](const std::string& p) { return Links.count(p) > 0; };
        q.IsMountRoot = [this](const std::string& p) { return MountRoots.count(p) > 0; };
        return q;
    }
};

// Builds a header whose fields later checks compare against. Mode 2 gets the fixed smart-key user
// and password plus a 32-hex-digit smart ID. Mode 1 adds the Security ID "my pet" to alice's
// password. Mode 0 keeps both "none" markers.
TStorageHeader MakeHeader(int lockMode) {
    TStorageHeader h;
    h.Signature.Assign("SIG_AUR_3.1_ROOT");
    h.Marker.Assign("EASYGO");
    h.Version.Assign("3.1");
    h.FolderName.Assign("Photos");
    h.StorageFileName.Assign("{0A1B2C3D-0000-4000-8000-000000000001}");
    h.LockMode = lockMode;
    h.SecurityID.Assign(ProductConfig::NoSecurityIdMarker);
    h.SmartID.Assign(ProductConfig::NoSmartKeyMarker);
    if (lockMode == 2) {
        h.UserID.Assign(ProductConfig::SmartKeyUserID);
        h.Password.Assign(ProductConfig::SmartKeyPassword);
        h.SmartID.Assign("0123456789abcdef0123456789abcdef");
    } else {
        h.UserID.Assign("alice");
        h.Password.Assign("Secret 1");
        if (lockMode == 1) {
            h.SecurityID.Assign("my pet");
        }
    }
    return h;
}

// A reader that hands out one header, or fails; it counts its calls.
struct TFakeReader {
    TStorageHeader Header;
    bool Readable = true;
    int Calls = 0;
    // The reader copies Header at call time, so changes made to Header after Reader() reach later
    // reads. Calls shows whether a check read the storage file at all.
    THeaderReader Reader() {
        return [this](const std::string&, TStorageHeader& out) {
            ++Calls;
            if (!Readable) {
                return false;
            }
            out = Header;
            return true;
        };
    }
};

TSettingsRecord SettingsWithStoreRoom(const std::string& room) {
    TSettingsRecord s;
    s.StoreRoom.Assign(room);
    return s;
}

} // namespace

TEST(DialogRules, FolderToProtectChecksInOrder) {
    TFakeSystem fs;
    fs.Folders = {"/data/Photos", "/data/Room", "/data/Sys", "/data/Locked", "/data"};
    fs.Files = {"/data/file.txt"};
    fs.Links = {"/data/link"};
    fs.Folders.insert("/data/link"); // a link to a folder looks like a folder
    fs.System = {"/data/Sys", "/data/Locked"};
    fs.Unwritable = {"/data/Locked", "/data/Photos-ro"};
    fs.StoreRoomHolder = "/data";
    fs.Folders.insert("/data/Photos-ro");
    // The Store Room path comes from these settings. "/data/Room" is still refused although the
    // fake holder query is true only for "/data", so that check must also compare against the
    // settings path.
    const TSettingsRecord settings = SettingsWithStoreRoom("/data/Room");
    struct TCase {
        TSettingsRecord Settings;
        std::string Argument;
        std::string Expected;
    };
    // An empty Expected means success. Each refusing case passes every check before the one that
    // names it, so the order decides the message: "/data/Locked" is both system and unwritable,
    // and "/data/link" is both a folder and a link.
    const TCase cases[] = {
        {SettingsWithStoreRoom(" \t"), "/nowhere", DialogText::SelectStoreRoom}, // before the folder is looked at
        {settings, "/nowhere", DialogText::OnlyDir},
        {settings, "/data/file.txt", DialogText::OnlyDir},
        {settings, "/data/link", DialogText::OnlyDir},
        {settings, "/data/Locked", DialogText::NoSystemAllowed}, // system before write access
        {settings, "/data/Room", DialogText::StoreRoomNotProtectable},
        {settings, "/data", DialogText::StoreRoomNotProtectable}, // holds the Store Room
        {settings, "/data/Photos-ro", DialogText::NoWriteAllowed},
        {settings, "/data/Photos", ""},
        {settings, "\"/data/Photos\"", ""},
    };
    for (const TCase& c : cases) {
        std::string folder;
        std::string name;
        const TCheck check =
            CheckFolderToProtect(fs.Queries(), c.Settings, "/cfg/config.adb", c.Argument, folder, name);
        EXPECT_EQ(check.Message, c.Expected) << c.Argument;
        EXPECT_EQ(check.Ok, c.Expected.empty()) << c.Argument;
        // On success, folder is the unquoted argument and name is its last component, for the
        // quoted case too.
        if (check.Ok) {
            EXPECT_EQ(folder, "/data/Photos");
            EXPECT_EQ(name, "Photos");
        }
    }
}

TEST(DialogRules, LockCredentials) {
    struct TCase {
        const char *User, *Password, *Confirm, *Expected;
    };
    // User ID errors carry a "User ID: " prefix, and a blank password is only reported for a good
    // user. Confirm must match with the same case, but trimmed: "  pw  " against "pw" passes, "pw"
    // against "pW" does not.
    const TCase cases[] = {
        {"", "pw", "pw", "User ID: Cannot Be Empty"},
        {" \xC2\xA0", "pw", "pw", "User ID: Cannot Be Empty"}, // no-break space trims away
        {"bob", "   ", "   ", DialogText::PasswordBlank},
        {"bob", "pw", "pW", DialogText::ConfirmMismatch},
        {"bob", "pw", "", DialogText::ConfirmMismatch},
        {"bob", "  pw  ", "pw", ""},
    };
    for (const TCase& c : cases) {
        const TCheck check = CheckLockCredentials(c.User, c.Password, c.Confirm);
        EXPECT_EQ(check.Message, c.Expected) << c.User << "/" << c.Password << "/" << c.Confirm;
    }
    EXPECT_FALSE(CheckSecurityId("  ").Ok);
    EXPECT_TRUE(CheckSecurityId("x").Ok);

    // A credential that does not fit its 256-byte field would be stored cut, and the whole one
    // typed at unlock would never match it: refused at lock time instead.
    const std::string fits(256, 'k');
    // This is 257 letters padded with a space on each side. Trimming leaves 257, one over the 256
    // that fit, so the length is checked after the trim.
    const std::string tooLong = " " + std::string(257, 'k') + " ";
    EXPECT_TRUE(CheckLockCredentials(fits, fits, fits).Ok);
    EXPECT_TRUE(CheckSecurityId(fits).Ok);
    EXPECT_EQ(CheckLockCredentials(tooLong, "pw", "pw").Message, std::string("User ID: ") + DialogText::TooLong);
    EXPECT_EQ(CheckLockCredentials("bob", tooLong, tooLong).Message, std::string("Password: ") + DialogText::TooLong);
    EXPECT_EQ(CheckSecurityId(tooLong).Message, std::string("Security ID: ") + DialogText::TooLong);
    TFakeReader reader{MakeHeader(0)};
    // The request cuts the trimmed 257-letter password to its 256-byte field. The header then
    // stores the cut one, and the full one typed at unlock does not match it.
    const TCoreRequest cut = MakePasswordProtectRequest("/d/P", "bob", tooLong, "", false, "/room/{G}");
    reader.Header.UserID.Assign("bob");
    reader.Header.Password = cut.Password;
    EXPECT_FALSE(CheckUnlockCredentials(reader.Reader(), "/s", "bob", tooLong).Ok) << "why it is refused";
}

TEST(DialogRules, ProtectRequests) {
    // User and password are trimmed. With recovery off, the typed Security ID is replaced by the
    // no-Security-ID marker and the mode is 0.
    const TCoreRequest plain = MakePasswordProtectRequest("/d/P", " bob ", " pw ", "ignored", false, "/room/{G}");
    EXPECT_EQ(plain.UserID.Text(), "bob");
    EXPECT_EQ(plain.Password.Text(), "pw");
    EXPECT_EQ(plain.SecurityID.Text(), ProductConfig::NoSecurityIdMarker);
    EXPECT_EQ(plain.SmartID.Text(), ProductConfig::NoSmartKeyMarker);
    EXPECT_EQ(plain.LockMode, 0);
    EXPECT_EQ(plain.StoragePath.Text(), "/room/{G}");

    const TCoreRequest recovery =
        MakePasswordProtectRequest("/d/P", "bob", std::string(300, 'p'), " sid ", true, "/room/{G}");
    EXPECT_EQ(recovery.SecurityID.Text(), "sid");
    EXPECT_EQ(recovery.LockMode, 1);
    EXPECT_EQ(recovery.Password.Text(), std::string(256, 'p')); // cut to the field

    // A smart request takes the fixed smart-key user and password and uses mode 2.
    const TCoreRequest smart = MakeSmartProtectRequest("/d/P", "abc", "/room/{G}");
    EXPECT_EQ(smart.UserID.Text(), ProductConfig::SmartKeyUserID);
    EXPECT_EQ(smart.Password.Text(), ProductConfig::SmartKeyPassword);
    EXPECT_EQ(smart.SmartID.Text(), "abc");
    EXPECT_EQ(smart.LockMode, 2);
    // Exactly one slash joins room and name, whether or not the room already ends in one.
    EXPECT_EQ(NewStoragePath("/room/", "{G}"), "/room/{G}");
    EXPECT_EQ(NewStoragePath("/room", "{G}"), "/room/{G}");
}

TEST(DialogRules, UnlockCredentials) {
    TFakeReader r{MakeHeader(0)};
    // Blank answers are refused before the storage file is touched.
    EXPECT_EQ(CheckUnlockCredentials(r.Reader(), "/s", "   ", "pw").Message, DialogText::UnlockBlank);
    EXPECT_EQ(r.Calls, 0);
    // Typed user and password are trimmed, tab included, before being compared with the stored
    // "alice" and "Secret 1". The comparison is case-sensitive for both.
    EXPECT_TRUE(CheckUnlockCredentials(r.Reader(), "/s", " alice ", " Secret 1\t").Ok);
    EXPECT_EQ(CheckUnlockCredentials(r.Reader(), "/s", "Alice", "Secret 1").Message, DialogText::CredentialMismatch);
    EXPECT_EQ(CheckUnlockCredentials(r.Reader(), "/s", "alice", "secret 1").Message, DialogText::CredentialMismatch);
    // An unreadable header gives CannotValidate rather than a mismatch.
    r.Readable = false;
    EXPECT_EQ(CheckUnlockCredentials(r.Reader(), "/s", "alice", "Secret 1").Message, DialogText::CannotValidate);

    TFakeReader smart{MakeHeader(2)};
    EXPECT_TRUE(CheckSmartUnlock(smart.Reader(), "/s", "0123456789abcdef0123456789abcdef").Ok);
    EXPECT_EQ(CheckSmartUnlock(smart.Reader(), "/s", "").Message, DialogText::InvalidSmartId);
    // The smart ID still matches, so the changed marker alone leads to CannotValidate.
    smart.Header.Marker.Assign("OTHER");
    EXPECT_EQ(CheckSmartUnlock(smart.Reader(), "/s", "0123456789abcdef0123456789abcdef").Message,
              DialogText::CannotValidate);

    // The unlock request keeps the user exactly as typed, puts "NO" in both IDs and takes the lock
    // mode from its last argument.
    const TCoreRequest request = MakePasswordUnlockRequest("/dest", " alice ", "pw", "/s", 1);
    EXPECT_EQ(request.UserID.Text(), " alice "); // as typed
    EXPECT_EQ(request.SecurityID.Text(), "NO");
    EXPECT_EQ(request.SmartID.Text(), "NO");
    EXPECT_EQ(request.LockMode, 1);
}

TEST(DialogRules, ExportChecks) {
    TFakeReader r{MakeHeader(1)};
    // Export trims both typed answers before comparing, like unlock.
    EXPECT_TRUE(CheckExportCredentials(r.Reader(), "/s", " alice", "Secret 1 ").Ok);
    EXPECT_EQ(CheckExportCredentials(r.Reader(), "/s", "alice", "Secret").Message, DialogText::CredentialMismatch);
    // A header with another signature is reported as not a storage file. An unreadable one gives
    // ValidationFailed, unlike unlock's CannotValidate.
    r.Header.Signature.Assign("SIG_OTHER");
    EXPECT_EQ(CheckExportCredentials(r.Reader(), "/s", "alice", "Secret 1").Message, DialogText::NotAStorageFile);
    r.Readable = false;
    EXPECT_EQ(CheckExportCredentials(r.Reader(), "/s", "alice", "Secret 1").Message, DialogText::ValidationFailed);

    TFakeReader smart{MakeHeader(2)};
    // With no smart key present, the check stops before reading: Calls stays 0.
    EXPECT_EQ(CheckExportSmartKey(smart.Reader(), "/s", false, "").Message, DialogText::NoValidSmartKey);
    EXPECT_EQ(smart.Calls, 0);
    EXPECT_EQ(CheckExportSmartKey(smart.Reader(), "/s", true, "ffff").Message, DialogText::SmartKeyValidationFailed);
    EXPECT_TRUE(CheckExportSmartKey(smart.Reader(), "/s", true, "0123456789abcdef0123456789abcdef").Ok);
    // The read failure is reported before any ID comparison, since "x" would mismatch as well.
    smart.Readable = false;
    EXPECT_EQ(CheckExportSmartKey(smart.Reader(), "/s", true, "x").Message, DialogText::CannotValidate);

    TExportRequest request;
    // The target is the chosen folder joined with the folder name.
    ASSERT_TRUE(MakeExportRequest("/out", "Photos", "/room/{G}", true, request).Ok);
    EXPECT_EQ(request.TargetPath.Text(), "/out/Photos");
    EXPECT_TRUE(request.DeleteAfter);
    // Empty names, dot entries and names holding either kind of slash are refused, so the target
    // stays directly inside the chosen folder.
    for (const char* bad : {"", ".", "..", "../etc", "a/b", "a\\b"}) {
        EXPECT_FALSE(MakeExportRequest("/out", bad, "/room/{G}", false, request).Ok) << bad;
    }
    // A target that would be cut to fit the request is refused, not cut.
    const std::string deep = "/" + std::string(249, 'o');
    // deep is 250 characters. Adding "/Photo" makes 256 and passes; "/Photos" makes 257 and is
    // refused.
    EXPECT_TRUE(MakeExportRequest(deep, "Photo", "/room/{G}", false, request).Ok);
    EXPECT_EQ(MakeExportRequest(deep, "Photos", "/room/{G}", false, request).Message, DialogText::PathTooLong);
}

TEST(DialogRules, ImportChecks) {
    TFakeSystem fs;
    fs.Files = {"/in/Photos", "/in/secret"};
    fs.Unreadable = {"/in/secret"};
    TFakeReader r{MakeHeader(0)};
    TImportRequest request;
    // mode starts at -1 so a successful check can be seen writing the header's lock mode.
    std::int32_t mode = -1;
    // request and mode are captured by reference, so they keep what the last check wrote.
    auto check = [&](const std::string& room, const std::string& file) {
        return CheckImportFile(fs.Queries(), r.Reader(), room, file, request, mode).Message;
    };
    // File checks come first: an empty or missing path, then read access. A blank Store Room is
    // reported only for a readable file.
    EXPECT_EQ(check("/room", ""), DialogText::InvalidImportFile);
    EXPECT_EQ(check("/room", "/in/missing"), DialogText::InvalidImportFile);
    EXPECT_EQ(check("/room", "/in/secret"), DialogText::NoReadAccessFile);
    EXPECT_EQ(check(" ", "/in/Photos"), DialogText::SelectStoreRoom);
    // Padding around the file path is trimmed. The storage path is the room, a slash and the
    // header's storage file name, and the folder name comes from the header.
    EXPECT_EQ(check("/room", " /in/Photos "), "");
    EXPECT_EQ(request.SourcePath.Text(), "/in/Photos");
    EXPECT_EQ(request.StoragePath.Text(), "/room/{0A1B2C3D-0000-4000-8000-000000000001}");
    EXPECT_EQ(request.FolderName.Text(), "Photos");
    EXPECT_FALSE(request.DeleteSource);
    EXPECT_EQ(mode, 0);

    // Headers that the window would silently ignore, and names that would leave the Store Room.
    const std::pair<const char*, std::function<void(TStorageHeader&)>> bad[] = {
        {"signature", [](TStorageHeader& h) { h.Signature.Assign("NOPE"); }},
        {"lock mode", [](TStorageHeader& h) { h.LockMode = 3; }},
        {"storage name", [](TStorageHeader& h) { h.StorageFileName.Assign("../config.adb"); }},
        {"folder name", [](TStorageHeader& h) { h.FolderName.Assign("../../etc"); }},
    };
    for (const auto& [what, spoil] : bad) {
        // Each spoiled header starts as a fresh mode-0 header with one field changed, so the
        // refusal comes from that field alone.
        r.Header = MakeHeader(0);
        spoil(r.Header);
        EXPECT_EQ(check("/room", "/in/Photos"), DialogText::InvalidStorageFile) << what;
    }
    // Neither the file nor the copy in the Store Room may need more than the request holds.
    r.Header = MakeHeader(0);
    // longName is 200 letters, so the source path "/in/" plus 400 letters is 404 characters and is
    // refused.
    const std::string longName = std::string(200, 'n');
    fs.Files.insert("/in/" + longName + longName);
    EXPECT_EQ(check("/room", "/in/" + longName + longName), DialogText::PathTooLong);
    r.Header.StorageFileName.Assign(longName);
    // The copy's path is the room, a slash and the 200-letter storage name. 61 + 1 + 200 = 262
    // characters is refused, while "/room" gives 206 and passes.
    EXPECT_EQ(check("/" + std::string(60, 'r'), "/in/Photos"), DialogText::PathTooLong);
    EXPECT_EQ(check("/room", "/in/Photos"), "");
    r.Header = MakeHeader(0);
    // Failing to read the header is also reported as an invalid storage file here.
    r.Readable = false;
    EXPECT_EQ(check("/room", "/in/Photos"), DialogText::InvalidStorageFile);

    // Only the typed side is trimmed.
    TFakeReader padded{MakeHeader(0)};
    // The stored " alice" keeps its space, but the typed " alice" loses it, so the two differ.
    padded.Header.UserID.Assign(" alice");
    EXPECT_EQ(CheckImportCredentials(padded.Reader(), "/in/Photos", " alice", "Secret 1").Message,
              DialogText::ImportMismatch);
    TFakeReader plain{MakeHeader(0)};
    EXPECT_TRUE(CheckImportCredentials(plain.Reader(), "/in/Photos", " alice ", "Secret 1 ").Ok);

    TFakeReader smart{MakeHeader(2)};
    // The trailing newline of the typed smart ID is trimmed before the comparison.
    EXPECT_TRUE(CheckImportSmartKey(smart.Reader(), "/in/Photos", "0123456789abcdef0123456789abcdef\n").Ok);
    EXPECT_EQ(CheckImportSmartKey(smart.Reader(), "/in/Photos", "").Message, DialogText::ImportInvalidSmartKey);
}

TEST(DialogRules, Recovery) {
    // The refusal appends the folder name to the fixed text. Only mode 1 counts as recovery
    // enabled.
    EXPECT_EQ(CheckRecoveryEnabled(0, "Photos").Message, std::string(DialogText::RecoveryNotEnabled) + "Photos");
    EXPECT_FALSE(CheckRecoveryEnabled(2, "Photos").Ok);
    EXPECT_TRUE(CheckRecoveryEnabled(1, "Photos").Ok);

    TFakeReader r{MakeHeader(1)};
    std::string user;
    std::string password;
    // A blank answer gets the prefixed "Cannot Be Empty" text. The ID is compared
    // case-sensitively, and a failed check leaves user untouched.
    EXPECT_EQ(CheckRecovery(r.Reader(), "/s", " ", user, password).Message, "Security ID: Cannot Be Empty");
    EXPECT_EQ(CheckRecovery(r.Reader(), "/s", "My pet", user, password).Message, DialogText::InvalidSecurityId);
    EXPECT_TRUE(user.empty());
    // On success the typed ID is trimmed, matched, and user and password are filled in from the
    // header.
    ASSERT_TRUE(CheckRecovery(r.Reader(), "/s", "  my pet ", user, password).Ok);
    EXPECT_EQ(user, "alice");
    EXPECT_EQ(password, "Secret 1");

    // The marker of a folder without a Security ID never recovers anything.
    TFakeReader none{MakeHeader(0)};
    user.clear();
    EXPECT_EQ(CheckRecovery(none.Reader(), "/s", ProductConfig::NoSecurityIdMarker, user, password).Message,
              DialogText::InvalidSecurityId);
    EXPECT_TRUE(user.empty());
}

TEST(DialogRules, SettingsPasswords) {
    TSettingsRecord s;
    s.AdminPassword.Assign("root pw");
    // The admin password is compared exactly, without trimming. An empty stored password accepts
    // empty input.
    EXPECT_TRUE(CheckAdminPassword(s, "root pw").Ok);
    EXPECT_EQ(CheckAdminPassword(s, "root pw ").Message, DialogText::InvalidCredentials);
    TSettingsRecord empty;
    EXPECT_TRUE(CheckAdminPassword(empty, "").Ok);

    // The current password is also compared exactly. A new password must not be blank and must be
    // confirmed with the same case, and an equal pair with padding is accepted.
    EXPECT_EQ(CheckCurrentPassword("pw", "pw ").Message, DialogText::InvalidPassword);
    EXPECT_EQ(CheckNewPassword("   ", "   ").Message, DialogText::PasswordInvalidMismatch);
    EXPECT_EQ(CheckNewPassword("new", "New").Message, DialogText::PasswordInvalidMismatch);
    EXPECT_TRUE(CheckNewPassword(" new ", " new ").Ok);
}

TEST(DialogRules, StoreRoomChecks) {
    TFakeSystem fs;
    fs.Folders = {"/srv/room", "/etc", "/mnt/disk", "/locked"};
    fs.Files = {"/srv/file"};
    fs.System = {"/etc"};
    fs.Unreadable = {"/locked", "/etc"};
    fs.MountRoots = {"/mnt/disk", "/"};
    fs.Folders.insert("/");
    struct TCase {
        const char* Path;
        const char* Expected;
    };
    // Order: empty, system folder, access, drive root, then not a folder. "/etc" is both system
    // and unreadable. "/missing" fails the access check because the fake cannot read what does not
    // exist. "/srv/file" is readable but is a file.
    const TCase cases[] = {
        {"", DialogText::StoreRoomEmpty},
        {"/etc", DialogText::SystemFolderStorage}, // before the access check
        {"/locked", DialogText::NoAccessStorage},
        {"/missing", DialogText::NoAccessStorage},
        {"/mnt/disk", DialogText::DriveRootStorage},
        {"/srv/file", DialogText::StoreRoomNotFolder},
        {"/srv/room", ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(CheckStoreRoom(fs.Queries(), c.Path).Message, c.Expected) << c.Path;
    }
}

TEST(DialogRules, HotkeysTimesAndSwitches) {
    // The size and both ends pin down the list of key names.
    EXPECT_EQ(HotkeyKeyNames().size(), 48U);
    EXPECT_EQ(HotkeyKeyNames().front(), "0");
    EXPECT_EQ(HotkeyKeyNames().back(), "F12");
    struct TCase {
        const char* Text;
        bool Ok, Ctrl, Alt;
        const char* Key;
    };
    // Modifier names match in any case, and the key comes back upper-case. Only ctrl and alt
    // count, each at most once, and the key must be a single name from the list.
    const TCase cases[] = {
        {"ctrl+alt+Q", true, true, true, "Q"},    {"ALT+f5", true, false, true, "F5"},
        {"7", true, false, false, "7"},           {"ctrl+q", true, true, false, "Q"},
        {"ctrl+F13", false, false, false, ""},    {"shift+A", false, false, false, ""},
        {"ctrl+ctrl+A", false, false, false, ""}, {"", false, false, false, ""},
        {"ctrl+", false, false, false, ""},       {"AB", false, false, false, ""},
    };
    for (const TCase& c : cases) {
        // The outputs start as true, true and "x", so each success case shows all three were
        // written; "7" must turn both flags off.
        bool ctrl = true;
        bool alt = true;
        std::string key = "x";
        const TCheck check = ParseHotkey(c.Text, ctrl, alt, key);
        EXPECT_EQ(check.Ok, c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(ctrl, c.Ctrl) << c.Text;
            EXPECT_EQ(alt, c.Alt) << c.Text;
            EXPECT_EQ(key, c.Key) << c.Text;
        }
    }
    // Accepted values run from 0 to 2147483647, the int32 maximum. One more overflows and is
    // refused, as are a sign, a unit suffix or no digits.
    const std::pair<const char*, bool> times[] = {{"5", true},           {"0", true},   {"2147483647", true},
                                                  {"2147483648", false}, {"-1", false}, {"", false},
                                                  {"5s", false},         {"+5", false}};
    for (const auto& [text, ok] : times) {
        std::int32_t seconds = -7;
        EXPECT_EQ(ParseDropZoneTime(text, seconds).Ok, ok) << text;
    }
    bool on = false;
    // Upper-case and lower-case words are both parsed.
    EXPECT_TRUE(ParseSwitch("ON", on) && on);
    EXPECT_TRUE(ParseSwitch("no", on) && !on);
    EXPECT_FALSE(ParseSwitch("maybe", on));

    TSettingsRecord s;
    // The two options exclude each other. Recovery on, then smart on, leaves recovery 0 and smart
    // 1. Recovery on again clears smart, and turning recovery off leaves both off.
    SetPasswordRecovery(s, true);
    SetSmartProtection(s, true);
    EXPECT_EQ(s.PasswordRecovery, 0);
    EXPECT_EQ(s.SmartProtection, 1);
    SetPasswordRecovery(s, true);
    EXPECT_EQ(s.SmartProtection, 0);
    SetPasswordRecovery(s, false);
    EXPECT_EQ(s.PasswordRecovery + s.SmartProtection, 0); // both may be off
}

TEST(ProgressView, PipeGetsPlainLinesTerminalGetsABar) {
    for (const bool terminal : {false, true}) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        {
            TProgressView view(out, terminal);
            view.Status("Protecting....");
            for (int p = 0; p <= 100; ++p) {
                view.Progress(p);
            }
            view.Status("Protected Successfully");
        }
        std::rewind(out);
        std::string text;
        for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
            text.push_back(static_cast<char>(c));
        }
        std::fclose(out);
        EXPECT_NE(text.find("Protecting....\n"), std::string::npos);
        EXPECT_NE(text.find("Protected Successfully\n"), std::string::npos);
        EXPECT_NE(text.find("100%"), std::string::npos);
        // Only the terminal mode may emit control characters for its redrawn bar. The pipe mode
        // must emit none.
        const bool controls = std::any_of(text.begin(), text.end(),
                                          [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 32; });
        EXPECT_EQ(controls, terminal) << text;
        if (!terminal) {
            // From 101 progress calls, a line at each of 0, 10, ..., 100 gives at most 11, plus
            // the two status lines.
            EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 2 + 11); // a line per tenth at most
        }
    }
}
