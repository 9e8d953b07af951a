// The channel map: labels, numbers, quoting and blanks; every malformed
// map refused with its line.
#include <gtest/gtest.h>

#include <string>

#include "common/error.hpp"
#include "formats/channel_map.hpp"

namespace atmap {
namespace {

using formats::parse_channel_map;

// The text mixes CR LF endings, a header with spaces around its names, a blank line, a quoted
// label holding a comma, doubled quotes inside quotes and "#" sources; the blank line gives no
// row, so five rows come back.
TEST(ChannelMap, ReadsLabelsAndNumbers) {
    const auto map = parse_channel_map(
        " Channel , Source \r\n9,Fp1\r\n\r\n10, #12 \r\n72,\" lead, 64 \"\r\n11,\"say \"\"hi\"\"\"\r\n12,#1x\n",
        "m.csv");
    ASSERT_EQ(map.size(), 5u);
    EXPECT_EQ(map[0].channel, 9);
    EXPECT_EQ(map[0].label, "Fp1");
    EXPECT_EQ(map[0].number, 0);
    EXPECT_EQ(map[1].channel, 10);
    EXPECT_EQ(map[1].number, 12);
    EXPECT_EQ(map[1].line, 4);
    // The expected label shows that the spaces inside the quotes are dropped as well as the
    // quotes.
    EXPECT_EQ(map[2].label, "lead, 64");
    EXPECT_EQ(map[3].label, "say \"hi\"");
    EXPECT_EQ(map[4].label, "#1x") << "# followed by more than digits is a label";
}

TEST(ChannelMap, AcceptsAByteOrderMarkAndEveryLineEnd) {
    // The four texts are LF, a byte order mark with CR LF, bare CR, and a byte order mark with
    // bare CR and no final line end; each must give the same two rows.
    for (const char* text : {"channel,source\n9,Fp1\n\n10,#2\n", "\xEF\xBB\xBF" "channel,source\r\n9,Fp1\r\n\r\n10,#2\r\n",
                             "channel,source\r9,Fp1\r\r10,#2\r", "\xEF\xBB\xBF" "channel,source\r9,Fp1\r\r10,#2"}) {
        SCOPED_TRACE(text);
        const auto map = parse_channel_map(text, "m.csv");
        ASSERT_EQ(map.size(), 2u);
        EXPECT_EQ(map[0].channel, 9);
        EXPECT_EQ(map[0].label, "Fp1");
        EXPECT_EQ(map[1].number, 2);
        EXPECT_EQ(map[1].line, 4) << "a CR alone ends a line, CR LF ends one";
    }
}

TEST(ChannelMap, RefusesMalformedMaps) {
    struct Case {
        const char* text;
        const char* where;  // expected in the message
    };
    const Case cases[] = {
        {"", "empty"},
        {"channel,source\n", "maps no channel"},
        {"chan,src\n9,a\n", "line 1"},
        {"channel,source\n9\n", "line 2"},
        {"channel,source\n0,a\n", "from 1 to 72"},
        {"channel,source\n73,a\n", "from 1 to 72"},
        {"channel,source\nx,a\n", "from 1 to 72"},
        {"channel,source\n9,a\n9,b\n", "already mapped on line 2"},
        {"channel,source\n9,\n", "no source"},
        {"channel,source\n9,#0\n", "#1"},
        {"channel,source\n9,\"a\n", "quoted"},
        {"channel,source\n9,a\"b\n", "quoted"},
        {"channel,source\n\x1B[2J,a\n", "channel '\\x1B[2J'"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "channel,source\n9,a\n", "line 1"},
        {"channel,source\r\r9\r", "line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_channel_map(c.text, "m.csv");
            ADD_FAILURE() << "accepted";
        } catch (const IoError& e) {
            // Every refusal names the file as well as the cause.
            EXPECT_NE(std::string(e.what()).find("m.csv"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace atmap
