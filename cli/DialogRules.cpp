/*
 * Checks what a dialog or CLI command was given, and builds the fixed-size requests the workers
 * take. Each Check returns a TCheck that either passes or carries the first failing DialogText
 * message. File-system questions go through a TFolderQueries, and storage headers are read through
 * a THeaderReader supplied by the caller. Headers are read into a THeaderCopy, which wipes itself
 * on every return path. Secret comparisons use SameText, and trimmed copies are wiped. Callers run
 * the matching Check before the Make* builder, and CheckRequestPath keeps every path within the
 * 256-byte request fields.
 */
#include "DialogRules.h"

#include "ProductConfig.h"
#include "RecordCipher.h"
#include "TextFields.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <type_traits>

namespace {

// Either separator counts, so a folder ending in '/' or '\\' is joined without doubling it.
bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Compares two secrets without stopping at the first difference.
bool SameText(const std::string& a, const std::string& b) {
    // A length mismatch returns at once, so only the length, not the content, affects how long the
    // comparison takes.
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // ORs in the XOR of each byte pair. Any differing byte leaves a bit set, and the loop
        // always runs the full length. For "ab" against "ac", 'b'^'c' is 1, so the result is
        // false.
        diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
    }
    return diff == 0;
}

// Wipes a header copy field by field; the engine's wipe needs the engine library, which the
// windows' checks must not depend on for this alone.
void WipeStorageHeaderCopy(TStorageHeader& header) {
    // Wiping the whole object at once covers every field in it, including the stored credentials.
    WipeBuffer(&header, sizeof header);
}

// Trims, compares and wipes the trimmed copies.
bool SameTrimmed(const std::string& a, const std::string& b) {
    // Both sides are trimmed, so the characters TrimText drops count neither in the stored field
    // nor in what was typed.
    std::string ta = TrimText(a);
    std::string tb = TrimText(b);
    const bool same = SameText(ta, tb);
    WipeString(ta);
    WipeString(tb);
    return same;
}

// The same for a stored field: its text is taken into a local that is wiped afterwards.
bool SameTrimmedField(const TTextField<256>& field, const std::string& typed) {
    // The field's text is taken into a std::string only so that it can be compared. That copy is
    // wiped here.
    std::string stored = field.Text();
    const bool same = SameTrimmed(stored, typed);
    WipeString(stored);
    return same;
}

// Unlike SameTrimmedField, nothing is trimmed. The stored field is compared exactly, against text
// the caller has already prepared.
bool SameField(const TTextField<256>& field, const std::string& typed) {
    std::string stored = field.Text();
    const bool same = SameText(stored, typed);
    WipeString(stored);
    return same;
}

} // namespace

// Each Check that reads a header holds it in a THeaderCopy, so the stored credentials are wiped on
// success and on every failure return.
THeaderCopy::~THeaderCopy() {
    WipeStorageHeaderCopy(Header);
}

// Drops bytes 0 to 32 (control characters and space) from both ends only. Inner ones stay, and
// bytes of 128 and up are kept. For example, "\t a b \n" becomes "a b".
std::string TrimControl(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) {
        --end;
    }
    return text.substr(begin, end - begin);
}

namespace {

// One path component: not empty, "." or "..", and without a separator of either system.
bool IsPlainStoredName(const std::string& text) {
    // "docs" passes. "", ".", "..", "a/b", "a\\b" and any name holding a NUL fail.
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
           text.find('\\') == std::string::npos && text.find('\0') == std::string::npos;
}

} // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    // "/home/u" and "/home/u/" both join with "x" to "/home/u/x". An empty folder gives "/x".
    return EndsWithSeparator(folder) ? folder + name : folder + "/" + name;
}

