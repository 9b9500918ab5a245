// The operating-system side of drives and Smart Keys on Linux: the mount table, sysfs, the udev
// database and libblkid.
#include "DriveInfo.h"

#include "FolderRules.h"

#include <algorithm>
#include <blkid/blkid.h>
#include <cerrno>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef QM_HAVE_UDEV
#include <libudev.h>
#endif

namespace fs = std::filesystem;

namespace {

// rfind starting at position 0 can only match at the very start, so this is a prefix test.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}
bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// A sysfs attribute without its final newline; nullopt when it does not exist.
std::optional<std::string> ReadAttribute(const fs::path& path) {
    // A missing attribute gives nullopt; an existing but empty one gives an empty string. Trailing
    // newlines and NULs are stripped, e.g. "1\n" becomes "1".
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::string text = ReadWholeFile(path.string());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    return text;
}

std::string AttributeText(const fs::path& path) {
    return TrimDescriptorText(ReadAttribute(path).value_or(""));
}

// The name of a device under /sys/dev/block, e.g. major 8, minor 1 gives "8:1".
std::string DevnumName(unsigned major, unsigned minor) {
    return std::to_string(major) + ":" + std::to_string(minor);
}

// The sysfs folder of the whole disk behind a block device: a partition gives its parent, a
// device-mapper device the disk under its first slave.
std::optional<fs::path> DiskFolderOf(const fs::path& blockFolder, int depth = 0) {
    // canonical resolves the /sys/dev/block link to the device's real folder; a "partition" file
    // marks a partition, whose parent is the whole disk. For dm- and md devices the first slave in
    // sorted order is followed recursively, up to depth 8, after which nullopt is returned. A dm
    // or md device without slaves is returned itself. Example: 8:1 resolves to .../block/sda/sda1,
    // which has a partition file, giving .../block/sda.
    std::error_code ec;
    fs::path folder = fs::canonical(blockFolder, ec);
    if (ec || depth > 8) return std::nullopt;
    if (fs::exists(folder / "partition", ec)) folder = folder.parent_path();
    const std::string name = folder.filename().string();
    if (StartsWith(name, "dm-") || StartsWith(name, "md")) {
        std::vector<fs::path> slaves;
        for (const auto& entry : fs::directory_iterator(folder / "slaves", ec))
            slaves.push_back(entry.path());
        std::sort(slaves.begin(), slaves.end());
        if (!slaves.empty()) return DiskFolderOf(slaves.front(), depth + 1);
    }
    return folder;
}

// Loop, zram and ram devices and anything under the virtual devices tree are never treated as real
// disks.
bool IsIgnoredDisk(const std::string& name, const std::string& canonical) {
    return StartsWith(name, "loop") || StartsWith(name, "zram") || StartsWith(name, "ram") ||
           Contains(canonical, "/devices/virtual/");
}

} // namespace

// Found is set as soon as a disk folder resolves; ignored disks return before Removable is
// decided. Otherwise a disk is removable when its removable attribute reads "1", when it sits
// under a USB path, or when its name starts with mmcblk or sr.
TBlockDeviceClass ClassifyBlockDevice(const std::string& sysRoot, unsigned major, unsigned minor) {
    TBlockDeviceClass result;
    const auto disk = DiskFolderOf(fs::path(sysRoot) / "dev" / "block" / DevnumName(major, minor));
    if (!disk) return result;
    result.Found = true;
    result.DiskName = disk->filename().string();
    result.CanonicalPath = disk->string();
    if (IsIgnoredDisk(result.DiskName, result.CanonicalPath)) return result;
    result.Removable = ReadAttribute(*disk / "removable").value_or("0") == "1" ||
                       Contains(result.CanonicalPath, "/usb") || StartsWith(result.DiskName, "mmcblk") ||
                       StartsWith(result.DiskName, "sr");
    return result;
}

// Major 0 entries are anonymous file systems with no block device and are skipped. removableOf
// caches the classification per device number, so each device is classified once however often it
// is mounted. The results are appended to list, which is not cleared first.
void ListSmartKeyDrivesIn(const std::string& mountInfoText, const std::string& sysRoot,
                          std::vector<std::string>& list) {
    struct TChoice {
        std::string MountPoint;
        bool WholeFileSystem;
    };
    std::vector<std::pair<std::string, TChoice>> chosen; // by device, in mount-table order
    std::map<std::string, bool> removableOf;
    for (const TMountEntry& entry : ParseMountInfo(mountInfoText)) {
        if (entry.Major == 0) continue;
        const std::string devnum = DevnumName(entry.Major, entry.Minor);
        auto known = removableOf.find(devnum);
        if (known == removableOf.end())
            known = removableOf.emplace(devnum, ClassifyBlockDevice(sysRoot, entry.Major, entry.Minor).Removable).first;
        if (!known->second) continue;
        // A bind mount shows one device twice: keep one entry, the one that mounts the file system's root.
        auto same = std::find_if(chosen.begin(), chosen.end(), [&](const auto& c) { return c.first == devnum; });
        if (same == chosen.end()) {
            chosen.push_back({devnum, {entry.MountPoint, entry.Root == "/"}});
        } else if (!same->second.WholeFileSystem && entry.Root == "/") {
            same->second = {entry.MountPoint, true};
        }
    }
    for (const auto& c : chosen)
        list.push_back(c.second.MountPoint);
}

