#include "TextFields.h"

#include <gtest/gtest.h>

TEST(TextFields, FieldIsZeroPaddedFilledOrCut) {
    TTextField<4> field;
    field.Bytes.fill(0xEE);
    field.Assign("ab");
    EXPECT_EQ(field.Bytes, (std::array<std::uint8_t, 4>{'a', 'b', 0, 0}));
    EXPECT_EQ(field.Text(), "ab");
    field.Assign("abcd"); // fills the field: no terminator
    EXPECT_EQ(field.Bytes, (std::array<std::uint8_t, 4>{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(field.Text(), "abcd");
    field.Assign("abcdef"); // cut to the field
    EXPECT_EQ(field.Text(), "abcd");
    field.Bytes = {'x', 0, 'y', 'z'}; // a reader stops at the first zero
    EXPECT_EQ(field.Text(), "x");
}

TEST(TextFields, ShortTextHasLengthByte) {
    TShortText<3> text;
    text.Assign("QR");
    EXPECT_EQ(text.Bytes, (std::array<std::uint8_t, 4>{2, 'Q', 'R', 0}));
    text.Assign("ABCDE");
    EXPECT_EQ(text.Text(), "ABC");
    text.Bytes = {1, 'Z', 'Y', 'X'}; // bytes beyond the length are not read
    EXPECT_EQ(text.Text(), "Z");
    text.Bytes = {200, 'Z', 'Y', 'X'}; // a damaged length never reads past the field
    EXPECT_EQ(text.Text(), "ZYX");
}

TEST(TextFields, TrimRemovesTheListedCodePointsAtBothEnds) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"  user  ", "user"},
        {"\t\r\nuser\x01", "user"},
        {"\xC2\xA0user\xC2\xA0", "user"},                 // U+00A0
        {"\xE2\x80\x87" "a b" "\xE2\x80\xA6", "a b"},     // U+2007, U+2026; inner space kept
        {"\xE2\x80\x8E" "x" "\xE2\x80\x8F", "x"},         // U+200E, U+200F
        {"\xEF\xBB\xBF" "bom", "bom"},                    // U+FEFF
        {"\xC2\x85" "n\xC2\x9F", "n"},                    // 128..159
        {"\xC3\xA4" "\xC3\xA4", "\xC3\xA4\xC3\xA4"},      // other letters stay
        {"\xE2\x80\x8B" "z", "\xE2\x80\x8B" "z"},         // U+200B is not in the set
        {"   ", ""},
        {"\xFF x \xFF", "\xFF x \xFF"},                   // malformed bytes are not trimmed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimText(c.input), c.expected) << c.input;
    }
}
