// RFC 4180 fields: quoting only where needed, and reading back what was quoted.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/csv.hpp"

namespace atmap {
namespace {

// Only commas, quotes, CR and LF force quotes, with each inner quote doubled; each field is read
// back followed by x, showing its quoting ends exactly where it should.
TEST(Csv, FieldQuoting) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"demo", "demo"},           {"", ""},
        {"a,b", "\"a,b\""},         {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""},
        {"12:edge;40:flat", "12:edge;40:flat"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csv_field(c.text), c.field) << c.text;
        const auto back = parse_csv(std::string(csv_field(c.text)) + ",x\r\n");
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0], (std::vector<std::string>{c.text, "x"})) << c.text;
    }
}

// A record may end in CRLF, a bare LF or nothing at all, empty fields are kept, a quoted field
// keeps its line break, and empty text yields no records.
TEST(Csv, Records) {
    using R = std::vector<std::vector<std::string>>;
    EXPECT_EQ(parse_csv("a,b\r\n1,2\r\n"), (R{{"a", "b"}, {"1", "2"}}));
    EXPECT_EQ(parse_csv("a,b\n1,2"), (R{{"a", "b"}, {"1", "2"}}));  // bare LF, no final break
    EXPECT_EQ(parse_csv("a,,\r\n"), (R{{"a", "", ""}}));
    EXPECT_EQ(parse_csv("a,b\n1,"), (R{{"a", "b"}, {"1", ""}}));  // an empty last field, no final break
    EXPECT_EQ(parse_csv("\"x\r\ny\",z\r\n"), (R{{"x\r\ny", "z"}}));
    EXPECT_EQ(parse_csv(""), R{});
}

TEST(Csv, Errors) {
    EXPECT_THROW(parse_csv("a\r\n\"open,b\r\n"), std::invalid_argument);
    try {
        // Records are counted from 1, so the bad second line reports record 2.
        parse_csv("a\r\n\"q\"x,b\r\n");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "record 2: text after a closing quote");
    }
}

}  // namespace
}  // namespace atmap
