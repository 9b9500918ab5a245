/*
 * Copies a known number of bytes from one descriptor to another in chunks and reports the running
 * total after each chunk. It fails on a short read, a failed write, or bytes left over past size.
 */
#include "CopyHelpers.h"

#include "EngineFiles.h"

#include <algorithm>
#include <memory>

bool CopyChunks(int source, int target, std::int64_t size, const std::function<void(std::int64_t)>& progress) {
    auto buffer = std::make_unique<std::uint8_t[]>(ChunkSize);
    std::int64_t done = 0;
    while (done < size) {
        // The last chunk is the remainder: with 1 MiB chunks, size 2.5 MiB gives chunks of 1, 1
        // and 0.5 MiB. Size 0 skips the loop entirely.
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(ChunkSize, size - done));
        if (ReadFull(source, buffer.get(), chunk) != static_cast<std::int64_t>(chunk) ||
            !WriteFull(target, buffer.get(), chunk)) {
            return false;
        }
        done += static_cast<std::int64_t>(chunk);
        progress(done);
    }
    // A one-byte probe must read nothing. One extra byte means the source is longer than size, and
    // -1 means a read error; both return false.
    std::uint8_t probe = 0;
    return ReadFull(source, &probe, 1) == 0;
}
