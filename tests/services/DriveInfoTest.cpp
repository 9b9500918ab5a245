/*
 * Tests the drive helpers on made-up inputs: mount tables written as text, sysfs trees built in a
 * temporary folder, UUID strings and raw disk serials. Where the host allows it, they also run on
 * real disk images and loop mounts. The ...In variants take the table text or the sysfs root as
 * arguments, and TSysFixture and MountLine give them the layout the kernel would. Tests of the
 * live variants only check what any host must satisfy. Tests that need formatting tools or
 * mounting skip when these are missing.
 */
#include "DriveInfo.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// A sysfs tree with relative links, as the kernel makes them: dev/block/M:m and block/<disk> point
// into devices/..., partitions are subfolders of their disk with a "partition" file.
class TSysFixture {
public:
    // Both link folders must exist before AddDisk puts links in them.
    explicit TSysFixture(const fs::path& root) : Root(root) {
        fs::create_directories(Root / "dev/block");
        fs::create_directories(Root / "block");
    }

    // devicePath is relative to the root and ends with /block/<disk>.
    fs::path AddDisk(const std::string& devicePath, const std::string& devnum,
                     const std::map<std::string, std::string>& files = {}) {
        // The links are relative so they resolve inside the fixture. From dev/block two levels up,
        // and from block one level up, both reach Root and then devicePath, so dev/block/8:0 leads
        // to Root/devices/.../block/sda.
        const fs::path disk = Root / devicePath;
        fs::create_directories(disk);
        // The dev file holds major:minor plus a newline, for example "8:16\n".
        WriteFileText(disk / "dev", devnum + "\n");
        // Extra files may sit in subfolders such as device/model, so their folders are made first.
        for (const auto& [name, content] : files) {
            fs::create_directories((disk / name).parent_path());
            WriteFileText(disk / name, content);
        }
        fs::create_directory_symlink("../../" + devicePath, Root / "dev/block" / devnum);
        fs::create_directory_symlink("../" + devicePath, Root / "block" / disk.filename());
        return disk;
    }

    void AddPartition(const fs::path& disk, const std::string& name, const std::string& devnum) {
        // A partition gets a folder under its disk with a partition file and a dev/block link, but
        // no entry in block/.
        fs::create_directories(disk / name);
        WriteFileText(disk / name / "partition", "1\n");
        const std::string relative = fs::relative(disk / name, Root).string();
        fs::create_directory_symlink("../../" + relative, Root / "dev/block" / devnum);
    }

    std::string Path() const { return Root.string(); }

private:
    fs::path Root;
};

// Builds one mountinfo line: mount id, parent 1, major:minor, root within the file system, mount
// point, options, one optional field, the dash, type, source and super options. Mount points come
// in already escaped, for example \040 for a space.
std::string MountLine(int id, const std::string& devnum, const std::string& root, const std::string& mountPoint,
                      const std::string& fsType, const std::string& source) {
    return std::to_string(id) + " 1 " + devnum + " " + root + " " + mountPoint + " rw,relatime shared:1 - " + fsType +
           " " + source + " rw\n";
}

// True when the shell finds the command on the search path.
bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The subshell lets several && steps share one redirect. The result is true only for a normal exit
// with status 0.
bool RunShell(const std::string& command) {
    const int status = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(DriveInfo, ParseMountInfoDecodesEscapesAndOptionalFields) {
    // Escapes are octal: \040 is a space, \011 a tab and \134 a backslash. The optional fields
    // before the dash are skipped, and the line without that shape is dropped, which leaves two
    // entries.
    const std::string text = "36 35 98:0 /mnt1 /mnt/my\\040stick rw,noatime master:1 shared:7 - ext3 /dev/root rw\n"
                             "37 35 0:21 / /tab\\011x\\134y rw - tmpfs tmpfs rw\n"
                             "garbage line\n";
    const auto mounts = ParseMountInfo(text);
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].Major, 98u);
    EXPECT_EQ(mounts[0].Minor, 0u);
    EXPECT_EQ(mounts[0].Root, "/mnt1");
    EXPECT_EQ(mounts[0].MountPoint, "/mnt/my stick");
    EXPECT_EQ(mounts[0].FsType, "ext3");
    EXPECT_EQ(mounts[0].Source, "/dev/root");
    EXPECT_EQ(mounts[1].MountPoint, "/tab\tx\\y");
}