TCheck CheckFolderToProtect(const TFolderQueries& q, const TSettingsRecord& settings, const std::string& configFile,
                            const std::string& argument, std::string& targetFolder, std::string& targetFolderName) {
    // The checks run in this order and stop at the first failure, so an unset Store Room is
    // reported before the argument is even looked at.
    const std::string storeRoom = settings.StoreRoom.Text();
    if (TrimControl(storeRoom).empty()) {
        return TCheck::Fail(DialogText::SelectStoreRoom);
    }
    // targetFolder and targetFolderName are filled as the checks go, so a failure can leave them
    // partly set.
    targetFolder = q.UnquotePath(argument);
    // A link to a folder is not the folder: packing and erasing it would act on the link's target.
    if (q.IsSymbolicLink(targetFolder) || !q.IsDirectoryPath(targetFolder)) {
        return TCheck::Fail(DialogText::OnlyDir);
    }
    // Length is checked before the name and the system-folder queries, so those queries only see
    // paths that fit the 256-byte request field.
    if (const TCheck fits = CheckRequestPath(targetFolder); !fits.Ok) {
        return fits;
    }
    targetFolderName = q.GetFolderName(targetFolder);
    if (q.IsSystemFolder(targetFolder)) {
        return TCheck::Fail(DialogText::NoSystemAllowed);
    }
    // Refuses both the Store Room itself and any folder that holds the Store Room or the config
    // file.
    if (targetFolder == storeRoom || q.HoldsStoreRoomOrConfig(targetFolder, storeRoom, configFile)) {
        return TCheck::Fail(DialogText::StoreRoomNotProtectable);
    }
    // Such a name could not be given back: unlocking, exporting and importing refuse it.
    if (!IsPlainStoredName(targetFolderName)) {
        return TCheck::Fail(DialogText::FolderNameNotStorable);
    }
    if (!q.CanWrite(targetFolder)) {
        return TCheck::Fail(DialogText::NoWriteAllowed);
    }
    return TCheck::Pass();
}

TCheck CheckLockCredentials(const std::string& userId, const std::string& password, const std::string& confirm) {
    // Length is measured after trimming, the same trimming MakePasswordProtectRequest applies
    // before storing. The limit therefore matches what is stored.
    if (TrimText(userId).empty()) {
        return TCheck::Fail(std::string("User ID: ") + DialogText::CannotBeEmpty);
    }
    // Credentials are kept in 256-byte fields: a longer one would be cut there, and what is typed
    // at unlock would never match it again.
    if (TrimText(userId).size() > 256) {
        return TCheck::Fail(std::string("User ID: ") + DialogText::TooLong);
    }
    // The result is held rather than returned early, so the trimmed password and confirmation are
    // wiped on every path.
    std::string pw = TrimText(password);
    std::string cf = TrimText(confirm);
    TCheck result = TCheck::Pass();
    if (pw.empty()) {
        result = TCheck::Fail(DialogText::PasswordBlank);
    } else if (pw.size() > 256) {
        result = TCheck::Fail(std::string("Password: ") + DialogText::TooLong);
    } else if (!SameText(pw, cf)) {
        result = TCheck::Fail(DialogText::ConfirmMismatch);
    }
    WipeString(pw);
    WipeString(cf);
    return result;
}

// The same blank and 256-byte rules as for the user ID, measured on the trimmed text.
TCheck CheckSecurityId(const std::string& securityId) {
    if (TrimText(securityId).empty()) {
        return TCheck::Fail(std::string("Security ID: ") + DialogText::CannotBeEmpty);
    }
    if (TrimText(securityId).size() > 256) {
        return TCheck::Fail(std::string("Security ID: ") + DialogText::TooLong);
    }
    return TCheck::Pass();
}

std::string NewStoragePath(const std::string& storeRoom, const std::string& storageName) {
    return JoinPath(storeRoom, storageName);
}

// Each secret is trimmed into the one local string and wiped right after it is assigned. Recovery
// on gives LockMode 1 and stores the security ID. Off gives LockMode 0 and the no-security-ID
// marker. The smart ID is always the marker.
TCoreRequest MakePasswordProtectRequest(const std::string& folder, const std::string& userId,
                                        const std::string& password, const std::string& securityId,
                                        bool passwordRecovery, const std::string& storagePath) {
    TCoreRequest request;
    request.FolderPath.Assign(folder);
    std::string text = TrimText(userId);
    request.UserID.Assign(text);
    WipeString(text);
    text = TrimText(password);
    request.Password.Assign(text);
    WipeString(text);
    if (passwordRecovery) {
        text = TrimText(securityId);
        request.SecurityID.Assign(text);
        WipeString(text);
    } else {
        request.SecurityID.Assign(ProductConfig::NoSecurityIdMarker);
    }
    request.SmartID.Assign(ProductConfig::NoSmartKeyMarker);
    request.StoragePath.Assign(storagePath);
    request.LockMode = passwordRecovery ? 1 : 0;
    return request;
}

