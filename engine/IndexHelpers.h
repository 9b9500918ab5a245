// Inside the engine only: the index steps that several workers share.
#pragma once

#include "uConfig.h"

#include <cstdint>
#include <string>

// Deletes the record of the storage file at storagePath: record number hint when it is that one
// (the number may be stale, since the index can change while a worker runs), else the first
// record that names the file. False when the index cannot be opened or holds no such record.
bool DeleteIndexRecordOf(const std::string& configFile, std::int32_t hint, const std::string& storagePath);