TEST(DriveInfo, SmartKeyListingOnFixtureTree) {
    TTempDir dir;
    TSysFixture sys(dir.Path());
    // System disk on SATA, not removable.
    const auto sda = sys.AddDisk("devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", "8:0",
                                 {{"removable", "0\n"}});
    sys.AddPartition(sda, "sda1", "8:1");
    // USB stick that reports removable=0, mounted through its partition, at a path with a space.
    const auto sdb = sys.AddDisk("devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb",
                                 "8:16", {{"removable", "0\n"}});
    sys.AddPartition(sdb, "sdb1", "8:17");
    // Card reader on PCI, whole-disk file system ("superfloppy").
    sys.AddDisk("devices/pci0000:00/0000:00:1c.0/0000:02:00.0/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0", "179:0",
                {{"removable", "0\n"}});
    // Optical drive.
    sys.AddDisk("devices/pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0/block/sr0", "11:0",
                {{"removable", "1\n"}});
    // Internal SATA disk with removable media set (old ZIP drive style) counts too.
    sys.AddDisk("devices/pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0/block/sdc", "8:32",
                {{"removable", "1\n"}});
    // Loop device and virtual devices never count, even when they say removable.
    sys.AddDisk("devices/virtual/block/loop0", "7:0", {{"removable", "1\n"}});
    // LUKS on a USB stick: dm-0 over sdd1.
    const auto sdd = sys.AddDisk("devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host7/target7:0:0/7:0:0:0/block/sdd",
                                 "8:48", {{"removable", "0\n"}});
    sys.AddPartition(sdd, "sdd1", "8:49");
    const auto dm = sys.AddDisk("devices/virtual/block/dm-0", "254:0", {{"removable", "0\n"}});
    fs::create_directories(dm / "slaves");
    // The link climbs four levels from dm-0/slaves up to devices and then down to sdd1, so dm-0 is
    // judged through the USB disk under it.
    fs::create_directory_symlink("../../../../pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host7/target7:0:0/7:0:0:0/"
                                 "block/sdd/sdd1",
                                 dm / "slaves/sdd1");

    // Order matters: the subfolder bind of 8:17 comes before its root mount, and a second root
    // bind follows.
    std::string table;
    table += MountLine(20, "8:1", "/", "/", "ext4", "/dev/sda1");
    table += MountLine(21, "0:5", "/", "/proc", "proc", "proc");
    table += MountLine(22, "8:17", "/sub", "/srv/bound", "vfat", "/dev/sdb1"); // bind of a subfolder first
    table += MountLine(23, "8:17", "/", "/media/alice/MY\\040STICK", "vfat", "/dev/sdb1");
    table += MountLine(24, "8:17", "/", "/mnt/again", "vfat", "/dev/sdb1"); // second bind of the root
    table += MountLine(25, "179:0", "/", "/media/alice/CARD", "exfat", "/dev/mmcblk0");
    table += MountLine(26, "11:0", "/", "/media/alice/DISC", "iso9660", "/dev/sr0");
    table += MountLine(27, "7:0", "/", "/mnt/loop", "ext4", "/dev/loop0");
    table += MountLine(28, "254:0", "/", "/media/alice/SECRET", "ext4", "/dev/mapper/luks");
    table += MountLine(29, "8:32", "/", "/media/zip", "vfat", "/dev/sdc");
    table += MountLine(30, "0:40", "/", "/media/fusefat", "fuse.fusefat", "fusefat");

    // The listing appends, so an entry already present stays first.
    std::vector<std::string> list = {"kept"};
    ListSmartKeyDrivesIn(table, sys.Path(), list);
    // Left out: the SATA root, proc, the loop device, and the fuse mount, whose 0:40 has no sysfs
    // entry. sdb1 appears once, at its first mount with root /. Listed: dm-0 through its USB
    // slave, the card reader despite removable 0, and sr0 and sdc through removable 1.
    const std::vector<std::string> expected = {
        "kept", "/media/alice/MY STICK", "/media/alice/CARD", "/media/alice/DISC", "/media/alice/SECRET", "/media/zip"};
    EXPECT_EQ(list, expected);

    // A partition is judged by its disk, so 8:17 gives sdb, which is expected to be removable
    // although its file says 0. 9:9 has no dev/block link.
    const auto part = ClassifyBlockDevice(sys.Path(), 8, 17);
    EXPECT_TRUE(part.Found);
    EXPECT_EQ(part.DiskName, "sdb");
    EXPECT_TRUE(part.Removable);
    EXPECT_FALSE(ClassifyBlockDevice(sys.Path(), 8, 1).Removable);
    EXPECT_FALSE(ClassifyBlockDevice(sys.Path(), 9, 9).Found);

    // Only an exact mount point is ready, and a trailing slash is ignored. Its parent folder and
    // the empty path are not ready.
    EXPECT_TRUE(IsDriveReadyIn("/media/alice/MY STICK", table));
    EXPECT_TRUE(IsDriveReadyIn("/media/alice/MY STICK/", table));
    EXPECT_FALSE(IsDriveReadyIn("/media/alice", table));
    EXPECT_FALSE(IsDriveReadyIn("", table));
}