void ListSmartKeyDrives(std::vector<std::string>& list) {
    ListSmartKeyDrivesIn(ReadWholeFile("/proc/self/mountinfo"), "/sys", list);
}

// An empty canonical form fails at once; after the mount-table check, statvfs must still succeed,
// so a mount whose file system does not answer is not ready.
bool IsDriveReady(const std::string& root) {
    const std::string canonical = CanonicalPath(root);
    if (canonical.empty() || !IsDriveReadyIn(canonical, ReadWholeFile("/proc/self/mountinfo"))) return false;
    struct statvfs s {};
    return ::statvfs(canonical.c_str(), &s) == 0;
}

// ---- Volume serials ----------------------------------------------------------------------------

std::optional<std::string> VolumeSerialOfDevice(const std::string& deviceOrImage) {
    // libblkid opens the device itself, so this needs read access to it. blkid_do_safeprobe
    // returns 0 only for an unambiguous single result; without both TYPE and UUID the serial stays
    // empty. The probe is freed on every path once created.
    blkid_probe probe = blkid_new_probe_from_filename(deviceOrImage.c_str());
    if (!probe) return std::nullopt;
    // exFAT images also look like a partition table; only the file system matters here.
    blkid_probe_enable_partitions(probe, 0);
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_UUID);
    std::optional<std::string> serial;
    const char* type = nullptr;
    const char* uuid = nullptr;
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "TYPE", &type, nullptr) == 0 &&
        blkid_probe_lookup_value(probe, "UUID", &uuid, nullptr) == 0)
        serial = SerialTextFromUuid(type, uuid);
    blkid_free_probe(probe);
    return serial;
}

namespace {

#ifdef QM_HAVE_UDEV
// The udev database answers without opening the device, so it works for ordinary users.
std::optional<std::string> SerialFromUdev(dev_t device) {
    // The context and the device are both released before returning, whether or not the properties
    // were found.
    udev* context = udev_new();
    if (!context) return std::nullopt;
    std::optional<std::string> serial;
    if (udev_device* d = udev_device_new_from_devnum(context, 'b', device)) {
        const char* type = udev_device_get_property_value(d, "ID_FS_TYPE");
        const char* uuid = udev_device_get_property_value(d, "ID_FS_UUID");
        if (type && uuid) serial = SerialTextFromUuid(type, uuid);
        udev_device_unref(d);
    }
    udev_unref(context);
    return serial;
}
#endif

// The links udev keeps by UUID name the same strings; the type is inferred from their shape.
std::optional<std::string> SerialFromUuidLinks(dev_t device) {
    // stat follows each by-uuid link to its device node, and st_rdev is matched against the
    // device; the first match wins. An unreadable or missing directory leaves the loop empty.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev/disk/by-uuid", ec)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device)
            return SerialTextFromUuid("", entry.path().filename().string());
    }
    return std::nullopt;
}

// The kernel's DEVNAME gives the node name under /dev. When it is the last line without a newline,
// find returns npos and substr takes the rest. A name containing ".." is rejected so the probe
// stays under /dev.
std::optional<std::string> SerialFromDeviceNode(dev_t device) {
    const std::string uevent =
        ReadWholeFile("/sys/dev/block/" + DevnumName(::major(device), ::minor(device)) + "/uevent");
    std::string::size_type at = uevent.find("DEVNAME=");
    if (at == std::string::npos) return std::nullopt;
    at += 8;
    const std::string name = uevent.substr(at, uevent.find('\n', at) - at);
    if (name.empty() || Contains(name, "..")) return std::nullopt;
    return VolumeSerialOfDevice("/dev/" + name);
}

} // namespace

