/*
 * Checks the on-disk layout of storage files byte by byte, together with the helpers that read it.
 * PlainBody and EntryAt decrypt everything after the header and decode entry headers from it, so
 * the layout tests can compare fields and offsets with hand-computed values. Free-standing tests
 * cover field encoding, stored mode bits, chunked use of the cipher, header reading, stored-path
 * checks and the status table.
 */
#include "EngineFiles.h"
#include "EngineFixture.h"
#include "RecordCipher.h"

#include <array>
#include <set>

namespace {

// Decrypts the body of a storage file in one call.
std::vector<std::uint8_t> PlainBody(const std::vector<std::uint8_t>& file) {
    // The body starts at FirstEntryOffset and goes through the cipher in place in one call; the
    // chunk test below shows that any split gives the same bytes.
    std::vector<std::uint8_t> body(file.begin() + FirstEntryOffset, file.end());
    TRecordCipher cipher;
    EXPECT_TRUE(InitRecordCipher(TestContentKey, cipher));
    EXPECT_TRUE(CryptBuffer(body.data(), body.data(), body.size(), cipher));
    return body;
}

// offset must leave at least EntryHeaderSize bytes in body.
TEntryHeader EntryAt(const std::vector<std::uint8_t>& body, std::size_t offset) {
    return DecodeEntryHeader(std::span<const std::uint8_t, EntryHeaderSize>(body.data() + offset, EntryHeaderSize));
}

using StorageFormat = TEngineTest;

} // namespace

TEST_F(StorageFormat, OneTenByteFileGivesTheHandComputedFile) {
    fs::create_directories(Work / "One");
    WriteFileText(Work / "One" / "a.txt", "0123456789");
    ASSERT_EQ(Protect(Work / "One", "{one}").back(), WorkerStatus::Protected);

    const auto file = ReadFileBytes(Store / "{one}");
    ASSERT_EQ(file.size(), 2468u); // 2 + 1920 + 536 + 10
    EXPECT_EQ(file[0], 0xFE);
    EXPECT_EQ(file[1], 0xFF);

    TStorageHeader h;
    ASSERT_TRUE(ReadStorageHeader((Store / "{one}").string(), h));
    EXPECT_TRUE(IsStorageHeader(h));
    EXPECT_EQ(h.Version.Text(), "3.1");
    EXPECT_EQ(h.FolderName.Text(), "One");
    EXPECT_EQ(h.StorageFileName.Text(), "{one}");
    EXPECT_EQ(h.UserID.Text(), "user");
    EXPECT_EQ(h.Password.Text(), "secret");
    EXPECT_EQ(h.FolderCount, 0);
    EXPECT_EQ(h.FileCount, 1);
    EXPECT_EQ(h.TotalSize, 10);
    // 1922 is the 2 leading bytes plus the 1920-byte header; each entry header is 536 bytes.
    EXPECT_EQ(h.FirstEntryOffset, 1922);
    EXPECT_EQ(h.EntryHeaderSize, 536);
    EXPECT_EQ(h.ContentPassphrase.Text(), TestContentKey);

    const auto body = PlainBody(file);
    const TEntryHeader e = EntryAt(body, 0);
    EXPECT_FALSE(e.IsDirectory);
    EXPECT_EQ(e.Name.Text(), "a.txt");
    EXPECT_EQ(e.RelativePath.Text(), "\\a.txt");
    EXPECT_EQ(e.Size, 10);
    // Position is the file offset of the content: the entry header at 1922 plus 536 gives 2458.
    EXPECT_EQ(e.Position, 2458);
    EXPECT_EQ(e.Attributes, AttrArchive);
    EXPECT_EQ(e.ModeBits & EntryModePresent, EntryModePresent);
    // In the decrypted body the ten content bytes follow their entry header directly.
    EXPECT_EQ(std::string(body.begin() + EntryHeaderSize, body.end()), "0123456789");
}

TEST_F(StorageFormat, EntryPositionsIgnoreContentAndFoldersHaveSizeMinusOne) {
    fs::create_directories(Work / "F" / "sub");
    WriteFileText(Work / "F" / "sub" / "x", "hello");
    ASSERT_EQ(Protect(Work / "F", "{f}").back(), WorkerStatus::Protected);
    const auto body = PlainBody(ReadFileBytes(Store / "{f}"));
    ASSERT_EQ(body.size(), 2 * EntryHeaderSize + 5);
    const TEntryHeader folder = EntryAt(body, 0);
    const TEntryHeader file = EntryAt(body, EntryHeaderSize);
    EXPECT_TRUE(folder.IsDirectory);
    EXPECT_EQ(folder.RelativePath.Text(), "\\sub\\");
    // A folder has Size -1 and no content. Its Position still points just past its own header, at
    // 2458, where the next entry starts, so the file's content begins at 2458 + 536 = 2994.
    EXPECT_EQ(folder.Size, -1);
    EXPECT_EQ(folder.Position, 2458);
    EXPECT_EQ(file.RelativePath.Text(), "\\sub\\x");
    EXPECT_EQ(file.Position, 2994);
}