TEST(DriveInfo, FindMountOfPrefersLongestAndLatest) {
    const auto mounts = ParseMountInfo(MountLine(1, "8:1", "/", "/", "ext4", "/dev/sda1") +
                                       MountLine(2, "8:17", "/", "/media/a", "vfat", "/dev/sdb1") +
                                       MountLine(3, "8:33", "/", "/media/a", "vfat", "/dev/sdc1") +
                                       MountLine(4, "8:49", "/", "/media/ab", "vfat", "/dev/sdd1"));
    // /media/a/x matches both /media/a lines and takes the later one, minor 33. /media/abc is not
    // inside /media/ab because the match must end at a slash, so it falls back to /, minor 1.
    EXPECT_EQ(FindMountOf("/media/a/x", mounts)->Minor, 33u);
    EXPECT_EQ(FindMountOf("/media/ab", mounts)->Minor, 49u);
    EXPECT_EQ(FindMountOf("/media/abc", mounts)->Minor, 1u);
    EXPECT_EQ(FindMountOf("/", mounts)->Minor, 1u);
}

TEST(DriveInfo, SerialTextFromUuidTable) {
    struct Case {
        const char* Type;
        const char* Uuid;
        const char* Expected; // nullptr: no serial
    };
    // The table shows these rules: vfat and exfat drop the dash and upper-case, ntfs keeps the
    // last 8 of 16 digits, ext4 the first 8 UUID digits, and iso9660 the first 8 date digits. An
    // empty type is judged by the UUID's shape. A text that is too short or not hex gives no
    // serial.
    const Case cases[] = {
        {"vfat", "1A2B-3C4D", "1A2B3C4D"},
        {"vfat", "0000-abcd", "0000ABCD"},
        {"exfat", "1234-ABCD", "1234ABCD"},
        {"ntfs", "CAFEF00D89ABCDEF", "89ABCDEF"},
        {"ntfs", "1234", nullptr},
        {"vfat", "1234", nullptr},
        {"ext4", "0c6a5e4f-1d2b-4a3c-9e8f-aabbccddeeff", "0C6A5E4F"},
        {"btrfs", "0c6a", nullptr},
        {"iso9660", "2024-01-02-03-04-05-00", "20240102"},
        {"", "1A2B-3C4D", "1A2B3C4D"},
        {"", "CAFEF00D89ABCDEF", "89ABCDEF"},
        {"udf", "not hex", nullptr},
    };
    for (const Case& c : cases) {
        const auto serial = SerialTextFromUuid(c.Type, c.Uuid);
        if (c.Expected) {
            ASSERT_TRUE(serial.has_value()) << c.Type << " " << c.Uuid;
            EXPECT_EQ(*serial, c.Expected) << c.Type << " " << c.Uuid;
        } else {
            EXPECT_FALSE(serial.has_value()) << c.Type << " " << c.Uuid;
        }
    }
}

