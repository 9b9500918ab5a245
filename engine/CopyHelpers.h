// Inside the engine only: the byte-for-byte copy of the export and import workers.
#pragma once

#include "CoreManagerExtra.h"

#include <cstdint>
#include <functional>

// The chunk loop without a cipher: copies size bytes from source to target in 1 MiB chunks,
// calling progress with the bytes done after each. False when a chunk was not read and written
// in full, or the source holds more than size bytes.
[[nodiscard]] bool CopyChunks(int source, int target, std::int64_t size,
                              const std::function<void(std::int64_t)>& progress);
