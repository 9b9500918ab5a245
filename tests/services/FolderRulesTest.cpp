/*
 * Tests the path helpers on a temporary tree: quote removal, names of existing folders and files,
 * and whether a folder holds the StoreRoom folder or the config file. Symlinks are made on
 * purpose, because the name helpers reject them while the containment check follows them.
 */
#include "FolderRules.h"
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(FolderRules, UnquotePathRemovesOnePairOnly) {
    // A pair goes only when the text starts and ends with a quote and has two or more characters.
    // A lone quote stays.
    EXPECT_EQ(UnquotePath("\"/home/a b\""), "/home/a b");
    EXPECT_EQ(UnquotePath("/home/a b"), "/home/a b");
    EXPECT_EQ(UnquotePath("\"\"x\"\""), "\"x\"");
    EXPECT_EQ(UnquotePath("\"half"), "\"half");
    EXPECT_EQ(UnquotePath("\""), "\"");
    EXPECT_EQ(UnquotePath(""), "");
}

TEST(FolderRules, FolderAndFileNames) {
    TTempDir dir;
    fs::create_directory(dir / "Folder One");
    WriteFileText(dir / "file.txt", "x");
    fs::create_directory_symlink(dir / "Folder One", dir / "link");
    const std::string folder = (dir / "Folder One").string();
    const std::string file = (dir / "file.txt").string();
    const std::string link = (dir / "link").string();

    // Only a real folder counts. A link to one does not, even with a trailing slash.
    EXPECT_TRUE(IsDirectoryPath(folder));
    EXPECT_TRUE(IsDirectoryPath(folder + "/"));
    EXPECT_FALSE(IsDirectoryPath(file));
    EXPECT_FALSE(IsDirectoryPath(link));
    EXPECT_FALSE(IsDirectoryPath(link + "/"));
    EXPECT_FALSE(IsDirectoryPath((dir / "missing").string()));
    EXPECT_FALSE(IsDirectoryPath(""));

    // Extra slashes and . and .. are folded first, so "/.." gives the temporary folder's name.
    // Files, links and / give empty text.
    EXPECT_EQ(GetFolderName(folder), "Folder One");
    EXPECT_EQ(GetFolderName(folder + "//"), "Folder One");
    EXPECT_EQ(GetFolderName(folder + "/."), "Folder One");
    EXPECT_EQ(GetFolderName(folder + "/.."), dir.Path().filename().string());
    EXPECT_EQ(GetFolderName(file), "");
    EXPECT_EQ(GetFolderName(link), "");
    EXPECT_EQ(GetFolderName("/"), "");

    // Only a regular file gives a name.
    EXPECT_EQ(GetFileNameOf(file), "file.txt");
    EXPECT_EQ(GetFileNameOf(folder), "");
    EXPECT_EQ(GetFileNameOf(link), "");
    EXPECT_EQ(GetFileNameOf((dir / "missing").string()), "");
}

TEST(FolderRules, StoreRoomAndConfigContainment) {
    TTempDir dir;
    fs::create_directories(dir / "data/StoreRoom");
    fs::create_directories(dir / "app");
    fs::create_directories(dir / "data/StoreRoomX");
    fs::create_directories(dir / "Documents/Sub");
    WriteFileText(dir / "app/config.adb", "");
    const std::string store = (dir / "data/StoreRoom").string();
    const std::string config = (dir / "app/config.adb").string();
    fs::create_directory_symlink(dir / "data", dir / "datalink");

    // True for StoreRoom or any ancestor of it or of the config file, with links and .. resolved.
    // StoreRoomX shares the prefix but not the folder. Empty targets match nothing.
    EXPECT_TRUE(HoldsStoreRoomOrConfig(store, store, config));
    EXPECT_TRUE(HoldsStoreRoomOrConfig(store + "/", store, config));
    EXPECT_TRUE(HoldsStoreRoomOrConfig((dir / "data").string(), store, config));
    EXPECT_TRUE(HoldsStoreRoomOrConfig((dir / "datalink").string(), store, config));
    EXPECT_TRUE(HoldsStoreRoomOrConfig(dir.Path().string(), store, config));
    EXPECT_TRUE(HoldsStoreRoomOrConfig((dir / "app").string(), store, config));
    EXPECT_TRUE(HoldsStoreRoomOrConfig((dir / "Documents/../app").string(), store, config));
    EXPECT_FALSE(HoldsStoreRoomOrConfig((dir / "data/StoreRoomX").string(), store, config));
    EXPECT_FALSE(HoldsStoreRoomOrConfig((dir / "Documents/Sub").string(), store, config));
    EXPECT_FALSE(HoldsStoreRoomOrConfig((dir / "Documents").string(), "", ""));
}