// For a smart-key lock, the user ID and password are product constants, the smart ID is the only
// secret, and LockMode is 2.
TCoreRequest MakeSmartProtectRequest(const std::string& folder, const std::string& smartId,
                                     const std::string& storagePath) {
    TCoreRequest request;
    request.FolderPath.Assign(folder);
    request.UserID.Assign(ProductConfig::SmartKeyUserID);
    request.Password.Assign(ProductConfig::SmartKeyPassword);
    request.SecurityID.Assign(ProductConfig::NoSecurityIdMarker);
    request.SmartID.Assign(smartId);
    request.StoragePath.Assign(storagePath);
    request.LockMode = 2;
    return request;
}

TCheck CheckDestinationFolder(const TFolderQueries& q, const std::string& folder) {
    // A blank path, one that is not a folder and one that cannot be written all give the same
    // message. Only then is the length checked.
    if (TrimControl(folder).empty() || !q.IsDirectoryPath(folder) || !q.CanWrite(folder)) {
        return TCheck::Fail(DialogText::NoWriteAccessDestination);
    }
    return CheckRequestPath(folder);
}

TCheck CheckRequestPath(const std::string& path) {
    // Ties the 256 limit to the byte size of the fields it guards. If any of them changes size,
    // the build stops.
    static_assert(sizeof(TCoreRequest{}.FolderPath.Bytes) == 256 && sizeof(TExportRequest{}.TargetPath.Bytes) == 256 &&
                  sizeof(TImportRequest{}.StoragePath.Bytes) == 256);
    // A path of exactly 256 bytes passes and 257 fails. std::string::size counts bytes, not
    // characters.
    return path.size() <= 256 ? TCheck::Pass() : TCheck::Fail(DialogText::PathTooLong);
}

TCheck CheckUnlockCredentials(const THeaderReader& read, const std::string& storagePath, const std::string& userId,
                              const std::string& password) {
    // This only rejects blank input. The comparison below trims both the stored field and the
    // typed text.
    if (TrimControl(userId).empty() || TrimControl(password).empty()) {
        return TCheck::Fail(DialogText::UnlockBlank);
    }
    THeaderCopy copy;
    TStorageHeader& header = copy.Header;
    if (!read(storagePath, header)) {
        return TCheck::Fail(DialogText::CannotValidate);
    }
    // The password is compared only when the user ID matches. Both mismatches give one message, so
    // the caller is not told which one differed.
    if (!SameTrimmedField(header.UserID, userId) || !SameTrimmedField(header.Password, password)) {
        return TCheck::Fail(DialogText::CredentialMismatch);
    }
    return TCheck::Pass();
}

TCheck CheckSmartUnlock(const THeaderReader& read, const std::string& storagePath, const std::string& smartId) {
    THeaderCopy copy;
    TStorageHeader& header = copy.Header;
    // The window stays silent here; a command line has to say why nothing happened.
    if (!read(storagePath, header) || header.Marker.Text() != StorageMarkerText) {
        return TCheck::Fail(DialogText::CannotValidate);
    }
    // Both sides are trimmed and compared with plain !=, not SameText.
    if (TrimText(header.SmartID.Text()) != TrimText(smartId)) {
        return TCheck::Fail(DialogText::InvalidSmartId);
    }
    return TCheck::Pass();
}

TCoreRequest MakePasswordUnlockRequest(const std::string& destination, const std::string& userId,
                                       const std::string& password, const std::string& storagePath,
                                       std::int32_t lockMode) {
    // The values go in as given, with no trimming. SecurityID and SmartID get the literal "NO".
    TCoreRequest request;
    request.FolderPath.Assign(destination);
    request.UserID.Assign(userId);
    request.Password.Assign(password);
    request.SecurityID.Assign("NO");
    request.SmartID.Assign("NO");
    request.StoragePath.Assign(storagePath);
    request.LockMode = lockMode;
    return request;
}