TEST_F(StorageFormat, FirstSeventyFiveBytesAreTheSameInEveryStorageFile) {
    fs::create_directories(Work / "A");
    fs::create_directories(Work / "Bee");
    WriteFileText(Work / "A" / "1", "one");
    WriteFileText(Work / "Bee" / "2", std::string(5000, 'z'));
    ASSERT_EQ(Protect(Work / "A", "{a}").back(), WorkerStatus::Protected);
    ASSERT_EQ(Protect(Work / "Bee", "{b}").back(), WorkerStatus::Protected);
    const auto a = ReadFileBytes(Store / "{a}");
    const auto b = ReadFileBytes(Store / "{b}");
    // Two protects with different folder names and sizes agree in their first 75 bytes, so those
    // bytes depend on nothing that differs between them here.
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 75, b.begin()));
    EXPECT_NE(a.size(), b.size());
}

TEST(StorageFormatFields, TextFieldsFillOrCutAtTheirSize) {
    TEntryHeader e;
    e.Name.Assign(std::string(256, 'n'));
    e.RelativePath.Assign("\\" + std::string(300, 'p'));
    std::array<std::uint8_t, EntryHeaderSize> bytes{};
    EncodeEntryHeader(e, bytes);
    // Byte 0 is not part of the name. The 256-byte Name field at bytes 1 to 256 is filled exactly,
    // and RelativePath starts at byte 257, so its 301 characters are cut to 256.
    EXPECT_TRUE(std::all_of(bytes.begin() + 1, bytes.begin() + 257, [](std::uint8_t c) { return c == 'n'; }));
    EXPECT_EQ(bytes[257], '\\');
    const TEntryHeader back = DecodeEntryHeader(bytes);
    EXPECT_EQ(back.Name.Text(), std::string(256, 'n'));
    EXPECT_EQ(back.RelativePath.Text().size(), 256u);
    EXPECT_EQ(back, DecodeEntryHeader(bytes));
}

TEST(StorageFormatFields, ReservedBytesCarryTheModeAndOldFilesDeriveIt) {
    TEntryHeader e;
    e.ModeBits = EntryModePresent | 04755;
    e.Attributes = AttrArchive;
    std::array<std::uint8_t, EntryHeaderSize> bytes{};
    EncodeEntryHeader(e, bytes);
    EXPECT_EQ(bytes[513], 0xED); // 0x9ED little-endian, then the presence bit
    EXPECT_EQ(bytes[514], 0x09);
    EXPECT_EQ(bytes[515], 0x80);
    EXPECT_EQ(EntryRestoreMode(DecodeEntryHeader(bytes)), 0755u); // set-user bit dropped

    TEntryHeader old;
    old.Attributes = AttrArchive | AttrReadOnly;
    // Without EntryModePresent the mode comes from the attributes: read-only gives 0400, anything
    // else gives 0600.
    EXPECT_EQ(EntryRestoreMode(old), 0400u);
    old.Attributes = AttrArchive;
    EXPECT_EQ(EntryRestoreMode(old), 0600u);
}

// The reference is one call over the whole buffer. Each pattern then repeats its piece sizes until
// the buffer is done, through both a cipher context and a TKeyStream, and both results must match
// the reference.
TEST(StorageFormatFields, DecryptingInAnyChunkSizesGivesTheSameBytes) {
    std::vector<std::uint8_t> data(5 * ChunkSize + 12345);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    std::vector<std::uint8_t> whole = data;
    TRecordCipher cipher;
    ASSERT_TRUE(InitRecordCipher(TestContentKey, cipher));
    ASSERT_TRUE(CryptBuffer(whole.data(), whole.data(), whole.size(), cipher));

    // Odd pieces that cross the generator's 1 MiB blocks and wrap round its ring.
    const std::vector<std::vector<std::size_t>> patterns = {
        {1, 7, EntryHeaderSize, 4096, ChunkSize + 3}, {ChunkSize}, {3 * ChunkSize - 1, 2}};
    for (const auto& pattern : patterns) {
        std::vector<std::uint8_t> byContext = data;
        std::vector<std::uint8_t> byStream = data;
        TRecordCipher c2;
        ASSERT_TRUE(InitRecordCipher(TestContentKey, c2));
        TKeyStream ahead;
        ASSERT_TRUE(ahead.Start(TestContentKey));
        std::size_t at = 0;
        for (std::size_t k = 0; at < data.size(); ++k) {
            // k cycles through the pattern's sizes, and the last piece is cut to what remains.
            const std::size_t n = std::min(pattern[k % pattern.size()], data.size() - at);
            ASSERT_TRUE(CryptBuffer(byContext.data() + at, byContext.data() + at, n, c2));
            ahead.Crypt(byStream.data() + at, n);
            at += n;
        }
        EXPECT_EQ(byContext, whole);
        EXPECT_EQ(byStream, whole);
    }
}

