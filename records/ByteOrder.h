// Little-endian field access for the fixed-size records: each record has one place that turns it
// into bytes and back, and these helpers keep the offsets explicit there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

// Writes fields one after another into a fixed span, little-endian, advancing Pos. The caller
// sizes the span to hold the whole record.
class TByteWriter {
public:
    explicit TByteWriter(std::span<std::uint8_t> out) : Out(out) {}

    template <typename T> void Int(T value) {
        static_assert(std::is_integral_v<T>);
        // Going through the unsigned type keeps the shifts defined for negative values: int16 -1
        // writes FF FF, and int32 0x01020304 writes 04 03 02 01.
        auto u = static_cast<std::make_unsigned_t<T>>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            Out[Pos++] = static_cast<std::uint8_t>(u & 0xFF);
            if constexpr (sizeof(T) > 1) u = static_cast<decltype(u)>(u >> 8);
        }
    }
    void Bytes(std::span<const std::uint8_t> bytes) {
        std::memcpy(Out.data() + Pos, bytes.data(), bytes.size());
        Pos += bytes.size();
    }
    void Flag(bool value) { Int<std::uint8_t>(value ? 1 : 0); }
    std::size_t Position() const { return Pos; }

private:
    std::span<std::uint8_t> Out;
    std::size_t Pos = 0;
};

// Mirror of TByteWriter. Reads must come in the same order and with the same types as the writes,
// or the offsets drift.
class TByteReader {
public:
    explicit TByteReader(std::span<const std::uint8_t> in) : In(in) {}

    template <typename T> T Int() {
        static_assert(std::is_integral_v<T>);
        std::make_unsigned_t<T> u = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            u = static_cast<decltype(u)>(u | (static_cast<std::make_unsigned_t<T>>(In[Pos++]) << (8 * i)));
        }
        // Converting back to T restores the two's-complement value, so FF FF read as int16 gives
        // -1.
        return static_cast<T>(u);
    }
    void Bytes(std::span<std::uint8_t> bytes) {
        std::memcpy(bytes.data(), In.data() + Pos, bytes.size());
        Pos += bytes.size();
    }
    // Any nonzero byte reads as true, while the writer's Flag only stores 0 or 1.
    bool Flag() { return Int<std::uint8_t>() != 0; }
    std::size_t Position() const { return Pos; }

private:
    std::span<const std::uint8_t> In;
    std::size_t Pos = 0;
};