// An empty root means the current directory. The mount holding the canonical path supplies the
// device; the sources are then tried in order: udev, the by-uuid links, and a direct probe of the
// device node. UnknownVolumeSerial is returned when all of them fail.
std::string VolumeSerialText(const std::string& root) {
    std::string path = root;
    if (path.empty()) {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return UnknownVolumeSerial;
        path = cwd;
    }
    const std::string canonical = CanonicalPath(path);
    const auto mount = FindMountOf(canonical, ParseMountInfo(ReadWholeFile("/proc/self/mountinfo")));
    if (!mount) return UnknownVolumeSerial;
    dev_t device = ::makedev(mount->Major, mount->Minor);
    if (mount->Major == 0) {
        // Some file systems (btrfs, fuse) show an anonymous number; the source may still be the device.
        struct stat st {};
        if (::stat(mount->Source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return UnknownVolumeSerial;
        device = st.st_rdev;
    }
    std::optional<std::string> serial;
#ifdef QM_HAVE_UDEV
    serial = SerialFromUdev(device);
#endif
    if (!serial) serial = SerialFromUuidLinks(device);
    if (!serial) serial = SerialFromDeviceNode(device);
    return serial.value_or(UnknownVolumeSerial);
}

std::string ComputeSmartId(const std::string& root) {
    return SmartIdOfSerial(VolumeSerialText(root));
}

// ---- Disk identity -----------------------------------------------------------------------------

namespace {

// Order matters: the USB test comes first, so a USB stick named sda gets the USB name, not the one
// sd devices get further down. sd and sr disks are told apart by SAS or session components in
// their path; otherwise they take the plain default.
std::string BusNameOfDisk(const std::string& name, const std::string& canonical) {
    if (Contains(canonical, "/usb")) return BusTypeNameOf(7);
    if (StartsWith(name, "nvme")) return BusNameNvme;
    if (StartsWith(name, "vd")) return BusNameVirtio;
    if (StartsWith(name, "mmcblk")) return BusNameMmc;
    if (Contains(canonical, "/ata")) return BusTypeNameOf(11);
    if (Contains(canonical, "/firewire")) return BusTypeNameOf(4);
    if (StartsWith(name, "sd") || StartsWith(name, "sr")) {
        if (Contains(canonical, "/end_device-") || Contains(canonical, "/sas_")) return BusTypeNameOf(10);
        if (Contains(canonical, "/session")) return BusTypeNameOf(9);
        return BusTypeNameOf(1);
    }
    return BusTypeNameOf(0);
}

// Unit serial number page: 4 header bytes, then the serial, its length in byte 3.
std::optional<std::string> SerialFromVpdPage(const fs::path& file) {
    // Example: bytes 00 80 00 08 followed by eight serial bytes give a length of 8. The length is
    // clamped to what was read, since ReadAttribute may have stripped trailing NULs.
    const auto page = ReadAttribute(file);
    if (!page || page->size() < 4) return std::nullopt;
    const std::size_t length = static_cast<unsigned char>((*page)[3]);
    return page->substr(4, std::min(length, page->size() - 4));
}

// A USB disk's serial sits on the USB device, an ancestor of the disk's folder.
std::optional<std::string> SerialFromUsbDevice(const fs::path& disk) {
    // Walks up from the disk's parent; the first ancestor with idVendor is the USB device, and its
    // serial attribute is returned, or nullopt when that attribute is missing. The loop stops at
    // the root, whose parent is itself.
    std::error_code ec;
    for (fs::path p = disk.parent_path(); p.has_relative_path() && p != p.parent_path(); p = p.parent_path())
        if (fs::exists(p / "idVendor", ec)) return ReadAttribute(p / "serial");
    return std::nullopt;
}

// Which attributes are read depends on the name family. For other disks, the VPD page is tried
// first, then the USB device, then the disk's own serial. HasSerialNumber tells a missing serial
// from an empty one, and DecodeDiskSerial is applied only when a serial exists.
void FillFromDiskFolder(TDiskQuery& query, const fs::path& disk) {
    const std::string name = disk.filename().string();
    const std::string canonical = disk.string();
    const fs::path device = disk / "device";
    query.DevicePath = "/dev/" + name;
    query.BusTypeName = BusNameOfDisk(name, canonical);
    std::optional<std::string> serial;
    if (StartsWith(name, "nvme")) {
        query.ProductId = AttributeText(device / "model");
        query.ProductRevision = AttributeText(device / "firmware_rev");
        serial = ReadAttribute(device / "serial");
    } else if (StartsWith(name, "vd")) {
        query.VendorId = AttributeText(device / "vendor");
        serial = ReadAttribute(disk / "serial");
    } else if (StartsWith(name, "mmcblk")) {
        query.VendorId = AttributeText(device / "manfid");
        query.ProductId = AttributeText(device / "name");
        query.ProductRevision = AttributeText(device / "fwrev");
        serial = ReadAttribute(device / "serial");
    } else {
        query.VendorId = AttributeText(device / "vendor");
        query.ProductId = AttributeText(device / "model");
        query.ProductRevision = AttributeText(device / "rev");
        serial = SerialFromVpdPage(device / "vpd_pg80");
        if (!serial && Contains(canonical, "/usb")) serial = SerialFromUsbDevice(disk);
        if (!serial) serial = ReadAttribute(disk / "serial");
    }
    query.HasSerialNumber = serial.has_value();
    query.SerialNumber = serial ? DecodeDiskSerial(*serial) : std::string();
}

// Disks that can hold the system, in name order: no virtual, loop, optical or USB devices.
std::vector<fs::path> SystemDiskCandidates(const std::string& sysRoot) {
    // Entries whose canonical form fails are skipped. The rest are sorted by name, e.g. nvme0n1
    // before sda before sdb, which fixes the drive numbers QueryPhysicalDriveIn hands out.
    std::vector<fs::path> disks;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(sysRoot) / "block", ec)) {
        const fs::path folder = fs::canonical(entry.path(), ec);
        if (ec) continue;
        const std::string name = folder.filename().string();
        if (IsIgnoredDisk(name, folder.string()) || StartsWith(name, "sr") || StartsWith(name, "dm-") ||
            StartsWith(name, "md") || Contains(folder.string(), "/usb"))
            continue;
        disks.push_back(folder);
    }
    std::sort(disks.begin(), disks.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return disks;
}

} // namespace

// LastError is ENODEV when the device number does not lead to a disk folder; otherwise the fields
// are filled and BuildDiskIdentity runs on them.
TDiskQuery QueryDiskIn(const std::string& sysRoot, unsigned major, unsigned minor, std::int32_t driveNumber) {
    TDiskQuery query;
    query.DriveNumber = driveNumber;
    const auto disk = DiskFolderOf(fs::path(sysRoot) / "dev" / "block" / DevnumName(major, minor));
    if (!disk) {
        query.LastError = ENODEV;
        return query;
    }
    FillFromDiskFolder(query, *disk);
    BuildDiskIdentity(query);
    return query;
}

TDiskQuery QueryPhysicalDriveIn(const std::string& sysRoot, unsigned rootMajor, unsigned rootMinor,
                                std::int32_t driveNumber) {
    // Drive 0 is the disk holding the root; when that cannot be resolved or is an ignored disk,
    // the first candidate stands in. A positive number indexes the candidates with the root disk
    // removed. Both sides are canonical paths, so they compare equal. Example: candidates nvme0n1,
    // sda, sdb with the root on sda give 0 → sda, 1 → nvme0n1, 2 → sdb, and 3 → ENODEV. Negative
    // numbers also give ENODEV.
    TDiskQuery query;
    query.DriveNumber = driveNumber;
    std::optional<fs::path> rootDisk;
    if (rootMajor != 0) {
        rootDisk = DiskFolderOf(fs::path(sysRoot) / "dev" / "block" / DevnumName(rootMajor, rootMinor));
        if (rootDisk && IsIgnoredDisk(rootDisk->filename().string(), rootDisk->string())) rootDisk.reset();
    }
    std::vector<fs::path> candidates = SystemDiskCandidates(sysRoot);
    if (!rootDisk && !candidates.empty()) rootDisk = candidates.front();
    std::optional<fs::path> chosen;
    if (driveNumber == 0) {
        chosen = rootDisk;
    } else if (driveNumber > 0) {
        std::erase_if(candidates, [&](const fs::path& p) { return rootDisk && p == *rootDisk; });
        if (static_cast<std::size_t>(driveNumber) <= candidates.size()) chosen = candidates[driveNumber - 1];
    }
    if (!chosen) {
        query.LastError = ENODEV;
        return query;
    }
    FillFromDiskFolder(query, *chosen);
    BuildDiskIdentity(query);
    return query;
}

// The root's st_dev gives the device numbers. When both that and the mount source fail, major
// stays 0 and QueryPhysicalDriveIn falls back to the first candidate.
TDiskQuery QueryPhysicalDrive(std::int32_t driveNumber) {
    unsigned major = 0, minor = 0;
    struct stat st {};
    if (::stat("/", &st) == 0) {
        major = ::major(st.st_dev);
        minor = ::minor(st.st_dev);
    }
    if (major == 0) {
        // btrfs and overlay roots show an anonymous number; the mount's source may name the device.
        const auto mount = FindMountOf("/", ParseMountInfo(ReadWholeFile("/proc/self/mountinfo")));
        struct stat source {};
        if (mount && ::stat(mount->Source.c_str(), &source) == 0 && S_ISBLK(source.st_mode)) {
            major = ::major(source.st_rdev);
            minor = ::minor(source.st_rdev);
        }
    }
    return QueryPhysicalDriveIn("/sys", major, minor, driveNumber);
}
