/*
 * Moves text in and out of fixed-size record fields in two layouts: a zero-padded field read up to
 * its first zero byte, and a short text whose first byte holds its length. The template wrappers
 * in the header call these functions on their byte arrays. TrimText strips blank and invisible
 * code points from both ends of UTF-8 input, decoding forward from the front and stepping back
 * from the end.
 */
#include "TextFields.h"

#include <algorithm>
#include <cstring>

// Zero-fills the field first, so a shorter text leaves no bytes of an older one behind; a 4-byte
// field stores "abcdef" as "abcd" with no terminator.
void PutTextField(std::span<std::uint8_t> field, std::string_view text) {
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    const std::size_t n = std::min(text.size(), field.size());
    std::memcpy(field.data(), text.data(), n);
}

// With no zero byte the whole field is the text; a zero byte inside the stored text cuts it short
// on reading.
std::string GetTextField(std::span<const std::uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(field.data()), static_cast<std::size_t>(end - field.begin()));
}

void PutShortText(std::span<std::uint8_t> field, std::string_view text) {
    if (field.empty()) {
        return;
    }
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    // The length byte holds at most 255, and the field keeps one byte for it: a 4-byte field takes
    // "hello" as length 3 followed by "hel".
    const std::size_t n = std::min({text.size(), field.size() - 1, std::size_t{255}});
    field[0] = static_cast<std::uint8_t>(n);
    std::memcpy(field.data() + 1, text.data(), n);
}

std::string GetShortText(std::span<const std::uint8_t> field) {
    if (field.empty()) {
        return {};
    }
    // A stored length larger than the field is clamped, so a damaged length byte never reads past
    // the field.
    const std::size_t n = std::min<std::size_t>(field[0], field.size() - 1);
    return std::string(reinterpret_cast<const char*>(field.data() + 1), n);
}

namespace {

// Decodes one UTF-8 sequence at text[pos]; a malformed byte is returned as itself with length 1
// so that it is never taken for a trimmable character by accident.
char32_t DecodeAt(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    std::size_t need = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        length = 1;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        need = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 3;
        cp = b0 & 0x07;
    } else {
        length = 1;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text counts as one malformed byte and gives U+FFFD,
    // which IsTrimmed does not accept, so trimming stops there.
    if (pos + need >= text.size()) {
        length = 1;
        return 0xFFFD;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            length = 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    length = need + 1;
    return cp;
}

bool IsTrimmed(char32_t cp) {
    return (cp >= 1 && cp <= 32) || (cp >= 128 && cp <= 159) || cp == 0x00A0 || cp == 0x2007 || cp == 0x2026 ||
           cp == 0x200E || cp == 0x200F || cp == 0xFEFF;
}

} // namespace

std::string TrimText(std::string_view text) {
    // Split into code points once, then drop trimmable ones from both ends.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        std::size_t length = 0;
        const char32_t cp = DecodeAt(text, begin, length);
        if (!IsTrimmed(cp)) {
            break;
        }
        begin += length;
    }
    while (end > begin) {
        // Find the start of the last code point.
        std::size_t start = end - 1;
        // Steps back over at most three continuation bytes. For "a\xC2\xA0" it stops at index 1,
        // which decodes to U+00A0 of length 2, so the result is "a".
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) {
            --start;
        }
        std::size_t length = 0;
        const char32_t cp = DecodeAt(text, start, length);
        // A code point whose decoded length does not reach end, such as a lone continuation byte,
        // stops the trim.
        if (start + length != end || !IsTrimmed(cp)) {
            break;
        }
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}
