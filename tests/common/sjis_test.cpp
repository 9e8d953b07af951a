// Shift-JIS at the edges: the program's texts both ways, and what becomes
// of a character or byte sequence the other side cannot hold.
#include <gtest/gtest.h>

#include <string>

#include "common/sjis.hpp"

namespace atmap {
namespace {

TEST(Sjis, BothWays) {
    struct Case {
        const char* utf8;
        std::string sjis;
    };
    const Case cases[] = {
        {"abc 123", "abc 123"},
        {"表", "\x95\x5C"},           // a trail byte 0x5C, no backslash
        {"データ", "\x83\x66\x81\x5B\x83\x5E"},
        {"（msec）", "\x81\x69msec\x81\x6A"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_sjis(c.utf8), c.sjis) << c.utf8;
        EXPECT_EQ(to_utf8(c.sjis), c.utf8) << c.utf8;
    }
}

TEST(Sjis, ReplacementRules) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    // UTF-8 with no Shift-JIS form: one '?' per character, whatever its length.
    const Case to_sjis_cases[] = {
        {"two-byte", "a\xC3\xA9" "b", "a?b"},          // é
        {"three-byte", "\xE2\x82\xAC!", "?!"},          // €
        {"four-byte", "x\xF0\x9F\x98\x80y", "x?y"},     // an emoji
        {"two in a row", "\xE2\x82\xAC\xE2\x82\xAC", "??"},
    };
    for (const auto& c : to_sjis_cases) EXPECT_EQ(to_sjis(c.in), c.out) << c.what;

    // Shift-JIS that is none: U+FFFD for the byte, or for the pair a lead byte starts.
    const std::string fffd = "\xEF\xBF\xBD";
    const Case to_utf8_cases[] = {
        {"a lead byte with an invalid trail", "\x81\x20z", fffd + "z"},
        {"a lead byte at the end", "ab\x81", "ab" + fffd},
        {"a byte that is never valid", "\xA0q", fffd + "q"},
    };
    for (const auto& c : to_utf8_cases) EXPECT_EQ(to_utf8(c.in), c.out) << c.what;
}

}  // namespace
}  // namespace atmap