TCoreRequest MakeSmartUnlockRequest(const std::string& destination, const std::string& smartId,
                                    const std::string& storagePath, std::int32_t lockMode) {
    // The same constant user ID and password as MakeSmartProtectRequest. Only the smart ID comes
    // from the caller.
    TCoreRequest request;
    request.FolderPath.Assign(destination);
    request.UserID.Assign(ProductConfig::SmartKeyUserID);
    request.Password.Assign(ProductConfig::SmartKeyPassword);
    request.SecurityID.Assign(ProductConfig::NoSecurityIdMarker);
    request.SmartID.Assign(smartId);
    request.StoragePath.Assign(storagePath);
    request.LockMode = lockMode;
    return request;
}

TCheck CheckExportCredentials(const THeaderReader& read, const std::string& storagePath, const std::string& userId,
                              const std::string& password) {
    THeaderCopy copy;
    TStorageHeader& header = copy.Header;
    if (!read(storagePath, header)) {
        return TCheck::Fail(DialogText::ValidationFailed);
    }
    // Export checks the signature and the marker before the credentials, and uses a separate
    // message for a file that is not a storage file.
    if (header.Signature.Text() != StorageSignature || header.Marker.Text() != StorageMarkerText) {
        return TCheck::Fail(DialogText::NotAStorageFile);
    }
    if (!SameTrimmedField(header.UserID, userId) || !SameTrimmedField(header.Password, password)) {
        return TCheck::Fail(DialogText::CredentialMismatch);
    }
    return TCheck::Pass();
}

TCheck CheckExportSmartKey(const THeaderReader& read, const std::string& storagePath, bool hasKey,
                           const std::string& smartId) {
    // Without a key this fails before any file is read.
    if (!hasKey) {
        return TCheck::Fail(DialogText::NoValidSmartKey);
    }
    THeaderCopy copy;
    TStorageHeader& header = copy.Header;
    if (!read(storagePath, header)) {
        return TCheck::Fail(DialogText::CannotValidate);
    }
    if (TrimText(header.SmartID.Text()) != TrimText(smartId)) {
        return TCheck::Fail(DialogText::SmartKeyValidationFailed);
    }
    return TCheck::Pass();
}

TCheck MakeExportRequest(const std::string& exportPath, const std::string& folderName, const std::string& storagePath,
                         bool deleteAfter, TExportRequest& request) {
    // The folder name must be one plain component, so the export target stays directly inside
    // exportPath.
    if (!IsPlainStoredName(folderName)) {
        return TCheck::Fail(DialogText::UnsafeFolderName);
    }
    const std::string target = JoinPath(exportPath, folderName);
    if (const TCheck fits = CheckRequestPath(target); !fits.Ok) {
        return fits;
    }
    // The request is reset only after every check has passed, so on a failure the caller's request
    // is left unchanged.
    request = TExportRequest{};
    request.TargetPath.Assign(target);
    request.StoragePath.Assign(storagePath);
    request.DeleteAfter = deleteAfter;
    return TCheck::Pass();
}

TCheck CheckImportFile(const TFolderQueries& q, const THeaderReader& read, const std::string& storeRoom,
                       const std::string& file, TImportRequest& request, std::int32_t& lockMode) {
    // The trimmed path is the one checked and the one placed in the request.
    const std::string path = TrimText(file);
    if (path.empty() || !q.IsRegularFile(path)) {
        return TCheck::Fail(DialogText::InvalidImportFile);
    }
    if (!q.CanRead(path)) {
        return TCheck::Fail(DialogText::NoReadAccessFile);
    }
    // The Store Room is checked after the file, so a bad file is reported first.
    if (TrimControl(storeRoom).empty()) {
        return TCheck::Fail(DialogText::SelectStoreRoom);
    }
    THeaderCopy copy;
    TStorageHeader& header = copy.Header;
    if (!read(path, header)) {
        return TCheck::Fail(DialogText::InvalidStorageFile);
    }
    // The window ignores the press in these cases; here the user is told. A stored file name that
    // is not one plain name would place the copy outside the Store Room.
    if (header.Signature.Text() != StorageSignature || header.LockMode < 0 || header.LockMode > 2 ||
        !IsPlainStoredName(header.StorageFileName.Text()) || !IsPlainStoredName(header.FolderName.Text())) {
        return TCheck::Fail(DialogText::InvalidStorageFile);
    }
    // For example, "/data/SR" with a stored name "x" gives "/data/SR/x".
    const std::string storagePath = JoinPath(storeRoom, header.StorageFileName.Text());
    // Both the source path and the resulting storage path must fit. fits is reassigned by the
    // second check, so the failure returned is the one that failed.
    if (TCheck fits = CheckRequestPath(path); !fits.Ok || !(fits = CheckRequestPath(storagePath)).Ok) {
        return fits;
    }
    request = TImportRequest{};
    request.FolderName.Assign(header.FolderName.Text());
    request.SourcePath.Assign(path);
    request.StoragePath.Assign(storagePath);
    // The source file is kept, since DeleteSource is false. lockMode is 0 to 2, as checked above.
    request.DeleteSource = false;
    lockMode = header.LockMode;
    return TCheck::Pass();
}

