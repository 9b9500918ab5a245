/*
 * Tests the folder lister both through the fixture's List and through Start with WaitFor. It
 * checks which entries are listed and in what order, their attributes and sizes, the totals, and
 * how the root path is stored.
 */
#include "EngineFixture.h"
#include "uEnumFolder.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {
using EnumFolder = TEngineTest;
}

TEST_F(EnumFolder, ListsDepthFirstWithTotalsAndLeavesOutLinksAndSpecialFiles) {
    const fs::path root = Work / "R";
    fs::create_directories(root / "A" / "B");
    WriteFileText(root / "A" / "f", "12345");
    WriteFileText(root / "A" / "B" / "g", "1");
    WriteFileText(root / ".hidden", "");
    fs::create_directories(Dir / "outside");
    WriteFileText(Dir / "outside" / "o", "outside");
    fs::create_directory_symlink(Dir / "outside", root / "link");
    fs::create_symlink(root / "A" / "f", root / "flink");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    WriteFileText(root / "ro", "r");
    // Left with owner-read only, so it is listed as read-only.
    fs::permissions(root / "ro", fs::perms::owner_read);

    TFolderTotals totals;
    const TFileSystem list = List(root, totals);
    // Two folders (A, A/B) and four regular files (A/f, A/B/g, .hidden, ro) holding 5+1+0+1 = 7
    // bytes. The two links and the FIFO are neither listed nor counted, which gives six entries.
    EXPECT_EQ(totals, (TFolderTotals{2, 4, 7}));
    ASSERT_EQ(list.size(), 6u);

    std::map<std::string, const _TFileSystem*> byPath;
    for (std::size_t i = 0; i < list.size(); ++i) {
        byPath[list[i].FullPath] = &list[i];
        // Pre-order: every entry's folder comes before it.
        const std::string parent =
            list[i].FullPath.substr(0, list[i].FullPath.find_last_of('/', list[i].FullPath.size() - 2) + 1);
        // Searching from size-2 skips a folder's own trailing slash, so "R/A/B/" gives "R/A/" and
        // "R/A/B/g" gives "R/A/B/". Entries directly under root have no listed parent and are
        // skipped.
        if (parent != root.string() + "/") {
            const auto it = std::find_if(list.begin(), list.begin() + static_cast<long>(i),
                                         [&](const _TFileSystem& e) { return e.FullPath == parent; });
            EXPECT_NE(it, list.begin() + static_cast<long>(i)) << list[i].FullPath;
        }
    }
    const std::string r = root.string() + "/";
    ASSERT_TRUE(byPath.count(r + "A/") && byPath.count(r + "A/f") && byPath.count(r + "A/B/g"));
    EXPECT_TRUE(byPath[r + "A/"]->IsDirectory);
    EXPECT_EQ(byPath[r + "A/"]->Attributes, AttrDirectory);
    // Folders report a size of 0.
    EXPECT_EQ(byPath[r + "A/"]->Size, 0);
    EXPECT_EQ(byPath[r + "A/f"]->Size, 5);
    EXPECT_EQ(byPath[r + "A/f"]->Name, "f");
    EXPECT_EQ(byPath[r + "A/f"]->Attributes, AttrArchive);
    EXPECT_EQ(byPath[r + ".hidden"]->Attributes, AttrArchive | AttrHidden);
    EXPECT_EQ(byPath[r + "ro"]->Attributes, AttrArchive | AttrReadOnly);
    EXPECT_FALSE(byPath[r + "A/f"]->Processed);

    TFolderTotals again;
    // A root given with a trailing slash must list exactly the same tree.
    const TFileSystem withSlash = List(root.string() + "/", again);
    EXPECT_EQ(again, totals);
    EXPECT_EQ(withSlash.size(), list.size());
}

TEST_F(EnumFolder, EmptyFolderStillCompletes) {
    fs::create_directories(Work / "E");
    TInlineDispatcher ui;
    TEnumFolder lister(ui);
    lister.SetRoot((Work / "E").string());
    int calls = 0;
    lister.OnComplete = [&](const TFolderTotals& t, bool done, const TFileSystem& l) {
        ++calls;
        EXPECT_TRUE(done);
        EXPECT_TRUE(l.empty());
        EXPECT_EQ(t, TFolderTotals{});
    };
    // Start and WaitFor are the other way to run the lister. OnComplete must still fire once, with
    // done set, even when there is nothing to list.
    ASSERT_TRUE(lister.Start());
    lister.WaitFor();
    EXPECT_EQ(calls, 1);
    // The root is stored with a trailing slash added.
    EXPECT_EQ(lister.Root, (Work / "E").string() + "/");
}
