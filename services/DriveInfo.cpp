// The pure drive rules: the mount table, serial texts and Smart-IDs, bus names, the serial-number
// decoding of storage descriptors and the disk identity text.
#include "DriveInfo.h"

#include "RecordCipher.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Mount tables escape space, tab, newline and backslash as three octal digits.
std::string UnescapeOctal(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash needs three more characters to start an escape, and a first digit of at most
        // 3 keeps the value within one byte: "\040" gives (0<<6)|(4<<3)|0 = 32, a space. Any other
        // backslash is copied as it is.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>(((a - '0') << 6) | ((b - '0') << 3) | (c - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Returns -1 for a non-hex character, which DecodeDiskSerial takes as the end of the hex data.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// A file that cannot be read and an empty file both give the empty text.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<TMountEntry> ParseMountInfo(const std::string& text) {
    std::vector<TMountEntry> mounts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devnum, root, mountPoint, options, field;
        // The first six fields are mount id, parent id, major:minor, root, mount point and
        // options; a line with fewer than six fields is skipped.
        if (!(fields >> id >> parent >> devnum >> root >> mountPoint >> options)) continue;
        // Optional fields end at a lone "-".
        bool separator = false;
        // Optional fields are skipped up to the lone "-"; a line without that separator is
        // dropped.
        while (fields >> field)
            if (field == "-") {
                separator = true;
                break;
            }
        if (!separator) continue;
        TMountEntry entry;
        // The file-system type and source follow the separator; if they are missing they stay
        // empty and the line is still kept.
        fields >> entry.FsType >> entry.Source;
        // A device number that is not two unsigned numbers joined by a colon drops the line.
        if (std::sscanf(devnum.c_str(), "%u:%u", &entry.Major, &entry.Minor) != 2) continue;
        entry.Root = UnescapeOctal(root);
        entry.MountPoint = UnescapeOctal(mountPoint);
        entry.FsType = UnescapeOctal(entry.FsType);
        entry.Source = UnescapeOctal(entry.Source);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

namespace {
std::string NormalMountPath(const std::string& path) {
    if (path.empty()) return "";
    // Brings the path to the form of the table's mount points: "/media/u/KEY/" and
    // "/media/u/./KEY" both become "/media/u/KEY", and "/" stays "/".
    std::string text = fs::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}
} // namespace

bool IsDriveReadyIn(const std::string& root, const std::string& mountInfoText) {
    const std::string wanted = NormalMountPath(root);
    if (wanted.empty()) return false;
    // Only an exact mount point counts; a folder below a mount point is not ready by this rule.
    for (const TMountEntry& entry : ParseMountInfo(mountInfoText))
        if (entry.MountPoint == wanted) return true;
    return false;
}

std::optional<TMountEntry> FindMountOf(const std::string& canonicalPath, const std::vector<TMountEntry>& mounts) {
    std::optional<TMountEntry> best;
    std::size_t bestLength = 0;
    for (const TMountEntry& entry : mounts) {
        const std::string& mp = entry.MountPoint;
        // The root mount holds every path, and a prefix counts only when a separator follows it,
        // so "/mnt/a" does not hold "/mnt/ab".
        const bool inside = canonicalPath == mp || mp == "/" ||
                            (canonicalPath.size() > mp.size() && canonicalPath.compare(0, mp.size(), mp) == 0 &&
                             canonicalPath[mp.size()] == '/');
        if (!inside) continue;
        // The longest mount point wins; of equal ones, the later mount hides the earlier.
        if (!best || mp.size() >= bestLength) {
            best = entry;
            bestLength = mp.size();
        }
    }
    return best;
}

std::optional<std::string> SerialTextFromUuid(const std::string& fsType, const std::string& uuid) {
    std::string digits;
    // Dashes are dropped; any other non-hex character means there is no serial.
    for (char c : uuid) {
        if (c == '-') continue;
        if (!IsHexDigit(c)) return std::nullopt;
        digits += c;
    }
    digits = Upper(digits);
    // For FAT and exFAT the serial is the whole UUID: "1a2b-3c4d" gives "1A2B3C4D", and any length
    // other than 8 digits gives nothing.
    if (fsType == "vfat" || fsType == "msdos" || fsType == "exfat") {
        if (digits.size() != 8) return std::nullopt;
        return digits;
    }
    // NTFS prints its 64-bit serial as one number; Windows shows the low half, the last 8 digits.
    const bool ntfsLike = fsType == "ntfs" || fsType == "ntfs3" || fsType == "fuseblk" ||
                          (fsType.empty() && uuid.size() == 16 && digits.size() == 16);
    if (ntfsLike && digits.size() == 16) return digits.substr(8);
    // An NTFS UUID that does not have 16 digits gives nothing instead of falling through to the
    // prefix rule.
    if (fsType == "ntfs" || fsType == "ntfs3") return std::nullopt;
    // Other file systems take their first 8 digits, so an ext4 UUID starting "3f2e1d0c-" gives
    // "3F2E1D0C"; fewer than 8 digits gives nothing.
    if (digits.size() < 8) return std::nullopt;
    return digits.substr(0, 8);
}

std::string SmartIdOfSerial(const std::string& serialText) {
    std::string hex;
    // The empty text marks a digest that could not be computed.
    if (!Md5HexDigest(serialText, hex)) return "";
    return hex;
}

std::string BusTypeNameOf(std::int32_t busType) {
    static const char* const names[] = {"Unknown", "SCSI", "ATAPI", "ATA", "I394", "SSA",     "FIBRE",
                                        "USB",     "RAID", "ISCSI", "SAS", "SATA", "Reserved"};
    // The value indexes the 13-entry table: 7 gives "USB" and 11 gives "SATA", while negative
    // values and values of 13 or more give the empty text.
    if (busType < 0 || busType >= static_cast<std::int32_t>(std::size(names))) return "";
    return names[busType];
}

std::string TrimDescriptorText(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    // Bytes are compared unsigned, so bytes from 128 upward, such as UTF-8, are kept.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.substr(begin, end - begin);
}

std::string DecodeDiskSerial(const std::string& serialText) {
    // A text of up to 20 characters is used as written and only trimmed.
    if (serialText.size() <= 20) return TrimDescriptorText(serialText);
    std::array<unsigned char, 21> bytes{}; // one spare zero, so an odd count can swap with it
    const std::size_t limit = std::min<std::size_t>(serialText.size(), 40);
    // A longer text is read as hex pairs, at most 40 characters into 20 bytes; the first pair with
    // a non-hex character ends the read and leaves the remaining bytes zero.
    for (std::size_t i = 0; i + 1 < limit; i += 2) {
        const int high = HexValue(serialText[i]), low = HexValue(serialText[i + 1]);
        if (high < 0 || low < 0) break;
        bytes[i / 2] = static_cast<unsigned char>((high << 4) | low);
    }
    std::size_t count = 0;
    while (count < 20 && bytes[count] != 0)
        ++count;
    // With an odd count the last byte swaps with the zero after it and falls behind the
    // terminator. "4241444320202020202020" decodes to "BADC" plus seven spaces; swapping gives
    // "ABCD", six spaces, a zero and a space, and the output stops at that zero and trims to
    // "ABCD".
    for (std::size_t i = 0; i < count; i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    std::string text;
    for (std::size_t i = 0; i < 20 && bytes[i] != 0; ++i)
        text += static_cast<char>(bytes[i]);
    return TrimDescriptorText(text);
}

void BuildDiskIdentity(TDiskQuery& query) {
    query.IdentityText.clear();
    query.IdentityDigest.clear();
    // Both texts are cleared first, so a failed query leaves them empty instead of holding an
    // older identity.
    if (query.LastError != 0) return;
    query.IdentityText = query.DevicePath + "@" + query.VendorId + "@" + query.ProductId + "@" + query.ProductRevision +
                         "@" + query.SerialNumber + "@" + query.BusTypeName;
    // The digest is the SHA-256 hex of that text; when it cannot be computed only the digest is
    // cleared and the text stays.
    if (!Sha256HexDigest(query.IdentityText, query.IdentityDigest)) query.IdentityDigest.clear();
}
