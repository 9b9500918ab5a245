// New storage names. The file-manager verb and ending other instances are platform work, under
// platform/linux.
#include "ShellHelpers.h"

#include <cstdint>
#include <cstdio>
#include <openssl/rand.h>

std::string NewGuidText() {
    std::uint8_t b[16];
    if (RAND_bytes(b, sizeof b) != 1) return "";
    // Version 4 (random) with the standard variant bits, as system GUID generators make them.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    char text[39];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return std::string(text, 38);
}

void SetShellVerb(int mode) {
    if (mode == 1) {
        RegisterShellVerb();
    } else if (mode == 0) {
        (void)UnregisterShellVerb();
    }
}
