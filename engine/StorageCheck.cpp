/*
 * Checks a storage file without writing anything. It decrypts the header, opens the body with it,
 * and walks the entries the header announces, reading through each file's content in ChunkSize
 * pieces. Counts, flags and the first fault found go into TStorageCheck. Later faults can still
 * clear flags, but they never replace Problem.
 */
#include "StorageCheck.h"

#include "EngineFiles.h"
#include "StorageFormat.h"

bool CheckStorageFile(const std::string& path, TStorageCheck& result) {
    // Reset so that no field of an earlier result carries over into this one.
    result = TStorageCheck{};
    TStorageHeader header;
    bool opened = false;
    // opened tells a file that cannot be opened apart from one shorter than a header, since
    // ReadStorageHeader returns false for both.
    if (!ReadStorageHeader(path, header, &opened)) {
        result.Opened = opened;
        result.Problem = opened ? "the file is shorter than a storage header" : "the file cannot be opened";
        return false;
    }
    result.Opened = true;
    result.HeaderRead = true;
    // Recognised is reported but not used in the return value, so a file with a foreign signature
    // can still come out whole.
    result.Recognised = IsStorageHeader(header);
    result.HeaderFolders = header.FolderCount;
    result.HeaderFiles = header.FileCount;
    result.HeaderTotalSize = header.TotalSize;
    result.PathsSafe = IsPlainName(header.FolderName.Text());
    if (!result.PathsSafe) result.Problem = "the folder name is not a plain name";

    TBodyReader body;
    if (!body.Open(path, header)) {
        WipeStorageHeader(header);
        if (result.Problem.empty()) result.Problem = "the body cannot be read";
        return false;
    }
    const std::int64_t expected = StoredEntryCount(header);
    // The header holds the content passphrase and is not used again after body.Open, so it is
    // wiped here.
    WipeStorageHeader(header);
    // StoredEntryCount gives -1 for impossible counts; the loop then never runs and the body is
    // reported as not whole.
    bool whole = expected >= 0;
    if (!whole && result.Problem.empty()) result.Problem = "the header's entry counts are impossible";
    TEntryHeader entry;
    std::string relative;
    std::int64_t n = 0;
    for (; n < expected; ++n) {
        const TBodyReader::TNext next = body.Next(entry);
        if (next == TBodyReader::TNext::End) break;
        if (next != TBodyReader::TNext::Entry) {
            whole = false;
            if (result.Problem.empty()) {
                result.Problem = next == TBodyReader::TNext::Cut          ? "the body ends inside an entry"
                                 : next == TBodyReader::TNext::Impossible ? "an entry has an impossible size"
                                                                          : "the file cannot be read";
            }
            break;
        }
        if (!SafeRelativePath(entry.RelativePath.Text(), relative)) {
            if (result.PathsSafe && result.Problem.empty()) result.Problem = "a stored path leaves its folder";
            result.PathsSafe = false;
        }
        if (entry.IsDirectory) {
            ++result.Folders;
            continue;
        }
        ++result.Files;
        std::int64_t remaining = entry.Size;
        // Each file's content is read through chunk by chunk before the next entry header. The
        // first chunk that cannot be read ends the walk.
        while (remaining > 0 && whole) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(ChunkSize, remaining));
            if (body.Content(chunk) == nullptr) {
                whole = false;
                if (result.Problem.empty()) result.Problem = "the body ends inside an entry";
            }
            remaining -= static_cast<std::int64_t>(chunk);
        }
        if (!whole) break;
        result.Bytes += entry.Size;
    }
    WipeBuffer(&entry, sizeof entry);
    if (whole && body.Remaining() != 0) {
        whole = false;
        if (result.Problem.empty()) result.Problem = "bytes follow the last entry";
    }
    // Example: the header counts 3 folders and 7 files, and End comes after 8 entries. n is 8,
    // which is below 10, so whole stays true and EndsEarly is set.
    result.EndsEarly = whole && n < expected;
    result.BodyWhole = whole;
    return result.BodyWhole && result.PathsSafe;
}