TCheck CheckImportCredentials(const THeaderReader& read, const std::string& file, const std::string& userId,
                              const std::string& password) {
    THeaderCopy copy;
    TStorageHeader& header = copy.Header;
    if (!read(file, header)) {
        return TCheck::Fail(DialogText::InvalidStorageFile);
    }
    std::string user = TrimText(userId);
    std::string pw = TrimText(password);
    // The typed values are trimmed here, but the stored fields are compared exactly as stored.
    const bool same = SameField(header.UserID, user) && SameField(header.Password, pw);
    WipeString(user);
    WipeString(pw);
    return same ? TCheck::Pass() : TCheck::Fail(DialogText::ImportMismatch);
}

TCheck CheckImportSmartKey(const THeaderReader& read, const std::string& file, const std::string& smartId) {
    THeaderCopy copy;
    TStorageHeader& header = copy.Header;
    if (!read(file, header)) {
        return TCheck::Fail(DialogText::InvalidStorageFile);
    }
    // The stored smart ID, untrimmed, is compared with plain == against the given ID after
    // TrimControl.
    return header.SmartID.Text() == TrimControl(smartId) ? TCheck::Pass()
                                                         : TCheck::Fail(DialogText::ImportInvalidSmartKey);
}

TCheck CheckRecoveryEnabled(std::int32_t lockMode, const std::string& folderName) {
    // Only lock mode 1 has a security ID to recover with. The folder name is appended to the
    // message.
    if (lockMode != 1) {
        return TCheck::Fail(DialogText::RecoveryNotEnabled + folderName);
    }
    return TCheck::Pass();
}

TCheck CheckRecovery(const THeaderReader& read, const std::string& storagePath, const std::string& securityId,
                     std::string& userId, std::string& password) {
    // Blank input fails before the file is read.
    std::string typed = TrimText(securityId);
    if (typed.empty()) {
        return TCheck::Fail(std::string("Security ID: ") + DialogText::CannotBeEmpty);
    }
    THeaderCopy copy;
    TStorageHeader& header = copy.Header;
    if (!read(storagePath, header)) {
        WipeString(typed);
        return TCheck::Fail(DialogText::CannotValidate);
    }
    const bool same =
        SameField(header.SecurityID, typed) && !SameField(header.SecurityID, ProductConfig::NoSecurityIdMarker);
    WipeString(typed);
    if (!same) {
        return TCheck::Fail(DialogText::InvalidSecurityId);
    }
    // On success the stored credentials are handed out through userId and password. These outputs
    // are not wiped here.
    userId = header.UserID.Text();
    password = header.Password.Text();
    return TCheck::Pass();
}

TCheck CheckAdminPassword(const TSettingsRecord& settings, const std::string& typed) {
    std::string stored = settings.AdminPassword.Text();
    // The typed text is compared untrimmed, byte for byte.
    const bool same = SameText(stored, typed);
    WipeString(stored);
    return same ? TCheck::Pass() : TCheck::Fail(DialogText::InvalidCredentials);
}

TCheck CheckCurrentPassword(const std::string& stored, const std::string& typed) {
    return SameText(stored, typed) ? TCheck::Pass() : TCheck::Fail(DialogText::InvalidPassword);
}

TCheck CheckNewPassword(const std::string& password, const std::string& confirm) {
    // SameText comes first, then both must be non-blank after trimming. One message covers every
    // case, so "ab" against "ab " fails as a mismatch.
    if (!SameText(password, confirm) || TrimText(password).empty() || TrimText(confirm).empty()) {
        return TCheck::Fail(DialogText::PasswordInvalidMismatch);
    }
    return TCheck::Pass();
}