// A header takes 1922 bytes, so a 1921-byte file opens but is too short; the opened flag tells
// this apart from a missing file.
TEST(StorageFormatFields, HeaderReadTellsMissingFromShort) {
    TTempDir dir;
    TStorageHeader h;
    bool opened = true;
    EXPECT_FALSE(ReadStorageHeader((dir / "none").string(), h, &opened));
    EXPECT_FALSE(opened);
    WriteFileBytes(dir / "short", std::vector<std::uint8_t>(1921, 0));
    EXPECT_FALSE(ReadStorageHeader((dir / "short").string(), h, &opened));
    EXPECT_TRUE(opened);
}

TEST(StorageFormatFields, StoredPathsMustStayBelowTheirFolder) {
    struct TCase {
        std::string Stored;
        bool Safe;
        std::string Relative;
    };
    // Stored paths use backslashes with an optional leading one, and a trailing backslash marks a
    // folder and is dropped. Any "." or ".." part, empty part, forward slash, empty path or lone
    // backslash is refused and leaves relative empty.
    const std::vector<TCase> cases = {
        {"\\a.txt", true, "a.txt"},      {"a.txt", true, "a.txt"},  {"\\sub\\", true, "sub"},
        {"\\sub\\x y", true, "sub/x y"}, {"\\..\\evil", false, ""}, {"\\sub\\..\\..\\x", false, ""},
        {"\\.\\x", false, ""},           {"\\\\x", false, ""},      {"/etc/passwd", false, ""},
        {"\\a/..\\b", false, ""},        {"", false, ""},           {"\\", false, ""},
        {"\\sub\\\\x", false, ""},       {"..", false, ""},
    };
    for (const TCase& c : cases) {
        std::string relative;
        EXPECT_EQ(SafeRelativePath(c.Stored, relative), c.Safe) << c.Stored;
        EXPECT_EQ(relative, c.Relative) << c.Stored;
    }
    // A plain name is non-empty, is not "." or "..", and has no slash of either kind; braces and
    // hyphens are allowed.
    EXPECT_TRUE(IsPlainName("{0a-b}"));
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"})
        EXPECT_FALSE(IsPlainName(bad)) << bad;
}

TEST(StatusCodes, OneTableGivesEachWorkersCodesAndTexts) {
    struct TCase {
        TWorkerKind Kind;
        TWorkerStatus Code;
        bool Final;
        std::string Text;
    };
    // The same code differs per worker: 35 has a text for each kind, and 2 is final for Export but
    // not for Unprotect. A final code may have an empty text.
    const std::vector<TCase> cases = {
        {TWorkerKind::Protect, 35, false, "Intializing Protection Module..."},
        {TWorkerKind::Protect, 52, false, "Secure Erease Completed"},
        {TWorkerKind::Protect, 29, true, "Storage File Already exists"},
        {TWorkerKind::Protect, 56, true, "Index Update Failed! The folder was left in place."},
        {TWorkerKind::Unprotect, 2, false, "File Creation Failed"},
        {TWorkerKind::Unprotect, 8, true, ""},
        {TWorkerKind::Unprotect, 35, false, "Initializing Release Module..."},
        {TWorkerKind::Export, 2, true, "File Creation Failed"},
        {TWorkerKind::Export, 41, false, "Exporting...."},
        {TWorkerKind::Import, 43, false, "Importing..."},
        {TWorkerKind::Import, 55, true, "Copy/Write Routine Failed! Will terminate now!"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(StatusText(c.Kind, c.Code), c.Text) << c.Code;
        EXPECT_EQ(IsFinalStatus(c.Kind, c.Code), c.Final) << c.Code;
    }
    // FindStatus gives nullptr for a code the kind does not define.
    EXPECT_EQ(FindStatus(TWorkerKind::Import, 37), nullptr);
    std::set<std::pair<int, int>> seen;
    // Each pair of kind and code appears once in the table, and each has a non-empty meaning.
    for (const TStatusInfo& info : StatusTable()) {
        EXPECT_TRUE(seen.insert({static_cast<int>(info.Kind), info.Code}).second) << info.Code;
        EXPECT_NE(std::string(info.Meaning), "");
    }
    // 1,048,576 of 1,572,864 bytes is 66.67 percent, cut down to 66; a total of 0 gives 0 instead
    // of dividing by zero.
    EXPECT_EQ(PercentDone(1'572'864 / 3 * 2, 1'572'864), 66);
    EXPECT_EQ(PercentDone(5, 0), 0);
}
