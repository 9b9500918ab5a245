#include "IndexHelpers.h"

bool DeleteIndexRecordOf(const std::string& configFile, std::int32_t hint, const std::string& storagePath) {
    TConfigDatabase index(configFile);
    if (!index.Open()) return false;
    std::int64_t found = 0;
    TIndexRecord record;
    if (index.ReadRecord(hint, record) && record.StoragePath.Text() == storagePath) {
        found = hint;
    } else {
        const std::int64_t count = index.RecordCount();
        for (std::int64_t n = 1; n <= count && found == 0; ++n) {
            if (index.ReadRecord(n, record) && record.StoragePath.Text() == storagePath) found = n;
        }
    }
    const bool deleted = found != 0 && index.DeleteRecord(found) && index.Flush();
    index.Close();
    return deleted;
}
