// Drives and Smart Keys: which mounted removable media can serve as a Smart Key, the volume serial
// and Smart-ID of a medium, and the identity of the disk that holds the system.
// Everything that reads /proc or /sys has an inner form that takes its root, for fixture trees.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Appends the mount points of all mounted removable media (USB, card readers, optical), in the
// order of the mount table; the list is not cleared first.
void ListSmartKeyDrives(std::vector<std::string>& list);

// True when root is the mount point of a mounted file system that answers (a medium is present).
bool IsDriveReady(const std::string& root);

// The 32-bit volume serial of the file system holding root as 8 upper-case hex digits, as Windows
// reports it for FAT, exFAT and NTFS; for other file systems with a UUID its first 8 hex digits;
// "00000000" when unknown. An empty root means the current folder's file system.
std::string VolumeSerialText(const std::string& root);

// Lower-case MD5 hex of VolumeSerialText(root): the Smart-ID of the medium.
std::string ComputeSmartId(const std::string& root);

struct TDiskQuery {
    std::int32_t DriveNumber = 0;
    std::string DevicePath, BusTypeName, VendorId, ProductId, ProductRevision, SerialNumber;
    std::int32_t LastError = 0; // errno of the failed step; 0 on success
    bool HasSerialNumber = false;
    std::string IdentityText, IdentityDigest;
};

// Identity of physical disk driveNumber: 0 is the disk that holds "/", 1.. the other disks in name order.
TDiskQuery QueryPhysicalDrive(std::int32_t driveNumber);

// ---- Inner forms and pure rules ---------------------------------------------------------------

inline constexpr char UnknownVolumeSerial[] = "00000000";

// One line of a mountinfo table.
struct TMountEntry {
    unsigned Major = 0, Minor = 0;
    std::string Root, MountPoint, FsType, Source;
};
// Parses mountinfo text; octal escapes such as \040 in paths are decoded.
std::vector<TMountEntry> ParseMountInfo(const std::string& text);
// Reads a whole (proc) file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// What the disk behind a block device is, from sysfs under sysRoot (usually "/sys").
struct TBlockDeviceClass {
    bool Found = false;
    std::string DiskName;      // e.g. "sdb", "nvme0n1", "mmcblk0"
    std::string CanonicalPath; // of the disk's sysfs folder
    bool Removable = false;    // the disk may serve as a Smart Key
};
TBlockDeviceClass ClassifyBlockDevice(const std::string& sysRoot, unsigned major, unsigned minor);

// ListSmartKeyDrives on a given mount table and sysfs tree. Entries of one device appear once,
// preferring the one that mounts the file system's root.
void ListSmartKeyDrivesIn(const std::string& mountInfoText, const std::string& sysRoot, std::vector<std::string>& list);

// IsDriveReady against a given mount table (root with or without trailing separators).
bool IsDriveReadyIn(const std::string& root, const std::string& mountInfoText);

// The mount-table entry whose mount point holds path (the last one when mounts are stacked).
std::optional<TMountEntry> FindMountOf(const std::string& canonicalPath, const std::vector<TMountEntry>& mounts);

// The 8-digit serial text from a file-system type and UUID as libblkid and udev spell them.
std::optional<std::string> SerialTextFromUuid(const std::string& fsType, const std::string& uuid);

// Probes a block device or image file with libblkid; nullopt when no file system or no serial.
std::optional<std::string> VolumeSerialOfDevice(const std::string& deviceOrImage);

// Lower-case MD5 hex of the 8 characters of serialText.
std::string SmartIdOfSerial(const std::string& serialText);

// Bus names by the storage descriptor's bus type value; values without a name in the table give "".
std::string BusTypeNameOf(std::int32_t busType);
// Names for buses that the table lacks.
inline constexpr char BusNameNvme[] = "NVMe";
inline constexpr char BusNameVirtio[] = "VirtIO";
inline constexpr char BusNameMmc[] = "MMC";

// Removes leading and trailing characters with codes up to 32.
std::string TrimDescriptorText(const std::string& text);
// The serial-number rule of the storage descriptor: up to 20 characters trimmed; longer texts read as
// hex pairs into 20 bytes, swapped pairwise before the first zero byte, then trimmed.
std::string DecodeDiskSerial(const std::string& serialText);
// Fills IdentityText and IdentityDigest from the other fields (only when LastError is 0).
void BuildDiskIdentity(TDiskQuery& query);

// The query on a sysfs tree: the disk behind block device major:minor (a partition gives its disk).
TDiskQuery QueryDiskIn(const std::string& sysRoot, unsigned major, unsigned minor, std::int32_t driveNumber);
// QueryPhysicalDrive on a sysfs tree, with the device number of the system's root file system.
TDiskQuery QueryPhysicalDriveIn(const std::string& sysRoot, unsigned rootMajor, unsigned rootMinor,
                                std::int32_t driveNumber);

// Calls back whenever a file system is mounted or unmounted in this process's mount namespace.
// Either Start() a thread of its own that calls the callback there, or watch NotifyHandle() for
// exceptional readiness (POLLPRI) in an event loop and call Acknowledge() when it fires.
class TDeviceChangeWatcher {
public:
    explicit TDeviceChangeWatcher(std::function<void()> callback, std::string mountInfoPath = "/proc/self/mountinfo");
    ~TDeviceChangeWatcher();
    TDeviceChangeWatcher(const TDeviceChangeWatcher&) = delete;
    TDeviceChangeWatcher& operator=(const TDeviceChangeWatcher&) = delete;

    [[nodiscard]] bool Start(); // false when the table cannot be opened or the thread not started
    void Stop();                // joins the thread; the callback is not called afterwards
    int NotifyHandle() const;   // -1 when not open
    void Acknowledge();         // re-reads the table so the next change is reported, then calls back

private:
    struct TImpl;
    TImpl* Impl;
};
