// Text in fixed-size records: the N-byte text field, the short text with a length byte,
// and the trimming that the dialogs apply to user input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// N bytes of UTF-8 followed by zero bytes; a text that fills the field has no terminator and a
// longer one is cut to N bytes. A reader takes the bytes up to the first zero byte.
void PutTextField(std::span<std::uint8_t> field, std::string_view text);
std::string GetTextField(std::span<const std::uint8_t> field);

// One length byte L followed by up to N bytes of text; bytes beyond L are not interpreted.
void PutShortText(std::span<std::uint8_t> field, std::string_view text);
std::string GetShortText(std::span<const std::uint8_t> field);

// Removes, at both ends, code points 1-32, 128-159, U+00A0, U+2007, U+2026, U+200E, U+200F, U+FEFF.
std::string TrimText(std::string_view text);

template <std::size_t N> struct TTextField {
    std::array<std::uint8_t, N> Bytes{};

    std::string Text() const { return GetTextField(Bytes); }
    void Assign(std::string_view text) { PutTextField(Bytes, text); }
    bool Empty() const { return Bytes[0] == 0; }
    bool operator==(const TTextField&) const = default;
};

template <std::size_t N> struct TShortText {
    std::array<std::uint8_t, N + 1> Bytes{};

    std::string Text() const { return GetShortText(Bytes); }
    void Assign(std::string_view text) { PutShortText(Bytes, text); }
    bool operator==(const TShortText&) const = default;
};
