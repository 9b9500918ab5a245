/*
 * Opens the index, deletes the matching record through DeleteMatchingRecord, then flushes; any
 * failing step gives false.
 */
#include "IndexHelpers.h"

bool DeleteIndexRecordOf(const std::string& configFile, std::int32_t hint, const std::string& storagePath) {
    TConfigDatabase index(configFile);
    if (!index.Open()) return false;
    const bool deleted = index.DeleteMatchingRecord(hint, [&](const TIndexRecord& r) {
        return r.StoragePath.Text() == storagePath;
    }) && index.Flush();
    index.Close();
    return deleted;
}