TCheck CheckStoreRoom(const TFolderQueries& q, const std::string& path) {
    // Each step has its own message, and the first failing one is returned. A mount root is
    // refused as a Store Room.
    if (TrimControl(path).empty()) {
        return TCheck::Fail(DialogText::StoreRoomEmpty);
    }
    if (q.IsSystemFolder(path)) {
        return TCheck::Fail(DialogText::SystemFolderStorage);
    }
    if (!q.CanRead(path)) {
        return TCheck::Fail(DialogText::NoAccessStorage);
    }
    if (q.IsMountRoot(path)) {
        return TCheck::Fail(DialogText::DriveRootStorage);
    }
    if (!q.IsDirectoryPath(path)) {
        return TCheck::Fail(DialogText::StoreRoomNotFolder);
    }
    return TCheck::Pass();
}

const std::vector<std::string>& HotkeyKeyNames() {
    // Built once, on the first call: 10 digits, then 26 letters, then F1 to F12, 48 names in all.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (char c = '0'; c <= '9'; ++c) {
            list.emplace_back(1, c);
        }
        for (char c = 'A'; c <= 'Z'; ++c) {
            list.emplace_back(1, c);
        }
        for (int f = 1; f <= 12; ++f) {
            list.push_back("F" + std::to_string(f));
        }
        return list;
    }();
    return names;
}

TCheck ParseHotkey(const std::string& text, bool& ctrl, bool& alt, std::string& key) {
    ctrl = false;
    alt = false;
    key.clear();
    // Splits on every '+'. "ctrl+alt+F5" gives "ctrl", "alt", "F5". "ctrl+" leaves an empty last
    // part, which is no key name, so it fails.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = text.find('+', start);
        parts.push_back(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos) {
            break;
        }
        start = plus + 1;
    }
    auto upper = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return s;
    };
    // Every part but the last must be CTRL or ALT, in any case, and each may appear at most once.
    // "Ctrl+Ctrl+A" fails.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string mod = upper(parts[i]);
        if (mod == "CTRL" && !ctrl) {
            ctrl = true;
        } else if (mod == "ALT" && !alt) {
            alt = true;
        } else {
            return TCheck::Fail(DialogText::UnknownKeyName);
        }
    }
    // The key is returned in upper case, so "alt+f5" gives alt and "F5". "A" alone passes with
    // neither modifier.
    const std::string name = upper(parts.back());
    const auto& names = HotkeyKeyNames();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        ctrl = alt = false;
        return TCheck::Fail(DialogText::UnknownKeyName);
    }
    key = name;
    return TCheck::Pass();
}

TCheck ParseDropZoneTime(const std::string& text, std::int32_t& seconds) {
    // The window's box takes digits only, and the value has to fit a signed 32-bit number.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return TCheck::Fail(DialogText::DropZoneTimeInvalid);
    }
    std::int32_t value = 0;
    // "30" gives 30. "2147483648" is all digits but out of range, so from_chars fails. "-5" and "
    // 5" already fail the digit check above.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return TCheck::Fail(DialogText::DropZoneTimeInvalid);
    }
    seconds = value;
    return TCheck::Pass();
}

bool ParseSwitch(const std::string& text, bool& on) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Case is ignored, so "ON" and "Yes" count. Any other text returns false and leaves on
    // untouched.
    if (lower == "on" || lower == "yes" || lower == "true" || lower == "1") {
        on = true;
        return true;
    }
    if (lower == "off" || lower == "no" || lower == "false" || lower == "0") {
        on = false;
        return true;
    }
    return false;
}

// Turning recovery on clears smart protection, so both are never on together. Turning it off
// leaves smart protection as it was.
void SetPasswordRecovery(TSettingsRecord& settings, bool on) {
    settings.PasswordRecovery = on ? 1 : 0;
    if (on) {
        settings.SmartProtection = 0;
    }
}

// Turning smart protection on clears password recovery. Turning it off leaves recovery as it was.
void SetSmartProtection(TSettingsRecord& settings, bool on) {
    settings.SmartProtection = on ? 1 : 0;
    if (on) {
        settings.PasswordRecovery = 0;
    }
}