TEST(DriveInfo, VolumeSerialsFromRealImages) {
    TTempDir dir;
    struct Image {
        const char* Tool;
        std::string Make;
        const char* Expected;
    };
    const std::string img = (dir / "x.img").string();
    // Each image is formatted with a chosen serial. The NTFS case expects the last eight digits of
    // the 16-digit serial, as the ntfs rule above keeps.
    const std::vector<Image> images = {
        {"mkfs.vfat", "mkfs.vfat -F 12 -i 1a2b3c4d " + img, "1A2B3C4D"},
        {"mkfs.vfat", "mkfs.vfat -F 16 -i DEADBEEF " + img, "DEADBEEF"},
        {"mkfs.vfat", "mkfs.vfat -F 32 -i 0000abcd " + img, "0000ABCD"},
        {"tune.exfat", "mkfs.exfat " + img + " && tune.exfat -I 0x1234abcd " + img, "1234ABCD"},
        {"ntfslabel",
         "mkntfs -Q -F " + img + " && ntfslabel --new-serial=0123456789ABCDEF " + img +
             " && ntfslabel --new-half-serial=CAFEF00D " + img,
         "89ABCDEF"},
    };
    int made = 0;
    for (const Image& image : images) {
        // A missing tool skips only its own image. made counts the images that ran, so the skip
        // comes only at the end, after the checks below.
        if (!HaveTool(image.Tool)) continue;
        // Removing the old image first means each format starts from a fresh 64 MiB file of zeros.
        fs::remove(img);
        ASSERT_TRUE(RunShell("truncate -s 64M " + img));
        ASSERT_TRUE(RunShell(image.Make)) << image.Make;
        const auto serial = VolumeSerialOfDevice(img);
        ASSERT_TRUE(serial.has_value()) << image.Make;
        EXPECT_EQ(*serial, image.Expected) << image.Make;
        ++made;
    }
    // No file system at all: no serial.
    fs::remove(img);
    // A 4 MiB file of zeros holds no file system, and a missing file cannot be read, so neither
    // yields a serial.
    ASSERT_TRUE(RunShell("truncate -s 4M " + img));
    EXPECT_FALSE(VolumeSerialOfDevice(img).has_value());
    EXPECT_FALSE(VolumeSerialOfDevice((dir / "missing.img").string()).has_value());
    if (made < static_cast<int>(images.size()))
        GTEST_SKIP() << "some of mkfs.vfat, mkfs.exfat/tune.exfat, mkntfs/ntfslabel are missing";
}

TEST(DriveInfo, SmartIdFollowsTheSerialText) {
    // A volume whose serial is hexadecimal ABCD reads "0000ABCD"; its Smart-ID is MD5 of those 8 characters.
    EXPECT_EQ(SerialTextFromUuid("vfat", "0000-ABCD").value_or(""), "0000ABCD");
    // The unknown-serial constant has an ID of its own, so a volume without a serial still gets
    // one.
    EXPECT_EQ(SmartIdOfSerial("0000ABCD"), "7665fb8f3cfd42e77778d10d4a4cb888");
    EXPECT_EQ(SmartIdOfSerial(UnknownVolumeSerial), "dd4b21e9ef71e1291183a46b913ae6f2");
    // A path with no mount of its own resolves to the mount holding it, here /. ComputeSmartId is
    // SmartIdOfSerial of that text.
    EXPECT_EQ(VolumeSerialText("/no/such/mount/for/this/test"), VolumeSerialText("/"));
    EXPECT_EQ(ComputeSmartId("/"), SmartIdOfSerial(VolumeSerialText("/")));
}

TEST(DriveInfo, BusTypeNamesAndDescriptorTexts) {
    const char* const names[] = {"Unknown", "SCSI", "ATAPI", "ATA", "I394", "SSA",     "FIBRE",
                                 "USB",     "RAID", "ISCSI", "SAS", "SATA", "Reserved"};
    // Numbers 0 to 12 map to these names by index. 17 and -1 are out of range and give empty text.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(BusTypeNameOf(i), names[i]);
    EXPECT_EQ(BusTypeNameOf(17), "");
    EXPECT_EQ(BusTypeNameOf(-1), "");
    // Leading and trailing spaces, tabs, newlines and control bytes go. Whitespace alone becomes
    // empty.
    EXPECT_EQ(TrimDescriptorText("\t  WDC WD10  \n\x01"), "WDC WD10");
    EXPECT_EQ(TrimDescriptorText("   "), "");
}

