// SPDX-License-Identifier: MIT
// The two sort keys of a cell: the number read from its text and the order of two texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "table/hopsort.h"

namespace {

TEST(CellNumberTest, ReadsTheLeadingDecimalOfTheTextWithoutCommas) {
    struct Case {
        std::string text;
        int64_t expected;
    };
    const Case cases[] = {
        {"1,234", 1234},
        {"1,,2,", 12},
        {"", 0},
        {"abc", 0},
        {",", 0},
        {"  -7", -7},
        {"\t\n\v\f\r 42", 42},
        {"-,5", -5},
        {", 8", 8},
        {"+3x", 3},
        {"+-3", 0},
        {"--3", 0},
        {"- 3", 0},
        {"3 4", 3},
        {"007", 7},
        {"192.168.0.1", 192},
        {"10.0.0.1", 10},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        // Past 64 bits the digits go on accumulating modulo 2^64.
        {"9223372036854775808", INT64_MIN},
        {"18446744073709551621", 5},
        {"99999999999999999999", 7766279631452241919},
        {"-99999999999999999999", -7766279631452241919},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CellNumber(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(CellNumberTest, LeavesTheCallersTextAlone) {
    const std::string text = "1,234";
    CellNumber(text);
    EXPECT_EQ(text, "1,234");
}

struct OrderCase {
    const char* a;
    const char* b;
    int expected;  // The sign of the comparison of a with b.
};

// Checks each case both ways round, so that an order that is not antisymmetric shows.
template <typename Compare>
void ExpectOrders(Compare compare, const std::vector<OrderCase>& cases) {
    auto sign = [](int order) { return order < 0 ? -1 : (order > 0 ? 1 : 0); };
    for (const OrderCase& c : cases) {
        EXPECT_EQ(sign(compare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(compare(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(CompareCellTextTest, OrdersByUnsignedByteValue) {
    ExpectOrders(CompareCellText,
                 {
                     {"", "", 0},
                     {"host", "host", 0},
                     {"", "a", -1},
                     {"ab", "abc", -1},
                     {"abd", "abc", 1},
                     // No case folding and no collation: digits, then upper case, then lower case.
                     {"9", "A", -1},
                     {"Z", "a", -1},
                     {"a.example", "B.example", 1},
                     // Bytes above 0x7F are larger than ASCII, and UTF-8 orders by code point.
                     {"\x80", "z", 1},
                     {"\xC3\xA9", "\xE3\x81\x82", -1},
                     {"z", "\xC3\xA9", -1},
                 });
}

BOOL IsShiftJisLeadByte(BYTE byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

TEST(CompareMultiByteTextTest, PairsLeadBytesWithTheirTrailBytes) {
    ExpectOrders(
        [](const char* a, const char* b) { return CompareMultiByteText(a, b, IsShiftJisLeadByte); },
        {
            {"", "", 0},
            {"abc", "abd", -1},
            {"AB", "ABC", -1},
            // A lead byte just before the end is no character.
            {"A\x81", "A", 0},
            {"\x81", "", 0},
            {"A\x81", "AB", -1},
            // 0x8140 is one character, above the half-width katakana 0xA1, a byte of its own.
            {"\x81\x40", "\xA1", 1},
            {"\x81\x40", "\x81\x41", -1},
            {"\x82\xA0", "\x82\x9F", 1},
            // A trail byte is never read as a lead byte: 0x8181 then '@', against 0x8182.
            {"\x81\x81\x40", "\x81\x82", -1},
            // A trail byte in the ASCII range, as in 0x955C, belongs to its character.
            {"\x95\x5C", "\x5C", 1},
            {"\x95\x5C", "\x95\x5D", -1},
            // Single bytes keep unsigned order among themselves.
            {"\xA1", "z", 1},
            {"Z", "a", -1},
            {"\x88\x9F", "\x88\x9F\x41", -1},
        });
}

TEST(CompareMultiByteTextTest, WithoutLeadBytesIsPlainByteOrder) {
    auto never = [](BYTE) -> BOOL { return FALSE; };
    // 0x81 0x40 against 0xA1: as bytes the first is lower, as Shift-JIS characters higher.
    EXPECT_LT(CompareMultiByteText("\x81\x40", "\xA1", never), 0);
    EXPECT_LT(CompareMultiByteText("A", "A\x81", never), 0);
}

}  // namespace
