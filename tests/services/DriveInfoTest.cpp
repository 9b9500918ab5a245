#include "DriveInfo.h"

#include <gtest/gtest.h>

TEST(DriveInfo, SmartIdOfSerialIsLowerCaseMd5OfTheEightCharacters) {
    // MD5("0000ABCD")
    EXPECT_EQ(SmartIdOfSerial("0000ABCD"), "7665fb8f3cfd42e77778d10d4a4cb888");
    EXPECT_EQ(ComputeSmartId("/nonexistent-root-for-test"),
              SmartIdOfSerial(VolumeSerialText("/nonexistent-root-for-test")));
}

TEST(DriveInfo, LiveRootDiskResolves) {
    const TDiskQuery q = QueryPhysicalDrive(0);
    if (q.LastError != 0) GTEST_SKIP() << "no physical disk visible in /sys on this machine";
    EXPECT_FALSE(q.DevicePath.empty());
    EXPECT_EQ(q.IdentityDigest.size(), 64u);
}