TEST(DriveInfo, DiskSerialDecoding) {
    struct Case {
        std::string Raw, Expected;
    };
    // The 44-digit case holds 22 byte pairs, but the expected text has 20 characters, so decoding
    // keeps at most 20 bytes before swapping pairs.
    const Case cases[] = {
        // Up to 20 characters: trimmed only.
        {"  WD-WCC4N1234567  ", "WD-WCC4N1234567"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        // 40 hex digits: 20 bytes, each pair swapped, then trimmed ("  WD-WCC4N1234567  " as ATA stores it).
        {"20204457572d43434e3432313433363520372020", "WD-WCC4N1234567"},
        // Decoding stops at a character that is not a hex digit; an odd count swaps with the zero.
        {"4241444321zzzzzzzzzzzzzzzzzzzzzz", "ABCD"},
        {"31323334353637383930313233343536373839304142", "21436587092143658709"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeDiskSerial(c.Raw), c.Expected) << c.Raw;
}

TEST(DriveInfo, DiskIdentityOnFixtureTrees) {
    TTempDir dir;
    TSysFixture sys(dir.Path());
    // Four raw bytes precede the serial, which is padded with spaces. The identity keeps only the
    // serial text.
    std::string vpd = std::string("\x00\x80\x00\x14", 4) + "    S3Z9NB0K123456X ";
    const auto sata = sys.AddDisk("devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", "8:0",
                                  {{"device/vendor", "ATA     \n"},
                                   {"device/model", "Samsung SSD 860  \n"},
                                   {"device/rev", "2B6Q\n"},
                                   {"device/vpd_pg80", vpd}});
    sys.AddPartition(sata, "sda2", "8:2");
    sys.AddDisk("devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", "259:0",
                {{"device/model", "Samsung SSD 970 EVO Plus 1TB            \n"},
                 {"device/firmware_rev", "2B2QEXM7\n"},
                 {"device/serial", "S4EWNX0R123456      \n"}});
    sys.AddDisk("devices/pci0000:00/0000:00:05.0/virtio2/block/vda", "254:16",
                {{"device/vendor", "0x1af4\n"}, {"serial", "1066633127269248\n"}});
    sys.AddDisk("devices/pci0000:00/0000:00:06.0/virtio3/block/vdb", "254:32", {{"device/vendor", "0x1af4\n"}});
    const auto usb = sys.AddDisk(
        "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "8:16",
        {{"device/vendor", "SanDisk \n"}, {"device/model", "Cruzer Blade    \n"}, {"device/rev", "1.00\n"}});
    // The USB serial sits on an ancestor of the disk's folder, outside the disk itself, and the
    // identity expects it from there.
    WriteFileText(dir / "devices/pci0000:00/0000:00:14.0/usb1/1-1/idVendor", "0781\n");
    WriteFileText(dir / "devices/pci0000:00/0000:00:14.0/usb1/1-1/serial", "4C530001231120115142\n");
    (void)usb;

    struct Case {
        unsigned Major, Minor;
        std::string Identity;
        bool HasSerial;
    };
    // The identity is path@vendor@model@revision@serial@bus, with padding dropped and missing
    // parts left empty between the @ signs. The serial comes from vpd_pg80, device/serial, serial
    // or the USB device. vdb has none, so HasSerialNumber is false.
    const Case cases[] = {
        {8, 2, "/dev/sda@ATA@Samsung SSD 860@2B6Q@S3Z9NB0K123456X@SATA", true},
        {259, 0, "/dev/nvme0n1@@Samsung SSD 970 EVO Plus 1TB@2B2QEXM7@S4EWNX0R123456@NVMe", true},
        {254, 16, "/dev/vda@0x1af4@@@1066633127269248@VirtIO", true},
        {254, 32, "/dev/vdb@0x1af4@@@@VirtIO", false},
        {8, 16, "/dev/sdb@SanDisk@Cruzer Blade@1.00@4C530001231120115142@USB", true},
    };
    for (const Case& c : cases) {
        // Every query must succeed and give a 64-character lowercase hex digest, whatever parts
        // are missing.
        const TDiskQuery q = QueryDiskIn(sys.Path(), c.Major, c.Minor, 0);
        EXPECT_EQ(q.LastError, 0);
        EXPECT_EQ(q.IdentityText, c.Identity);
        EXPECT_EQ(q.HasSerialNumber, c.HasSerial) << c.Identity;
        ASSERT_EQ(q.IdentityDigest.size(), 64u);
        EXPECT_EQ(q.IdentityDigest.find_first_not_of("0123456789abcdef"), std::string::npos);
    }

    // Drive 0 is the disk holding the root file system, given through a partition.
    const TDiskQuery root = QueryPhysicalDriveIn(sys.Path(), 8, 2, 0);
    // Root is given as partition 8:2, which leads to its disk sda as drive 0.
    EXPECT_EQ(root.DevicePath, "/dev/sda");
    EXPECT_EQ(root.BusTypeName, "SATA");
    // The others follow in name order, without the root disk and without USB.
    EXPECT_EQ(QueryPhysicalDriveIn(sys.Path(), 8, 2, 1).DevicePath, "/dev/nvme0n1");
    // The remaining non-USB disks follow by name: nvme0n1, vda, vdb. sdb is USB and never
    // numbered.
    EXPECT_EQ(QueryPhysicalDriveIn(sys.Path(), 8, 2, 2).DevicePath, "/dev/vda");
    EXPECT_EQ(QueryPhysicalDriveIn(sys.Path(), 8, 2, 3).DevicePath, "/dev/vdb");
    // A root on an anonymous device (overlay, btrfs) falls back to the first system disk.
    EXPECT_EQ(QueryPhysicalDriveIn(sys.Path(), 0, 31, 0).DevicePath, "/dev/nvme0n1");

    // With root on 0:31, which has no sysfs disk, drive 0 is the first non-USB disk by name, and
    // nvme0n1 sorts before sda. Index 9 lies past the four drives, so the query fails, keeps the
    // asked number and leaves both identity fields empty.
    const TDiskQuery missing = QueryPhysicalDriveIn(sys.Path(), 8, 2, 9);
    EXPECT_NE(missing.LastError, 0);
    EXPECT_EQ(missing.DriveNumber, 9);
    EXPECT_TRUE(missing.IdentityText.empty());
    EXPECT_TRUE(missing.IdentityDigest.empty());
    // An unknown device number fails as well.
    EXPECT_NE(QueryDiskIn(sys.Path(), 1, 1, 0).LastError, 0);
}

TEST(DriveInfo, IdentityDigestIsSha256OfTheText) {
    TDiskQuery q;
    q.DevicePath = "/dev/sda";
    q.VendorId = "ATA";
    q.ProductId = "Disk";
    q.ProductRevision = "1";
    q.BusTypeName = "SATA";
    // The empty serial leaves @@ before SATA in the joined text that is then hashed.
    BuildDiskIdentity(q);
    EXPECT_EQ(q.IdentityText, "/dev/sda@ATA@Disk@1@@SATA");
    // printf '/dev/sda@ATA@Disk@1@@SATA' | sha256sum
    EXPECT_EQ(q.IdentityDigest, "f884975f050a2d5c8905f0bace9f7d55c49969ad31276d43593bdbd6cca915db");
    // Once LastError is set, a rebuild clears both fields instead of keeping the old ones.
    q.LastError = 5;
    BuildDiskIdentity(q);
    EXPECT_TRUE(q.IdentityText.empty());
    EXPECT_TRUE(q.IdentityDigest.empty());
}

TEST(DriveInfo, LiveRootDiskResolves) {
    // Runs on the host's own /sys. A repeated query must give the same digest.
    const TDiskQuery q = QueryPhysicalDrive(0);
    if (q.LastError != 0) GTEST_SKIP() << "no physical disk visible in /sys on this machine";
    EXPECT_FALSE(q.DevicePath.empty());
    EXPECT_EQ(q.IdentityDigest.size(), 64u);
    EXPECT_EQ(QueryPhysicalDrive(0).IdentityDigest, q.IdentityDigest);
}

TEST(DriveInfo, LiveLoopMountedVolume) {
    if (!HaveTool("mkfs.ext4") || !HaveTool("mount")) GTEST_SKIP() << "mkfs.ext4 or mount is missing";
    TTempDir dir;
    const std::string img = (dir / "e.img").string(), mnt = (dir / "m").string();
    fs::create_directory(mnt);
    // The UUID is fixed, so the expected serial is its first eight digits upper-cased.
    ASSERT_TRUE(RunShell("truncate -s 16M " + img + " && mkfs.ext4 -q -U 0c6a5e4f-1d2b-4a3c-9e8f-aabbccddeeff " + img));
    if (!RunShell("mount -o loop " + img + " " + mnt)) GTEST_SKIP() << "loop devices cannot be mounted here";
    fs::create_directory(dir / "m/sub");
    // Every reading is taken while mounted, and the checks run only after umount, so the image is
    // released first.
    const std::string serial = VolumeSerialText(mnt);
    const bool ready = IsDriveReady(mnt), subReady = IsDriveReady(mnt + "/sub");
    const std::string subSerial = VolumeSerialText(mnt + "/sub");
    std::vector<std::string> keys;
    ListSmartKeyDrives(keys);
    RunShell("umount " + mnt);

    EXPECT_TRUE(ready);
    // The subfolder is no mount point, so it is not ready, yet its serial is that of the mount
    // holding it.
    EXPECT_FALSE(subReady);
    EXPECT_EQ(serial, "0C6A5E4F");
    EXPECT_EQ(subSerial, serial);
    EXPECT_EQ(std::find(keys.begin(), keys.end(), mnt), keys.end()) << "a loop device is no Smart Key";
    // After umount the folder is a plain folder again.
    EXPECT_FALSE(IsDriveReady(mnt));
}
